// The hub of the application window's messages and the deferred calls of the main thread.
//
// TAppSignals is the platform application's message event: every message posted to the
// application window passes it first. Window message 32439 carries a deferred parameterless
// method call (wParam the method's code, lParam the object it runs on); the hub runs it and
// swallows what it raises. Every other message is passed on through MessageSignal, whose receivers
// (the client application and, through it, its transports) may mark it handled. A packed transport
// message (1034 kind 1, 1035) that nobody handled is freed here, so that none is lost to a leak
// while no application listens.
//
// The platform's message event sees the messages posted to every window, without the window: the
// numbers 1034, 1035 and 32439 belong to the application window, and no control posts them.
//
// PostCall posts a call every time; PostCallOnce keeps at most one call per pair (method, object)
// pending. An object that goes away while calls of it are still posted revokes them (Revoke): they
// are dropped when they arrive, and calls posted for a new object at the same address after that
// run as usual (the queue is in order, so the revoked ones arrive first). PostCall may be used
// from any thread; PostCallOnce, Revoke and the rest from the main thread only.
//
// The one instance lives between the unit's initialization and finalization ("ApplicationSignals").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/components/signals.h"
#include "platform/ui/messages.h"

namespace qx {

constexpr uint32_t WM_QX_DEFERRED_CALL = 32439;

// A parameterless method of an object, kept as a pair (code, object) that identifies it.
struct TDeferredCall {
  using TCode = void (*)(TObject* object);
  TCode Code = nullptr;
  TObject* Object = nullptr;
  bool operator==(const TDeferredCall&) const = default;
};

namespace deferred_detail {
template <class M>
struct MethodClass;
template <class C>
struct MethodClass<void (C::*)()> {
  using type = C;
};
}  // namespace deferred_detail

// The method M (a member void ()) of object.
template <auto M>
TDeferredCall DeferredMethod(typename deferred_detail::MethodClass<decltype(M)>::type* object) {
  using C = typename deferred_detail::MethodClass<decltype(M)>::type;
  TDeferredCall call;
  call.Code = [](TObject* o) { (static_cast<C*>(o)->*M)(); };
  call.Object = object;
  return call;
}

// The record MessageSignal is emitted with (as the parameter, a pointer to it).
struct TAppMessage {
  TMessage* Msg = nullptr;
  bool Handled = false;
};

class TAppSignals : public TObject {
public:
  // Installs HandleMessage as the platform application's message event when there is one.
  TAppSignals();
  // Takes the message event back.
  ~TAppSignals() override;
  TAppSignals(const TAppSignals&) = delete;
  TAppSignals& operator=(const TAppSignals&) = delete;

  TSignal* MessageSignal() const { return message_signal_.get(); }

  // Posts 32439 for the call; each post runs once.
  void PostCall(const TDeferredCall& call);
  // Nothing while the same pair is pending; else PostCall and the pair is kept pending.
  void PostCallOnce(const TDeferredCall& call);
  // Every call of the object posted so far and not yet run is dropped when it arrives.
  void Revoke(const TObject* object);
  // Calls of the object posted and not yet run (revoked ones included).
  int32_t CallsInFlight(const TObject* object) const;
  const std::vector<TDeferredCall>& PendingCalls() const { return pending_calls_; }

  // The platform application's message event.
  void HandleMessage(TMessage& msg, bool& handled);
  // Installs HandleMessage on the platform application (after the UI started later than the hub).
  void Install();

private:
  std::unique_ptr<TSignal> message_signal_;
  using TCallKey = std::pair<TDeferredCall::TCode, const TObject*>;
  // Whether the arriving call runs: false for a revoked one. Counts it as arrived either way.
  bool TakeArrived(const TDeferredCall& call);

  std::vector<TDeferredCall> pending_calls_;
  // Posted and not yet arrived, per call; of those, the number revoked.
  mutable std::mutex in_flight_lock_;
  std::map<TCallKey, int32_t> in_flight_;
  std::map<TCallKey, int32_t> revoked_;
  bool installed_ = false;
};

// The hub between the unit's initialization and finalization; nil outside.
TAppSignals* AppSignals();
void AppSignalsInitialize();
void AppSignalsFinalize();

}  // namespace qx
