/*
 * Runs the properties dialog of a form configuration and the history dialog of a single form.
 * BeforeShow loads the name and the form tree from the configuration manager, the actions work on
 * the forms selected in that tree at the moment they run, and Apply hands the name and, for a new
 * configuration, its kind to the manager. The tree rows own the form addresses, so a pointer to an
 * address is good only while its row exists. Questions and the choice of a target go through the
 * replaceable functions Ask and RunSelect.
 */
#include "formdesigner/scenario/conf_props.h"

#include <string>
#include <vector>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/res_conf.h"
#include "foundation/cells/errors.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/startup/long_job.h"
#include "platform/scope_close.h"
#include "platform/string_list.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_conf_ops.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/datetime.h"
#include "platform/format.h"

namespace qx {

namespace {

const char kConfImage[] = "form::::classes";
const char kHistoryImage[] = "types\\date";
const char kCopyJobId[] = "1905B0F335534315B36CA33412FAEC79";
const char kDeleteJobId[] = "E2A37FFD867C4CBFB46C34CCC130041B";

// The heading row of a class. It is not a TConfFormItem, so SelectedForms drops it, and a
// selection of headings alone leaves the form actions disabled.
class TClassFormsItem : public TQXTreeItem {
public:
  TClassFormsItem(TObject* parent, const std::string& caption) : TQXTreeItem(parent, caption, "types\\classes") {}
};

class TConfFormItem : public TQXTreeItem {
public:
  // The address is stored before CreateIn puts the row under its parent, so the row already has
  // its address when it enters the tree.
  TConfFormItem(TObject* parent, std::unique_ptr<TFormConfAddr> address) : Address(std::move(address)) {
    CreateIn(parent);
  }
  std::unique_ptr<TFormConfAddr> Address;
};

// The picture of a form by its type.
std::string FormIcon(const TFormDecl& decl) {
  // Both desktop types share a picture, and a type without a case of its own still gets the
  // general one.
  switch (decl.FormType) {
    case ftReport: return "report";
    case ftDesktop:
    case ftConstructDesktop: return "desktop";
    case ftFolder: return "folder";
    default: return "form";
  }
}

// The selected form items, in the order of the selection.
std::vector<TConfFormItem*> SelectedForms(TQXTree* tree) {
  // The pointers belong to the tree and become invalid once FillForms or DeleteForms removes the
  // rows.
  std::vector<TConfFormItem*> items;
  for (TQXCustomTreeItem* item : tree->Selection())
    if (auto* form = dynamic_cast<TConfFormItem*>(item)) items.push_back(form);
  return items;
}

}  // namespace

// --- copying ---

int32_t CopyFormsAsking(TFRConfManager& manager, const std::vector<TFormConfAddr>& forms, const TFRConfiguration& target,
                        const std::function<bool(const std::string& caption, const std::string& text)>& ask) {
  // Copies, so that the loop and the closing message do not depend on the target object staying as
  // it is while questions are asked and forms are copied.
  const std::string target_guid = target.GUID;
  const std::string target_name = target.Name;
  int32_t copied = 0;
  {
    // The inner block ends the job before the notification appears.
    TLongJob job(kCopyJobId, "Копирование форм", kJobCounted, 0, static_cast<int32_t>(forms.size()));
    for (size_t i = 0; i < forms.size(); ++i) {
      const TFormConfAddr& address = forms[i];
      // The source is the first side of the comparison and the target the second, so fhrBNewer
      // means that the target holds the newer form. Equal histories are skipped, and states other
      // than the three named here are copied without a question.
      const TFormHistoryRelation state = CompareFormHistories(manager, address.ConfGUID, target_guid, address.Key);
      if (state == fhrEqual) continue;
      if (state == fhrBNewer || state == fhrDiffer) {
        std::string title;
        FormCaption(manager, address.ConfGUID, address.Key, title);
        const char* question = state == fhrBNewer ? "Копируемая форма \"%s\" старее. Перезаписать?"
                                                  : "Копируемая форма \"%s\" конфликтует с существующей. Перезаписать?";
        // A refusal skips this form alone. With one equal form, one refused and one copied, the
        // result is 1.
        if (!ask("Копирование", Format(question, {title}))) continue;
      }
      CopyFormToConfiguration(manager, address.ConfGUID, target_guid, address.Key, false);
      // Progress reports the position in the list, not the number copied: if forms 0 and 1 were
      // skipped, the first report is 2.
      job.Progress(static_cast<int32_t>(i), "");
      ++copied;
    }
  }
  NotifyInfo(Format("Скопировано %d форм в конфигурацию \"%s\"", {copied, target_name}), "Копирование форм");
  return copied;
}

// --- TConfProps ---

// --- TConfProps ---

TConfProps::TConfProps(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Свойства конфигурации");
  GetIconContainer()->SetImageName(kConfImage);
  StoreState = true;
  SetButtons(kDialogOk | kDialogCancel);
  // Both functions are looked up when an action runs, so a replacement assigned after construction
  // takes effect.
  Ask = [](const std::string& caption, const std::string& text) { return Confirm(caption, text); };
  RunSelect = [](TConfSelectDialog& dialog) { return dialog.Execute(); };
  const auto make = [this](const char* caption, const char* image, std::function<void()> handler) {
    TQXAction* action = TQXAction::CreateWithShortCut(this, caption, image, 0, [handler](TObject*) { handler(); });
    action->SetHint(caption);
    return action;
  };
  // The actions must exist before the controls below, which use them for the button's hint, the
  // tree's double click and Enter, and the menu.
  show_ = make("Показать форму", "view", [this] { ShowForm(); });
  history_ = make("История редакции формы", kHistoryImage, [this] { ShowHistory(); });
  copy_ = make("Скопировать формы в конфигурацию", "editcopy", [this] { CopyFormsTo(); });
  delete_ = make("Удалить формы из конфигурации", "res>cancel", [this] { DeleteForms(); });
  pack_ = make("Упаковать хранилище", "base:down2", [this] { PackStore(); });
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 0, 4);
  name_edit_ = CreateEdit("Название", 1);
  // The check box and the pack button share a row; PopLayout returns to the column, so that the
  // tree lands under the row and not in it.
  PushLayout();
  TQXLayout* row = OpenSubLayout(lkRow, 0, 4);
  row->SetVertSizeMode(1);
  own_file_box_ = CreateCheckBox("Внешняя конфигурация (файл в \\(Designer)Forms)", nullptr);
  pack_button_ = CreateButton(3, "", "base:down2", [this](TObject*) { pack_->Execute(); }, "", 0);
  pack_button_->SetHint(pack_->Caption());
  PopLayout();
  forms_ = CreateTree(true, "Формы в этой конфигурации", 1);
  forms_->DblClickAction = history_;
  forms_->EnterAction = history_;
  forms_->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  forms_->ClickSignal()->Connect(SignalMethod<&TConfProps::TreeClicked>(this));
  menu_ = new TQXPopupMenu(this);
  // The null entry stands for the separator line. It needs the cast because the elements of a
  // braced list in a range-for must have one type. Packing is absent from the menu and is reached
  // through its button.
  for (TQXAction* action : {show_, history_, copy_, static_cast<TQXAction*>(nullptr), delete_}) {
    auto* item = new TQXMenuItem(menu_);
    if (action == nullptr)
      item->SetCaption("-");
    else
      item->SetAction(action);
    menu_->Items()->Add(item);
  }
  SetFocusedControl(name_edit_);
}

