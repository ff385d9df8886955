#include "admin/exchange/import_run.h"

#include <functional>
#include <memory>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "metaedit/persist/attr_paths.h"
#include "model/atoms/atoms.h"
#include "model/om/om_qactions.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

std::string ImportErrorText(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

const char* const kCannotSynchronize =
    "Схема не может быть синхронизирована. (Синхронизация уже проведена или данные не доступны)";

namespace {

constexpr const char* kLog = "DataImport";

void Log(const std::string& text) { TSysLog::WriteTo(kLog, text); }

// Closes the progress window on every way out.
class TProgressScope {
public:
  TProgressScope(IImportProgress& progress, const std::string& caption, int maximum) : progress_(progress) {
    progress_.Open(caption, maximum);
  }
  ~TProgressScope() { progress_.Close(); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

private:
  IImportProgress& progress_;
};

// The tables that are not deleted, in number order.
std::vector<TIDSTable*> LiveTables(TImportDataScheme& scheme) {
  std::vector<TIDSTable*> tables;
  for (TIDSTable* table = nullptr; scheme.NextTable(table, true);) tables.push_back(table);
  return tables;
}

int ClassIDT(TIDSTable& table) {
  const TOMTypeAddr* cls = table.ClassAddr();
  return cls != nullptr && cls->IsValid() ? cls->IDT : 0;
}

// The class of a related column's objects: the value type of its first step's attribute; 0 when
// the model has none.
int RelatedClassIDT(const TOMAttrAddr& addr) {
  std::vector<TAttrPathItem> items = AttrPathItems(addr);
  if (items.empty() || items.front().Attr == nullptr || items.front().Attr->ValueType() == nullptr) return 0;
  return DeclEntityID(items.front().Attr->ValueType());
}

void FindExistingObjects(TIDSTable& table, IImportServer& server, IImportProgress& progress) {
  const int unique = table.UniqueColumn();
  TOMAttrAddr* attr = table.Column(unique)->Attr();
  const int idt = ClassIDT(table);
  // Nothing to look the rows up in.
  if (attr == nullptr || idt == 0) return;
  table.UniqueView = true;
  TProgressScope scope(progress, Format("Поиск объектов в базе для колонки уникальности таблицы \"%s\"", table.Name()),
                       table.RowCount());
  // One pass of the class's list for the whole column.
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(table.RowCount()));
  for (int row = 0; row < table.RowCount(); ++row) texts.push_back(table.CellText(unique - 1, row));
  const std::vector<uint32_t> objects = server.FindObjectsByTexts(idt, attr->IDA, attr->Elem, texts);
  for (int row = 0; row < table.RowCount(); ++row) {
    table.EditState(row).SetObject(static_cast<size_t>(row) < objects.size() ? objects[static_cast<size_t>(row)] : 0);
    progress.Step();
  }
}

void LinkReferenceColumn(TImportDataScheme& scheme, TIDSTable& table, TIDSColumn& column, int column_index,
                         IImportProgress& progress) {
  column.ReleaseLinkIndex();
  TIDSTable& target = *scheme.TableByNumber(column.RefTable());
  target.DataOpened();
  const int key_column = column.RefColumn() - 1;
  auto keys = std::make_unique<TTableIndexList>(&target, key_column);
  keys->Unique = true;
  TProgressScope scope(progress, Format("Индексируется таблица \"%s\"", target.Name()), target.RowCount());
  // The rows of a table under its unique view are in the order of its unique column: they serve as
  // the key index only when that column is the one referred to.
  if (target.UniqueIndex() != nullptr && target.UniqueView && target.UniqueColumn() == column.RefColumn()) {
    for (int row = 0; row < target.RowCount(); ++row) keys->Add(row);
  } else {
    keys->OnProgress = [&progress](TCustomIndexList&, int, int) { progress.Step(); };
    keys->Build();
    keys->OnProgress = nullptr;
  }
  progress.Retitle(Format("Идет связывание таблицы \"%s\" с \"%s\"", table.Name(), target.Name()));
  auto link = std::make_unique<TTableIndexList>(nullptr, 0);
  for (int row = 0; row < table.RowCount(); ++row) {
    TCellHolder key(CellClone(table.TableCell(column_index, row)));
    int position = 0;
    if (!keys->Find(key.get(), bsExact, position)) {
      keys->Find(key.get(), bsAfterEqual, position);
      const int added = target.AddRow();
      target.PutTableCell(key_column, added, CellClone(key.get()));
      keys->Insert(position, added);
    }
    link->Add(keys->Item(position));
    progress.Step();
  }
  column.LinkIndex = link.release();
}

void LinkRelatedColumn(TIDSTable& table, TIDSColumn& column, int column_index, IImportServer& server,
                       IImportProgress& progress) {
  column.ReleaseLinkIndex();
  auto link = std::make_unique<TTableIndexList>(nullptr, 0);
  const TOMAttrAddr* attr = column.Attr();
  const int idt = attr == nullptr ? 0 : RelatedClassIDT(*attr);
  TProgressScope scope(progress, Format("Колонка \"%s.%s\" связывается с данными в базе", table.Name(), column.Name()),
                       table.RowCount());
  std::vector<uint32_t> objects;
  if (idt != 0) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(table.RowCount()));
    for (int row = 0; row < table.RowCount(); ++row) texts.push_back(table.CellText(column_index, row));
    objects = server.FindObjectsByTexts(idt, attr->IDA, attr->Elem, texts);
  }
  for (int row = 0; row < table.RowCount(); ++row) {
    link->Add(static_cast<size_t>(row) < objects.size() ? objects[static_cast<size_t>(row)] : 0);
    progress.Step();
  }
  column.LinkIndex = link.release();
}

