// The SYSTEM module: the functions every script construct turns into. Variables, blocks,
// conditions, loops, loop and function exits, errors, user functions, module opening, and the
// logic, arithmetic and comparison operators. Arguments arrive unevaluated; each function decides
// what to evaluate, in which context and how often: that is how short-cut logic, loops and
// by-name parameters are made.
//
// Blocks, loops and user-function calls make one context per run and free it however the run
// ends. User functions are scoped lexically: a call's context hangs below the context the function
// was defined in, and each use of a parameter evaluates the caller's argument again in the
// caller's context.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/core/contexts.h"

namespace qx {

class TFuncUnitSystem : public TFuncUnitCustom {
public:
  TFuncUnitSystem() : TFuncUnitCustom("SYSTEM") {}

protected:
  void RegisterFunctions(TContext* context) override;
};

// ADD, SUB, MUL, DIV and the comparisons: both arguments evaluated, two nils give nil, a nil
// operand stands as an empty atom of the other's class, then Compute.
class TFD_BinaryFunction : public TFunctionDecl {
public:
  TValuePtr<> Execute(TContext* context, const TParams& params) override;
  // A new atom value; either argument may be nil only when its value held no atom.
  virtual TValuePtr<> Compute(const TAtomValue* a, const TAtomValue* b) = 0;
};

// A function defined by a script (FUNC).
class TFunctionMacroDecl : public TFunctionDecl {
public:
  TValuePtr<> Body;  // the list of its statements
  TValuePtr<> Execute(TContext* context, const TParams& params) override;
  void GetResultType(TContext* context, const TParams& params, TValuePhys& type) override;
  void GetParamType(TContext* context, std::string_view param_name, TValuePhys& type) override;

private:
  // The module name its parameters are declared under in a call's context (ModuleNameOf), kept
  // as a call site keeps a lookup (TContext::LookupStart).
  const std::string& CallModuleName(const TContext* call);
  uint64_t module_serial_ = 0;
  uint64_t module_epoch_ = 0;
  std::string module_name_;
  // The item keys of the parameters under that module name, in ParamNames order; made again when
  // the module name or the names change.
  const std::vector<TDeclKeys>& ParamKeys(const std::string& module_name);
  std::string keys_module_;
  std::vector<std::string> keys_names_;
  std::vector<TDeclKeys> param_keys_;
};

// One parameter of a running user function, called by the parameter's name: evaluates the caller's
// argument expression in the caller's context (its Context) at every use.
class TFunctionParam : public TFunctionDecl, public TCachedBlocks<TFunctionParam> {
public:
  TValue* Arg = nullptr;  // borrowed from the caller's arguments; nil when not passed
  TValuePtr<> Execute(TContext* context, const TParams& params) override;
  void GetResultType(TContext* context, const TParams& params, TValuePhys& type) override;
};

}  // namespace qx
