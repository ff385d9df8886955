/*
 * Implements the design-time side of tree entities: placing a tree on a form, and the property
 * pages and dialogs that edit its definitions, look, columns and list fields. A plugin offers the
 * placing action, and PlaceTreeEntity builds the entity inside the selected container. The pages
 * are filled by LoadValues; the contents page edits a clone and writes it back in ApplyChanges,
 * while the column and field pages change their target directly. Nested dialogs go through
 * RunDesignDialog, and they need their edited object set before they run. List nodes hold plain
 * pointers to definitions, so nodes are deleted before what they point to.
 */
#include "views/tree/tree_design.h"

#include <cmath>
#include <functional>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/template_field.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tool_bar.h"
#include "forms/core/entity_placer.h"
#include "forms/design/form_select.h"
#include "forms/design/visual_editor.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_part_pages.h"
#include "forms/fields/ds_select_combo.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "model/atoms/atom_registry.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

// The plugin that Current() hands out. It is a plain pointer without ownership: the constructor
// sets it, the destructor clears it, and it is null while no plugin exists, so callers have to
// test it.
TTreePlugin* g_tree_plugin = nullptr;

// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

// A dialog made inside its own layout scope, without an owner.
template <class T>
std::unique_ptr<T> MakeDialog() {
  // Declared before the dialog is created so that the scope covers the whole constructor, in which
  // the dialogs open layouts of their own.
  TLayoutScope scope;
  return std::unique_ptr<T>(new T(nullptr));
}

}  // namespace

// The anchor is optional; when given, it becomes the dialog's target before the dialog runs. A
// true result means the edit was accepted, and callers drop or skip their change on false.
bool RunDesignDialog(TQXCustomDialog& dialog, TControl* anchor) {
  if (anchor != nullptr) dialog.SetTarget(anchor);
  return DesignDialogRunner()(dialog);
}

// Puts one action into a menu and a tool bar at once, so both show the same entries in the same
// order. A null action stands for a separator, and either target may be null to be left out.
TQXCustomTreeItem* AddActionItem(TQXPopupMenu* menu, TQXToolBar* bar, TQXAction* action) {
  if (action == nullptr) {
    if (menu != nullptr) TQXMenuItem::CreateSeparator(menu);
    if (bar != nullptr) bar->AddSeparator();
    return nullptr;
  }
  if (menu != nullptr) TQXMenuItem::CreateForAction(menu, action);
  if (bar != nullptr) bar->AddAction(action);
  return nullptr;
}

// Builds the tool bar, tree and popup menu shared by the item, column and field pages. The caller
// must have a layout open, since the controls are created into it, and has to fill the bar and the
// menu itself. The same properties action serves the double click.
TItemsPage LayOutItemsPage(TComponent* owner, bool list_style, TQXAction* properties, std::function<void()> on_selection) {
  TItemsPage page;
  page.Bar = CreateToolBar(0, 24, 0);
  TQXTree* tree = page.Tree = CreateTree(list_style, "", 0);
  tree->DblClickAction = properties;
  // The callback is moved into the handler and lives as long as the handler does, so what it
  // captures, here the panel, must outlive the tree's selection events.
  tree->OnSelectionChanged = [on_selection = std::move(on_selection)](TObject*) { on_selection(); };
  TQXPopupMenu* menu = page.Menu = new TQXPopupMenu(owner);
  tree->OnMouseUp = [tree, menu](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight) return;
    // Mouse coordinates arrive relative to the tree, whereas the menu is opened at a screen
    // position, hence the conversion.
    const TPoint at = tree->ClientToScreen({x, y});
    menu->Popup(at.X, at.Y);
  };
  return page;
}

// Returns a reference to a function-local static, so assigning to the result replaces how every
// later RunDesignDialog call runs its dialog. Until then the dialog's own Execute is used. The
// static is built on the first call, which avoids depending on initialisation order between source
// files.
std::function<bool(TQXCustomDialog& dialog)>& DesignDialogRunner() {
  static std::function<bool(TQXCustomDialog& dialog)> runner = [](TQXCustomDialog& dialog) { return dialog.Execute(); };
  return runner;
}

// --- what the definitions and fields open (declared with them) ---

std::unique_ptr<TQXCustomDialog> TDPTextField::CreatePropDialog() {
  // The field is handed over before the dialog is returned, because BeforeShow and Apply read it
  // back through Field(). The dialog keeps a plain pointer, so the field must outlive it.
  std::unique_ptr<TDPTextFieldPropDialog> dialog = MakeDialog<TDPTextFieldPropDialog>();
  dialog->SetField(this);
  return dialog;
}

bool TDPTreeItemLabel::EditProperties(TControl* anchor) {
  std::unique_ptr<TDPLabelPropDialog> dialog = MakeDialog<TDPLabelPropDialog>();
  dialog->SetLabel(this);
  return RunDesignDialog(*dialog, anchor);
}

bool TDPTreeItemDSListCustom::EditProperties(TControl* anchor) {
  std::unique_ptr<TDPDSListPropDialog> dialog = MakeDialog<TDPDSListPropDialog>();
  dialog->SetItem(this);
  return RunDesignDialog(*dialog, anchor);
}

// Pages are appended after those of the base class, and a derived tree adds its own behind them.
// For TDPTree this gives base pages, visual properties, columns, then contents.
void TDPTreeCustom::ListPropPanels(std::vector<TClass>& panels) {
  TScenarioEntity::ListPropPanels(panels);
  panels.push_back(TTreeVisiblePropPanel::StaticClass());
  panels.push_back(TTreeColumnsPropPanel::StaticClass());
}

