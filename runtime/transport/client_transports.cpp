#include "runtime/transport/client_transports.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/mm_bridge.h"
#include "model/atoms/object_handles.h"
#include "platform/clock.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

const char kNotConnected[] = "Нет соединения с сервером";
const char kNoAnswer[] = "Не дождались ответа";
const char kClientHello[] = "client";
const char kLogChannel[] = "Transport";
constexpr uint32_t kSlowConnectMs = 2000;

}  // namespace

HWND AppWindowHandle() { return Application != nullptr ? Application->Handle() : 0; }

void PostPackedMessage(uint32_t msg, PObj& message, intptr_t lparam) {
  TObjHolder held(message);
  message = nullptr;
  const HWND window = AppWindowHandle();
  if (window == 0) return;
  if (PostMessage(window, msg, reinterpret_cast<uintptr_t>(held.get()), lparam)) held.release();
}

// --- TClientCoreTransport ---

TClientCoreTransport::TClientCoreTransport(TComponent* owner) : TCustomTransport(owner) {
  ReplyTimeoutMs = kRemoteReplyTimeoutMs;
}

TClientCoreTransport::~TClientCoreTransport() {
  Destroying();
  StopReceiver();
}

TClientCoreTransport::TInProcessCall* TClientCoreTransport::FindPendingCall(int32_t call_id) const {
  for (TInProcessCall* record : in_process_calls_)
    if (record->CallId == call_id) return record;
  return nullptr;
}

void TClientCoreTransport::PumpPosted() {
  int32_t before = -1;
  while (Application != nullptr && posted_count_.load() > 0 && posted_count_.load() != before) {
    before = posted_count_.load();
    Application->ProcessMessages();
  }
}

void TClientCoreTransport::Send(PObj& message, int32_t call_id) {
  if (call_id != 0) {
    if (TInProcessCall* record = FindPendingCall(call_id)) {
      record->Reply.reset(message);
      message = nullptr;
      return;
    }
  }
  if (!Local) {
    if (socket_ == nullptr) RaiseError(kNotConnected);
    socket_->SendCell(message);
    return;
  }
  if (in_call_) {
    // Every message posted before this request is handled first, so that the order between posts
    // and calls holds across the two halves.
    PumpPosted();
    TInProcessCall record{call_id, message, TObjHolder()};
    in_process_calls_.push_back(&record);
    in_call_ = false;
    struct TRestore {
      TClientCoreTransport* self;
      TInProcessCall* record;
      ~TRestore() {
        auto& calls = self->in_process_calls_;
        calls.erase(std::remove(calls.begin(), calls.end(), record), calls.end());
        self->in_call_ = true;
      }
    } restore{this, &record};
    Dispatch(record.Request);
    last_reply_.reset(record.Reply.release());
    return;
  }
  PostToMainThread(message);
}

PObj TClientCoreTransport::Receive(int32_t wait_ms) {
  if (Local) return last_reply_.release();
  if (receiver_ == nullptr) RaiseError(kNoAnswer);
  return receiver_->WaitPacket(wait_ms);
}

void TClientCoreTransport::KeepLatePacket(PObj packet) {
  TObjHolder held(packet);
  try {
    // A reply whose call is over: no call will ever look for it; Dispatch logs and drops it.
    const TTransportMessageInfo info = ReadTransportMessage(held.get());
    if (info.IsReply) {
      DispatchChecked(held.get(), info);
      return;
    }
  } catch (const EQXException& e) {
    // A damaged message: nobody could read it later either.
    TSysLog::WriteTo(kLogChannel, e.Message());
    return;
  }
  PostToMainThread(held.ref());
}

TObjMaker& TClientCoreTransport::Call(std::string_view handler_name, int32_t command, TTransportParams params) {
  const bool outer = in_call_;
  in_call_ = true;
  struct TRestore {
    bool& flag;
    bool value;
    ~TRestore() { flag = value; }
  } restore{in_call_, outer};
  if (!Local && receiver_ != nullptr) {
    // Packets that arrive while the call runs are its own; one that came as it ended is kept.
    struct TCallWindow {
      TClientCoreTransport* self;
      TRecvThread* receiver;
      bool previous;
      ~TCallWindow() {
        if (PObj late = receiver->CloseCall(previous)) self->KeepLatePacket(late);
      }
    } window{this, receiver_.get(), receiver_->OpenCall()};
    return TCustomTransport::Call(handler_name, command, params);
  }
  TObjMaker& reply = TCustomTransport::Call(handler_name, command, params);
  // The posts the handler made are handled before the caller goes on.
  if (Local) PumpPosted();
  return reply;
}

