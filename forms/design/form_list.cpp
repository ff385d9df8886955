/*
 * Shows the forms of one class as a tree grouped by form type and runs the commands on the
 * selected form. SetFormListClass gives the page its class, LoadValues fills the tree, and each
 * selection change leads to UpdateActions, which shows or hides the commands. The commands find
 * their form through the address bound to the selected item, and those that change forms rebuild
 * the tree afterwards. The last part registers this page and the form-options page as hooks of the
 * reference fields.
 */
#include "forms/design/form_list.h"

#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/form_select.h"
#include "forms/fields/ref_fields.h"
#include "foundation/cells/errors.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/ui/controls.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/runtime_types.h"

namespace qx {

namespace {

// Caption and image of the group that gathers one form type; the code is the same one the creation
// dialog uses as a type's Data.
struct TGroupRow {
  uint8_t FormType;
  const char* Caption;
  const char* Image;
};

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
  // A type without a row in the table still gets a group, but with an empty caption and image.
  TFormGroupItem(TObject* parent, uint8_t form_type) : TQXTreeItem(parent, "", ""), FormType(form_type) {
    for (const TGroupRow& row : kGroupRows)
      if (row.FormType == form_type) {
        GetTextContainer()->SetText(row.Caption);
        GetImageContainer()->SetImageName(row.Image);
      }
  }
  uint8_t FormType;
};

// Forms are compared by GUID, not by pointer. A null on either side never matches, so a class
// without a default form for some purpose marks nothing.
bool SameForm(TOMForm* a, TOMForm* b) { return a != nullptr && b != nullptr && a->FormGUID == b->FormGUID; }

// The dialogs and the load parameters take ownership of an address, while the selected one stays
// bound to its tree item; hence the copy.
std::unique_ptr<TOMFormAddr> FormAddrCopy(const TOMFormAddr* addr) {
  return addr != nullptr ? addr->Clone() : nullptr;
}

}  // namespace

// --- TOMFormListPanel ---

TOMFormListPanel::TOMFormListPanel(TComponent* owner) : TQXListPropPanel(owner) {
  Caption = "Список форм";
  ImageName = "forms";
  create_action_ = TQXAction::CreateCategorized(this, "", "Создать новую форму", "", "add", [this](TObject*) { CreateForm(); });
  props_action_ = TQXAction::CreateCategorized(this, "", "Свойства формы", "", "view", [this](TObject*) { ShowFormProps(); });
  edit_action_ = TQXAction::CreateCategorized(this, "", "Редакция формы", "", "edit", [this](TObject*) { EditForm(); });
  delete_action_ = TQXAction::CreateCategorized(this, "", "Удалить форму", "", "delete", [this](TObject*) { DeleteForm(); });
  // The create and properties buttons are kept because their dialogs are placed next to them.
  create_button_ = ToolBar()->AddAction(create_action_);
  props_button_ = ToolBar()->AddAction(props_action_);
  for (TQXAction* action : {edit_action_, delete_action_}) ToolBar()->AddAction(action);
  // Column 0 holds the caption and columns 1 to 4 the default marks, so purpose p is shown in
  // column p + 1. FillItems relies on this order.
  Tree()->AddColumn("", "", 240);
  for (const char* mark : kDefaultMarks) Tree()->AddColumn("", std::string("form:") + mark, 24);
  Tree()->DblClickAction = edit_action_;
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
}

// The handler captures this page, so it is removed before the page goes; a selection change during
// the tree's teardown would otherwise call into a page being destroyed.
TOMFormListPanel::~TOMFormListPanel() {
  if (Tree() != nullptr) Tree()->OnSelectionChanged = nullptr;
}

void SetFormListClass(TOMFormListPanel& page, std::unique_ptr<TOMTypeAddr> class_addr) {
  // Two absent addresses count as the same class. A new class does not refill the tree; that waits
  // for LoadValues or RefreshList.
  const bool same = class_addr == nullptr ? page.class_addr_ == nullptr
                                          : page.class_addr_ != nullptr && page.class_addr_->Equals(*class_addr);
  if (!same) page.class_addr_ = std::move(class_addr);
}