// --- TDPTree ---

TDPTree::~TDPTree() {
  Destroying();
  ReleaseNodes();
}

// Creates the control hidden; PlaceTreeEntity calls ShowVisual once the entity has been
// positioned.
void TDPTree::CreateVisual() {
  TDPTreeCustom::CreateVisual();
  auto* tree = new TQXTree(this);
  SetTreeControl(tree);
  tree->SetVisible(false);
  for (int option : {3, 5, 7}) tree->SetOption(option, true);
  // The starting size of 150 by 100 is meant for a newly placed tree. During loading it is
  // skipped, so it can't overwrite bounds that come from the stored form.
  if (!IsLoading()) tree->SetBounds(0, 0, 150, 100);
  tree->SetParent(GetParentContainer());
  SetVisual(tree);
}

void TDPTree::DestroyVisual() {
  // The pointer is fetched first because SetTreeControl(nullptr) detaches it from the entity.
  // Nodes go before the control, and the control itself is deleted last, after the base class has
  // finished its own teardown.
  TQXCustomTree* tree = TreeControl();
  ReleaseNodes();
  SetTreeControl(nullptr);
  TDPTreeCustom::DestroyVisual();
  delete tree;
}

void TDPTree::ListPropPanels(std::vector<TClass>& panels) {
  TDPTreeCustom::ListPropPanels(panels);
  panels.push_back(TTreePropPanel::StaticClass());
}

// The icon is created on first request and kept through SetIcon. As long as Icon() is null, each
// call tries to create it again.
TQXImage* TDPTree::GetIcon() {
  if (Icon() == nullptr) SetIcon(CreateImageOrNil("tree"));
  return Icon();
}

// --- TTreePlugin ---

TTreePlugin::TTreePlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Дерево данных");
  Category = "Дизайн";
  ImageName = "tree";
  place_tree_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { PlaceTree(); }, "tree", "", "Разместить дерево", "PlaceTreeAction", kFormDesignerKinds);
  g_tree_plugin = this;
}

TTreePlugin::~TTreePlugin() {
  Destroying();
  // The pointer is cleared only if it still refers to this plugin; otherwise destroying an older
  // instance would hide a newer one.
  if (g_tree_plugin == this) g_tree_plugin = nullptr;
}

TTreePlugin* TTreePlugin::Current() { return g_tree_plugin; }

// The action is added only to a TClientSession; with another session type, or none, the cast
// yields null and nothing happens.
void TTreePlugin::SessionStarted() {
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session())) session->AddAction(place_tree_action_);
}

// The downcast holds because the class passed in is TDPTree itself. The result is null when there
// is no client session or nothing is selected.
TDPTree* TTreePlugin::PlaceTree() {
  return static_cast<TDPTree*>(PlaceTreeEntity(dynamic_cast<TClientSession*>(Application()->Session()), TDPTree::StaticClass()));
}

// Creates an entity of the given class inside the current selection and returns it, or null
// without a session or selection. The class must descend from TDPTreeCustom, because the created
// entity is cast without a check.
TDPTreeCustom* PlaceTreeEntity(TClientSession* session, TClass cls) {
  TScenarioEntity* container = session != nullptr ? session->Selection()->Current() : nullptr;
  if (container == nullptr) return nullptr;
  TCustomDataSource* source = container->DataSource();
  // A container without a data source of its own falls back to the first one in its list. The list
  // object is gone by the time the source is used, so the source must belong to something else.
  // With an empty list the tree is placed without a source.
  if (source == nullptr) {
    std::unique_ptr<TDSList> own = container->GetDataSources(true);
    if (own->Count() > 0) source = own->GetSource(0);
  }
  auto* tree = static_cast<TDPTreeCustom*>(TCustomScenarioEntity::CreateEntity(cls, container));
  // Guards the new entity during set-up: an exception before release() leaves it to the holder.
  // After release() the holder no longer has a hand in its lifetime.
  TEntityHolder held(tree);
  // Parent, session and data source are set before Activate, so the entity is already connected
  // when it becomes active. Positioning and showing follow after that.
  tree->SetParent(container);
  tree->SetSession(session);
  tree->SetDataSource(source);
  tree->Activate();
  TEntityPlacer::PlaceEntity(tree, session->Selection()->ClickPosition2, -1);
  tree->ShowVisual();
  held.release();
  tree->FocusVisual();
  return tree;
}

// Decides whether the placing action is offered. It needs a selected entity of design kind 2, the
// same kind whose bit is set in kFormDesignerKinds, and a container kind of 1 or 2. A null session
// or selection gives false.
bool TreeMayBePlaced(TClientSession* session) {
  TScenarioSelection* selection = session != nullptr ? session->Selection() : nullptr;
  TScenarioEntity* entity = selection != nullptr ? selection->Current() : nullptr;
  if (entity == nullptr || TCustomScenarioEntity::GetEntityDesignKind(entity) != 2) return false;
  const int kind = entity->GetContainerKind();
  return kind == 1 || kind == 2;
}

// The plugin may be absent, so it is tested before its action is offered.
void TActionTreeMapper::MapActions() {
  TTreePlugin* plugin = TTreePlugin::Current();
  if (plugin != nullptr && TreeMayBePlaced(Session)) OfferAction(plugin->PlaceTreeAction());
}

