/*
 * Lets a user mark forms in a tree and hands the marked ones to CopyFormsAsking for a chosen
 * configuration. FillForms binds an address to each form item, and from then on the item carries
 * both the address and the mark. Marks come from the selection, from the dependency walk or from
 * the session's load signal, and each of these paths goes through SetMark and then UpdateCount.
 * UpdateCount caches the number in count_, which CanClose reads instead of the tree. On Finish,
 * Apply turns each marked item into the key and configuration of its declaring form.
 * FormGroupCopyInitialize has to run before the configuration editor can open the wizard.
 */
#include "formdesigner/scenario/form_group_copy.h"

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/conf_props.h"
#include "formdesigner/scenario/res_conf.h"
#include "forms/core/entity_icons.h"
#include "forms/core/form_entity.h"
#include "foundation/components/signals.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "runtime/client/client_session.h"

namespace qx {

namespace {

const char kPrepareJobId[] = "5FBFBC28EB49481397B974E8BE6F3897";
const char kAnalysisJobId[] = "575792A764A94C48A6242E66FEE47021";

// A form of the list: its address bound to the item (SetControlEntity) and its mark.
class TGroupFormItem : public TQXTreeItem {
public:
  explicit TGroupFormItem(TObject* parent) { CreateIn(parent); }
  // The only record of the mark: the icon is drawn from it, and a refilled tree starts with every
  // item unmarked.
  bool Marked = false;
};

TQXItemValue* Cell(TQXCustomTreeItem* item, int32_t index) {
  return static_cast<TQXItemValue*>(item->GetValue(index));
}

// The overrides of the form (GUID) in the classes below type: a class that only inherits it passes
// the search on to its own subclasses.
void AddOverridesBelow(TOMType* type, const TGUID& guid, TFormAddrList& list) {
  // NextChildType advances child from null and ends the loop by returning false. A deleted class
  // is skipped together with the branch below it.
  for (TOMType* child = nullptr; type->NextChildType(child);) {
    if (child->IsDeleted()) continue;
    TOMForm* form = child->FormByGUID(guid);
    // An own form is handed to AddFormWithDependencies, which searches below that class itself, so
    // the descent goes on either way. Example: A declares the form, B inherits it, C below B
    // overrides it; B only passes the search on, and C's form is added.
    if (form != nullptr && !form->IsInherited())
      AddFormWithDependencies(form, list);
    else
      AddOverridesBelow(child, guid, list);
  }
}

}  // namespace

// Compares with Equals, not by pointer, because the list holds clones.
int32_t IndexOfAddr(const TFormAddrList& list, const TOMFormAddr& address) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->Equals(address)) return static_cast<int32_t>(i);
  return -1;
}

void AddFormWithDependencies(TOMForm* form, TFormAddrList& list) {
  if (form == nullptr) return;
  // Reducing to the declaring form first gives an inherited form and its origin the same address,
  // so the check below recognises them as one.
  form = form->NearestDeclaredForm();
  if (form == nullptr || IndexOfAddr(list, *form->Address()) >= 0) return;
  // The address goes in before any recursion, and that is what ends cycles: an override leads to
  // its base, the base's search below leads back to the override, and the override is then found
  // in the list. A clone is stored because the list owns its entries.
  list.push_back(form->Address()->Clone());
  // InheritedFrom may answer null at the top of the chain; the first line of this function absorbs
  // it.
  AddFormWithDependencies(form->InheritedFrom(), list);
  AddOverridesBelow(form->OwnerType, form->FormGUID, list);
  // References are collected first and followed only after the block has released the resource, so
  // the recursion never runs with a holder open. They are cloned because they are used after the
  // walk has ended.
  std::vector<std::unique_ptr<TOMFormAddr>> referred;
  {
    TCellHolder resource(form->ResourceStream());
    WalkResourceAddrs(resource.get(), [&referred](const TOMAddr& addr) {
      if (const auto* form_addr = dynamic_cast<const TOMFormAddr*>(&addr); IsValidAddr(form_addr))
        referred.push_back(form_addr->Clone());
    });
  }
  // An address the model resolves to null adds nothing.
  for (const auto& addr : referred) AddFormWithDependencies(OMGlobal()->FormByAddr(*addr), list);
}

