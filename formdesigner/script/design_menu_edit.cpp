/*
 * Edits the designer's menus, one tree per kind of design, and writes them back as nested
 * TDesignMenuItem data. The option panel clones the session's menu configuration and gives each
 * tabbed page its kind, the actions and a clone of its menu. A page's LoadValues turns stored
 * entries and leftover actions into tree items; the commands then change just the tree, and
 * ApplyChanges rebuilds the data from it. Selecting an item loads its text and picture into the
 * editors, whose changes go straight back to that item. The session sees nothing until the option
 * panel's ApplyChanges hands it a clone.
 */
#include "formdesigner/script/design_menu_edit.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/imagelib/image_selector.h"
#include "controls/images/image_manager.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_clear.h"
#include "controls/widgets/tree_items.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/runtime_types.h"

namespace qx {

namespace {

// Indexed by kind; entry 0 is blank because the tabs start at kind 1. If kDesignKindCount grows, a
// caption must be added, since an omitted element would be a null pointer.
const char* const kKindCaptions[kDesignKindCount] = {"", "Конструктор", "Исполнение", "Отчёт", "Текстовый отчёт"};
// The store a part without a store prefix names (the registry's pictures).
constexpr int32_t kDefaultImageStore = 2;
constexpr char kSubmenuCaption[] = "Подменю";
constexpr char kSubmenuImage[] = "list2";
constexpr char kSeparatorCaption[] = "-";

// An entry of the edited menu; bound to a designer action (not owned: the session's) or, with
// none, a submenu or a separator.
class TMenuEditItem : public TQXTreeItem {
public:
  TMenuEditItem(TObject* parent, const std::string& caption, const std::string& image, TDesignAction* action)
      : TQXTreeItem(parent, caption, image), Action(action) {}
  TDesignAction* Action;
};

TClientSession* CurrentClientSession() {
  TClientApplication* app = ClientApplication();
  return app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
}

TDesignAction* KindAction(TQXActionList* actions, const std::string& name, int32_t kind) {
  auto* action = actions != nullptr ? dynamic_cast<TDesignAction*>(actions->FindByName(name)) : nullptr;
  return action != nullptr && action->OfferedFor(kind) ? action : nullptr;
}

}  // namespace

// Rebuilds the address text from which such an image can be created, or returns an empty text when
// the parts do not fit that form. A part named list2 at 0,0,1000,1000 and one named edit at
// 400,400,1000,1000 fill places 0 and 4, so used is 5 and the result is list2::::edit. An image
// without parts gives an empty text too.
std::string ImageAddressText(TQXImage& image, int32_t default_store) {
  // The places TQXImage::AddPartsFromAddress gives the pieces of an address, by position.
  static const TImageRect kPlaces[] = {{0, 0, 1000, 1000}, {200, 200, 800, 800}, {0, 0, 600, 600},
                                       {400, 0, 1000, 600}, {400, 400, 1000, 1000}, {0, 400, 600, 1000}};
  std::string pieces[std::size(kPlaces)];
  size_t used = 0;
  for (int32_t i = 0; i < image.PartCount(); ++i) {
    TImagePart& part = image.Parts(i);
    const TQXImageAddress& address = part.Source.Source.Address;
    if (part.Source.Source.Cell != nullptr || address.Name.empty()) return "";
    size_t place = 0;
    while (place < std::size(kPlaces) &&
           !(kPlaces[place].Left == part.Rect.Left && kPlaces[place].Top == part.Rect.Top &&
             kPlaces[place].Right == part.Rect.Right && kPlaces[place].Bottom == part.Rect.Bottom))
      ++place;
    // An unknown rectangle, or a second part at a taken place, cannot be written down by position.
    // A taken place is recognised by its non-empty piece, which the name test above guarantees.
    if (place == std::size(kPlaces) || !pieces[place].empty()) return "";
    std::string piece = address.Name;
    // Stores are numbered from 1: with three stores, 0 and 4 are refused. A piece without a prefix
    // would be read back from the default store, so another store that has no prefix makes the
    // image unnameable.
    if (address.Store != default_store) {
      TImageCustomStore* store = ImageMan() != nullptr && address.Store >= 1 && address.Store <= ImageMan()->StoreCount()
                                     ? ImageMan()->GetStore(address.Store)
                                     : nullptr;
      if (store == nullptr || store->Prefix.empty()) return "";
      piece = store->Prefix + ">" + piece;
    }
    pieces[place] = std::move(piece);
    // Counts up to the highest place in use, whatever the order of the parts, so gaps get their
    // colons and nothing trails: a lone part at place 0 gives just its name.
    used = std::max(used, place + 1);
  }
  std::string text;
  for (size_t i = 0; i < used; ++i) {
    if (i > 0) text += ':';
    text += pieces[i];
  }
  return text;
}

// --- TDesignMenuEditPanel ---

TDesignMenuEditPanel::TDesignMenuEditPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  up_ = TQXAction::CreateCategorized(this, "1", "Вверх", "Переместить вверх", "up", [this](TObject*) { MoveUp(); });
  up_->SetShortCut(ShortCut(VK_UP, {ssCtrl}));
  down_ = TQXAction::CreateCategorized(this, "1", "Вниз", "Переместить вниз", "down", [this](TObject*) { MoveDown(); });
  down_->SetShortCut(ShortCut(VK_DOWN, {ssCtrl}));
  nest_ = TQXAction::CreateCategorized(this, "1", "Вложить", "Переместить в подменю", "move_right",
                                       [this](TObject*) { Nest(); });
  nest_->SetShortCut(ShortCut(VK_RIGHT, {ssCtrl}));
  delete_ = TQXAction::CreateCategorized(this, "1", "Удалить", "Удалить текущий элемент", "cancel",
                                         [this](TObject*) { DeleteSelected(); });
  delete_->SetShortCut(ShortCut(VK_DELETE, {}));
  separator_ = TQXAction::CreateCategorized(this, "2", "Линия", "Вставить линию разрыва", "line_styles::::new#5",
                                            [this](TObject*) { InsertSeparator(); });
  default_ = TQXAction::CreateCategorized(this, "3", "По умолчанию", "Восстановить умолчательную подпись",
                                          "arrows\\reference", [this](TObject*) { RestoreDefault(); });
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 0, 4);
  PushLayout();
  OpenSubLayout(lkRow, 0, 4);
  tree_ = CreateTree(false, "", 0);
  TQXToolBar* bar = CreateToolBar(1, 1, -1);
  for (TQXAction* action : {up_, down_, nest_, delete_, default_, separator_}) bar->AddAction(action);
  PopLayout();
  PushLayout();
  OpenSubLayout(lkRow, 0, 4);
  image_selector_ = CreateLabelledControl<TQXImageSelector>("Икона", 2);
  image_selector_->SetHorzSizeMode(0);
  image_selector_->SetVertSizeMode(0);
  image_selector_->SetItemSize({64, 64});
  image_selector_->OnChange = [this](TObject*) { ImageChosen(); };
  text_edit_ = CreateEdit("Текст", 2);
  text_edit_->OnChange = [this](TObject*) { SetSelectedText(text_edit_->Text()->Text()); };
  PopLayout();
  menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {up_, down_, nest_, delete_, default_}) TQXMenuItem::CreateForAction(menu_, action);
  TQXMenuItem::CreateSeparator(menu_);
  TQXMenuItem::CreateForAction(menu_, separator_);
  tree_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  tree_->OnSelectionChanged = [this](TObject*) { SelectionChanged(); };
  SelectionChanged();
}

