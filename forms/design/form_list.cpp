/*
 * Builds the page that lists a class's forms in a tree and runs the commands on them. The tree
 * manager reads the forms from the object model and binds each one to an item; commands take the
 * bound address from the selected item and resolve it to a form again when they need one. The page
 * owns the class address and lends the tree manager a raw pointer, which is renewed before each
 * refill made here. Commands that change the model rebuild or refill the tree afterwards, and the
 * actions' visibility follows the selection. The last part hands this page and the options page to
 * the reference fields through hooks.
 */
#include "forms/design/form_list.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/form_select.h"
#include "forms/fields/ref_fields.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/form_export.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/scope_close.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialogs.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/runtime_types.h"

namespace qx {

namespace {

// One form type with the caption and image of its group item.
struct TGroupRow {
  uint8_t FormType;
  const char* Caption;
  const char* Image;
};

// A form type without a row here still gets a group, but with an empty caption and no image, since
// the group's constructor sets them only on a match.
const TGroupRow kGroupRows[] = {
    {1, "Формы данных", "edit"},
    {2, "Отчетные", "printer"},
    {3, "Рабочие столы", "desktop"},
    {4, "Конструкторские рабочие столы", "desktop:classes"},
    {5, "Конструкторские", "classes"},
};

// The column marks of the default forms, purposes 0 to 3.
const char* const kDefaultMarks[4] = {"new", "edit", "scroll", "view"};

// A group of the page's tree: the form type it gathers.
class TFormGroupItem : public TQXTreeItem {
public:
  // The base gets empty strings; caption and image come from the row whose type matches.
  TFormGroupItem(TObject* parent, uint8_t form_type) : TQXTreeItem(parent, "", ""), FormType(form_type) {
    for (const TGroupRow& row : kGroupRows)
      if (row.FormType == form_type) {
        GetTextContainer()->SetText(row.Caption);
        GetImageContainer()->SetImageName(row.Image);
      }
  }
  // Search key of FindGroupItem and the result of SelectedGroupType; the group's caption plays no
  // part in either.
  uint8_t FormType;
};

// Compares by GUID, not by pointer. A null on either side gives false, so a class without a
// default for some purpose marks no form for it.
bool SameForm(TOMForm* a, TOMForm* b) { return a != nullptr && b != nullptr && a->FormGUID == b->FormGUID; }

// Gives the receiver an address of its own, independent of the tree item it was read from; null
// stays null.
std::unique_ptr<TOMFormAddr> FormAddrCopy(const TOMFormAddr* addr) {
  return addr != nullptr ? addr->Clone() : nullptr;
}

const char kFormFilter[] = "Формы (*.qxf)|*.qxf|Все Файлы|*.*";

struct TDefaultRow {
  const char* Caption;
  const char* Hint;
  const char* Image;
};

// The default-form actions, purposes 0 to 3.
const TDefaultRow kDefaultRows[4] = {
    {"Создание объекта", "Форма по умолчанию для создания объекта", "form:new"},
    {"Модификация объекта", "Форма по умолчанию для модификации объекта", "form:edit"},
    {"Список объектов", "Форма по умолчанию для показа списка объектов", "form:scroll"},
    {"Выбор объекта", "Форма по умолчанию для выбора объекта из списка", "form:view"},
};

}  // namespace

// --- TOMFormTreeManager ---

TOMFormTreeManager::TOMFormTreeManager(TComponent* owner) : TCustomTreeManager(owner) {}

// Works as mark and sweep: the first loop creates or renews an item for each live form and records
// it in listed, the second removes the items that were not recorded. The item argument is ignored,
// the whole tree is always filled.
void TOMFormTreeManager::FillItems(TQXCustomTreeItem* /*item*/) {
  TQXCustomTree* tree = Tree();
  TOMType* type = IsValidAddr(ClassAddr) && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*ClassAddr) : nullptr;
  // No class to list: the tree is emptied from the end until no top-level item is left.
  if (type == nullptr) {
    while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
    return;
  }
  // Indexed by purpose, in the same order as kDefaultMarks, kDefaultRows and the slots in
  // SetDefaultForm; a change of order must be made in all of them.
  TOMForm* defaults[4] = {type->NewForm(), type->EditForm(), type->ListForm(), type->ViewForm()};
  std::vector<TQXCustomTreeItem*> listed;
  for (TOMForm* form = nullptr; type->NextForm(form);) {
    // A deleted form is skipped before it reaches listed, so an item left from an earlier fill is
    // swept out below.
    if (form->IsDeleted()) continue;
    const TFormDecl* decl = form->Decl();
    if (decl == nullptr) continue;
    // An item already bound to this form is reused, which is how a refill keeps items instead of
    // doubling them.
    auto* item = dynamic_cast<TQXTreeItem*>(FindTreeItemOfEntity(*tree, form));
    if (item == nullptr) {
      TQXCustomTreeItem* group = FindGroupItem(decl->FormType);
      // Groups are created on demand, so a group appears only once a form of its type has been
      // met.
      if (group == nullptr) group = new TFormGroupItem(tree, decl->FormType);
      item = new TQXTreeItem(group, "", "");
    }
    listed.push_back(item);
    // Binding the caption comes before the suffixes below, which are appended to the item's
    // current caption; without a fresh caption a reused item would collect one suffix per refill.
    SetControlEntity(item, form, kEntityIcon | kEntityCaption | kEntityBind);
    // Overridden is tested first, so a form that answers yes to both questions gets only this
    // suffix.
    if (form->IsOverridden())
      item->GetTextContainer()->SetText(item->Caption() + " (переопределена)");
    else if (form->IsInherited())
      item->GetTextContainer()->SetText(item->Caption() + " (унаследована)");
    // Column 0 holds the caption, so purpose 0 goes to value 1 and purpose 3 to value 4. A form
    // that is not the default gets an empty image name, which clears a mark left by an earlier
    // fill. One form may carry several marks.
    for (int32_t purpose = 0; purpose < 4; ++purpose)
      if (auto* value = dynamic_cast<TQXItemValue*>(item->GetValue(purpose + 1)))
        value->GetImageContainer(0)->SetImageName(SameForm(form, defaults[purpose]) ? kDefaultMarks[purpose] : "");
  }
  // What this fill did not list is gone from the class (deleted, or no longer there at all).
  TQXTreeItemList* groups = tree->Items();
  // Both loops run from the end because deleting an item shortens the list; going forward would
  // skip the item after each deleted one.
  for (int32_t g = groups->Count() - 1; g >= 0; --g) {
    TQXCustomTreeItem* group = groups->GetItem(g);
    for (int32_t i = group->GetChildCount() - 1; i >= 0; --i) {
      TQXCustomTreeItem* child = group->Children()->GetItem(i);
      if (std::find(listed.begin(), listed.end(), child) == listed.end()) delete child;
    }
    // Checked after the children are swept, so a group that has just lost its last form goes too.
    if (group->GetChildCount() == 0) delete group;
  }
}

