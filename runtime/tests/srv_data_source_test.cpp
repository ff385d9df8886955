// The server half of a data source over the real data layer (a designer's local start in a fresh
// working folder, a class added to its model): the commands as a client sends them through the
// transport, the command frame (errors of posts and calls, the lock while closing, the forced close
// of a block left open), modifications with their drop rules, late fill and required attributes,
// deletion and the next current object, recalculation, the addresses a remote peer may name, and
// from end to end on both object services: values set through commands are stored and survive a
// restart.
#include "runtime/datasource/srv_data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/incoming_base.h"
#include "foundation/components/tree_stream.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/tests/srv_source_fixture.h"
#include "script/exec/value_streams.h"

namespace qx {

// Refuses a number above ten, as a limit functional of the model would.
class TSrvTestRefuseAbove : public TLimitIncomingFunc {
  QX_CLASS(TSrvTestRefuseAbove, TLimitIncomingFunc)
public:
  bool CheckValue(TLimitValParams& p) override {
    p.ErrorText = "больше десяти";
    return ValFloat(p.Modifier->NewValue()) <= 10;
  }
};

namespace {

using test::TServerSourceFixture;
using test::kSeanceUser;
using test::TPosted;

class SrvDataSourceTest : public ::testing::Test, public TServerSourceFixture {
protected:
  SrvDataSourceTest() : TServerSourceFixture(true) {}
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }

  // The two ends of a relation: a direct single reference and the backward list that answers it,
  // with the bytes the metadata constructor keeps for them.
  static void Relate(TAttr* direct, TAttr* backward) {
    auto relation = [](uint8_t direction) {
      return static_cast<int64_t>(1 | rkSingle << 8 | direction << 16 | 1 << 24);
    };
    direct->X1 = relation(0);
    backward->X1 = relation(1);
    direct->PairedAttr = backward;
    backward->PairedAttr = direct;
  }
  // Lines of a document: a line refers to its document, the document lists its lines.
  struct TLines {
    TType* line;
    TAttr* text;
    TAttr* owner;
    TAttr* lines;
  };
  TLines AddLines() {
    TDeclaration& decl = *MDecl();
    TLines m;
    m.line = test::AddTestType(decl, "Строка", tkcClass, decl.TypeByID(kIDTStandardClass));
    m.text = test::AddTestAttr(m.line, "Текст", decl.TypeByID(kIDTString), PhysicSingle);
    m.owner = test::AddTestAttr(m.line, "Документ", doc_, PhysicOutside);
    m.lines = test::AddTestAttr(doc_, "Строки", m.line, PhysicMulti2Outside);
    Relate(m.owner, m.lines);
    return m;
  }
  // A master link of the source (on both halves) from master_ref of the master's objects to
  // slave_ref of its own, with the master object as its key.
  TDSLink* LinkUnder(TIDO master, TType* master_type, TAttr* master_ref, TType* slave_type, TAttr* slave_ref) {
    TDSLink* link = client_->NewLink();
    auto master_addr = TOMAttrAddr::CreateFor(master_type->IDT, master_ref->IDA, 0);
    auto slave_addr = TOMAttrAddr::CreateFor(slave_type->IDT, slave_ref->IDA, 0);
    link->SetMasterRefAddr(master_addr.get());
    link->SetSlaveRefAddr(slave_addr.get());
    Sync();
    Call(dscMasterKey, {true, server_->MasterLinks().Count() - 1, ObjectCell(master)});
    return link;
  }
};

// The items of a state tree as "name=value", children indented by two blanks per level.
std::vector<std::string> TreeLines(const PCell cell) {
  TStrTreeRead reader;
  reader.SetData(CellClone(cell));
  std::vector<std::string> lines;
  std::string indent;
  for (int code = reader.Next(); code != TStrTreeRead::kEnd; code = reader.Next()) {
    if (code == TStrTreeRead::kBeginChildren) indent += "  ";
    if (code == TStrTreeRead::kEndChildren) indent.resize(indent.size() - 2);
    if (code == TStrTreeRead::kItem) lines.push_back(indent + reader.Name() + "=" + reader.Value());
  }
  return lines;
}

// The class of the last action of the transaction.
std::string LastActionClass(TTransaction& transaction) {
  TActionList& list = *transaction.Actions();
  return TTransactionEngine::LoadAction(list, list.Count())->ClassName();
}

// Collects what a signal's receiver is asked for, and may leave a read block open.
class TSignalProbe : public TObject {
public:
  std::function<void(intptr_t)> OnEmit;
  void Received(TObject*, intptr_t param) {
    if (OnEmit) OnEmit(param);
  }
};

TEST_F(SrvDataSourceTest, ANewObjectGetsItsValuesInWriteTransactionsOfTheSeanceUser) {
  Call(dscBeginModify, {2});
  const TIDO made = ModifiedIDO();
  ASSERT_NE(made, 0u);
  SetText(name_, "первый");
  EXPECT_EQ(Stored(made, name_), "первый");
  std::unique_ptr<TTransaction> last = LastStored();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->UserValue(), kSeanceUser);
  Call(dscEndModify, {true, false});
  EXPECT_EQ(server_->ModifyMode(), dmtNone);
  EXPECT_EQ(CurrentIDO(), made);
}