void AddReason(std::string& reasons, const std::string& reason) { reasons += " ... " + reason; }

void JournalSet(TTransaction& transaction, std::unique_ptr<TAtomPath> path, const TAtomValue* atom) {
  TActionSetAtomValue action;
  action.SetValue(std::move(path));
  action.SetData(TAtomValue::DataPointer(atom), TAtomValue::DataSize(atom));
  TTransactionEngine::JournalInTransaction(transaction, action, 0);
}

}  // namespace

// --- TTableIndexList ---

const TIndexListMeta& TTableIndexList::Class() {
  static const TIndexListMeta meta{"TTableIndexList", [] {
                                     return std::unique_ptr<TCustomIndexList>(std::make_unique<TTableIndexList>(nullptr, 0));
                                   }};
  return meta;
}

// --- synchronisation ---

bool SynchronizeScheme(TImportDataScheme& scheme, IImportServer& server, IImportProgress& progress) {
  if (!scheme.CanSynchronize()) return false;
  scheme.Synchronized = false;
  const std::vector<TIDSTable*> tables = LiveTables(scheme);
  for (TIDSTable* table : tables) {
    for (int row = 0; row < table->RowCount(); ++row) {
      TRowState& state = table->EditState(row);
      state.SetObject(0);
      state.SetServerError("");
    }
  }
  for (TIDSTable* table : tables) {
    if (table->UniqueColumn() != 0) {
      table->ReleaseUniqueIndex();
      table->BuildUniqueIndex([&progress](const std::string&, int, int) { progress.Step(); });
      table->UniqueView = true;
    } else {
      table->UniqueView = false;
    }
  }
  for (TIDSTable* table : tables)
    if (table->UniqueColumn() != 0 && table->Column(table->UniqueColumn())->Kind() != 0)
      FindExistingObjects(*table, server, progress);
  for (TIDSTable* table : tables)
    for (int i = 1; i <= table->ColumnCount(); ++i)
      if (table->Column(i)->Kind() == 2) LinkReferenceColumn(scheme, *table, *table->Column(i), i - 1, progress);
  for (TIDSTable* table : tables)
    for (int i = 1; i <= table->ColumnCount(); ++i)
      if (table->Column(i)->Kind() == 3) LinkRelatedColumn(*table, *table->Column(i), i - 1, server, progress);
  scheme.Synchronized = true;
  return true;
}

// --- judging ---

bool CellHasConflict(TIDSTable& table, int column, int row) {
  TIDSColumn* record = table.Column(column);
  if (record->Kind() != 3 || record->LinkIndex == nullptr) return false;
  return row >= 0 && row < record->LinkIndex->Count() && record->LinkIndex->Item(row) == 0;
}

std::string CellConflictText(TIDSTable& table, int column, int row) {
  return CellHasConflict(table, column, row) ? "Объект по ссылке отсутствует" : "";
}

TRowJudgement RowConflicts(TIDSTable& table, int row) {
  TRowJudgement judgement;
  const TRowState* state = nullptr;
  try {
    state = &table.EditState(row);
  } catch (const std::exception&) {
    Log(Format("Таблица %s: Не удалоось прочесть строку %d", table.Name(), row));
    judgement.Conflicts = true;
    return judgement;
  }
  for (int column = 1; column <= table.ColumnCount(); ++column) {
    if (!CellHasConflict(table, column, row)) continue;
    judgement.Conflicts = true;
    if (state->RowAction() != kRowActionSkip && (state->CellFlags(column) & kCellFlagSkipped) == 0)
      judgement.Blocked = true;
  }
  if (judgement.Conflicts) judgement.Description = " / Есть конфликты в ячейках";
  return judgement;
}