// --- TTreeItemsPropPanelCustom ---

TTreeItemsPropPanelCustom::TTreeItemsPropPanelCustom(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Содержимое дерева";
  ImageName = "tree";
  properties_action_ = TQXAction::CreateWithShortCut(this, "Свойства", "view", 0, [this](TObject*) { EditSelected(); });
  delete_action_ = TQXAction::CreateWithShortCut(this, "Удалить", "res>cancel", 0, [this](TObject*) { DeleteSelected(); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  const TItemsPage page = LayOutItemsPage(this, false, properties_action_, [this] { UpdateActions(); });
  tool_bar_ = page.Bar;
  page_tree_ = page.Tree;
  popup_menu_ = page.Menu;
}

TTreeItemsPropPanelCustom::~TTreeItemsPropPanelCustom() {
  // The nodes name the edited definitions.
  if (page_tree_ != nullptr)
    while (page_tree_->Items()->Count() > 0) delete page_tree_->Items()->GetItem(page_tree_->Items()->Count() - 1);
  // Comes after the loop above, so no node is left pointing to a freed definition.
  edited_.reset();
}

// Gives the definition behind the selected node, or null when nothing is selected or the node's
// entity is of another type.
TDPTreeItemCustom* TTreeItemsPropPanelCustom::SelectedItem() const {
  TQXCustomTreeItem* node = page_tree_->GetSelected();
  return node != nullptr ? dynamic_cast<TDPTreeItemCustom*>(node->Entity()) : nullptr;
}

// Walks the definitions depth first and creates a node for each child, not for the item passed in.
// Called with the root and the tree control, it leaves the root without a node: a root holding
// label A, which holds list B, shows A at top level and B beneath it.
void TTreeItemsPropPanelCustom::AddNodes(TDPTreeItemCustom* item, TObject* parent) {
  for (int32_t i = 0; i < item->ChildCount(); ++i) {
    TDPTreeItemCustom* child = item->GetChild(i);
    std::string icon;
    TDPTreeItemCustom::IconNameOf(ClassTypeOf(child), icon);
    auto* node = new TQXTreeItem(parent, "", icon);
    node->SetEntity(child);
    child->UpdateNode(node);
    AddNodes(child, node);
  }
}

// Rebuilds the page from the tree entity. It can run repeatedly, so earlier actions, buttons, menu
// entries and nodes are removed first.
bool TTreeItemsPropPanelCustom::LoadValues() {
  TDPTreeCustom* tree = Tree();
  for (TQXAction* action : create_actions_) delete action;
  create_actions_.clear();
  while (tool_bar_->ControlCount() > 0) delete tool_bar_->Controls(tool_bar_->ControlCount() - 1);
  popup_menu_->Items()->Clear();
  for (TClass cls : creatable_) {
    std::string caption, icon;
    TDPTreeItemCustom::CaptionOf(cls, caption);
    TDPTreeItemCustom::IconNameOf(cls, icon);
    TQXAction* action =
        TQXAction::CreateWithShortCut(this, Format("Создать \"%s\"", caption), icon, 0, [this, cls](TObject*) { CreateItem(cls); });
    create_actions_.push_back(action);
    AddActionItem(popup_menu_, tool_bar_, action);
  }
  // The nulls become separators, giving the order: create actions, separator, properties,
  // separator, delete.
  for (TQXAction* action : {static_cast<TQXAction*>(nullptr), properties_action_, static_cast<TQXAction*>(nullptr), delete_action_})
    AddActionItem(popup_menu_, tool_bar_, action);
  while (page_tree_->Items()->Count() > 0) delete page_tree_->Items()->GetItem(page_tree_->Items()->Count() - 1);
  // Editing works on a clone, so the tree entity stays unchanged until ApplyChanges. A missing
  // tree or root gives an empty root, which lets CreateItem always find a parent. The old nodes
  // had to be deleted above, since this assignment frees the definitions they point to.
  edited_ = tree != nullptr && tree->RootItem() != nullptr ? tree->RootItem()->Clone() : std::make_unique<TDPTreeItemRoot>(nullptr);
  // Binds every definition in the working copy to the tree, because the list dialog reaches the
  // data source directory through the item's entity.
  if (tree != nullptr) edited_->ForEach([tree](TDPTreeItemCustom& item) { item.SetEntity(tree); });
  AddNodes(edited_.get(), page_tree_);
  page_tree_->FullExpand();
  UpdateActions();
  return true;
}

// With nothing selected, the root counts as the parent, so the create actions then show what is
// allowed at top level.
void TTreeItemsPropPanelCustom::UpdateActions() {
  TDPTreeItemCustom* selected = SelectedItem();
  const TDPTreeItemCustom* parent = selected != nullptr ? selected : edited_.get();
  // Action i belongs to class i of creatable_. Both sizes are checked because before the first
  // LoadValues the classes may be filled in while the actions are still empty.
  for (size_t i = 0; i < create_actions_.size() && i < creatable_.size(); ++i)
    create_actions_[i]->SetEnabled(TDPTreeItemCustom::CanCreateUnderOf(creatable_[i], parent));
  properties_action_->SetEnabled(selected != nullptr);
  delete_action_->SetEnabled(selected != nullptr);
}

// Adds a definition under the selected one, or under the root if none is selected. The properties
// dialog runs before the item joins the working copy, so cancelling simply lets the unique_ptr
// destroy it.
void TTreeItemsPropPanelCustom::CreateItem(TClass cls) {
  if (edited_ == nullptr) return;
  TDPTreeItemCustom* parent = SelectedItem();
  TQXCustomTreeItem* parent_node = page_tree_->GetSelected();
  if (parent == nullptr) parent = edited_.get();
  // Checks the rule again instead of relying on the enabled state of the button.
  if (!TDPTreeItemCustom::CanCreateUnderOf(cls, parent)) return;
  std::unique_ptr<TDPTreeItemCustom> item(static_cast<TDPTreeItemCustom*>(cls->Create(nullptr)));
  // Must precede EditProperties, whose list page reads the available sources from the item's
  // entity.
  item->SetEntity(Tree());
  if (!item->EditProperties(page_tree_)) return;
  // The plain pointer is taken before the move, since item is empty afterwards while the node
  // still needs the definition.
  TDPTreeItemCustom* added = item.get();
  parent->AddChild(std::move(item));
  std::string icon;
  TDPTreeItemCustom::IconNameOf(cls, icon);
  // Without a selected node the tree control itself is the parent, which mirrors the root having
  // no node.
  auto* node = new TQXTreeItem(parent_node != nullptr ? static_cast<TObject*>(parent_node) : page_tree_, "", icon);
  node->SetEntity(added);
  added->UpdateNode(node);
  if (parent_node != nullptr) parent_node->SetExpanded(true);
  page_tree_->SetSelected(node);
  UpdateActions();
}

// Runs the definition's own dialog on the working copy and refreshes the node's display only when
// the dialog was accepted.
void TTreeItemsPropPanelCustom::EditSelected() {
  TDPTreeItemCustom* item = SelectedItem();
  if (item != nullptr && item->EditProperties(page_tree_)) item->UpdateNode(page_tree_->GetSelected());
}

// Removes the definition from the working copy after a confirmation. An item without a parent is
// refused, as there is nothing to extract it from.
void TTreeItemsPropPanelCustom::DeleteSelected() {
  TDPTreeItemCustom* item = SelectedItem();
  if (item == nullptr || item->ParentItem() == nullptr) return;
  if (!Confirm("Удаление", "Продолжить?", this)) return;
  TQXCustomTreeItem* node = page_tree_->GetSelected();
  // The node goes first because it points to the definition. ExtractChild then hands over
  // ownership, and reset() destroys the item.
  delete node;
  item->ParentItem()->ExtractChild(item).reset();
  UpdateActions();
}

// Writes the working copy back. The tree receives another clone, so the page can go on editing
// without touching what was applied. An empty root is stored as null, which LoadValues turns back
// into an empty root.
bool TTreeItemsPropPanelCustom::ApplyChanges() {
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr || edited_ == nullptr) return true;
  tree->SetRootItem(edited_->HasChildItems() ? edited_->Clone() : nullptr);
  return true;
}

TTreePropPanel::TTreePropPanel(TComponent* owner) : TTreeItemsPropPanelCustom(owner) {
  // The order here is the order of the create buttons and menu entries.
  creatable_ = {TDPTreeItemLabel::StaticClass(), TDPTreeItemDSList::StaticClass()};
}

// --- TTreeVisiblePropPanel ---

TTreeVisiblePropPanel::TTreeVisiblePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Визуальные свойства дерева";
  ImageName = "tree";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  header_box_ = CreateCheckBox("Показывать шапку", nullptr);
  header_height_ = CreateSpinEdit("Высота шапки", 0);
  item_height_ = CreateSpinEdit("Высота итема", 0);
  lines_box_ = CreateCheckBox("Показывать линии", nullptr);
  gray_rows_box_ = CreateCheckBox("Выделять нечётные строки серым", nullptr);
  select_line_box_ = CreateCheckBox("Выделять всю строку", nullptr);
  indent_ = CreateSpinEdit("Ширина отступа между уровнями", 0);
  check_childs_box_ = CreateCheckBox("Автоматически проверять наличие дочерних элементов", nullptr);
}

