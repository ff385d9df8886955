// The bases of outgoing functionals: what a socket or a connection applies when it reads an
// attribute through a route (equality, presence of data, the last list element, a number in words
// …). An outgoing functional derives a value from the read attribute's stored value, may take a
// near parameter (given at the reading end) and a far parameter, and some classes run in reverse,
// writing a new stored value when the derived one is edited.
//
//   TFuncEx <- TOutgoingFunc <- TAtomOutgoingFunc, TListOutgoingFunc
//
// The data engine evaluates one by making it by registry position with the read attribute as owner,
// setting OutFlags, filling a TOutExec, calling Calculate and taking the result's value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/functionals/incoming_base.h"

namespace qx {

class TSysLog;

// The log channel "omOutgoingFuncs".
const TSysLog& OutgoingFuncsLog();

class TOutFuncDecl : public TFuncDecl {
public:
  TClass GetFuncClass() const { return FuncClass; }

  uint8_t SourceIDT = 1;    // the standard type the read attribute's type must match: 1 any
  uint8_t IterMemory = 0;   // the engine calls IterateBegin and IterateStep
  uint8_t OutOption1 = 0;   // set by a few library classes
  uint8_t NoOldValue = 0;   // the wave derives the old value only when 0
  uint8_t SourceShapes = 0; // shape set accepted from the read attribute: 172 atom, 156 list bases
  uint8_t AllowsMulti = 0;
  uint8_t AcceptsReverse = 0;
  std::string NearCaption;
  std::string FarCaption;
  int32_t Reserved = 0;
  uint8_t FarParam = 0;    // 0 none, 1 optional, 2 required
  uint8_t NearParam = 0;   // the same
  uint8_t NearParam2 = 0;  // a second near parameter, the same
  // It cannot serve an active connection unless the fed parameter is marked active-capable.
  uint8_t NoActive = 0;
};

// What a class tells of its near or far parameter. The designer's route scanner may give the owner
// description of the incoming side (a type identifier and a complexity, 0 simple and 1 interval, in
// the form of TOwnerKeyInfo); classes that know their parameter's source answer the pair of a
// standard type identifier and a shape set (0 and 0 when they do not tell).
struct TOutParamInfo {
  const TOutFuncDecl* Decl = nullptr;
  TType* ParamType = nullptr;
  const TOwnerKeyInfo* Owner = nullptr;
  int32_t IDT = 0;
  uint8_t Shapes = 0;
};

// The evaluation record, made and freed by the data engine. Each reference is owned; setting one
// frees the one it replaces.
class TOutExec : public TObject {
public:
  std::unique_ptr<TValRef> NearRef;    // the near parameter value
  std::unique_ptr<TValRef> SourceRef;  // the read attribute's stored value
  std::unique_ptr<TValRef> FarRef;     // the far parameter value
  std::unique_ptr<TValRef> ExtraRef;
  TStructVal* Obj = nullptr;  // the structure value being read
  int32_t Bit = 0;            // the socket bit
  TCustomVal* Value = nullptr;
  int32_t Counter = 0;
  int32_t Extra = 0;
  TAttr* Attr = nullptr;  // the read attribute
};

// The answer of Calculate, the caller's. ValueRef is the derived value, OldRef its companion (such
// as the key of the derived value; nil for most classes).
class TOutResult : public TObject {
public:
  std::unique_ptr<TValRef> ValueRef;
  std::unique_ptr<TValRef> OldRef;
  // Hand a reference over and clear the field; nil for a nil result.
  static std::unique_ptr<TValRef> TakeValue(TOutResult* result) {
    return result == nullptr ? nullptr : std::move(result->ValueRef);
  }
  static std::unique_ptr<TValRef> TakeOld(TOutResult* result) {
    return result == nullptr ? nullptr : std::move(result->OldRef);
  }
};

// Base of the reverse-execution record; the data engine answers the operations.
class TOutReverseExec : public TObject {
public:
  explicit TOutReverseExec(TReverseImpulse* impulse) : Impulse(impulse) {}
  TReverseImpulse* Impulse;  // not owned
  // The parameter values of the reversed transfer, for classes whose reverse depends on them (the
  // logic lockers): owned, and OutFlags as TOutgoingFunc reads them (1 near given, 4 far given).
  std::unique_ptr<TValRef> NearRef;
  std::unique_ptr<TValRef> FarRef;
  uint8_t OutFlags = 0;
  virtual TModifier* Modifier() const = 0;
  virtual TAttr* Attr() const = 0;
  virtual TStructVal* Obj() const = 0;
  virtual int32_t Bit() const = 0;
  virtual int32_t Extra() const = 0;
  // The modifier as a list modifier; nil when it is another.
  TListModifier* ListModifier() const { return dynamic_cast<TListModifier*>(Modifier()); }
};

// The state of an iterative-memory walk (distributions and the like).
class TMemIterateSafe : public TObject {};

// The record of an iterative-memory evaluation. Owns its two values, its state and its four
// references; setters free what they replace.
class TMemIterateParams : public TObject {
public:
  TStructVal* Obj = nullptr;
  int32_t Element = 0;
  int32_t Count = 0;
  int32_t Extra = 0;
  int16_t Word = 0;
  std::unique_ptr<TValRef> Refs[4];

