/*
 * Runs the registered analysers over the loaded metadata and the engine's counters and gathers
 * their findings as signs. TOmAnalyser::Run empties its list and calls each registered Analyse in
 * index order; an analyser adds signs holding an address, figures or a finished text, some with an
 * action as well. GetSubject later resolves a stored address back into names, and Fix does the
 * work of a chosen action. The registry is global, so ModelAnalysisInitialize has to come before
 * RegisterSign and Run.
 */
#include "admin/tools/model_analysis.h"

#include "engine/data/data_engine.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/attr_editing.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/editing/alteration_intf.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/session_context.h"
#include "platform/format.h"
#include "storage/obj_service.h"

namespace qx {
namespace {

constexpr int32_t kIDAObject = 3;

// The function-local static exists from first use, whatever the order of static initialisation;
// the pointer in it is null before ModelAnalysisInitialize and after ModelAnalysisFinalize.
std::unique_ptr<TOMSignRegList>& GlobalRegList() {
  static std::unique_ptr<TOMSignRegList> list;
  return list;
}

// Raises when there is no declaration or no type table, so the analysers can loop over the result
// without a check of their own.
const TTypes& Types() {
  TDeclaration* decl = MDecl();
  if (decl == nullptr || decl->Types == nullptr) RaiseError("метаданные не загружены");
  return *decl->Types;
}

// A live type above the standard ones that is a class.
bool IsUserClass(const TType* type) { return type != nullptr && !type->Deleted && type->IsUserClass(); }

// An attribute that refers to a class other than the Superclass and is not the object itself.
bool IsClassReference(const TAttr& attr) {
  // AType is tested before it is read; an attribute without a type counts as no reference.
  return attr.IDA != kIDAObject && attr.AType != nullptr && attr.AType->Kind == tkcClass &&
         attr.AType->IDT != kIDTSuperclass;
}

// The shift binds tighter than the mask, so kAttrKeyUnique is a bit number, not a mask. If it were
// 4, flags of 0x30 would shift to 3 and mask to 1.
bool IsUnique(const TAttr& attr) { return (attr.Flags >> kAttrKeyUnique & 1) != 0; }

// A type or attribute that does not resolve leaves its half empty, so the result can shrink to a
// single dot.
std::string AttrSubject(const TAttrAddr& addr) {
  const TType* type = addr.ResolveType();
  const TAttr* attr = addr.ResolveAttr();
  return (type != nullptr ? type->Name : std::string()) + "." + (attr != nullptr ? attr->FullName() : std::string());
}

// The Fix methods that edit metadata get their alteration here, so a missing service raises before
// anything is changed.
IMetaAlteration& Alteration() {
  IMetaAlteration* alteration = MetaAlteration();
  if (alteration == nullptr) RaiseError("сессии изменения метаданных недоступны");
  return *alteration;
}

// Null when no engine is installed or it is of another class; callers then print 0 or skip the
// reset.
TDataEngine* Engine() { return HasDataEngine() ? dynamic_cast<TDataEngine*>(&DataEngine()) : nullptr; }

// Three breaks set the heading off from the text before it. Each item brings its own leading
// break, so an empty list adds the heading alone.
void AppendDecls(std::string& text, const char* heading, const TFuncDelcList& decls) {
  text += std::string(TOMSign::LineBreak) + TOMSign::LineBreak + TOMSign::LineBreak + heading;
  for (int32_t i = 1; i <= decls.Count(); ++i)
    text += TOMSign::LineBreak + Format("- %d %s", i, decls.GetItem(i)->RegName);
}

}  // namespace

// --- base ---

std::string TOMSign::GetCaption() const { return "не задано"; }
std::string TOMSign::GetSubject() const { return "не задано"; }

// Raises for a missing address as well as for one of another class. Socket addresses have to pass
// this cast too, since TOMSignEqualWithLogicBlockInClass stores one and takes its subject from
// here.
const TAttrAddr& TOMSignWithAddr::AttrAddr() const {
  const auto* addr = dynamic_cast<const TAttrAddr*>(addr_.get());
  if (addr == nullptr) RaiseError("адрес признака не является адресом атрибута");
  return *addr;
}

const TSocketAddr& TOMSignWithAddr::SocketAddr() const {
  const auto* addr = dynamic_cast<const TSocketAddr*>(addr_.get());
  if (addr == nullptr) RaiseError("адрес признака не является адресом сокета");
  return *addr;
}

// Usable only between ModelAnalysisInitialize and ModelAnalysisFinalize; outside that span it
// raises.
TOMSignRegList& SignRegList() {
  if (GlobalRegList() == nullptr) RaiseError("список признаков анализа не создан");
  return *GlobalRegList();
}

void RegisterSign(const TOMSignClass& sign_class) { SignRegList().Register(sign_class); }

void TOmAnalyser::Run() {
  // Emptying the list first keeps a repeated run from doubling the signs. An exception from one
  // analyser ends the run and leaves the signs gathered so far.
  signs_.Clear();
  const TOMSignRegList& reg = SignRegList();
  for (int32_t i = 1; i <= reg.Count(); ++i) reg.Item(i).Analyse(signs_);
}

// --- metadata statistics ---

void TOMSignStatistics::Analyse(TOMSignList& list) {
  const TTypes& types = Types();
  int32_t type_deleted = 0;
  int64_t icon_bytes = 0;
  int32_t a_base = 0, a_deleted = 0, a_redefined = 0, a_inherited = 0, a_holes = 0;
  int32_t s_base = 0, s_inherited = 0, s_holes = 0, s_deleted = 0;
  int32_t f_base = 0, f_deleted = 0, f_inherited = 0, f_redefined = 0, f_holes = 0;
  // Ids run from 1 to Count(). An id without a type is skipped in the loop, yet the printed total
  // is Count() itself and so includes it.
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    const TType* type = types.ByID(idt);
    if (type == nullptr) continue;
    if (type->Deleted) ++type_deleted;
    if (type->Icon() != nullptr) icon_bytes += CellSize(type->Icon());
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      const uint8_t state = type->Attrs->StateOf(ida);
      const TAttr* attr = type->Attrs->ByID(ida);
      switch (state) {
        case amrsBase:
          ++a_base;
          // Deletion is counted where the attribute is introduced, so it is not counted again in
          // types that inherit or redefine it.
          if (attr != nullptr && attr->Deleted) ++a_deleted;
          break;
        case amrsRedefined: ++a_redefined; break;
        case amrsInherited: ++a_inherited; break;
        case amrsHole: ++a_holes; break;
        // A state outside the four known ones raises, so a newly added state cannot silently drop
        // out of the totals.
        default: RaiseCaseError("AType.Attrs.State[IDA]");
      }
      // A hole or a missing attribute has already been counted by its state and has no sockets to
      // visit.
      if (state == amrsHole || attr == nullptr) continue;
      for (int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids) {
        const uint8_t socket_state = attr->Sockets->StateOf(ids);
        if (socket_state == srsInherited) {
          ++s_inherited;
        } else if (socket_state == srsHole) {
          ++s_holes;
        } else if (socket_state == srsBase) {
          // A socket that is base within its attribute still counts as inherited when the
          // attribute itself is. An attribute introduced with 2 base sockets and inherited
          // unchanged by 3 types adds 2 to s_base and 6 to s_inherited; its deleted sockets are
          // counted once, at the introducing type.
          if (state == amrsInherited) {
            ++s_inherited;
          } else {
            ++s_base;
            const TSocket* socket = attr->Sockets->ByID(ids);
            if (socket != nullptr && socket->Deleted) ++s_deleted;
          }
        } else {
          RaiseCaseError("Attr.Sockets.State[IDS]");
        }
      }
    }
    for (int32_t idf = 1; idf <= type->ResourceCount(); ++idf) {
      switch (type->Resources->StateOf(idf)) {
        // Forms follow the attributes' rule: deletion is counted only at the type that introduces
        // the form.
        case rrsBase: {
          ++f_base;
          const TResource* form = type->Resources->ByID(idf);
          if (form != nullptr && form->Deleted) ++f_deleted;
          break;
        }
        case rrsInherited: ++f_inherited; break;
        case rrsRedefined: ++f_redefined; break;
        case rrsHole: ++f_holes; break;
        default: RaiseCaseError("AType.Resources.State[IDF]");
      }
    }
  }
  // The icon total is divided as a double to keep the fraction: 1536 bytes come out as 1.5 units
  // of 1024.
  const std::vector<std::string> lines = {
      "ТИПЫ",
      Format("- всего: %d", types.Count()),
      Format("- удал.: %d", type_deleted),
      Format("- икон : %2.2f Кб", static_cast<double>(icon_bytes) / 1024.0),
      "",
      "АТРИБУТЫ",
      Format("- базовые: %d", a_base),
      Format("- переопр: %d", a_redefined),
      Format("- унаслед: %d", a_inherited),
      Format("- дырки..: %d", a_holes),
      Format("- удален.: %d", a_deleted),
      "",
      "СОЕДИНИТЕЛИ",
      Format("- базовые: %d", s_base),
      Format("- унаслед: %d", s_inherited),
      Format("- дырки..: %d", s_holes),
      Format("- удален.: %d", s_deleted),
      "",
      "ФОРМЫ",
      Format("- базовые: %d", f_base),
      Format("- переопр: %d", f_redefined),
      Format("- унаслед: %d", f_inherited),
      Format("- дырки..: %d", f_holes),
      Format("- удален.: %d", f_deleted),
  };
  std::string text;
  // The break goes before every line but the first, so the text ends without one and AppendDecls
  // controls the spacing that follows.
  for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : LineBreak) + lines[i];
  const TFuncManager& funcs = FuncManager();
  AppendDecls(text, "ВХОДЯЩИЕ ФУНКЦИОНАЛЫ: ", funcs.IncomingDecls());
  AppendDecls(text, "ИСХОДЯЩИЕ ФУНКЦИОНАЛЫ: ", funcs.OutgoingDecls());
  AppendDecls(text, "ФУНКЦИОНАЛЫ \"внешний источник\": ", funcs.SourceDecls());
  list.CreateIn<TOMSignStatistics>()->Text = text;
}

