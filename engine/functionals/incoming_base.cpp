/*
 * Supplies the shared behaviour of incoming functionals: describing themselves, reading
 * parameters, reacting to impulses and checking limits. Execute leads either to a full calculation
 * or to the handler for the impulse's data, and a derived class overrides those handlers.
 * Parameter reads go through FuncServices, which hands source values back to the functional's
 * AccumulateParam. List functionals change their result through the execution's list modifier,
 * which must describe the removed or added pair before each AnnounceListChange. Standard limits
 * wrap a derived check and attach the error text read from parameter 1. Bodies that raise
 * AbstractError mark what a derived class must override before that call can be reached.
 */
#include "engine/functionals/incoming_base.h"

#include "foundation/cells/errors.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

// --- TInParamList ---

TInParam* TInParamList::AddParam(const std::string& name, const std::string& hint, int32_t& index, bool param_list,
                                 bool param_multi) {
  auto param = std::make_unique<TInParam>();
  param->Name = name;
  param->Hint = hint;
  param->ParamList = param_list ? 1 : 0;
  param->ParamMulti = param_multi ? 1 : 0;
  items_.push_back(std::move(param));
  // Counted after the push, so numbering starts at 1: with two parameters present, the new one
  // gets index 3.
  index = Count();
  items_.back()->Index = index;
  // The list keeps ownership. The parameter is held by pointer, so the returned address stays
  // valid when later parameters make the list grow.
  return items_.back().get();
}

// For callers that don't need the index at once; it can still be read from the returned
// parameter's Index.
TInParam* TInParamList::AddParam(const std::string& name, const std::string& hint, bool param_list, bool param_multi) {
  int32_t index = 0;
  return AddParam(name, hint, index, param_list, param_multi);
}

TInParam* TInParamList::GetItem(int32_t index) const {
  // Valid indexes run from 1 to Count, but the error reports the zero-based one: asking for 0 is
  // reported as -1.
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return items_[static_cast<size_t>(index - 1)].get();
}

// Follows the same 1-based rule and error numbering as TInParamList::GetItem.
TInFuncDecl* TInFuncDeclList::GetItem(int32_t index) const {
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return items_[static_cast<size_t>(index - 1)];
}

// --- TIncomingFunc ---

std::unique_ptr<TFuncDecl> TIncomingFunc::CreateDecl() const {
  // FillDecl is the part derived classes override, so each gets its own declaration without
  // repeating the allocation.
  auto decl = std::make_unique<TInFuncDecl>();
  FillDecl(*decl);
  return decl;
}

// Overrides call their parent's FillDecl first and then replace what differs. FuncClass has to be
// replaced at each level, or the declaration would name the parent class.
void TIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  decl.Caption = "Custom входящий функционал";
  decl.Identifier.clear();
  // Sign and Description copy the caption as it is now; an override that changes Caption later
  // must set these two as well.
  decl.Sign = decl.Caption;
  decl.Description = decl.Caption;
  decl.FuncClass = TIncomingFunc::StaticClass();
  decl.ResultIDT = 1;
  decl.ResultShapes = kShapesAnything;
  decl.HandlesOwnSet = 0;
}

uint8_t TIncomingFunc::ParamMode(int32_t) const { return 0; }
void TIncomingFunc::DoBeforeModify(TEventAttrBeforModifyParams&) { AbstractError(); }
TType* TIncomingFunc::ParamType(int32_t) const { AbstractError(); }
uint8_t TIncomingFunc::ParamShapes(int32_t) const { AbstractError(); }
// Falls back to ParamType, so a class that overrides ParamType alone answers both questions alike.
TType* TIncomingFunc::ParamTypeEx(int32_t param_index) const { return ParamType(param_index); }

// Returns false and leaves rec untouched when the functional has no key type. The parameter index
// is ignored here, so the answer is the same for each parameter.
bool TIncomingFunc::GetOwnerKeyInfo(int32_t, TOwnerKeyInfo& rec) const {
  TType* key = KeyType();
  if (key == nullptr) return false;
  rec.KeyIDT = key->IDT;
  rec.KeyComplex = KeyComplex();
  return true;
}

