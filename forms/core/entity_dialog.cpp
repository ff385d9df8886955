/*
 * Lets the user pick model entities from a tree and confirm the choice. A constructor wires the
 * tree to the Ok action, the caller then supplies lists, roots or flags, and BeforeShow brings Ok
 * in line with the selection, in three of the dialogs after filling the tree from those settings.
 * Rows carry their addresses, so a getter reads the answer back from the selected row instead of
 * from a separate result field. Later selection changes go through UpdateOk, which switches Ok on
 * or off. ChooseAttribute runs the whole sequence for one dialog and returns a copy that outlives
 * it.
 */
#include "forms/core/entity_dialog.h"

#include "controls/core/image_panel.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "foundation/registry/app_config.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

const char kAsButtonKey[] = "AsButton";

// Double click and Enter on the tree confirm.
void ConfirmFromTree(TQXTree* tree, TQXAction* ok) {
  tree->DblClickAction = ok;
  tree->EnterAction = ok;
}

// The first top item that can be selected, when nothing is.
void SelectFirstEnabled(TQXCustomTree* tree) {
  // An existing selection wins, so calling this after a refill never moves a choice already made.
  if (tree->GetSelected() != nullptr) return;
  for (int32_t i = 0; i < tree->Items()->Count(); ++i)
    if (TQXCustomTreeItem* item = tree->Items()->GetItem(i); !item->GetUnselectable()) {
      tree->SetSelected(item);
      return;
    }
}

// Every item of the tree freed.
void ClearTree(TQXCustomTree* tree) {
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
}

}  // namespace

// --- TOMSelectDialog ---

TOMSelectDialog::TOMSelectDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Выбор");
  GetIconContainer()->SetImageName("view");
  ToolBar()->SetVisible(false);
  StoreState = true;
  Tree()->SetListStyle();
  ConfirmFromTree(Tree(), OkAction());
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  SetBounds(Left(), Top(), 300, Height());
  FocusControl(Tree());
}

TOMSelectDialog::~TOMSelectDialog() { SaveStateOnce(); }

const TOMAddr* TOMSelectDialog::GetSelectedValue() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  return item != nullptr ? GetControlEntity(item) : nullptr;
}

void TOMSelectDialog::UpdateOk() { OkAction()->SetEnabled(GetSelectedValue() != nullptr); }

void TOMSelectDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  {
    TUpdateScope update(Tree());
    // Rows from an earlier showing go first; without this a second showing would list the entities
    // twice.
    ClearTree(Tree());
    // The two lists are independent and either may be null: two entities and three addresses give
    // five rows, and two null lists give an empty tree with Ok disabled.
    if (Items != nullptr)
      for (TOMEntity* entity : *Items)
        SetControlEntity(new TQXTreeItem(Tree(), "", ""), entity, kEntityIcon | kEntityCaption | kEntityBind);
    if (Addrs != nullptr)
      for (const TOMAddr* addr : *Addrs)
        SetControlEntity(new TQXTreeItem(Tree(), "", ""), addr, kEntityIcon | kEntityCaption | kEntityBind);
    Tree()->SelectFirstIfNone();
  }
  // Called directly because an empty tree offers nothing to select, so no selection change can be
  // relied on to disable Ok.
  UpdateOk();
}

// --- TOMSelectEntityDialog ---

TOMSelectEntityDialog::TOMSelectEntityDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Выбор сущности");
  GetIconContainer()->SetImageName("view");
  ToolBar()->SetVisible(false);
  StoreState = true;
  ConfirmFromTree(Tree(), OkAction());
  tree_manager_ = new TOMTreeManager(this);
  tree_manager_->SetTree(Tree());
  // A default only: ChooseAttribute overwrites it with its own flags before the dialog runs.
  tree_manager_->Flags = 17148;
  tree_manager_->OnIsItemEnabled = [](TQXCustomTreeItem* item) { return IsItemEnabled(item); };
  tree_manager_->OnSelectionChanged = [this](TOMTreeManager*) { UpdateOk(); };
  SetBounds(Left(), Top(), 300, 400);
  FocusControl(Tree());
}

TOMSelectEntityDialog::~TOMSelectEntityDialog() { SaveStateOnce(); }

// Decides both which rows are enabled and whether Ok is. With ElementCount 3, an address with Elem
// 0 is refused and one with Elem 2 accepted; with ElementCount 0, Elem 0 is accepted.
bool TOMSelectEntityDialog::IsAddrEnabled(const TCustomValue* addr) {
  if (addr == nullptr) return false;
  if (dynamic_cast<const TOMAttrAddr*>(addr) == nullptr) return dynamic_cast<const TOMTypeAddr*>(addr) != nullptr;
  const auto& attr_addr = static_cast<const TOMAttrAddr&>(*addr);
  // The declaration is needed for the element count, so an attribute address that cannot be
  // resolved, or a missing global model, counts as not selectable.
  const TOMAttr* attr = OMGlobal() != nullptr ? OMGlobal()->AttrByAddr(attr_addr) : nullptr;
  if (attr == nullptr) return false;
  return attr->Decl->ElementCount <= 0 || attr_addr.Elem != 0;
}

