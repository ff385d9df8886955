/*
 * Builds the class browser window and the plug-in action that opens it. FillTree rebuilds the
 * class tree from the object model by the current grouping and binds class items to their model
 * type; SelectedTypeAddr reads that binding back for the pages and the commands. SelectionChanged
 * hands the selection to the attribute, relation and form pages, so the code here that rebuilds
 * the tree calls it afterwards. The add, delete and properties commands first run their dialog or
 * question and then bring the tree and pages in line with the model. The grouping in mode_ is
 * shared by the combo box, the stored state, FillTree and AddClass.
 */
#include "formdesigner/script/om_browser.h"

#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_clear.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/script/var_list_panel.h"
#include "forms/core/entity_icons.h"
#include "forms/design/form_list.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/om/om_startup.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/class_dialogs.h"
#include "modeldesigner/dialogs/model_change.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

constexpr char kCategory[] = "Системные";
// These keys name values in the user's stored state, so renaming one makes the position or
// grouping saved under the old name go unread.
constexpr char kModeKey[] = "ClassViewMode";
constexpr char kSpacerKey[] = "Spacer";
constexpr char kAttrSpacerKey[] = "AttrSpacer";
// Indexed by grouping number, so the order must follow the kBrowse constants: entry 2 is the
// caption of kBrowseTasks. A new grouping needs a caption here, a higher kModeCount and its own
// cases in FillTree and AddClass.
const char* const kModeCaptions[] = {"Наследование", "Владение", "Задачи", "Внешние типы"};
constexpr uint8_t kModeCount = 4;

bool DefaultRun(TQXCustomDialog& dialog) { return dialog.Execute(); }
bool DefaultAsk(const std::string& caption, const std::string& text) { return Confirm(caption, text); }

// The null test comes first, so a failed type lookup can be passed straight in. Types of other
// kinds are rejected too, since the walk over all types meets more than classes.
bool IsLiveClass(TOMType* type) { return type != nullptr && !type->IsDeleted() && type->Decl->Kind == tkcClass; }

// The class a class's owner reference points to; nil without one.
TOMType* OwnerOf(TOMType* type) {
  // Both the owner attribute and its type may be missing, and either gives nil. AddOwned then
  // passes the class over, and AddClass puts a new one at the top level.
  TAttr* owner = type->Decl->SuperObjectAttr();
  return owner != nullptr && owner->AType != nullptr ? OMGlobal()->TypeByID(owner->AType->IDT) : nullptr;
}

// The class of external data; nil while the model has none.
TOMType* ExternalRoot() {
  TType* root = MDecl() != nullptr ? MDecl()->Types->FindByGUID(sysguid::kExternalData) : nullptr;
  return root != nullptr ? OMGlobal()->TypeByID(root->IDT) : nullptr;
}

// Makes a separate address from the IDT alone, which the receiver owns. Nil stays nil, which is
// how an empty selection reaches the pages.
std::unique_ptr<TOMTypeAddr> CopyOf(const TOMTypeAddr* addr) {
  return addr != nullptr ? TOMTypeAddr::CreateFor(addr->IDT) : nullptr;
}

}  // namespace

// --- TOMBrowserDialog ---

