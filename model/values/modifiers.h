// Modifiers and impulses. When a stored value changes, the data engine writes nothing at once: it
// makes a modifier holding the value before and after the change and runs a modification wave
// over the attribute's sockets in phases. Each socket asks the modifier which value it sees at that
// moment (ValueForSocket); the dependent incoming functionals receive an impulse carrying the
// change. Reverse impulses carry a computed value back into its parameters.
//
// Modifiers and impulses belong to one session's wave; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/atoms/atoms.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/list_values.h"
#include "foundation/system/recycled_blocks.h"
#include "model/values/values.h"
#include "storage/hds_point.h"

namespace qx {

class TDeclEntity;
class TAttr;
class TSocket;
class TListModifier;

// --- Modifiers ---

// A change record of one value. SocketNumber is the socket that the wave has reached, Phase the
// wave's phase; RefState is the value's data state when the modifier was made (dsHidden: the value
// refers to a deleted object and trigger sockets do not see it).
class TModifier : public TObject {
public:
  int32_t SocketNumber = 0;
  TWavePhase Phase = wpUnset;
  TDataState RefState = dsNormal;
  // 0 for an ordinary change; 1 while a contribution of an additive analytic is announced (the
  // outgoing functionals' IsPlainRequest is false then).
  int32_t Announcement = 0;
  // Non-zero while a functional writes into its own list: sockets without a transfer functional
  // do not emit then.
  int32_t Suppress = 0;

  void SetSocketNumber(int32_t number) { SocketNumber = number; }

  virtual TCustomVal* NewValue() const = 0;
  virtual TCustomVal* OldValue() const = 0;
  // References that do not own what they point at unless said otherwise.
  virtual std::unique_ptr<TValRef> NewValueRef(bool for_trigger) = 0;
  virtual std::unique_ptr<TValRef> OldValueRef(bool for_trigger) = 0;
  virtual bool IsChanged() const { return true; }
  virtual void ApplyPrecision(int16_t) {}
  // The modifier as a list change (nil for another kind) and whether it changes a value's data
  // state: what a cast would answer, without one on every wave.
  virtual TListModifier* AsListModifier() { return nullptr; }
  virtual bool IsStateModifier() const { return false; }
  // "<class>: old=<ValueText> new=<ValueText> phase=<phase name>".
  virtual std::string DebugText() const;

protected:
  // True when trigger sockets must not see the value.
  bool HiddenFor(bool for_trigger) const { return for_trigger && RefState == dsHidden; }
};

// "nil" for no modifier, else its DebugText.
std::string ModifierDebugText(const TModifier* modifier);
// "[nil]", "список <n> элементов" for a list, "структурное значение" for a structure value, else
// the value's text.
std::string ValueText(const TCustomVal* value);

// The change of a single value. Owns both values and the reference.
class TSingleModifier : public TModifier {
public:
  TSingleModifier(std::unique_ptr<TCustomVal> old_value, std::unique_ptr<TValRef> ref,
                  std::unique_ptr<TCustomVal> new_value);
  // Every change of a single value makes and frees one: their memory is recycled by the thread.
  static constexpr std::size_t kBlockSize = 128;
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }

  TCustomVal* NewValue() const override { return new_value_.get(); }
  TCustomVal* OldValue() const override { return old_value_.get(); }
  TValRef* Ref() const { return ref_.get(); }
  // Each frees what it replaces.
  void SetNewValue(std::unique_ptr<TCustomVal> value) { new_value_ = std::move(value); }
  void SetOldValue(std::unique_ptr<TCustomVal> value) { old_value_ = std::move(value); }
  void SetRef(std::unique_ptr<TValRef> ref) { ref_ = std::move(ref); }
  std::unique_ptr<TCustomVal> ExtractNewValue() { return std::move(new_value_); }

  // A nil reference for a trigger while hidden.
  std::unique_ptr<TValRef> NewValueRef(bool for_trigger) override;
  std::unique_ptr<TValRef> OldValueRef(bool for_trigger) override;
  // ValuesDiffer(old, new).
  bool IsChanged() const override;
  // The new atom's precision, when the new value wraps an atom.
  void ApplyPrecision(int16_t precision) override;

private:
  std::unique_ptr<TCustomVal> old_value_;
  std::unique_ptr<TCustomVal> new_value_;
  std::unique_ptr<TValRef> ref_;
};

