/*
 * Lets the user jump between captioned windows, by a numbered popup menu or by a Ctrl+Tab list.
 * Both start from ListedWindows; the menu greys out locked windows, the switch list leaves them
 * out. The first Ctrl+Tab opens the list, disables the main panel and starts a timer, and further
 * presses move the selection. PollControlKey waits for Ctrl to be released, then closes the list,
 * enables the panel and focuses the chosen window. switch_dialog_ ties these steps together:
 * non-null means the list is open.
 */
#include "admin/window_list.h"

#include <memory>
#include <string>

#include "controls/core/desktop.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "platform/format.h"
#include "platform/ui/messages.h"
#include "platform/ui/timers.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

const char kCategory[] = "Системные";
const char kImage[] = "forms";
constexpr int32_t kNumberedWindows = 10;

// A row of the switch list: one window.
class TWindowItem : public TQXTreeItem {
public:
  // The row joins the parent tree on construction. It refers to its window without owning it.
  TWindowItem(TObject* parent, TQXCustomForm* form) : Window(form) { CreateIn(parent); }
  TQXCustomForm* const Window;
};

// A clone, because the form keeps its own icon while the menu item or row takes ownership of the
// copy. Null when the form has no icon.
std::unique_ptr<TQXImage> IconCopy(TQXCustomForm* form) {
  TQXImage* icon = form->GetIconContainer()->Image();
  return icon != nullptr ? icon->Clone() : nullptr;
}

TWinControl* MainPanelOf(TCustomApplication* application) {
  auto* client = dynamic_cast<TClientApplication*>(application);
  return client != nullptr ? client->GetMainPanel() : nullptr;
}

}  // namespace

// Keeps the form manager's order, which becomes the order of rows and menu numbers. A window
// without a caption is left out, having no text to be listed under.
std::vector<TQXCustomForm*> ListedWindows() {
  std::vector<TQXCustomForm*> windows;
  TQXFormManager& manager = FormManager();
  for (int32_t i = 0; i < manager.Count(); ++i) {
    TQXCustomForm* form = manager.GetForm(i);
    if (!form->GetCaptionContainer()->Text().empty()) windows.push_back(form);
  }
  return windows;
}

bool WindowLocked(TQXCustomForm* form) { return form->DisabledCount() > 0; }

// --- TSwitchWindowDialog ---

TSwitchWindowDialog::TSwitchWindowDialog(TComponent* owner) : TQXSimpleForm(owner) {
  SetPosition(2);
  SetFrame(fsRaised);
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 4, 0);
  tree_ = CreateTree(true, "", 0);
}

// Null when the list is empty or nothing is selected; PollControlKey then moves no focus.
TQXCustomForm* TSwitchWindowDialog::SelectedWindow() const {
  auto* item = dynamic_cast<TWindowItem*>(tree_->GetSelected());
  return item != nullptr ? item->Window : nullptr;
}

// Wraps around: with three rows, row 0 leads to 1 and row 2 to (2 + 1) % 3 = 0. Without a
// selection it takes row 0. BeforeShow preselects the first row when none is selected, so the
// first Ctrl+Tab then lands on the second window, or stays put if there is one row.
void TSwitchWindowDialog::SelectNext() {
  TQXTreeItemList* items = tree_->Items();
  if (items->Count() == 0) return;
  TQXCustomTreeItem* selected = tree_->GetSelected();
  int32_t next = 0;
  for (int32_t i = 0; i < items->Count(); ++i)
    if (items->GetItem(i) == selected) next = (i + 1) % items->Count();
  tree_->SetSelected(items->GetItem(next));
}

void TSwitchWindowDialog::BeforeShow() {
  TQXSimpleForm::BeforeShow();
  // Rows are deleted from the last one back, each leaving the tree as it is destroyed, which is
  // what ends the loop. The update bracket spans both the emptying and the refilling.
  tree_->BeginUpdate();
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  for (TQXCustomForm* form : ListedWindows()) {
    // The list is a form itself and must not offer itself as a target.
    if (form == this || WindowLocked(form)) continue;
    auto* item = new TWindowItem(tree_, form);
    item->GetTextContainer()->SetText(form->GetCaptionContainer()->Text());
    if (std::unique_ptr<TQXImage> icon = IconCopy(form)) item->GetImageContainer()->SetImage(std::move(icon));
  }
  tree_->EndUpdate();
  // The rows scroll inside a tree and ask for no room of their own: without these the list
  // would shrink to its frame.
  const TSize content = tree_->ContentSize();
  const TSize frame = tree_->GetFrameExtent();
  tree_->Constraints()->SetMinWidth(content.cx + frame.cx);
  tree_->Constraints()->SetMinHeight(content.cy + frame.cy);
  if (tree_->GetSelected() == nullptr && tree_->Items()->Count() > 0) tree_->SetSelected(tree_->Items()->GetItem(0));
  FitToMinSize();
}

// --- TWindowListPlugin ---

