/*
 * Builds the options page on which a user arranges the client session's toolbars, and the small
 * dialog that edits one bar's name and auto-hide flag. The left tree offers tools by category, the
 * combo box picks a bar, and the right tree shows that bar's links. Edits made on the page go
 * straight to the session's toolbar manager. The trees and the combo box are only views of it,
 * holding borrowed pointers and indexes, so they have to be refilled or adjusted whenever the
 * manager's bars or links change.
 */
#include "admin/toolbars_page.h"

#include <memory>
#include <vector>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_clear.h"
#include "controls/widgets/tree_items.h"
#include "platform/scope_close.h"
#include "platform/sysutils.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/session_toolbars.h"

namespace qx {

namespace {

constexpr char kNoCategory[] = "[Без категории]";
constexpr char kFolderImage[] = "res>folder";

// An item of the available tree that carries a tool (the folders carry none).
class TToolItem : public TQXTreeItem {
public:
  TToolItem(TObject* parent, TSCTBTool* tool) : TQXTreeItem(parent, tool->GetCaption(), tool->GetImageName()), Tool(tool) {}
  // Borrowed, not owned: deleting the item leaves the tool alone.
  TSCTBTool* Tool;
};

// An item of the bar tree: one link of the chosen bar.
class TLinkItem : public TQXTreeItem {
public:
  // The link must already have its tool, since the caption and image are read through it
  // unchecked.
  TLinkItem(TObject* parent, TToolLink* link)
      : TQXTreeItem(parent, link->Tool()->GetCaption(), link->Tool()->GetImageName()), Link(link) {}
  // Borrowed as well. The item has to go before the link does, or this pointer dangles.
  TToolLink* Link;
};

// Null when there is no application, no session, or a session that is not a TClientSession.
TSCToolbarManager* SessionManager() {
  TClientApplication* app = ClientApplication();
  auto* session = app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
  return session != nullptr ? session->ToolbarManager() : nullptr;
}

// The items of one level: the tree's top or an item's children.
TQXCustomTreeItem* FindByCaption(TQXTree* tree, TQXCustomTreeItem* parent, const std::string& caption) {
  const int32_t count = parent != nullptr ? parent->GetChildCount() : tree->Items()->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto* item = dynamic_cast<TQXTreeItem*>(parent != nullptr ? parent->Children()->GetItem(i) : tree->Items()->GetItem(i));
    // The match is exact and the first one wins, so callers pass captions already trimmed.
    if (item != nullptr && item->Caption() == caption) return item;
  }
  return nullptr;
}

// The item shown, selected and its parents opened.
void SelectItem(TQXTree* tree, TQXCustomTreeItem* item) {
  item->ExpandParents();
  tree->SetSelected(item);
}

}  // namespace

// --- TToolbarPropDialog ---

TToolbarPropDialog::TToolbarPropDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Свойства тулбара");
  GetIconContainer()->SetImageName("view");
  TLayoutScope scope;
  OpenLayout(PagePanel(), lkColumn, 0, 4);
  name_ = CreateEdit("Название", 1);
  auto_hide_ = CreateCheckBox("Автоскрытие если инструменты не доступны", nullptr);
  FitToMinSize();
}

void TToolbarPropDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (Toolbar == nullptr) return;
  name_->SetTextSilently(Toolbar->Caption);
  auto_hide_->SetChecked(Toolbar->AutoHide);
}

bool TToolbarPropDialog::Apply() {
  // When the base class refuses, the toolbar keeps its old values.
  if (!TQXPropDialog::Apply()) return false;
  if (Toolbar != nullptr) {
    Toolbar->Caption = name_->Text()->Text();
    Toolbar->AutoHide = auto_hide_->Checked();
    // A bar can be without a panel, and then only its Caption field takes the new name.
    if (Toolbar->Panel() != nullptr) Toolbar->Panel()->SetCaption(Toolbar->Caption);
  }
  return true;
}

