#include "runtime/transport/transport.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/object_handles.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace qx {

namespace {

const char kDamaged[] = "Сообщение транспорта повреждено: ";
const char kUnsupportedParam[] = "Неподдерживаемый тип параметра";
const char kNoAnswer[] = "Не дождались ответа";
const char kLogChannel[] = "Transport";

[[noreturn]] void RaiseDamaged(const std::string& what) { RaiseError(kDamaged + what); }

// Frees the cells among params from place `from` on: they were handed over and are not in a message.
void FreeParamCells(TTransportParams params, size_t from) {
  for (size_t i = from; i < params.size(); ++i) {
    if (params[i].kind() != TMakerValue::Kind::Pointer) continue;
    PCell cell = params[i].AsCell();
    CellFree(cell);
  }
}

// Writes the parameters into field 3 of the maker's root record; afterwards field 3 is a record,
// empty when nothing was written.
void WriteParams(TObjMaker& maker, TTransportParams params) {
  size_t ours_from = 0;  // the cells from this place on are not in the message yet
  try {
    for (size_t i = 0; i < params.size(); ++i) {
      ours_from = i;
      const int32_t field = static_cast<int32_t>(i) + 1;
      const TMakerValue& v = params[i];
      if (v.kind() == TMakerValue::Kind::Object) {
        // A record cursor replaces the whole record; other objects only use up their number.
        if (auto* source = dynamic_cast<TObjMaker*>(v.AsObject())) source->CopyTo(0, maker, tfParams);
        continue;
      }
      TMakerLevel level(maker, tfParams);
      switch (v.kind()) {
        case TMakerValue::Kind::Integer:
          maker.PutInt(field, static_cast<int32_t>(v.AsInt()));
          break;
        case TMakerValue::Kind::Boolean:
          maker.PutBool(field, v.AsInt() != 0);
          break;
        case TMakerValue::Kind::String:
          maker.PutStr(field, v.AsString());
          break;
        default:
          ours_from = i + 1;  // PutCell takes the cell, also when the write fails
          maker.PutCell(field, v.AsCell());
          break;
      }
    }
  } catch (...) {
    FreeParamCells(params, ours_from);
    throw;
  }
  PCell record = maker.GetCell(tfParams);
  if (record == nullptr) {
    maker.PutCell(tfParams, NodeCreate(0));
  } else if (CellType(record) != ctNode) {
    RaiseAlgorithmError("parameter record is a NODE");
  }
}

// Reads field index of the root record as a cell of the type, or nil when absent; another type raises.
PCell FieldOf(const PObj message, int32_t index, uint8_t type, const char* what, bool required) {
  PCell cell = ObjGetItem(message, index);
  if (cell == nullptr) {
    if (required) RaiseDamaged(std::string("нет поля ") + what);
    return nullptr;
  }
  if (CellType(cell) != type) RaiseDamaged(std::string("поле ") + what + " другого типа");
  return cell;
}

// The text of an exception for an error reply; never empty, so that a failure is never taken for a
// result.
std::string ErrorTextOf(const std::exception& e) {
  std::string text = e.what();
  if (text.empty()) {
    if (const auto* object = dynamic_cast<const TObject*>(&e)) text = object->ClassName();
    if (text.empty()) text = "Exception";
  }
  return text;
}

}  // namespace

std::string NameForLog(std::string_view name) {
  constexpr size_t kLimit = 64;
  std::string text;
  for (size_t i = 0; i < name.size() && i < kLimit; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    text += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (name.size() > kLimit) {
    // A cut inside a character (the next byte continues it: 10xxxxxx) drops that character's start.
    if ((static_cast<unsigned char>(name[kLimit]) & 0xC0) == 0x80) {
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
      if (!text.empty()) text.pop_back();
    }
    text += "...";
  }
  return text;
}

int32_t NextCallId(int32_t last) {
  if (last == -1) return 1;
  return static_cast<int32_t>(static_cast<uint32_t>(last) + 1u);
}

std::string HandleName(int32_t handle) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(static_cast<uint32_t>(handle)));
  return text;
}

PObj BuildTransportMessage(std::string_view handler_name, int32_t command, TTransportParams params,
                           int32_t call_id, bool is_reply, std::string_view err_text, bool quiet) {
  for (const TMakerValue& v : params) {
    if (!v.Holdable()) {
      FreeParamCells(params, 0);
      RaiseError(kUnsupportedParam);
    }
  }
  TObjMaker maker(nullptr, true);
  try {
    maker.SetObj(ObjCreate(kTransportMessageKind, 0));
    if (call_id != 0) {
      maker.PutInt(tfCallId, call_id);
      maker.PutBool(tfIsReply, is_reply);
    }
    if (!err_text.empty()) maker.PutStr(tfError, err_text);
    if (quiet) maker.PutBool(tfQuiet, true);
    maker.PutStr(tfHandler, handler_name);
    maker.PutInt(tfCommand, command);
  } catch (...) {
    FreeParamCells(params, 0);
    throw;
  }
  WriteParams(maker, params);  // frees the cells it has not placed when it fails
  return maker.ExtractObj(true);
}