TEST_F(SrvDataSourceTest, AFailedPostComesBackAsCommandFourteenAndAFailedCallAsItsError) {
  // A column whose attribute address is a text: the column list cannot be read.
  TObjMaker damaged = TObjMaker::CreateNew();
  {
    TMakerLevel columns(damaged, 1);
    TMakerLevel column(damaged, 1);
    damaged.PutStr(4, "не адрес");
  }
  const std::vector<TPosted> posted = Post(dscColumns, {&damaged});
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].handler, "TClDataSource1");
  EXPECT_EQ(posted[0].command, dscError);
  EXPECT_EQ(posted[0].text, "Несовпадение типов");
  EXPECT_TRUE(server_transport_.LoopErrors.empty());
  // The same failure in a call is the call's error, and nothing is posted.
  EXPECT_EQ(CallError(dscColumns, {&damaged}), "Несовпадение типов");
  EXPECT_EQ(client_transport_.InboxCount(), 0u);
  // A post that works answers nothing.
  EXPECT_TRUE(Post(dscNewLink).empty());
  EXPECT_EQ(server_->MasterLinks().Count(), 1);
  EXPECT_TRUE(Post(dscDeleteLink, {0}).empty());
  EXPECT_EQ(server_->MasterLinks().Count(), 0);
  const std::vector<TPosted> beyond = Post(dscDeleteLink, {0});
  ASSERT_EQ(beyond.size(), 1u);
  EXPECT_EQ(beyond[0].text, "List index out of bounds (0)");
}

TEST_F(SrvDataSourceTest, CommandsWithoutEffectAndUnknownNumbers) {
  TObjMaker& undo = Call(dscCanUndo);
  EXPECT_NE(undo.GetCell(1), nullptr);
  EXPECT_FALSE(undo.GetBool(1));
  EXPECT_EQ(Call(dscFirstEmptyRequired).Count(0), 0);
  EXPECT_EQ(Call(99).Count(0), 0);
  EXPECT_TRUE(Post(99).empty());
  EXPECT_EQ(server_->ModifyMode(), dmtNone);
}

TEST_F(SrvDataSourceTest, APendingNewObjectIsReportedUntilItsValuesApply) {
  auto pending = [&] { return Call(dscHasPendingNew).GetBool(1); };
  EXPECT_FALSE(pending());
  Call(dscBeginModify, {2});
  EXPECT_TRUE(pending());
  SetText(name_, "новый");
  EXPECT_TRUE(pending());
  Call(dscEndModify, {true, false});
  EXPECT_FALSE(pending());
  EXPECT_EQ(server_->Modification().NewValueCount(), 1);
}