// --- classes without relations ---

void TOMSignUnusedClass::Analyse(TOMSignList& list) {
  const TTypes& types = Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    const TType* type = types.ByID(idt);
    if (!IsUserClass(type)) continue;
    bool related = false;
    // NextAttr starts from null and moves attr on until it returns false; the related test ends
    // the walk at the first reference. Only attributes reached from this type are examined, so
    // being the target of another class's attribute does not count.
    for (TAttr* attr = nullptr; !related && type->NextAttr(attr);) related = IsClassReference(*attr);
    if (!related) list.CreateIn<TOMSignUnusedClass>()->SetAddr(TTypeAddr::CreateFromKey(idt));
  }
}

std::string TOMSignUnusedClass::GetText() const {
  return std::string("Класс, не имеющий отношений с другими классами") + LineBreak + LineBreak + LineBreak + LineBreak;
}

std::string TOMSignUnusedClass::GetSubject() const {
  // Resolved anew at each call, so a type that no longer resolves gives an empty subject, not a
  // stale name.
  const TType* type = TTypeAddr::ResolveType(Addr());
  return type != nullptr ? type->Name : std::string();
}

// --- equal with logic locker ---

void TOMSignEqualWithLogicBlockInClass::Analyse(TOMSignList& list) {
  // The meta constructor decides which sockets qualify; this method only turns each entry of its
  // list into a sign with a repair action.
  std::unique_ptr<TAddrList> sockets = RequireMetaConstructor().FuncCorrectionList();
  for (int32_t i = 1; i <= sockets->Count(); ++i) {
    const TSocketAddr& addr = sockets->Items(i);
    auto* sign = list.CreateIn<TOMSignEqualWithLogicBlockInClass>();
    // The sign gets an address of its own, built from the three keys, because the list is
    // destroyed when this method returns while the sign stays.
    sign->SetAddr(TSocketAddr::Create(addr.TypeKey(), addr.AttrKey(), addr.SocketKey()));
    sign->Actions().Add(ActionID(), "Исправить");
  }
}