TOMBrowserDialog::TOMBrowserDialog(TComponent* owner) : TQXStoredForm(owner) {
  GetCaptionContainer()->SetText("Браузер объектной модели");
  GetIconContainer()->SetImageName("classes::::edit");
  SetBounds(Left(), Top(), 700, 500);
  SetOption(poSizable, true);
  StoreState = true;
  // Both hooks are set before any command can run, so a caller may replace them after construction
  // to answer dialogs and questions without showing them.
  RunDialog = DefaultRun;
  Ask = DefaultAsk;
  add_ = TQXAction::CreateCategorized(this, "", "Добавить класс", "Новый класс", "classes:::::add",
                                      [this](TObject*) { AddClass(); });
  delete_ = TQXAction::CreateCategorized(this, "", "Удалить класс", "Удалить класс", "classes:::::delete",
                                         [this](TObject*) { DeleteClass(); });
  props_ = TQXAction::CreateCategorized(this, "", "Свойства класса", "Свойства класса", "view",
                                        [this](TObject*) { ClassProps(); });
  TLayoutGuard guard;
  OpenLayout(this, lkRow, 4, -1);
  tabs_ = CreateInLayout<TQXTabControl>();

  TQXTab* classes_tab = tabs_->AddTab("Классы", "classes");
  OpenLayout(classes_tab->GetPage(), lkRow, 0, -1);
  PushLayout();
  OpenSubLayout(lkColumn, 0, 2);
  PushLayout();
  OpenSubLayout(lkRow, 0, 2)->SetVertSizeMode(1);
  TQXToolBar* bar = CreateToolBar(0, 0, 0);
  for (TQXAction* action : {add_, delete_, props_}) bar->AddAction(action);
  // The handler must ignore changes made while ShowModeInCombo sets the combo itself, otherwise
  // showing a grouping would start another SetMode.
  mode_combo_ = CreateComboBox("Группировка", 4, [this](TObject*) {
    if (!filling_combo_) SetMode(static_cast<uint8_t>(mode_combo_->GetSelectedData()));
  });
  // Each entry carries its grouping number as data. The change handler and SelectByData work with
  // that number and not with the entry's position.
  for (uint8_t mode = 0; mode < kModeCount; ++mode) mode_combo_->AddItem(kModeCaptions[mode], "", mode);
  PopLayout();
  tree_ = CreateTree(false, "", 0);
  PopLayout();
  spacer_ = CreateSpacer(1);
  spacer_->SetName(kSpacerKey);
  class_tabs_ = CreateInLayout<TQXTabControl>();
  TQXTab* attrs_tab = class_tabs_->AddTab("Атрибуты", "attribute");
  {
    TLayoutGuard tab_guard;
    OpenLayout(attrs_tab->GetPage(), lkColumn, 0, -1);
    CreateGroupBox("Обычные", 8 | 1)->SetVertSizeMode(0);
    attr_page_ = CreateInLayout<TOMAttrListPanel>();
    attr_page_->ShowFlags = 7;
    PopLayout();
    attr_spacer_ = CreateSpacer(1);
    attr_spacer_->SetName(kAttrSpacerKey);
    CreateGroupBox("Отношения", 8 | 1)->SetVertSizeMode(0);
    relation_page_ = CreateInLayout<TOMAttrListPanel>();
    relation_page_->ShowFlags = 27;
    PopLayout();
  }
  TQXTab* forms_tab = class_tabs_->AddTab("Формы", "forms");
  {
    TLayoutGuard tab_guard;
    OpenLayout(forms_tab->GetPage(), lkColumn, 0, -1);
    form_page_ = CreateInLayout<TOMFormListPanel>();
  }
  class_tabs_->SetTabIndex(0);

  TQXTab* types_tab = tabs_->AddTab("Типы значений", "unit");
  {
    TLayoutGuard tab_guard;
    OpenLayout(types_tab->GetPage(), lkColumn, 0, -1);
    type_page_ = CreateInLayout<TOMTypeListPanel>();
  }
  TQXTab* vars_tab = tabs_->AddTab("Глобальные переменные", "globalvar");
  {
    TLayoutGuard tab_guard;
    OpenLayout(vars_tab->GetPage(), lkColumn, 0, -1);
    var_page_ = CreateInLayout<TVarListPanel>();
    var_page_->Mode = kVarModeGlobal;
  }
  tabs_->SetTabIndex(0);

  menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {add_, delete_, props_}) TQXMenuItem::CreateForAction(menu_, action);
  TQXMenuItem::CreateSeparator(menu_);
  TQXMenuItem::CreateForAction(menu_, tree_->QuickSearchAction());
  TQXMenuItem::CreateForAction(menu_, tree_->FindNextAction());
  tree_->DblClickAction = props_;
  tree_->EnterAction = props_;
  tree_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  // The handler is attached once the pages it fills exist, because SelectionChanged uses them
  // without a null test.
  tree_->OnSelectionChanged = [this](TObject*) { SelectionChanged(); };
  // With no class selected yet, this leaves adding enabled and disables deletion and properties.
  UpdateActions();
}