TDesignMenuEditPanel::~TDesignMenuEditPanel() {
  // The tree's items go while the handlers they call still have their panel.
  tree_->OnSelectionChanged = nullptr;
}

void TDesignMenuEditPanel::SetKind(int32_t kind) {
  kind_ = kind;
  Caption = kind >= 0 && kind < kDesignKindCount ? kKindCaptions[kind] : "";
}

void TDesignMenuEditPanel::SetMenuItem(std::unique_ptr<TDesignMenuItem> item) { root_ = std::move(item); }

TDesignAction* TDesignMenuEditPanel::ItemAction(TQXCustomTreeItem* item) {
  auto* entry = dynamic_cast<TMenuEditItem*>(item);
  return entry != nullptr ? entry->Action : nullptr;
}

std::string TDesignMenuEditPanel::ItemText(TQXCustomTreeItem* item) {
  auto* entry = dynamic_cast<TQXTreeItem*>(item);
  return entry != nullptr ? entry->GetTextContainer()->Text() : std::string();
}

std::string TDesignMenuEditPanel::ItemImage(TQXCustomTreeItem* item) {
  auto* entry = dynamic_cast<TQXTreeItem*>(item);
  return entry != nullptr ? entry->GetImageContainer()->ImageName() : std::string();
}

// Recreates the stored entries depth first and strikes each placed action off unplaced, so that
// LoadValues can append the rest.
void TDesignMenuEditPanel::AddItems(TObject* parent, const TDesignMenuItem& tree, std::vector<TDesignAction*>& unplaced) {
  for (int32_t i = 0; i < tree.Count(); ++i) {
    const TDesignMenuItem& stored = *tree.GetChild(i);
    TMenuEditItem* item = nullptr;
    if (!stored.ActionName.empty()) {
      TDesignAction* action = KindAction(Actions, stored.ActionName, kind_);
      // A vanished action takes whatever was nested under it along.
      if (action == nullptr) continue;
      std::erase(unplaced, action);
      item = new TMenuEditItem(parent, action->Caption(), action->ImageName(), action);
      // An empty stored caption or icon means the action's own, which is how SaveItems records an
      // unchanged one.
      if (!stored.Caption.empty()) item->GetTextContainer()->SetText(stored.Caption);
      if (!stored.Icon.empty()) item->GetImageContainer()->SetImageName(stored.Icon);
    } else {
      item = new TMenuEditItem(parent, stored.Caption, stored.Icon, nullptr);
    }
    AddItems(item, stored, unplaced);
  }
}

