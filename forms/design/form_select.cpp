/*
 * Builds a drop-down of one class's forms and a property page that uses four of them to edit a
 * tree of form-load options. In the drop-down, Refill lists the items, SelectForm picks one and
 * GetSelectedForm reads the choice back, while the allowed_ flag tells the default item from the
 * forbidden one when no form is chosen. On the page, selecting a class in the tree makes
 * UpdateCombos load that node into the drop-downs, and a user's change travels back through
 * OnChange into the same node. Both directions meet in the same controls, so reloading is guarded
 * by refilling_ and by a muted OnChange. Addresses are cloned wherever they must outlive the item
 * or dialog they came from.
 */
#include "forms/design/form_select.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/design/form_dialogs.h"
#include "foundation/cells/errors.h"
#include "foundation/components/signals.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

// Purposes 0 to 3: the combo's caption and the forms it lists.
struct TPurposeRow {
  const char* Caption;
  uint8_t FormType;
  uint8_t FormKind;
};

// The row index is the purpose number. The page's constructor uses it for combos_ and Purpose, and
// through those it also selects the visibility bit and the form slot in the options, so rows must
// not be reordered on their own.
const TPurposeRow kPurposeRows[4] = {
    {"Создание объекта", 1, 1},
    {"Модификация объекта", 1, 1},
    {"Список объектов", 1, 2},
    {"Выбор объекта", 1, 2},
};

// A class item of the options page: the node it shows.
class TOptionsNodeItem : public TQXTreeItem {
public:
  // Node is borrowed from the options tree, so that tree has to outlive the items.
  TOptionsNodeItem(TObject* parent, TFormLoadOptions* node) : TQXTreeItem(parent, "", ""), Node(node) {}
  TFormLoadOptions* Node;
};

TClientSession* CurrentClientSession() {
  TClientApplication* app = ClientApplication();
  return app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
}

// Both tests must hold: the item carries the special number and no entity is bound to it. Form
// items are added with data 0, so they match neither 1 nor 2.
bool IsSpecialItem(const TQXCustomTreeItem* item, int64_t data) {
  const auto* combo_item = dynamic_cast<const TQXComboItem*>(item);
  return combo_item != nullptr && combo_item->Data == data && GetControlEntity(item) == nullptr;
}

}  // namespace

// --- TFormSelectCombo ---

TFormSelectCombo::TFormSelectCombo(TComponent* owner) : TQXCustomPanel(owner) {
  SetFrame(fsSunken);
  create_action_ = TQXAction::CreateCategorized(this, "", "Создать форму", "", "new", [this](TObject*) { CreateForm(); });
  view_action_ = TQXAction::CreateCategorized(this, "", "Просмотреть форму", "", "view", [this](TObject*) { ViewForm(); });
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 0);
  combo_ = CreateComboBox("", 0, [this](TObject*) { ComboChanged(); });
  for (TQXAction* action : {view_action_, create_action_}) {
    TQXButton* button = CreateButton(3, "", "", nullptr, "", 4);
    // Kept because CreateForm passes this button to the dialog as its target.
    if (action == create_action_) create_button_ = button;
    button->SetAction(action);
    button->SetFrame(fsSolid);
    button->SetSides(TSkinBoxSides{fsLeft});  // the line on its left
  }
  // Without an alteration object nothing is connected, and the list then changes only through
  // SetClass, CreateForm or a direct Refill.
  if (IMetaAlteration* alteration = MetaAlteration()) {
    connections_.reset(TSignalConnections::CreateFor(this));
    connections_->Connect(&alteration->OnDeclarationChanged(), SignalMethod<&TFormSelectCombo::MetaChanged>(this));
  }
  // No class is set yet, so this leaves the list empty and both actions disabled.
  Refill();
}

TFormSelectCombo::~TFormSelectCombo() = default;

// Two nulls count as the same class, as do two addresses that are Equal. In that case the list and
// selection stay as they are, so a change of the filters or Show flags alone needs a direct
// Refill.
void TFormSelectCombo::SetClass(std::unique_ptr<TOMTypeAddr> class_addr) {
  const bool same = class_addr == nullptr ? class_addr_ == nullptr
                                          : class_addr_ != nullptr && class_addr_->Equals(*class_addr);
  if (same) return;
  class_addr_ = std::move(class_addr);
  Refill();
}