TWindowListPlugin::TWindowListPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Список окон");
  Description = "Добавляет элемент управления списком окон";
  Category = kCategory;
  ImageName = kImage;
  menu_ = new TQXPopupMenu(this);
  timer_ = new TTimer(this);
  timer_->SetInterval(50);
  // Idle until SwitchWindow opens the list; from then on Ctrl is checked about every 50 ms.
  timer_->SetEnabled(false);
  timer_->SetOnTimer([this](TObject*) { PollControlKey(); });
  menu_action_ = TQXAction::CreateCategorized(this, kCategory, "Список окон", "Список открытых окон", kImage,
                                              [this](TObject*) { ShowWindowMenu(); });
  menu_action_->SetShortCut(ShortCut('0', {ssCtrl, ssAlt}));
  switch_action_ = TQXAction::CreateCategorized(this, kCategory, "Переключение окон",
                                                "Переключает окна по аналогии с Alt+Tab", kImage,
                                                [this](TObject*) { SwitchWindow(); });
  switch_action_->SetShortCut(ShortCut(VK_TAB, {ssCtrl}));
  if (auto* client = dynamic_cast<TClientApplication*>(application)) client->AddActions({menu_action_, switch_action_});
}

TWindowListPlugin::~TWindowListPlugin() = default;

void TWindowListPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  // A session may have no toolbar emulator; the menu then remains reachable by its shortcut.
  if (session != nullptr && session->ToolbarEmulator() != nullptr) session->ToolbarEmulator()->AddAction(menu_action_);
}

// Rebuilt before each popup, because the items capture plain window pointers that an older menu
// could hold past a window's life.
void TWindowListPlugin::BuildWindowMenu() {
  menu_->Items()->Clear();
  int32_t number = 0;
  for (TQXCustomForm* form : ListedWindows()) {
    const bool locked = WindowLocked(form);
    std::string caption = form->GetCaptionContainer()->Text();
    // Locked windows use up no number: open A, locked B and open C give "1. A", "B" and "2. C".
    // After ten numbers the remaining captions stay plain.
    if (!locked && number < kNumberedWindows) caption = Format("%d. ", ++number) + caption;
    TQXMenuItem* item = TQXMenuItem::CreateItem(menu_, IconCopy(form), caption, [form](TObject*) { form->SetFocus(); });
    item->SetEnabled(!locked);
  }
}

void TWindowListPlugin::ShowWindowMenu() {
  BuildWindowMenu();
  TObject* target = menu_action_->Target();
  TPoint point{};
  if (target != nullptr) {
    point = GetTargetScreenPoint(target);
  } else {
    // Without a target, as when no control started the action, the menu opens at the centre of the
    // work area: 0 to 1920 by 0 to 1040 gives 960, 520.
    TRect area{};
    SystemParametersInfo(SPI_GETWORKAREA, &area);
    point = {(area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2};
  }
  menu_->Popup(point.X, point.Y);
}

void TWindowListPlugin::SwitchWindow() {
  if (switch_dialog_ == nullptr) {
    TWinControl* main_panel = MainPanelOf(Application());
    {
      TLayoutScope scope;
      switch_dialog_ = new TSwitchWindowDialog(this);
    }
    // The main panel's parent, not the panel: the panel is disabled just below, and a list inside
    // it would be disabled along with it.
    switch_dialog_->SetParent(main_panel != nullptr ? main_panel->Parent() : MainWindow());
    // The qualified name calls the TQXCustomPanel version directly, bypassing any override in the
    // classes between.
    switch_dialog_->TQXCustomPanel::SetVisible(true);
    // On the list's own actions: a form's action list would see the key twice (the form's key
    // preview and the shortcut pass over the focused panel's parents) and move two steps.
    switch_dialog_->Tree()->GetActionList()->AddAction(switch_action_);
    timer_->SetEnabled(true);
    if (main_panel != nullptr) main_panel->SetEnabled(false);
    // The list takes the keys: the disabled panel's windows would receive neither the next
    // Ctrl+Tab nor the release of Ctrl.
    switch_dialog_->SetFocus();
  }
  switch_dialog_->SelectNext();
}

void TWindowListPlugin::PollControlKey() {
  // With no list open there is nothing to wait for, so the timer switches itself off.
  if (switch_dialog_ == nullptr) {
    timer_->SetEnabled(false);
    return;
  }
  if (KeyboardStateToShiftState().Contains(ssCtrl)) return;
  // Read before the dialog is deleted, since the rows holding the window pointers go with it.
  TQXCustomForm* chosen = switch_dialog_->SelectedWindow();
  TSwitchWindowDialog* dialog = switch_dialog_;
  // Cleared before Close and delete, so code that runs during the closing finds no open list.
  switch_dialog_ = nullptr;
  dialog->Close();
  delete dialog;
  // Enabled before the focus moves, because a window inside a disabled panel could not take it.
  if (TWinControl* main_panel = MainPanelOf(Application())) main_panel->SetEnabled(true);
  timer_->SetEnabled(false);
  if (chosen != nullptr) chosen->SetFocus();
}

void WindowListInitialize() { RegisterPluginClass<TWindowListPlugin>(); }

}  // namespace qx
