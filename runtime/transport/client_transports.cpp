#include "runtime/transport/client_transports.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "model/atoms/object_handles.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

const char kNotConnected[] = "Нет соединения с сервером";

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

TClientCoreTransport::TClientCoreTransport(TComponent* owner) : TCustomTransport(owner) {}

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
  if (!Local) RaiseError(kNotConnected);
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

PObj TClientCoreTransport::Receive() {
  if (!Local) RaiseError(kNotConnected);
  return last_reply_.release();
}

TObjMaker& TClientCoreTransport::Call(std::string_view handler_name, int32_t command, TTransportParams params) {
  const bool outer = in_call_;
  in_call_ = true;
  struct TRestore {
    bool& flag;
    bool value;
    ~TRestore() { flag = value; }
  } restore{in_call_, outer};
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
    Dispatch(message.get());
  } else if (msg.LParam == kTransportLost) {
    if (OnDisconnect) OnDisconnect(this);
  }
}

void TClientCoreTransport::Disconnect() {
  StopReceiver();
  Active = false;
}

void TClientCoreTransport::NotifyDisconnect() {
  if (!OnDisconnect) return;
  const HWND window = AppWindowHandle();
  if (window != 0) PostMessage(window, WM_QX_TRANSPORT, 0, kTransportLost);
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
