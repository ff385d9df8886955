/*
 * Carries a modal dialog's check request to a peer over a named transport connection and writes
 * what comes back into the dialog's memo. The plug-in makes its action in the constructor and the
 * connection in AfterConstruction, and offers the action once a session starts. While Execute runs
 * the dialog, window_ points to it, and HandleCommand delivers incoming texts through that
 * pointer. The dialog reaches back through Plugin, which Execute sets before showing it.
 */
#include "admin/tools/data_analysis.h"

#include "admin/tools/designer_actions.h"
#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/transport/transport.h"

namespace qx {
namespace {

const TSysLog& DataAnalysisLog() {
  static const TSysLog log("DP_DataAnalysis");
  return log;
}

}  // namespace

std::string DataAnalysisResultText(const std::string& start, const std::string& finish, int32_t checked,
                                   int32_t violations, int32_t unknown, int32_t total) {
  // Both times are converted before a line is built, so a text that does not convert raises
  // without leaving a partial result.
  const std::string started = TimeToStr(StrToDateTime(start));
  const std::string finished = TimeToStr(StrToDateTime(finish));
  return Format("начато    : %s", started) + "\r\n" + Format("всего     : %d", total) + "\r\n" +
         Format("проверено : %d", checked) + "\r\n" + Format("нарушений : %d", violations) + "\r\n" +
         Format("неизв. ош : %d", unknown) + "\r\n" + Format("завершено : %s", finished);
}

TDataAnalysisDialog::TDataAnalysisDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Данные...");
  SetButtons(kDialogOk);
  check_action_ = TQXAction::CreateCategorized(this, "Данные", "Проверка ссылочной целостности",
                                               "Проверка ссылочной целостности", "execution", [this](TObject*) {
                                                 // Plugin is read at the time of the click, because
                                                 // Execute sets it only after this constructor has
                                                 // returned.
                                                 if (Plugin != nullptr) Plugin->StartCheck();
                                               });
  TQXToolBar* bar = CreateToolBar(0, 0, -1);
  bar->AddAction(check_action_);
  description_ = CreateMemo(false, "", 4);
  description_->SetHint("описание");
  description_->Text()->SetText("................");
}

TAppDataAnalysisPlugin::TAppDataAnalysisPlugin(TCustomApplication* application) : TCoreNetworkPlugin(application) {
  SetCaption("Данные");
  Description = "Данные";
  Category = "Администратор";
  ImageName = "object";
  action_ = NewDesignerAction(*this, ShortCut('D', {ssCtrl, ssAlt}), [this](TObject*) { Execute(); });
}

// Released in the body, before the members and the base go, since the connection's handler is
// bound to this object.
TAppDataAnalysisPlugin::~TAppDataAnalysisPlugin() { analysis_connection_.reset(); }

void TAppDataAnalysisPlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  analysis_connection_ = std::make_unique<TTransportConnection>(
      Application()->Transport(), MessageHandler<&TAppDataAnalysisPlugin::HandleCommand>(this), kHandlerName,
      kHandlerName);
}

void TAppDataAnalysisPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  OfferToDesigner(*this, action_);
}

void TAppDataAnalysisPlugin::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply) {
  (void)reply;
  switch (command) {
    case kCmdStartCheck:
      // The check is the server program's; nothing here performs it.
      break;
    case kCmdResult: {
      // The text is built before window_ is tested, so the times are parsed even when no dialog is
      // open to show them.
      const std::string text = DataAnalysisResultText(params.GetStr(1), params.GetStr(2), params.GetInt(3),
                                                      params.GetInt(4), params.GetInt(5), params.GetInt(6));
      if (window_ != nullptr) window_->Description()->Text()->SetText(text);
      break;
    }
    case kCmdText:
      if (window_ != nullptr) window_->Description()->Text()->SetText(params.GetStr(1));
      break;
    default:
      DataAnalysisLog().Write("получена неизвестная команда");
  }
}

// Needs the connection from AfterConstruction; the outcome arrives later through HandleCommand.
void TAppDataAnalysisPlugin::StartCheck() { analysis_connection_->Post(kCmdStartCheck, TTransportParams()); }

void TAppDataAnalysisPlugin::Execute() {
  TClientApplication* app = ClientApplication();
  std::unique_ptr<TDataAnalysisDialog> dialog;
  {
    // The scope closes before ShowModal, so it covers the dialog's construction and not its modal
    // run.
    TLayoutScope scope;
    dialog = std::make_unique<TDataAnalysisDialog>(nullptr);
  }
  if (app != nullptr && app->GetMainPanel() != nullptr) dialog->SetParent(app->GetMainPanel());
  dialog->Plugin = this;
  window_ = dialog.get();
  try {
    dialog->ShowModal();
  } catch (...) {
    // Cleared on the exception path too: the dialog is destroyed on leaving, and HandleCommand
    // would otherwise write through a dangling pointer.
    window_ = nullptr;
    throw;
  }
  window_ = nullptr;
}

void DataAnalysisInitialize() {
  (void)DataAnalysisLog();
  RegisterPluginClass<TAppDataAnalysisPlugin>();
}

}  // namespace qx