std::string TOMSignEqualWithLogicBlockInClass::GetText() const {
  return std::string(
             "Обычное равно не опустошает свое значение при потере источника данных. Для получения эффекта "
             "потери значения при снятии флажка  необходимо использовать равно с опустошением в целевом атрибуте.") +
         LineBreak + LineBreak;
}

std::string TOMSignEqualWithLogicBlockInClass::GetSubject() const { return AttrSubject(AttrAddr()); }

void TOMSignEqualWithLogicBlockInClass::Fix(int32_t action_id) {
  // An action id other than this sign's own is ignored without an error.
  if (action_id != ActionID()) return;
  const TSocketAddr& addr = SocketAddr();
  // The block must be open before CorrectFunc is called; it lasts to the end of the method, so the
  // correction falls inside it.
  TAlterationBlock session(Alteration());
  RequireMetaConstructor().CorrectFunc(addr.TypeKey(), addr.AttrKey(), addr.SocketKey());
}

// --- uniqueness of a redefined list key ---

void TOMSign_HierListUniqueDifference::Analyse(TOMSignList& list) {
  const TTypes& types = Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    const TType* type = types.ByID(idt);
    if (type == nullptr || type->Deleted) continue;
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      // Only redefinitions are compared; base, inherited and hole states are passed over.
      if (type->Attrs->StateOf(attr->IDA) != amrsRedefined) continue;
      TType* parent = nullptr;
      // Starting from a null parent asks for the first match for this attribute id. The comparison
      // is with that parent alone, not with further ones.
      if (!type->NextParentMatching(parent, attr->IDA)) continue;
      const TAttr* parent_attr = parent->Attrs->ByID(attr->IDA);
      // Only the uniqueness bit matters here: set on one side and clear on the other makes a sign,
      // whichever side it is, while other differences are ignored.
      if (parent_attr == nullptr || IsUnique(*parent_attr) == IsUnique(*attr)) continue;
      auto* sign = list.CreateIn<TOMSign_HierListUniqueDifference>();
      sign->SetAddr(TAttrAddr::CreateFromKeys(idt, attr->IDA));
      sign->Actions().Add(ActionID(), "Исправить");
    }
  }
}

