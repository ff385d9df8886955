/*
 * Edits desktop painters through a property page that works on its own copy of the values. The
 * page's colour buttons and preview hold the pending state: LoadValues fills them from the
 * painter, and ApplyChanges writes them back. The option panel drives two such pages, one for the
 * application's painter and one for the session's. The plug-in shows a single page in a dialog,
 * reached from its action or by a right click on a running desktop. Whoever uses a page must set
 * its Painter before loading, because without one the page loads and applies nothing.
 */
#include "admin/desktop_options.h"

#include <memory>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/images/image_import.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tabs.h"
#include "foundation/cells/cells.h"
#include "foundation/components/signals.h"
#include "platform/files.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/menus.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/runtime_types.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

namespace {

constexpr char kImage[] = "desktop";
// Red, green and blue 168.
constexpr TColor kPreviewColour = static_cast<TColor>(11053224);

// Yields nil when there is no application, no session, or a session of another class, so callers
// test just one pointer.
TClientSession* CurrentSession() {
  TClientApplication* app = ClientApplication();
  return app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
}

}  // namespace

// --- TDesktopOptions ---

TDesktopOptions::TDesktopOptions(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Настройка рабочего стола";
  ImageName = kImage;
  // Each group box is opened between PushLayout and PopLayout, so the second becomes a sibling of
  // the first. An unbalanced pair would nest the picture group inside the colour group.
  TLayoutGuard guard;
  OpenLayout(this, lkRow, 4, 4);
  PushLayout();
  CreateGroupBox("Цвет подложки", 1);
  // The lambda captures this and reads color1_ at click time, so it may name the member that this
  // very statement is still assigning.
  color1_ = CreateButton(5, "", "", [this](TObject*) { ChooseColor(color1_); }, "Цвет 1", 0);
  color2_ = CreateButton(5, "", "", [this](TObject*) { ChooseColor(color2_); }, "Цвет 2", 0);
  PopLayout();
  PushLayout();
  CreateGroupBox("Изображение", 1);
  preview_ = CreateInLayout<TQXImagePanel>();
  preview_->SetFrame(fsSunken);
  preview_->SetFrameWidth(1);
  preview_->SetDoubleBuffered(true);
  preview_->SetColor(kPreviewColour);
  preview_->Image()->SetStyle(9);
  // An empty preview keeps its place.
  preview_->Constraints()->SetMinWidth(200);
  preview_->Constraints()->SetMinHeight(150);
  OpenSubLayout(lkRow, 0, 4);
  CreateButton(1, "Загрузить", "fileopen", [this](TObject*) { LoadFromDialog(); }, "", 0);
  // No wallpaper setting to read here: the preview stays as it is.
  CreateButton(1, "Взять с рабочего стола Windows", "", nullptr, "", 0);
  CreateButton(1, "Очистить", "eraser", [this](TObject*) { ClearPreview(); }, "", 0);
  PopLayout();
}

bool TDesktopOptions::LoadValues() {
  TQXPropPanelCustom::LoadValues();
  // A page without a painter still answers true: having nothing to load is not a failure, and the
  // controls keep what they show.
  if (Painter == nullptr) return true;
  // The preview gets a clone, so loading another file or clearing it leaves the painter's picture
  // untouched until ApplyChanges.
  preview_->Image()->SetImage(Painter->Image() != nullptr ? Painter->Image()->Clone() : nullptr);
  color1_->SetColor(Painter->Color1());
  color2_->SetColor(Painter->Color2());
  return true;
}

bool TDesktopOptions::ApplyChanges() {
  TQXPropPanelCustom::ApplyChanges();
  if (Painter == nullptr) return true;
  Painter->SetColor1(color1_->Color());
  Painter->SetColor2(color2_->Color());
  TQXImage* shown = preview_->Image()->Image();
  // Cloned again on the way back, so painter and preview never share an image. An image object
  // that is present but empty counts as no picture.
  Painter->SetImage(shown != nullptr && !shown->IsEmpty() ? shown->Clone() : nullptr);
  return true;
}