bool TDesignMenuEditPanel::LoadValues() {
  {
    TUpdateScope update(tree_);
    DeleteAllItems(tree_);
    std::vector<TDesignAction*> unplaced;
    // Starts with all actions offered for the kind; those the stored menu does not place go to the
    // end of the top level. With A, B and C offered and B stored, the tree reads B, A, C, so an
    // action added to the program later still turns up.
    for (int32_t i = 0; Actions != nullptr && i < Actions->Count(); ++i)
      if (auto* action = dynamic_cast<TDesignAction*>(Actions->GetAction(i)); action != nullptr && action->OfferedFor(kind_))
        unplaced.push_back(action);
    if (root_ != nullptr) AddItems(tree_, *root_, unplaced);
    for (TDesignAction* action : unplaced) new TMenuEditItem(tree_, action->Caption(), action->ImageName(), action);
  }
  tree_->FullExpand();
  tree_->SelectFirstIfNone();
  SelectionChanged();
  return true;
}

void TDesignMenuEditPanel::SaveItems(TQXCustomTreeItem* first, TDesignMenuItem& target) const {
  for (TQXCustomTreeItem* item = first; item != nullptr; item = item->GetNextSibling()) {
    auto entry = std::make_unique<TDesignMenuItem>();
    const std::string text = ItemText(item);
    const std::string image = ItemImage(item);
    if (TDesignAction* action = ItemAction(item)) {
      entry->ActionName = action->Name();
      // Just deviations from the action are stored, so an entry left alone follows the action if
      // its caption or picture changes. An action captioned Open and still shown as Open saves an
      // empty Caption; renamed to Load, it saves Load.
      if (text != action->Caption()) entry->Caption = text;
      if (image != action->ImageName()) entry->Icon = image;
    } else {
      entry->Caption = text;
      entry->Icon = image;
    }
    if (item->GetChildCount() > 0) SaveItems(item->Children()->GetItem(0), *entry);
    target.AddChild(std::move(entry));
  }
}

bool TDesignMenuEditPanel::ApplyChanges() {
  // Built aside and swapped in at the end, so an exception while saving leaves root_ as it was. An
  // empty tree gives an empty root, not null.
  auto root = std::make_unique<TDesignMenuItem>();
  if (tree_->Items()->Count() > 0) SaveItems(tree_->Items()->GetItem(0), *root);
  root_ = std::move(root);
  return true;
}

void TDesignMenuEditPanel::Reselect(TQXCustomTreeItem* item) {
  item->ExpandParents();
  tree_->SetSelected(item);
  tree_->ScrollIntoView(item);
  SelectionChanged();
}