std::string TOMSign_HierListUniqueDifference::GetText() const {
  return std::string(
             "Данная ситуация допустима, но может являться результатом исправленной ошибки при конструировании "
             "метаданных") +
         LineBreak + LineBreak;
}

std::string TOMSign_HierListUniqueDifference::GetSubject() const { return AttrSubject(AttrAddr()); }

void TOMSign_HierListUniqueDifference::Fix(int32_t action_id) {
  if (action_id != ActionID()) return;
  const TAttrAddr& addr = AttrAddr();
  const TType* type = addr.ResolveType();
  const TAttr* attr = addr.ResolveAttr();
  // The sign may be older than the current metadata, so existence and the difference are both
  // checked again. These checks raise before an alteration is opened.
  if (type == nullptr || attr == nullptr) RaiseError("Атрибут не найден");
  const int32_t ida = addr.AttrKey();
  TType* parent = nullptr;
  if (!type->NextParentMatching(parent, ida)) RaiseError("ожидалось наличие отличия");
  const TAttr* first = parent->Attrs->ByID(ida);
  if (first == nullptr || IsUnique(*first) == IsUnique(*attr)) RaiseError("ожидалось наличие отличия");
  // Up the first parents to the one that defines or redefines the attribute.
  while (parent->Attrs->StateOf(ida) != amrsBase && parent->Attrs->StateOf(ida) != amrsRedefined) {
    // A null start takes the first match above the current parent. If a child redefines an
    // attribute that its parent inherits from a grandparent, the climb starts at the parent and
    // stops at the grandparent; running out of parents raises.
    TType* next = nullptr;
    if (!parent->NextParentMatching(next, ida)) RaiseError("ожидалось наличие отличия");
    parent = next;
  }
  // Taken as a plain bool before the alteration opens, so the edit below does not depend on the
  // parent's attribute any more.
  const bool unique = IsUnique(*parent->Attrs->ByID(ida));
  TAlterationBlock session(Alteration());
  // The change is made on an editing copy and takes effect through Apply, so KeyUnique has to be
  // set first. The copy is declared after the session and is therefore destroyed while the block
  // is still open.
  std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(addr, true);
  copy->Props().KeyUnique = unique;
  copy->Apply();
}

// --- data statistics ---

void TOMSignDataInfo::Analyse(TOMSignList& list) {
  int32_t objects = 0;
  int32_t state = 0;
  {
    // Session values are read inside the read block and copied out, so the formatting below does
    // not hold it open. The last object id serves as the object total.
    TReadBlock read;
    TState2& session = CurrentState();
    objects = static_cast<int32_t>(session.LastObjIDO());
    state = session.DBVersion();
  }
  const TTransactionEngine& transactions = InstalledTransactionEngine();
  const TDataEngine* engine = Engine();
  const std::vector<std::string> lines = {
      Format("- всего объектов: %d", objects),
      Format("- Состояние базы: %d", state),
      Format("- сессий модификайии: %d", transactions.ModifyCount()),
      Format("- сессий чтения: %d", transactions.ReadCount()),
      Format("- транзакций: %d", transactions.ReplayCount()),
      Format("- LastTransActionNumber: %d", transactions.ActionNo()),
      Format("- создано объектов: %d", engine != nullptr ? engine->CreatedCount.load() : 0),
      Format("- исполнено действий: %d", engine != nullptr ? engine->ActionCount.load() : 0),
  };
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : LineBreak) + lines[i];
  auto* sign = list.CreateIn<TOMSignDataInfo>();
  // The figures are frozen as text; after a reset they change only when the analysis is run again.
  sign->Text = text;
  sign->Actions().Add(ActionID(), "Сбросить статистику");
}

