/*
 * Carries an attribute change through the phases of a wave and decides what each socket may see of
 * it. A modifier owns the values of the change and hands them out as references. ValueForSocket
 * reads the modifier's phase and position, looks up in a table whether the socket sees the old
 * side, the new side or nothing, and only then asks the modifier for that side. The rest compares
 * values, prepares list insert and delete impulses from a list modifier, and turns type codes into
 * representation flags.
 */
#include "model/values/modifiers.h"

#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "platform/exact_cast.h"
#include "platform/format.h"

namespace qx {

// --- Modifiers ---

std::string TModifier::DebugText() const {
  return Format("%s: old=%s new=%s phase=%s", ClassName(), ValueText(OldValue()), ValueText(NewValue()),
                WavePhaseName(Phase));
}

std::string ModifierDebugText(const TModifier* modifier) {
  return modifier == nullptr ? std::string("nil") : modifier->DebugText();
}

std::string ValueText(const TCustomVal* value) {
  if (value == nullptr) return "[nil]";
  // Lists show only their size, so a debug line stays short; for an outer list the count may open
  // the stored list.
  if (auto* list = dynamic_cast<const TListVal*>(value)) return Format("список %d элементов", list->Count());
  if (dynamic_cast<const TStructVal*>(value) != nullptr) return "структурное значение";
  return value->GetText();
}

namespace {

// A reference over nil, not a null pointer, so callers can use the result without checking it
// first.
std::unique_ptr<TValRef> NilRef() { return TValRef::Borrow(nullptr); }

bool IsNullAtom(const TAtomValue* atom) { return atom == nullptr || atom->IsNull(); }

}  // namespace

TSingleModifier::TSingleModifier(std::unique_ptr<TCustomVal> old_value, std::unique_ptr<TValRef> ref,
                                 std::unique_ptr<TCustomVal> new_value)
    : old_value_(std::move(old_value)), new_value_(std::move(new_value)), ref_(std::move(ref)) {}

// The reference borrows from new_value_, which the modifier goes on owning, so the modifier must
// outlive it.
std::unique_ptr<TValRef> TSingleModifier::NewValueRef(bool for_trigger) {
  if (HiddenFor(for_trigger)) return NilRef();
  return TValRef::Borrow(new_value_.get());
}

std::unique_ptr<TValRef> TSingleModifier::OldValueRef(bool for_trigger) {
  if (HiddenFor(for_trigger)) return NilRef();
  return TValRef::Borrow(old_value_.get());
}

static_assert(sizeof(TSingleModifier) <= TSingleModifier::kBlockSize, "a modifier must fit its recycled block");

bool TSingleModifier::IsChanged() const { return ValuesDiffer(old_value_.get(), new_value_.get()); }

// Only the new value is touched, so IsChanged can answer differently before and after this call. A
// value without an atom is left alone.
void TSingleModifier::ApplyPrecision(int16_t precision) {
  if (TAtomValue* atom = ValAtom(new_value_.get())) atom->ApplyPrecision(precision);
}

TValueStateModifier::TValueStateModifier(std::unique_ptr<TSingleVal> value, TDataState new_state,
                                         TDataState old_state)
    : NewState(new_state), OldState(old_state), value_(std::move(value)) {}

// One value object serves both sides, since only its state changes. A trigger sees it as new when
// it becomes dsNormal and as old when it becomes dsHidden, with nil on the other side; other
// readers get it on both.
std::unique_ptr<TValRef> TValueStateModifier::NewValueRef(bool for_trigger) {
  if (!for_trigger) return TValRef::Borrow(value_.get());
  if (NewState != dsNormal && NewState != dsHidden) RaiseCaseError("NewState");
  return TValRef::Borrow(NewState == dsNormal ? value_.get() : nullptr);
}

std::unique_ptr<TValRef> TValueStateModifier::OldValueRef(bool for_trigger) {
  if (!for_trigger) return TValRef::Borrow(value_.get());
  if (NewState != dsNormal && NewState != dsHidden) RaiseCaseError("NewState");
  return TValRef::Borrow(NewState == dsHidden ? value_.get() : nullptr);
}

// The unset phase gives the side before the change, the reset phase the side after it: going from
// dsNormal to dsHidden, wpUnset yields the value and wpReset nil. The pointer stays owned by the
// modifier.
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
  // Equal states end here too, as neither branch takes them.
  RaiseIfElseError("(OldState = ?) and (NewState = ?)");
}

TListModifier::TListModifier(std::unique_ptr<TListVal> list) : list_(std::move(list)) {
  auto* outer = dynamic_cast<TOuterListVal*>(list_.get());
  // Taken once, at construction: an identifier the list gets from a later Add does not alter it
  // here, which lets NeedsListID tell a newly made list.
  HasListID = outer != nullptr && outer->ListID != 0;
}

bool TListModifier::NeedsListID() const { return !IsInnerList() && !HasListID && Changed; }

// A modifier without a list also answers true, the cast of nil being nil.
bool TListModifier::IsInnerList() const { return dynamic_cast<const TOuterListVal*>(list_.get()) == nullptr; }

std::unique_ptr<TValRef> TListModifier::NewValueRef(bool for_trigger) {
  if (HiddenFor(for_trigger)) return NilRef();
  return TValRef::Borrow(list_.get());
}