// Searches the top level only, where the groups are.
TQXCustomTreeItem* TOMFormTreeManager::FindGroupItem(uint8_t form_type) const {
  if (Tree() == nullptr) return nullptr;
  TQXTreeItemList* items = Tree()->Items();
  for (int32_t i = 0; i < items->Count(); ++i)
    if (auto* group = dynamic_cast<TFormGroupItem*>(items->GetItem(i)); group != nullptr && group->FormType == form_type)
      return group;
  return nullptr;
}

// Climbs from the selected item to its top-level ancestor; a selected group is its own ancestor,
// so the loop does not move.
uint8_t TOMFormTreeManager::SelectedGroupType() const {
  TQXCustomTreeItem* item = Tree() != nullptr ? Tree()->GetSelected() : nullptr;
  while (item != nullptr && item->GetParentItem() != nullptr) item = item->GetParentItem();
  auto* group = dynamic_cast<TFormGroupItem*>(item);
  return group != nullptr ? group->FormType : 0;
}

const TOMFormAddr* TOMFormTreeManager::SelectedFormAddr() const {
  TQXCustomTreeItem* item = Tree() != nullptr ? Tree()->GetSelected() : nullptr;
  if (item == nullptr || dynamic_cast<TFormGroupItem*>(item) != nullptr) return nullptr;
  // The cast gives null when the item is bound to nothing or to another kind of entity.
  return dynamic_cast<const TOMFormAddr*>(GetControlEntity(item));
}