void TClientCoreTransport::PostToMainThread(PObj& message) {
  // Counted first: the main loop may take the message before PostMessage returns.
  posted_count_.fetch_add(1);
  TObjHolder held(message);
  message = nullptr;
  const HWND window = AppWindowHandle();
  if (window != 0 && PostMessage(window, WM_QX_TRANSPORT, reinterpret_cast<uintptr_t>(held.get()), kTransportPosted)) {
    held.release();
    return;
  }
  posted_count_.fetch_sub(1);
}

void TClientCoreTransport::HandleAppMessage(TMessage& msg, bool& handled) {
  if (msg.Msg != WM_QX_TRANSPORT) return;
  handled = true;
  if (msg.LParam == kTransportPosted) {
    TObjHolder message(reinterpret_cast<PObj>(msg.WParam));
    msg.WParam = 0;
    int32_t count = posted_count_.load();
    while (count > 0 && !posted_count_.compare_exchange_weak(count, count - 1)) {
    }
    TTransportMessageInfo info;
    try {
      info = ReadTransportMessage(message.get());
    } catch (const EQXException& e) {
      // A damaged message that no call waits for is the peer's fault, not the user's: logged and
      // dropped, never raised into the loop (whose handler would show it and report a snapshot).
      TSysLog::WriteTo(kLogChannel, e.Message());
      return;
    }
    // A reply that reached the loop came after its call was over: Dispatch drops it, never
    // answering it as if it were a request.
    DispatchChecked(message.get(), info);
  } else if (msg.LParam == kTransportLost) {
    if (OnDisconnect) OnDisconnect(this);
  }
}

void TClientCoreTransport::Connect(std::string_view address) {
  SocketStartup();
  StopReceiver();
  socket_.reset();
  auto socket = std::make_unique<TTransportClient>();
  socket->Port = QXGlobalInfo().NetworkPort();
  const uint32_t start = GetTickCount();
  socket->Connect(address);
  {
    TCellHolder hello(StrCell(kClientHello));
    socket->SendCell(hello.get());
  }
  const uint32_t took = TicksElapsed(start, GetTickCount());
  if (took > kSlowConnectMs)
    TSysLog::WriteTo("Connect", Format("Внимание: Соединение происходило долго: %d мсек", {static_cast<int32_t>(took)}));
  socket->SetNoDelay(true);
  socket_ = std::move(socket);
  receiver_ = std::make_unique<TRecvThread>(this, socket_.get());
  receiver_->Start();
  // A connection is a remote start: whatever session ran before was local or is over.
  Local = false;
  Active = true;
}

bool TClientCoreTransport::IsConnected() const { return socket_ != nullptr && socket_->Connected(); }

void TClientCoreTransport::Disconnect() {
  StopReceiver();
  Active = false;
}

void TClientCoreTransport::StopReceiver() {
  if (receiver_ == nullptr) return;
  quiet_end_.store(true);
  std::unique_ptr<TRecvThread> receiver = std::move(receiver_);
  receiver->Terminate();
  socket_->Disconnect();
  receiver.reset();
  quiet_end_.store(false);
}

void TClientCoreTransport::NotifyDisconnect() {
  if (!OnDisconnect || quiet_end_.load()) return;
  const HWND window = AppWindowHandle();
  if (window != 0) PostMessage(window, WM_QX_TRANSPORT, 0, kTransportLost);
}

// --- TRecvThread ---

TRecvThread::TRecvThread(TClientCoreTransport* transport, TTransportClient* socket)
    : Transport(transport), Socket(socket) {
  SetName("Приемный поток транспорта");
}

TRecvThread::~TRecvThread() {
  Terminate();
  if (Started()) {
    packet_taken_.SetEvent();
    WaitFor();
  }
  CellFree(packet_);
}

bool TRecvThread::OpenCall() {
  std::lock_guard<std::mutex> lock(hand_);
  const bool previous = call_open_;
  call_open_ = true;
  return previous;
}