bool TToolbarPropDialog::Edit(TSCToolbar* toolbar) {
  std::unique_ptr<TToolbarPropDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TToolbarPropDialog>(nullptr);
  }
  // Must be set before ShowModal, because BeforeShow fills the controls from it and Apply writes
  // back to it.
  dialog->Toolbar = toolbar;
  TClientApplication* app = ClientApplication();
  if (app != nullptr && app->GetMainPanel() != nullptr) dialog->SetParent(app->GetMainPanel());
  // Only the modal result 1 counts as accepted. Callers treat false as a cancelled edit and change
  // nothing further.
  return dialog->ShowModal() == 1;
}

// --- TToolbarsPropPanel ---

TToolbarsPropPanel::TToolbarsPropPanel(TComponent* owner) : TAppOptPropPanelCustom(owner), manager_(SessionManager()) {
  Caption = "Панели инструментов";
  ImageName = "ksirtet";
  add_tool_ = TQXAction::CreateCategorized(this, "", "Добавить на панель", "Добавить на панель", "right",
                                           [this](TObject*) { AddToBar(); });
  remove_tool_ = TQXAction::CreateCategorized(this, "", "Убрать с панели", "Убрать с панели", "left",
                                              [this](TObject*) { RemoveFromBar(); });
  add_bar_ = TQXAction::CreateCategorized(this, "", "Добавить панель инструментов", "Добавить панель инструментов",
                                          "add", [this](TObject*) { AddToolbar(); });
  edit_bar_ = TQXAction::CreateCategorized(this, "", "Редактировать панель инструментов",
                                           "Редактировать панель инструментов", "edit", [this](TObject*) { EditToolbar(); });
  delete_bar_ = TQXAction::CreateCategorized(this, "", "Удалить панель инструментов", "Удалить панель инструментов",
                                             "delete", [this](TObject*) { DeleteToolbar(); });
  TLayoutGuard guard;
  OpenLayout(this, lkRow, 4, 4);
  // Drawn as a tree: the category paths nest.
  available_ = CreateTree(false, "Доступные инструменты", 1);
  available_->DblClickAction = add_tool_;
  available_->EnterAction = add_tool_;
  PushLayout();
  TQXToolBar* arrows = CreateToolBar(1, 0, -1);
  arrows->AddAction(add_tool_);
  arrows->AddAction(remove_tool_);
  PopLayout();
  // Each PushLayout is matched by a PopLayout. The inner pair closes the row of combo box and
  // buttons, so the bar tree created afterwards lands below that row in the column.
  PushLayout();
  OpenSubLayout(lkColumn, 0, 4);
  CreateLabel("Панель инструментов", "", TTextStyle::FromBits(kLabelStyleLeft))->SetVertSizeMode(1);
  PushLayout();
  OpenSubLayout(lkRow, 0, 4)->SetVertSizeMode(1);
  // Choosing another bar changes which links are shown, and with them which actions apply.
  combo_ = CreateComboBox("", 0, [this](TObject*) {
    FillToolbarTree();
    UpdateActions();
  });
  for (TQXAction* action : {add_bar_, edit_bar_, delete_bar_}) CreateButton(3, "", "", nullptr, "", 0)->SetAction(action);
  PopLayout();
  bar_tree_ = CreateTree(true, "", 0);
  bar_tree_->DblClickAction = remove_tool_;
  bar_tree_->EnterAction = remove_tool_;
  PopLayout();
  available_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  bar_tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  StoredControls().push_back(available_);
  StoredControls().push_back(bar_tree_);
}

bool TToolbarsPropPanel::IsAvailable() {
  TClientApplication* app = ClientApplication();
  // This accepts a session of any class, while SessionManager wants a TClientSession. The page can
  // therefore open with a null manager_, which LoadValues handles.
  return app != nullptr && app->GetSession() != nullptr;
}

TSCTBTool* TToolbarsPropPanel::ItemTool(TQXCustomTreeItem* item) {
  // A folder or a null item both give null, so callers can pass GetSelected() without checking it.
  auto* tool_item = dynamic_cast<TToolItem*>(item);
  return tool_item != nullptr ? tool_item->Tool : nullptr;
}

TToolLink* TToolbarsPropPanel::ItemLink(TQXCustomTreeItem* item) {
  auto* link_item = dynamic_cast<TLinkItem*>(item);
  return link_item != nullptr ? link_item->Link : nullptr;
}

