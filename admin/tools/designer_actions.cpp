/*
 * Makes a plug-in's action disabled, then switches it by session: NewDesignerAction comes first,
 * and OfferToDesigner later decides from the classes of the application and its session.
 */
#include "admin/tools/designer_actions.h"

#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

TQXAction* NewDesignerAction(TCoreCustomPlugin& plugin, TShortCut shortcut, TNotifyEvent on_execute) {
  TQXAction* action = TQXAction::CreateCategorized(&plugin, plugin.Category, plugin.Caption(), plugin.Description,
                                                   plugin.ImageName, std::move(on_execute));
  action->SetEnabled(false);
  if (auto* client = dynamic_cast<TClientApplication*>(plugin.Application())) {
    action->SetShortCut(shortcut);
    client->AddActions({action});
  }
  return action;
}

void OfferToDesigner(TCoreCustomPlugin& plugin, TQXAction* action, bool on_toolbar) {
  const bool client = dynamic_cast<TClientApplication*>(plugin.Application()) != nullptr;
  // A missing session or one of another class gives null here, which ends in designer being false
  // and the action disabled.
  auto* session = client ? dynamic_cast<TClientSession*>(plugin.Application()->Session()) : nullptr;
  const bool designer = session != nullptr && session->IsDesigner();
  if (designer && on_toolbar) session->AddToolbarActions({action});
  action->SetEnabled(designer);
}

}  // namespace qx
