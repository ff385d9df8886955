// The SYSTEM module: the functions every script construct turns into. Variables, blocks,
// conditions, loops, loop and function exits, errors, user functions, module opening, and the
// logic, arithmetic and comparison operators. Arguments arrive unevaluated; each function decides
// what to evaluate, in which context and how often: that is how short-cut logic, loops and
// by-name parameters are made.
//
// Blocks, loops and user-function calls run in a context of their own. A loop makes one per run
// and frees it however the run ends; a block and a user function keep theirs for the next run when
// the run added nothing to it (a new one would be the same), else free it. User functions are scoped lexically: a call's context hangs below the context the function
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
  // Execute's work once both arguments are evaluated (a plan evaluates them itself).
  TValuePtr<> Finish(TValuePtr<> a, TValuePtr<> b);
  // A new atom value; either argument may be nil only when its value held no atom.
  virtual TValuePtr<> Compute(const TAtomValue* a, const TAtomValue* b) = 0;
  // What Compute answers for two float atoms of the numbers; nil where it would raise an error
  // (or where the operator has no such shortcut): Execute then computes as usual.
  virtual TValuePtr<> ComputeNumbers(Extended, Extended) { return nullptr; }
};

class TFunctionParam;

// A function defined by a script (FUNC).
class TFunctionMacroDecl : public TFunctionDecl {
public:
  TFunctionMacroDecl();
  TValuePtr<> Body;  // the list of its statements
  TValuePtr<> Execute(TContext* context, const TParams& params) override;
  // The context a call's body runs in, for a call plan to find the body's names from as the call's
  // run would: the kept frame's, else one made as a call of these arguments from the caller makes
  // it and then kept for the next call. Its parameters' declarations, in ParamNames order, go to
  // 'frame_params' (their arguments unset: the plan stands the arguments in for them). Nil where
  // no frame can be kept. Valid until the function's next call.
  TContext* PlanFrame(const TParams& params, TContext* caller, std::vector<TFunctionParam*>& frame_params);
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
  uint64_t keys_made_ = 0;  // how often param_keys_ was made

  // A call's context with its parameters declared. The last call's is kept for the next one while
  // the body added and replaced nothing in it, and the function's context and parameter keys are
  // still those it was made with: only the parameters' arguments then change.
  struct TCallFrame {
    std::unique_ptr<TContext> context;
    std::vector<TFunctionParam*> params;  // in ParamNames order, owned by the context
    uint64_t changes = 0;                       // the context's Changes once they were declared
    const TContext* parent = nullptr;
    uint64_t keys_made = 0;
  };
  std::unique_ptr<TCallFrame> NewFrame(const TParams& params, TContext* caller);
  // The kept frame where it still fits the function (its context, its parameter keys), else nil.
  std::unique_ptr<TCallFrame> TakeKeptFrame();
  void KeepFrame(std::unique_ptr<TCallFrame> frame);
  std::unique_ptr<TCallFrame> kept_frame_;
};

// One parameter of a running user function, called by the parameter's name: evaluates the caller's
// argument expression in the caller's context (its Context) at every use.
class TFunctionParam : public TFunctionDecl, public TCachedBlocks<TFunctionParam> {
public:
  TFunctionParam();
  TValue* Arg = nullptr;  // borrowed from the caller's arguments; nil when not passed
  TValuePtr<> Execute(TContext* context, const TParams& params) override;
  void GetResultType(TContext* context, const TParams& params, TValuePhys& type) override;

private:
  // The argument's quick runs in the caller's context.
  static bool Number(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left, bool only_new,
                     Extended& number);
  static bool Truth(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left, bool& truth);
  static TValue* Peek(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left);
};

}  // namespace qx