void TFormSelectCombo::Refill() {
  // While this is set ComboChanged returns at once, so emptying and filling the list neither
  // changes allowed_ nor reaches OnChange.
  TValueScope<bool> refilling(refilling_, true);
  combo_->Clear();
  const bool has_class = class_addr_ != nullptr;
  create_action_->SetEnabled(has_class);
  view_action_->SetEnabled(has_class);
  if (has_class) {
    if (ShowForbidden) combo_->AddItem("[Форма запрещена]", "res>cancel", kForbiddenFormItem);
    if (ShowDefault) combo_->AddItem("[Форма по умолчанию]", "form", kDefaultFormItem);
    TOMType* type = OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*class_addr_) : nullptr;
    // The walk starts from null and NextForm advances the pointer until it returns false. A class
    // that cannot be resolved skips the walk, leaving just the special items.
    for (TOMForm* form = nullptr; type != nullptr && type->NextForm(form);) {
      if (form->IsDeleted()) continue;
      const TFormDecl* decl = form->Decl();
      // A filter of 0 accepts any value. With FormType 1 and FormKind 2, a form declared as 1 and
      // 1 is skipped and one declared as 1 and 2 is listed.
      if (decl == nullptr || (FormType != 0 && decl->FormType != FormType) ||
          (FormKind != 0 && decl->FormKind != FormKind))
        continue;
      TQXComboItem* item = combo_->AddItem("", "", 0);
      // The item is added blank and gets its caption from this binding, so the suffix for
      // inherited forms can be appended only afterwards.
      SetControlEntity(item, form, kEntityIcon | kEntityCaption | kEntityBind);
      if (form->IsInherited()) item->GetTextContainer()->SetText(item->Caption() + " (унаследована)");
    }
  }
  // Has to follow the SetEnabled calls above: with a class set, it disables viewing again if the
  // choice is forbidden.
  UpdateViewAction();
}

// Special items have no bound entity, so the cast yields null for them. The pointer belongs to the
// item's binding; callers that refill the list clone it first.
const TOMFormAddr* TFormSelectCombo::GetSelectedForm() const {
  return dynamic_cast<const TOMFormAddr*>(GetControlEntity(combo_->SelectedItem()));
}

void TFormSelectCombo::SelectForm(const TOMFormAddr* form_addr) {
  TQXCustomTreeItem* wanted = nullptr;
  TQXTreeItemList* items = combo_->GetItems();
  for (int32_t i = 0; i < items->Count() && wanted == nullptr; ++i) {
    TQXCustomTreeItem* item = items->GetItem(i);
    const TOMAddr* bound = GetControlEntity(item);
    // A form is matched by address value, so a clone finds its item. For null, the default item is
    // sought if ShowForbidden is off or allowed_ is true; with ShowForbidden on and allowed_ false
    // it is the forbidden item.
    if (form_addr != nullptr) {
      if (bound != nullptr && bound->Equals(*form_addr)) wanted = item;
    } else if (IsSpecialItem(item, !ShowForbidden || allowed_ ? kDefaultFormItem : kForbiddenFormItem)) {
      wanted = item;
    }
  }
  // If nothing matched, wanted is still null and the selection is cleared.
  combo_->SetSelected(wanted);
}

void TFormSelectCombo::ComboChanged() {
  if (refilling_) return;
  // Only a list that offers the forbidden item derives allowed_ from the selection; elsewhere the
  // value given to SetAllowed stays. No selection counts as not allowed.
  if (ShowForbidden) {
    TQXCustomTreeItem* item = combo_->SelectedItem();
    allowed_ = item != nullptr && !IsSpecialItem(item, kForbiddenFormItem);
  }
  UpdateViewAction();
  if (OnChange) OnChange(this);
}

void TFormSelectCombo::UpdateViewAction() {
  // Without a class this does nothing, so the disabled state set by Refill remains.
  if (class_addr_ != nullptr) view_action_->SetEnabled(allowed_ || !ShowForbidden);
}