bool TableConflicts(TIDSTable& table, bool& blocked) {
  blocked = false;
  bool conflicts = false;
  try {
    for (int row = 0; row < table.RowCount(); ++row) {
      const TRowJudgement judgement = RowConflicts(table, row);
      conflicts = conflicts || judgement.Conflicts;
      if (judgement.Blocked) {
        blocked = true;
        break;
      }
    }
  } catch (const std::exception&) {
    const TOMTypeAddr* cls = table.ClassAddr();
    Log(Format("%s(%s): Ошибки при проверке конфликтов", table.Name(), cls == nullptr ? std::string() : cls->AsText()));
    return true;
  }
  return conflicts;
}

bool SchemeConflicts(TImportDataScheme& scheme, bool& blocked) {
  blocked = false;
  bool conflicts = false;
  for (TIDSTable* table : LiveTables(scheme)) {
    bool table_blocked = false;
    conflicts = TableConflicts(*table, table_blocked) || conflicts;
    if (table_blocked) {
      blocked = true;
      break;
    }
  }
  return conflicts;
}

bool CanImportAll(TImportDataScheme& scheme) {
  if (!scheme.Synchronized) return false;
  bool blocked = false;
  SchemeConflicts(scheme, blocked);
  return !blocked;
}

bool CanImportTable(TImportDataScheme& scheme, TIDSTable* table) {
  if (!scheme.Synchronized || table == nullptr || table->IsDeleted()) return false;
  bool blocked = false;
  TableConflicts(*table, blocked);
  return !blocked;
}

// --- ordering ---

std::vector<int> OrderTables(TImportDataScheme& scheme) {
  std::vector<int> ordered;
  // The tables being visited, in visiting order: meeting one of them again closes a cycle.
  std::vector<int> visiting;
  auto contains = [](const std::vector<int>& list, int number) {
    return std::find(list.begin(), list.end(), number) != list.end();
  };
  std::function<void(int)> visit = [&](int number) {
    if (contains(ordered, number)) return;
    if (contains(visiting, number)) {
      std::string path;
      for (auto it = std::find(visiting.begin(), visiting.end(), number); it != visiting.end(); ++it)
        path += scheme.TableByNumber(*it)->Name() + " -> ";
      RaiseError("Ссылки таблиц образуют цикл: " + path + scheme.TableByNumber(number)->Name());
    }
    visiting.push_back(number);
    TIDSTable& table = *scheme.TableByNumber(number);
    for (int i = 1; i <= table.ColumnCount(); ++i) {
      TIDSColumn& column = *table.Column(i);
      const int kind = column.Kind();
      std::vector<int> before;
      if (kind == 2) {
        before.push_back(column.RefTable());
      } else if (kind == 3) {
        const int related = RelatedClassIDT(*column.Attr());
        for (TIDSTable* other : LiveTables(scheme))
          if (related != 0 && ClassIDT(*other) == related) before.push_back(scheme.TableIndex(other));
      }
      for (int target : before) {
        if (target == number)
          RaiseErrorFmt("Ссылка в колонке %d в таблице \"%s\" ссылается на свою же таблицу", i, table.Name());
        visit(target);
      }
    }
    visiting.pop_back();
    if (!contains(ordered, number)) ordered.push_back(number);
  };
  for (TIDSTable* table : LiveTables(scheme)) visit(scheme.TableIndex(table));
  return ordered;
}

// --- the row's transaction ---