TTransportMessageInfo ReadTransportMessage(const PObj message) {
  if (message == nullptr) RaiseDamaged("нет сообщения");
  if (CellType(message) != kTransportMessageKind) RaiseDamaged("не объект сообщения");
  try {
    ObjValidate(message);
  } catch (const std::exception& e) {
    RaiseDamaged(e.what());
  }
  TTransportMessageInfo info;
  try {
    info.HandlerName = CellToStr(FieldOf(message, tfHandler, ctStr, "1", true));
    info.Command = CellToInt(FieldOf(message, tfCommand, ctInt, "2", true));
    FieldOf(message, tfParams, ctNode, "3", true);
    PCell id = FieldOf(message, tfCallId, ctInt, "4", false);
    info.CallId = CellToInt(id);
    PCell is_reply = FieldOf(message, tfIsReply, ctBool, "5", info.CallId != 0);
    info.IsReply = CellToBool(is_reply);
    if (info.IsReply && info.CallId == 0) RaiseDamaged("ответ без номера вызова");
    info.ErrorText = CellToStr(FieldOf(message, tfError, ctStr, "6", false));
    info.Quiet = CellToBool(FieldOf(message, tfQuiet, ctBool, "7", false));
  } catch (const EQXException& e) {
    if (e.Message().starts_with(kDamaged)) throw;
    RaiseDamaged(e.Message());
  } catch (const std::exception& e) {
    RaiseDamaged(e.what());
  }
  return info;
}

// --- TCustomTransport ---

TCustomTransport::TCustomTransport(TComponent* owner) : TComponent(owner) { reply_cursor_.OwnsObj = true; }

TCustomTransport::~TCustomTransport() = default;

void TCustomTransport::RegisterHandler(std::string_view name, TMessageHandler handler) {
  auto rec = std::make_unique<THandlerRec>(handler);
  handlers_.Add(name, rec.get());
  rec.release();
}

void TCustomTransport::UnregisterHandler(std::string_view name) { handlers_.Delete(name); }

THandlerRec* TCustomTransport::FindHandler(std::string_view name) const {
  return ItemAs<THandlerRec>(handlers_.Find(name));
}

void TCustomTransport::SendMessage(std::string_view handler_name, int32_t command, TTransportParams params,
                                   int32_t call_id, bool is_reply, std::string_view err_text, bool quiet) {
  TObjHolder message(BuildTransportMessage(handler_name, command, params, call_id, is_reply, err_text, quiet));
  if (Active) Send(message.ref(), call_id);
}

void TCustomTransport::Post(std::string_view handler_name, int32_t command, TTransportParams params) {
  SendMessage(handler_name, command, params, 0, false, {}, false);
}

TObjMaker& TCustomTransport::TakeOwnReply(PObj message, const TTransportMessageInfo& info) {
  reply_cursor_.SetObj(message);
  if (!info.ErrorText.empty()) RaiseError(info.ErrorText, info.Quiet);
  reply_cursor_.Down(tfParams);
  return reply_cursor_;
}

TObjMaker& TCustomTransport::Call(std::string_view handler_name, int32_t command, TTransportParams params) {
  const int32_t id = NextCallId(LastCallId);
  LastCallId = id;
  SendMessage(handler_name, command, params, id, false, {}, false);
  if (!Active) return reply_cursor_;
  // Open from here to the end of the wait, however it ends; a reply kept for it goes with it.
  struct TOpenCall {
    TCustomTransport* self;
    int32_t id;
    ~TOpenCall() {
      self->open_calls_.pop_back();
      for (int i = self->FindQueuedReply(id); i >= 0; i = self->FindQueuedReply(id)) self->queued_replies_.Delete(i);
    }
  } open{this, id};
  open_calls_.push_back(id);
  const bool limited = ReplyTimeoutMs > 0;
  uint32_t started = GetTickCount();  // moved on by the time spent serving the peer
  for (;;) {
    int32_t wait_ms = -1;
    if (limited) {
      const uint32_t spent = TicksElapsed(started, GetTickCount());
      if (spent >= static_cast<uint32_t>(ReplyTimeoutMs)) RaiseError(kNoAnswer);
      wait_ms = ReplyTimeoutMs - static_cast<int32_t>(spent);
    }
    TObjHolder message(Receive(wait_ms));
    if (message.get() == nullptr) RaiseError(kNoAnswer);
    const TTransportMessageInfo info = ReadTransportMessage(message.get());
    if (info.IsReply) {
      if (info.CallId == id) return TakeOwnReply(message.release(), info);
      if (!IsOpenCall(info.CallId)) {
        DropReply(info, "вызов не ожидает");
      } else if (FindQueuedReply(info.CallId) >= 0) {
        DropReply(info, "ответ на вызов уже получен");
      } else {
        // A reply to a call further out in the nesting: it finds it here.
        auto result = std::make_unique<TCallResult>(info.CallId, message.release());
        queued_replies_.Add(result.get());
        result.release();
      }
      continue;
    }
    // A request or post of the peer. It is held here, not in ReplyCursor, so that the handler's own
    // calls cannot free it under the dispatch.
    const uint32_t serving = GetTickCount();
    try {
      DispatchChecked(message.get(), info);
    } catch (...) {
      // The handler's error has gone back to the peer as its reply; this call waits on.
    }
    started += TicksElapsed(serving, GetTickCount());
    const int index = FindQueuedReply(id);
    if (index >= 0) {
      auto* queued = ItemAs<TCallResult>(queued_replies_.Get(index));
      TObjHolder own(queued->TakeMessage());
      queued_replies_.Delete(index);
      const TTransportMessageInfo own_info = ReadTransportMessage(own.get());
      return TakeOwnReply(own.release(), own_info);
    }
  }
}

