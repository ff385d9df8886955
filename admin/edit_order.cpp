/*
 * Lets a designer change the order in which a form's entities are edited and switch each one's
 * stop on or off. The mapper offers the plug-in's action for a fitting current entity; Execute
 * then finds that entity's directory owner, gives it to the dialog as root and runs the dialog.
 * Before the dialog shows, it builds a tree from the root's children, in which each row keeps a
 * plain pointer to its entity. Moves and toggles write straight into that entity and then redraw,
 * so no second copy of the order has to be kept in step, but the entities must outlive the rows.
 */
#include "admin/edit_order.h"

#include <memory>

#include "controls/dialogs/message_box.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "platform/ui/messages.h"
#include "runtime/client/client_app.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

// Bit n stands for design kind n, so 1u << 2 is the bit of kind 2, the same kind that MapActions
// compares with.
constexpr uint8_t kKindsFormDesigner = 1u << 2;

const char kStopImage[] = "checkbox#1";
const char kNoStopImage[] = "res>ctl_checkbox#0";

// A row of the dialog: one entity of the form.
class TEditOrderItem : public TQXTreeItem {
public:
  // The row takes its place under parent at once, while the entity is merely pointed to: deleting
  // a row leaves its entity alone.
  TEditOrderItem(TObject* parent, TCustomScenarioEntity* entity) : Entity(entity) { CreateIn(parent); }
  TCustomScenarioEntity* const Entity;
};

// Both casts are unchecked, so the item must be a TQXTreeItem and the index must be that of an
// existing column. ShowStop uses index 1, the second column added in the dialog's constructor.
TQXItemValue* ValueOf(TQXCustomTreeItem* item, int32_t index) {
  return static_cast<TQXItemValue*>(static_cast<TQXTreeItem*>(item)->GetValue(index));
}

void ShowStop(TQXCustomTreeItem* item, bool stop) {
  ValueOf(item, 1)->GetImageContainer(0)->SetImageName(stop ? kStopImage : kNoStopImage);
}

// The items of the entity's children under parent, each kept when its entity is editable or it
// got items of its own.
void AddChildItems(TObject* parent, TCustomScenarioEntity* entity) {
  for (int32_t i = 0; i < entity->GetChildCount(); ++i) {
    TCustomScenarioEntity* child = entity->GetChild(i);
    auto* item = new TEditOrderItem(parent, child);
    // The subtree is built before the test below, because the row's child count tells whether
    // anything under it was kept. A group that is not editable but holds one editable field ends
    // with a count of 1 and stays; with no such field it ends with 0 and is deleted.
    AddChildItems(item, child);
    if (!child->IsEditable() && item->GetChildCount() == 0) {
      delete item;
      continue;
    }
    auto* shown = dynamic_cast<TScenarioEntity*>(child);
    if (shown != nullptr) {
      std::string caption;
      shown->GetCaption(caption);
      item->GetTextContainer()->SetText(caption);
      TQXImage* image = shown->GetIcon() != nullptr ? shown->GetIcon() : shown->Icon();
      // The row gets a clone, so the image the entity uses is not handed over to the tree.
      if (image != nullptr) item->GetImageContainer()->SetImage(image->Clone());
    }
    ShowStop(item, child->EditStop());
  }
}

}  // namespace

// --- TEditOrderDialog ---

TEditOrderDialog::TEditOrderDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Цепочка редакции");
  GetIconContainer()->SetImageName("internal_ref");
  StoreState = true;
  ToolBar()->SetVisible(false);
  move_up_ = TQXAction::CreateWithShortCut(this, "Переместить вверх", "up", ShortCut(VK_UP, {ssCtrl}),
                                           [this](TObject*) { MoveSelected(-1); });
  move_down_ = TQXAction::CreateWithShortCut(this, "Переместить вниз", "down", ShortCut(VK_DOWN, {ssCtrl}),
                                             [this](TObject*) { MoveSelected(1); });
  toggle_stop_ = TQXAction::CreateWithShortCut(this, "Использовать в цепочке редакции", kStopImage,
                                               ShortCut(VK_SPACE, {}), [this](TObject*) { ToggleStop(); });
  menu_ = new TQXPopupMenu(this);
  // Menu, shortcuts, double click and Enter share these same action objects, so enabling or
  // disabling one in UpdateActions covers every way to reach it.
  for (TQXAction* action : {move_up_, move_down_, toggle_stop_}) {
    auto* item = new TQXMenuItem(menu_);
    item->SetAction(action);
    menu_->Items()->Add(item);
  }
  AddShortCutActions({move_up_, move_down_, toggle_stop_});

  TQXTree* tree = Tree();
  tree->SetRowSelect(true);
  tree->AddColumn("Компонент", "", 300);
  tree->AddColumn("Участвует в цепочке редакции", "", 200);
  tree->SetColumnsVisible(true);
  // Orders are compared rather than subtracted, which cannot overflow. Rows without an entity
  // count as equal to any other.
  tree->OnCompare = [](TQXCustomTreeItem* a, TQXCustomTreeItem* b) -> int32_t {
    const TCustomScenarioEntity* x = EntityOf(a);
    const TCustomScenarioEntity* y = EntityOf(b);
    if (x == nullptr || y == nullptr) return 0;
    return x->EditOrder() < y->EditOrder() ? -1 : x->EditOrder() > y->EditOrder() ? 1 : 0;
  };
  tree->DblClickAction = toggle_stop_;
  tree->EnterAction = toggle_stop_;
  tree->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree->ClickSignal()->Connect(SignalMethod<&TEditOrderDialog::TreeClicked>(this));
}