void TDesktopOptions::LoadPreviewFile(const std::string& file_name) {
  if (!FileExists(file_name)) return;
  TCellHolder cell(TQXImageImport::LoadFromFile(file_name));
  // The image is built completely before it replaces the preview, so an exception while reading
  // the file leaves the earlier picture in place.
  auto image = std::make_unique<TQXImage>();
  image->AddPart().SetSourceCell(cell.get());
  preview_->Image()->SetImage(std::move(image));
}

void TDesktopOptions::ClearPreview() { preview_->Image()->SetImage(nullptr); }

// The button's own colour is the only store for the choice. Cancelling leaves it unchanged, and
// the painter learns of it in ApplyChanges.
void TDesktopOptions::ChooseColor(TQXButton* button) {
  TColorDialog dialog;
  dialog.Color = button->Color();
  if (dialog.Execute()) button->SetColor(dialog.Color);
}

void TDesktopOptions::LoadFromDialog() {
  TOpenDialog dialog;
  dialog.Title = "Укажите картинку рабочего стола";
  dialog.Filter = "Изображения (bmp, jpg, png, ico)|*.bmp;*.jpg;*.png;*.ico|Все файлы (*.*)|*.*";
  // Adds to the dialog's default options rather than replacing them. LoadPreviewFile still checks
  // that the file exists, since it can also be called directly.
  dialog.Options |= kOpenFileMustExist;
  if (dialog.Execute()) LoadPreviewFile(dialog.FileName);
}

// --- TDesktopAppOptPanel ---

TDesktopAppOptPanel::TDesktopAppOptPanel(TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = "Настройка рабочих столов";
  ImageName = kImage;
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 0, 0);
  pages_ = CreateInLayout<TQXTabControl>();
  TQXTab* user_tab = pages_->AddTab("Пользовательский", "accessuser");
  TQXTab* system_tab = pages_->AddTab("Системный", "object");
  // Both tabs get the same kind of page, and only the Painter assigned in LoadValues tells them
  // apart. The page is constructed with this panel as its owner but shown inside the tab's page.
  auto make_page = [this](TQXTab* tab) {
    auto* page_panel = static_cast<TWinControl*>(tab->GetPage());
    TDesktopOptions* page = nullptr;
    {
      // The page's constructor opens layouts of its own while this panel's layout is still in
      // progress, so it runs in a separate scope that closes before the page is placed on the tab.
      TLayoutScope scope;
      page = new TDesktopOptions(this);
    }
    page->SetParent(page_panel);
    page->SetAlign(alClient);
    return page;
  };
  user_ = make_page(user_tab);
  system_ = make_page(system_tab);
  pages_->SetTabIndex(0);
}

bool TDesktopAppOptPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  TClientApplication* app = ClientApplication();
  // The painter pointers are fetched afresh at each load, since the application or session may
  // have changed since the last one.
  system_->Painter = app != nullptr ? app->Painter() : nullptr;
  system_->LoadValues();
  // Without a session the user page is not touched and keeps its previous Painter, which is why
  // ApplyChanges compares that pointer before using it.
  if (TClientSession* session = CurrentSession()) {
    user_->Painter = session->Painter();
    user_->LoadValues();
  }
  return true;
}

bool TDesktopAppOptPanel::ApplyChanges() {
  TAppOptPropPanelCustom::ApplyChanges();
  TClientApplication* app = ClientApplication();
  // Storing follows applying, so SavePainter sees the new values. With no painter both steps are
  // skipped.
  if (system_->Painter != nullptr) {
    system_->ApplyChanges();
    if (app != nullptr) app->SavePainter();
  }
  TClientSession* session = CurrentSession();
  // The user page is applied only if its painter is still the current session's. If the session
  // ended or was replaced by one with another painter since LoadValues, the edits are dropped and
  // the old pointer is never followed.
  if (session != nullptr && user_->Painter == session->Painter()) {
    user_->ApplyChanges();
    session->SetPainterChanged();
  }
  return true;
}