  TCustomVal* First() const { return first_.get(); }
  TCustomVal* Second() const { return second_.get(); }
  TMemIterateSafe* State() const { return state_.get(); }
  void SetFirst(std::unique_ptr<TCustomVal> value) { first_ = std::move(value); }
  void SetSecond(std::unique_ptr<TCustomVal> value) { second_ = std::move(value); }
  void SetState(std::unique_ptr<TMemIterateSafe> state) { state_ = std::move(state); }
  std::unique_ptr<TCustomVal> TakeFirst() { return std::move(first_); }
  std::unique_ptr<TCustomVal> TakeSecond() { return std::move(second_); }

private:
  std::unique_ptr<TCustomVal> first_;
  std::unique_ptr<TCustomVal> second_;
  std::unique_ptr<TMemIterateSafe> state_;
};

class TOutgoingFunc : public TFuncEx, public TResultValues<TOutgoingFunc> {
  QX_CLASS(TOutgoingFunc, TFuncEx)

public:
  // Set by the engine before each evaluation: 1 a near parameter value is given, 4 a far one.
  uint8_t OutFlags = 0;
  bool HasNear() const { return (OutFlags & 1) != 0; }
  bool HasFar() const { return (OutFlags & 4) != 0; }

  // Makes a TOutFuncDecl and fills it with FillDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Class operation: Caption "Custom исходящий функционал", Description and Sign the caption,
  // FuncClass TOutgoingFunc, SourceIDT 1, every other byte 0.
  virtual void FillDecl(TOutFuncDecl& decl) const;
  // The type and shape set of the derived value; abstract here.
  virtual TType* ResultType() const;
  virtual uint8_t ResultShapes() const;
  // The owner attribute's key type identifier and key complexity as the incoming side takes them;
  // info is the incoming side's own description (nil when none). Nothing here.
  virtual void GetOwnerKeyInfo(const TOwnerKeyInfo* info, int32_t y, TOwnerKeyInfo& rec) const;
  // Abstract here.
  virtual void IterateBegin(TMemIterateParams& params);
  virtual void IterateStep(TMemIterateParams& params);
  // The declaration when NearParam is not 0; else "исходящий функционал не требует наличия
  // ближнего параметра".
  virtual void NearParamInfo(int32_t msg, TOutParamInfo& info) const;
  // The same for the second near parameter ("… ближнего параметра2").
  virtual void NearParam2Info(int32_t msg, TOutParamInfo& info) const;
  // The derived value (nil for no value); abstract here.
  virtual std::unique_ptr<TOutResult> Calculate(TOutExec& exec);
  virtual void ReverseExecute(TOutReverseExec& exec);
  // The impulse data of a list change; abstract here.
  virtual std::unique_ptr<TListInsDelIID> ListChange(const TListModifier& modifier);
  // An empty value of ResultType with the owner attribute's ValuePhysic parts; for an array
  // attribute the value of one element.
  virtual std::unique_ptr<TCustomVal> NewResultValue() const;
  // NearParam2Info when Second, else NearParamInfo.
  virtual void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const;
  // "исходящий функционал не требует наличия дальнего параметра" when FarParam is 0.
  virtual void FarParamInfo(int32_t msg, TOutParamInfo& info) const;
  // The owner attribute's precision.
  virtual int16_t OwnerPrecision() const { return Exactness(); }
  // True for an ordinary change (the modifier's announcement field is 0).
  virtual bool IsPlainRequest(const TModifier& modifier) const { return modifier.Announcement == 0; }

  TOutFuncDecl* OutDecl() const { return dynamic_cast<TOutFuncDecl*>(Decl); }

  void AssignFrom(const TFunctional& source) override;

private:
  const TOutFuncDecl& RequireDecl() const;
};

class TAtomOutgoingFunc : public TOutgoingFunc {
  QX_CLASS(TAtomOutgoingFunc, TOutgoingFunc)

public:
  // SourceShapes 172.
  void FillDecl(TOutFuncDecl& decl) const override;
  // The owner attribute's value type.
  TType* ResultType() const override { return ValueType(); }
  // The shapes of the owner attribute's ValuePhysic.
  uint8_t ResultShapes() const override;
};

class TListOutgoingFunc : public TOutgoingFunc {
  QX_CLASS(TListOutgoingFunc, TOutgoingFunc)

public:
  // SourceShapes 156.
  void FillDecl(TOutFuncDecl& decl) const override;
  // The owner attribute's declared value type.
  TType* ResultType() const override { return AType(); }
  // 152 for simple owners, 148 for intervals; another complexity "Attr.Complex".
  uint8_t ResultShapes() const override;
  // Kind 1 a TListInsertIID, 2 a TListDeleteIID over the modifier's value, key and list; another
  // kind "Rec.ListModifier.Kind".
  std::unique_ptr<TListInsDelIID> ListChange(const TListModifier& modifier) override;
  // On the reverse record's list modifier: delete the current element, announced in reverse.
  void ReverseDeleteCurrent(TOutReverseExec& exec);
  // Insert the pair (a unique-key violation gets the attribute and the object's address), announced
  // in reverse.
  void ReverseInsert(TOutReverseExec& exec, const TAtomValue* key, const TAtomValue* value);
};

}  // namespace qx
