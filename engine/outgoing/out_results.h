// What the outgoing libraries read and answer with: the stored value of an evaluation record, new
// single values, and a result that holds a value of its own (or holds no value).
#pragma once

#include <memory>
#include <utility>

#include "engine/functionals/outgoing_base.h"
#include "foundation/cells/errors.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/modifiers.h"

namespace qx {

inline constexpr int32_t kOutIDTNumber = 15;

// The read attribute's stored value; nil without one.
inline TCustomVal* StoredValue(const TOutExec& exec) { return TValRef::Val(exec.SourceRef.get()); }
// The stored value as a list; nil when it is none or not a list.
inline TListVal* StoredList(const TOutExec& exec) { return dynamic_cast<TListVal*>(StoredValue(exec)); }

// A single empty value of the type (list owners answer single values too).
inline std::unique_ptr<TCustomVal> NewSingleValue(TType* type) {
  return ValueEngine().NewValueByPhysic(type, PhysicSingle);
}

// A single value of the standard type "Число".
inline std::unique_ptr<TCustomVal> NumberValue(Extended x) {
  std::unique_ptr<TCustomVal> value = NewSingleValue(TypeByIDOrNil(kOutIDTNumber));
  SetValFloat(value.get(), x);
  return value;
}

// The pair of a parameter's source: the type of the identifier with the shapes.
inline void Pair(TOutParamInfo& info, const TOutgoingFunc& func, int32_t idt, uint8_t shapes) {
  info.Decl = func.OutDecl();
  info.IDT = idt;
  info.Shapes = shapes;
  info.ParamType = TypeByIDOrNil(idt);
}

// The result shapes by the owner's complexity: 168 simple, 164 interval, another "BaseComplex".
inline uint8_t ShapesByComplexity(uint8_t physic) {
  switch (PhysicComplexity(physic)) {
    case vcSimple:
      return 168;
    case vcInterval:
      return 164;
    default:
      RaiseCaseError("BaseComplex");
  }
}

// The declaration's three texts.
inline void SetDeclTexts(TOutFuncDecl& decl, const char* caption, const char* description, const char* sign) {
  decl.Caption = caption;
  decl.Description = description;
  decl.Sign = sign;
}

// The class with its caption as Description, and as Sign unless one is given.
inline void Captioned(TOutFuncDecl& decl, TClass cls, const char* caption, const char* sign = nullptr) {
  decl.FuncClass = cls;
  SetDeclTexts(decl, caption, caption, sign == nullptr ? caption : sign);
}

// A result owning the value; a result that holds no value for nil.
inline std::unique_ptr<TOutResult> Holding(std::unique_ptr<TCustomVal> value) {
  auto result = std::make_unique<TOutResult>();
  if (value != nullptr) result->ValueRef = std::make_unique<TValRef>(std::move(value));
  return result;
}

// The reverse record's single modifier; another modifier raises "not assigned(SingleModifier)".
inline TSingleModifier& ReverseSingleModifier(TOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.Modifier());
  if (modifier == nullptr) RaiseAlgorithmError("not assigned(SingleModifier)");
  return *modifier;
}

// The edited value of a single reverse impulse (nil for an edit to no value); another impulse raises
// "not assigned(SingleReverseImpulse)".
inline const TCustomVal* ReverseValue(const TOutReverseExec& exec) {
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  if (impulse == nullptr) RaiseAlgorithmError("not assigned(SingleReverseImpulse)");
  return impulse->Value;
}

}  // namespace qx
