// Shared by the script tests: a parse-and-run helper over the root context a host makes
// (CreateScriptContext: every module of the program registered, SYSTEM opened), the declared types
// of module functions, and a short text form of parsed trees.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "script/core/contexts.h"
#include "script/exec/script_exec.h"
#include "script/modules/db_unit.h"
#include "script/modules/list_unit.h"
#include "script/modules/regexp_unit.h"
#include "script/parser/parser.h"

namespace qx::test {

// The statement of a one-statement script.
inline TValue* FirstStatement(TValue* root) {
  auto* block = dynamic_cast<TValueFunction*>(root);
  auto* list = dynamic_cast<TValueListCustom*>(block->Params.Find("LIST"));
  return list->Item(0);
}

// Calls as NAME(args in parameter-name order) without "SYSTEM::", variables as $NAME, atoms by
// their text (strings quoted), lists in brackets, nil as "nil".
inline std::string Shape(TValue* value) {
  if (value == nullptr) return "nil";
  if (auto* call = dynamic_cast<TValueFunction*>(value)) {
    std::string name(call->Name());
    if (name.rfind("SYSTEM::", 0) == 0) name = name.substr(8);
    if (name == "VAR") return "$" + ScriptValueText(call->Params.Find("NAME"));
    std::string s = name + "(";
    for (int32_t i = 0; i < call->Params.Count(); ++i) {
      if (i > 0) s += ", ";
      s += Shape(call->Params.ValueAt(i));
    }
    return s + ")";
  }
  if (auto* list = dynamic_cast<TValueListCustom*>(value)) {
    std::string s = "[";
    for (int32_t i = 0; i < list->Count(); ++i) {
      if (i > 0) s += ", ";
      s += Shape(list->Item(i));
    }
    return s + "]";
  }
  auto* atom = dynamic_cast<TValueAtomCustom*>(value);
  if (atom != nullptr && atom->GetAtom() != nullptr && atom->GetAtom()->ClassType() == TAtomString::Class())
    return "'" + atom->GetAtom()->GetText() + "'";
  return ScriptValueText(value);
}

// The type a module function declares for a parameter, or for its result when the name is empty,
// as "<kind> <class name>" ("7 " for any); "no function" when the module has none.
inline std::string DeclaredType(TContext* root, std::string_view unit, std::string_view function,
                                std::string_view param) {
  TContext* context = GetUnitManager(root)->GetUnit(unit)->GetContext();
  TFunctionDecl* decl = FindFunction(context, function);
  if (decl == nullptr) return "no function";
  TValuePhys type;
  if (param.empty()) {
    TParams none;
    decl->GetResultType(context, none, type);
  } else {
    decl->GetParamType(context, param, type);
  }
  return std::to_string(type.Kind) + " " + type.ClassName;
}

// Parses and runs scripts in one root context, as a host does; RETURN at the top gives its value,
// BREAK and CONTINUE there give nil. For fixtures that need another base than ScriptTest.
class TScriptRunner {
public:
  std::unique_ptr<TContext> root_ = CreateScriptContext();
  TFunctionParser parser_;

  TValuePtr<> Run(std::string_view text) {
    TValuePtr<> tree = parser_.Parse(root_.get(), text);
    return ExecuteScript(root_.get(), tree.get(), text);
  }

  // The result's text ("nil" for nil), or "error: " and the message of an error.
  std::string Outcome(std::string_view text) {
    try {
      TValuePtr<> result = Run(text);
      if (result == nullptr) return "nil";
      return Shape(result.get());
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  }

  // The same for a module function called directly with the given (unevaluated) arguments in the
  // root context: its own error texts, which a call inside a script turns into the internal error
  // unless they are script errors.
  std::string Direct(std::string_view unit, std::string_view function,
                     std::initializer_list<std::pair<std::string_view, TValuePtr<>>> args) {
    TFunctionDecl* decl = FindFunction(GetUnitManager(root_.get())->GetUnit(unit)->GetContext(), function);
    if (decl == nullptr) return "no function " + std::string(function);
    TParams params;
    for (const auto& [name, value] : args) params.Put(name, value);
    try {
      TValuePtr<> result = decl->Execute(root_.get(), params);
      return result == nullptr ? "nil" : Shape(result.get());
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  }
};

class ScriptTest : public ::testing::Test, public TScriptRunner {
protected:
  using TScriptRunner::Run;  // not the test's own
};

}  // namespace qx::test