void TOMSignDataInfo::Fix(int32_t action_id) {
  if (action_id != ActionID()) return;
  TTransactionEngine& transactions = InstalledTransactionEngine();
  // Only the statistics go back to 0. The action number, the object total and the database state,
  // which Analyse also prints, are left alone.
  transactions.SetModifyCount(0);
  transactions.SetReadCount(0);
  transactions.SetReplayCount(0);
  if (TDataEngine* engine = Engine()) {
    engine->SetCreatedCount(0);
    engine->SetActionCount(0);
  }
  // These counters feed TOMSignDObjCreated and TOMSignAttrModify, so after the reset both find
  // nothing until the counters grow again. Deleted types are included; only ids without a type are
  // skipped.
  const TTypes& types = Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    TType* type = types.ByID(idt);
    if (type == nullptr) continue;
    type->CreatedCount = 0;
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      attr->SetStatCount1(0);
      attr->SetStatCount2(0);
    }
  }
}

// --- created objects ---

void TOMSignDObjCreated::Analyse(TOMSignList& list) {
  const TTypes& types = Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    const TType* type = types.ByID(idt);
    if (!IsUserClass(type) || type->CreatedCount == 0) continue;
    auto* sign = list.CreateIn<TOMSignDObjCreated>();
    sign->SetAddr(TTypeAddr::CreateFromKey(idt));
    // The sign keeps the figure seen during the analysis, so a later reset of the type's counter
    // does not alter what it shows.
    sign->Count = type->CreatedCount;
  }
}

std::string TOMSignDObjCreated::GetText() const {
  return Format("%d", Count) + LineBreak + LineBreak + LineBreak + LineBreak;
}

std::string TOMSignDObjCreated::GetSubject() const {
  const TType* type = TTypeAddr::ResolveType(Addr());
  return Format("%s: %d", type != nullptr ? type->Name : std::string(), Count);
}

// --- modifications of references ---

void TOMSignAttrModify::Analyse(TOMSignList& list) {
  const TTypes& types = Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    const TType* type = types.ByID(idt);
    if (!IsUserClass(type)) continue;
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      // StatCount2, shown as applied, decides alone: 5 begun with 0 applied makes no sign, while 5
      // begun with 1 applied makes one whose subject ends in 5/1.
      if (attr->StatCount2 == 0 || !IsClassReference(*attr)) continue;
      auto* sign = list.CreateIn<TOMSignAttrModify>();
      sign->SetAddr(TAttrAddr::CreateFromKeys(idt, attr->IDA));
      sign->Begun = attr->StatCount1;
      sign->Applied = attr->StatCount2;
    }
  }
}

std::string TOMSignAttrModify::GetSubject() const {
  // The names are resolved now, while the two figures are those stored by Analyse.
  const TAttrAddr& addr = AttrAddr();
  const TType* type = addr.ResolveType();
  const TAttr* attr = addr.ResolveAttr();
  return Format("%s.%s %d/%d", type != nullptr ? type->Name : std::string(),
                attr != nullptr ? attr->FullName() : std::string(), Begun, Applied);
}

// --- the unit ---

void ModelAnalysisInitialize() {
  static const TSysLog log("omAnalyser");
  (void)log;
  // The list has to exist before the first RegisterSign, which raises without it. A second call
  // starts from a fresh list, so no sign class is registered twice.
  GlobalRegList() = std::make_unique<TOMSignRegList>();
  RegisterSign({"TOMSignStatistics", &TOMSignStatistics::Analyse});
  RegisterSign({"TOMSignUnusedClass", &TOMSignUnusedClass::Analyse});
  RegisterSign({"TOMSignEqualWithLogicBlockInClass", &TOMSignEqualWithLogicBlockInClass::Analyse});
  RegisterSign({"TOMSign_HierListUniqueDifference", &TOMSign_HierListUniqueDifference::Analyse});
  RegisterSign({"TOMSignDataInfo", &TOMSignDataInfo::Analyse});
  RegisterSign({"TOMSignDObjCreated", &TOMSignDObjCreated::Analyse});
  RegisterSign({"TOMSignAttrModify", &TOMSignAttrModify::Analyse});
}

void ModelAnalysisFinalize() {
  // From here on SignRegList raises, and with it Run and RegisterSign, until the list is created
  // again.
  GlobalRegList().reset();
}

}  // namespace qx