TConfProps::~TConfProps() { SaveStateOnce(); }

// Null for a class heading and for a null item. The address stays owned by the row.
const TFormConfAddr* TConfProps::FormOf(TQXCustomTreeItem* item) {
  auto* form = dynamic_cast<TConfFormItem*>(item);
  return form != nullptr ? form->Address.get() : nullptr;
}

void TConfProps::BeforeShow() {
  TQXPropDialog::BeforeShow();
  TFRConfManager* manager = FormConfManager();
  // The base configuration cannot be renamed, which Apply repeats by returning early for it. The
  // kind can be chosen only while the configuration is new, since Apply does not write it for an
  // existing one.
  const bool base = manager != nullptr && Configuration == manager->BaseConfiguration();
  if (Configuration != nullptr) {
    name_edit_->Text()->SetText(Configuration->Name);
    own_file_box_->SetChecked(Configuration->Type == kConfOwnStore);
  }
  name_edit_->SetEnabled(!base);
  own_file_box_->SetEnabled(IsNew());
  if (IsNew())
    GetCaptionContainer()->SetText("Новая конфигурация");
  else
    FillForms();
  // Called explicitly because a new configuration fills no tree, and the actions still need their
  // first state.
  UpdateActions();
}

bool TConfProps::Apply() {
  TFRConfManager* manager = FormConfManager();
  if (manager == nullptr || Configuration == nullptr || Configuration == manager->BaseConfiguration()) return true;
  const std::string name = name_edit_->Text()->Text();
  const uint8_t type = own_file_box_->Checked() ? kConfOwnStore : kConfInMainStore;
  if (IsNew()) {
    // The store gets a copy: a refusal leaves this dialog's configuration as it was.
    auto handed = std::make_unique<TFRConfiguration>();
    handed->Name = name;
    handed->GUID = New->GUID;
    handed->ParentGUID = New->ParentGUID;
    handed->Type = type;
    handed->Version = New->Version;
    // If AddConfiguration raises, neither Configuration nor New has changed and the dialog can be
    // applied again. New is given up only after Configuration points to the manager's object.
    Configuration = manager->AddConfiguration(std::move(handed));
    New.reset();
    return true;
  }
  const std::string old_name = Configuration->Name;
  // UpdateConfiguration receives just the GUID, so the new name has to be in the object before the
  // call. On a failure the old name is put back and the error passed on, so the object does not
  // keep a name that was refused.
  Configuration->Name = name;
  try {
    manager->UpdateConfiguration(Configuration->GUID);
  } catch (...) {
    Configuration->Name = old_name;
    throw;
  }
  return true;
}