// The state is saved here because, once the base destructor runs, the object is no longer a
// TEditOrderDialog and its overrides are out of reach.
TEditOrderDialog::~TEditOrderDialog() { SaveStateOnce(); }

TCustomScenarioEntity* TEditOrderDialog::EntityOf(TQXCustomTreeItem* item) {
  auto* row = dynamic_cast<TEditOrderItem*>(item);
  return row != nullptr ? row->Entity : nullptr;
}

TCustomScenarioEntity* TEditOrderDialog::SelectedEntity() const { return EntityOf(Tree()->GetSelected()); }

void TEditOrderDialog::UpdateActions() {
  const bool selected = Tree()->GetSelected() != nullptr;
  for (TQXAction* action : {move_up_, move_down_, toggle_stop_}) action->SetEnabled(selected);
}

void TEditOrderDialog::MoveSelected(int32_t delta) {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  TCustomScenarioEntity* entity = EntityOf(item);
  if (entity == nullptr) return;
  // All children of the parent count, including those the tree leaves out, since EditOrder is a
  // place among siblings and not among visible rows. An entity without a parent counts as its own
  // single sibling, so 0 is its one permitted place.
  const int32_t siblings = entity->Parent() != nullptr ? entity->Parent()->GetChildCount() : 1;
  const int32_t order = entity->EditOrder() + delta;
  // With 4 siblings the places are 0 to 3: moving down from 3 gives 4, moving up from 0 gives -1,
  // and both return before anything is changed.
  if (order < 0 || order > siblings - 1) return;
  entity->SetEditOrder(order);
  // Only the list holding the item is sorted, as the move concerns one level. All its rows are
  // redrawn because a sort can shift more than the selected one.
  TQXTreeItemList* level = item->ParentList();
  level->SortAndRefresh();
  for (int32_t i = 0; i < level->Count(); ++i) Tree()->InvalidateItem(level->GetItem(i));
}

void TEditOrderDialog::ToggleStop() {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  TCustomScenarioEntity* entity = EntityOf(item);
  if (entity == nullptr) return;
  entity->SetEditStop(!entity->EditStop());
  // The flag is read back from the entity, so the image shows what the entity now holds and not
  // what was asked for.
  ShowStop(item, entity->EditStop());
  Tree()->InvalidateItem(item);
}

void TEditOrderDialog::Fill() {
  TQXTree* tree = Tree();
  // The update bracket spans both emptying and filling. The emptying loop relies on a deleted item
  // leaving Items(); it takes the last one each time until the count is 0, so showing the dialog
  // again does not double the rows. A null root leaves the tree empty.
  tree->BeginUpdate();
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
  if (root_ != nullptr) AddChildItems(tree, root_);
  tree->EndUpdate();
}

void TEditOrderDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  // Filling comes before UpdateActions, since it deletes the old rows and the actions must follow
  // the selection that is left.
  Fill();
  UpdateActions();
  FocusControl(Tree());
}

void TEditOrderDialog::TreeClicked(TObject*, intptr_t param) {
  // The signal passes its click data as an integer that is really a TClickInfo pointer. The menu
  // opens at the screen point, not at a point relative to the tree.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

// --- TEditOrderPlugin ---

TEditOrderPlugin::TEditOrderPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Цепочка редакции");
  Description = "Позволяет менять цепочку редакции получателей";
  Category = "Дизайн";
  ImageName = "internal_ref";
  action_ = TDesignAction::CreateAction(this, scNone, [this](TObject*) { Execute(); }, "internal_ref", "",
                                        "Изменить цепочку редакции", "EditOrder", kKindsFormDesigner);
}

void TEditOrderPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  // The cast gives null for a missing session or one of another class, and the action is then not
  // added.
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session())) session->AddAction(action_);
}

void TEditOrderPlugin::Execute() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* current = session != nullptr ? session->Selection()->Current() : nullptr;
  TCustomScenarioEntity* root = current != nullptr ? current->GetDirectoryOwner() : nullptr;
  // This one test covers the whole chain: without a session there is no current entity, and
  // without a current entity no root. Past it, session can be used unchecked.
  if (root == nullptr) return;
  // The pointer is declared outside the block so that the dialog outlives the layout scope, which
  // spans construction alone. The dialog gets no owner, which leaves this pointer to free it.
  std::unique_ptr<TEditOrderDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TEditOrderDialog>(nullptr);
  }
  TClientApplication* app = session->GetApplication();
  dialog->SetParent(app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel()) : MainWindow());
  dialog->SetTarget(dynamic_cast<TControl*>(action_->Target()));
  // The root has to be set before Execute, because Fill reads it when the dialog is about to show.
  dialog->SetRootEntity(root);
  dialog->Execute();
}

// --- TEditOrderActionMapper ---

void TEditOrderActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  TScenarioEntity* current = selection != nullptr ? selection->Current() : nullptr;
  // The null test stands first because the other two conditions use current. Once past it, Session
  // is known to be set as well, since current came from its selection.
  if (current == nullptr || current->GetDirectoryOwner() == nullptr ||
      TCustomScenarioEntity::GetEntityDesignKind(current) != 2)
    return;
  auto* plugin =
      dynamic_cast<TEditOrderPlugin*>(Session->GetApplication()->FindPlugin(TEditOrderPlugin::StaticClass()));
  if (plugin != nullptr) OfferAction(plugin->EditOrderAction());
}

void EditOrderInitialize() {
  // The mapper looks the plug-in up by class and offers nothing when it is not found, so the two
  // registrations belong together.
  RegisterPluginClass<TEditOrderPlugin>();
  ActionMapperClasses()->RegisterClasses({TEditOrderActionMapper::StaticClass()});
}

}  // namespace qx