PObj BuildRowTransaction(TIDSTable& table, int row, std::string& reasons) {
  reasons.clear();
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(0, 0);
  const TRowState& state = table.StateOf(row);
  const int idt = ClassIDT(table);
  if (idt == 0) AddReason(reasons, "у таблицы не назначен класс");
  // A row whose object is known (found by its unique value, or made by an earlier import) is
  // written over: importing the same file again makes no second object of it.
  if (state.RowAction() == kRowActionOverwrite || state.Object() != 0) {
    if (state.Object() == 0) {
      AddReason(reasons, "объект для записи поверх не найден");
    } else {
      TActionDObjSetCurrent current;
      current.SetAddress(TAtomDataAddr::CreateFor(state.Object()));
      TTransactionEngine::JournalInTransaction(*transaction, current, 0);
    }
  } else {
    TActionCreateNewObject create;
    create.SetTypeID(idt);
    TTransactionEngine::JournalInTransaction(*transaction, create, 0);
  }
  for (int i = 1; i <= table.ColumnCount(); ++i) {
    TIDSColumn& column = *table.Column(i);
    const int kind = column.Kind();
    if (kind == 0 || (state.CellFlags(i) & kCellFlagSkipped) != 0) continue;
    const TOMAttrAddr* attr = column.Attr();
    if (kind == 1) {
      std::vector<TAttrPathItem> items = AttrPathItems(*attr);
      TAttr* target = items.empty() ? nullptr : items.back().Attr;
      if (target == nullptr) RaiseErrorFmt("Атрибут колонки \"%s\" не найден в модели", column.Name());
      std::unique_ptr<TAtomValue> atom = ValueEngine().NewAtom(target->ValueType(), 0, 0, nullptr);
      if (atom == nullptr) RaiseErrorFmt("Атрибут колонки \"%s\" не атомарный", column.Name());
      atom->SetText(table.CellText(i - 1, row));
      JournalSet(*transaction, OMAddrToAtomPath(*attr), atom.get());
    } else if (kind == 2) {
      if (attr == nullptr) {
        AddReason(reasons, "у ссылочной колонки " + std::to_string(i - 1) + " нет атрибута");
        continue;
      }
      uint32_t object = 0;
      try {
        if (column.LinkIndex == nullptr) RaiseError("колонка не связана");
        const int referenced = static_cast<int>(column.LinkIndex->Item(row));
        object = table.Scheme()->TableByNumber(column.RefTable())->StateOf(referenced).Object();
      } catch (const std::exception&) {
        AddReason(reasons, "ошибка при получении ссылки из колонки № " + std::to_string(i - 1));
        Log("пропуск ссылочного значения....");
        continue;
      }
      if (object == 0) {
        AddReason(reasons, "объект по ссылке = NO_INDEX в колонке " + std::to_string(i - 1));
        continue;
      }
      JournalSet(*transaction, OMAddrToAtomPath(*attr), TAtomDataAddr::CreateFor(object).get());
    } else {
      const uint32_t object = column.LinkIndex != nullptr && row < column.LinkIndex->Count()
                                  ? static_cast<uint32_t>(column.LinkIndex->Item(row))
                                  : 0;
      if (object == 0) {
        AddReason(reasons, "Оъект в существующих данных не найден");
        continue;
      }
      const TOMPathStep& step = attr->Step(1);
      const uint32_t idas[] = {static_cast<uint32_t>(step.IDA)};
      const int32_t elements[] = {step.Elem};
      JournalSet(*transaction, MakePath(idas, elements), TAtomDataAddr::CreateFor(object).get());
    }
  }
  return ObjCopy(transaction->Point()->Blob());
}

// --- import ---

void ImportTable(TIDSTable& table, IImportServer& server, IImportProgress& progress) {
  progress.ProcessMessages();
  if (table.UniqueColumn() != 0) table.UniqueView = true;
  TProgressScope scope(progress, "Импорт объектов в таблицу [" + table.Name() + "]", table.RowCount());
  for (int row = 0; row < table.RowCount(); ++row) {
    TRowState& state = table.EditState(row);
    if (state.RowAction() == kRowActionSkip) {
      progress.Step();
      continue;
    }
    std::string reasons;
    TObjHolder blob;
    try {
      blob.reset(BuildRowTransaction(table, row, reasons));
    } catch (const std::exception& e) {
      // The atom refused the cell: the import ends here, the error stays on the row.
      state.SetFlags(state.Flags() | kRowFlagError);
      state.SetErrorDescription(Format("[%d]: %s", row, ImportErrorText(e)));
      throw;
    }
    if (!reasons.empty()) {
      state.SetFlags(state.Flags() | kRowFlagError);
      state.SetErrorDescription(Format("[%d]: %s", row, reasons));
      Log("таблица " + table.Name() + Format(" импорт строки [%d] пропущен: %s", row, reasons));
    } else {
      std::string error;
      const uint32_t ido = server.ApplyRow(blob.release(), error);
      if (ido != 0) {
        state.SetObject(ido);
        state.SetImportedObject(ido);
      } else {
        state.SetServerError(error);
        progress.ServerError(error);
      }
    }
    progress.Step();
  }
}

void ImportAll(TImportDataScheme& scheme, IImportServer& server, IImportProgress& progress) {
  const std::vector<int> order = OrderTables(scheme);
  for (int number : order) ImportTable(*scheme.TableByNumber(number), server, progress);
  scheme.NotifyChanged(true);
}

}  // namespace qx
