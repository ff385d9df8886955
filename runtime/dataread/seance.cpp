#include "runtime/dataread/seance.h"

#include <exception>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/values/session_context.h"
#include "platform/scope_close.h"
#include "storage/obj_service.h"

namespace qx {

namespace {

// Makes a context the thread's for a scope and puts the previous one back.
class TThreadContextSwap {
public:
  explicit TThreadContextSwap(TSessionContext* context) : previous_(ThreadContext()) { SetThreadContext(context); }
  ~TThreadContextSwap() { SetThreadContext(previous_); }
  TThreadContextSwap(const TThreadContextSwap&) = delete;
  TThreadContextSwap& operator=(const TThreadContextSwap&) = delete;

private:
  TSessionContext* previous_;
};

}  // namespace

TSCSeance::TSCSeance() = default;

// The context releases the state of a read still open.
TSCSeance::~TSCSeance() = default;

TState2* TSCSeance::State() const { return count_ > 0 && context_ != nullptr ? context_->State() : nullptr; }

void TSCSeance::Begin(bool modify) {
  if (count_ == 0) {
    if (modify) RaiseError("попытка нетранзакционного открытия сессии модификации...");
    if (ObjService() == nullptr) RaiseError("not assigned(ObjService)");
    std::unique_ptr<TState2> state = ObjService()->NewReadState();
    if (context_ == nullptr) context_ = std::make_unique<TSessionContext>(ServerId, false);
    context_->PushBlock(std::move(state));
  } else if (modify) {
    RaiseError("Недопустимо модифицировать в состоянии чтения");
  }
  ++count_;
}

void TSCSeance::EndRead() { End(false); }

void TSCSeance::End(bool) {
  if (count_ == 0) RaiseError("Ошибка счетчика");
  if (--count_ > 0) return;
  TThreadContextSwap swap(context_.get());
  try {
    context_->CloseBlock(true);
  } catch (...) {
    // A failing close leaves its block current: drop it, so that the seance is idle again.
    if (context_->BlockDepth() > 0) (void)context_->PopBlock(false);
    throw;
  }
}

TSeanceRead::TSeanceRead(TSCSeance& seance) : seance_(seance), exceptions_(ExceptionsInFlight()) {
  seance_.Begin(false);
}

TSeanceRead::~TSeanceRead() noexcept(false) {
  CloseOnScopeExit(
      exceptions_, [this] { seance_.EndRead(); },
      [](const std::exception& e) { TSysLog::WriteTo("TSCSeance: EndRead при выходе по ошибке: ", e.what()); });
}

}  // namespace qx
