// Call plans: a call of the tree made ready for one context. A call evaluated twice in a row in the
// same context gets a plan from the plan maker a module installs (the SYSTEM module does, for
// its variables, operators, conditions, blocks and loops): the declarations and variables the
// call and its arguments name are looked up once, and each later run in that context goes
// straight to them, numbers and truths computed without values in between.
//
// A plan stands for exactly what the call's run would do, and only while every look-up it made
// would still find the same: the context it was made for is the same one (its Serial) with the
// same own items and parents (its Changes), neither item space moved its epoch
// (TContext::Epoch), and no call the plan stands on had its name or arguments changed (TreeEdits;
// a variable's name text changed in place is checked by the plan itself). Fits checks them all; a plan that no longer fits is left aside for that run
// and made again when the call is once more evaluated twice in a row in one context.
//
// Ownership: the call owns its plan (TValueFunction::Plan); a plan keeps references to the tree
// values it reaches.
#pragma once

#include <cstdint>
#include <memory>

#include "script/core/contexts.h"

namespace qx {

class TCallPlan {
public:
  TCallPlan() = default;
  virtual ~TCallPlan() = default;
  TCallPlan(const TCallPlan&) = delete;
  TCallPlan& operator=(const TCallPlan&) = delete;

  // The look-ups the plan was made with still stand in the context.
  [[gnu::always_inline]] bool Fits(const TContext* context) const {
    return context->Serial() == serial_ && context->Changes() == changes_ &&
           TContext::Epoch(TContext::spVars) == vars_epoch_ && TContext::Epoch(TContext::spOther) == other_epoch_ &&
           TreeEdits() == edits_;
  }
  // Runs the call as TValueFunction::Evaluate would, in the context it fits.
  virtual TValuePtr<> Run(TValueFunction* call, TContext* context) = 0;
  // The call's quick runs (TFunctionDecl::NumberRun, TruthRun), in the context it fits.
  virtual bool Number(TContext* context, int32_t depth_left, bool only_new, Extended& number) = 0;
  virtual bool Truth(TContext* context, int32_t depth_left, bool& truth) = 0;

  // A run of the plan is under way on this thread (a call may come to itself again through its
  // arguments): the call keeps the plan until it ends.
  bool Running() const { return running_ != 0; }

protected:
  // Marks a run for its lifetime.
  class TRunning {
  public:
    explicit TRunning(TCallPlan& plan) : plan_(plan) { ++plan_.running_; }
    ~TRunning() { --plan_.running_; }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

  private:
    TCallPlan& plan_;
  };

  // Notes the context and both epochs as they stand now: the plan is made in that state.
  void MadeFor(const TContext* context) {
    serial_ = context->Serial();
    changes_ = context->Changes();
    vars_epoch_ = TContext::Epoch(TContext::spVars);
    other_epoch_ = TContext::Epoch(TContext::spOther);
    edits_ = TreeEdits();
  }

private:
  uint64_t serial_ = 0;
  uint64_t changes_ = 0;
  uint64_t vars_epoch_ = 0;
  uint64_t other_epoch_ = 0;
  uint64_t edits_ = 0;
  int32_t running_ = 0;
};

// Makes the plan of a call for the context (nil when the call has none); the declaration it
// found for the call decides. Installed once, by the module whose declarations it plans.
using TPlanMaker = std::unique_ptr<TCallPlan> (*)(TValueFunction* call, TContext* context);
void SetPlanMaker(TPlanMaker maker);
TPlanMaker PlanMaker();

// The run of an error raised inside a call's own work, as TValueFunction::Evaluate passes it on:
// control flow unchanged, a script error without position placed at the call's end (the same error,
// its class kept), any other
// error of the error hierarchy as "Внутренняя ошибка скрипта" there. Call it inside a catch block.
[[noreturn]] void RethrowAsCall(int32_t end_pos);

// Counts calls as running on this thread for its lifetime, as that many nested calls would: a
// plan that runs an argument's call for itself stands where the calls between them would stand.
class TCallNestingBoost {
public:
  explicit TCallNestingBoost(int32_t levels) : levels_(levels) { call_nesting += levels; }
  ~TCallNestingBoost() { call_nesting -= levels_; }
  TCallNestingBoost(const TCallNestingBoost&) = delete;
  TCallNestingBoost& operator=(const TCallNestingBoost&) = delete;

private:
  int32_t levels_;
};

}  // namespace qx