TEST_F(SrvDataSourceTest, ApplyingANewObjectOfASingleSource) {
  struct Case {
    const char* name;
    int values;
    bool close;
  };
  const Case cases[] = {{"no values, closing", 0, true}, {"one value", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(dscBeginModify, {2});
    const TIDO made = ModifiedIDO();
    if (c.values > 0) SetText(name_, "значение");
    Call(dscEndModify, {true, c.close});
    EXPECT_EQ(server_->ModifyMode(), dmtNone);
    EXPECT_EQ(CurrentIDO(), made);
    EXPECT_EQ(Stored(made, name_), c.values > 0 ? "значение" : "<none>");
    // A value set makes the late fill run as a transaction of its own.
    std::unique_ptr<TTransaction> last = LastStored();
    EXPECT_EQ(LastActionClass(*last) == "TActionObjReLateFill", c.values > 0);
    EXPECT_TRUE(server_->Modification().SingleKeepsCurrent());
  }
}

TEST_F(SrvDataSourceTest, ThrownAwayObjectsAreDeleted) {
  const TIDO kept = NewDoc("другой");
  struct Case {
    const char* name;
    bool list;
    std::function<void()> steps;
  };
  const Case cases[] = {
      {"a new single object applied without values", false, [&] { Call(dscEndModify, {true, false}); }},
      {"a new list object cancelled", true, [&] { Call(dscEndModify, {false, false}); }},
      // Applied without values, the new object of a list still waits for them.
      {"an edit of the pending new object cancelled", true,
       [&] {
         Call(dscEndModify, {true, false});
         EXPECT_TRUE(Call(dscHasPendingNew).GetBool(1));
         Call(dscBeginModify, {1});
         Call(dscEndModify, {false, false});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_->SetIsList(c.list);
    Sync();
    Call(dscBeginModify, {2});
    const TIDO made = ModifiedIDO();
    c.steps();
    EXPECT_TRUE(Deleted(made));
    EXPECT_EQ(CurrentIDO(), 0u);
    EXPECT_FALSE(Call(dscHasPendingNew).GetBool(1));
  }
  EXPECT_FALSE(Deleted(kept));
}

TEST_F(SrvDataSourceTest, DeletingTheLastRowOfATwoRowPageMakesTheFirstRowCurrent) {
  client_->SetIsList(true);
  Sync();
  const TIDO first = NewDoc("первый");
  const TIDO second = NewDoc("второй");
  TDSSelection& page = server_->Selection();
  page.RowCount = 2;
  page.Row(0)->Main->Address = TOMDObjAddr::CreateForObject(first);
  page.Row(1)->Main->Address = TOMDObjAddr::CreateForObject(second);
  page.CurrentRow = 1;
  Call(dscSetCurrent, {ObjectCell(second)});
  Call(dscDelete);
  EXPECT_EQ(CurrentIDO(), first);
  EXPECT_TRUE(Deleted(second));
  EXPECT_FALSE(Deleted(first));
}

TEST_F(SrvDataSourceTest, ApplyingWithARequiredColumnEmptyNamesItAndKeepsTheModification) {
  // The name is shown as a column and must be filled.
  EXPECT_TRUE(PostNameColumn().empty());
  auto options = std::make_unique<TDSAttrOptions>();
  options->SetClass(doc_->IDT);
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(TOMAttrAddr::CreateFor(doc_->IDT, name_->IDA, 0));
  option->SetMustInit(true);
  options->Add(std::move(option));
  client_->SetAttrOptions(std::move(options));
  client_->FlushAttrOptions();
  Sync();

  Call(dscBeginModify, {2});
  EXPECT_EQ(CallError(dscEndModify, {true, false}), "Применение невозможно:\rПоле \"Имя\" не заполнено");
  EXPECT_EQ(server_->ModifyMode(), dmtNew);
  SetText(name_, "заполнено");
  Call(dscEndModify, {true, false});
  EXPECT_EQ(server_->ModifyMode(), dmtNone);
  EXPECT_EQ(Stored(CurrentIDO(), name_), "заполнено");
}

TEST_F(SrvDataSourceTest, ModificationsRefuseWhatTheyCannotDo) {
  const struct {
    const char* name;
    std::function<std::string()> run;
    const char* error;
  } cases[] = {
      {"an end without a modification", [&] { return CallError(dscEndModify, {true}); }, "Модификации не было"},
      {"an edit without a current object", [&] { return CallError(dscBeginModify, {1}); }, "Текущий объект не определен"},
      {"a column set outside a modification", [&] { return CallError(dscSetColumnValue, {1, TextCell("x"), false, false}); },
       "List index out of bounds (0)"},
      {"a delete without a current object", [&] { return CallError(dscDelete); }, "Текущий объект не определен"},
      {"a search in a single source", [&] { return CallError(dscSearch, {AttrCell(name_), "x"}); },
       "Источник данных не списковый. Поиск не возможен."},
      {"a value without a current object", [&] { return CallError(dscSetValue, {AttrCell(name_), TextCell("x")}); },
       "Текущий объект не определен"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(), c.error) << c.name;
    EXPECT_EQ(server_->ModifyMode(), dmtNone) << c.name;
  }
  Call(dscBeginModify, {2});
  EXPECT_EQ(CallError(dscBeginModify, {2}), "Модификация уже идет");
  EXPECT_EQ(CallError(dscRecalc, {1, AttrCell(name_)}), "При модификации недопустимо исполнение");
  EXPECT_EQ(server_->ModifyMode(), dmtNew);
}

TEST_F(SrvDataSourceTest, ColumnValuesNeedAModificationUnlessDirect) {
  PostNameColumn();
  EXPECT_TRUE(server_->ReadersStale());
  const TIDO doc = NewDoc("старое");
  Call(dscSetCurrent, {ObjectCell(doc)});
  EXPECT_EQ(CallError(dscSetColumnValue, {1, TextCell("новое"), false, false}), "Не активен режим модификации");
  EXPECT_EQ(Stored(doc, name_), "старое");
  Call(dscSetColumnValue, {1, TextCell("прямое"), true, false});
  EXPECT_EQ(Stored(doc, name_), "прямое");
  Call(dscBeginModify, {1});
  Call(dscSetColumnValue, {1, TextCell("в правке"), false, true});
  Call(dscEndModify, {true, false});
  EXPECT_EQ(Stored(doc, name_), "в правке");
  // A clear needs no modification either.
  Call(dscClearValue, {AttrCell(name_), false});
  EXPECT_EQ(Stored(doc, name_), "<none>");
}

TEST_F(SrvDataSourceTest, RecalculationKinds) {
  const TIDO doc = NewDoc("пересчет");
  Call(dscSetCurrent, {ObjectCell(doc)});
  auto sessions = [&](int32_t kind) {
    const int32_t before = TransactionEngine()->ModifyCount();
    Call(dscRecalc, {kind, AttrCell(number_)});
    return TransactionEngine()->ModifyCount() - before;
  };
  // Each runs as one write transaction; kind 2 on a single source is kind 1.
  EXPECT_EQ(sessions(0), 1);
  EXPECT_EQ(sessions(1), 1);
  EXPECT_EQ(sessions(2), 1);
  EXPECT_EQ(CallError(dscRecalc, {3, AttrCell(number_)}), "Неподдерживаемый тип пересчета");
  // A list without its list found has no path to recalculate.
  client_->SetIsList(true);
  Sync();
  EXPECT_EQ(sessions(2), 0);
  EXPECT_EQ(CallError(dscSearch, {AttrCell(name_), "x"}), "Не доступен список для поиска");
}

TEST_F(SrvDataSourceTest, ReadingValuesAndTheStateOfTheSource) {
  const TIDO doc = NewDoc("читаемый");
  Call(dscSetCurrent, {ObjectCell(doc)});
  EXPECT_EQ(server_->Pages().PageFlags() & (kNavBefore | kNavAfter), kNavBefore | kNavAfter);
  EXPECT_EQ(server_->Pages().PageFlagsKnown() & (kNavBefore | kNavAfter), 0);
  EXPECT_TRUE(server_->Pages().CursorMoved());
  TObjMaker& read = Call(dscReadValue, {AttrCell(name_), 0});
  auto value = ValueFromCellAs<TOMValue>(read.GetCell(1));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->TypeId, kIDTString);
  EXPECT_EQ(value->GetValue()->GetText(), "читаемый");
  // No value: no field.
  EXPECT_EQ(Call(dscReadValue, {AttrCell(number_), 0}).GetCell(1), nullptr);

  TObjMaker& state = Call(dscDescribeState);
  const std::vector<std::string> lines = TreeLines(state.GetCell(1));
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("ModifyType=dmtNone"));
  EXPECT_TRUE(has("  Type=Документ(" + std::to_string(doc_->IDT) + ")"));
  EXPECT_TRUE(has("    " + name_->FullName() + "=читаемый"));
  EXPECT_TRUE(has("    " + number_->FullName() + "=nil"));
  Call(dscBeginModify, {1});
  EXPECT_EQ(TreeLines(Call(dscDescribeState).GetCell(1))[0], "ModifyType=dmtEdit");
}

// Command 26: the client's script runs on the plain current object for the seance's user, its
// parameter and result crossing as value streams, its failures coming back as the call's error.
TEST_F(SrvDataSourceTest, TheClientsScriptRunsOnTheCurrentObjectForTheSeanceUser) {
  // The call's result as text (an atom's own), or "error: " and the reply's error.
  auto run = [&](const std::string& script, TValue* param) {
    TCellHolder blob(param == nullptr ? nullptr : ScriptValueToBlob(param));
    try {
      TValuePtr<> result = ScriptValueFromBlob(Call(dscRunScript, {script, blob.release()}).GetCell(1));
      return result != nullptr && result->AsAtomValue() != nullptr ? ScriptValueText(result.get())
                                                                    : ValueText(result.get());
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  };
  const std::string name_attr = "%{" + std::to_string(name_->IDA) + "}";
  // Without a current object the script runs on an empty object address.
  EXPECT_EQ(run("$__CUROBJECT", nullptr), TAtomDataAddr().GetText());
  EXPECT_EQ(run("USE DB; DB::TRANSREAD(DB::GET(" + name_attr + "))", nullptr), "error: Внутренняя ошибка скрипта");

  const TIDO doc = NewDoc("на сервере");
  Call(dscSetCurrent, {ObjectCell(doc)});
  TValuePtr<TValueListSimple> list = MakeValue<TValueListSimple>();
  list->Add(MakeValue<TValueAtom>(TAtomString::CreateFrom("два")));
  list->Add(nullptr);
  const struct {
    std::string script;
    TValue* param;
    std::string outcome;
  } cases[] = {
      {"$PARAM", list.get(), ValueText(list.get())},
      {"$PARAM", nullptr, "<nil>"},
      {"$__CUROBJECT", nullptr, TAtomDataAddr::CreateFor(doc)->GetText()},
      {"USE DB; DB::TRANSREAD(DB::GET(" + name_attr + "))", nullptr, "на сервере"},
      {"ERROR('сбой на сервере')", nullptr, "error: сбой на сервере"},
      {"(1", nullptr, "error: Ожидается \")\""},
      {"USE REGEXP; REGEXP::NEW('a')", nullptr, "error: Неизвестный тип значения для сохранения в поток"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script, c.param), c.outcome) << c.script;
  // The script errors were logged with their place in the script's text.
  EXPECT_EQ(Lines("Script"), (std::vector<std::string>{"Ошибка <col:35,row:1> Внутренняя ошибка скрипта",
                                                       "...USE DB; DB::TRANSREAD(DB::GET(" + name_attr + ")<!>)...",
                                                       "Ошибка <col:24,row:1> сбой на сервере",
                                                       "...ERROR('сбой на сервере')<!>..."}));

  // A change the script writes is the seance user's transaction.
  TValuePtr<> text = MakeValue<TValueAtom>(TAtomString::CreateFrom("от клиента"));
  EXPECT_EQ(run("USE DB; DB::TRANSWRITE(DB::SET(" + name_attr + ", $PARAM))", text.get()), "от клиента");
  EXPECT_EQ(Stored(doc, name_), "от клиента");
  std::unique_ptr<TTransaction> last = LastStored();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->UserValue(), kSeanceUser);
  // A damaged parameter is refused before anything runs.
  TCellHolder damaged(CellCreate(ctNone, "\x03", 1));
  EXPECT_EQ(CallError(dscRunScript, {"1", damaged.release()}), "Неизвестный тип загружаемого значения");
}

// A local start's scripts run in the user's own program: through the script file system they read
// the start-up folder ("work") and the disk ("file"). A remote peer's get none (server_gates_test).
TEST_F(SrvDataSourceTest, ALocalStartsScriptReadsFilesThroughTheScriptFileSystem) {
  ASSERT_FALSE(server_group_.RemotePeer);
  {
    std::ofstream file(StartupDir() + "local.txt", std::ios::binary);
    file << "own text";
  }
  for (const std::string& path : {std::string("work:\\\\local.txt"), "file:" + StartupDir() + "local.txt"}) {
    SCOPED_TRACE(path);
    TValuePtr<> result = ScriptValueFromBlob(Call(dscRunScript, {"USE FILE; FILE::LOAD('" + path + "')", nullptr}).GetCell(1));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ScriptValueText(result.get()), "own text");
  }
}