void TFormSelectCombo::MetaChanged(TObject*, intptr_t) {
  const TOMFormAddr* selected = GetSelectedForm();
  // Cloned before Refill, which clears the items the selected address is read from.
  std::unique_ptr<TOMFormAddr> kept = selected != nullptr ? selected->Clone() : nullptr;
  Refill();
  SelectForm(kept.get());
  // A form that is gone leaves no selection, not the default item.
  if (kept != nullptr && GetSelectedForm() == nullptr) combo_->SetSelected(nullptr);
}

void TFormSelectCombo::ViewForm() {
  std::unique_ptr<TOMFormAddr> form_addr;
  if (const TOMFormAddr* selected = GetSelectedForm()) {
    form_addr = selected->Clone();
  } else if (class_addr_ != nullptr && Purpose < 4) {
    // With no form selected, the class's default form for the purpose is opened instead. Purpose 4
    // has no such default, so nothing happens then.
    if (TOMForm* form = FindDefaultClassForm(*class_addr_, Purpose)) form_addr = form->Address()->Clone();
  }
  if (form_addr == nullptr) return;
  TClientSession* session = CurrentClientSession();
  if (session == nullptr) return;
  // Checked after a form and a session are found, so in run mode a call with nothing to show
  // returns without an error.
  if (session->RunMode()) RaiseError("Нельзя открывать отчетную форму при исполнении. \rПерейдите в режим редакции");
  TFormLoadParams params;
  params.SetObjectAddr(std::move(form_addr));
  session->LoadForm(params);
}

void TFormSelectCombo::CreateForm() {
  TOMType* type = class_addr_ != nullptr && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*class_addr_) : nullptr;
  if (type == nullptr) return;
  std::unique_ptr<TFormCreateDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TFormCreateDialog(nullptr));
  }
  TCustomForm* window = GetParentForm(this);
  // The dialog goes beside the window that holds this control, under the same parent; if that
  // window has no parent, the main window is used.
  dialog->SetParent(window != nullptr && window->Parent() != nullptr ? window->Parent() : MainWindow());
  dialog->SetTarget(create_button_);
  dialog->OwnerType = type;
  dialog->TypeChangeable = false;
  dialog->PresetType = FormType;
  dialog->PresetKind = FormKind;
  // A purpose overrides FormKind: 0 and 1 give kind 1, 2 and 3 give kind 2, as in kPurposeRows.
  // Purpose 4 leaves the FormKind filter as the preset.
  if (Purpose <= 3) dialog->PresetKind = Purpose <= 1 ? 1 : 2;
  if (!dialog->Execute() || dialog->FormAddr == nullptr) return;
  // The list is rebuilt before selecting because the new form has no item yet. If the form made
  // does not pass the filters, SelectForm finds nothing and clears the selection.
  std::unique_ptr<TOMFormAddr> created = dialog->FormAddr->Clone();
  Refill();
  SelectForm(created.get());
}

// --- TFormLoadOptPanel ---

TFormLoadOptPanel::TFormLoadOptPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Формы";
  ImageName = "forms";
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 4);
  class_tree_ = CreateTree(true, "Классы", 1);
  class_tree_->OnSelectionChanged = [this](TObject*) { UpdateCombos(); };
  spacer_ = CreateSpacer(1);
  PushLayout();
  OpenSubLayout(lkColumn, 0, 4);
  for (int32_t purpose = 0; purpose < 4; ++purpose) {
    TFormSelectCombo* combo = CreateLabelledControl<TFormSelectCombo>(kPurposeRows[purpose].Caption, 1);
    // The combo's constructor has already run Refill without a class, so these settings first take
    // effect when UpdateCombos gives it one.
    combo->FormType = kPurposeRows[purpose].FormType;
    combo->FormKind = kPurposeRows[purpose].FormKind;
    combo->Purpose = static_cast<uint8_t>(purpose);
    combo->ShowForbidden = true;
    combo->ShowDefault = true;
    combo->OnChange = [this](TFormSelectCombo* changed) { ComboChanged(changed); };
    combo->SetVertSizeMode(1);
    combos_[purpose] = combo;
  }
  CreateLayoutGap();
  PopLayout();
  spacer_->SetPosition(30);
}