// Going up enters a filled submenu from below and leaves it at the top. With A, S(x, y), B at the
// top level, four moves take B to S(x, y, B), S(x, B, y), S(B, x, y) and then in front of S: A, B,
// S(x, y). The first item of the top level stays where it is.
void TDesignMenuEditPanel::MoveUp() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  if (item == nullptr) return;
  const int32_t index = item->GetIndex();
  if (index > 0) {
    TQXCustomTreeItem* above = item->GetPrevSibling();
    if (above->GetChildCount() > 0)
      item->MoveTo(above->Children(), above->GetChildCount());
    else
      item->MoveTo(item->ParentList(), index - 1);
  } else if (TQXCustomTreeItem* parent = item->GetParentItem()) {
    item->MoveTo(parent->ParentList(), parent->GetIndex());
  }
  Reselect(item);
}

void TDesignMenuEditPanel::MoveDown() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  if (item == nullptr) return;
  if (!item->IsLastSibling()) {
    TQXCustomTreeItem* below = item->GetNextSibling();
    if (below->GetChildCount() > 0)
      item->MoveTo(below->Children(), 0);
    else
      item->MoveTo(item->ParentList(), item->GetIndex() + 1);
  } else {
    // Climbs past ancestors that are themselves last and puts the item after the first one that is
    // not. With A(B(x)), C, item x skips B and lands between A and C, at index 0 + 1. If the climb
    // ends above the top level, nothing moves.
    TQXCustomTreeItem* ancestor = item->GetParentItem();
    while (ancestor != nullptr && ancestor->IsLastSibling()) ancestor = ancestor->GetParentItem();
    if (ancestor == nullptr) return;
    item->MoveTo(ancestor->ParentList(), ancestor->GetIndex() + 1);
  }
  Reselect(item);
}

void TDesignMenuEditPanel::Nest() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  if (item == nullptr) return;
  // Made without a parent so that InsertInto can choose its position. Inserted at the item's
  // index, it pushes the item one down, from 2 to 3 for example; the item then moves inside, and
  // the submenu stands where the item stood.
  auto* submenu = new TMenuEditItem(nullptr, kSubmenuCaption, kSubmenuImage, nullptr);
  submenu->InsertInto(item->ParentList(), item->GetIndex());
  item->MoveTo(submenu->EnsureChildList(), 0);
  submenu->SetExpanded(true);
  Reselect(item);
}

void TDesignMenuEditPanel::DeleteSelected() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  if (item == nullptr || ItemAction(item) != nullptr) return;
  TQXCustomTreeItem* first = nullptr;
  while (item->GetChildCount() > 0) {
    // The last child goes first and each lands directly behind the submenu, so the order survives:
    // from S(x, y, z) the items z, y and x are moved in turn, giving S, x, y, z. At the end first
    // is x, which takes over the selection.
    first = item->Children()->GetItem(item->GetChildCount() - 1);
    first->MoveTo(item->ParentList(), item->GetIndex() + 1);
  }
  delete item;
  if (first != nullptr) Reselect(first);
  SelectionChanged();
}

void TDesignMenuEditPanel::InsertSeparator() {
  TQXCustomTreeItem* selected = tree_->GetSelected();
  auto* line = new TMenuEditItem(nullptr, kSeparatorCaption, "", nullptr);
  if (selected != nullptr)
    line->InsertInto(selected->ParentList(), selected->GetIndex());
  else
    line->InsertInto(tree_->Items(), tree_->Items()->Count());
  Reselect(line);
}

void TDesignMenuEditPanel::RestoreDefault() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  TDesignAction* action = ItemAction(item);
  if (action == nullptr) return;
  auto* entry = static_cast<TQXTreeItem*>(item);
  entry->GetTextContainer()->SetText(action->Caption());
  entry->GetImageContainer()->SetImageName(action->ImageName());
  SelectionChanged();
}

void TDesignMenuEditPanel::SetSelectedText(const std::string& text) {
  if (auto* item = dynamic_cast<TQXTreeItem*>(tree_->GetSelected())) item->GetTextContainer()->SetText(text);
}

void TDesignMenuEditPanel::SetSelectedImage(const std::string& image_address) {
  if (auto* item = dynamic_cast<TQXTreeItem*>(tree_->GetSelected())) item->GetImageContainer()->SetImageName(image_address);
}