void TIncomingFunc::AccumulateParam(TParamAccumRec&) { AbstractError(); }
bool TIncomingFunc::ParamFlagA(int32_t) const { return false; }
bool TIncomingFunc::ParamFlagB(int32_t) const { return false; }
bool TIncomingFunc::ParamTriggers(int32_t) const { return true; }
bool TIncomingFunc::ParamTriggersDeep(int32_t) const { return true; }
int32_t TIncomingFunc::ExecOrder() const { return 1; }
uint8_t TIncomingFunc::Options() const { return 0; }
// Forwards to DoBeforeModify, whose base version raises, so a class whose BeforeModify gets called
// must override one of the two.
void TIncomingFunc::BeforeModify(TEventAttrBeforModifyParams& params) { DoBeforeModify(params); }

// Nil when there is no declaration or when it is of another kind; ParamDecl turns that nil into an
// error.
TInFuncDecl* TIncomingFunc::InDecl() const { return dynamic_cast<TInFuncDecl*>(Decl); }

TInParam* TIncomingFunc::ParamDecl(int32_t param_index) const {
  TInFuncDecl* decl = InDecl();
  if (decl == nullptr) RaiseAlgorithmError("assigned(InDecl)");
  return decl->Params.GetItem(param_index);
}

// The common path of the wrappers below, which differ in the record they unpack. Execution and
// limit-condition reads pass on the record's impulse; reverse and limit-value reads pass nil. The
// caller owns the result, which is nil when no source gave a value.
std::unique_ptr<TCustomVal> TIncomingFunc::ReadParam(TStructVal* obj, TAttr* attr, int32_t param_index,
                                                     TIncomingImpulse* impulse, int32_t bit) {
  return FuncServices().ReadParam(*this, obj, attr, param_index, impulse, bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamExec(const TFullInExec& exec, int32_t param_index) {
  return ReadParam(exec.Obj(), exec.Attr(), param_index, exec.Impulse(), exec.Bit());
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamRec(const TReverseParamRec& rec, int32_t param_index) {
  return ReadParam(rec.Obj, rec.Attr, param_index, nullptr, rec.Bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamReverse(const TIterativeReverseParams& params, int32_t param_index) {
  return ReadParam(params.Obj, params.Attr, param_index, nullptr, params.Bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamLimitVal(const TLimitValParams& p, int32_t param_index) {
  return ReadParam(p.Obj, p.Attr, param_index, nullptr, p.Bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamLimitCond(const TLimitCondParams& p, int32_t param_index) {
  return ReadParam(p.Obj, p.Attr, param_index, p.Impulse, p.Bit);
}

std::unique_ptr<TGetParamState> TIncomingFunc::BeginParamWalk(TStructVal* obj, uint8_t flag, TIncomingImpulse* impulse,
                                                              int32_t param_index, int32_t bit, TAttr* attr) {
  return FuncServices().BeginParamWalk(*this, obj, flag, impulse, param_index, bit, attr);
}

TAttr* TIncomingFunc::ParamSourceAttr(TIDO obj_id, TAttr* attr, std::unique_ptr<TAtomDataAddr>& ref, uint8_t in_func_kind,
                                      int32_t param_index, int32_t bit) {
  return FuncServices().ParamSourceAttr(obj_id, attr, ref, in_func_kind, param_index, bit);
}

TAttr* TIncomingFunc::ParamSourceAttrExec(const TFullInExec& exec, int32_t param_index,
                                          std::unique_ptr<TAtomDataAddr>& ref) {
  // An execution may have no object; the search then starts from identifier 0.
  const TIDO ido = exec.Obj() == nullptr ? 0 : exec.Obj()->ObjectID();
  return ParamSourceAttr(ido, exec.Attr(), ref, Role, param_index, exec.Bit());
}

// Asks the services just about references to class objects. A nil value, an entity that is neither
// a type nor an attribute, and a type that is no class are accepted at once.
bool TIncomingFunc::ValueFitsAttr(TAttr* attr, const TCustomVal* value, uint8_t flag) const {
  if (value == nullptr) return true;
  const auto* type = dynamic_cast<const TType*>(value->Entity);
  // The value may be described by an attribute instead of a type; the attribute's value type then
  // decides.
  if (type == nullptr) {
    const auto* entity_attr = dynamic_cast<const TAttr*>(value->Entity);
    type = entity_attr == nullptr ? nullptr : entity_attr->ValueType();
  }
  if (type == nullptr || !type->IsClass()) return true;
  return FuncServices().ValueFitsAttr(attr, value, flag);
}

// Has no shortcuts of its own: a nil atom goes to the services too.
bool TIncomingFunc::AddrFitsAttr(TAttr* attr, const TAtomValue* atom, uint8_t flag) const {
  return FuncServices().AddrFitsAttr(attr, atom, flag);
}

// Replaces instead of combining: with sources A and then B, the result is a copy of B. The copy
// leaves the source's value with its owner.
void TIncomingFunc::KeepLastParam(TParamAccumRec& rec) { rec.Accumulated = TCustomVal::Clone(rec.Current); }

// --- TCalcIncomingFunc ---

void TCalcIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  TIncomingFunc::FillDecl(decl);
  decl.FuncClass = TCalcIncomingFunc::StaticClass();
}

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ReverseParam(const TReverseParamRec&) { AbstractError(); }
void TCalcIncomingFunc::ReverseApply(TReverseApplyRec&) { AbstractError(); }
void TCalcIncomingFunc::ReverseIterate(TIterativeReverseParams&) { AbstractError(); }
void TCalcIncomingFunc::ReverseIterateDone(TIterativeReverseParams&) { AbstractError(); }
void TCalcIncomingFunc::Execute(TFullInExec&, uint8_t) { AbstractError(); }
// Unlike the reverse and execute methods above, this and the next two have quiet defaults, so a
// derived class may leave them alone.
bool TCalcIncomingFunc::AcceptsParam(int32_t, const TCustomVal*) const { return false; }
void TCalcIncomingFunc::OnOwnValueSet(TOwnValueSetRec&) {}
bool TCalcIncomingFunc::NeedsRecalc(const TNeedsRecalcRec&) const { return false; }

std::unique_ptr<TCustomVal> TCalcIncomingFunc::NewResultValue() const {
  // A functional computes an array attribute element by element: the result is one element's value.
  return ValueEngine().NewValueByPhysic(ValueType(), SetPhysicFlag(Physic(), 0));
}

// --- TAtomIncomingFunc ---

namespace {

// Lets the parameter shapes follow the complexity of the functional's own physic: one set for
// simple, another for interval. Any other complexity raises a case error.
uint8_t OwnerShapes(uint8_t complex, uint8_t simple, uint8_t interval) {
  switch (complex) {
    case vcSimple:
      return simple;
    case vcInterval:
      return interval;
    default:
      RaiseCaseError("BaseComplex");
  }
}

// A missing impulse and an impulse without data raise the same error as data of an unknown kind.
TInImpulseData& ImpulseDataOf(const TFullInExec& exec) {
  TInImpulseData* data = exec.Impulse() == nullptr ? nullptr : exec.Impulse()->Data();
  if (data == nullptr) RaiseIfElseError("Data is ...");
  return *data;
}

// The execution of both incoming bases: mode 1 recomputes fully; mode 0 hands the impulse's data
// to the handler of their kind, asking for TURDataIID before TUREventIID (the first is a kind of
// the second); `more_kinds` answers whether it took the data of a kind only one base knows. Other
// data raise "Data is ...", another mode "mode".
template <class TFunc, class TMoreKinds>
void DispatchExecution(TFunc& func, TFullInExec& exec, uint8_t mode, TMoreKinds more_kinds) {
  switch (mode) {
    case 1:
      func.CalcFull(exec);
      return;
    case 0: {
      // Fetched in mode 0 alone, because a full calculation may run without an impulse.
      TInImpulseData& data = ImpulseDataOf(exec);
      if (auto* direct = dynamic_cast<TDirectIID*>(&data)) return func.OnDirect(exec, *direct);
      if (auto* changed = dynamic_cast<TURDataIID*>(&data)) return func.OnData(exec, *changed);
      if (auto* event = dynamic_cast<TUREventIID*>(&data)) return func.OnEvent(exec, *event);
      // Asked last, so a kind shared by both bases goes to its shared handler first.
      if (more_kinds(data)) return;
      RaiseIfElseError("Data is ...");
    }
    default:
      RaiseCaseError("mode");
  }
}

}  // namespace

uint8_t TAtomIncomingFunc::ParamShapes(int32_t) const {
  return OwnerShapes(PhysicComplexity(Physic()), kShapesSingleSimple, kShapesSingleInterval);
}

// Adds no kinds of its own, so data that matches none of the three shared kinds raises an error.
void TAtomIncomingFunc::Execute(TFullInExec& exec, uint8_t mode) {
  DispatchExecution(*this, exec, mode, [](TInImpulseData&) { return false; });
}

void TAtomIncomingFunc::CalcFull(TFullInExec&) { AbstractError(); }
void TAtomIncomingFunc::OnDirect(TFullInExec&, TDirectIID&) { AbstractError(); }
void TAtomIncomingFunc::OnEvent(TFullInExec&, TUREventIID&) { AbstractError(); }
void TAtomIncomingFunc::OnData(TFullInExec&, TURDataIID&) { AbstractError(); }

// --- TListIncomingFunc ---

uint8_t TListIncomingFunc::ParamMode(int32_t) const { return 2; }

uint8_t TListIncomingFunc::ParamShapes(int32_t) const {
  return OwnerShapes(PhysicComplexity(Physic()), kShapesAnySimple, kShapesAnyInterval);
}

// Adds insertion and deletion of list elements to the shared kinds. The callback must return true
// once it has handled the data, or DispatchExecution raises an error after the handler has already
// run.
void TListIncomingFunc::Execute(TFullInExec& exec, uint8_t mode) {
  DispatchExecution(*this, exec, mode, [&](TInImpulseData& data) {
    if (auto* inserted = dynamic_cast<TListInsertIID*>(&data)) {
      OnInsert(exec, *inserted);
      return true;
    }
    if (auto* deleted = dynamic_cast<TListDeleteIID*>(&data)) {
      OnDelete(exec, *deleted);
      return true;
    }
    return false;
  });
}

void TListIncomingFunc::CalcFull(TFullInExec&) { AbstractError(); }
void TListIncomingFunc::OnDirect(TFullInExec&, TDirectIID&) { AbstractError(); }
void TListIncomingFunc::OnEvent(TFullInExec&, TUREventIID&) { AbstractError(); }
void TListIncomingFunc::OnData(TFullInExec&, TURDataIID&) { AbstractError(); }
void TListIncomingFunc::OnInsert(TFullInExec&, TListInsertIID&) { AbstractError(); }
void TListIncomingFunc::OnDelete(TFullInExec&, TListDeleteIID&) { AbstractError(); }

// Callers use List() without a further test, because a missing modifier and a modifier without a
// list both raise here.
TListModifier& TListIncomingFunc::ListModifierOf(TFullInExec& exec) {
  TListModifier* modifier = exec.ListModifier();
  if (modifier == nullptr || modifier->List() == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  return *modifier;
}

// A pair with neither key nor value does not count as an element, and inserting, deleting, adding
// or locating one does nothing. A key alone or a value alone is enough to count.
bool TListIncomingFunc::BothEmpty(const TAtomValue* key, const TAtomValue* value) {
  return TAtomValue::IsEmpty(key) && TAtomValue::IsEmpty(value);
}

// Needs the list's cursor on the element to remove, as a successful LocateElement leaves it.
// Receivers of the announcement find the list already shortened and the removed pair in the
// modifier.
void TListIncomingFunc::DeleteCurrent(TFullInExec& exec) {
  TListModifier& modifier = ListModifierOf(exec);
  TListVal& list = *modifier.List();
  modifier.Kind = lmkDelete;
  // Value and key are copied before the deletion, since afterwards the cursor no longer stands on
  // the removed element.
  modifier.SetData(TAtomValue::Clone(list.CurrentValue()));
  modifier.SetKey(TAtomValue::Clone(list.CurrentKey()));
  list.DeleteCurrent();
  FuncServices().AnnounceListChange(exec);
}

void TListIncomingFunc::InsertElement(TFullInExec& exec, const TAtomValue* key, const TAtomValue* value) {
  if (BothEmpty(key, value)) return;
  TListModifier& modifier = ListModifierOf(exec);
  modifier.Kind = lmkInsert;
  modifier.SetData(TAtomValue::Clone(value));
  modifier.SetKey(TAtomValue::Clone(key));
  try {
    // If the list refuses a duplicate, nothing is announced, though the modifier still holds the
    // rejected pair.
    modifier.List()->Add(key, value);
  } catch (TTR_List_Unique_Violation& e) {
    // The list itself knows neither attribute nor object, so they are added here. The exception is
    // caught by reference and rethrown with a bare throw, so the same object travels on with these
    // details.
    e.BeginUpdate();
    e.SetAttr(exec.Attr());
    if (exec.Obj() != nullptr) e.SetAddress(CloneDataAddr(exec.Obj()->Address()));
    e.EndUpdate();
    e.Refresh();
    throw;
  }
  FuncServices().AnnounceListChange(exec);
}

// Presents a changed value as a deletion followed by an insertion. Changing A to B under key 5
// announces the deletion of (5, A) and then the insertion of (5, B). The list already holds B when
// the first announcement goes out.
void TListIncomingFunc::RewriteCurrent(TFullInExec& exec, const TAtomValue* value) {
  TListModifier& modifier = ListModifierOf(exec);
  TListVal& list = *modifier.List();
  modifier.Kind = lmkDelete;
  modifier.SetData(TAtomValue::Clone(list.CurrentValue()));
  modifier.SetKey(TAtomValue::Clone(list.CurrentKey()));
  list.SetCurrentValue(value);
  FuncServices().AnnounceListChange(exec);
  // Kind and data are replaced while the key set for the deletion is reused, which relies on the
  // announcement leaving the key in the modifier.
  modifier.Kind = lmkInsert;
  modifier.SetData(TAtomValue::Clone(value));
  FuncServices().AnnounceListChange(exec);
}

// An empty pair or a value that does not suit the attribute is passed over silently, even with
// must_exist; the flag matters just for a suitable element that the list lacks.
void TListIncomingFunc::DeleteElement(TFullInExec& exec, const TAtomValue* key, bool must_exist,
                                      const TAtomValue* value) {
  if (BothEmpty(key, value) || !AddrFitsAttr(exec.Attr(), value, 1)) return;
  if (LocateElement(exec, 0, key, value)) {
    DeleteCurrent(exec);
    return;
  }
  if (!must_exist) return;
  // Object, value and key may each be nil here, and a nil value or key gives an empty text: a
  // failed search for key 7 without a value ends in "value=/7".
  std::unique_ptr<TAtomDataAddr> address = exec.Obj() == nullptr ? nullptr : CloneDataAddr(exec.Obj()->Address());
  const std::string value_text = value == nullptr ? std::string() : value->GetText();
  const std::string key_text = key == nullptr ? std::string() : key->GetText();
  throw ETransactError(Format("элемент списка не найден:  value=%s/%s", value_text, key_text), false, exec.Bit(),
                       exec.Attr(), std::move(address));
}

// Without skip_if_present a duplicate goes on to the list's own Add, which may raise a uniqueness
// violation.
void TListIncomingFunc::AddElement(TFullInExec& exec, const TAtomValue* key, bool skip_if_present,
                                   const TAtomValue* value) {
  if (BothEmpty(key, value) || !AddrFitsAttr(exec.Attr(), value, 1)) return;
  if (skip_if_present && LocateElement(exec, 0, key, value)) return;
  InsertElement(exec, key, value);
}

// Runs an add or delete over a list or over a single pair. When values is a list, its own keys are
// used and the keys argument is ignored. The flag is handed on unchanged, as must_exist or as
// skip_if_present.
void TListIncomingFunc::ApplyToPairs(
    TFullInExec& exec, const TCustomVal* keys, const TCustomVal* values,
    void (TListIncomingFunc::*apply)(TFullInExec&, const TAtomValue*, bool, const TAtomValue*), bool flag) {
  if (const auto* list = dynamic_cast<const TListVal*>(values)) {
    // The walk moves the source's cursor: work on a copy so that the source stays as it was.
    std::unique_ptr<TCustomVal> copy = list->Clone(true);
    auto& walk = static_cast<TListVal&>(*copy);
    walk.First();
    // Covers an empty list, where First finds no element to stand on.
    while (walk.OnElement()) {
      (this->*apply)(exec, walk.CurrentKey(), flag, walk.CurrentValue());
      if (!walk.Next(false)) break;
    }
    return;
  }
  // With one side nil the pair still goes on, as a key alone or a value alone can name an element.
  if (values == nullptr && keys == nullptr) return;
  (this->*apply)(exec, ValAtom(keys), flag, ValAtom(values));
}

// Elements are handled one at a time: if must_exist fails on the third, the first two have already
// been deleted and announced.
void TListIncomingFunc::DeleteElements(TFullInExec& exec, const TCustomVal* keys, bool must_exist,
                                       const TCustomVal* values) {
  ApplyToPairs(exec, keys, values, &TListIncomingFunc::DeleteElement, must_exist);
}

// With skip_if_present each element is checked against the list as it stands by then, so a source
// of A, B, A adds A and B and skips the last A.
void TListIncomingFunc::AddElements(TFullInExec& exec, const TCustomVal* keys, bool skip_if_present,
                                    const TCustomVal* values) {
  ApplyToPairs(exec, keys, values, &TListIncomingFunc::AddElement, skip_if_present);
}

// On success the list's cursor is left on the element found, which DeleteElement relies on when it
// calls DeleteCurrent.
bool TListIncomingFunc::LocateElement(TFullInExec& exec, int32_t mode, const TAtomValue* key,
                                      const TAtomValue* value) {
  if (BothEmpty(key, value)) return false;
  return ListModifierOf(exec).List()->Locate(mode, key, value);
}

// Announces the removals one by one: a list of three gives three announcements, made when 2, 1 and
// 0 elements remain. An empty list returns before the modifier's kind or data is touched.
void TListIncomingFunc::ClearAll(TFullInExec& exec) {
  TListModifier& modifier = ListModifierOf(exec);
  if (modifier.List()->Count() == 0) return;
  modifier.List()->First();
  modifier.Kind = lmkDelete;
  // Relies on DeleteCurrent removing one element per pass and leaving the cursor on a remaining
  // one. Kind is set once before the loop, so an announcement must not change it.
  while (modifier.List()->Count() > 0) {
    TListVal& list = *modifier.List();
    modifier.SetData(TAtomValue::Clone(list.CurrentValue()));
    modifier.SetKey(TAtomValue::Clone(list.CurrentKey()));
    list.DeleteCurrent();
    FuncServices().AnnounceListChange(exec);
  }
}

// --- limits ---

bool TLimitIncomingFunc::CheckValue(TLimitValParams&) { AbstractError(); }
bool TLimitIncomingFunc::CheckCondition(TLimitCondParams&) { AbstractError(); }

void TStdLimitIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  decl.FuncClass = TStdLimitIncomingFunc::StaticClass();
  // Takes index 1, so parameters that a derived FillDecl adds after calling this one start at 2.
  // The last argument marks the parameter as multi, and AccumulateParam joins the texts of several
  // sources.
  decl.Params.AddParam("Текст ошибки", "Текст ошибки, который будет сгенерирован при нарушении ограничения", false,
                       true);
}

// Answers for the error text alone; a derived class with more parameters must handle their indexes
// itself and pass 1 on to here. The result is nil while there is no declaration.
TType* TStdLimitIncomingFunc::ParamType(int32_t param_index) const {
  if (param_index != 1) AbstractError();
  TDeclaration* decl = MDecl();
  return decl == nullptr ? nullptr : decl->Types->ByID(kIDTString);
}

// Joins the error text in the order the sources arrive, with no separator: "Limit " and then
// "exceeded" give "Limit exceeded". The first source is copied to start the text, nil ones after
// it are skipped, and for other parameters the last source wins.
void TStdLimitIncomingFunc::AccumulateParam(TParamAccumRec& rec) {
  if (rec.ParamIndex != 1 || rec.Accumulated == nullptr) {
    KeepLastParam(rec);
    return;
  }
  if (rec.Current != nullptr) rec.Accumulated->SetText(rec.Accumulated->GetText() + rec.Current->GetText());
}

namespace {

// Shared by both checks: the member pointer picks the reader that fits the record type.
template <class P>
void ReadErrorText(TStdLimitIncomingFunc& func, P& params,
                   std::unique_ptr<TCustomVal> (TIncomingFunc::*read)(const P&, int32_t)) {
  std::unique_ptr<TCustomVal> text = (func.*read)(params, 1);
  params.ErrorText = ValText(text.get());
}

}  // namespace

// The text is read after the check and whatever its outcome, so it is filled in for accepted
// values too, and a text that DoCheckValue put into the record is replaced.
bool TStdLimitIncomingFunc::CheckValue(TLimitValParams& p) {
  const bool accepted = DoCheckValue(p);
  ReadErrorText(*this, p, &TIncomingFunc::ReadParamLimitVal);
  return accepted;
}

// Keeps the order of CheckValue, but here the text is read with the condition's impulse.
bool TStdLimitIncomingFunc::CheckCondition(TLimitCondParams& p) {
  const bool accepted = DoCheckCondition(p);
  ReadErrorText(*this, p, &TIncomingFunc::ReadParamLimitCond);
  return accepted;
}

bool TStdLimitIncomingFunc::DoCheckValue(TLimitValParams&) { AbstractError(); }
bool TStdLimitIncomingFunc::DoCheckCondition(TLimitCondParams&) { AbstractError(); }

// Looks the declaration up in the global registry, so it needs FuncManagerInitialize to have run.
// The result belongs to the registry and is nil if the entry is no incoming declaration.
TInFuncDecl* StdIncomingDecl(bool is_list) {
  const int32_t index = FuncManager().StdIncomingIndex(is_list);
  return dynamic_cast<TInFuncDecl*>(FuncManager().IncomingDecls().GetItem(index));
}

}  // namespace qx