// --- TOMFormListPanel ---

TOMFormListPanel::TOMFormListPanel(TComponent* owner) : TQXListPropPanel(owner) {
  Caption = "Список форм";
  ImageName = "forms";
  // The actions' handlers capture the page itself, and the tool bar and the pop-up menu share
  // these same action objects, so a caption or visibility set in UpdateActions is set once for
  // both.
  create_action_ = TQXAction::CreateCategorized(this, "", "Создать новую форму", "", "add", [this](TObject*) { CreateForm(); });
  delete_action_ = TQXAction::CreateCategorized(this, "", "Удалить форму", "", "delete", [this](TObject*) { DeleteForm(); });
  props_action_ = TQXAction::CreateCategorized(this, "", "Свойства формы", "", "view", [this](TObject*) { ShowFormProps(); });
  edit_action_ = TQXAction::CreateCategorized(this, "", "Редакция формы", "", "edit", [this](TObject*) { EditForm(); });
  export_action_ = TQXAction::CreateCategorized(this, "", "Экспорт формы", "", "form::::arrows\\place",
                                                [this](TObject*) { ExportSelectedForm(); });
  import_action_ = TQXAction::CreateCategorized(this, "", "Импорт формы", "", "form::::arrows\\reference",
                                                [this](TObject*) { ImportFormFile(); });
  for (int32_t purpose = 0; purpose < 4; ++purpose) {
    const TDefaultRow& row = kDefaultRows[purpose];
    // The purpose is captured by value, so each of the four actions keeps its own number after the
    // loop has moved on.
    default_actions_[purpose] = TQXAction::CreateCategorized(this, "", row.Caption, row.Hint, row.Image,
                                                             [this, purpose](TObject*) { SetDefaultForm(purpose); });
  }
  override_action_ = TQXAction::CreateCategorized(this, "", "Переопределить форму", "", "form:update",
                                                  [this](TObject*) { OverrideForm(); });
  cancel_override_action_ = TQXAction::CreateCategorized(this, "", "Отменить переопределение формы", "",
                                                         "form:arrows\\reference", [this](TObject*) { CancelOverride(); });
  // The two buttons are kept because the create and properties dialogs take them as their targets.
  create_button_ = ToolBar()->AddAction(create_action_);
  props_button_ = ToolBar()->AddAction(props_action_);
  ToolBar()->AddAction(edit_action_);
  ToolBar()->AddSeparator();
  for (TQXAction* action : default_actions_) ToolBar()->AddAction(action);
  ToolBar()->AddSeparator();
  ToolBar()->AddAction(delete_action_);
  // The caption column must come first: the four mark columns that follow then have the index
  // purpose + 1, which FillItems relies on.
  Tree()->AddColumn("", "", 240);
  for (const char* mark : kDefaultMarks) Tree()->AddColumn("", std::string("form:") + mark, 24);
  tree_manager_ = new TOMFormTreeManager(this);
  tree_manager_->SetTree(Tree());
  BuildPopupMenu();
  Tree()->DblClickAction = edit_action_;
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
}

// Both handlers capture this page, while the tree belongs to the base part and outlives this
// destructor's body; clearing them keeps a late event from reaching members already destroyed.
TOMFormListPanel::~TOMFormListPanel() {
  if (Tree() != nullptr) {
    Tree()->OnSelectionChanged = nullptr;
    Tree()->Properties()->OnClick = nullptr;
  }
}