void AddDefaultFormsOfAllClasses(TFormAddrList& list) {
  for (TOMType* type = nullptr; OMGlobal()->NextType(type);) {
    if (type->IsDeleted()) continue;
    // All calls share one list, so a form reached through an earlier class or purpose returns at
    // once and its dependencies are not walked again.
    for (int32_t purpose = 0; purpose <= 3; ++purpose)
      AddFormWithDependencies(FindDefaultClassForm(*type->Address(), purpose), list);
  }
}

// --- TConfSelectMasterPage ---

TConfSelectMasterPage::TConfSelectMasterPage(TComponent* owner) : TQXMasterPage(owner) {
  Caption = "Укажите целевую конфигурацию форм.";
  ImageName = "down2";
  TLayoutGuard guard;
  OpenLayout(this, lkColumn, 0, 0);
  tree_ = CreateInLayout<TFormConfsTree>();
}

TFRConfiguration* TConfSelectMasterPage::SelectedConfiguration() const { return tree_->SelectedConfiguration(); }

void TConfSelectMasterPage::PageEnter() {
  TQXMasterPage::PageEnter();
  tree_->DblClickAction = NextAction;
  tree_->EnterAction = NextAction;
  // The fill has to come before the search below, which needs the current configuration's item in
  // order to remove it.
  FillConfigurationTree(tree_);
  TFRConfManager* manager = FormConfManager();
  TQXCustomTreeItem* current =
      manager != nullptr ? FindConfigurationItem(tree_, manager->CurrentConfiguration()) : nullptr;
  if (current == nullptr) return;
  // The current configuration's subtree takes its place.
  tree_->BeginUpdate();
  // The list and index are read while the item still exists; both are needed to place its
  // children.
  TQXTreeItemList* list = current->ParentList();
  const int32_t index = current->GetIndex();
  // Child 0 is taken each time because every move shortens the child list, while the growing
  // offset keeps the order. Example: with the item at index 2 and children X and Y, X goes to 3
  // and Y to 4; once the item is deleted they stand at 2 and 3.
  for (int32_t i = 0; current->GetChildCount() > 0; ++i) current->Children()->GetItem(0)->MoveTo(list, index + 1 + i);
  delete current;
  tree_->EndUpdate();
  tree_->SelectFirstIfNone();
}

// --- TFormSelectionDialog ---

