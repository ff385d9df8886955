// The transport of a server build: TServCoreTransport carries the messages of one client over the
// connection a listener accepted (a TTransportClient it owns), one cell per message, and serves
// them on the hosting program's thread. Handlers' errors become error replies (HandleErrors).
//
// A connection starts logged out. Until a "TAppLoginPlugin" command 3 has been answered without an
// error, only the login's commands 2, 3, 7, 8 and 9 and the server time ("SrvApp" command 3) are
// dispatched; any other call gets the error reply "Вход в систему не выполнен" and any other post
// is dropped, so that no server half answers a client that has not logged in. Replies (to the
// server's own calls) always pass on; one that no waiting call takes is logged and dropped by the
// transport (see TCustomTransport), before the login as after it: no handler ever runs for it.
//
// The client's first cell, the STR cell "client", is its greeting and is skipped.
//
// One thread: the host's.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "runtime/transport/sock_transport.h"
#include "runtime/transport/transport.h"

namespace qx {

class TServCoreTransport : public TCustomTransport {
  QX_CLASS(TServCoreTransport, TCustomTransport)

public:
  explicit TServCoreTransport(TComponent* owner);
  ~TServCoreTransport() override;

  // Takes the connection over.
  void SetSocket(std::unique_ptr<TTransportClient> socket);
  TTransportClient* Socket() const { return socket_.get(); }
  bool LoggedIn() const { return logged_in_; }

  // Reads the client's next message and dispatches it; false when the connection ended.
  bool ServeNext();
  // Whether a message for that handler and command may be dispatched before the login.
  static bool AllowedBeforeLogin(std::string_view handler_name, int32_t command);

protected:
  // The packed message as one cell; a successful answer to the login's command 3 logs the
  // connection in.
  void Send(PObj& message, int32_t call_id) override;
  // The next message that may be dispatched now (refused ones answered or dropped); nil when the
  // connection ended. Waits without limit: wait_ms is not looked at.
  PObj Receive(int32_t wait_ms) override;

private:
  std::unique_ptr<TTransportClient> socket_;
  bool logged_in_ = false;
  bool greeted_ = false;
};

}  // namespace qx