bool TOMSelectEntityDialog::IsItemEnabled(TQXCustomTreeItem* item) {
  return item != nullptr && IsAddrEnabled(GetControlEntity(item));
}

// Applies the row test again, so a selected row that may not be chosen reads as no choice. A value
// that is not an address becomes null in the cast and is refused the same way.
const TOMAddr* TOMSelectEntityDialog::GetSelectedAddr() const {
  const auto* addr = dynamic_cast<const TOMAddr*>(tree_manager_->GetSelectedValue());
  return IsAddrEnabled(addr) ? addr : nullptr;
}

void TOMSelectEntityDialog::UpdateOk() { OkAction()->SetEnabled(GetSelectedAddr() != nullptr); }

void TOMSelectEntityDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  tree_manager_->Refill(nullptr);
  UpdateOk();
  FocusControl(Tree());
  SelectFirstEnabled(Tree());
  // Repeated because SelectFirstEnabled may just have changed the selection that the earlier call
  // judged.
  UpdateOk();
}

// The dialog has no owner component and lives in a local unique_ptr, so every return path frees
// it. The flipped-address list is passed on by pointer and must stay valid for the whole call.
std::unique_ptr<TOMAttrAddr> ChooseAttribute(TComponent* target, const TOMTypeAddr& class_addr, uint32_t flags,
                                             const std::vector<const TOMAttrAddr*>* flip_element_addrs) {
  std::unique_ptr<TOMSelectEntityDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMSelectEntityDialog(nullptr));
  }
  TClientApplication* app = ClientApplication();
  // Falls back to the main window when there is no client application or it has no main panel.
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  dialog->SetTarget(target);
  dialog->TreeManager()->Flags = flags;
  dialog->TreeManager()->FlipElementAddrs = flip_element_addrs;
  // Root, flags and flipped addresses must be in place before Execute, because BeforeShow refills
  // the tree from them. The manager gets a clone, so the caller keeps class_addr.
  dialog->TreeManager()->SetRootAddr(class_addr.Clone());
  if (!dialog->Execute()) return nullptr;
  // The item owns the address: the caller gets its own copy.
  const auto* chosen = dynamic_cast<const TOMAttrAddr*>(dialog->GetSelectedAddr());
  // Ok also accepts a class row; the cast above turns that into null. The clone is made before the
  // local dialog, and the row owning the address, are destroyed.
  return chosen != nullptr ? chosen->Clone() : nullptr;
}

// --- TOMPlaceEntityDialog ---

TOMPlaceEntityDialog::TOMPlaceEntityDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Размещение сущности");
  GetIconContainer()->SetImageName("place");
  StoreState = true;
  {
    TLayoutGuard guard;
    OpenLayout(PagePanel(), lkColumn, 5, 0);
    source_group_ = CreateGroupBox("Источник данных", 8 | 1);
    // The handler uses tree_manager_, which is created further down, so no source may be chosen
    // before the constructor gets there.
    source_box_ = CreateComboBox("", 4, [this](TObject*) { SourceChanged(); });
    PopLayout();
    // The tree's box stretches and takes the free height (shared by stored size: the tree, made
    // empty with no height, got nothing and its rows could not be reached); the options keep
    // their least height.
    CreateGroupBox("Элементы для размещения", 8 | 1)->SetVertSizeMode(0);
    tree_ = CreateTree(false, "", 4);
    tree_->SetBounds(tree_->Left(), tree_->Top(), tree_->Width(), 300);
    PopLayout();
    CreateGroupBox("Опции размещения", 8 | 2)->SetVertSizeMode(1);
    auto* group = CreateInLayout<TQXPanel>();
    group->SetFrameWidth(0);
    group->SetTransparent(true);
    group->SetOption(poButtonGroup, true);
    OpenLayout(group, lkRow, 0, 2);
    as_button_ = CreateButton(5, "Как кнопка", "classbutton", nullptr, "", 4);
    as_panel_ = CreateButton(5, "Как панель", "classpanel", nullptr, "", 4);
    PopLayout();
  }
  ConfirmFromTree(tree_, OkAction());
  tree_manager_ = new TOMTreeManager(this);
  tree_manager_->SetTree(tree_);
  tree_manager_->OnSelectionChanged = [this](TOMTreeManager*) { UpdateOk(); };
  // The starting choice; LoadState replaces it with the stored one.
  SetAsButton(true);
  SetBounds(Left(), Top(), 350, 450);
  FocusControl(tree_);
}

// Saving starts here, while the object is still of this class: a virtual SaveState called from a
// base destructor would miss the override that writes the button choice.
TOMPlaceEntityDialog::~TOMPlaceEntityDialog() { SaveStateOnce(); }

// Set this before showing: BeforeShow reads the mode to pick the root and to hide the source box,
// and nothing is refilled here.
void TOMPlaceEntityDialog::SetClassMode(bool value) {
  class_mode_ = value;
  tree_manager_->ClassMode = value;
}