TFormSelectionDialog::TFormSelectionDialog(TClientSession* session) : TQXMasterDialog(session) {
  GetCaptionContainer()->SetText("Групповое копирование форм");
  GetIconContainer()->SetImageName("editcopy");
  StoreState = true;
  Ask = [](const std::string& caption, const std::string& text) { return Confirm(caption, text); };
  // The caption serves as the hint too. The handler is copied into the action's callback, so it
  // outlives this call.
  const auto make = [this](const char* caption, const char* image, std::function<void()> handler) {
    TQXAction* action = TQXAction::CreateWithShortCut(this, caption, image, 0, [handler](TObject*) { handler(); });
    action->SetHint(caption);
    return action;
  };
  mark_ = make("Пометить на копирование", "res>ok", [this] { MarkSelected(true); });
  unmark_ = make("Снять пометку", "res>cancel", [this] { MarkSelected(false); });
  dependencies_ = make("Пометить формы, которые используются этой формой", "form::::res>ok", [this] { MarkDependencies(); });
  // The lambda reads record_ only when the action runs, by which time the assignment has been
  // made.
  record_ = make("Запись открываемых форм", "execution", [this] { record_->SetChecked(!record_->Checked()); });

  forms_page_ = AddPage("Выберите формы, подлежащие копированию в конфигурацию", "forms");
  {
    TLayoutScope scope;
    target_page_ = new TConfSelectMasterPage(this);
  }
  AddExistingPage(target_page_);
  {
    TLayoutScope scope;
    OpenLayout(forms_page_, lkColumn, 0, 0);
    tree_ = CreateTree(false, "", 0);
    TQXToolBar* bar = CreateToolBar(0, 0, -1);
    for (TQXAction* action : {mark_, unmark_, dependencies_, record_}) bar->AddAction(action);
    count_label_ = CreateLabel("Ничего не выделено", "", TTextStyle::FromBits(kLabelStyleLeft));
    count_label_->SetVertSizeMode(1);
    count_label_->SetDoubleBuffered(true);
  }
  // The column order matters: ShowFormItem writes the caption to cell 0 and the mark to cell 1.
  tree_->AddColumn("Форма", "form", 400);
  tree_->AddColumn("Копировать", "editcopy", 100);
  tree_->SetColumnsVisible(true);
  tree_->SetRowSelect(true);
  tree_->SetStriped(true);
  tree_->DblClickAction = mark_;
  tree_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree_->ClickSignal()->Connect(SignalMethod<&TFormSelectionDialog::TreeClicked>(this));
  StoredControls().push_back(tree_);
  menu_ = new TQXPopupMenu(this);
  // Recording concerns the whole wizard and not the clicked form, so its action is on the tool bar
  // only.
  for (TQXAction* action : {mark_, unmark_, dependencies_}) {
    auto* item = new TQXMenuItem(menu_);
    item->SetAction(action);
    menu_->Items()->Add(item);
  }
  connections_ = new TSignalConnections(this);
  // Without a session the wizard still works by hand; only recording has no source.
  if (session != nullptr)
    connections_->Connect(session->FormLoadedSignal(), SignalMethod<&TFormSelectionDialog::FormLoaded>(this));
  SetBounds(Left(), Top(), 800, 600);
}

// State is saved in this body, before the base class destructors run.
TFormSelectionDialog::~TFormSelectionDialog() { SaveStateOnce(); }

// The item's class is tested first because class items have a bound entity as well. A null item
// fails the cast and gives null, so callers can pass GetSelected() unchecked.
const TOMFormAddr* TFormSelectionDialog::FormOf(TQXCustomTreeItem* item) {
  return dynamic_cast<TGroupFormItem*>(item) != nullptr ? dynamic_cast<const TOMFormAddr*>(GetControlEntity(item))
                                                        : nullptr;
}

bool TFormSelectionDialog::IsMarked(TQXCustomTreeItem* item) {
  auto* form = dynamic_cast<TGroupFormItem*>(item);
  return form != nullptr && form->Marked;
}

TQXCustomTreeItem* TFormSelectionDialog::FindFormItem(const TOMFormAddr& address) const {
  TQXTreeItemList* top = tree_->Items();
  // GetNext passes through class items too; FormOf gives null for them, so they never match.
  for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
    if (const TOMFormAddr* form = FormOf(item); form != nullptr && form->Equals(address)) return item;
  return nullptr;
}

std::vector<TQXCustomTreeItem*> TFormSelectionDialog::MarkedItems() const {
  std::vector<TQXCustomTreeItem*> items;
  TQXTreeItemList* top = tree_->Items();
  for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
    if (IsMarked(item)) items.push_back(item);
  return items;
}

void TFormSelectionDialog::BeforeShow() {
  TQXMasterDialog::BeforeShow();
  {
    TLongJob job(kPrepareJobId, "Подготовка списка", kJobTimed, 0, 0);
    FillForms();
  }
  // The items are new and unmarked here, so this also resets a count left from an earlier showing.
  UpdateCount();
  UpdateActions();
}

void TFormSelectionDialog::CanClose(bool& allow) {
  TQXMasterDialog::CanClose(allow);
  // The question is asked only if the base class allows closing. It depends on count_, so a
  // finished copy, which sets it to 0, closes without asking even though the marks are still
  // there.
  if (allow && count_ > 0 && !Ask("Закрытие формы", "Есть выделенные формы. Продолжить?")) allow = false;
}