// Copies the tree's settings into the controls. Without a tree the controls keep their values and
// the page still reports success.
bool TTreeVisiblePropPanel::LoadValues() {
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr) return true;
  header_box_->SetChecked(tree->ColumnsVisible());
  header_height_->SetValueSilently(tree->ColumnsHeight());
  item_height_->SetValueSilently(tree->ItemHeight());
  lines_box_->SetChecked(tree->ShowLines());
  gray_rows_box_->SetChecked(tree->ShowGrayRows());
  select_line_box_->SetChecked(tree->SelectLine());
  indent_->SetValueSilently(tree->Indent());
  check_childs_box_->SetChecked(tree->CheckChilds());
  return true;
}

bool TTreeVisiblePropPanel::ApplyChanges() {
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr) return true;
  // Spin edits hold fractional values while the tree takes whole numbers. lround rounds halves
  // away from zero, so 20.5 becomes 21.
  const auto round = [](const TQXSpinEdit* edit) { return static_cast<int32_t>(std::lround(edit->Value())); };
  tree->SetShowGrayRows(gray_rows_box_->Checked());
  tree->SetShowLines(lines_box_->Checked());
  tree->SetColumnsVisible(header_box_->Checked());
  tree->SetColumnsHeight(round(header_height_));
  tree->SetItemHeight(round(item_height_));
  tree->SetSelectLine(select_line_box_->Checked());
  tree->SetIndent(round(indent_));
  tree->SetCheckChilds(check_childs_box_->Checked());
  return true;
}

