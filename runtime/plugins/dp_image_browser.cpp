/*
 * Gives the designer a desktop command that opens the image library. The constructor makes the
 * action disabled, the session hooks turn it on and off by the user's kind, and each run of it
 * reaches Browse.
 */
#include "runtime/plugins/dp_image_browser.h"

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/imagelib/image_dialog.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

constexpr uint8_t kUserKindDesigner = 2;

}  // namespace

TImageBrowserPlugin::TImageBrowserPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Браузер икон");
  Description = "Браузер икон";
  Category = "Системные";
  ImageName = "image::::view";
  action_ = TQXAction::CreateCategorized(this, Category, Caption(), Description, ImageName,
                                         [this](TObject* sender) { Browse(sender); });
  action_->SetShortCut(ShortCut('I', {ssCtrl}));
  action_->SetEnabled(false);
  // In an application of another class the cast gives null, and the action exists without being
  // listed.
  if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({action_});
}

TImageBrowserPlugin::~TImageBrowserPlugin() = default;

void TImageBrowserPlugin::SessionStarted() {
  TCustomSession* session = Application()->Session();
  action_->SetEnabled(session != nullptr && session->LoginInfo.UserKind == kUserKindDesigner);
}

void TImageBrowserPlugin::SessionStopped() { action_->SetEnabled(false); }

void TImageBrowserPlugin::Browse(TObject* sender) {
  TQXImageDialog* library = nullptr;
  {
    TLayoutScope scope;
    // The plug-in owns the dialog, which outlives this call, so the raw pointer is not freed here.
    library = new TQXImageDialog(this);
  }
  library->SetParent(MainWindow());
  library->SetTarget(InvokerOf(sender));
  library->SetPosition(5);
  // The qualified name calls the panel's own version and passes by any override in the dialog's
  // class.
  library->TQXCustomPanel::SetVisible(true);
}

void ImageBrowserInitialize() { RegisterPluginClass<TImageBrowserPlugin>(); }

}  // namespace qx
