// The outgoing functionals that answer one thing about the read attribute's stored list: its count,
// its first or last element or key, the value stored under a key (with the rules for a key that is
// not there), the position of a key, or the stored value of an atom attribute filtered by a list.
//
//   TListOutgoingFunc <- TOutFunc_ListElementCount, TOutFunc_ListElementCountMoreZero,
//                        TOutFunc_ListLastElement, TOutFunc_ListFirstElement, TOutFunc_LastListKey,
//                        TOutFunc_FirtsListKey
//                     <- TOutFunc_ValByKeyCustom <- TOutFunc_ValBySmalleKey, TOutFunc_ValByEqualOrSmalleKey,
//                        TOutFunc_ValBySmalleKey_LastByNil, TOutFunc_ValByEqualOrSmalleKey_LastByNil,
//                        TOutFunc_ValByEqualKey, TOutFunc_ValBySmalleKeyMonth,
//                        TOutFunc_ValBySmalleEqualKeyMonth, TOutFunc_ValBySmalleKeyYear,
//                        TOutFunc_ValBySmalleEqualKeyYear, TOutFunc_FAR
//                     <- TOutFunc_ListElementPosCustom <- TOutFunc_ListElementPosByKey,
//                        TOutFunc_ListElementPosByMoreEqualKey, TOutFunc_ListElementPosByMoreKey
//   TAtomOutgoingFunc <- TOutFunc_SelByListCustom <- TOutFunc_SelByListLast, TOutFunc_SelByListFirst
//
// The list is the stored value (SourceRef), the key the far parameter. Every search names its Locate
// mode (0 the first equal key, 2 the last smaller key, 3 the place after the last key not greater):
// where a failed search leaves the cursor differs between inner and stored lists, so nothing here
// reads it. Every element or key answered is an owned copy; the list itself is never handed on.
// The three Custom classes are family bases, not registered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/functionals/outgoing_base.h"

namespace qx {

class TFuncManager;
class TListVal;

// Plugs every registered class of this file into its registry position.
void PlugListOutFuncs(TFuncManager& manager);

// A number: the list's count, 0 without a list.
class TOutFunc_ListElementCount : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_ListElementCount, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// A logic value: whether the list has elements (false without a list).
class TOutFunc_ListElementCountMoreZero : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_ListElementCountMoreZero, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  uint8_t Category() const override { return 4; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The last (first) element's value with its key as the answer's companion (OldRef); no value and
// no key for a missing or empty list. Shapes by the owner's complexity (168 simple, 164 interval,
// another "BaseComplex").
class TOutFunc_ListLastElement : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_ListLastElement, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return ValueType(); }
  uint8_t ResultShapes() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_ListFirstElement : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_ListFirstElement, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return ValueType(); }
  uint8_t ResultShapes() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The last (first) key, of the owner's key type; no value for a missing or empty list.
class TOutFunc_LastListKey : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_LastListKey, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return KeyType(); }
  uint8_t ResultShapes() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_FirtsListKey : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_FirtsListKey, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return KeyType(); }
  uint8_t ResultShapes() const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

// The value stored under a key. Lookup's flags: 1 a smaller key will do (the last element below the
// key), 2 an equal key will do, 4 an empty key (no far value or a null atom) takes the last element.
// An equal key wins over a smaller one; a missing or empty list, or no rule that fits, answers no
// value. A relation number other than 0 looks among the elements of the equal key for the first whose
// value is a data address of that root tag (an element without a value counts as tag 0).
class TOutFunc_ValByKeyCustom : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_ValByKeyCustom, TListOutgoingFunc)

public:
  enum : uint8_t { kSmaller = 1, kEqual = 2, kLastForEmpty = 4 };

  // Empty texts, no class, a required far parameter "ключ".
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override { return ValueType(); }
  uint8_t ResultShapes() const override;
  // The owner's key type with 168.
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  // Lookup with the class's flags and the far parameter as the key.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

  std::unique_ptr<TOutResult> Lookup(TOutExec& exec, uint8_t flags, int32_t relation_no);

protected:
  // The flags Calculate looks up with; abstract here.
  virtual uint8_t Flags() const;
};

class TOutFunc_ValBySmalleKey : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValBySmalleKey, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  uint8_t Flags() const override { return kSmaller; }
};

class TOutFunc_ValByEqualOrSmalleKey : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValByEqualOrSmalleKey, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  uint8_t Flags() const override { return kSmaller | kEqual; }
};

class TOutFunc_ValBySmalleKey_LastByNil : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValBySmalleKey_LastByNil, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  uint8_t Flags() const override { return kSmaller | kLastForEmpty; }
};

class TOutFunc_ValByEqualOrSmalleKey_LastByNil : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValByEqualOrSmalleKey_LastByNil, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  uint8_t Flags() const override { return kSmaller | kEqual | kLastForEmpty; }
};