TEST_F(SrvDataSourceTest, ABlockACommandLeavesOpenIsClosedByForce) {
  client_->SetIsList(true);
  Sync();
  TSignalProbe probe;
  server_->OutsideFilterSignal().Connect(SignalMethod<&TSignalProbe::Received>(&probe));
  server_->OutsideFilterNames().Connect(SignalMethod<&TSignalProbe::Received>(&probe));
  server_->ResetFilterKinds();
  // The receiver opens a read block of its own and leaves it open.
  probe.OnEmit = [](intptr_t) { TransactionEngine()->BeginRead(); };
  Call(dscDescribeState);
  EXPECT_EQ(ThreadContext(), nullptr);
  std::vector<std::string> lines = Lines("SC_ServerDS");
  EXPECT_EQ(lines, (std::vector<std::string>{"Сессия осталась открыта", "ProcessQuery Command=23"}));
  // The next command starts clean.
  probe.OnEmit = nullptr;
  Call(dscDescribeState);
  EXPECT_EQ(Lines("SC_ServerDS").size(), 2u);
  // A session the caller holds on this thread stays open.
  TransactionEngine()->BeginRead();
  probe.OnEmit = [](intptr_t) { TransactionEngine()->BeginRead(); };
  Call(dscDescribeState);
  ASSERT_NE(ThreadContext(), nullptr);
  EXPECT_EQ(ThreadContext()->ReadDeep(), 1);
  TransactionEngine()->EndRead();
  EXPECT_EQ(Lines("SC_ServerDS").size(), 4u);
}