bool TOMFormListPanel::LoadValues() {
  if (!TQXListPropPanel::LoadValues()) return false;
  RefreshList();
  UpdateActions();
  return true;
}

void TOMFormListPanel::RefreshList() {
  TQXTree* tree = Tree();
  // Updates are suspended for the whole rebuild, and EndUpdate is reached on the normal path and
  // on an exception alike.
  tree->BeginUpdate();
  // Items are deleted from the end until the count reaches zero; the loop depends on a deleted
  // item leaving the list.
  try {
    while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
    FillItems();
    tree->FullExpand();
  } catch (...) {
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
}

void TOMFormListPanel::FillItems() {
  if (!IsValidAddr(class_addr_.get()) || OMGlobal() == nullptr) return;
  TOMType* type = OMGlobal()->TypeByAddr(*class_addr_);
  if (type == nullptr) return;
  // The order follows the purposes 0 to 3: create, modify, list, choose. It must agree with
  // kDefaultMarks, since both are indexed by purpose.
  TOMForm* defaults[4] = {type->NewForm(), type->EditForm(), type->ListForm(), type->ViewForm()};
  // NextForm advances the variable it is given, starting from null, and returns false at the end.
  // As the step sits in the condition, the continues below cannot stall the loop.
  for (TOMForm* form = nullptr; type->NextForm(form);) {
    if (form->IsDeleted()) continue;
    const TFormDecl* decl = form->Decl();
    if (decl == nullptr) continue;
    TQXCustomTreeItem* group = FindGroupItem(decl->FormType);
    // Groups are made on first need, so a type without live forms has no group.
    if (group == nullptr) group = new TFormGroupItem(Tree(), decl->FormType);
    auto* item = new TQXTreeItem(group, "", "");
    SetControlEntity(item, form, kEntityIcon | kEntityCaption | kEntityBind);
    // Overridden is tested first, so a form that reports both states gets just that suffix.
    if (form->IsOverridden())
      item->GetTextContainer()->SetText(item->Caption() + " (переопределена)");
    else if (form->IsInherited())
      item->GetTextContainer()->SetText(item->Caption() + " (унаследована)");
    // A form may be the default for several purposes and then carries several marks. The default
    // for listing, purpose 2, gets "scroll" in column 3.
    for (int32_t purpose = 0; purpose < 4; ++purpose)
      if (SameForm(form, defaults[purpose]))
        if (auto* value = dynamic_cast<TQXItemValue*>(item->GetValue(purpose + 1)))
          value->GetImageContainer(0)->SetImageName(kDefaultMarks[purpose]);
  }
}

TQXCustomTreeItem* TOMFormListPanel::FindGroupItem(uint8_t form_type) const {
  TQXTreeItemList* items = Tree()->Items();
  for (int32_t i = 0; i < items->Count(); ++i)
    if (auto* group = dynamic_cast<TFormGroupItem*>(items->GetItem(i)); group != nullptr && group->FormType == form_type)
      return group;
  return nullptr;
}

uint8_t TOMFormListPanel::SelectedGroupType() const {
  // Climbs to the top-level item, so a form and its group give the same answer.
  TQXCustomTreeItem* item = Tree()->GetSelected();
  while (item != nullptr && item->GetParentItem() != nullptr) item = item->GetParentItem();
  auto* group = dynamic_cast<TFormGroupItem*>(item);
  return group != nullptr ? group->FormType : 0;
}

const TOMFormAddr* TOMFormListPanel::SelectedFormAddr() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  if (item == nullptr || dynamic_cast<TFormGroupItem*>(item) != nullptr) return nullptr;
  // The cast yields null when the item has no bound entity or one that is not a form address, so
  // callers need a single null check.
  return dynamic_cast<const TOMFormAddr*>(GetControlEntity(item));
}

void TOMFormListPanel::UpdateActions() {
  const bool has_form = SelectedFormAddr() != nullptr;
  create_action_->SetVisible(IsValidAddr(class_addr_.get()));
  // The general caption stays for type 4 and when nothing is selected, which gives type 0.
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
    default:
      break;
  }
  create_action_->SetCaption(caption);
  for (TQXAction* action : {delete_action_, props_action_, edit_action_}) action->SetVisible(has_form);
}