class TOutFunc_ValByEqualKey : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValByEqualKey, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  uint8_t Flags() const override { return kEqual; }
};

// The value in force before a month or a year: the key is the far parameter's date moved to the
// first day of its month (year), and for the "EqualKey" classes one month (year) on, and the
// element before that key is answered. The caller's date is not changed; a move past the latest date
// raises the time engine's error. The far parameter is a date ("Дата" with 168).
class TOutFunc_ValBySmalleKeyMonth : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValBySmalleKeyMonth, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

protected:
  uint8_t Flags() const override { return kSmaller; }
};

class TOutFunc_ValBySmalleEqualKeyMonth : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValBySmalleEqualKeyMonth, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

protected:
  uint8_t Flags() const override { return kSmaller; }
};

class TOutFunc_ValBySmalleKeyYear : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValBySmalleKeyYear, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

protected:
  uint8_t Flags() const override { return kSmaller; }
};

class TOutFunc_ValBySmalleEqualKeyYear : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_ValBySmalleEqualKeyYear, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

protected:
  uint8_t Flags() const override { return kSmaller; }
};

// The element of the equal key whose value names an object of the relation "№ реляции" (its one
// property, a number: 0 any, 1 income, 2 expense; rounded). An empty key answers no value; a key
// that is not there, or no element of its relation, an empty value of the list's element type.
class TOutFunc_FAR : public TOutFunc_ValByKeyCustom {
  QX_CLASS(TOutFunc_FAR, TOutFunc_ValByKeyCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t Category() const override { return 1; }
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

  // Property 1 "№ реляции" (domain "0 OR 1 OR 2", default 0); another index raises the case error
  // "index", except SetPropertyObject, which replaces the relation whatever the index.
  int32_t PropertyCount() const override { return 1; }
  TAtomValue* GetProperty(int32_t index) const override;
  void SetPropertyObject(int32_t index, std::unique_ptr<TAtomValue> value) override;
  void GetPropertyName(int32_t index, std::string& text) const override;
  void GetPropertyDomain(int32_t index, std::string& text) const override;
  std::unique_ptr<TAtomValue> DefaultProperty(int32_t index) const override;

protected:
  uint8_t Flags() const override { return kEqual; }

private:
  std::unique_ptr<TAtomValue> relation_no_;
};

// The 1-based position of an element, as a number; no value for a missing or empty list or an empty
// key. The far parameter is of the owner's key type (0 without one) with 168.
class TOutFunc_ListElementPosCustom : public TListOutgoingFunc {
  QX_CLASS(TOutFunc_ListElementPosCustom, TListOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  uint8_t ResultShapes() const override { return 168; }
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;

protected:
  // The 0-based position answered for the key in a list with elements, -1 for none; abstract here.
  virtual int32_t PositionOf(TListVal& list, const TAtomValue& key);
};

// The first element of the key.
class TOutFunc_ListElementPosByKey : public TOutFunc_ListElementPosCustom {
  QX_CLASS(TOutFunc_ListElementPosByKey, TOutFunc_ListElementPosCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  int32_t PositionOf(TListVal& list, const TAtomValue& key) override;
};

// The first element of the key, else the first one of a greater key.
class TOutFunc_ListElementPosByMoreEqualKey : public TOutFunc_ListElementPosCustom {
  QX_CLASS(TOutFunc_ListElementPosByMoreEqualKey, TOutFunc_ListElementPosCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  int32_t PositionOf(TListVal& list, const TAtomValue& key) override;
};

// The first element of a strictly greater key, whether the key itself is there or not.
class TOutFunc_ListElementPosByMoreKey : public TOutFunc_ListElementPosCustom {
  QX_CLASS(TOutFunc_ListElementPosByMoreKey, TOutFunc_ListElementPosCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;

protected:
  int32_t PositionOf(TListVal& list, const TAtomValue& key) override;
};

// A copy of the stored value when the far list's last (first) element is the near address; no value
// otherwise (no stored value, no single non-null near address, a missing or empty far list). The near
// parameter comes from "Класс" with 168, the far list from "Класс" with 152.
class TOutFunc_SelByListCustom : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_SelByListCustom, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  uint8_t ResultShapes() const override;
  void ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const override;
  void FarParamInfo(int32_t msg, TOutParamInfo& info) const override;

  // Which 0 the last element, 1 the first; another raises the case error "AKind".
  std::unique_ptr<TOutResult> Select(TOutExec& exec, int32_t which);
};

class TOutFunc_SelByListLast : public TOutFunc_SelByListCustom {
  QX_CLASS(TOutFunc_SelByListLast, TOutFunc_SelByListCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override { return Select(exec, 0); }
};

class TOutFunc_SelByListFirst : public TOutFunc_SelByListCustom {
  QX_CLASS(TOutFunc_SelByListFirst, TOutFunc_SelByListCustom)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override { return Select(exec, 1); }
};

}  // namespace qx
