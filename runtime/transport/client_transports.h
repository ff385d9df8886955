// The two transports the client application owns, both over the FIFO of messages posted to the
// application window.
//
// TClientCoreTransport joins the client half and the server half. In a local start both halves
// register their handlers on this one transport: a call is dispatched to its handler at once,
// nested in the caller, after every message posted earlier has been handled; every other message
// is posted as window message 1034 and dispatched later by the loop, in order; after a call
// returns, the posts made meanwhile are handled before the caller goes on. So posts and calls
// between the halves keep the order they were issued in. Remote mode (the socket and its
// receiving thread) is not here yet: sending in remote mode raises.
//
// TLoobBackTransport carries deferred messages from the main thread to itself (window message
// 1035): an object registers a handler under its name and posts commands to itself that run later
// from the loop; when the object has gone by then, the message is dropped.
//
// Window messages, posted to the application window:
//   1034  wParam a packed transport message (handed over), lParam 1; or wParam 0, lParam 2: the
//         connection to the server was lost
//   1035  wParam a packed transport message (handed over), lParam 0
// The receiver of a posted message owns its packed message; HandleAppMessage frees it after the
// dispatch, also when the handler raised (the exception goes on to the loop's error handling).
//
// Everything runs on the main thread, except PostToMainThread and NotifyDisconnect, which any
// thread may call: PostedCount is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "runtime/transport/transport.h"

namespace qx {

class TObjectHandle;

constexpr uint32_t WM_QX_TRANSPORT = 1034;
constexpr uint32_t WM_QX_LOOPBACK = 1035;
// lParam of 1034.
constexpr intptr_t kTransportPosted = 1;
constexpr intptr_t kTransportLost = 2;

// The application window that 1034 and 1035 go to; 0 without a UI (nothing is delivered then).
HWND AppWindowHandle();
// Posts a packed message to the application window and takes it over; frees it when the post
// fails (no application window).
void PostPackedMessage(uint32_t msg, PObj& message, intptr_t lparam);

class TClientCoreTransport : public TCustomTransport {
  QX_CLASS(TClientCoreTransport, TCustomTransport)

public:
  explicit TClientCoreTransport(TComponent* owner);
  ~TClientCoreTransport() override;

  // True in a local start; set by the application each time a session starts.
  bool Local = false;
  // True while a Call of this transport runs (false again while its request is dispatched).
  bool InCall() const { return in_call_; }
  // Called on the main thread when the connection to the server was lost.
  std::function<void(TObject* sender)> OnDisconnect;

  // In local mode: step 1 of a call waits for earlier posts, then dispatches the request at once;
  // after a call that returned, the posts made meanwhile are handled. InCall is cleared at the end,
  // also on failure. A handler's exception reaches the caller with its own class and quiet flag.
  TObjMaker& Call(std::string_view handler_name, int32_t command, TTransportParams params) override;
  using TCustomTransport::Call;

  // Posts the message as 1034 (kind 1) and takes it over; PostedCount goes up by one.
  void PostToMainThread(PObj& message);
  // 1034 only (else nothing): kind 1 counts PostedCount down and dispatches the message, which is
  // freed afterwards; kind 2 calls OnDisconnect. Handled for every 1034.
  void HandleAppMessage(TMessage& msg, bool& handled);

  // Transport messages posted as 1034 and not yet handled. Exact across threads; it never goes
  // below 0, and a session start sets it back to 0 (ResetPostedCount), so that a local start never
  // waits for posts that belong to an earlier session.
  int32_t PostedCount() const { return posted_count_.load(); }
  void ResetPostedCount() { posted_count_.store(0); }
  // The in-process calls now waiting for their reply, the innermost last.
  int InProcessCalls() const { return static_cast<int>(in_process_calls_.size()); }

  // Nothing to connect to yet: there is no socket, so the transport is never connected.
  bool IsConnected() const { return false; }
  // Stops receiving and makes the transport inactive; announces nothing.
  void Disconnect();
  void StopReceiver() {}
  // Posts 1034 kind 2 when OnDisconnect is set (the receiving thread's end).
  void NotifyDisconnect();

protected:
  // 1. The reply of an in-process call: kept in its record, taken over.
  // 2. Remote mode: raises (no socket yet).
  // 3. Local, a request of a waiting call: pumps earlier posts, then dispatches at once.
  // 4. Local, anything else: PostToMainThread.
  void Send(PObj& message, int32_t call_id) override;
  // Local mode: the reply of the last in-process dispatch; remote mode raises.
  PObj Receive() override;

private:
  struct TInProcessCall {
    int32_t CallId;
    PObj Request;  // the caller's
    TObjHolder Reply;
  };
  TInProcessCall* FindPendingCall(int32_t call_id) const;
  // Runs the loop while posts are pending; stops when a round handles none of them.
  void PumpPosted();

  bool in_call_ = false;
  std::vector<TInProcessCall*> in_process_calls_;  // records live in the frames of Send
  TObjHolder last_reply_;
  std::atomic<int32_t> posted_count_{0};
};

// The loop-back transport: posts only, never calls (Receive answers nil).
class TLoobBackTransport : public TCustomTransport {
  QX_CLASS(TLoobBackTransport, TCustomTransport)

public:
  explicit TLoobBackTransport(TComponent* owner);
  ~TLoobBackTransport() override;

  // 1035 only: dispatches the message, frees it afterwards; handled.
  void HandleAppMessage(TMessage& msg, bool& handled);

  // The object's handler name: its handle in the process-wide table as 8 upper-case hexadecimal
  // digits; "00000000" for an object without a handle, which no one can register.
  static std::string NameOf(const TObject* object);
  // Registers the handler under NameOf (object); an object without a handle gets one for the time
  // it stays registered here.
  void RegisterObject(const TObject* object, TMessageHandler handler);
  void PostToObject(const TObject* object, int32_t command, TTransportParams params = {});
  void PostToObject(const TObject* object, int32_t command, std::initializer_list<TMakerValue> params) {
    PostToObject(object, command, TTransportParams(params.begin(), params.size()));
  }
  // Takes the name off; messages still on their way to it are dropped when they arrive.
  void UnregisterObject(const TObject* object);

protected:
  // Posts 1035 and takes the message over.
  void Send(PObj& message, int32_t call_id) override;

private:
  std::map<const TObject*, std::unique_ptr<TObjectHandle>> own_handles_;
};

// Lets the loop-back transport handle an application-window message and, when it did not, the core
// transport: how the client application passes them on. Either may be nil.
void RouteAppMessage(TLoobBackTransport* loop_back, TClientCoreTransport* core, TMessage& msg, bool& handled);

}  // namespace qx
