// The two transports the client application owns, both over the FIFO of messages posted to the
// application window.
//
// TClientCoreTransport joins the client half and the server half. In a local start both halves
// register their handlers on this one transport: a call is dispatched to its handler at once,
// nested in the caller, after every message posted earlier has been handled; every other message
// is posted as window message 1034 and dispatched later by the loop, in order; after a call
// returns, the posts made meanwhile are handled before the caller goes on. So posts and calls
// between the halves keep the order they were issued in.
//
// In a remote start the same transport writes each packed message as one cell to a TCP socket
// (TTransportClient) and a receiving thread (TRecvThread) reads the cells: while a call waits, each
// packet is handed to that call (Receive); outside a call the thread posts it as 1034. When the
// connection ends by itself, the thread's end posts 1034 kind 2 and the main thread calls
// OnDisconnect; a Disconnect the program asks for announces nothing.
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
// A call waits at most ReplyTimeoutMs for its reply (one deadline, see TCustomTransport), and a
// connection lost while it waits ends it at once with "Не дождались ответа", before the
// connection-lost notice reaches the loop. A damaged message outside a call is logged (channel
// "Transport") and dropped, never raised into the loop.
//
// Everything runs on the main thread, except PostToMainThread and NotifyDisconnect, which the
// receiving thread calls: PostedCount is atomic. The call-open flag and the packet in hand-over are
// decided and cleared under one lock, so that no packet waits for a call that is over: a packet
// that a call did not take when it ended is posted, or dropped when it is a reply (its call is
// over, and no later call looks for it). A reply that reaches the loop is dropped too, never
// dispatched as a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/ui/messages.h"
#include "runtime/transport/sock_transport.h"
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

class TRecvThread;

// How long a remote call waits for its reply (ReplyTimeoutMs of the core transport).
constexpr int32_t kRemoteReplyTimeoutMs = 1200000;

class TClientCoreTransport : public TCustomTransport {
  QX_CLASS(TClientCoreTransport, TCustomTransport)

public:
  explicit TClientCoreTransport(TComponent* owner);
  ~TClientCoreTransport() override;

  // True in a local start; set by the application each time a session starts, cleared by Connect
  // and when the session ends.
  bool Local = false;
  // True while a Call of this transport runs (false again while its request is dispatched).
  bool InCall() const { return in_call_; }
  // Called on the main thread when the connection to the server was lost.
  std::function<void(TObject* sender)> OnDisconnect;

  // In local mode: step 1 of a call waits for earlier posts, then dispatches the request at once;
  // after a call that returned, the posts made meanwhile are handled. InCall is cleared at the end,
  // also on failure. A handler's exception reaches the caller with its own class and quiet flag.
  // In remote mode the receiving thread's call-open flag is set for the run (restored at the end,
  // also on failure), so that the packets arriving meanwhile go to this call.
  TObjMaker& Call(std::string_view handler_name, int32_t command, TTransportParams params) override;
  using TCustomTransport::Call;

  // Posts the message as 1034 (kind 1) and takes it over; PostedCount goes up by one.
  void PostToMainThread(PObj& message);
  // 1034 only (else nothing): kind 1 counts PostedCount down and dispatches the message (in remote
  // mode a reply is dropped instead), which is freed afterwards; kind 2 calls OnDisconnect.
  // Handled for every 1034.
  void HandleAppMessage(TMessage& msg, bool& handled);

  // Transport messages posted as 1034 and not yet handled. Exact across threads; it never goes
  // below 0, and a session start sets it back to 0 (ResetPostedCount), so that a local start never
  // waits for posts that belong to an earlier session.
  int32_t PostedCount() const { return posted_count_.load(); }
  void ResetPostedCount() { posted_count_.store(0); }
  // The in-process calls now waiting for their reply, the innermost last.
  int InProcessCalls() const { return static_cast<int>(in_process_calls_.size()); }

  // A new socket on common\NetworkPort (11000) connected to the address (a host name or dotted
  // address, optionally ":" and a port), the STR cell "client" sent, no-delay on, the receiving
  // thread started; active. A connection that took more than 2000 ms is logged on "Connect".
  void Connect(std::string_view address);
  bool IsConnected() const;
  // Stops receiving and makes the transport inactive; announces nothing.
  void Disconnect();
  // The thread stopped and waited for, the socket disconnected (kept until the next Connect);
  // nothing announced.
  void StopReceiver();
  // Posts 1034 kind 2 when OnDisconnect is set, unless StopReceiver runs (the receiving thread's
  // end).
  void NotifyDisconnect();
  TTransportClient* Socket() const { return socket_.get(); }
  TRecvThread* Receiver() const { return receiver_.get(); }

protected:
  // 1. The reply of an in-process call: kept in its record, taken over.
  // 2. Remote mode: one cell on the socket; the message stays the caller's.
  // 3. Local, a request of a waiting call: pumps earlier posts, then dispatches at once.
  // 4. Local, anything else: PostToMainThread.
  void Send(PObj& message, int32_t call_id) override;
  // Local mode: the reply of the last in-process dispatch. Remote mode: the next packet of the
  // receiving thread, "Не дождались ответа" when none came within wait_ms or the connection is
  // gone.
  PObj Receive(int32_t wait_ms) override;

private:
  struct TInProcessCall {
    int32_t CallId;
    PObj Request;  // the caller's
    TObjHolder Reply;
  };
  TInProcessCall* FindPendingCall(int32_t call_id) const;
  // Runs the loop while posts are pending; stops when a round handles none of them.
  void PumpPosted();
  // A packet that arrived for a call that ended without it: a reply is dropped, anything else posted.
  void KeepLatePacket(PObj packet);

  bool in_call_ = false;
  std::vector<TInProcessCall*> in_process_calls_;  // records live in the frames of Send
  TObjHolder last_reply_;
  std::atomic<int32_t> posted_count_{0};
  std::unique_ptr<TTransportClient> socket_;
  std::unique_ptr<TRecvThread> receiver_;
  // Set while StopReceiver runs: the thread's end announces nothing.
  std::atomic<bool> quiet_end_{false};
};

// The receiving thread of a remote start: reads cells from the socket, hands each to a waiting call
// or posts it to the main thread, and announces its end through the transport's NotifyDisconnect.
class TRecvThread : public TThread {
public:
  // Not started; named "Приемный поток транспорта" (cut to what the system keeps).
  TRecvThread(TClientCoreTransport* transport, TTransportClient* socket);
  // Asks the thread to stop, releases a hand-over it waits in, waits for it; a packet still held is
  // freed.
  ~TRecvThread() override;

  TClientCoreTransport* const Transport;
  TTransportClient* const Socket;

  // Main thread, around a remote call: sets the call-open flag and answers its previous value.
  bool OpenCall();
  // Puts the flag back to previous. When that closes it while a packet waits in the hand-over, the
  // packet is answered (the caller's) and the thread released; else nil.
  PObj CloseCall(bool previous);
  bool CallOpen() const;
  // Waits for a packet (timeout_ms; 0 or less: without limit), takes it and releases the thread;
  // "Не дождались ответа" when none came in time, and at once when the thread has ended (the
  // connection is gone). The packet is the caller's.
  PObj WaitPacket(int32_t timeout_ms);

protected:
  void Execute() override;

private:
  // One round: a cell read and handed over or posted.
  void ReceiveOne();

  mutable std::mutex hand_;  // guards call_open_, packet_ and ended_
  bool call_open_ = false;
  bool ended_ = false;  // the loop is over: no packet comes any more
  PCell packet_ = nullptr;
  TEvent packet_ready_{false, false};
  TEvent packet_taken_{false, false};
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