TEST_F(SrvDataSourceTest, AClosingSourceIsLockedWhileItsCommandRuns) {
  client_->SetIsList(true);
  client_->SetClosing(true);
  Sync();
  TSignalProbe probe;
  server_->OutsideFilterSignal().Connect(SignalMethod<&TSignalProbe::Received>(&probe));
  server_->OutsideFilterNames().Connect(SignalMethod<&TSignalProbe::Received>(&probe));
  bool locked = false;
  probe.OnEmit = [&](intptr_t) { locked = server_->IsLocked(); };
  Call(dscDescribeState);
  EXPECT_TRUE(locked);
  EXPECT_FALSE(server_->IsLocked());
  EXPECT_EQ(ErrorText([&] { server_->Unlock(); }), "Лишний вызов");
  EXPECT_FALSE(server_->IsLocked());
}

TEST_F(SrvDataSourceTest, AMasterCommandAppliesItsSlavesModificationsFirst) {
  // A slave in slot 2 follows the master in slot 1 by the class relation.
  TCustomDataSource* client_slave = client_group_.AddSource(TClDataSource::StaticClass(), 2);
  client_transport_.Call("SrvDSGroup", dgcCreate, {2});
  auto* slave = dynamic_cast<TSrvDataSource*>(server_group_.Source(2));
  ASSERT_NE(slave, nullptr);
  client_slave->SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
  // The client makes the link (the server half makes its own on command 5), then binds it.
  TDSLink* link = client_slave->NewLink();
  link->SetMasterSlot(1);
  Sync();
  ASSERT_EQ(slave->MasterLinks().Count(), 1);
  EXPECT_EQ(slave->MasterLinks().Link(0)->Master(), server_);

  const TIDO first = NewDoc("первый");
  const TIDO second = NewDoc("второй");
  client_transport_.Call("TSrvDataSource2", dscSetCurrent, {ObjectCell(first)});
  client_transport_.Call("TSrvDataSource2", dscBeginModify, {1});
  client_transport_.Call("TSrvDataSource2", dscSetValue, {AttrCell(name_), TextCell("из подчиненного"), false, 0});
  EXPECT_EQ(slave->ModifyMode(), dmtEdit);
  // The master moves: the slave's edit is applied first, then the slave follows the master.
  Call(dscSetCurrent, {ObjectCell(second)});
  EXPECT_EQ(slave->ModifyMode(), dmtNone);
  EXPECT_EQ(Stored(first, name_), "из подчиненного");
  EXPECT_EQ(slave->CurrentObject(), nullptr);
  EXPECT_NE(std::find(server_group_.PendingSources().begin(), server_group_.PendingSources().end(), slave),
            server_group_.PendingSources().end());
  // Freeing the slave takes it off the pending list.
  client_transport_.Call("SrvDSGroup", dgcFree, {2});
  EXPECT_EQ(server_group_.Source(2), nullptr);
  EXPECT_EQ(std::find(server_group_.PendingSources().begin(), server_group_.PendingSources().end(), slave),
            server_group_.PendingSources().end());
}

TEST_F(SrvDataSourceTest, ASetTheEngineRefusesRepliesWithTheRefusalAndStoresNothing) {
  number_->SetLimitFunc(TFunctional::Create(TSrvTestRefuseAbove::StaticClass(), number_, 3));
  const TIDO doc = NewDoc("ограничение");
  Call(dscSetCurrent, {ObjectCell(doc)});
  auto number = [](double x) { return AtomValueToCell(TAtomFloat::CreateFrom(x).get()).release(); };
  Call(dscSetValue, {AttrCell(number_), number(5), false, 0});
  EXPECT_EQ(Stored(doc, number_), "5");

  // On its own: the engine's refusal reaches the client, logged as a transaction error.
  EXPECT_EQ(CallError(dscSetValue, {AttrCell(number_), number(11), false, 0}),
            "Нарушение ограничения значения: больше десяти");
  EXPECT_EQ(Stored(doc, number_), "5");
  EXPECT_EQ(Lines("SC_ServerDS: транзакционная ошибка: ").size(), 1u);

  // Inside a caller's session that lets the engine roll a failed action back: the engine answers
  // false, and the command fails rather than reporting success.
  TransactionEngine()->BeginModify(kSeanceUser, true);
  EXPECT_EQ(CallError(dscSetValue, {AttrCell(number_), number(12), false, 0}), "Транзакция не исполнена");
  TransactionEngine()->EndModify(true);
  EXPECT_EQ(Stored(doc, number_), "5");
  number_->SetLimitFunc(nullptr);
}