void TConfProps::FillForms() {
  TUpdateScope update(forms_);
  // This frees the old rows with their addresses; pointers obtained earlier from FormOf or
  // SelectedForms must not be used after it.
  DeleteAllItems(forms_);
  TFRConfManager* manager = FormConfManager();
  if (manager != nullptr && Configuration != nullptr && OMGlobal() != nullptr) {
    // NextType starts from null and moves type forward through its argument until it returns
    // false.
    for (TOMType* type = nullptr; OMGlobal()->NextType(type);) {
      if (type->IsDeleted()) continue;
      const int32_t class_key = type->Decl->IDT;
      TStringList guids;
      manager->ListEntries(fekDecl, class_key, Configuration->GUID, guids);
      // Tested before the heading is created, so a class without forms in this configuration gets
      // no row.
      if (guids.Count() == 0) continue;
      auto* class_item = new TClassFormsItem(forms_, GetEntityCaption(type));
      for (int32_t i = 0; i < guids.Count(); ++i) {
        TGUID guid{};
        if (!HexToGUID(guids.Get(i), guid)) continue;
        TFormResKey key;
        MakeFormResKey(class_key, guid, key);
        auto* item = new TConfFormItem(class_item, std::make_unique<TFormConfAddr>(key, Configuration->GUID));
        // When the declaration cannot be loaded, the row stays without caption and picture but
        // keeps its address, so the form can still be selected, copied or deleted.
        if (std::unique_ptr<TFormDecl> decl = LoadFormDecl(*manager, Configuration->GUID, key)) {
          item->GetImageContainer()->SetImageName(FormIcon(*decl));
          item->GetTextContainer()->SetText(FormDeclCaption(class_key, *decl));
        }
      }
    }
  }
  forms_->FullExpand();
}

void TConfProps::UpdateActions() {
  TFRConfManager* manager = FormConfManager();
  const bool any = !SelectedForms(forms_).empty();
  // Showing is limited to the current configuration because ShowForm looks the form up in the
  // loaded object model.
  show_->SetEnabled(any && manager != nullptr && Configuration == manager->CurrentConfiguration());
  history_->SetEnabled(any);
  copy_->SetEnabled(any);
  delete_->SetEnabled(any);
  const bool pack = !IsNew() && Configuration != nullptr && Configuration->Store != nullptr;
  pack_->SetVisible(pack);
  pack_button_->SetVisible(pack);
}

void TConfProps::ShowForm() {
  // Of several selected forms, the first is opened.
  std::vector<TConfFormItem*> items = SelectedForms(forms_);
  if (items.empty() || Session == nullptr) return;
  const TFormResKey& key = items.front()->Address->Key;
  TOMType* type = OMGlobal()->TypeByID(key.ClassKey);
  TOMForm* form = type != nullptr ? type->FormByGUID(key.FormGUID) : nullptr;
  // A missing class and a missing form end in the same message. RaiseError must not return, as the
  // next statement dereferences form.
  if (form == nullptr) RaiseError("Форма не найдена в активной конфигурации");
  OpenConfForm(*Session, *form->Address());
}

void TConfProps::ShowHistory() {
  std::vector<TConfFormItem*> items = SelectedForms(forms_);
  if (items.empty() || Configuration == nullptr) return;
  TFormHistoryDialog* dialog = nullptr;
  {
    TLayoutScope scope;
    dialog = new TFormHistoryDialog(this);
  }
  // The pointer frees the dialog if anything up to Show raises. After Show it is released, because
  // the window stays open beyond this method and has this dialog as its owner.
  std::unique_ptr<TFormHistoryDialog> held(dialog);
  dialog->SetAddr(std::make_unique<TFormConfAddr>(items.front()->Address->Key, Configuration->GUID));
  dialog->SetParent(Parent());
  dialog->SetTarget(history_->Target());
  dialog->Show();
  held.release();
}