// --- TDesktopUserOptPlugin ---

TDesktopUserOptPlugin::TDesktopUserOptPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Настройка рабочего стола");
  Category = "Системные";
  ImageName = kImage;
  action_ = TQXAction::CreateWithShortCut(this, "Настройка", "configure", scNone, [this](TObject*) { Execute(); });
  action_->SetHint("Настройка");
}

TQXPopupMenu* TDesktopUserOptPlugin::Menu() {
  if (menu_ == nullptr) {
    menu_ = new TQXPopupMenu(this);
    TQXMenuItem::CreateForAction(menu_, action_);
  }
  return menu_;
}

void TDesktopUserOptPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = CurrentSession())
    session->FormLoadedSignal()->Connect(SignalMethod<&TDesktopUserOptPlugin::FormLoaded>(this));
}

// Follows the loaded form to its desktop's child host, and any step that fails turns the rest into
// nil. Forms whose visual is not a desktop panel are therefore passed over silently.
void TDesktopUserOptPlugin::FormLoaded(TObject*, intptr_t param) {
  const auto* params = reinterpret_cast<const TFormLoadParams*>(param);
  auto* entity = params != nullptr ? dynamic_cast<TCustomScenarioEntity*>(params->Entity) : nullptr;
  auto* desktop = entity != nullptr ? dynamic_cast<TQXDesktopPanel*>(entity->GetVisual()) : nullptr;
  auto* host = desktop != nullptr ? dynamic_cast<TQXCustomPanel*>(desktop->GetChildHost()) : nullptr;
  if (host != nullptr) host->ClickSignal()->Connect(SignalMethod<&TDesktopUserOptPlugin::HostClicked>(this));
}

void TDesktopUserOptPlugin::HostClicked(TObject*, intptr_t param) {
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info != nullptr) DesktopClicked(*info);
}

bool TDesktopUserOptPlugin::DesktopClicked(const TClickInfo& info) {
  TClientSession* session = CurrentSession();
  // The right button may itself be reported in the shift state, so both an empty set and exactly
  // {ssRight} count as plain. Ctrl together with the right button does not, and gives no menu.
  const bool plain = info.Shift.Empty() || info.Shift == TShiftState{ssRight};
  if (info.Button != mbRight || !plain || session == nullptr || !session->RunMode()) return false;
  Menu()->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  return true;
}

bool TDesktopUserOptPlugin::Execute() {
  TClientSession* session = CurrentSession();
  if (session == nullptr) return false;
  std::unique_ptr<TQXPropHostDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TQXPropHostDialog>(nullptr);
  }
  dialog->SetName("DesktopPropDialog");
  if (TClientApplication* app = ClientApplication(); app != nullptr && app->GetMainPanel() != nullptr)
    dialog->SetParent(app->GetMainPanel());
  dialog->SetPosition(2);
  dialog->StoreState = true;
  TDesktopOptions* page = nullptr;
  {
    TLayoutScope scope;
    // The page is created with the dialog as its owner, so it is not deleted here.
    page = new TDesktopOptions(dialog.get());
  }
  // Set before the page is handed to the dialog, because LoadValues does nothing while Painter is
  // nil.
  page->Painter = session->Painter();
  dialog->SetPropPanel(page);
  // A cancelled dialog returns before the session is marked, so nothing is flagged for storing.
  if (!dialog->Execute()) return false;
  session->SetPainterChanged();
  return true;
}

// --- the unit ---

void DesktopOptionsInitialize() {
  RegisterAppOptionPanelClass<TDesktopAppOptPanel>();
  RegisterPluginClass<TDesktopUserOptPlugin>();
}

}  // namespace qx
