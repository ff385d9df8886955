/*
 * Passes one client's messages between an owned socket and the handlers, holding back what the
 * login state does not allow. ServeNext takes a message from Receive, which does the filtering,
 * and gives it to Dispatch; Send carries the answers and watches for the one that sets logged_in_.
 * SetSocket resets both flags, so login and greeting belong to a connection, not to the transport.
 */
#include "runtime/client/serv_transport.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "runtime/client/session_protocol.h"

namespace qx {

namespace {

const char kLogChannel[] = "ServTransport";
const char kNotLoggedIn[] = "Вход в систему не выполнен";
// The login plug-in's connection and its commands that a client may send before it logged in.
const char kLoginHandler[] = "TAppLoginPlugin";
constexpr int32_t kLoginCommand = 3;
constexpr int32_t kLoginCommands[] = {2, 3, 7, 8, 9};

}  // namespace

TServCoreTransport::TServCoreTransport(TComponent* owner) : TCustomTransport(owner) { HandleErrors = true; }

TServCoreTransport::~TServCoreTransport() {
  Destroying();
  socket_.reset();
}

void TServCoreTransport::SetSocket(std::unique_ptr<TTransportClient> socket) {
  socket_ = std::move(socket);
  logged_in_ = false;
  greeted_ = false;
}

// Command numbers count only together with their handler: 2 passes for the login plug-in, but the
// same number under "SrvApp" is a snapshot and waits for the login.
bool TServCoreTransport::AllowedBeforeLogin(std::string_view handler_name, int32_t command) {
  if (handler_name == session_protocol::kServerApp) return command == session_protocol::kSrvAppTime;
  if (handler_name != kLoginHandler) return false;
  for (int32_t allowed : kLoginCommands)
    if (command == allowed) return true;
  return false;
}

void TServCoreTransport::Send(PObj& message, int32_t) {
  if (socket_ == nullptr) RaiseError("Соединение не установлено");
  if (!logged_in_) {
    const TTransportMessageInfo info = ReadTransportMessage(message);
    socket_->SendCell(message);
    // The flag changes only after SendCell has returned, so an answer that could not be sent, like
    // one with an error text, leaves the connection logged out.
    if (info.IsReply && info.ErrorText.empty() && info.HandlerName == kLoginHandler && info.Command == kLoginCommand)
      logged_in_ = true;
    return;
  }
  socket_->SendCell(message);
}

PObj TServCoreTransport::Receive(int32_t) {
  if (socket_ == nullptr) return nullptr;
  for (;;) {
    TObjHolder message(socket_->ReceiveCell());
    if (message.get() == nullptr) return nullptr;
    // The flag is set whatever the cell's type, so only the very first cell can be skipped as a
    // greeting; a first cell of another type is handled as a message.
    if (!greeted_) {
      greeted_ = true;
      if (CellType(message.get()) == ctStr) continue;
    }
    TTransportMessageInfo info;
    // An unreadable cell is logged and passed over, so it does not end the connection.
    try {
      info = ReadTransportMessage(message.get());
    } catch (const EQXException& e) {
      TSysLog::WriteTo(kLogChannel, e.Message());
      continue;
    }
    if (logged_in_ || info.IsReply || AllowedBeforeLogin(info.HandlerName, info.Command)) return message.release();
    TSysLog::WriteTo(kLogChannel, "Запрос до входа в систему: " + NameForLog(info.HandlerName) + " " + std::to_string(info.Command));
    // A call identifier of 0 marks a post, whose sender waits for no answer.
    if (info.CallId != 0) SendMessage(info.HandlerName, info.Command, {}, info.CallId, true, kNotLoggedIn, false);
  }
}

bool TServCoreTransport::ServeNext() {
  TObjHolder message;
  try {
    message.reset(Receive(-1));
  } catch (const std::exception& e) {
    // A broken stream closed the connection; anything else leaves it to the next message.
    TSysLog::WriteTo(kLogChannel, e.what());
    return socket_ != nullptr && socket_->Connected();
  }
  if (message.get() == nullptr) return false;
  try {
    Dispatch(message.get());
  } catch (const std::exception& e) {
    // Under HandleErrors only a failure outside the handlers comes here; the client got its reply.
    TSysLog::WriteTo(kLogChannel, e.what());
  }
  // The result tells whether the connection goes on, not whether the dispatch succeeded.
  return true;
}

}  // namespace qx