TFormLoadOptions* TFormLoadOptPanel::SelectedNode() const {
  auto* item = dynamic_cast<TOptionsNodeItem*>(class_tree_->GetSelected());
  return item != nullptr ? item->Node : nullptr;
}

bool TFormLoadOptPanel::LoadValues() {
  if (!TQXPropPanelCustom::LoadValues()) return false;
  // Bit p stands for purpose p: a mask of 5, binary 0101, shows purposes 0 and 2 and hides 1 and
  // 3.
  for (int32_t purpose = 0; purpose < 4; ++purpose)
    if (TQXLayout* row = combos_[purpose]->Layout()) row->SetVisible((Purposes & (1u << purpose)) != 0);
  TOMType* type = Options != nullptr && Options->ClassAddr() != nullptr && OMGlobal() != nullptr
                      ? OMGlobal()->TypeByAddr(*Options->ClassAddr())
                      : nullptr;
  const bool subclasses = type != nullptr && type->HasChildTypes();
  if (TQXLayout* column = class_tree_->Layout()) column->SetVisible(subclasses);
  spacer_->SetVisible(subclasses);
  // The tree comes first, since UpdateCombos reads the node of its selected item.
  FillClassTree();
  UpdateCombos();
  return true;
}

void TFormLoadOptPanel::FillClassTree() {
  TUpdateScope update(class_tree_);
  while (class_tree_->Items()->Count() > 0) delete class_tree_->Items()->GetItem(class_tree_->Items()->Count() - 1);
  // A std::function, so that the lambda can call itself by name for the child nodes. The tree of
  // items thus mirrors the tree of options, with the options' own class as root.
  std::function<void(TObject*, TFormLoadOptions*)> add = [&](TObject* parent, TFormLoadOptions* node) {
    auto* item = new TOptionsNodeItem(parent, node);
    if (node->ClassAddr() != nullptr) SetControlEntity(item, node->ClassAddr(), kEntityIcon | kEntityCaption);
    for (int32_t i = 0; i < node->ChildCount(); ++i) add(item, node->Children(i));
  };
  if (Options != nullptr) add(class_tree_, Options);
  // Gives UpdateCombos a node to load as soon as the tree has an item.
  class_tree_->SelectFirstIfNone();
  class_tree_->FullExpand();
}

void TFormLoadOptPanel::UpdateCombos() {
  TFormLoadOptions* node = SelectedNode();
  const bool valid = node != nullptr && IsValidAddr(node->ClassAddr());
  for (int32_t purpose = 0; purpose < 4; ++purpose) {
    TFormSelectCombo* combo = combos_[purpose];
    // Muted while the node is loaded; otherwise a selection set here could run ComboChanged and
    // write half-loaded values back into the node.
    TValueScope<decltype(combo->OnChange)> on_change(combo->OnChange, nullptr);
    combo->SetEnabled(valid);
    if (valid) {
      combo->SetClass(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(node->ClassAddr()->Clone().release())));
      // The order matters: SetClass builds the items, SetAllowed sets the flag, and SelectForm
      // then searches those items and reads the flag when the form is null.
      combo->SetAllowed(node->RoleForms().IsAllowed(purpose));
      combo->SelectForm(node->RoleForms().GetForm(purpose));
    } else {
      combo->SetClass(nullptr);
    }
  }
}

void TFormLoadOptPanel::ComboChanged(TFormSelectCombo* combo) {
  TFormLoadOptions* node = SelectedNode();
  if (node == nullptr) return;
  const TOMFormAddr* selected = combo->GetSelectedForm();
  // Both special items store a null form, and the allowed flag tells them apart: the default item
  // gives null and true, the forbidden item null and false.
  node->RoleForms().SetForm(combo->Purpose, selected != nullptr ? selected->Clone() : nullptr);
  node->RoleForms().SetAllowed(combo->Purpose, combo->Allowed());
}

}  // namespace qx
