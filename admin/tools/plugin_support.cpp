/*
 * Gives the administration plug-ins a parent for their windows and finds which user, of what kind,
 * the server half is working for.
 */
#include "admin/tools/plugin_support.h"

#include "controls/dialogs/message_box.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "runtime/client/client_app.h"
#include "runtime/client/server_session.h"

namespace qx {

TWinControl* ToolWindowParent() {
  TClientApplication* app = ClientApplication();
  return app != nullptr && app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel()) : MainWindow();
}

bool ServedUserKind(TCustomApplication* application, int32_t& kind, TIDO& user) {
  TServerSession* session = nullptr;
  // A client application is tried first. A session of another class fails the cast and counts as
  // no session, which leaves kind and user untouched.
  if (auto* client = dynamic_cast<TClientApplication*>(application))
    session = dynamic_cast<TServerSession*>(client->ServerSession());
  else if (auto* server = dynamic_cast<TServerApplication*>(application))
    session = dynamic_cast<TServerSession*>(server->GetSession());
  if (session == nullptr || session->Seance() == nullptr) return false;
  user = session->GetUser();
  TReadBlock read(InstalledTransactionEngine(), static_cast<int32_t>(user));
  kind = OMUsers().UserKindOf(user);
  return true;
}

}  // namespace qx