// --- TTreeColumnsPropPanel ---

TTreeColumnsPropPanel::TTreeColumnsPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Колонки";
  ImageName = "tree";
  add_action_ = TQXAction::CreateWithShortCut(this, "Добавить", "add", 0, [this](TObject*) { AddColumn(); });
  properties_action_ = TQXAction::CreateWithShortCut(this, "Свойства", "view", 0, [this](TObject*) { EditSelected(); });
  delete_action_ = TQXAction::CreateWithShortCut(this, "Удалить", "delete", 0, [this](TObject*) { DeleteSelected(); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  const TItemsPage page = LayOutItemsPage(this, true, properties_action_, [this] { UpdateActions(); });
  list_ = page.Tree;
  popup_menu_ = page.Menu;
  for (TQXAction* action : {add_action_, properties_action_, delete_action_}) AddActionItem(popup_menu_, page.Bar, action);
}

// A column without text is shown by its one-based position, so index 0 gives "1".
std::string TTreeColumnsPropPanel::ColumnCaption(const TDPTreeColumn& column, int32_t index) {
  return column.Text().Text().empty() ? std::to_string(index + 1) : column.Text().Text();
}

// Finds the column by the node's position, which works because Refill creates the nodes in column
// order. The range check returns null if list and columns disagree, and a null tree gives null
// too.
TDPTreeColumn* TTreeColumnsPropPanel::SelectedColumn() const {
  TQXCustomTreeItem* node = list_->GetSelected();
  TDPTreeCustom* tree = Tree();
  if (node == nullptr || tree == nullptr) return nullptr;
  const int32_t index = node->GetIndex();
  return index >= 0 && index < tree->Columns().Count() ? tree->Columns().Column(index) : nullptr;
}

// Rebuilds the whole list, because captions of unnamed columns depend on their position. Deleting
// a node shortens Items(), which is what ends the loop; without a tree the list stays empty.
void TTreeColumnsPropPanel::Refill() {
  while (list_->Items()->Count() > 0) delete list_->Items()->GetItem(list_->Items()->Count() - 1);
  TDPTreeCustom* tree = Tree();
  for (int32_t i = 0; tree != nullptr && i < tree->Columns().Count(); ++i)
    new TQXTreeItem(list_, ColumnCaption(*tree->Columns().Column(i), i), "");
  UpdateActions();
}

bool TTreeColumnsPropPanel::LoadValues() {
  Refill();
  return true;
}

void TTreeColumnsPropPanel::UpdateActions() {
  const bool selected = list_->GetSelected() != nullptr;
  properties_action_->SetEnabled(selected);
  delete_action_->SetEnabled(selected);
}

void TTreeColumnsPropPanel::AddColumn() {
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr) return;
  auto column = std::make_unique<TDPTreeColumn>();
  std::unique_ptr<TDPColumnPropDialog> dialog = MakeDialog<TDPColumnPropDialog>();
  // The dialog edits the new column through a plain pointer. The column is declared first, so it
  // outlives the dialog, and on cancel both are destroyed without the tree being touched.
  dialog->Column = column.get();
  if (!RunDesignDialog(*dialog, list_)) return;
  tree->Columns().Add(std::move(column));
  Refill();
  // Refill has replaced all nodes, so the new one is looked up again. It is taken as the last,
  // which relies on Add appending the column.
  list_->SetSelected(list_->Items()->GetItem(list_->Items()->Count() - 1));
}

void TTreeColumnsPropPanel::EditSelected() {
  TDPTreeColumn* column = SelectedColumn();
  if (column == nullptr) return;
  std::unique_ptr<TDPColumnPropDialog> dialog = MakeDialog<TDPColumnPropDialog>();
  dialog->Column = column;
  if (!RunDesignDialog(*dialog, list_)) return;
  auto* node = static_cast<TQXTreeItem*>(list_->GetSelected());
  // The caption is worked out anew with the node's index: clearing the text of the column at index
  // 2 makes it appear as "3".
  node->GetTextContainer()->SetText(ColumnCaption(*column, node->GetIndex()));
}

// Tree() needs no test here, since SelectedColumn already returns null without a tree. Refill
// renumbers the unnamed columns: after the first of three goes, those shown as "2" and "3" become
// "1" and "2".
void TTreeColumnsPropPanel::DeleteSelected() {
  TDPTreeColumn* column = SelectedColumn();
  if (column == nullptr || !Confirm("Удаление", "Продолжить ?", this)) return;
  Tree()->Columns().Remove(column);
  Refill();
}

// --- TDPColumnPropDialog ---

namespace {

// The text selectors of the visual-properties editor over one sample label, in a group.
TQXImagePanel* AddTextSelectors(const std::string& group, bool with_text_style, std::vector<TObject*>& sample_list) {
  CreateGroupBox(group, 8 | 1);
  TQXImagePanel* sample = CreateLabel("", "", TTextStyle{});
  sample->SetVisible(false);
  sample_list = {sample};
  std::vector<TCustomSelector*> selectors = {CreateInLayout<TFontSelector>(), CreateInLayout<TTextBorderSelector>()};
  // The alignment selector is optional and goes between the font and border selectors in the
  // vector.
  if (with_text_style) selectors.insert(selectors.begin() + 1, CreateInLayout<TTextAlignSelector>());
  for (TCustomSelector* selector : selectors) {
    selector->Page = 3;
    selector->SetEditedControls(&sample_list);
  }
  // Closes the group's layout, so that controls created afterwards don't land inside the group.
  PopLayout();
  return sample;
}

// Makes the selectors show the sample's present values. Call it after the sample has been
// assigned. It looks only at the owner's direct components.
void ShowSelectors(TComponent* owner) {
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* selector = dynamic_cast<TCustomSelector*>(owner->Components(i))) selector->DisplayValues();
}

}  // namespace