bool TFormSelectionDialog::Apply() {
  if (!TQXMasterDialog::Apply()) return false;
  TFRConfManager* manager = FormConfManager();
  TFRConfiguration* target = target_page_->SelectedConfiguration();
  if (manager == nullptr || target == nullptr) return true;
  // Stands before count_ is cleared, so a refusal leaves the count, and with it the closing
  // question, in force.
  RefuseCurrentTarget(*target);
  count_ = 0;
  std::vector<TFormConfAddr> forms;
  for (TQXCustomTreeItem* item : MarkedItems()) {
    TOMForm* form = OMGlobal()->FormByAddr(*FormOf(item));
    // An inherited form is what its declaring form stores.
    TOMForm* declared = form != nullptr ? form->NearestDeclaredForm() : nullptr;
    // A form no longer in the model, or with no declaring form, is left out of the copy.
    if (declared == nullptr) continue;
    TFormResKey key;
    // Key and configuration both come from the declaring form. Example: a marked form of class B
    // inherited from A is copied under A's key, from the configuration of A's form.
    MakeFormResKey(declared->Address()->IDT, declared->FormGUID, key);
    forms.emplace_back(key, declared->ConfigurationGUID);
  }
  CopyFormsAsking(*manager, forms, *target, Ask);
  return true;
}

TQXMasterPage* TFormSelectionDialog::GetNextPage() {
  if (CurrentPage() == nullptr) return forms_page_;
  if (CurrentPage() == forms_page_) return target_page_;
  return nullptr;
}

void TFormSelectionDialog::ShowPage(TQXMasterPage* page) {
  TQXMasterDialog::ShowPage(page);
  // Must follow the base call, because the OK action is enabled according to CurrentPage().
  UpdateActions();
}

void TFormSelectionDialog::FillForms() {
  TUpdateScope update(tree_);
  DeleteAllItems(tree_);
  // Without an object model the loop never starts and the tree stays empty.
  for (TOMType* type = nullptr; OMGlobal() != nullptr && OMGlobal()->NextType(type);) {
    if (type->IsDeleted()) continue;
    TQXTreeItem* class_item = nullptr;
    // Positions run from 1 to FormCount() inclusive; a position without a form is skipped.
    for (int32_t position = 1; position <= type->FormCount(); ++position) {
      TOMForm* form = type->FormAt(position);
      if (form == nullptr) continue;
      // The class item is made at the first form found, so a class without forms gets no row.
      if (class_item == nullptr) {
        class_item = new TQXTreeItem(tree_, "", "");
        SetControlEntity(class_item, type, kEntityIcon | kEntityCaption | kEntityBind);
      }
      auto* item = new TGroupFormItem(class_item);
      // The caption flag is left out, unlike for the class item, because ShowFormItem writes the
      // caption with its suffix. Binding comes first, since ShowFormItem reads the address back
      // through FormOf.
      SetControlEntity(item, form->Address(), kEntityIcon | kEntityBind);
      ShowFormItem(item);
    }
  }
  tree_->FullExpand();
}

void TFormSelectionDialog::ShowFormItem(TQXCustomTreeItem* item) {
  const TOMFormAddr* address = FormOf(item);
  if (address == nullptr) return;
  TOMForm* form = OMGlobal()->FormByAddr(*address);
  std::string caption = GetEntityCaption(address);
  // Inherited is tested first and wins; a form the model no longer finds keeps its plain caption.
  if (form != nullptr && form->IsInherited())
    caption += " (унаследована)";
  else if (form != nullptr && form->IsOverridden())
    caption += " (переопределена)";
  Cell(item, 0)->GetTextContainer()->SetText(caption);
  // Written in both cases, so clearing a mark also removes its icon.
  Cell(item, 1)->GetImageContainer(0)->SetImageName(IsMarked(item) ? "res>ok" : "");
  tree_->Invalidate();
}

void TFormSelectionDialog::UpdateCount() {
  count_ = static_cast<int32_t>(MarkedItems().size());
  count_label_->Text()->SetText(count_ > 0 ? Format("Выделено %d форм(а)", {count_}) : "Ничего не выделено");
}