// The change of a value's data state; the value is the same before and after.
class TValueStateModifier : public TModifier {
public:
  TValueStateModifier(std::unique_ptr<TSingleVal> value, TDataState new_state, TDataState old_state);

  TDataState NewState;
  TDataState OldState;

  TCustomVal* NewValue() const override { return value_.get(); }
  TCustomVal* OldValue() const override { return value_.get(); }
  bool IsStateModifier() const override { return true; }
  // For a trigger: the value while the new state shows it, nil while it hides it; NewState other
  // than 0 and 1 raises "CASE OUT OF RANGE: NewState".
  std::unique_ptr<TValRef> NewValueRef(bool for_trigger) override;
  std::unique_ptr<TValRef> OldValueRef(bool for_trigger) override;
  // 0 → 1: the value in wpUnset, nil in wpReset; 1 → 0: nil in wpUnset, the value in wpReset; other
  // phases "CASE OUT OF RANGE: Phase 1" / "Phase 2"; other pairs
  // "IF ... ELSE ...: (OldState = ?) and (NewState = ?)".
  TCustomVal* ValueForPhase() const;

private:
  std::unique_ptr<TSingleVal> value_;
};

enum TListModifierKind : uint8_t { lmkNone = 0, lmkInsert = 1, lmkDelete = 2 };

// The change of a list by one element. Owns the list (as it is after the change) and the atoms.
class TListModifier : public TModifier {
public:
  // HasListID is set when the list is an outer list that has its identifier already.
  explicit TListModifier(std::unique_ptr<TListVal> list);

  TListModifierKind Kind = lmkNone;
  bool Changed = false;
  bool HasListID = false;

  TListVal* List() const { return list_.get(); }
  const TAtomValue* Data() const { return data_.get(); }
  const TAtomValue* Key() const { return key_.get(); }
  // Each frees what it replaces.
  void SetList(std::unique_ptr<TListVal> list) { list_ = std::move(list); }
  void SetData(std::unique_ptr<TAtomValue> data) { data_ = std::move(data); }
  void SetKey(std::unique_ptr<TAtomValue> key) { key_ = std::move(key); }
  // The list is a new outer list that must get its identifier.
  bool NeedsListID() const;
  bool IsInnerList() const;

  TCustomVal* NewValue() const override { return list_.get(); }
  TCustomVal* OldValue() const override { return list_.get(); }
  TListModifier* AsListModifier() override { return this; }
  std::unique_ptr<TValRef> NewValueRef(bool for_trigger) override;
  // An owning reference to a new inner list rebuilt as before the change: an inserted element
  // taken out again ("элемент не найден" when it is not there), a deleted one added back.
  std::unique_ptr<TValRef> OldValueRef(bool for_trigger) override;
  bool IsChanged() const override { return Changed; }

private:
  std::unique_ptr<TListVal> list_;
  std::unique_ptr<TAtomValue> data_;
  std::unique_ptr<TAtomValue> key_;
};

// The value a socket sees in the modifier's current phase, owned by the caller; nil for none.
// Passed (when given) tells the wave whether the socket is done with in this phase. A phase above
// 4 raises "CASE OUT OF RANGE: Phase".
std::unique_ptr<TCustomVal> ValueForSocket(TModifier& modifier, const TSocket& socket, bool* passed = nullptr);

// Whether the change from Old to New is a change: a missing value equals a null atom; two equal
// atoms differ when only one of them is null; values that are no atoms always differ.
bool ValuesDiffer(const TCustomVal* old, const TCustomVal* new_value);

// --- Impulses ---

class TInImpulseData : public TObject {};

// Made by the data engine in phase wpSet; owns the three references.
class TDirectIID : public TInImpulseData {
public:
  TDirectIID(std::unique_ptr<TValRef> ref1, std::unique_ptr<TValRef> ref2, std::unique_ptr<TValRef> ref3)
      : Ref1(std::move(ref1)), Ref2(std::move(ref2)), Ref3(std::move(ref3)) {}
  std::unique_ptr<TValRef> Ref1, Ref2, Ref3;
};

// Keeps wpResetNil as wpReset and wpUnsetNil as wpUnset.
class TUREventIID : public TInImpulseData {
public:
  explicit TUREventIID(TWavePhase phase);
  TWavePhase Phase() const { return phase_; }

private:
  TWavePhase phase_;
};

