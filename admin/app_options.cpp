/*
 * Builds the options window, the plug-in that opens it, and a page that lists and runs the
 * application's actions. The plug-in's action calls Execute, which keeps the open dialog in
 * dialog_ until Notification clears it. The dialog makes its pages from the classes in the page
 * registry, which is where ActionManInitialize puts the list page. On that page the menu, double
 * click and Enter all lead to the one action run_, and its enabled state follows the tree's
 * selection.
 */
#include "admin/app_options.h"

#include <vector>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_clear.h"
#include "controls/widgets/tree_items.h"
#include "platform/scope_close.h"
#include "platform/ui/menus.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

constexpr char kCategory[] = "Системные";
constexpr char kOptionsActionName[] = "A373F3C3372C24C33A15817F12858C696";

// An item of the action list that runs an action (not owned: the plug-ins own their actions).
class TActionItem : public TQXTreeItem {
public:
  // Caption and image are read once, here; a later change of the action shows only after
  // LoadValues builds the items again.
  TActionItem(TObject* parent, TQXCustomAction* action)
      : TQXTreeItem(parent, action->Caption(), action->ImageName()), Action(action) {}
  TQXCustomAction* Action;
};

// Finds the group by comparing captions exactly, and makes it on first use. Categories "A", "B",
// "A" in turn give two top-level items, the third action joining the first group.
TQXCustomTreeItem* CategoryItem(TQXTree* tree, const std::string& category) {
  TQXTreeItemList* top = tree->Items();
  for (int32_t i = 0; i < top->Count(); ++i) {
    auto* item = dynamic_cast<TQXTreeItem*>(top->GetItem(i));
    if (item != nullptr && item->Caption() == category) return item;
  }
  return new TQXTreeItem(tree, category, "");
}

// Columns count from 0, the caption column, so callers pass 1 for the shortcut and 2 for the hint.
// The cast is unchecked: the column's value must be a TQXItemValue.
void SetColumnText(TQXCustomTreeItem* item, int32_t column, const std::string& text) {
  static_cast<TQXItemValue*>(item->GetValue(column))->GetTextContainer()->SetText(text);
}

}  // namespace

// --- TAppOptionsDialog ---

TAppOptionsDialog::TAppOptionsDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Настройки программы");
  GetIconContainer()->SetImageName("configure");
  StoreState = true;
  // Without a registry the dialog simply opens with no pages.
  if (TClassList* classes = AppOptionPanelClasses()) {
    for (int i = 0; i < classes->Count(); ++i) {
      TClass cls = classes->GetClass(i);
      // The class is asked before an instance exists, so an unavailable page is never constructed.
      // The question is put anew for each dialog and so follows the current session.
      if (AppOptionPanelAvailable(cls)) PageControl()->AddPageOfClass(cls, nullptr, "");
    }
  }
  PageControl()->SelectFirstPage();
  // The pages are wide lists: the page tree takes a quarter until the user moves the splitter.
  SetBounds(Left(), Top(), 900, 520);
  PageControl()->Splitter()->SetPositionInt(2500);
}

// --- TAppOptionsPlugin ---

TAppOptionsPlugin::TAppOptionsPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Настройки приложения");
  Description = "Отображает окно с настройками приложения.";
  Category = kCategory;
  ImageName = "configure";
  // The handler holds a bare pointer to the plug-in, so the action must not outlive it.
  options_ = TQXAction::CreateNamedWithShortCut(this, kOptionsActionName, "Настройка приложения", "configure",
                                                ShortCut('O', {ssCtrl, ssAlt}), [this](TObject*) { Execute(); });
  options_->SetHint("Настройка приложения");
  options_->SetCategory(kCategory);
  if (TClientApplication* app = GetClientApp()) app->AddActions({options_});
}

TAppOptionsPlugin::~TAppOptionsPlugin() {
  // The dialog (an owned component) goes before the action it re-enables.
  delete dialog_;
}

void TAppOptionsPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  // With no session, or one of another class, the cast gives null and no tool bar is touched.
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session())) session->AddToolbarActions({options_});
}

void TAppOptionsPlugin::Execute() {
  // Execute is public, so the disabled action alone would not stop a second dialog; a repeated
  // call does nothing.
  if (dialog_ != nullptr) return;
  TClientApplication* app = GetClientApp();
  TAppOptionsDialog* dialog = nullptr;
  {
    TLayoutScope scope;
    dialog = new TAppOptionsDialog(this);
  }
  try {
    // Tied to the dialog rather than kept here. It is made first inside the try, so if a later
    // step throws, deleting the dialog also enables the action again.
    new TQXActionDisabler(options_, dialog);
    // Falls back to the main window when there is no client application or it has no main panel.
    dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel())
                                                                         : MainWindow());
    dialog->SetTarget(options_->Target());
    dialog_ = dialog;
    // Asks for the opRemove on which Notification clears dialog_. A stale pointer would block
    // every later Execute and be deleted again by the destructor.
    dialog->FreeNotification(this);
    dialog->Show();
  } catch (...) {
    // Cleared before the delete, so the member never points at a dialog being destroyed, whichever
    // step failed.
    dialog_ = nullptr;
    delete dialog;
    throw;
  }
}

void TAppOptionsPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // Removals of other components arrive here too, hence the comparison.
  if (operation == opRemove && component == dialog_) dialog_ = nullptr;
}

// --- TActionManPlugin ---

TActionManPlugin::TActionManPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Список системных событий");
  Description =
      "Показывает список системных плагинов и действий, предоставляемых ими, позволяет вызвать действие вручную";
  Category = kCategory;
  ImageName = "execution";
}

// --- TActionListPropPanel ---

TActionListPropPanel::TActionListPropPanel(TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = "Список системных действий";
  ImageName = "special_field";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 0, 4);
  tree_ = CreateTree(false, "", 0);
  tree_->SetRowSelect(true);
  tree_->SetStriped(true);
  tree_->AddColumn("Наименование", "", 200);
  tree_->AddColumn("Shortcut", "unit_corner", 100);
  tree_->AddColumn("Описание", "res>info", 600);
  tree_->SetColumnsVisible(true);
  // Made before the menu and the tree's bindings, which take its pointer, and before the first
  // UpdateActions, which dereferences it.
  run_ = TQXAction::CreateCategorized(this, "", "Исполнить", "Исполнить действие", "special_field",
                                      [this](TObject*) { RunSelected(); });
  menu_ = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(menu_, run_);
  tree_->DblClickAction = run_;
  tree_->EnterAction = run_;
  tree_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  StoredControls().push_back(tree_);
  // The tree is still empty, so this starts run_ disabled.
  UpdateActions();
}

// Reads the session at each call; no application, no session or a session of another class all
// answer false.
bool TActionListPropPanel::IsAvailable() {
  TClientApplication* app = ClientApplication();
  auto* session = app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
  return session != nullptr && session->IsDesigner();
}

// A null item is allowed, since dynamic_cast of null yields null; callers pass the tree's
// selection without a check.
TQXCustomAction* TActionListPropPanel::ItemAction(TQXCustomTreeItem* item) {
  auto* action_item = dynamic_cast<TActionItem*>(item);
  return action_item != nullptr ? action_item->Action : nullptr;
}

// Rebuilds the whole tree instead of merging. Items carry borrowed action pointers, so dropping
// them all also drops pointers kept from an earlier load. Without an application or an action list
// the tree ends up empty and the result is still true.
bool TActionListPropPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  TClientApplication* app = ClientApplication();
  {
    // The scope closes before the tree is expanded and the selection is looked at.
    TUpdateScope update(tree_);
    DeleteAllItems(tree_);
    TQXActionList* actions = app != nullptr ? app->GetActionList() : nullptr;
    for (int32_t i = 0; actions != nullptr && i < actions->Count(); ++i) {
      TQXCustomAction* action = actions->GetAction(i);
      auto* item = new TActionItem(CategoryItem(tree_, action->Category()), action);
      // An action without a shortcut gets an empty cell, not the text of scNone.
      SetColumnText(item, 1, action->ShortCut() != scNone ? ShortCutToText(action->ShortCut()) : std::string());
      SetColumnText(item, 2, action->Hint());
    }
  }
  tree_->FullExpand();
  // The earlier selection went with the old items, so the state of run_ is worked out again.
  UpdateActions();
  return true;
}

void TActionListPropPanel::UpdateActions() { run_->SetEnabled(ItemAction(tree_->GetSelected()) != nullptr); }

void TActionListPropPanel::RunSelected() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  // Checked here as well as through the enabled state, because the method can be called directly;
  // a category item does nothing.
  if (TQXCustomAction* action = ItemAction(item)) action->ExecuteFor(item);
}

// --- units ---

void AppOptionsInitialize() {
  // The registry is made first, so it is there before the plug-in that shows its pages is
  // registered.
  AppOptionPanelClassesInitialize();
  RegisterPluginClass<TAppOptionsPlugin>();
}

void AppOptionsFinalize() { AppOptionPanelClassesFinalize(); }

void ActionManInitialize() {
  RegisterPluginClass<TActionManPlugin>();
  RegisterAppOptionPanelClass<TActionListPropPanel>();
}

}  // namespace qx