TDPColumnPropDialog::TDPColumnPropDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Свойства колонки");
  GetIconContainer()->SetImageName("view");
  TLayoutScope scope;
  OpenLayout(PagePanel(), lkColumn, 4, 4);
  width_ = CreateSpinEdit("Ширина колонки", 0);
  width_->Increment = 10;
  width_->MaxValue = 10000;
  sample_ = AddTextSelectors("Настройка текста", true, sample_list_);
}

TDPColumnPropDialog::~TDPColumnPropDialog() = default;

// Column must be set before the dialog is run. The sample takes over the column's text before
// ShowSelectors, which would otherwise display the values of an empty label.
void TDPColumnPropDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (Column == nullptr) return;
  sample_->Text()->Assign(&Column->Text());
  width_->SetValueSilently(Column->Width);
  ShowSelectors(this);
}

// Writes nothing if the base class refuses or no column is set, and returns false in both cases.
bool TDPColumnPropDialog::Apply() {
  if (!TQXPropDialog::Apply() || Column == nullptr) return false;
  Column->Width = static_cast<int32_t>(std::lround(width_->Value()));
  Column->Text().Assign(sample_->Text());
  // Set after Assign, so the column ends up with the sample's record of which text settings were
  // modified.
  Column->Text().SetModifyFlags(sample_->Text()->ModifyFlags());
  return true;
}

// --- label page and dialog ---

TDPLabelPropPanel::TDPLabelPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Свойства метки";
  ImageName = "caption";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  text_edit_ = CreateEdit("Текст", 1);
}

// Label may be null; loading and applying then do nothing and still report success.
bool TDPLabelPropPanel::LoadValues() {
  if (Label != nullptr) text_edit_->Text()->SetText(Label->Text());
  return true;
}

bool TDPLabelPropPanel::ApplyChanges() {
  if (Label != nullptr) Label->SetText(text_edit_->Text()->Text());
  return true;
}

TDPLabelPropDialog::TDPLabelPropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства метки");
  GetIconContainer()->SetImageName("view");
  page_ = PageControl()->AddPageOfClass<TDPLabelPropPanel>(nullptr);
}

// Has to be called before the dialog runs, because the page reads the label when it loads and
// writes to it when it applies.
void TDPLabelPropDialog::SetLabel(TDPTreeItemLabel* label) { page_->Label = label; }

// --- data-source list page ---

TDPDSListPropPanel::TDPDSListPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Свойства списка";
  ImageName = "list";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  source_combo_ = CreateLabelledControl<TDSSelectCombo>("Источник данных", 1);
  source_combo_->OnChange = [this](TObject*) { SourceChosen(); };
  options_page_ = CreateInLayout<TFormLoadOptPanel>();
  options_page_->Purposes = kPurposeCreate | kPurposeModify;
  delete_box_ = CreateCheckBox("Разрешить удаление", nullptr);
}

// The options page holds a plain pointer into options_, and this panel's members are destroyed
// before its base class destructor runs. Clearing the pointer and the handler here keeps later
// teardown from reaching freed options or calling SourceChosen.
TDPDSListPropPanel::~TDPDSListPropPanel() {
  options_page_->Options = nullptr;
  source_combo_->OnChange = nullptr;
}

// Fills the source list, picks the bound source and prepares a private copy of the form options.
bool TDPDSListPropPanel::LoadValues() {
  if (Item == nullptr) return true;
  // SourceChosen returns at once while this is set, so selecting the source in code doesn't
  // replace the options being loaded. It is cleared at the end, once all controls are filled.
  loading_ = true;
  Item->ResolveSource();
  sources_ = std::make_unique<TDSList>();
  TDPTreeCustom* entity = Item->Entity();
  // Directory entries are numbered from 1 up to and including Count(). Only sources that are lists
  // are offered.
  if (TDSDirectory* directory = entity != nullptr ? entity->GetDSDirectory() : nullptr)
    for (int32_t i = 1; i <= directory->Count(); ++i)
      if (TCustomDataSource* source = directory->Source(i); source != nullptr && source->IsList()) sources_->Add(source);
  source_combo_->SetDSList(sources_.get());
  TCustomDataSource* bound = Item->Source();
  if (bound == nullptr && sources_->Count() > 0) {
    // A definition without a source takes the first listed one at once.
    bound = sources_->GetSource(0);
    Item->SetSource(dynamic_cast<TClDataSource*>(bound));
  }
  source_combo_->SelectDS(bound);
  // The page edits a clone, so the item's own options change only in ApplyChanges. If the item has
  // none, fresh options are made for the source's class; with no class known either, the options
  // page is disabled.
  options_ = TFormLoadOptions::Clone(Item->FormLoadOpts());
  if (options_ == nullptr && bound != nullptr && bound->ClassAddr() != nullptr)
    options_ = TFormLoadOptions::CreateForClass(*bound->ClassAddr());
  options_page_->Options = options_.get();
  options_page_->SetEnabled(options_ != nullptr);
  if (options_ != nullptr) options_page_->LoadValues();
  delete_box_->SetChecked(Item->DeleteEnabled());
  loading_ = false;
  return true;
}