TOMBrowserDialog::~TOMBrowserDialog() {
  // Detached first, so that a selection change while the tree is being torn down can't call into a
  // half-destroyed window.
  tree_->OnSelectionChanged = nullptr;
  // The state is written while this class's SaveState still answers.
  SaveStateOnce();
}

void TOMBrowserDialog::LoadState(TConfigStore& store) {
  TQXStoredForm::LoadState(store);
  if (!StoreState) return;
  if (PCell mode = store.ReadValue(kModeKey)) {
    const int32_t value = CellToInt(mode);
    // The range is checked on the full integer before narrowing: 3 is accepted, while 4 or -1
    // leaves mode_ as it was. Narrowing first would let 256 pass as 0.
    if (value >= 0 && value < kModeCount) mode_ = static_cast<uint8_t>(value);
  }
  if (PCell position = store.ReadValue(kSpacerKey)) spacer_->SetPositionInt(CellToInt(position));
  if (PCell position = store.ReadValue(kAttrSpacerKey)) attr_spacer_->SetPositionInt(CellToInt(position));
}

void TOMBrowserDialog::SaveState(TConfigStore& store) {
  TQXStoredForm::SaveState(store);
  if (!StoreState) return;
  store.WriteValue(kModeKey, IntCell(mode_));
  store.WriteValue(kSpacerKey, IntCell(spacer_->GetPositionInt()));
  store.WriteValue(kAttrSpacerKey, IntCell(attr_spacer_->GetPositionInt()));
}

// The order matters: the inherited step comes first, then the combo and the tree take up mode_,
// and SelectionChanged fills the pages from the finished tree. VarList must be set before this
// runs, as it is handed to the variables page here.
void TOMBrowserDialog::BeforeShow() {
  TQXStoredForm::BeforeShow();
  ShowModeInCombo();
  FillTree();
  SelectionChanged();
  type_page_->LoadValues();
  var_page_->VarList = VarList;
  var_page_->LoadValues();
}

void TOMBrowserDialog::ShowModeInCombo() {
  filling_combo_ = true;
  mode_combo_->SelectByData(mode_);
  filling_combo_ = false;
}

// A number outside the groupings is ignored, so 4 changes nothing. Choosing the current grouping
// again still refills the tree, and the earlier selection is not restored.
void TOMBrowserDialog::SetMode(uint8_t mode) {
  if (mode >= kModeCount) return;
  mode_ = mode;
  ShowModeInCombo();
  FillTree();
  SelectionChanged();
}

// The item starts with blank texts, and SetControlEntity supplies icon and caption. The
// kEntityBind flag matters most: SelectedTypeAddr and ItemOfClass find classes through that
// binding, and an item without one counts as a folder.
TQXCustomTreeItem* TOMBrowserDialog::AddClassItem(TObject* parent, TOMType* type) {
  auto* item = new TQXTreeItem(parent, "", "");
  SetControlEntity(item, type, kEntityIcon | kEntityCaption | kEntityBind);
  return item;
}

void TOMBrowserDialog::AddDescendants(TObject* parent, TOMType* type) {
  for (TOMType* child = nullptr; type->NextChildType(child);) {
    // Skipping a deleted class also skips its whole branch, because the recursion below is not
    // reached for it.
    if (child->IsDeleted()) continue;
    AddDescendants(AddClassItem(parent, child), child);
  }
}

