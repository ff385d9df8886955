#include "engine/functionals/incoming_base.h"

#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/atoms/time_engine.h"
#include "model/transactions/transact_errors.h"
#include "model/values/list_values.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

IFuncServices& FuncServices() {
  IFuncServices* services = func_services_detail::installed.load();
  if (services == nullptr) RaiseError("Ядро данных не подключено");
  return *services;
}

// --- TInParamList ---

TInParam* TInParamList::AddParam(const std::string& Name, const std::string& Hint, int32_t& Index, bool ParamList,
                                 bool ParamMulti) {
  auto param = std::make_unique<TInParam>();
  param->Name = Name;
  param->Hint = Hint;
  param->ParamList = ParamList ? 1 : 0;
  param->ParamMulti = ParamMulti ? 1 : 0;
  items_.push_back(std::move(param));
  Index = Count();
  items_.back()->Index = Index;
  return items_.back().get();
}

TInParam* TInParamList::AddParam(const std::string& Name, const std::string& Hint, bool ParamList, bool ParamMulti) {
  int32_t index = 0;
  return AddParam(Name, Hint, index, ParamList, ParamMulti);
}

TInParam* TInParamList::GetItem(int32_t Index) const {
  if (Index < 1 || Index > Count()) throw EListError(Format("List index out of bounds (%d)", Index - 1));
  return items_[static_cast<size_t>(Index - 1)].get();
}

TInFuncDecl* TInFuncDeclList::GetItem(int32_t index) const {
  if (index < 1 || index > Count()) throw EListError(Format("List index out of bounds (%d)", index - 1));
  return items_[static_cast<size_t>(index - 1)];
}

// --- TIncomingFunc ---

std::unique_ptr<TFuncDecl> TIncomingFunc::CreateDecl() const {
  auto decl = std::make_unique<TInFuncDecl>();
  FillDecl(*decl);
  return decl;
}

void TIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  decl.Caption = "Custom входящий функционал";
  decl.Identifier.clear();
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
TType* TIncomingFunc::ParamTypeEx(int32_t ParamIndex) const { return ParamType(ParamIndex); }

bool TIncomingFunc::GetOwnerKeyInfo(int32_t, TOwnerKeyInfo& Rec) const {
  TType* key = KeyType();
  if (key == nullptr) return false;
  Rec.KeyIDT = key->IDT;
  Rec.KeyComplex = KeyComplex();
  return true;
}

void TIncomingFunc::AccumulateParam(TParamAccumRec&) { AbstractError(); }
bool TIncomingFunc::ParamFlagA(int32_t) const { return false; }
bool TIncomingFunc::ParamFlagB(int32_t) const { return false; }
bool TIncomingFunc::ParamTriggers(int32_t) const { return true; }
bool TIncomingFunc::ParamTriggersDeep(int32_t) const { return true; }
int32_t TIncomingFunc::ExecOrder() const { return 1; }
uint8_t TIncomingFunc::Options() const { return 0; }
void TIncomingFunc::BeforeModify(TEventAttrBeforModifyParams& Params) { DoBeforeModify(Params); }

TInFuncDecl* TIncomingFunc::InDecl() const { return dynamic_cast<TInFuncDecl*>(Decl); }