// The held list already contains the change, so the old one is rebuilt by undoing it on a copy:
// with keys 1, 2, 3 after an insert of 2, the copy ends as 1, 3. The copy is an inner list even
// for an outer source, so the stored list is not altered, but each call copies all elements.
std::unique_ptr<TValRef> TListModifier::OldValueRef(bool for_trigger) {
  if (HiddenFor(for_trigger)) return NilRef();
  // The copy is owned here until the reference takes it, so a failure frees it.
  auto copy = std::make_unique<TInnerListVal>();
  if (list_ != nullptr) copy->AssignFrom(*list_, false);
  switch (Kind) {
    case lmkInsert:
      // The value is given along with the key so that, among equal keys, the element inserted is
      // the one removed.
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

// For a parameter socket with IDS 5 in wpUnset, SocketNumber 4 gives the old value; at 5 the wave
// has reached it, so the result is nil and passed is true. Nil may also mean that the visible side
// itself is nil, which passed tells apart.
std::unique_ptr<TCustomVal> ValueForSocket(TModifier& modifier, const TSocket& socket, bool* passed) {
  const uint8_t phase = modifier.Phase;
  // Keeps the phase within the table's rows before it is used as an index.
  if (phase > kLastWavePhase) RaiseCaseError("Phase");
  const bool a = socket.Kind == skParam || socket.Kind == skTrpGet || socket.Kind == skTrpSet;
  // The comparison is unsigned: a SocketNumber of -1 becomes 4294967295 and counts as having
  // reached every socket.
  const bool b = static_cast<uint32_t>(modifier.SocketNumber) >= static_cast<uint32_t>(socket.IDS);
  const TSeen seen = kSeenTable[phase][a ? 1 : 0][b ? 1 : 0];

  if (passed != nullptr) {
    // The table shows nothing in either nil phase, so seen cannot decide here; the answer follows
    // the cells where wpReset and wpUnset show nothing.
    if (phase == wpResetNil)
      *passed = a && !b;
    else if (phase == wpUnsetNil)
      *passed = a && b;
    else
      *passed = seen == sNone;
  }
  if (seen == sNone) return nullptr;

  // Parameter sockets share the table column of transit ones but do not read as triggers.
  const bool for_trigger = socket.Kind == skTrpGet || socket.Kind == skTrpSet;
  std::unique_ptr<TValRef> ref = seen == sOld ? modifier.OldValueRef(for_trigger) : modifier.NewValueRef(for_trigger);
  return ref == nullptr ? nullptr : ref->Take();
}

// Nil and a value with a null atom count as the same. An old value that is not an atom value
// always differs from a present new one, even with equal contents.
bool ValuesDiffer(const TCustomVal* old, const TCustomVal* new_value) {
  if (old == nullptr && new_value == nullptr) return false;
  if (old == nullptr || new_value == nullptr) {
    const TCustomVal* present = old != nullptr ? old : new_value;
    const TAtomValue* atom = ValAtom(present);
    return !(atom != nullptr && atom->IsNull());
  }
  // Every change of a value compares.
  auto* old_val = ExactOrDynamicCast<const TAtomVal>(old);
  if (old_val == nullptr) return true;
  const TAtomValue* old_atom = old_val->Atom();
  const TAtomValue* new_atom = ValAtom(new_value);
  if (!TAtomValue::CompareOp(old_atom, coEqual, new_atom)) return true;
  // Should the comparison call a null atom equal to a filled one, the pair still counts as
  // changed.
  return IsNullAtom(old_atom) != IsNullAtom(new_atom);
}

// --- Impulses ---

TUREventIID::TUREventIID(TWavePhase phase) : phase_(phase) {
  // The nil phases fold into their plain counterparts, so phase_ holds neither of them afterwards.
  if (phase_ == wpResetNil)
    phase_ = wpReset;
  else if (phase_ == wpUnsetNil)
    phase_ = wpUnset;
}

// lmkNone has no impulse and raises the case error, so the caller must pass an insert or a delete.
std::unique_ptr<TListInsDelIID> NewListInsDelIID(const TListModifier& modifier) {
  std::unique_ptr<TListInsDelIID> data;
  switch (modifier.Kind) {
    case lmkInsert:
      data = std::make_unique<TListInsertIID>();
      break;
    case lmkDelete:
      data = std::make_unique<TListDeleteIID>();
      break;
    default:
      RaiseCaseError("Rec.ListModifier.Kind");
  }
  data->SetList(modifier.List());
  data->SetData(modifier.Data());
  data->SetKey(modifier.Key());
  return data;
}

// Nil when the impulse carries a modifier of another kind or none; the same holds for
// SingleModifier.
TListModifier* TInExec::ListModifier() const { return dynamic_cast<TListModifier*>(Modifier()); }

TSingleModifier* TInExec::SingleModifier() const { return dynamic_cast<TSingleModifier*>(Modifier()); }

// --- Representation flags ---

uint8_t RepresentationFlags(uint8_t code) {
  // Bits 4 to 6 give the list kind and bit 2 the complexity: 0x14 yields the always, list and
  // interval flags, 0x00 the always, single and simple ones. Kinds 3 to 7 set neither the list nor
  // the single flag.
  uint8_t flags = kRepFlagAlways;
  const uint8_t list_kind = (code >> 4) & 0x07;
  if (list_kind == 1 || list_kind == 2)
    flags |= kRepFlagList;
  else if (list_kind == 0)
    flags |= kRepFlagSingle;
  flags |= (code & 0x04) != 0 ? kRepFlagInterval : kRepFlagSimple;
  return flags;
}

uint8_t ComplexityFlag(uint8_t complex) {
  switch (complex) {
    case 0:
      return kRepFlagSimple;
    case 1:
      return kRepFlagInterval;
    default:
      RaiseCaseError("AComplex");
  }
}

}  // namespace qx