// Holds its two references (each of which may refer to a value held elsewhere).
class TURDataIID : public TUREventIID {
public:
  TURDataIID(TWavePhase phase, std::unique_ptr<TValRef> ref1, std::unique_ptr<TValRef> ref2)
      : TUREventIID(phase), Ref1(std::move(ref1)), Ref2(std::move(ref2)) {}

  std::unique_ptr<TValRef> Ref1;
  std::unique_ptr<TValRef> Ref2;
};

// Owns nothing.
class TListIterateIID : public TInImpulseData {
public:
  void SetList(TListVal* list) { list_ = list; }
  TListVal* List() const { return list_; }

private:
  TListVal* list_ = nullptr;
};

class TListInsDelIID : public TListIterateIID {
public:
  void SetData(const TAtomValue* data) { data_ = data; }
  void SetKey(const TAtomValue* key) { key_ = key; }
  const TAtomValue* Data() const { return data_; }
  const TAtomValue* Key() const { return key_; }

private:
  const TAtomValue* data_ = nullptr;
  const TAtomValue* key_ = nullptr;
};

class TListInsertIID : public TListInsDelIID {};
class TListDeleteIID : public TListInsDelIID {};

// A TListInsertIID or TListDeleteIID over the modifier's list, data and key; another kind raises
// "CASE OUT OF RANGE: Rec.ListModifier.Kind".
std::unique_ptr<TListInsDelIID> NewListInsDelIID(const TListModifier& modifier);

// Carries a number (the socket's Code1), the impulse data (owned) and the object's structure value
// (not owned).
class TIncomingImpulse : public TObject {
public:
  int32_t Number() const { return number_; }
  TInImpulseData* Data() const { return data_.get(); }
  TStructVal* Object() const { return object_; }
  void SetNumber(int32_t number) { number_ = number; }
  void SetData(std::unique_ptr<TInImpulseData> data) { data_ = std::move(data); }
  void SetObject(TStructVal* object) { object_ = object; }

private:
  int32_t number_ = 0;
  std::unique_ptr<TInImpulseData> data_;
  TStructVal* object_ = nullptr;
};

// Reverse impulses own nothing they hold.
class TReverseImpulse : public TObject {};

class TSingleReverseImpulse : public TReverseImpulse {
public:
  explicit TSingleReverseImpulse(TCustomVal* value) : Value(value) {}
  TCustomVal* Value;
};

class TListReverseImpulse : public TReverseImpulse {};

class TIterateListReverseImpulse : public TListReverseImpulse {
public:
  // The key and the value of the list element (any atoms, not only addresses); not owned.
  TIterateListReverseImpulse(TAtomValue* addr1, TAtomValue* addr2) : Addr1(addr1), Addr2(addr2) {}
  TAtomValue* Addr1;
  TAtomValue* Addr2;
};

class TInsertListReverseImpulse : public TIterateListReverseImpulse {
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};
class TDeleteListReverseImpulse : public TIterateListReverseImpulse {
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

// The execution record handed to an incoming functional; the data engine makes the concrete ones.
class TInExec : public TObject {
public:
  explicit TInExec(uint8_t flag) : flag_(flag) {}

  virtual TModifier* Modifier() const { return nullptr; }
  virtual TStructVal* Obj() const = 0;
  virtual TAttr* Attr() const = 0;
  virtual int32_t ElemNum() const = 0;
  virtual uint8_t Flag() const { return flag_; }
  // The modifier seen as that class; nil when it is another.
  virtual TListModifier* ListModifier() const;
  virtual TSingleModifier* SingleModifier() const;
  virtual int32_t ParamI() const = 0;

private:
  uint8_t flag_;
};

// --- Representation flags ---

constexpr uint8_t kRepFlagAlways = 128;
constexpr uint8_t kRepFlagList = 16;
constexpr uint8_t kRepFlagSingle = 32;
constexpr uint8_t kRepFlagSimple = 8;
constexpr uint8_t kRepFlagInterval = 4;

// Over a value representation code: 128 always; 16 when bits 4-6 hold 1 or 2, 32 when they hold
// 0; 8 when bit 2 is clear, 4 when it is set.
uint8_t RepresentationFlags(uint8_t code);
// 8 for 0, 4 for 1; else "CASE OUT OF RANGE: AComplex".
uint8_t ComplexityFlag(uint8_t complex);

}  // namespace qx