void TDPDSListPropPanel::SourceChosen() {
  if (loading_) return;
  TCustomDataSource* source = source_combo_->GetSelectedDS();
  const TOMTypeAddr* source_class = source != nullptr ? source->ClassAddr() : nullptr;
  const TOMTypeAddr* options_class = options_ != nullptr ? options_->ClassAddr() : nullptr;
  // Options belong to one class, so they are rebuilt when the new source has a different class or
  // when none existed. Another source of the same class leaves the options edited so far in place.
  if (source_class != nullptr && (options_class == nullptr || !options_class->Equals(*source_class))) {
    options_ = TFormLoadOptions::CreateForClass(*source_class);
    // The assignment above freed the previous options, so the page's pointer has to be renewed
    // before the page is used again.
    options_page_->Options = options_.get();
    options_page_->SetEnabled(true);
    options_page_->LoadValues();
  } else {
    options_page_->SetEnabled(false);
  }
}

bool TDPDSListPropPanel::ApplyChanges() {
  if (Item == nullptr) return true;
  // A selection that isn't a TClDataSource, or no selection, makes the cast yield null, and the
  // item is then left without a source.
  Item->SetSource(dynamic_cast<TClDataSource*>(source_combo_->GetSelectedDS()));
  // The item gets its own clone, since options_ stays with the panel and is still being shown.
  Item->SetFormLoadOpts(TFormLoadOptions::Clone(options_.get()));
  Item->SetDeleteEnabled(delete_box_->Checked());
  return true;
}

// --- field list page ---

TDPFieldsPropPanel::TDPFieldsPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Список полей";
  ImageName = "attribute";
  add_text_action_ = TQXAction::CreateWithShortCut(this, "Добавить текстовое поле", "caption", 0, [this](TObject*) { AddTextField(); });
  add_image_action_ = TQXAction::CreateWithShortCut(this, "Добавить изображение", "image", 0, [this](TObject*) { AddImageField(); });
  properties_action_ = TQXAction::CreateWithShortCut(this, "Свойства", "view", 0, [this](TObject*) { EditSelected(); });
  delete_action_ = TQXAction::CreateWithShortCut(this, "Удалить", "res>cancel", 0, [this](TObject*) { DeleteSelected(); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  const TItemsPage page = LayOutItemsPage(this, true, properties_action_, [this] { UpdateActions(); });
  list_ = page.Tree;
  popup_menu_ = page.Menu;
  for (TQXAction* action : {add_text_action_, add_image_action_, properties_action_, static_cast<TQXAction*>(nullptr), delete_action_})
    AddActionItem(popup_menu_, page.Bar, action);
}

// Reads the field from the node's entity, so unlike the column page it doesn't depend on the
// node's position.
TDPItemField* TDPFieldsPropPanel::SelectedField() const {
  TQXCustomTreeItem* node = list_->GetSelected();
  return node != nullptr ? dynamic_cast<TDPItemField*>(node->Entity()) : nullptr;
}

// The node keeps a plain pointer to the field, by which SelectedField finds it again.
TQXCustomTreeItem* TDPFieldsPropPanel::AddNode(TDPItemField* field) {
  std::string caption;
  field->GetCaption(caption);
  auto* node = new TQXTreeItem(list_, caption, "");
  node->SetEntity(field);
  return node;
}

// Without an item the list is emptied and stays empty.
bool TDPFieldsPropPanel::LoadValues() {
  while (list_->Items()->Count() > 0) delete list_->Items()->GetItem(list_->Items()->Count() - 1);
  for (int32_t i = 0; Item != nullptr && i < Item->FieldCount(); ++i) AddNode(Item->GetField(i));
  UpdateActions();
  return true;
}

void TDPFieldsPropPanel::UpdateActions() {
  const bool selected = list_->GetSelected() != nullptr;
  properties_action_->SetEnabled(selected);
  delete_action_->SetEnabled(selected);
}

void TDPFieldsPropPanel::AddTextField() {
  if (Item == nullptr) return;
  auto field = std::make_unique<TDPTextField>(nullptr);
  // Source, session and an empty attribute part are supplied before the dialog is created, because
  // SetField takes the part from the field at that moment.
  field->SetDataSource(Item->GetDataSource());
  if (Item->Entity() != nullptr) field->SetSession(Item->Entity()->GetSession());
  field->SetDataPart(std::make_unique<TDPAttr>(nullptr));
  std::unique_ptr<TQXCustomDialog> dialog = field->CreatePropDialog();
  if (dialog == nullptr) return;
  dialog->SetParent(Parent() != nullptr ? Parent() : nullptr);
  if (!RunDesignDialog(*dialog, list_)) return;
  // The dialog refers to the field, so it is destroyed before ownership of the field moves to the
  // item.
  dialog.reset();
  TDPItemField* added = field.get();
  Item->AddField(std::move(field));
  list_->SetSelected(AddNode(added));
}

void TDPFieldsPropPanel::AddImageField() {
  if (Item == nullptr) return;
  // An image field has no dialog: it is added as it is.
  auto field = std::make_unique<TDPImageField>(nullptr);
  TDPItemField* added = field.get();
  Item->AddField(std::move(field));
  list_->SetSelected(AddNode(added));
}

void TDPFieldsPropPanel::EditSelected() {
  TDPItemField* field = SelectedField();
  if (field == nullptr) return;
  std::unique_ptr<TQXCustomDialog> dialog = field->CreatePropDialog();
  // CreatePropDialog may return null for fields that have no dialog, such as images; the field and
  // its node then stay as they are.
  if (dialog == nullptr || !RunDesignDialog(*dialog, list_)) return;
  std::string caption;
  field->GetCaption(caption);
  static_cast<TQXTreeItem*>(list_->GetSelected())->GetTextContainer()->SetText(caption);
}

void TDPFieldsPropPanel::DeleteSelected() {
  TDPItemField* field = SelectedField();
  if (field == nullptr || Item == nullptr || !Confirm("Удаление", "Продолжить?", this)) return;
  // The field pointer was fetched beforehand because it can't be read from the selection once the
  // node is gone. The node goes before the field it points to.
  delete list_->GetSelected();
  Item->RemoveField(field);
  UpdateActions();
}

TDPDSListPropDialog::TDPDSListPropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства списка объектов");
  GetIconContainer()->SetImageName("view");
  list_page_ = PageControl()->AddPageOfClass<TDPDSListPropPanel>(nullptr);
  fields_page_ = PageControl()->AddPageOfClass<TDPFieldsPropPanel>(nullptr);
}

