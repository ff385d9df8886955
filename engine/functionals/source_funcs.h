// Source functionals: the value of a constant socket that feeds a parameter of an incoming
// functional. When the data engine reads the parameter it asks the socket's source functional for
// the value for the object being worked on, in the type the parameter expects (ParamTypeEx). The
// registered classes: a constant written by the designer (with the special texts "*" for now,
// "*uid" for a new GUID and "*GetClassName" for the object's type name), an attribute number, the
// current user's address and the super object's address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/declared/functional_base.h"
#include "model/values/values.h"
#include "platform/classes.h"

namespace qx {

class TSourceFuncDecl : public TFuncDecl {};

class TSourceFunc : public TFuncEx {
  QX_CLASS(TSourceFunc, TFuncEx)

public:
  // Makes a TSourceFuncDecl and fills it with FillDecl.
  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Class operation: Caption "Custom Source Function" (Sign and Description the same), FuncClass
  // TSourceFunc.
  virtual void FillDecl(TSourceFuncDecl& decl) const;
  // A new value of value_type for the structure value obj, the caller's; abstract here.
  virtual std::unique_ptr<TCustomVal> Compute(TStructVal* obj, TType* value_type);
  // The type of the supplied value; abstract here.
  virtual TType* ResultType() const;
  // Class operation: the ValuePhysic byte of the supplied value; 0 (single simple, held inside).
  virtual uint8_t ResultPhysic() const { return 0; }

  std::unique_ptr<TCustomVal> ComputeFor(TStructVal* obj, TType* value_type) { return Compute(obj, value_type); }
  TSourceFuncDecl* SourceDecl() const { return dynamic_cast<TSourceFuncDecl*>(Decl); }
};

// The two classes with one property "значение": an atom of one class, owned. Another index raises
// "CASE OUT OF RANGE: index"; an atom of another class the invalid-cast error.
template <class A>
class TSourceFuncWithValue : public TSourceFunc {
public:
  int32_t PropertyCount() const override { return 1; }
  TAtomValue* GetProperty(int32_t index) const override;
  void SetPropertyObject(int32_t index, std::unique_ptr<TAtomValue> value) override;
  void GetPropertyName(int32_t index, std::string& text) const override;
  // A new empty atom.
  std::unique_ptr<TAtomValue> DefaultProperty(int32_t index) const override;

  A* Value() const { return value_.get(); }

private:
  std::unique_ptr<A> value_;
};

// Position 1: "Константное значение", a string property.
class TAtomConstSourceFunc : public TSourceFuncWithValue<TAtomString> {
  QX_CLASS(TAtomConstSourceFunc, TSourceFunc)

public:
  void FillDecl(TSourceFuncDecl& decl) const override;
  // The text of the property.
  void GetText(std::string& text) const override;
  // The standard type "Атомарные" (IDT 2).
  TType* ResultType() const override;
  // An empty value of value_type (single, simple) set from the property's text T: exactly "*" sets
  // a date atom to the day and a time atom to the time of the moment (the thread's transaction time
  // stamp, else now) and any other atom to "*"; exactly "*uid" a new braced GUID text ("GUID не
  // получен" when none can be made); "*getclassname" (case and surrounding blanks ignored) the name
  // of obj's type. The keywords apply to a single atom value only; otherwise, and for any other
  // text, the value parses T itself.
  std::unique_ptr<TCustomVal> Compute(TStructVal* obj, TType* value_type) override;
};

// Position 2: "IDA атрибута", an index property holding an entity number.
class TAttrIDASourceFunc : public TSourceFuncWithValue<TAtomIndex> {
  QX_CLASS(TAttrIDASourceFunc, TSourceFunc)

public:
  void FillDecl(TSourceFuncDecl& decl) const override;
  // "UID = <number>".
  void GetText(std::string& text) const override;
  // The standard type "Сущность модели" (IDT 16).
  TType* ResultType() const override;
  // A single atom value with an index atom holding the identifier of the attribute the number names
  // in the global declaration; an empty index atom for 0 or a number that names no attribute.
  std::unique_ptr<TCustomVal> Compute(TStructVal* obj, TType* value_type) override;
};

// Position 3: the current user's data-object address.
class TSourceFunc_CurrentUserAddr : public TSourceFunc {
  QX_CLASS(TSourceFunc_CurrentUserAddr, TSourceFunc)

public:
  void FillDecl(TSourceFuncDecl& decl) const override;
  void GetText(std::string& text) const override { text = "текущий пользователь"; }
  // The value type of the declaration's user-reference attribute.
  TType* ResultType() const override;
  uint8_t ResultPhysic() const override { return 8; }
  // The address of the thread's session user (empty without one) in an atom value of ResultType.
  std::unique_ptr<TCustomVal> Compute(TStructVal* obj, TType* value_type) override;
};

// Position 4: the super object's address.
class TSourceFunc_SuperObjectAddr : public TSourceFunc {
  QX_CLASS(TSourceFunc_SuperObjectAddr, TSourceFunc)

public:
  void FillDecl(TSourceFuncDecl& decl) const override;
  void GetText(std::string& text) const override { text = "суперобъект"; }
  // The super class (IDT 30).
  TType* ResultType() const override;
  uint8_t ResultPhysic() const override { return 8; }
  // A copy of the super object's global address in an atom value of ResultType.
  std::unique_ptr<TCustomVal> Compute(TStructVal* obj, TType* value_type) override;
};

// The atom class of the standard type IDT or a type derived from it, tested in the order logic,
// character, operation, day of week, month of year, string, date, time, event, numbers, external
// values; nil for any other type.
TAtomClass AtomClassForType(int32_t idt);

}  // namespace qx
