// The users plug-in (unit "DP_Users", log channel "DP_Users"): TDPUsers answers two questions about
// the model's users over its transport handler "DP_CurrentUser", registered on the application's
// transport on both halves (in a local start the client's instance serves its own calls):
//   1 -> 1 the IDOs of all user objects as an index record (read in a read block of the handler's own;
//        a model without user metadata answers an empty list)
//   2 1 INT user -> 1 STR his login name
// Other command numbers are ignored. Users are IDOs of user objects; 0 is no user.
//
// The action "Текущий пользователь" (Ctrl+Alt+U, among the client application's actions) shows the
// documents the logged-in user holds checked out; it is enabled on the client half for the
// designer's session only.
//
// Main thread (the thread that dispatches the transport's messages).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;

class TDPUsers : public TCoreNetworkPlugin {
  QX_CLASS(TDPUsers, TCoreNetworkPlugin)

public:
  static constexpr const char* kHandlerName = "DP_CurrentUser";
  static constexpr int32_t kCmdUserIDs = 1;
  static constexpr int32_t kCmdUserName = 2;

  explicit TDPUsers(TCustomApplication* application);
  // Takes "DP_CurrentUser" off the transport.
  ~TDPUsers() override;

  // The base's, then "DP_CurrentUser" on the application's transport.
  void AfterConstruction() override;
  // Client half: the action enabled for the designer's session, disabled for anyone else.
  void SessionStarted() override;
  TQXAction* Action() const { return action_; }
  // The handler of "DP_CurrentUser".
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply);
  TTransportConnection* UsersConnection() const { return users_connection_.get(); }

  // Command 1.
  std::vector<int32_t> UserIDs();
  // "AIDO = ni" for user 0, before anything is sent; else command 2.
  std::string UserNameByID(int32_t user);
  // The logged-in user: the server session's own (the one in process in a local start); 0 on a client
  // without one (a remote start).
  int32_t CurrentUser() const;

private:
  TQXAction* action_ = nullptr;  // owned component
  std::unique_ptr<TTransportConnection> users_connection_;
};

// The client application's instance (checked: "нет плагина TDPUsers" without one).
TDPUsers& GetUsersPlugin();

// Registers the plug-in class (PluginClasses must exist) and makes the log channel.
void UsersPluginInitialize();

}  // namespace qx