// Every class added starts another pass over all types to find what it owns, so the cost grows
// with classes times types. A class shows only if its chain of owners leads up to the starting
// class: with B owned by A and A by the Superclass, B lands under A.
void TOMBrowserDialog::AddOwned(TObject* parent, TOMType* owner) {
  for (TOMType* type = nullptr; OMGlobal()->NextType(type);) {
    // A class is never its own owner's child: the tree stays finite whatever the model says.
    if (type == owner || !IsLiveClass(type) || OwnerOf(type) != owner) continue;
    AddOwned(AddClassItem(parent, type), type);
  }
}

TQXCustomTreeItem* TOMBrowserDialog::TaskFolder(const std::string& task) {
  TQXTreeItemList* top = tree_->Items();
  for (int32_t i = 0; i < top->Count(); ++i) {
    TQXCustomTreeItem* item = top->GetItem(i);
    // The entity test keeps a class item from being taken for a folder that has the same caption.
    // An empty task matches a folder with an empty caption, so classes without a task share one
    // folder. The cast relies on the tree's items being created in this file as TQXTreeItem.
    if (GetControlEntity(item) == nullptr && static_cast<TQXTreeItem*>(item)->Caption() == task) return item;
  }
  return new TQXTreeItem(tree_, task, "folder");
}

// Clearing the tree drops the items and the selection with them, so callers must not keep item
// pointers across this call and should follow it with SelectionChanged.
void TOMBrowserDialog::FillTree() {
  {
    TUpdateScope update(tree_);
    DeleteAllItems(tree_);
    switch (mode_) {
      case kBrowseInheritance:
        // The root class itself gets no item here, only its descendants, whereas the ownership
        // grouping shows the Superclass as its top item. A root that can't be found leaves the
        // tree empty.
        if (TOMType* root = OMGlobal()->TypeByID(kIDTClassRoot)) AddDescendants(tree_, root);
        break;
      case kBrowseOwnership:
        if (TOMType* superclass = OMGlobal()->SuperclassType())
          AddOwned(AddClassItem(tree_, superclass), superclass);
        break;
      case kBrowseTasks:
        // Folders are made on demand by TaskFolder, so a task without a live class gets none.
        for (TOMType* type = nullptr; OMGlobal()->NextType(type);)
          if (IsLiveClass(type)) AddClassItem(TaskFolder(type->Decl->Task), type);
        break;
      default:
        if (TOMType* root = ExternalRoot()) AddDescendants(tree_, root);
        break;
    }
  }
  tree_->FullExpand();
}

// The result is the entity bound to the item, not a copy. Code that changes the model should take
// the IDT out first, as DeleteClass and ClassProps do.
const TOMTypeAddr* TOMBrowserDialog::SelectedTypeAddr() const {
  TQXCustomTreeItem* item = tree_->GetSelected();
  return item != nullptr ? dynamic_cast<const TOMTypeAddr*>(GetControlEntity(item)) : nullptr;
}

// Searches the items one by one and returns the first match, comparing by IDT, so an address
// object other than the bound one still finds its item.
TQXCustomTreeItem* TOMBrowserDialog::ItemOfClass(int32_t idt) const {
  for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(tree_->AllItems())) {
    const auto* addr = dynamic_cast<const TOMTypeAddr*>(GetControlEntity(item));
    if (addr != nullptr && addr->IDT == idt) return item;
  }
  return nullptr;
}

void TOMBrowserDialog::UpdateActions() {
  const bool selected = SelectedTypeAddr() != nullptr;
  add_->SetEnabled(true);
  delete_->SetEnabled(selected);
  props_->SetEnabled(selected);
}

// Each page receives its own copy of the address, because SetTypeAddr takes ownership. The pages
// are also reloaded without a selection, which replaces what they showed for the previous class.
void TOMBrowserDialog::SelectionChanged() {
  UpdateActions();
  const TOMTypeAddr* selected = SelectedTypeAddr();
  for (TOMAttrListPanel* page : {attr_page_, relation_page_}) {
    page->SetTypeAddr(CopyOf(selected));
    page->LoadValues();
  }
  SetFormListClass(*form_page_, CopyOf(selected));
  form_page_->LoadValues();
}