// Reads the manager index that FillCombo stored with the entry. Removing a bar shifts the later
// indexes: after bar 1 of 0, 1, 2 is removed, an old entry holding 1 names the former bar 2 and
// one holding 2 is out of range. The combo box must be refilled before this is asked again.
TSCToolbar* TToolbarsPropPanel::ChosenToolbar() const {
  if (manager_ == nullptr || combo_->SelectedItem() == nullptr) return nullptr;
  const int64_t index = combo_->GetSelectedData();
  return index >= 0 && index < manager_->ToolbarCount() ? manager_->GetToolbar(static_cast<int>(index)) : nullptr;
}

bool TToolbarsPropPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  if (manager_ == nullptr) {
    // Without a manager the page still loads, with its actions, trees and combo box disabled.
    for (TQXAction* action : {add_tool_, remove_tool_, add_bar_, edit_bar_, delete_bar_}) action->SetEnabled(false);
    for (TControl* control : std::vector<TControl*>{available_, bar_tree_, combo_}) control->SetEnabled(false);
    return true;
  }
  FillAvailable();
  FillCombo();
  if (combo_->GetItems()->Count() > 0) combo_->SetItemIndex(0);
  // Comes after the combo box selection, since the tree shows whichever bar is chosen there.
  FillToolbarTree();
  UpdateActions();
  return true;
}

// Walks the backslash-separated path, reusing folders that exist and creating the others, and
// returns the deepest one. For "A\B" the first pass has start 0 and end 1 and takes "A"; the
// second starts at 2, finds no separator, takes "B" and returns it.
TQXCustomTreeItem* TToolbarsPropPanel::CategoryParent(const std::string& category) {
  const std::string path = category.empty() ? std::string(kNoCategory) : category;
  TQXCustomTreeItem* parent = nullptr;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string part = Trim(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    TQXCustomTreeItem* item = FindByCaption(available_, parent, part);
    if (item == nullptr) {
      item = parent != nullptr ? new TQXTreeItem(parent, part, kFolderImage) : new TQXTreeItem(available_, part, kFolderImage);
    }
    parent = item;
    if (end == std::string::npos) return parent;
    start = end + 1;
  }
}

TQXCustomTreeItem* TToolbarsPropPanel::AddAvailableItem(TSCTBTool* tool) {
  return new TToolItem(CategoryParent(tool->GetCategory()), tool);
}

void TToolbarsPropPanel::FillAvailable() {
  {
    // The block ends the update before FullExpand runs on the finished tree.
    TUpdateScope update(available_);
    DeleteAllItems(available_);
    for (int i = 0; manager_ != nullptr && i < manager_->ToolCount(); ++i) {
      TSCTBTool* tool = manager_->GetTool(i);
      // A tool that may be placed only once is left out while it has a link.
      if (tool->AllowMultiple || tool->LinkCount() == 0) AddAvailableItem(tool);
    }
  }
  available_->FullExpand();
}

void TToolbarsPropPanel::FillCombo() {
  // Clearing drops the selection too, so callers choose an index again afterwards.
  combo_->Clear();
  for (int i = 0; manager_ != nullptr && i < manager_->ToolbarCount(); ++i)
    combo_->AddItem(manager_->GetToolbar(i)->Caption, "", i);
}

void TToolbarsPropPanel::FillToolbarTree() {
  bar_tree_->BeginUpdate();
  DeleteAllItems(bar_tree_);
  // With no bar chosen the tree just stays empty.
  if (TSCToolbar* bar = ChosenToolbar())
    for (int i = 0; i < bar->LinkCount(); ++i) new TLinkItem(bar_tree_, bar->GetLink(i));
  bar_tree_->EndUpdate();
}

void TToolbarsPropPanel::UpdateActions() {
  // Returning here keeps the actions disabled as LoadValues left them.
  if (manager_ == nullptr) return;
  const bool chosen = ChosenToolbar() != nullptr;
  add_bar_->SetEnabled(true);
  edit_bar_->SetEnabled(chosen);
  delete_bar_->SetEnabled(chosen);
  add_tool_->SetEnabled(chosen && ItemTool(available_->GetSelected()) != nullptr);
  // Needs no check for a chosen bar, because link items are present only when one is chosen.
  remove_tool_->SetEnabled(ItemLink(bar_tree_->GetSelected()) != nullptr);
}

