// What blocks and loops share with the plans that run them (call_plans.h): the context a block
// keeps between its runs, the run of a block's statements, and the loops' own variables.
#pragma once

#include <memory>

#include "script/core/contexts.h"

namespace qx {

// The block's context, kept on the block's call between runs while its statements leave it bare
// (no variable, function or module added to it): it is then the same as a new one below the next
// run's context. A run that finds none kept (the first, or one inside a run of the same block)
// makes its own.
class TKeptBlockContext {
public:
  TKeptBlockContext(const TParams& params, TContext* parent) : params_(params) {
    if (params.KeptBy == &kMaker && params.Kept != nullptr) {
      context_.reset(static_cast<TContext*>(params.Kept.release()));
      params.KeptBy = nullptr;
      context_->Rebind(parent);
    } else {
      context_ = std::make_unique<TContext>(parent);
    }
  }
  ~TKeptBlockContext() {
    if (context_->IsBare() && params_.Kept == nullptr) {
      params_.Kept = std::move(context_);
      params_.KeptBy = &kMaker;
    }
  }
  TKeptBlockContext(const TKeptBlockContext&) = delete;
  TKeptBlockContext& operator=(const TKeptBlockContext&) = delete;
  TContext* get() const { return context_.get(); }

private:
  static constexpr char kMaker = 0;
  const TParams& params_;
  std::unique_ptr<TContext> context_;
};

// Each non-nil element of the list from the one at 'first' on evaluated in the context, in order;
// the last result.
TValuePtr<> RunStatements(TValueListCustom* list, TContext* context, size_t first = 0);

// The loops' own variables, their item keys made once.
const TVarKey& ResultVar();
const TVarKey& CurVar();
// What a loop answers: its $RESULT.
TValuePtr<> LoopResult(TContext& loop);

}  // namespace qx