TEST_F(SrvDataSourceTest, ANewObjectUnderAMasterRefersToItAndTakesTheDefaults) {
  const TLines m = AddLines();
  TType* line = m.line;
  TAttr* line_name = m.text;
  TAttr* owner = m.owner;
  const TIDO document = NewDoc("документ");

  // The source shows a line under a master document; its option gives every new line a text.
  client_->SetClassAddr(TOMTypeAddr::CreateFor(line->IDT));
  LinkUnder(document, doc_, m.lines, line, owner);
  auto options = std::make_unique<TDSAttrOptions>();
  options->SetClass(line->IDT);
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(TOMAttrAddr::CreateFor(line->IDT, line_name->IDA, 0));
  option->SetDefaultValue(TAtomString::CreateFrom("по умолчанию"));
  options->Add(std::move(option));
  client_->SetAttrOptions(std::move(options));
  client_->FlushAttrOptions();
  Sync();

  Call(dscBeginModify, {2});
  const TIDO made = ModifiedIDO();
  // The reference to the master is no value of the user's; the default is.
  EXPECT_EQ(server_->Modification().NewValueCount(), 1);
  TransactionEngine()->BeginRead();
  std::unique_ptr<TStructVal> value = TStructVal::CreateByID(made);
  EXPECT_EQ(value->Type(), line);
  const std::unique_ptr<TCustomVal> read = value->ReadAttr(owner->IDA, 0);
  const auto* ref = dynamic_cast<const TAtomDataAddr*>(ValAtom(read.get()));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ObjectID(), document);
  EXPECT_EQ(value->ReadAttr(line_name->IDA, 0)->GetText(), "по умолчанию");
  value.reset();
  TransactionEngine()->EndRead();
  // Applied: the default counted, so the single source keeps the new line.
  Call(dscEndModify, {true, false});
  EXPECT_EQ(CurrentIDO(), made);
}

TEST_F(SrvDataSourceTest, FieldsOfTheRecordReachTheServerHalf) {
  // A filter on the name, written into entry 2 of the filters by the client.
  TDSFilter filter;
  filter.SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
  filter.SetText("%{Имя} = \"x\"");
  TObjHolder filter_record(filter.SaveToRecord());
  auto put_filter = [&](PCell record) {
    {
      TMakerLevel filters(client_->Maker(), dsfFilters);
      client_->Maker().PutCell(2, record);
    }
    Sync();
  };
  client_->SetIsList(true);
  Sync();
  ASSERT_TRUE(server_->FiltersActive() == false);
  put_filter(ObjCopy(filter_record.get()));
  ASSERT_EQ(server_->SourceFilters().size(), 2u);
  EXPECT_EQ(server_->SourceFilters()[0], nullptr);
  ASSERT_NE(server_->SourceFilters()[1], nullptr);
  EXPECT_EQ(server_->SourceFilters()[1]->AsText(), filter.AsText());
  EXPECT_FALSE(server_->FilterKindsKnown());
  EXPECT_TRUE(server_->FiltersActive());
  EXPECT_EQ(server_->FilterKinds(), kFilterSource);
  put_filter(nullptr);
  EXPECT_EQ(server_->SourceFilters()[1], nullptr);
  EXPECT_FALSE(server_->FiltersActive());

  // The user filter's use, the direction, the sorting properties.
  client_->SetUserFilterUsed(true);
  Sync();
  EXPECT_EQ(server_->FiltersActive() ? server_->FilterKinds() : 0u, kFilterUser);
  client_->SetInverted(true);
  Sync();
  EXPECT_EQ(server_->Direction(), -1);
  client_->SetInverted(false);
  Sync();
  EXPECT_EQ(server_->Direction(), 1);
  TDSSortingProps props;
  props.SetFilterKey(TOMAttrAddr::CreateFor(doc_->IDT, number_->IDA, 0));
  TObjMaker props_record = TObjMaker::CreateNew();
  props.SaveToRecord(props_record);
  client_->Maker().PutCell(dsfSortingProps, props_record.ExtractObj(true));
  Sync();
  ASSERT_NE(server_->SortingProps().FilterKey(), nullptr);
  EXPECT_EQ(server_->SortingProps().FilterKey()->IDA, number_->IDA);
  EXPECT_TRUE(server_->ReadersStale());

  // A list's own settings on a single source are refused where the record arrives.
  client_->SetIsList(false);
  client_->SetSortingAttr(TOMAttrAddr::CreateFor(doc_->IDT, name_->IDA, 0));
  Sync();
  ASSERT_FALSE(server_transport_.LoopErrors.empty());
  EXPECT_NE(server_transport_.LoopErrors.back().find("DS должен быть списковым"), std::string::npos);
}

