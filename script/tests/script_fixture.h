// Shared by the script tests: a parse-and-run helper over the root context a host makes
// (CreateScriptContext), and a short text form of parsed trees.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "script/core/contexts.h"
#include "script/exec/script_exec.h"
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
    std::string name = call->Name;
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

// Parses and runs a script in one context, as a host does.
class ScriptTest : public ::testing::Test {
protected:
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
};

}  // namespace qx::test
