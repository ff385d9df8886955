#include "admin/tools/users_plugin.h"

#include "admin/tools/blob_dialogs.h"
#include "admin/tools/blob_store_plugin.h"
#include "controls/core/actions.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/values/session_context.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/server_session.h"

namespace qx {

TDPUsers::TDPUsers(TCustomApplication* application) : TCoreNetworkPlugin(application) {
  action_ = TQXAction::CreateCategorized(this, "Системные", "Текущий пользователь", "Текущий пользователь",
                                         "accessuser", [this](TObject*) { ShowUserBlobs(CurrentUser()); });
  action_->SetEnabled(false);
  if (auto* client = dynamic_cast<TClientApplication*>(application)) {
    action_->SetShortCut(ShortCut('U', {ssCtrl, ssAlt}));
    client->AddActions({action_});
  }
}

void TDPUsers::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  auto* session = IsClientSide() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  action_->SetEnabled(session != nullptr && session->IsDesigner());
}

TDPUsers::~TDPUsers() { users_connection_.reset(); }

void TDPUsers::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  users_connection_ = std::make_unique<TTransportConnection>(
      Application()->Transport(), MessageHandler<&TDPUsers::HandleCommand>(this), kHandlerName, kHandlerName);
}

void TDPUsers::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply) {
  if (reply == nullptr) return;
  if (command == kCmdUserIDs) {
    std::vector<int32_t> ids;
    {
      TReadBlock read(InstalledTransactionEngine(), CurrentUser());
      // A model without user metadata answers an empty list; a failed read is the caller's error.
      std::unique_ptr<std::vector<TIDO>> users = OMUsers().UserIDs();
      if (users == nullptr) RaiseError("Не удалось прочитать список пользователей");
      for (TIDO ido : *users) ids.push_back(static_cast<int32_t>(ido));
    }
    PutIDList(*reply, 1, ids);
  } else if (command == kCmdUserName) {
    const TIDO user = static_cast<TIDO>(params.GetInt(1));
    if (ThreadContext() != nullptr) {
      reply->PutStr(1, OMUsers().UserName(user));
    } else {
      TReadBlock read(InstalledTransactionEngine(), CurrentUser());
      reply->PutStr(1, OMUsers().UserName(user));
    }
  }
}

std::vector<int32_t> TDPUsers::UserIDs() {
  return GetIDList(users_connection_->CallNoArgs(kCmdUserIDs), 1);
}

std::string TDPUsers::UserNameByID(int32_t user) {
  if (user == 0) RaiseError("AIDO = ni");
  return users_connection_->Call(kCmdUserName, {user}).GetStr(1);
}

int32_t TDPUsers::CurrentUser() const {
  auto* server = dynamic_cast<TServerSession*>(GetSession());
  return server != nullptr ? static_cast<int32_t>(server->GetUser()) : 0;
}

TDPUsers& GetUsersPlugin() {
  TClientApplication* app = ClientApplication();
  auto* plugin = app != nullptr ? dynamic_cast<TDPUsers*>(app->FindPluginOf(TDPUsers::StaticClass())) : nullptr;
  if (plugin == nullptr) RaiseError("нет плагина TDPUsers");
  return *plugin;
}

void UsersPluginInitialize() {
  static const TSysLog log("DP_Users");
  (void)log;
  RegisterPluginClass<TDPUsers>();
}

}  // namespace qx
