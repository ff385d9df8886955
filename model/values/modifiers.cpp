#include "model/values/modifiers.h"

#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "platform/format.h"

namespace qx {

// --- Modifiers ---

std::string TModifier::DebugText() const {
  return Format("%s: old=%s new=%s phase=%s", ClassName(), ValueText(OldValue()), ValueText(NewValue()),
                WavePhaseName(Phase));
}

std::string ModifierDebugText(const TModifier* Modifier) {
  return Modifier == nullptr ? std::string("nil") : Modifier->DebugText();
}

std::string ValueText(const TCustomVal* Value) {
  if (Value == nullptr) return "[nil]";
  if (auto* list = dynamic_cast<const TListVal*>(Value)) return Format("список %d элементов", list->Count());
  if (dynamic_cast<const TStructVal*>(Value) != nullptr) return "структурное значение";
  return Value->GetText();
}

namespace {

std::unique_ptr<TValRef> NilRef() { return std::make_unique<TValRef>(nullptr, false); }

bool IsNullAtom(const TAtomValue* Atom) { return Atom == nullptr || Atom->IsNull(); }

}  // namespace

TSingleModifier::TSingleModifier(std::unique_ptr<TCustomVal> OldValue, std::unique_ptr<TValRef> Ref,
                                 std::unique_ptr<TCustomVal> NewValue)
    : old_value_(std::move(OldValue)), new_value_(std::move(NewValue)), ref_(std::move(Ref)) {}

std::unique_ptr<TValRef> TSingleModifier::NewValueRef(bool ForTrigger) {
  if (HiddenFor(ForTrigger)) return NilRef();
  return std::make_unique<TValRef>(new_value_.get(), false);
}

std::unique_ptr<TValRef> TSingleModifier::OldValueRef(bool ForTrigger) {
  if (HiddenFor(ForTrigger)) return NilRef();
  return std::make_unique<TValRef>(old_value_.get(), false);
}

static_assert(sizeof(TSingleModifier) <= TSingleModifier::kBlockSize, "a modifier must fit its recycled block");

bool TSingleModifier::IsChanged() const { return ValuesDiffer(old_value_.get(), new_value_.get()); }

void TSingleModifier::ApplyPrecision(int16_t Precision) {
  if (TAtomValue* atom = ValAtom(new_value_.get())) atom->ApplyPrecision(Precision);
}

TValueStateModifier::TValueStateModifier(std::unique_ptr<TSingleVal> value, TDataState new_state,
                                         TDataState old_state)
    : NewState(new_state), OldState(old_state), value_(std::move(value)) {}

std::unique_ptr<TValRef> TValueStateModifier::NewValueRef(bool ForTrigger) {
  if (!ForTrigger) return std::make_unique<TValRef>(value_.get(), false);
  if (NewState != dsNormal && NewState != dsHidden) RaiseCaseError("NewState");
  return std::make_unique<TValRef>(NewState == dsNormal ? value_.get() : nullptr, false);
}

std::unique_ptr<TValRef> TValueStateModifier::OldValueRef(bool ForTrigger) {
  if (!ForTrigger) return std::make_unique<TValRef>(value_.get(), false);
  if (NewState != dsNormal && NewState != dsHidden) RaiseCaseError("NewState");
  return std::make_unique<TValRef>(NewState == dsHidden ? value_.get() : nullptr, false);
}

TCustomVal* TValueStateModifier::ValueForPhase() const {
  if (OldState == dsNormal && NewState == dsHidden) {
    if (Phase == wpUnset) return value_.get();
    if (Phase == wpReset) return nullptr;
    RaiseCaseError("Phase 1");
  }
  if (OldState == dsHidden && NewState == dsNormal) {
    if (Phase == wpUnset) return nullptr;
    if (Phase == wpReset) return value_.get();
    RaiseCaseError("Phase 2");
  }
  RaiseIfElseError("(OldState = ?) and (NewState = ?)");
}

TListModifier::TListModifier(std::unique_ptr<TListVal> List) : list_(std::move(List)) {
  auto* outer = dynamic_cast<TOuterListVal*>(list_.get());
  HasListID = outer != nullptr && outer->ListID != 0;
}

bool TListModifier::NeedsListID() const { return !IsInnerList() && !HasListID && Changed; }

bool TListModifier::IsInnerList() const { return dynamic_cast<const TOuterListVal*>(list_.get()) == nullptr; }

std::unique_ptr<TValRef> TListModifier::NewValueRef(bool ForTrigger) {
  if (HiddenFor(ForTrigger)) return NilRef();
  return std::make_unique<TValRef>(list_.get(), false);
}

std::unique_ptr<TValRef> TListModifier::OldValueRef(bool ForTrigger) {
  if (HiddenFor(ForTrigger)) return NilRef();
  // The copy is owned here until the reference takes it, so a failure frees it.
  auto copy = std::make_unique<TInnerListVal>();
  if (list_ != nullptr) copy->AssignFrom(*list_, false);
  switch (Kind) {
    case lmkInsert:
      if (!copy->Locate(0, key_.get(), data_.get())) RaiseError("элемент не найден");
      copy->DeleteCurrent();
      break;
    case lmkDelete:
      copy->Add(key_.get(), data_.get());
      break;
    case lmkNone:
      break;
  }
  return std::make_unique<TValRef>(std::move(copy));
}

// --- ValueForSocket ---

namespace {

enum TSeen : uint8_t { sNone, sOld, sNew };

// [phase][A][B]: A the socket is a parameter or transit socket, B the wave has reached it.
constexpr TSeen kSeenTable[5][2][2] = {
    /* wpUnset    */ {{sOld, sOld}, {sOld, sNone}},
    /* wpResetNil */ {{sNone, sNone}, {sNone, sNone}},
    /* wpSet      */ {{sOld, sNew}, {sNone, sNone}},
    /* wpUnsetNil */ {{sNone, sNone}, {sNone, sNone}},
    /* wpReset    */ {{sNew, sNew}, {sNone, sNew}},
};

}  // namespace

std::unique_ptr<TCustomVal> ValueForSocket(TModifier& Modifier, const TSocket& Socket, bool* Passed) {
  const uint8_t phase = Modifier.Phase;
  if (phase > kLastWavePhase) RaiseCaseError("Phase");
  const bool a = Socket.Kind == skParam || Socket.Kind == skTrpGet || Socket.Kind == skTrpSet;
  const bool b = static_cast<uint32_t>(Modifier.SocketNumber) >= static_cast<uint32_t>(Socket.IDS);
  const TSeen seen = kSeenTable[phase][a ? 1 : 0][b ? 1 : 0];

  if (Passed != nullptr) {
    if (phase == wpResetNil)
      *Passed = a && !b;
    else if (phase == wpUnsetNil)
      *Passed = a && b;
    else
      *Passed = seen == sNone;
  }
  if (seen == sNone) return nullptr;

  const bool for_trigger = Socket.Kind == skTrpGet || Socket.Kind == skTrpSet;
  std::unique_ptr<TValRef> ref = seen == sOld ? Modifier.OldValueRef(for_trigger) : Modifier.NewValueRef(for_trigger);
  if (ref == nullptr || ref->Val() == nullptr) return nullptr;
  if (ref->Owned()) return std::unique_ptr<TCustomVal>(ref->Release());
  return ref->Val()->Clone();
}

bool ValuesDiffer(const TCustomVal* Old, const TCustomVal* New) {
  if (Old == nullptr && New == nullptr) return false;
  if (Old == nullptr || New == nullptr) {
    const TCustomVal* present = Old != nullptr ? Old : New;
    const TAtomValue* atom = ValAtom(present);
    return !(atom != nullptr && atom->IsNull());
  }
  auto* old_val = dynamic_cast<const TAtomVal*>(Old);
  if (old_val == nullptr) return true;
  const TAtomValue* old_atom = old_val->Atom();
  const TAtomValue* new_atom = ValAtom(New);
  if (!TAtomValue::CompareOp(old_atom, coEqual, new_atom)) return true;
  return IsNullAtom(old_atom) != IsNullAtom(new_atom);
}

// --- Impulses ---

TUREventIID::TUREventIID(TWavePhase Phase) : phase_(Phase) {
  if (phase_ == wpResetNil)
    phase_ = wpReset;
  else if (phase_ == wpUnsetNil)
    phase_ = wpUnset;
}

TURDataIID::~TURDataIID() {
  if (!OwnsRefs) return;
  delete Ref1;
  delete Ref2;
}

std::unique_ptr<TListInsDelIID> NewListInsDelIID(const TListModifier& Modifier) {
  std::unique_ptr<TListInsDelIID> data;
  switch (Modifier.Kind) {
    case lmkInsert:
      data = std::make_unique<TListInsertIID>();
      break;
    case lmkDelete:
      data = std::make_unique<TListDeleteIID>();
      break;
    default:
      RaiseCaseError("Rec.ListModifier.Kind");
  }
  data->SetList(Modifier.List());
  data->SetData(Modifier.Data());
  data->SetKey(Modifier.Key());
  return data;
}

TListModifier* TInExec::ListModifier() const { return dynamic_cast<TListModifier*>(Modifier()); }

TSingleModifier* TInExec::SingleModifier() const { return dynamic_cast<TSingleModifier*>(Modifier()); }

// --- Representation flags ---

uint8_t RepresentationFlags(uint8_t Code) {
  uint8_t flags = kRepFlagAlways;
  const uint8_t list_kind = (Code >> 4) & 0x07;
  if (list_kind == 1 || list_kind == 2)
    flags |= kRepFlagList;
  else if (list_kind == 0)
    flags |= kRepFlagSingle;
  flags |= (Code & 0x04) != 0 ? kRepFlagInterval : kRepFlagSimple;
  return flags;
}

uint8_t ComplexityFlag(uint8_t Complex) {
  switch (Complex) {
    case 0:
      return kRepFlagSimple;
    case 1:
      return kRepFlagInterval;
    default:
      RaiseCaseError("AComplex");
  }
}

}  // namespace qx