TEST_F(SrvDataSourceTest, SearchFindsTheObjectInTheListOfTheMaster) {
  // Lines listed by their document through the backward end, as the page building finds the list.
  const TLines m = AddLines();
  TType* line = m.line;
  TAttr* text = m.text;
  TAttr* lines = m.lines;
  const TIDO document = NewDoc("документ");
  std::vector<TIDO> made;
  TTransactionEngine& engine = *TransactionEngine();
  engine.BeginModify(kSeanceUser);
  {
    std::unique_ptr<TStructVal> holder = TStructVal::CreateByID(document);
    std::unique_ptr<TCustomVal> read = holder->ReadAttr(lines->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(read.get());
    ASSERT_NE(list, nullptr);
    // Made by actions, so that the session has something to store.
    for (const char* name : {"альфа", "бета", "гамма"}) {
      TActionCreateNewObject create;
      create.SetTypeID(line->IDT);
      engine.ExecuteAction(create);
      made.push_back(static_cast<TIDO>(create.IDO));
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(made.back());
      object->WriteAttr(text->IDA, 0, std::make_unique<TAtomVal>(TAtomString::CreateFrom(name)).get());
      list->Add(nullptr, TAtomDataAddr::CreateFor(made.back()).get());
    }
    holder->WriteAttr(lines->IDA, 0, list);
    list->Release();
  }
  engine.EndModify(true);

  client_->SetClassAddr(TOMTypeAddr::CreateFor(line->IDT));
  client_->SetIsList(true);
  TDSLink* link = LinkUnder(document, doc_, lines, line, m.owner);
  server_->SetListLink(server_->MasterLinks().Link(0));
  auto lines_addr = TOMAttrAddr::CreateFor(doc_->IDT, lines->IDA, 0);
  auto owner_addr = TOMAttrAddr::CreateFor(line->IDT, m.owner->IDA, 0);

  auto text_cell = [&] {
    auto addr = TOMAttrAddr::CreateFor(line->IDT, text->IDA, 0);
    return TCustomValue::ToCell(addr.get()).release();
  };
  // Described before any page or search: the list is opened for the description.
  {
    const std::vector<std::string> described = TreeLines(Call(dscDescribeState).GetCell(1));
    EXPECT_NE(std::find(described.begin(), described.end(), "  Count=3"), described.end());
    EXPECT_EQ(std::find(described.begin(), described.end(), "  Object=nil"), described.end());
    EXPECT_EQ(server_->OpenCount(), 0) << "and closed again";
  }
  EXPECT_TRUE(Call(dscSearch, {text_cell(), "бе"}).GetBool(1));
  EXPECT_EQ(CurrentIDO(), made[1]);
  EXPECT_TRUE(server_->Pages().CursorMoved());
  Call(dscSearch, {text_cell(), "г*"});
  EXPECT_EQ(CurrentIDO(), made[2]);
  const std::vector<std::string> state = TreeLines(Call(dscDescribeState).GetCell(1));
  auto at = std::find(state.begin(), state.end(), "List=");
  ASSERT_NE(at, state.end());
  EXPECT_EQ(*(at + 2), "  RefAttrAddr=" + lines_addr->AsText());
  // A list reached through a direct reference cannot be searched.
  link->SetMasterRefAddr(owner_addr.get());
  Sync();
  EXPECT_EQ(CallError(dscSearch, {text_cell(), "альфа"}), "Ссылка мастера должна быть обратной");
  // The link deleted, the list goes with it.
  EXPECT_TRUE(Post(dscDeleteLink, {0}).empty());
  EXPECT_EQ(CallError(dscSearch, {text_cell(), "альфа"}), "Не доступен список для поиска");
}

TEST_F(SrvDataSourceTest, GroupCommandsMakeFreeAndRefreshTheServerHalves) {
  EXPECT_EQ(ErrorText([&] { client_transport_.Call("SrvDSGroup", dgcCreate, {1}); }),
            "Источник данных с заданным индексом уже зарегистрирован");
  // A slot from the peer is bounded: the slot array would grow to it.
  EXPECT_EQ(ErrorText([&] { client_transport_.Call("SrvDSGroup", dgcCreate, {1 << 30}); }),
            "List index out of bounds (1073741823)");
  client_transport_.Call("SrvDSGroup", dgcCreate, {0});
  ASSERT_NE(server_group_.Source(2), nullptr);
  // Every source re-checks itself: two single sources without pages have nothing that changed.
  client_transport_.Call("SrvDSGroup", dgcRefresh, {});
  EXPECT_TRUE(server_group_.PendingSources().empty());
  server_group_.JoinPending(dynamic_cast<TSrvDataSource*>(server_group_.Source(2)));
  client_transport_.Call("SrvDSGroup", dgcFree, {2});
  client_transport_.Call("SrvDSGroup", dgcFree, {5});
  EXPECT_EQ(server_group_.Source(2), nullptr);
  EXPECT_TRUE(server_group_.PendingSources().empty());
  // A page of a single source without an object: its slot, then the page, and nothing pending.
  TObjMaker slots = TObjMaker::CreateNew();
  {
    TMakerLevel level(slots, 1);
    slots.PutInt(1, 1);
  }
  TObjMaker& reply = client_transport_.Call("SrvDSGroup", dgcPages, {&slots});
  TCellReadStream stream;
  stream.SetCell(reply.GetCell(1));
  EXPECT_EQ(stream.ReadInt(), 1);
  TDSSelection page;
  page.ReadPage(stream);
  EXPECT_EQ(page.RowCount, 0);
  EXPECT_EQ(page.TotalCount, 1);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_TRUE(server_group_.PendingSources().empty());
}

TEST_F(SrvDataSourceTest, AFragmentIsMadeOnceAndLeavesTheMasterAlone) {
  // An object hierarchy of the class: a part refers to its whole ("Целое", the hierarchy's
  // attribute), the whole lists its parts; the relation bytes as the metadata constructor keeps them.
  TAttr* whole = test::AddTestAttr(doc_, "Целое", doc_, PhysicOutside);
  TAttr* parts = test::AddTestAttr(doc_, "Части", doc_, PhysicMulti2Outside);
  Relate(whole, parts);
  doc_->HierarchyAttr = whole;
  const TIDO master = NewDoc("целое");

  // The list of the master's parts.
  client_->SetIsList(true);
  LinkUnder(master, doc_, parts, doc_, whole);
  const int32_t sessions = TransactionEngine()->ModifyCount();

  Call(dscBeginModify, {2});
  // One write transaction made the fragment, which is what the modification holds now.
  EXPECT_EQ(TransactionEngine()->ModifyCount() - sessions, 1);
  EXPECT_EQ(server_->ModifyMode(), dmtNew);
  const TIDO fragment = ModifiedIDO();
  EXPECT_NE(fragment, master);
  EXPECT_FALSE(Deleted(fragment));
  // Cancelled, the fragment goes and the master stays.
  Call(dscEndModify, {false, false});
  EXPECT_TRUE(Deleted(fragment));
  EXPECT_FALSE(Deleted(master));
  EXPECT_EQ(Stored(master, name_), "целое");
  doc_->HierarchyAttr = nullptr;
}

TEST_F(SrvDataSourceTest, ARemotePeerNamesOnlyObjectsTheSourceShowsIt) {
  const TIDO shown = NewDoc("показан");
  const TIDO row = NewDoc("строка");
  const TIDO foreign = NewDoc("чужой");
  Call(dscSetCurrent, {ObjectCell(shown)});
  server_->Selection().Row(0)->Main->Address = TOMDObjAddr::CreateForObject(row);
  server_group_.RemotePeer = true;
  const std::string refused = "Объект " + TOMDObjAddr::CreateForObject(foreign)->AsText() + " не доступен источнику данных";
  EXPECT_EQ(CallError(dscSetCurrent, {ObjectCell(foreign)}), refused);
  EXPECT_EQ(CurrentIDO(), shown);
  EXPECT_EQ(CallError(dscReadValue, {AttrCell(name_), 0, ObjectCell(foreign)}), refused);
  // A row of the last page and the current object may be named.
  Call(dscSetCurrent, {ObjectCell(row)});
  EXPECT_EQ(CurrentIDO(), row);
  EXPECT_NE(Call(dscReadValue, {AttrCell(name_), 0, ObjectCell(row)}).GetCell(1), nullptr);
  EXPECT_NE(CallError(dscReadValue, {AttrCell(name_), 0, ObjectCell(shown)}), "no error");
  // A local start is unchanged.
  server_group_.RemotePeer = false;
  Call(dscSetCurrent, {ObjectCell(foreign)});
  EXPECT_EQ(CurrentIDO(), foreign);
}

TEST_F(SrvDataSourceTest, ARemotePeersMasterKeyIsAnObjectItsMasterShows) {
  const TIDO shown = NewDoc("показан");
  const TIDO foreign = NewDoc("чужой");
  Call(dscSetCurrent, {ObjectCell(shown)});
  // A slave in slot 2 follows slot 1; slot 1 has a link of its own without a master source.
  TCustomDataSource* client_slave = client_group_.AddSource(TClDataSource::StaticClass(), 2);
  client_transport_.Call("SrvDSGroup", dgcCreate, {2});
  auto* slave = dynamic_cast<TSrvDataSource*>(server_group_.Source(2));
  ASSERT_NE(slave, nullptr);
  client_slave->SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
  client_slave->NewLink()->SetMasterSlot(1);
  Sync();
  ASSERT_EQ(slave->MasterLinks().Count(), 1);
  Call(dscNewLink);
  ASSERT_EQ(server_->MasterLinks().Count(), 1);
  ASSERT_EQ(server_->MasterLinks().Link(0)->Master(), nullptr);

  const std::string refused = "Объект " + TOMDObjAddr::CreateForObject(foreign)->AsText() + " не доступен источнику данных";
  struct Case {
    const char* name;
    const char* source;
    bool remote;
    TIDO key;
    std::string error;
  };
  const Case cases[] = {
      {"an object the master does not show", "TSrvDataSource2", true, foreign, refused},
      {"the master's current object", "TSrvDataSource2", true, shown, "<no error>"},
      {"no object", "TSrvDataSource2", true, 0, "<no error>"},
      {"a local peer", "TSrvDataSource2", false, foreign, "<no error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_group_.RemotePeer = c.remote;
    const PCell key = c.key != 0 ? ObjectCell(c.key) : nullptr;
    EXPECT_EQ(ErrorText([&] { client_transport_.Call(c.source, dscMasterKey, {true, 0, key}); }), c.error);
  }
  // A refused key opens nothing.
  server_group_.RemotePeer = false;
  client_transport_.Call("TSrvDataSource2", dscMasterKey, {true, 0, ObjectCell(shown)});
  server_group_.RemotePeer = true;
  EXPECT_EQ(ErrorText([&] { client_transport_.Call("TSrvDataSource2", dscMasterKey, {true, 0, ObjectCell(foreign)}); }),
            refused);
  EXPECT_EQ(ErrorText([&] {
              client_transport_.Call("TSrvDataSource2", dscReadValue, {AttrCell(name_), 0, ObjectCell(foreign)});
            }),
            refused);
  // A link without a master source takes the key, and the source then shows that object.
  EXPECT_EQ(CallError(dscMasterKey, {true, 0, ObjectCell(foreign)}), "no error");
  EXPECT_EQ(CallError(dscReadValue, {AttrCell(name_), 0, ObjectCell(foreign)}), "no error");
  server_group_.RemotePeer = false;
}

// From end to end on both object services: a client makes a new object with two values and
// applies it; the store reopened holds both.
class SrvDataSourceEndToEndTest : public ::testing::TestWithParam<bool>, public TServerSourceFixture {
protected:
  SrvDataSourceEndToEndTest() : TServerSourceFixture(GetParam()) {}
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

INSTANTIATE_TEST_SUITE_P(Services, SrvDataSourceEndToEndTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Personal" : "Enterprise");
                         });

TEST_P(SrvDataSourceEndToEndTest, ANewObjectsTwoValuesSurviveAReopenedStore) {
  Call(dscBeginModify, {2});
  SetText(name_, "сохраненный");
  Call(dscSetValue, {AttrCell(number_), AtomValueToCell(TAtomFloat::CreateFrom(42).get()).release(), false, 0});
  Call(dscEndModify, {true, false});
  const TIDO made = CurrentIDO();
  ASSERT_NE(made, 0u);
  FreeSources();
  DataStarter()->Stop();
  Restart();
  EXPECT_EQ(Stored(made, name_), "сохраненный");
  EXPECT_EQ(Stored(made, number_), "42");
}

}  // namespace
}  // namespace qx