void TFormSelectionDialog::UpdateActions() {
  mark_->SetEnabled(true);
  unmark_->SetEnabled(true);
  dependencies_->SetEnabled(FormOf(tree_->GetSelected()) != nullptr);
  // Finish is possible only on the target page, where a configuration can be chosen.
  OkAction()->SetEnabled(CurrentPage() == target_page_);
}

// Leaves the count alone, so a caller can change many items and then call UpdateCount once.
void TFormSelectionDialog::SetMark(TQXCustomTreeItem* item, bool mark) {
  if (auto* form = dynamic_cast<TGroupFormItem*>(item)) form->Marked = mark;
  ShowFormItem(item);
}

void TFormSelectionDialog::MarkSelected(bool mark) {
  const std::vector<TQXCustomTreeItem*> selected = tree_->Selection();
  // The size counts class items as well: one form alone is inverted, so a double click on a marked
  // form clears it, but a form selected together with its class row makes 2 and takes the given
  // mark.
  for (TQXCustomTreeItem* item : selected)
    if (FormOf(item) != nullptr) SetMark(item, selected.size() == 1 ? !IsMarked(item) : mark);
  // Called once after the loop, since every count walks the whole tree.
  UpdateCount();
}

void TFormSelectionDialog::MarkDependencies() {
  const TOMFormAddr* selected = FormOf(tree_->GetSelected());
  if (selected == nullptr) return;
  {
    TLongJob job(kAnalysisJobId, "Анализ зависимостей между формами", kJobTimed, 0, 0);
    TFormAddrList list;
    // Both calls fill the same list, so the order does not change which forms end up in it. Marks
    // are only added here, never cleared.
    AddDefaultFormsOfAllClasses(list);
    AddFormWithDependencies(OMGlobal()->FormByAddr(*selected), list);
    // The list names declaring forms, so for a selected inherited form the mark goes to the row of
    // the form that declares it. Addresses without a row are passed over.
    for (const auto& address : list)
      if (TQXCustomTreeItem* item = FindFormItem(*address)) SetMark(item, true);
  }
  UpdateCount();
}

void TFormSelectionDialog::FormLoaded(TObject*, intptr_t param) {
  if (!record_->Checked() || param == 0) return;
  const auto* params = reinterpret_cast<const TFormLoadParams*>(param);
  // The loaded form names itself; a load by the form's own address says it too.
  const auto* entity = dynamic_cast<const TCustomFormEntity*>(params->Entity);
  const TOMFormAddr* address = entity != nullptr && entity->FormAddr() != nullptr
                                   ? entity->FormAddr()
                                   : dynamic_cast<const TOMFormAddr*>(params->ObjectAddr());
  if (!IsValidAddr(address)) return;
  TOMForm* form = OMGlobal()->FormByAddr(*address);
  // Recording marks the declaring form, the one Apply would copy in any case.
  TOMForm* declared = form != nullptr ? form->NearestDeclaredForm() : nullptr;
  TQXCustomTreeItem* item = declared != nullptr ? FindFormItem(*declared->Address()) : nullptr;
  if (item == nullptr) return;
  // Sets the mark instead of inverting it, so loading the same form again keeps it marked.
  SetMark(item, true);
  tree_->SetSelected(item);
  tree_->ScrollIntoView(item);
  UpdateCount();
}

void TFormSelectionDialog::TreeClicked(TObject*, intptr_t param) {
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

void FormGroupCopyInitialize() {
  TResConfDialog::OpenGroupCopy = [](TResConfDialog& editor) {
    TFormSelectionDialog* dialog = nullptr;
    {
      // The scope ends before the dialog is shown, so it covers only the controls built in the
      // constructor.
      TLayoutScope scope;
      dialog = new TFormSelectionDialog(editor.Session);
    }
    // Deletes the wizard if a step up to and including Show throws. Once it is shown, release()
    // leaves it to its owner, the session.
    std::unique_ptr<TFormSelectionDialog> held(dialog);
    dialog->SetParent(editor.Parent());
    dialog->SetTarget(editor.GroupCopyAction()->Target());
    dialog->Show();
    held.release();
  };
}

}  // namespace qx