void TOMFormListPanel::BuildPopupMenu() {
  popup_menu_ = new TQXPopupMenu(this);
  for (TQXAction* action : {create_action_, props_action_, edit_action_, override_action_, cancel_override_action_})
    TQXMenuItem::CreateForAction(popup_menu_, action);
  TQXMenuItem::CreateSeparator(popup_menu_);
  TQXMenuItem* defaults = TQXMenuItem::CreateWithImage(popup_menu_, "forms", "Формы по умолчанию", nullptr);
  for (TQXAction* action : default_actions_) TQXMenuItem::CreateForAction(defaults, action);
  TQXMenuItem::CreateSeparator(popup_menu_);
  TQXMenuItem::CreateForAction(popup_menu_, export_action_);
  TQXMenuItem::CreateForAction(popup_menu_, import_action_);
  TQXMenuItem::CreateSeparator(popup_menu_);
  TQXMenuItem::CreateForAction(popup_menu_, delete_action_);
  // The menu opens at screen coordinates; other buttons are left alone here.
  Tree()->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) popup_menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
}

// Two nulls count as the same class. When the class is unchanged the page keeps its old address
// object and the one passed in is freed on return. The tree is not touched: it shows the new class
// after the next RefreshList.
void SetFormListClass(TOMFormListPanel& page, std::unique_ptr<TOMTypeAddr> class_addr) {
  const bool same = class_addr == nullptr ? page.class_addr_ == nullptr
                                          : page.class_addr_ != nullptr && page.class_addr_->Equals(*class_addr);
  if (!same) page.class_addr_ = std::move(class_addr);
}

bool TOMFormListPanel::LoadValues() {
  if (!TQXListPropPanel::LoadValues()) return false;
  RefreshList();
  // Runs after the fill, since it reads the selection of the tree just built.
  UpdateActions();
  return true;
}

// Removes all items before the fill, so nothing is reused and groups come out in a fresh order of
// first occurrence; a bare Refill, as in SetDefaultForm, keeps the items instead.
void TOMFormListPanel::RefreshList() {
  TQXTree* tree = Tree();
  TUpdateScope update(tree);
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
  // The manager holds only a raw pointer, and SetFormListClass may have replaced the address since
  // the last fill.
  tree_manager_->ClassAddr = class_addr_.get();
  tree_manager_->Refill();
  tree->FullExpand();
}

TQXCustomTreeItem* TOMFormListPanel::FindGroupItem(uint8_t form_type) const {
  return tree_manager_->FindGroupItem(form_type);
}

uint8_t TOMFormListPanel::SelectedGroupType() const { return tree_manager_->SelectedGroupType(); }

const TOMFormAddr* TOMFormListPanel::SelectedFormAddr() const { return tree_manager_->SelectedFormAddr(); }

// Looks the form up in the model at each call instead of keeping a pointer; null when nothing is
// selected or the address finds no form.
TOMForm* TOMFormListPanel::SelectedForm() const {
  const TOMFormAddr* addr = SelectedFormAddr();
  return addr != nullptr && OMGlobal() != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
}

void TOMFormListPanel::UpdateActions() {
  // An address may be bound while the model no longer finds its form. Actions that need only the
  // address follow has_form, those that need the form's state follow form.
  const bool has_form = SelectedFormAddr() != nullptr;
  TOMForm* form = SelectedForm();
  const TFormDecl* decl = form != nullptr ? form->Decl() : nullptr;
  create_action_->SetVisible(IsValidAddr(class_addr_.get()));
  const char* caption = "Создать форму";
  switch (SelectedGroupType()) {
    case 1:
      caption = "Создать дизайнерскую форму";
      break;
    case 2:
      caption = "Создать отчетную форму";
      break;
    case 3:
      caption = "Создать рабочий стол";
      break;
    case 5:
      caption = "Создать конструкторскую форму";
      break;
    case 6:
      caption = "Создать папку";
      break;
    // Type 4, and 0 for no selection, keep the general caption.
    default:
      break;
  }
  create_action_->SetCaption(caption);
  for (TQXAction* action : {delete_action_, props_action_, edit_action_, export_action_}) action->SetVisible(has_form);
  import_action_->SetCaption(has_form ? "Импорт ресурса в указанную форму" : "Импорт формы");
  // Both kinds require a data form, so any other form type hides all four default actions. With a
  // list data form selected, purposes 0 and 1 are hidden and 2 and 3 shown.
  const bool data_form = decl != nullptr && decl->FormType == ftClass;
  const bool object_form = data_form && decl->FormKind == fkObject;
  const bool list_form = data_form && decl->FormKind == fkList;
  for (int32_t purpose = 0; purpose < 4; ++purpose)
    default_actions_[purpose]->SetVisible(purpose < 2 ? object_form : list_form);
  override_action_->SetVisible(form != nullptr && form->IsInherited());
  cancel_override_action_->SetVisible(form != nullptr && form->IsOverridden());
}