TInParam* TIncomingFunc::ParamDecl(int32_t ParamIndex) const {
  TInFuncDecl* decl = InDecl();
  if (decl == nullptr) RaiseAlgorithmError("assigned(InDecl)");
  return decl->Params.GetItem(ParamIndex);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParam(TStructVal* Obj, TAttr* Attr, int32_t ParamIndex,
                                                     TIncomingImpulse* Impulse, int32_t Bit) {
  return FuncServices().ReadParam(*this, Obj, Attr, ParamIndex, Impulse, Bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamExec(const TFullInExec& Exec, int32_t ParamIndex) {
  return ReadParam(Exec.Obj(), Exec.Attr(), ParamIndex, Exec.Impulse(), Exec.Bit());
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamRec(const TReverseParamRec& Rec, int32_t ParamIndex) {
  return ReadParam(Rec.Obj, Rec.Attr, ParamIndex, nullptr, Rec.Bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamReverse(const TIterativeReverseParams& Params, int32_t ParamIndex) {
  return ReadParam(Params.Obj, Params.Attr, ParamIndex, nullptr, Params.Bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamLimitVal(const TLimitValParams& P, int32_t ParamIndex) {
  return ReadParam(P.Obj, P.Attr, ParamIndex, nullptr, P.Bit);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ReadParamLimitCond(const TLimitCondParams& P, int32_t ParamIndex) {
  return ReadParam(P.Obj, P.Attr, ParamIndex, P.Impulse, P.Bit);
}

std::unique_ptr<TGetParamState> TIncomingFunc::BeginParamWalk(TStructVal* Obj, uint8_t Flag, TIncomingImpulse* Impulse,
                                                              int32_t ParamIndex, int32_t Bit, TAttr* Attr) {
  return FuncServices().BeginParamWalk(*this, Obj, Flag, Impulse, ParamIndex, Bit, Attr);
}

TAttr* TIncomingFunc::ParamSourceAttr(TIDO ObjID, TAttr* Attr, std::unique_ptr<TAtomDataAddr>& Ref, uint8_t InFuncKind,
                                      int32_t ParamIndex, int32_t Bit) {
  return FuncServices().ParamSourceAttr(ObjID, Attr, Ref, InFuncKind, ParamIndex, Bit);
}

TAttr* TIncomingFunc::ParamSourceAttrExec(const TFullInExec& Exec, int32_t ParamIndex,
                                          std::unique_ptr<TAtomDataAddr>& Ref) {
  const TIDO ido = Exec.Obj() == nullptr ? 0 : Exec.Obj()->ObjectID();
  return ParamSourceAttr(ido, Exec.Attr(), Ref, Role, ParamIndex, Exec.Bit());
}

bool TIncomingFunc::ValueFitsAttr(TAttr* Attr, const TCustomVal* Value, uint8_t Flag) const {
  if (Value == nullptr) return true;
  const auto* type = dynamic_cast<const TType*>(Value->Entity);
  if (type == nullptr) {
    const auto* attr = dynamic_cast<const TAttr*>(Value->Entity);
    type = attr == nullptr ? nullptr : attr->ValueType();
  }
  if (type == nullptr || !type->IsClass()) return true;
  return FuncServices().ValueFitsAttr(Attr, Value, Flag);
}

bool TIncomingFunc::AddrFitsAttr(TAttr* Attr, const TAtomValue* Atom, uint8_t Flag) const {
  return FuncServices().AddrFitsAttr(Attr, Atom, Flag);
}

void TIncomingFunc::KeepLastParam(TParamAccumRec& Rec) { Rec.Accumulated = TCustomVal::Clone(Rec.Current); }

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
bool TCalcIncomingFunc::AcceptsParam(int32_t, const TCustomVal*) const { return false; }
void TCalcIncomingFunc::OnOwnValueSet(TOwnValueSetRec&) {}
bool TCalcIncomingFunc::NeedsRecalc(const TNeedsRecalcRec&) const { return false; }

std::unique_ptr<TCustomVal> TCalcIncomingFunc::NewResultValue() const {
  return ValueEngine().NewValueByPhysic(ValueType(), Physic());
}


std::unique_ptr<TCustomVal> TCalcIncomingFunc::ResultFloat(Extended X) const {
  std::unique_ptr<TCustomVal> value = NewResultValue();
  SetValFloat(value.get(), X);
  return value;
}

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ResultDate(uint32_t Day) const {
  std::unique_ptr<TCustomVal> value = NewResultValue();
  SetValDate(value.get(), Day);
  return value;
}

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ResultTime(uint32_t T) const {
  std::unique_ptr<TCustomVal> value = NewResultValue();
  SetValTime(value.get(), T);
  return value;
}

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ResultEvent(uint32_t Day, uint32_t T) const {
  std::unique_ptr<TCustomVal> value = NewResultValue();
  SetValEvent(value.get(), time_engine::DayAndSecondsToEventSeconds(Day, T));
  return value;
}

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ResultLogic(bool B) const {
  std::unique_ptr<TCustomVal> value = NewResultValue();
  SetValLogic(value.get(), B);
  return value;
}

std::unique_ptr<TCustomVal> TCalcIncomingFunc::ResultText(const std::string& S) const {
  std::unique_ptr<TCustomVal> value = NewResultValue();
  SetValString(value.get(), S);
  return value;
}

// --- TAtomIncomingFunc ---

namespace {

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

TInImpulseData& ImpulseDataOf(const TFullInExec& Exec) {
  TInImpulseData* data = Exec.Impulse() == nullptr ? nullptr : Exec.Impulse()->Data();
  if (data == nullptr) RaiseIfElseError("Data is ...");
  return *data;
}

}  // namespace

uint8_t TAtomIncomingFunc::ParamShapes(int32_t) const {
  return OwnerShapes(PhysicComplexity(Physic()), kShapesSingleSimple, kShapesSingleInterval);
}

void TAtomIncomingFunc::Execute(TFullInExec& Exec, uint8_t Mode) {
  switch (Mode) {
    case 1:
      CalcFull(Exec);
      return;
    case 0: {
      TInImpulseData& data = ImpulseDataOf(Exec);
      if (auto* direct = dynamic_cast<TDirectIID*>(&data)) return OnDirect(Exec, *direct);
      // TURDataIID is a TUREventIID: ask for the data first.
      if (auto* changed = dynamic_cast<TURDataIID*>(&data)) return OnData(Exec, *changed);
      if (auto* event = dynamic_cast<TUREventIID*>(&data)) return OnEvent(Exec, *event);
      RaiseIfElseError("Data is ...");
    }
    default:
      RaiseCaseError("mode");
  }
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

void TListIncomingFunc::Execute(TFullInExec& Exec, uint8_t Mode) {
  switch (Mode) {
    case 1:
      CalcFull(Exec);
      return;
    case 0: {
      TInImpulseData& data = ImpulseDataOf(Exec);
      if (auto* direct = dynamic_cast<TDirectIID*>(&data)) return OnDirect(Exec, *direct);
      if (auto* changed = dynamic_cast<TURDataIID*>(&data)) return OnData(Exec, *changed);
      if (auto* event = dynamic_cast<TUREventIID*>(&data)) return OnEvent(Exec, *event);
      if (auto* inserted = dynamic_cast<TListInsertIID*>(&data)) return OnInsert(Exec, *inserted);
      if (auto* deleted = dynamic_cast<TListDeleteIID*>(&data)) return OnDelete(Exec, *deleted);
      RaiseIfElseError("Data is ...");
    }
    default:
      RaiseCaseError("mode");
  }
}

void TListIncomingFunc::CalcFull(TFullInExec&) { AbstractError(); }
void TListIncomingFunc::OnDirect(TFullInExec&, TDirectIID&) { AbstractError(); }
void TListIncomingFunc::OnEvent(TFullInExec&, TUREventIID&) { AbstractError(); }
void TListIncomingFunc::OnData(TFullInExec&, TURDataIID&) { AbstractError(); }
void TListIncomingFunc::OnInsert(TFullInExec&, TListInsertIID&) { AbstractError(); }
void TListIncomingFunc::OnDelete(TFullInExec&, TListDeleteIID&) { AbstractError(); }

TListModifier& TListIncomingFunc::ListModifierOf(TFullInExec& Exec) {
  TListModifier* modifier = Exec.ListModifier();
  if (modifier == nullptr || modifier->List() == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  return *modifier;
}

bool TListIncomingFunc::BothEmpty(const TAtomValue* Key, const TAtomValue* Value) {
  return TAtomValue::IsEmpty(Key) && TAtomValue::IsEmpty(Value);
}

void TListIncomingFunc::DeleteCurrent(TFullInExec& Exec) {
  TListModifier& modifier = ListModifierOf(Exec);
  TListVal& list = *modifier.List();
  modifier.Kind = lmkDelete;
  modifier.SetData(TAtomValue::Clone(list.CurrentValue()));
  modifier.SetKey(TAtomValue::Clone(list.CurrentKey()));
  list.DeleteCurrent();
  FuncServices().AnnounceListChange(Exec);
}

void TListIncomingFunc::InsertElement(TFullInExec& Exec, const TAtomValue* Key, const TAtomValue* Value) {
  if (BothEmpty(Key, Value)) return;
  TListModifier& modifier = ListModifierOf(Exec);
  modifier.Kind = lmkInsert;
  modifier.SetData(TAtomValue::Clone(Value));
  modifier.SetKey(TAtomValue::Clone(Key));
  try {
    modifier.List()->Add(Key, Value);
  } catch (TTR_List_Unique_Violation& e) {
    e.BeginUpdate();
    e.SetAttr(Exec.Attr());
    if (Exec.Obj() != nullptr) e.SetAddress(CloneDataAddr(Exec.Obj()->Address()));
    e.EndUpdate();
    e.Refresh();
    throw;
  }
  FuncServices().AnnounceListChange(Exec);
}

void TListIncomingFunc::DeleteElement(TFullInExec& Exec, const TAtomValue* Key, bool MustExist,
                                      const TAtomValue* Value) {
  if (BothEmpty(Key, Value) || !AddrFitsAttr(Exec.Attr(), Value, 1)) return;
  if (LocateElement(Exec, 0, Key, Value)) {
    DeleteCurrent(Exec);
    return;
  }
  if (!MustExist) return;
  std::unique_ptr<TAtomDataAddr> address = Exec.Obj() == nullptr ? nullptr : CloneDataAddr(Exec.Obj()->Address());
  const std::string value_text = Value == nullptr ? std::string() : Value->GetText();
  const std::string key_text = Key == nullptr ? std::string() : Key->GetText();
  throw ETransactError(Format("элемент списка не найден:  value=%s/%s", value_text, key_text), false, Exec.Bit(),
                       Exec.Attr(), std::move(address));
}

void TListIncomingFunc::AddElement(TFullInExec& Exec, const TAtomValue* Key, bool SkipIfPresent,
                                   const TAtomValue* Value) {
  if (BothEmpty(Key, Value) || !AddrFitsAttr(Exec.Attr(), Value, 1)) return;
  if (SkipIfPresent && LocateElement(Exec, 0, Key, Value)) return;
  InsertElement(Exec, Key, Value);
}

void TListIncomingFunc::ApplyToPairs(
    TFullInExec& Exec, const TCustomVal* Keys, const TCustomVal* Values,
    void (TListIncomingFunc::*Apply)(TFullInExec&, const TAtomValue*, bool, const TAtomValue*), bool Flag) {
  if (const auto* list = dynamic_cast<const TListVal*>(Values)) {
    // The walk moves the source's cursor: work on a copy so that the source stays as it was.
    std::unique_ptr<TCustomVal> copy = list->Clone(true);
    auto& walk = static_cast<TListVal&>(*copy);
    walk.First();
    while (walk.OnElement()) {
      (this->*Apply)(Exec, walk.CurrentKey(), Flag, walk.CurrentValue());
      if (!walk.Next(false)) break;
    }
    return;
  }
  if (Values == nullptr && Keys == nullptr) return;
  (this->*Apply)(Exec, ValAtom(Keys), Flag, ValAtom(Values));
}

void TListIncomingFunc::DeleteElements(TFullInExec& Exec, const TCustomVal* Keys, bool MustExist,
                                       const TCustomVal* Values) {
  ApplyToPairs(Exec, Keys, Values, &TListIncomingFunc::DeleteElement, MustExist);
}

void TListIncomingFunc::AddElements(TFullInExec& Exec, const TCustomVal* Keys, bool SkipIfPresent,
                                    const TCustomVal* Values) {
  ApplyToPairs(Exec, Keys, Values, &TListIncomingFunc::AddElement, SkipIfPresent);
}

bool TListIncomingFunc::LocateElement(TFullInExec& Exec, int32_t Mode, const TAtomValue* Key,
                                      const TAtomValue* Value) {
  if (BothEmpty(Key, Value)) return false;
  return ListModifierOf(Exec).List()->Locate(Mode, Key, Value);
}

void TListIncomingFunc::ClearAll(TFullInExec& Exec) {
  TListModifier& modifier = ListModifierOf(Exec);
  if (modifier.List()->Count() == 0) return;
  modifier.List()->First();
  modifier.Kind = lmkDelete;
  while (modifier.List()->Count() > 0) {
    TListVal& list = *modifier.List();
    modifier.SetData(TAtomValue::Clone(list.CurrentValue()));
    modifier.SetKey(TAtomValue::Clone(list.CurrentKey()));
    list.DeleteCurrent();
    FuncServices().AnnounceListChange(Exec);
  }
}

// --- limits ---

bool TLimitIncomingFunc::CheckValue(TLimitValParams&) { AbstractError(); }
bool TLimitIncomingFunc::CheckCondition(TLimitCondParams&) { AbstractError(); }

void TStdLimitIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  decl.FuncClass = TStdLimitIncomingFunc::StaticClass();
  decl.Params.AddParam("Текст ошибки", "Текст ошибки, который будет сгенерирован при нарушении ограничения", false,
                       true);
}

TType* TStdLimitIncomingFunc::ParamType(int32_t ParamIndex) const {
  if (ParamIndex != 1) AbstractError();
  TDeclaration* decl = MDecl();
  return decl == nullptr ? nullptr : decl->Types->ByID(kIDTString);
}

void TStdLimitIncomingFunc::AccumulateParam(TParamAccumRec& Rec) {
  if (Rec.ParamIndex != 1 || Rec.Accumulated == nullptr) {
    KeepLastParam(Rec);
    return;
  }
  if (Rec.Current != nullptr) Rec.Accumulated->SetText(Rec.Accumulated->GetText() + Rec.Current->GetText());
}

namespace {

template <class P>
void ReadErrorText(TStdLimitIncomingFunc& func, P& params,
                   std::unique_ptr<TCustomVal> (TIncomingFunc::*read)(const P&, int32_t)) {
  std::unique_ptr<TCustomVal> text = (func.*read)(params, 1);
  params.ErrorText = ValText(text.get());
}

}  // namespace

bool TStdLimitIncomingFunc::CheckValue(TLimitValParams& P) {
  const bool accepted = DoCheckValue(P);
  ReadErrorText(*this, P, &TIncomingFunc::ReadParamLimitVal);
  return accepted;
}

bool TStdLimitIncomingFunc::CheckCondition(TLimitCondParams& P) {
  const bool accepted = DoCheckCondition(P);
  ReadErrorText(*this, P, &TIncomingFunc::ReadParamLimitCond);
  return accepted;
}

bool TStdLimitIncomingFunc::DoCheckValue(TLimitValParams&) { AbstractError(); }
bool TStdLimitIncomingFunc::DoCheckCondition(TLimitCondParams&) { AbstractError(); }

TInFuncDecl* StdIncomingDecl(bool IsList) {
  const int32_t index = FuncManager().StdIncomingIndex(IsList);
  return dynamic_cast<TInFuncDecl*>(FuncManager().IncomingDecls().GetItem(index));
}

}  // namespace qx