void TOMFormListPanel::PlaceDialog(TQXCustomForm& dialog, TControl* target) {
  TCustomForm* window = GetParentForm(this);
  dialog.SetParent(window != nullptr && window->Parent() != nullptr ? window->Parent() : MainWindow());
  dialog.SetTarget(target);
}

void TOMFormListPanel::CreateForm() {
  TOMType* type = IsValidAddr(class_addr_.get()) ? OMGlobal()->TypeByAddr(*class_addr_) : nullptr;
  if (type == nullptr) return;
  std::unique_ptr<TFormCreateDialog> dialog;
  {
    // The scope covers the constructor alone, which builds its controls through the current
    // layout, and ends before the dialog is placed and run.
    TLayoutScope scope;
    dialog.reset(new TFormCreateDialog(nullptr));
  }
  PlaceDialog(*dialog, create_button_);
  dialog->OwnerType = type;
  // Without a selection this is 0, and the dialog keeps its stored type. The user may still change
  // a preset type, as TypeChangeable stays true.
  dialog->PresetType = SelectedGroupType();
  if (dialog->Execute()) RefreshList();
}

void TOMFormListPanel::DeleteForm() {
  const TOMFormAddr* addr = SelectedFormAddr();
  // The address belongs to the selected item, so it is resolved before RefreshList deletes that
  // item.
  TOMForm* form = addr != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
  if (form == nullptr) return;
  form->Delete();
  RefreshList();
  // RefreshList does not update the actions itself; without this call they could still reflect the
  // deleted form.
  UpdateActions();
}

void TOMFormListPanel::ShowFormProps() {
  const TOMFormAddr* addr = SelectedFormAddr();
  if (addr == nullptr) return;
  std::unique_ptr<TOMFormPropsDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMFormPropsDialog(nullptr));
  }
  PlaceDialog(*dialog, props_button_);
  dialog->SetFormAddr(FormAddrCopy(addr));
  if (dialog->Execute()) RefreshList();
}

void TOMFormListPanel::EditForm() {
  const TOMFormAddr* addr = SelectedFormAddr();
  TClientApplication* app = ClientApplication();
  // The cast gives null for a session that is not a client session. Then, or with no form
  // selected, the command does nothing; the run-mode error is raised only when there is a form to
  // open.
  auto* session = app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
  if (addr == nullptr || session == nullptr) return;
  if (session->RunMode()) RaiseError("Нельзя открывать форму при исполнении. \rПерейдите в режим редакции");
  TFormLoadParams params;
  params.SetObjectAddr(FormAddrCopy(addr));
  session->LoadForm(params);
}

// --- the reference fields' hooks ---

namespace {

// Gives the mask of purposes that TFormLoadOptPanel tests bit by bit to decide which combos to
// show. Modes other than 2 and 3 offer all four.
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

void FormListInitialize() {
  TRefFieldHooks hooks;
  hooks.CreateOptionsPage = [](TComponent*) -> TQXPropPanelCustom* { return CreateInLayout<TFormLoadOptPanel>(); };
  hooks.BindOptionsPage = [](TQXPropPanelCustom& page, TFormLoadOptions* options, uint8_t mode) {
    // A reference cast throws if the page is of another class, so this hook must get a page made
    // by CreateOptionsPage.
    auto& options_page = dynamic_cast<TFormLoadOptPanel&>(page);
    // The page edits the caller's options in place through this pointer, so they must outlive its
    // use.
    options_page.Options = options;
    options_page.Purposes = PurposesOfMode(mode);
  };
  hooks.CreateFormListPage = [](TComponent* owner, std::unique_ptr<TOMTypeAddr> class_addr) -> TQXPropPanelCustom* {
    TOMFormListPanel* page = nullptr;
    {
      TLayoutScope scope;
      page = new TOMFormListPanel(owner);
    }
    // The class is set before the page is returned, so the first LoadValues already finds it.
    SetFormListClass(*page, std::move(class_addr));
    return page;
  };
  SetRefFieldHooks(std::move(hooks));
}

// Empty hooks replace the installed ones.
void FormListFinalize() { SetRefFieldHooks({}); }

}  // namespace qx