// The dialog becomes a sibling of the window that holds the page; a window without a parent, or no
// window, falls back to the main window. The target is passed on as it is, null included.
void TOMFormListPanel::PlaceDialog(TQXCustomForm& dialog, TControl* target) {
  TCustomForm* window = GetParentForm(this);
  dialog.SetParent(window != nullptr && window->Parent() != nullptr ? window->Parent() : MainWindow());
  dialog.SetTarget(target);
}

// T needs a constructor taking an owner, SetFormAddr and Execute. The dialog has no owner and is
// freed when this returns, so callers learn only whether it ended with Ok.
template <class T>
bool TOMFormListPanel::RunFormDialog(TControl* target) {
  const TOMFormAddr* addr = SelectedFormAddr();
  if (addr == nullptr) return false;
  std::unique_ptr<T> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new T(nullptr));
  }
  PlaceDialog(*dialog, target);
  // The dialog takes ownership of a copy and so does not depend on the tree item while it runs.
  dialog->SetFormAddr(FormAddrCopy(addr));
  return dialog->Execute();
}

void TOMFormListPanel::CreateForm() {
  TOMType* type = IsValidAddr(class_addr_.get()) ? OMGlobal()->TypeByAddr(*class_addr_) : nullptr;
  if (type == nullptr) return;
  std::unique_ptr<TFormCreateDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TFormCreateDialog(nullptr));
  }
  PlaceDialog(*dialog, create_button_);
  dialog->OwnerType = type;
  // With nothing selected this is 0, which presets no type.
  dialog->PresetType = SelectedGroupType();
  if (dialog->Execute()) RefreshList();
}

// The tree is rebuilt after the deletion, and FillItems then passes over the form because it is
// marked deleted.
void TOMFormListPanel::DeleteForm() {
  TOMForm* form = SelectedForm();
  if (form == nullptr) return;
  form->Delete();
  RefreshList();
  UpdateActions();
}

void TOMFormListPanel::ShowFormProps() {
  if (RunFormDialog<TOMFormPropsDialog>(props_button_)) RefreshList();
}

void TOMFormListPanel::EditForm() {
  const TOMFormAddr* addr = SelectedFormAddr();
  TClientApplication* app = ClientApplication();
  auto* session = app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
  if (addr == nullptr || session == nullptr) return;
  // Checked only once a form and a client session are known, so without a selection the command
  // ends silently even in run mode.
  if (session->RunMode()) RaiseError("Нельзя открывать форму при исполнении. \rПерейдите в режим редакции");
  TFormLoadParams params;
  params.SetObjectAddr(FormAddrCopy(addr));
  session->LoadForm(params);
}

void TOMFormListPanel::ExportSelectedForm() {
  // Exporting leaves the model as it was, so the result is ignored and the list is not refreshed.
  // The command has no tool bar button here, hence no target.
  RunFormDialog<TFormExportDialog>(nullptr);
}

void TOMFormListPanel::ImportFormFile() {
  if (!IsValidAddr(class_addr_.get())) return;
  // Copied before the file dialog runs, so the import goes to the form selected when the command
  // started. Null means that no form was selected and switches both the title and the import to a
  // new form.
  std::unique_ptr<TOMFormAddr> form_addr = FormAddrCopy(SelectedFormAddr());
  TOpenDialog dialog;
  dialog.Title = form_addr != nullptr ? "Укажите файл формы для импорта ресурса" : "Укажите файл формы для импорта";
  dialog.Filter = kFormFilter;
  dialog.Options = kOpenFileMustExist | kOpenEnableSizing;
  if (!dialog.Execute()) return;
  ImportForm(*class_addr_, dialog.FileName, form_addr.get());
  RefreshList();
  UpdateActions();
}

