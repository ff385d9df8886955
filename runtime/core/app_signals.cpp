/*
 * Routes the messages of the application window and runs the method calls posted through it.
 * Install hooks HandleMessage into Application, which splits the traffic: a deferred call is run
 * here, and everything else goes out through MessageSignal. PostCall counts each call before
 * posting it and TakeArrived counts it down on arrival, so Revoke can cancel calls already in the
 * queue. The two count maps are shared between threads under in_flight_lock_, while pending_calls_
 * has no lock and belongs to the main thread.
 */
#include "runtime/core/app_signals.h"

#include <algorithm>
#include <memory>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "platform/ui/forms.h"
#include "runtime/transport/client_transports.h"

namespace qx {

namespace {

std::unique_ptr<TAppSignals> g_app_signals;

}  // namespace

TAppSignals::TAppSignals() : message_signal_(std::make_unique<TSignal>(nullptr)) { Install(); }

TAppSignals::~TAppSignals() {
  // The installed handler captures this, so it must be detached before the hub goes. A hub that
  // never installed itself leaves OnMessage alone.
  if (installed_ && Application != nullptr) Application->OnMessage = nullptr;
}

void TAppSignals::Install() {
  // Without an application installed_ stays false, so a later Install can still succeed; once
  // installed, further calls do nothing.
  if (installed_ || Application == nullptr) return;
  Application->OnMessage = [this](TMessage& msg, bool& handled) { HandleMessage(msg, handled); };
  installed_ = true;
}

void TAppSignals::PostCall(const TDeferredCall& call) {
  const HWND window = Application != nullptr ? Application->Handle() : 0;
  if (window == 0) RaiseError("Нет окна приложения для отложенного вызова");
  {
    // Counted before PostMessage, because another thread may receive the message at once, and
    // TakeArrived would take an uncounted call for one posted by hand.
    std::lock_guard<std::mutex> guard(in_flight_lock_);
    ++in_flight_[{call.Code, call.Object}];
  }
  PostMessage(window, WM_QX_DEFERRED_CALL, reinterpret_cast<uintptr_t>(call.Code),
              reinterpret_cast<intptr_t>(call.Object));
}

void TAppSignals::Revoke(const TObject* object) {
  std::lock_guard<std::mutex> guard(in_flight_lock_);
  // The revoked count is set to the whole in-flight count, not added to it, so revoking twice does
  // not count a call twice.
  for (const auto& [key, count] : in_flight_)
    if (key.second == object) revoked_[key] = count;
  std::erase_if(pending_calls_, [object](const TDeferredCall& call) { return call.Object == object; });
}

int32_t TAppSignals::CallsInFlight(const TObject* object) const {
  std::lock_guard<std::mutex> guard(in_flight_lock_);
  int32_t count = 0;
  for (const auto& [key, n] : in_flight_)
    if (key.second == object) count += n;
  return count;
}

bool TAppSignals::TakeArrived(const TDeferredCall& call) {
  std::lock_guard<std::mutex> guard(in_flight_lock_);
  // With two calls posted, Revoke, then one more post, in_flight_ holds 3 and revoked_ 2: the
  // first two arrivals return false and the third returns true.
  const TCallKey key{call.Code, call.Object};
  auto flying = in_flight_.find(key);
  // A message posted by hand (not through PostCall) was never counted: it runs.
  if (flying == in_flight_.end()) return true;
  if (--flying->second == 0) in_flight_.erase(flying);
  auto revoked = revoked_.find(key);
  if (revoked == revoked_.end()) return true;
  if (--revoked->second == 0) revoked_.erase(revoked);
  return false;
}

void TAppSignals::PostCallOnce(const TDeferredCall& call) {
  if (std::find(pending_calls_.begin(), pending_calls_.end(), call) != pending_calls_.end()) return;
  PostCall(call);
  pending_calls_.push_back(call);
}

void TAppSignals::HandleMessage(TMessage& msg, bool& handled) {
  if (msg.Msg != WM_QX_DEFERRED_CALL) {
    // The record lives on this stack frame, so receivers may use the pointer only during the emit.
    // Handled goes in with the caller's value and comes back with theirs.
    TAppMessage record{&msg, handled};
    message_signal_->Emit(reinterpret_cast<intptr_t>(&record));
    handled = record.Handled;
    const bool carries_message =
        msg.Msg == WM_QX_LOOPBACK || (msg.Msg == WM_QX_TRANSPORT && msg.LParam == kTransportPosted);
    if (!handled && carries_message && msg.WParam != 0) {
      TObjHolder unhandled(reinterpret_cast<PObj>(msg.WParam));
      // Cleared because the holder gives the object up at the end of this block, and the message
      // must not go on carrying its address.
      msg.WParam = 0;
      handled = true;
    }
    return;
  }
  TDeferredCall call;
  call.Code = reinterpret_cast<TDeferredCall::TCode>(msg.WParam);
  call.Object = reinterpret_cast<TObject*>(msg.LParam);
  handled = true;
  // A revoked call leaves before pending_calls_ is touched: an equal pair found there now would
  // belong to a newer call.
  if (!TakeArrived(call)) return;
  auto it = std::find(pending_calls_.begin(), pending_calls_.end(), call);
  // Removed before the call runs, so that the method can post itself again with PostCallOnce.
  if (it != pending_calls_.end()) pending_calls_.erase(it);
  if (call.Code == nullptr) return;
  try {
    call.Code(call.Object);
  } catch (...) {
    // A deferred call's failure is its own: the loop goes on and nothing is shown.
  }
}

TAppSignals* AppSignals() { return g_app_signals.get(); }

void AppSignalsInitialize() { g_app_signals = std::make_unique<TAppSignals>(); }

void AppSignalsFinalize() { g_app_signals.reset(); }

}  // namespace qx
