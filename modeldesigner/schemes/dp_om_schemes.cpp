/*
 * Opens a window around a scheme editor and keeps its placement, store folder and last scheme name
 * between runs. The plug-in's action, from a shortcut or the tool bar, reaches OpenExecute, which
 * builds the dialog only for a designer session. Showing the dialog loads the settings and then
 * reopens the remembered scheme; destroying it writes them back. A timer refreshes the caption
 * from the editor, so it must stop before the editor is freed.
 */
#include "modeldesigner/schemes/dp_om_schemes.h"

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/imagelib/image_dialog.h"
#include "foundation/cells/cells.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "modeldesigner/schemes/scheme_c2d_editor.h"
#include "platform/ui/timers.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"

namespace qx {

namespace {

// The channel is built on the first call; OMSchemesInitialize makes that call so that it exists
// from start-up.
const TSysLog& Log() {
  static const TSysLog log("DP_OMSchemes");
  return log;
}

// A missing cell or one of another type leaves value untouched, so the caller's initial 0 stands.
bool ReadInt(TConfigStore& store, const char* name, int32_t& value) {
  PCell cell = store.ReadValue(name);
  if (cell == nullptr || CellType(cell) != ctInt) return false;
  value = CellToInt(cell);
  return true;
}

std::string ReadString(TConfigStore& store, const char* name) {
  PCell cell = store.ReadValue(name);
  return cell == nullptr || CellType(cell) != ctStr ? std::string() : CellToStr(cell);
}

}  // namespace

// --- the window ---

TOMSchemesDialog::TOMSchemesDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Метасхемы");
  GetIconContainer()->SetImageName("colors");
  // The editor takes over the manager and the store, so deleting the editor releases both.
  editor_ = new TQxschemeC2dEditor(PagePanel(), std::make_unique<TQxschemeManager>(),
                                   std::make_unique<TQxschemeStdStore>());
  editor_->Rebuild();
  timer_ = new TTimer(this);
  timer_->SetInterval(1000);
  timer_->SetOnTimer([this](TObject*) { TimerTick(); });
  timer_->SetEnabled(true);
}

TOMSchemesDialog::~TOMSchemesDialog() {
  // The settings are read from the live editor, so they are saved before it is deleted. An
  // exception leaving a destructor would end the program, hence the log.
  try {
    SaveSettings();
  } catch (const std::exception& e) {
    Log().Write(e.what());
  }
  // TimerTick dereferences editor_, so ticks are switched off before the editor goes.
  timer_->SetEnabled(false);
  delete editor_;
  editor_ = nullptr;
}

void TOMSchemesDialog::TimerTick() {
  const std::string name = editor_->GetSchemeName();
  GetCaptionContainer()->SetText("Метасхема: " + (name.empty() ? std::string(" Имя не задано") : name));
}

void TOMSchemesDialog::LoadSettings() {
  TConfigStore store(kSchemesDialogStore);
  int32_t x = 0, y = 0, w = 0, h = 0;
  const bool has_x = ReadInt(store, "X", x);
  const bool has_y = ReadInt(store, "Y", y);
  // One stored coordinate is enough to move the window; the other then counts as 0.
  if (has_x || has_y) SetBounds(x, y, Width(), Height());
  // A first window has no stored size: it keeps the dialog's own rather than opening 0 x 0.
  if (ReadInt(store, "W", w) && ReadInt(store, "H", h) && w > 0 && h > 0) SetBounds(Left(), Top(), w, h);
  reopen_ = ReadString(store, "url");
  // The folder has to be in place before BeforeShow opens the scheme, whose name is looked up in
  // it.
  editor_->Store()->SetFolder(ReadString(store, "store"));
}

void TOMSchemesDialog::SaveSettings() {
  TConfigStore store(kSchemesDialogStore);
  store.WriteValue("X", IntCell(Left()));
  store.WriteValue("Y", IntCell(Top()));
  store.WriteValue("W", IntCell(Width()));
  store.WriteValue("H", IntCell(Height()));
  store.WriteValue("store", StrCell(editor_->Store()->GetFolder()));
  store.WriteValue("url", StrCell(editor_->GetSchemeName()));
}

void TOMSchemesDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  LoadSettings();
  if (reopen_.empty()) return;
  try {
    editor_->OpenScheme(reopen_);
    editor_->Rebuild();
    editor_->FillSchemeCombo();
  } catch (const std::exception& e) {
    Log().Write(kSchemesReopenFailed);
    Log().Write(e.what());
    // The view is built again from whatever the editor holds after the failed opening.
    editor_->Rebuild();
  }
}

// --- the plug-in ---

TOMSchemesPlugin::TOMSchemesPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Метасхемы");
  Description = "Метасхемы";
  Category = "Системные";
  ImageName = "colors";
  action_ = TQXAction::CreateCategorized(this, Category, Caption(), Description, ImageName,
                                         [this](TObject* sender) { OpenExecute(sender); });
  action_->SetShortCut(ShortCut('S', {ssCtrl, ssAlt}));
  if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({action_});
}

TOMSchemesPlugin::~TOMSchemesPlugin() = default;

void TOMSchemesPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientApplication* app = GetClientApp()) app->PostCallOnce(DeferredMethod<&TOMSchemesPlugin::PutOnToolbar>(this));
}

void TOMSchemesPlugin::PutOnToolbar() {
  // This runs later from the message loop, so the session is looked up afresh and may be gone by
  // then.
  TClientSession* session = CurrentClientSession();
  if (session != nullptr && session->IsDesigner() && session->ToolbarEmulator() != nullptr)
    session->ToolbarEmulator()->AddAction(action_);
}

TOMSchemesDialog* TOMSchemesPlugin::OpenExecute(TObject* sender) {
  TClientSession* session = CurrentClientSession();
  if (session == nullptr || !session->IsDesigner()) return nullptr;
  TOMSchemesDialog* dialog = nullptr;
  {
    // The layout scope covers construction only and is closed before the dialog gets its parent
    // and position.
    TLayoutScope scope;
    dialog = new TOMSchemesDialog(this);
  }
  dialog->SetParent(SchemesWindowParent());
  dialog->SetTarget(InvokerOf(sender));
  dialog->SetPosition(5);
  // The qualified name calls the panel's SetVisible directly, bypassing virtual dispatch.
  dialog->TQXCustomPanel::SetVisible(true);
  return dialog;
}

void OMSchemesInitialize() {
  Log();
  RegisterSchemeActions();
  RegisterPluginClass<TOMSchemesPlugin>();
}

}  // namespace qx