PObj TRecvThread::CloseCall(bool previous) {
  std::lock_guard<std::mutex> lock(hand_);
  call_open_ = previous;
  if (call_open_ || packet_ == nullptr) return nullptr;
  PObj late = packet_;
  packet_ = nullptr;
  packet_ready_.ResetEvent();
  packet_taken_.SetEvent();
  return late;
}

bool TRecvThread::CallOpen() const {
  std::lock_guard<std::mutex> lock(hand_);
  return call_open_;
}

PObj TRecvThread::WaitPacket(int32_t timeout_ms) {
  const uint32_t wait = timeout_ms <= 0 ? INFINITE : static_cast<uint32_t>(timeout_ms);
  {
    std::lock_guard<std::mutex> lock(hand_);
    // The connection is gone: nothing can come any more.
    if (ended_ && packet_ == nullptr) RaiseError(kNoAnswer);
  }
  if (packet_ready_.WaitFor(wait) != wrSignaled) RaiseError(kNoAnswer);
  PObj packet = nullptr;
  {
    std::lock_guard<std::mutex> lock(hand_);
    packet = packet_;
    packet_ = nullptr;
  }
  packet_taken_.SetEvent();
  if (packet == nullptr) RaiseError(kNoAnswer);
  return packet;
}

void TRecvThread::ReceiveOne() {
  TCellHolder packet(Socket->ReceiveCell());
  if (packet.get() == nullptr) return;
  {
    std::unique_lock<std::mutex> lock(hand_);
    if (call_open_) {
      packet_ = packet.release();
      packet_ready_.SetEvent();
      lock.unlock();
      // Released by the call that took the packet, by the call's end, or by the thread's stop.
      packet_taken_.WaitFor(INFINITE);
      return;
    }
  }
  Transport->PostToMainThread(packet.ref());
}

void TRecvThread::Execute() {
  while (Socket->Connected() && !Terminated()) {
    try {
      ReceiveOne();
    } catch (...) {
      // One round's failure ends only that round; a lost connection ends the loop.
    }
  }
  {
    // A call waiting now, or made from now on, ends at once: its reply cannot come.
    std::lock_guard<std::mutex> lock(hand_);
    ended_ = true;
  }
  packet_ready_.SetEvent();
  Transport->NotifyDisconnect();
}

// --- TLoobBackTransport ---

TLoobBackTransport::TLoobBackTransport(TComponent* owner) : TCustomTransport(owner) {}

TLoobBackTransport::~TLoobBackTransport() = default;

void TLoobBackTransport::Send(PObj& message, int32_t) { PostPackedMessage(WM_QX_LOOPBACK, message, 0); }

void TLoobBackTransport::HandleAppMessage(TMessage& msg, bool& handled) {
  if (msg.Msg != WM_QX_LOOPBACK) return;
  handled = true;
  TObjHolder message(reinterpret_cast<PObj>(msg.WParam));
  msg.WParam = 0;
  if (message.get() != nullptr) Dispatch(message.get());
}

std::string TLoobBackTransport::NameOf(const TObject* object) {
  return HandleName(object != nullptr ? TObjectHandles::HandleOf(object) : 0);
}

void TLoobBackTransport::RegisterObject(const TObject* object, TMessageHandler handler) {
  if (object == nullptr) RaiseError("Не задан объект обработчика");
  std::unique_ptr<TObjectHandle> own;
  if (TObjectHandles::HandleOf(object) == 0) own = std::make_unique<TObjectHandle>(object);
  RegisterHandler(NameOf(object), handler);
  if (own) own_handles_[object] = std::move(own);
}

void TLoobBackTransport::PostToObject(const TObject* object, int32_t command, TTransportParams params) {
  Post(NameOf(object), command, params);
}

void TLoobBackTransport::UnregisterObject(const TObject* object) {
  UnregisterHandler(NameOf(object));
  own_handles_.erase(object);
}

void RouteAppMessage(TLoobBackTransport* loop_back, TClientCoreTransport* core, TMessage& msg, bool& handled) {
  if (loop_back != nullptr) loop_back->HandleAppMessage(msg, handled);
  if (!handled && core != nullptr) core->HandleAppMessage(msg, handled);
}

}  // namespace qx
