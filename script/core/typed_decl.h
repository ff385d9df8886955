// Built-in functions whose parameter and result types are fixed when they are declared: a table of
// named parameters with their types, one type for every other parameter name, and the result type.
// Every module's functions derive from TTypedFunctionDecl and add only Execute.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/core/contexts.h"

namespace qx {

// Kind atom (with the atom class name when given), kind list (with the element class name when
// given), any (kind 7) and no type (kind 0, no constraint).
inline TValuePhys AtomType(std::string_view class_name = {}) { return {TValuePhys::kAtom, std::string(class_name)}; }
inline TValuePhys ListType(std::string_view class_name = {}) { return {TValuePhys::kList, std::string(class_name)}; }
inline TValuePhys AnyType() { return {TValuePhys::kAny, {}}; }
inline TValuePhys NoType() { return {}; }

struct TParamType {
  std::string_view name;
  TValuePhys type;
};

class TTypedFunctionDecl : public TFunctionDecl {
public:
  TTypedFunctionDecl(std::string_view name, std::string_view description, std::vector<std::string> params,
                     std::vector<TParamType> types, TValuePhys other_type, TValuePhys result_type)
      : types_(std::move(types)), other_type_(std::move(other_type)), result_type_(std::move(result_type)) {
    Declare(name, description, params);
  }

  void GetResultType(TContext*, const TParams&, TValuePhys& type) override { type = result_type_; }
  void GetParamType(TContext*, std::string_view param_name, TValuePhys& type) override {
    for (const TParamType& t : types_)
      if (t.name == param_name) {
        type = t.type;
        return;
      }
    type = other_type_;
  }

private:
  std::vector<TParamType> types_;
  TValuePhys other_type_;
  TValuePhys result_type_;
};

// The value as a list value; nil or any other value raises the invalid-cast error.
inline TValueListCustom* ListValueOf(TValue* value) {
  TValueListCustom* list = value == nullptr ? nullptr : value->AsListValue();
  if (list == nullptr) RaiseInvalidCast();
  return list;
}

}  // namespace qx