const TValueList& TOMPlaceEntityDialog::GetSelectedAddrs() { return tree_manager_->GetSelectedAddrs(); }

bool TOMPlaceEntityDialog::GetAsButton() const { return as_button_->Down(); }

// Sets both buttons, so exactly one is asked to be down; GetAsButton reads only the first.
void TOMPlaceEntityDialog::SetAsButton(bool as_button) {
  as_button_->SetDown(as_button);
  as_panel_->SetDown(!as_button);
}

void TOMPlaceEntityDialog::LoadState(TConfigStore& store) {
  TQXPropDialog::LoadState(store);
  PCell stored = store.ReadValue(kAsButtonKey);
  // No stored value means button; a stored false selects the panel.
  SetAsButton(stored == nullptr || CellToBool(stored));
}

void TOMPlaceEntityDialog::SaveState(TConfigStore& store) {
  TQXPropDialog::SaveState(store);
  store.WriteValue(kAsButtonKey, BoolCell(GetAsButton()));
}

// Counts rows instead of testing one address, since several may be chosen together.
void TOMPlaceEntityDialog::UpdateOk() { OkAction()->SetEnabled(tree_->GetSelectionCount() > 0); }

// Gives the tree the class of the chosen source. No selected item, an item without a data source,
// or a source without a class all lead to a null root, and the refill then replaces the previous
// source's rows.
void TOMPlaceEntityDialog::SourceChanged() {
  if (class_mode_) return;
  auto* item = dynamic_cast<TQXCustomTreeItem*>(source_box_->SelectedItem());
  auto* source = item != nullptr ? dynamic_cast<TCustomDataSource*>(item->Entity()) : nullptr;
  const TOMTypeAddr* class_addr = source != nullptr ? source->ClassAddr() : nullptr;
  tree_manager_->SetRootAddr(class_addr != nullptr ? class_addr->Clone() : nullptr);
  tree_manager_->Refill(nullptr);
  UpdateOk();
}

void TOMPlaceEntityDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  source_group_->SetVisible(!class_mode_);
  source_box_->Clear();
  for (int i = 0; i < TDSList::CountOf(DataSources); ++i) {
    TCustomDataSource* source = DataSources->GetSource(i);
    // Empty slots are skipped but i still advances: with slot 1 null, the items get 0 and 2, their
    // positions in DataSources.
    if (source == nullptr) continue;
    TQXComboItem* item = source_box_->AddItem("", "", i);
    // Binding stores the source itself on the item, which is where SourceChanged finds it, so the
    // sources must outlive these items.
    SetControlEntity(item, source, kEntityIcon | kEntityCaption | kEntityBind);
  }
  tree_manager_->Flags = 17400;
  // Flags and disabled addresses are set before either branch refills, so the new rows are built
  // with them.
  tree_manager_->DisabledAddrs = placed_addrs_;
  if (class_mode_) {
    // A clone goes to the manager and type_addr_ stays here, ready for another showing.
    tree_manager_->SetRootAddr(type_addr_ != nullptr ? type_addr_->Clone() : nullptr);
    tree_manager_->Refill(nullptr);
  } else {
    // Choosing the first source fills the tree from its class.
    source_box_->SelectFirst();
    // Called outright so the tree is also refilled when there are no sources to select.
    SourceChanged();
  }
  SelectFirstEnabled(tree_);
  UpdateOk();
}

// --- TQXTypeHierarchySelectDialog ---

TQXTypeHierarchySelectDialog::TQXTypeHierarchySelectDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Выбор класса");
  GetIconContainer()->SetImageName("view");
  ToolBar()->SetVisible(false);
  StoreState = true;
  ConfirmFromTree(Tree(), OkAction());
  tree_manager_ = new TOMTypeHierarchyTreeManager(this);
  tree_manager_->SetTree(Tree());
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  SetBounds(Left(), Top(), 300, 400);
  FocusControl(Tree());
}

TQXTypeHierarchySelectDialog::~TQXTypeHierarchySelectDialog() { SaveStateOnce(); }

// The root must already be set when the tree is empty, because the refill starts from it. A filled
// tree is kept as it is.
void TQXTypeHierarchySelectDialog::SelectType(const TOMTypeAddr* type_addr) {
  if (Tree()->Items()->Count() == 0) tree_manager_->Refill(nullptr);
  tree_manager_->SelectType(type_addr);
}

const TOMTypeAddr* TQXTypeHierarchySelectDialog::GetSelectedTypeAddr() const {
  return tree_manager_->GetSelectedTypeAddr();
}

void TQXTypeHierarchySelectDialog::UpdateOk() { OkAction()->SetEnabled(GetSelectedTypeAddr() != nullptr); }

// Fills nothing itself: rows come from the caller's refill or from SelectType, and without them Ok
// stays disabled.
void TQXTypeHierarchySelectDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  UpdateOk();
}

}  // namespace qx