// The range check protects the slots array. That the form's kind suits the purpose is not tested
// here; UpdateActions offers only the matching actions.
void TOMFormListPanel::SetDefaultForm(int32_t purpose) {
  TOMForm* form = SelectedForm();
  if (form == nullptr || form->OwnerType == nullptr || purpose < 0 || purpose > 3) return;
  const TGUID guid = form->FormGUID;
  std::unique_ptr<TTypeModifier> modifier = TTypeModifier::CreateFor(*TOMTypeAddr::CreateFor(form->OwnerType->Key));
  // Purpose 2, for example, writes ListFormGUID; the refill then reads the list form into
  // defaults[2] and puts the "scroll" mark in column 3.
  TGUID* slots[4] = {&modifier->Decl.NewFormGUID, &modifier->Decl.EditFormGUID, &modifier->Decl.ListFormGUID,
                     &modifier->Decl.ViewFormGUID};
  *slots[purpose] = guid;
  modifier->Apply();
  tree_manager_->ClassAddr = class_addr_.get();
  // A refill without emptying the tree is enough, as only marks change; the form's item stays, so
  // UpdateActions still finds it.
  tree_manager_->Refill();
  UpdateActions();
}

// The rebuild renews the caption suffix, and UpdateActions then sets the override and cancel
// actions anew for the current selection.
void TOMFormListPanel::OverrideForm() {
  TOMForm* form = SelectedForm();
  if (form == nullptr) return;
  form->SetOverridden(true);
  RefreshList();
  UpdateActions();
}

void TOMFormListPanel::CancelOverride() {
  TOMForm* form = SelectedForm();
  if (form == nullptr) return;
  form->SetOverridden(false);
  RefreshList();
  UpdateActions();
}

// --- the reference fields' hooks ---

namespace {

// Translates a field's mode into a set of purpose bits: 2 gives modify alone, 3 gives create and
// modify, and any other value gives all four.
uint8_t PurposesOfMode(uint8_t mode) {
  switch (mode) {
    case 2:
      return kPurposeModify;
    case 3:
      return kPurposeCreate | kPurposeModify;
    default:
      return kPurposeCreate | kPurposeModify | kPurposeList | kPurposeSelect;
  }
}

}  // namespace

// The hooks capture nothing, so they depend on no object of this unit and stay usable until they
// are replaced.
void FormListInitialize() {
  TRefFieldHooks hooks;
  hooks.CreateOptionsPage = [](TComponent*) -> TQXPropPanelCustom* { return CreateInLayout<TFormLoadOptPanel>(); };
  hooks.BindOptionsPage = [](TQXPropPanelCustom& page, TFormLoadOptions* options, uint8_t mode) {
    // The cast is to a reference and throws std::bad_cast for a page of another class, so only
    // pages made by CreateOptionsPage belong here.
    auto& options_page = dynamic_cast<TFormLoadOptPanel&>(page);
    options_page.Options = options;
    options_page.Purposes = PurposesOfMode(mode);
  };
  hooks.CreateFormListPage = [](TComponent* owner, std::unique_ptr<TOMTypeAddr> class_addr) -> TQXPropPanelCustom* {
    TOMFormListPanel* page = nullptr;
    {
      TLayoutScope scope;
      page = new TOMFormListPanel(owner);
    }
    // The class is set but no form is read yet; the list is filled when the page's LoadValues
    // runs.
    SetFormListClass(*page, std::move(class_addr));
    return page;
  };
  SetRefFieldHooks(std::move(hooks));
}

// Puts an empty set of hooks in place of the installed one.
void FormListFinalize() { SetRefFieldHooks({}); }

}  // namespace qx