void TToolbarsPropPanel::AddToBar() {
  TSCToolbar* bar = ChosenToolbar();
  TQXCustomTreeItem* selected = available_->GetSelected();
  TSCTBTool* tool = ItemTool(selected);
  if (bar == nullptr || tool == nullptr) return;
  TToolLink* link = TToolLink::CreateFor(tool, bar);
  // A single-use tool leaves the available list once placed; one that allows several links stays.
  // The tool was read from the item earlier, as the item is gone after this.
  if (!tool->AllowMultiple) delete selected;
  SelectItem(bar_tree_, new TLinkItem(bar_tree_, link));
  // A control is made only if the bar has a panel to show it on.
  if (bar->Panel() != nullptr) link->CreateControl();
  TSCToolbar::PostUpdateVisibility(bar);
  UpdateActions();
}

void TToolbarsPropPanel::RemoveFromBar() {
  TQXCustomTreeItem* selected = bar_tree_->GetSelected();
  TToolLink* link = ItemLink(selected);
  if (link == nullptr) return;
  // Tool and bar are read first, because the link that leads to them is deleted below.
  TSCTBTool* tool = link->Tool();
  TSCToolbar* bar = link->Toolbar();
  // The item goes before the link it points to.
  delete selected;
  delete link;
  // Only a single-use tool is offered again. One that allows several links never left the list,
  // and adding it would show it twice.
  if (tool != nullptr && !tool->AllowMultiple) SelectItem(available_, AddAvailableItem(tool));
  if (bar != nullptr) TSCToolbar::PostUpdateVisibility(bar);
  UpdateActions();
}

// Selects the entry at index, or the nearest one left. If the last of three bars was deleted,
// index 2 meets a count of 2 and becomes 1. With no bars the index is -1, ChosenToolbar gives null
// and the bar tree empties.
void TToolbarsPropPanel::ChooseIndex(int index) {
  const int count = combo_->GetItems()->Count();
  if (count == 0) {
    combo_->SetItemIndex(-1);
  } else {
    combo_->SetItemIndex(index < count ? index : count - 1);
  }
  FillToolbarTree();
  UpdateActions();
}

void TToolbarsPropPanel::AddToolbar() {
  if (manager_ == nullptr) return;
  auto bar = std::make_unique<TSCToolbar>(nullptr);
  // The dialog edits a bar the manager does not know yet, so cancelling leaves the manager
  // untouched.
  if (!TToolbarPropDialog::Edit(bar.get())) return;  // the new bar goes with the holder
  // Ownership passes to the manager and the holder is now empty, so the returned pointer is used
  // from here on.
  TSCToolbar* added = manager_->AddToolbar(std::move(bar));
  added->Show();
  if (added->Panel() != nullptr) added->Panel()->SetVisible(false);
  FillCombo();
  // Choosing the last entry relies on the manager placing a new bar at the end.
  ChooseIndex(combo_->GetItems()->Count() - 1);
}

void TToolbarsPropPanel::EditToolbar() {
  TSCToolbar* bar = ChosenToolbar();
  if (bar == nullptr) return;
  // Saved before FillCombo clears the selection. Editing does not change the number of bars, so
  // the same index leads back to this one.
  const int index = combo_->GetItemIndex();
  if (!TToolbarPropDialog::Edit(bar)) return;
  FillCombo();
  ChooseIndex(index);
}

void TToolbarsPropPanel::DeleteToolbar() {
  TSCToolbar* bar = ChosenToolbar();
  // The question is asked only when there is a bar to delete.
  if (bar == nullptr || !Confirm("Удаление панели", "Продолжить?", this)) return;
  const int index = combo_->GetItemIndex();
  // The pointer must not be used after this call. The combo box is refilled next, as its stored
  // indexes no longer match.
  manager_->RemoveToolbar(bar);
  FillCombo();
  ChooseIndex(index);
  // Tools whose single link was on the removed bar can be offered again, so the list is rebuilt
  // from the link counts after the removal.
  FillAvailable();
}

// --- the unit ---

void ToolbarsPageInitialize() { RegisterAppOptionPanelClass<TToolbarsPropPanel>(); }

}  // namespace qx