void TConfProps::CopyFormsTo() {
  TFRConfManager* manager = FormConfManager();
  std::vector<TConfFormItem*> items = SelectedForms(forms_);
  if (manager == nullptr || items.empty()) return;
  std::unique_ptr<TConfSelectDialog> select;
  {
    TLayoutScope scope;
    select = std::make_unique<TConfSelectDialog>(nullptr);
  }
  select->SetParent(Parent());
  select->SetTarget(copy_->Target());
  if (!RunSelect(*select)) return;
  TFRConfiguration* target = select->SelectedConfiguration();
  if (target == nullptr) return;
  RefuseCurrentTarget(*target);
  std::vector<TFormConfAddr> forms;
  // The addresses are copied out of the rows, so the copying does not depend on the tree.
  for (TConfFormItem* item : items) forms.push_back(*item->Address);
  CopyFormsAsking(*manager, forms, *target, Ask);
}

void TConfProps::DeleteForms() {
  TFRConfManager* manager = FormConfManager();
  std::vector<TConfFormItem*> items = SelectedForms(forms_);
  if (manager == nullptr || items.empty()) return;
  // The count and the item list are fixed before the loop, so a selection that shrinks as rows
  // disappear does not disturb it.
  const auto count = static_cast<int32_t>(items.size());
  if (!Ask("Удаление из конфигурации", Format("Удаляется %d форм(а). Продолжить?", {count}))) return;
  {
    TLongJob job(kDeleteJobId, "Удаление форм", kJobCounted, 0, count);
    // The buttons follow what is left selected, however far the deletion came.
    TUpdateScope update(forms_, [this](TQXTree& forms) {
      forms.EndUpdate();
      UpdateActions();
    });
    for (int32_t i = 0; i < count; ++i) {
      TConfFormItem* item = items[static_cast<size_t>(i)];
      // The stored form goes first and its row after it: if the deletion raises, the row of the
      // form that is still there remains, while those deleted before it are gone.
      DeleteFormFromConfiguration(*manager, item->Address->ConfGUID, item->Address->Key);
      // The heading has to be fetched before the row is deleted. It is removed with its last form:
      // for a class with two forms, both selected, the first pass leaves one child and the second
      // leaves none.
      TQXCustomTreeItem* class_item = item->GetParentItem();
      delete item;
      if (class_item != nullptr && class_item->Children()->Count() == 0) delete class_item;
      job.Progress(i, "");
    }
  }
  NotifyInfo(Format("Удалено %d форм", {count}), "Удаление из конфигурации");
}

void TConfProps::PackStore() {
  if (Configuration == nullptr || Configuration->Store == nullptr) return;
  TFRStoreCustom& store = *Configuration->Store;
  const int64_t before = store.FileSize();
  store.Pack();
  // The size is asked again after packing. A drop from 10240 to 7680 bytes is reported as 2.50;
  // the division is done in double to keep the fraction.
  const int64_t after = store.FileSize();
  NotifyInfo(Format("Размер уменьшился на %2.2f Кб", {static_cast<double>(before - after) / 1024.0}),
             "Упаковка хранилища");
}

void TConfProps::TreeClicked(TObject*, intptr_t param) {
  // The signal carries a pointer to the click data as an integer. A null pointer or a button other
  // than the right one opens no menu.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

// --- TFormHistoryDialog ---

TFormHistoryDialog::TFormHistoryDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("История изменения формы");
  GetIconContainer()->SetImageName(kHistoryImage);
  // No buttons and no tool bar: the list is for viewing only.
  SetButtons(0);
  ToolBar()->SetVisible(false);
  TQXTree* tree = Tree();
  tree->AddColumn("Дата", kHistoryImage, 150);
  tree->AddColumn("Автор", "accessuser", 200);
  tree->SetColumnsVisible(true);
}

TFormHistoryDialog::~TFormHistoryDialog() = default;

void TFormHistoryDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  FillHistory();
}

// The address must be set before the dialog is shown, as ShowHistory does, because BeforeShow
// fills the list from it. Without a manager, an address or a loaded history the list stays empty.
void TFormHistoryDialog::FillHistory() {
  TQXTree* tree = Tree();
  TUpdateScope update(tree);
  DeleteAllItems(tree);
  TFRConfManager* manager = FormConfManager();
  std::unique_ptr<TFormHistory> history =
      manager != nullptr && address_ != nullptr ? LoadFormHistory(*manager, address_->ConfGUID, address_->Key) : nullptr;
  if (history != nullptr)
    for (const TFormHistoryRec& rec : history->Items) {
      auto* row = new TQXTreeItem(tree, DateTimeToStr(rec.Time), "");
      // Value 1 belongs to the author column, the second one added in the constructor; the date
      // passed to the row is its first. The order of the columns and these indexes must agree.
      static_cast<TQXItemValue*>(row->GetValue(1))->GetTextContainer()->SetText(rec.UserName);
    }
}

}  // namespace qx
