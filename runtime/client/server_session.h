// The server half of a user's session and the application that hosts it in a server build.
//
// TServerSession checks the user's name and password in a read block of the transaction engine,
// answers the client session under the handler name "SrvSession", owns the server group of data
// sources and the seance its sources read and change the data with, and publishes the model's
// global variables to the client ("SrvGlobalVars" to "ClGlobalVars"). A local start makes it in the
// client's process, on the client's core transport.
//
// "SrvSession" commands (posts from the client session):
//   3  parameter 1 INT, a setting identifier: makes the server half of that client setting
// Other commands are ignored.
//
// TServerApplication hosts one server session on the transport its host gives it and answers
// "SrvApp" (from "ClApp"):
//   2  post, parameter 1 an error snapshot: stored (StoreErrorSnapshot), then OnErrorSnapshot
//   3  call: result field 1, the server's current date and time (ServerTimeCell)
//
// Main thread of the hosting program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/datetime.h"
#include "runtime/core/app_base.h"
#include "runtime/transport/transport.h"
#include "storage/obj_service.h"

namespace qx {

class TDSSrvGroup;
class TSCSeance;
class TServerSetting;

// The server's date and time as "SrvApp" command 3 answers it: a raw cell of 8 bytes holding the
// date-time's double day count, little-endian.
PCell ServerTimeCell(TDateTime time);
// Reads a cell of that shape; false, and time untouched, for nil or a cell of another size.
bool CellToServerTime(const PCell cell, TDateTime& time);

// True when the transport carries a peer across the network: the TCP transport of a server build.
// The in-process transport of a local start is not one.
bool ServesRemotePeer(const TCustomTransport* transport);

class TServerSession : public TCustomSession {
  QX_CLASS(TServerSession, TCustomSession)

public:
  // The seance and the server group (owned).
  explicit TServerSession(TComponent* owner);
  // Stops a started session, frees the group and the server settings, then the seance.
  ~TServerSession() override;

  TSCSeance* Seance() const { return seance_.get(); }
  TDSSrvGroup* SrvGroup() const { return srv_group_; }
  // The logged-in user's object; 0 until the login check. Set before Start, it skips the check.
  TIDO User = 0;
  TIDO GetUser() const { return User; }

  // In this order: the group bound to the application's transport (a remote peer's group when
  // ServesRemotePeer says so); the seance's server
  // identifier (the ServerId of a TServerApplication, else 1); "SrvSession" registered; when User
  // is 0, the login checked in a read block ("Ошибка авторизации. Проверьте имя и пароль." when the
  // name and password name no user); the seance's user and the group's seance set; the globals
  // published.
  void StartSession() override;
  // Takes "SrvSession" off the transport, when this session registered it.
  void StopSession() override;

  // The handler of "SrvSession" (see above).
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);
  // Binds the variables' record ("SrvGlobalVars" to "ClGlobalVars"), hands the user's stored values
  // to the variables inside a read of the seance, adds every global variable of the model that the
  // variables do not hold yet, in the model's order, and flushes them to the client.
  void PublishGlobals();

private:
  void CheckLogin();

  std::unique_ptr<TSCSeance> seance_;
  TDSSrvGroup* srv_group_ = nullptr;  // owned component, the inherited DSGroup
  bool handler_registered_ = false;
};

class TServerApplication : public TCustomApplication {
  QX_CLASS(TServerApplication, TCustomApplication)

public:
  explicit TServerApplication(TComponent* owner);
  // Frees AppConnection, then the session, then the rest.
  ~TServerApplication() override;

  // Given to the seances of its sessions; set by the host.
  int32_t ServerId = 0;
  // "SrvApp" to "ClApp"; made by the first StartSession.
  TTransportConnection* AppConnection() const { return app_connection_.get(); }
  // Called with the application after a client's error snapshot was stored.
  std::function<void(TObject* sender)> OnErrorSnapshot;

  // The inherited Run, then the plug-ins of TCoreNetworkPlugin and of TCoreNetworkServerPlugin on
  // the transport. The socket transport of a server build sits on the TCP client: the host sets
  // Transport before Run (without one: "Transport <> nil"), and its handlers' errors become error
  // replies to the client.
  void Run() override;
  // "Повторный запуск сессии" while a session exists. Else a TServerSession with a copy of the
  // login becomes the session (announced once), AppConnection is made, the session is started,
  // DoSessionStarted, the session's AfterStart. A user already authorised (user_ido not 0) is the
  // session's User, so its start checks no password again. On failure the session is freed and
  // the error goes on.
  void StartSession(const TUserLoginInfo& login_info, TIDO user_ido = 0);
  // The handler of "SrvApp" (see above); reply is nil for a post.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);
  // A client's error snapshot (the cell of command 2), with the end of this program's log under
  // "Server", into "Errors\<host> (<address>)" of the start-up folder (the peer's name and address,
  // each of " * / : < > ? \ | as "_").
  void StoreErrorSnapshot(const PCell cell);

  TCustomTransport* GetTransport() const { return Transport(); }
  // The current session; nil when none.
  TServerSession* GetSession() const;
  // The system log's file name.
  std::string GetLogFileName() const;

private:
  std::unique_ptr<TTransportConnection> app_connection_;
};

}  // namespace qx