void TDesignMenuEditPanel::ImageChosen() {
  std::unique_ptr<TQXImage> image = image_selector_->GetImage();
  // A picture that no address names (an imported one) cannot be kept in the menu's settings.
  const std::string address = image != nullptr ? ImageAddressText(*image, kDefaultImageStore) : std::string();
  // An empty choice clears the item's picture, a nameable one is stored by address, and an
  // unnameable one leaves the item as it was. IsEmpty is needed because ImageAddressText returns
  // an empty text in both the first and the last case.
  if (image == nullptr || image->IsEmpty() || !address.empty()) SetSelectedImage(address);
}

void TDesignMenuEditPanel::UpdateActions() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  for (TQXAction* action : {up_, down_, nest_}) action->SetEnabled(item != nullptr);
  delete_->SetEnabled(item != nullptr && ItemAction(item) == nullptr);
  default_->SetEnabled(ItemAction(item) != nullptr);
}

void TDesignMenuEditPanel::SelectionChanged() {
  TQXCustomTreeItem* item = tree_->GetSelected();
  text_edit_->SetTextSilently(item != nullptr ? ItemText(item) : std::string());
  std::unique_ptr<TQXImage> image;
  if (item != nullptr && !ItemImage(item).empty()) {
    try {
      // Uses the same default store as ImageChosen, so an address without a prefix means the same
      // store in both directions.
      image = TQXImage::CreateFromAddress(ItemImage(item), kDefaultImageStore);
    } catch (const std::exception&) {
      // An address no store knows shows no picture.
    }
  }
  image_selector_->SetImage(image.get());
  text_edit_->SetEnabled(item != nullptr);
  image_selector_->SetEnabled(item != nullptr);
  UpdateActions();
}

// --- TDesignMenuEditPropPanel ---

TDesignMenuEditPropPanel::TDesignMenuEditPropPanel(TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = "Настройка меню конструктора";
  ImageName = "list2::::edit";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 0, 4);
  tabs_ = CreateInLayout<TQXTabControl>();
  for (int32_t kind = 1; kind < kDesignKindCount; ++kind) {
    TQXTab* tab = tabs_->AddTab(kKindCaptions[kind], "");
    TLayoutGuard tab_guard;
    OpenLayout(tab->GetPage(), lkColumn, 4, -1);
    auto* page = CreateInLayout<TDesignMenuEditPanel>();
    page->SetKind(kind);
    tab->Text()->SetText(page->Caption);
    pages_.push_back(page);
  }
  tabs_->SetTabIndex(0);
  if (TClientSession* session = CurrentClientSession()) {
    // The configuration is cloned, so edits stay private until ApplyChanges. The action list is
    // the session's own, and the tree items point to its actions.
    config_ = TDesignMenuConfig::Clone(session->DesignMenuConfig());
    actions_ = session->Actions();
  }
  if (config_ == nullptr) config_ = std::make_unique<TDesignMenuConfig>();
}

TDesignMenuEditPropPanel::~TDesignMenuEditPropPanel() = default;

bool TDesignMenuEditPropPanel::IsAvailable() {
  TClientSession* session = CurrentClientSession();
  return session != nullptr && session->IsDesigner();
}

bool TDesignMenuEditPropPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  for (TDesignMenuEditPanel* page : pages_) {
    page->Actions = actions_;
    page->SetMenuItem(TDesignMenuItem::Clone(config_->GetItem(page->Kind())));
    page->LoadValues();
  }
  return true;
}

bool TDesignMenuEditPropPanel::ApplyChanges() {
  for (TDesignMenuEditPanel* page : pages_) {
    // Rebuilds the page's menu from its tree, which has to happen before that menu is cloned into
    // the configuration.
    page->ApplyChanges();
    config_->SetItem(page->Kind(), TDesignMenuItem::Clone(page->MenuItem()));
  }
  // The session receives its own clone, so config_ stays here for further edits and another apply.
  // Without a client session the changes remain in config_.
  if (TClientSession* session = CurrentClientSession()) session->SetDesignMenuConfig(TDesignMenuConfig::Clone(config_.get()));
  return true;
}

void DesignMenuEditInitialize() { RegisterAppOptionPanelClass<TDesignMenuEditPropPanel>(); }

}  // namespace qx