// Both pages work on the same item, so it has to be given to both before the dialog runs.
void TDPDSListPropDialog::SetItem(TDPTreeItemDSListCustom* item) {
  list_page_->Item = item;
  fields_page_->Item = item;
}

// --- field dialogs ---

TDPFieldPropDialog::TDPFieldPropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства поля");
  GetIconContainer()->SetImageName("view");
  part_page_ = PageControl()->AddPageOfClass<TSelectDataPartPropPanel>(nullptr);
}

// The page starts from the field's current data part, or from none when the field is null.
void TDPFieldPropDialog::SetField(TDPItemField* field) {
  field_ = field;
  part_page_->DataPart = field != nullptr ? field->DataPart() : nullptr;
}

// Once the base class has accepted, takes the chosen data part and moves it into the field. A null
// working copy leaves the existing part in place.
bool TDPFieldPropDialog::Apply() {
  if (!TQXTreePageDialog::Apply()) return false;
  if (field_ != nullptr) {
    // Read before the part is replaced and set again afterwards, so the field keeps its data
    // source along with the new part.
    TClDataSource* source = field_->DataSource();
    std::unique_ptr<TCustomDataPart> chosen = part_page_->TakeWorkingCopy();
    if (chosen != nullptr) {
      field_->SetDataPart(std::move(chosen));
      field_->SetDataSource(source);
    }
  }
  return true;
}

TDPTextFieldPropDialog::TDPTextFieldPropDialog(TComponent* owner) : TDPFieldPropDialog(owner) {
  GetCaptionContainer()->SetText("Свойства текстового поля");
  TQXPanel* page = PageControl()->AddPage("Отображение", "image", nullptr);
  TLayoutScope scope;
  OpenLayout(page, lkColumn, 4, 4);
  template_field_ = CreateLabelledControl<TTemplateField>("Шаблон", 1);
  hide_zero_box_ = CreateCheckBox("Скрыть нулевые значения", nullptr);
  sample_ = AddTextSelectors("Визуальные свойства", false, sample_list_);
}

TDPTextFieldPropDialog::~TDPTextFieldPropDialog() = default;

// Fills the display page. The template and value kind are derived from the data part held by the
// part page, so the base class runs first. Without a part the inherited template is empty and the
// kind stays 0.
void TDPTextFieldPropDialog::BeforeShow() {
  TDPFieldPropDialog::BeforeShow();
  auto* field = dynamic_cast<TDPTextField*>(Field());
  if (field == nullptr) return;
  TCustomDataPart* part = PartPage()->Result();
  std::string inherited;
  if (part != nullptr) part->GetTemplate(inherited);
  template_field_->SetInheritedTemplate(inherited);
  template_field_->SetTemplate(field->Template());
  uint8_t kind = 0;
  if (part != nullptr && part->ValueClass != nullptr) kind = static_cast<uint8_t>(AtomClassKind(part->ValueClass));
  template_field_->SetKind(kind);
  hide_zero_box_->SetChecked(field->HideZeroValue());
  sample_->Text()->Assign(&field->TextOpts());
  ShowSelectors(this);
}

// The base class applies first, as it may replace the field's data part and restore its source. If
// the field isn't a text field, the display settings are skipped and the result is still true.
bool TDPTextFieldPropDialog::Apply() {
  if (!TDPFieldPropDialog::Apply()) return false;
  auto* field = dynamic_cast<TDPTextField*>(Field());
  if (field == nullptr) return true;
  field->SetTemplate(template_field_->GetTemplate());
  field->SetHideZeroValue(hide_zero_box_->Checked());
  field->TextOpts().Assign(sample_->Text());
  // Adds the style and border flags to whatever the sample recorded, so both count as modified on
  // the field even if the user changed neither.
  field->TextOpts().SetModifyFlags(sample_->Text()->ModifyFlags() | kTextModifyStyle | kTextModifyBorders);
  return true;
}

// Registers the tree entity, the plugin and the action mapper with their registries; this must run
// before anything looks these classes up there.
void DPTreeInitialize() {
  EntityClasses()->RegisterClasses({TDPTree::StaticClass()});
  RegisterPluginClass<TTreePlugin>();
  ActionMapperClasses()->RegisterClasses({TActionTreeMapper::StaticClass()});
}

}  // namespace qx