void TCustomTransport::DropReply(const TTransportMessageInfo& info, const char* why) {
  TSysLog::WriteTo(kLogChannel, Format("Ответ %d для \"%s\" (команда %d) отброшен: %s",
                                       {info.CallId, NameForLog(info.HandlerName), info.Command, std::string(why)}));
}

void TCustomTransport::Dispatch(const PObj message) { DispatchChecked(message, ReadTransportMessage(message)); }

void TCustomTransport::DispatchChecked(const PObj message, const TTransportMessageInfo& info) {
  if (info.IsReply) {
    // Its call is over or was never made here: nothing may run for it.
    DropReply(info, "вызов не ожидает");
    return;
  }
  const int32_t id = info.CallId;
  TObjMaker reply(id != 0 ? ObjCreate(kTransportMessageKind, 0) : nullptr, true);
  if (id != 0 && static_cast<uint32_t>(LastCallId) < static_cast<uint32_t>(id)) LastCallId = id;
  std::string err_text;
  bool quiet = false;
  std::exception_ptr pending;
  if (THandlerRec* rec = FindHandler(info.HandlerName)) {
    // Each dispatch reads through a cursor of its own, so the parameters stay readable for the
    // handler's whole run, whatever it sends or calls meanwhile.
    TObjMaker params(message, false);
    params.Down(tfParams);
    const TMessageHandler handler = rec->Handler;
    try {
      handler.Code(handler.Object, info.Command, params, id != 0 ? &reply : nullptr);
    } catch (const Exception& e) {
      if (OnException) OnException(this, e);
      err_text = ErrorTextOf(e);
      quiet = IsQuietException(e);
      if (!HandleErrors) pending = std::current_exception();
    } catch (const std::exception& e) {
      err_text = ErrorTextOf(e);
      pending = std::current_exception();
    } catch (...) {
      err_text = "Exception";
      pending = std::current_exception();
    }
  }
  if (id != 0) {
    const TMakerValue result[] = {TMakerValue(static_cast<TObject*>(&reply))};
    if (pending) {
      // The handler's own error goes on; a failing reply must not hide it.
      try {
        SendMessage(info.HandlerName, info.Command, result, id, true, err_text, quiet);
      } catch (...) {
        // The handler's error is raised below; the reply's own failure would only hide it.
      }
    } else {
      SendMessage(info.HandlerName, info.Command, result, id, true, err_text, quiet);
    }
  }
  if (pending) std::rethrow_exception(pending);
}

int TCustomTransport::FindQueuedReply(int32_t call_id) const {
  for (int i = 0; i < queued_replies_.Count(); ++i)
    if (ItemAs<TCallResult>(queued_replies_.Get(i))->CallId == call_id) return i;
  return -1;
}

bool TCustomTransport::IsOpenCall(int32_t call_id) const {
  return std::find(open_calls_.begin(), open_calls_.end(), call_id) != open_calls_.end();
}

// --- TTransportConnection ---

TTransportConnection::TTransportConnection(TCustomTransport* transport, TMessageHandler handler,
                                           std::string remote_name, std::string own_name)
    : transport_(transport), remote_name_(std::move(remote_name)), own_name_(std::move(own_name)) {
  if (transport_ == nullptr) RaiseError("Не задан транспорт соединения");
  transport_->RegisterHandler(own_name_, handler);
}

std::unique_ptr<TTransportConnection> TTransportConnection::CreateForObject(TCustomTransport* loop_back,
                                                                            TMessageHandler handler,
                                                                            const TObject* object) {
  std::unique_ptr<TObjectHandle> own_handle;
  int32_t handle = TObjectHandles::HandleOf(object);
  if (handle == 0) {
    own_handle = std::make_unique<TObjectHandle>(object);
    handle = own_handle->Value();
  }
  const std::string name = HandleName(handle);
  auto connection = std::make_unique<TTransportConnection>(loop_back, handler, name, name);
  connection->handle_ = std::move(own_handle);
  return connection;
}

TTransportConnection::~TTransportConnection() {
  try {
    transport_->UnregisterHandler(own_name_);
  } catch (const std::exception&) {
    // Someone else took the name off already; there is nothing left to undo.
  }
}

TObjMaker& TTransportConnection::Call(int32_t command, TTransportParams params) {
  return transport_->Call(remote_name_, command, params);
}

void TTransportConnection::Post(int32_t command, TTransportParams params) {
  transport_->Post(remote_name_, command, params);
}

}  // namespace qx