// Falls back to Execute when a caller has emptied the hook, since calling an empty std::function
// throws.
bool TOMBrowserDialog::Run(TQXCustomDialog& dialog) { return RunDialog ? RunDialog(dialog) : dialog.Execute(); }

void TOMBrowserDialog::PlaceDialog(TQXCustomForm& dialog) {
  dialog.SetParent(Parent() != nullptr ? Parent() : MainWindow());
  // The properties action's target is preferred, with the add action's as the fallback; if neither
  // has one, the dialog keeps its own placement.
  TObject* target = props_->Target() != nullptr ? props_->Target() : add_->Target();
  if (target != nullptr) dialog.SetTarget(target);
}

void TOMBrowserDialog::AddClass() {
  const TOMTypeAddr* selected = SelectedTypeAddr();
  TOMType* selected_type = selected != nullptr ? OMGlobal()->TypeByAddr(*selected) : nullptr;
  std::unique_ptr<TOMClassCreateDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMClassCreateDialog(nullptr));
  }
  PlaceDialog(*dialog);
  // The new class is offered the task of the selected one, in every grouping.
  if (selected_type != nullptr) dialog->InitialTask = selected_type->Decl->Task;
  switch (mode_) {
    case kBrowseInheritance:
      dialog->CreateKind = 2;
      // Without a selection the root class becomes the context, so a class can be added even to an
      // empty tree.
      dialog->SetContextTypeAddr(selected != nullptr ? CopyOf(selected) : TOMTypeAddr::CreateFor(kIDTClassRoot));
      break;
    case kBrowseOwnership:
      dialog->CreateKind = 3;
      dialog->SetContextTypeAddr(selected != nullptr ? CopyOf(selected) : TOMTypeAddr::CreateFor(kIDTSuperclass));
      break;
    default: {
      dialog->CreateKind = 3;
      dialog->SetContextTypeAddr(TOMTypeAddr::CreateFor(kIDTSuperclass));
      TQXCustomTreeItem* item = tree_->GetSelected();
      // Applies when a task folder is selected rather than a class. With the folder "Склад"
      // selected, no task has been set above, the item is at level 0 and has no entity, so "Склад"
      // becomes the initial task.
      if (mode_ == kBrowseTasks && dialog->InitialTask.empty() && item != nullptr && item->GetLevel() == 0 &&
          GetControlEntity(item) == nullptr)
        dialog->InitialTask = static_cast<TQXTreeItem*>(item)->Caption();
      break;
    }
  }
  // Ok alone is not enough: the dialog must also report a created class that the model can find,
  // or the tree stays untouched.
  if (!Run(*dialog) || dialog->CreatedTypeAddr() == nullptr) return;
  TOMType* created = OMGlobal()->TypeByAddr(*dialog->CreatedTypeAddr());
  if (created == nullptr) return;
  TQXCustomTreeItem* item = nullptr;
  switch (mode_) {
    case kBrowseInheritance: {
      TQXCustomTreeItem* under = tree_->GetSelected();
      item = AddClassItem(under != nullptr ? static_cast<TObject*>(under) : tree_, created);
      break;
    }
    case kBrowseOwnership: {
      // The owner is read from the created class rather than from the selection, so the item
      // follows what the model now holds. If the owner has no item, the new one goes to the top
      // level.
      TOMType* owner = OwnerOf(created);
      TQXCustomTreeItem* under = owner != nullptr ? ItemOfClass(owner->Decl->IDT) : nullptr;
      item = AddClassItem(under != nullptr ? static_cast<TObject*>(under) : tree_, created);
      break;
    }
    case kBrowseTasks:
      item = AddClassItem(TaskFolder(created->Decl->Task), created);
      break;
    default:
      FillTree();
      // May be nil when the new class does not belong in this grouping; then nothing is selected,
      // and the call at the end still updates the pages for the rebuilt tree.
      item = ItemOfClass(created->Decl->IDT);
      break;
  }
  if (item != nullptr) {
    item->ExpandParents();
    tree_->SetSelected(item);
  }
  SelectionChanged();
}

