// The simplest outgoing functionals: those that hand the read attribute's stored value on unchanged,
// hand it on only while a logic value (or an element number) lets them, or answer whether the value
// holds data. The data engine uses the first seven registry positions of them as its defaults: the
// equality of single attributes, of list attributes and the equality with a key, presence and
// absence of data, the transfer with a logic lock and the logic negation.
//
//   TAtomOutgoingFunc <- TOutFunc_AtomEqual <- TOutFunc_AtomEqualContext, TOutFunc_AtomEqualByElem,
//                                              TOutFunc_ObjHierTopVal
//                     <- TOutFunc_AtomStoredValueInitialized, TOutFunc_LogicNot,
//                        TOutFunc_EqualWithLogicLocker, TOutFunc_EqualWithKeyAndLogicLocker
//   TListOutgoingFunc <- TOutFunc_ListEqual, TListOutFunc_EqualWithLogicLocker
//   TOutgoingFunc     <- TOutFunc_HaveData, TOutFunc_NotHaveData, TOutFunc_HaveDataInList,
//                        TOutFunc_NotHaveDataInList
//
// None keeps state of its own: Calculate reads the evaluation record and answers a TOutResult whose
// value is either a not-owned reference to the stored value ("passing it on") or an owned new value.
// A nil answer means "no value at all" (the transfer is blocked), which differs from an empty value.
#pragma once

#include <memory>

#include "engine/functionals/outgoing_base.h"

namespace qx {

class TSysLog;

// The log channel "omOutFuncSimplest" (made by the unit's start-up; no class here writes to it).
const TSysLog& OutFuncSimplestLog();

// Plugs every class of this file and the date and time classes (time_out_funcs.h) into their
// registry positions of the global registry.
void OutFuncSimplestInitialize();
void OutFuncSimplestFinalize();

class TOutFunc_AtomEqual : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_AtomEqual, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // 168 for simple owners, 164 for intervals; another complexity raises "BaseComplex".
  uint8_t ResultShapes() const override;
  // Passes the stored value on, no key.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // The single modifier's new value becomes a copy of the impulse's value.
  void ReverseExecute(TOutReverseExec& exec) override;
};

class TOutFunc_AtomEqualContext : public TOutFunc_AtomEqual {
  QX_CLASS(TOutFunc_AtomEqualContext, TOutFunc_AtomEqual)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // Passes the stored value on with the near parameter (the key) as its companion.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // The key's source: the owner description's type with 160 plus 8 (simple) or 4 (interval; another
  // complexity "AComplex"); without a description any type with 172.
  void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const override;
  // The incoming side's description, as it is.
  void GetOwnerKeyInfo(const TOwnerKeyInfo* info, int32_t y, TOwnerKeyInfo& rec) const override;
  // The pair ParamInfo answers for the key.
  static void KeyParamPair(const TOwnerKeyInfo* owner, TOutParamInfo& info);
};

class TOutFunc_AtomEqualByElem : public TOutFunc_AtomEqual {
  QX_CLASS(TOutFunc_AtomEqualByElem, TOutFunc_AtomEqual)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // N (near) and F (far) element numbers, rounded, 0 when not given; a negative one blocks every
  // element. Both non-zero and different: blocked; both 0: passed; otherwise passed only for the
  // element equal to N or F. Blocked: an emptied copy of the stored value (nil without one).
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // Whether the transfer of element bit is blocked by the near and far numbers.
  static bool Blocked(int64_t near_number, int64_t far_number, int32_t bit);
  // Both numbers come from "Числовые типы" with 168.
  void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
};

class TOutFunc_ObjHierTopVal : public TOutFunc_AtomEqual {
  QX_CLASS(TOutFunc_ObjHierTopVal, TOutFunc_AtomEqual)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // The value of the owner attribute at the top of the object hierarchy the read object hangs in
  // (through the class's hierarchy attribute); a class without a hierarchy passes the stored value.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_AtomStoredValueInitialized : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_AtomStoredValueInitialized, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  // False without a stored value; else whether its atom is not null.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_LogicNot : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_LogicNot, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  // True without a stored value; else its negation (a missing logic atom counts as false).
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // Stores the negation of the edited value.
  void ReverseExecute(TOutReverseExec& exec) override;
};

class TOutFunc_EqualWithLogicLocker : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_EqualWithLogicLocker, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // Nil when a given near or far logic value is false (missing counts as false); else passes the
  // stored value on.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // The same test on the reverse record's parameters; blocked raises "реверс не может отработать в
  // данное значение, так как передача блокирована логическим значением", the modifier unchanged.
  void ReverseExecute(TOutReverseExec& exec) override;
  // Whether a given near or far logic value blocks the transfer.
  static bool Locked(bool has_near, const TValRef* near_ref, bool has_far, const TValRef* far_ref);
  // The near lock comes from "Логика" with 232, the far one with 168.
  void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
};

class TOutFunc_EqualWithKeyAndLogicLocker : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_EqualWithKeyAndLogicLocker, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // Nil unless the second near parameter holds true; else the stored value with the key.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // The lock (second) from "Логика" with 168; the key as TOutFunc_AtomEqualContext.
  void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const override;
};

class TOutFunc_ListEqual : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_ListEqual, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // A counter other than 0 raises "недопустимый вызов"; else passes the stored list on.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // Inserts or deletes the impulse's element in the list modifier; deleting a missing element raises
  // "Элемент списка не найден Key=%s Val=%s", the list unchanged.
  void ReverseExecute(TOutReverseExec& exec) override;
  // The owner attribute's key type identifier and key complexity.
  void GetOwnerKeyInfo(const TOwnerKeyInfo* info, int32_t y, TOwnerKeyInfo& rec) const override;
};

class TListOutFunc_EqualWithLogicLocker : public TListOutgoingFunc {
  QX_CLASS(TListOutFunc_EqualWithLogicLocker, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  // As TOutFunc_EqualWithLogicLocker; blocked: nil for lists of object references, else an emptied
  // copy of the stored list.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
  // As TOutFunc_EqualWithLogicLocker.
  void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
};

// Presence and absence of data in the stored value (the InList classes on a list value): a logic
// result. True for HaveData when the stored value exists and is not empty; NotHaveData the opposite.
class TOutFunc_HaveData : public TOutgoingFunc {
  QX_CLASS(TOutFunc_HaveData, TOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_NotHaveData : public TOutgoingFunc {
  QX_CLASS(TOutFunc_NotHaveData, TOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_HaveDataInList : public TOutgoingFunc {
  QX_CLASS(TOutFunc_HaveDataInList, TOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_NotHaveDataInList : public TOutgoingFunc {
  QX_CLASS(TOutFunc_NotHaveDataInList, TOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

}  // namespace qx