void TOMBrowserDialog::DeleteClass() {
  const TOMTypeAddr* selected = SelectedTypeAddr();
  if (selected == nullptr || !Ask("Удаление класса", "Вы уверены ?")) return;
  // Taken out before the deletion, so the address bound to the tree item is not read once the
  // model has changed.
  const int32_t idt = selected->IDT;
  {
    // The block ends the change before the tree is read again. If Delete throws, FillTree is not
    // reached.
    TModelChangeScope change;
    if (TOMType* type = OMGlobal()->TypeByID(idt)) type->Delete();
  }
  FillTree();
  SelectionChanged();
}

void TOMBrowserDialog::ClassProps() {
  const TOMTypeAddr* selected = SelectedTypeAddr();
  if (selected == nullptr) return;
  TQXCustomTreeItem* item = tree_->GetSelected();
  const int32_t idt = selected->IDT;
  std::unique_ptr<TOMClassPropsDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMClassPropsDialog(nullptr));
  }
  PlaceDialog(*dialog);
  dialog->SetTypeAddr(TOMTypeAddr::CreateFor(idt));
  if (!Run(*dialog)) return;
  // The item pointer was taken before the dialog ran, so it is compared with a fresh search before
  // use; if the tree no longer shows the class on that item, nothing is written to it. The binding
  // flag is left out, as AddClassItem has already bound the item. The item also keeps its place,
  // since grouping is worked out again only by FillTree.
  if (TOMType* type = OMGlobal()->TypeByID(idt); type != nullptr && ItemOfClass(idt) == item)
    SetControlEntity(item, type, kEntityIcon | kEntityCaption);
  SelectionChanged();
}

// --- TClassBrowserPlugin ---

TClassBrowserPlugin::TClassBrowserPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Браузер классов");
  Category = kCategory;
  Description = "Позволяет просматривать и редактировать классовую модель";
  ImageName = "classes::::view";
  browser_ = TQXAction::CreateWithShortCut(this, "Список классов", "classes::::view", ShortCut('B', {ssCtrl}),
                                           [this](TObject*) { ShowBrowser(); });
  browser_->SetHint(Description);
  browser_->SetCategory(kCategory);
  // Stays disabled until SessionStarted finds a designer's session.
  browser_->SetEnabled(false);
  if (TClientApplication* app = GetClientApp()) app->AddActions({browser_});
}

void TClassBrowserPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  // Disabled before the session is examined, so the early return below leaves no enabled state
  // behind from a previous session.
  browser_->SetEnabled(false);
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session == nullptr || !session->IsDesigner()) return;
  session->AddToolbarActions({browser_});
  browser_->SetEnabled(true);
}

void TClassBrowserPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  browser_->SetEnabled(false);
}

TOMBrowserDialog* TClassBrowserPlugin::ShowBrowser() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  // Checked again here because this method is public and can be called without going through the
  // action's enabled state. Callers must expect nil.
  if (session == nullptr || !session->IsDesigner()) return nullptr;
  TClientApplication* app = session->GetApplication();
  TOMBrowserDialog* browser = nullptr;
  {
    TLayoutScope scope;
    browser = new TOMBrowserDialog(session);
  }
  // Holds the window until it is shown: if a step before release throws, the browser is destroyed
  // at once instead of staying with the session. After release, the session as owner keeps it
  // alive.
  std::unique_ptr<TOMBrowserDialog> held(browser);
  browser->SetParent(app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel()) : MainWindow());
  browser->SetTarget(browser_->Target());
  // Must come before Show, since BeforeShow passes the list on to the variables page.
  browser->VarList = session->Variables();
  browser->Show();
  held.release();
  return browser;
}

void ClassBrowserInitialize() { RegisterPluginClass<TClassBrowserPlugin>(); }

}  // namespace qx
