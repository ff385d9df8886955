/*
 * Leads the user in up to three pages from a data source through a class or relation to a report
 * form, existing or newly created. ShowPage carries the state forward: on entering a page it
 * stores what was chosen on the previous one in source_ or attr_ and then fills the tree of the
 * new page. GetReportClass derives the class of the forms from these two, so they must be set
 * before the form tree is filled. The result is kept in form_ when Apply succeeds.
 */
#include "reports/design/report_button_master.h"

#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/design/ds_list_tree.h"
#include "forms/design/form_dialogs.h"
#include "metaedit/persist/entity_captions.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

constexpr uint8_t kReportFormType = 2;
// The two kinds preset in the creation dialog: a report over a list, or over a single object.
constexpr uint8_t kListKind = 2;
constexpr uint8_t kObjectKind = 1;

}  // namespace

TPlaceReportMaster::TPlaceReportMaster(TComponent* owner)
    : TQXMasterDialog(owner), sources_(std::make_unique<TDSList>()) {
  GetCaptionContainer()->SetText("Создание отчетной кнопки");
  GetIconContainer()->SetImageName("button:printer");
  sources_page_ = AddPage("Укажите источник данных на текущей форме, с которым свяжется отчетная форма", "ds");
  class_page_ = AddPage("Укажите класс отчетной формы", "create_relation");
  forms_page_ = AddPage("Укажите или создайте новую отчетную форму", "list:printer");
  // One action serves both the toolbar and the popup menu, so enabling it in UpdateState switches
  // both.
  create_action_ = TQXAction::CreateCategorized(this, "", "Создать отчет", "Создать отчет", "list:new",
                                                [this](TObject*) { CreateReportForm(); });
  TLayoutScope scope;
  OpenLayout(sources_page_, lkColumn, 0, 0);
  source_tree_ = CreateInLayout<TDSListTree>();
  source_tree_->OnSelectionChanged = [this](TObject*) { UpdateState(); };
  source_tree_->DblClickAction = NextAction();
  OpenLayout(class_page_, lkColumn, 0, 0);
  class_tree_ = CreateTree(false, "", 0);
  class_tree_->OnSelectionChanged = [this](TObject*) { UpdateState(); };
  class_tree_->DblClickAction = NextAction();
  OpenLayout(forms_page_, lkColumn, 0, 0);
  form_bar_ = CreateToolBar(0, 0, -1);
  form_bar_->AddAction(create_action_);
  form_tree_ = CreateTree(false, "", 0);
  form_tree_->OnSelectionChanged = [this](TObject*) { UpdateState(); };
  form_tree_->DblClickAction = OkAction();
  form_menu_ = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(form_menu_, create_action_);
  // Only the right button opens the menu, and it takes screen coordinates, not those of the tree.
  form_tree_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) form_menu_->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  // CreateReportForm shows the dialog through this member, so another function can be put here to
  // answer in its place.
  RunCreateDialog = [](TFormCreateDialog& dialog) { return dialog.Execute(); };
}

TPlaceReportMaster::~TPlaceReportMaster() = default;

void TPlaceReportMaster::SetSources(const TDSList* sources) {
  // The list object is the dialog's own and replaces the earlier one, so a second call does not
  // add to the first. A nil argument leaves it empty.
  sources_ = std::make_unique<TDSList>();
  for (int32_t i = 0; sources != nullptr && i < sources->Count(); ++i) sources_->Add(sources->GetSource(i));
}

int32_t TPlaceReportMaster::SourceCount() const { return sources_->Count(); }

std::unique_ptr<TOMTypeAddr> TPlaceReportMaster::GetReportClass() const {
  // An attribute that still exists and has a value type decides the class. Otherwise the source's
  // class is used, and without a valid one the result is nil, which leaves the form tree empty and
  // creation disabled.
  if (attr_ != nullptr && EntityOfAddrOrNil(*attr_) != nullptr) {
    TOMAttr* attr = OMGlobal()->AttrByAddr(*attr_);
    if (attr != nullptr && attr->ValueType != nullptr) return attr->ValueType->Address()->Clone();
  }
  const TOMTypeAddr* source_class = source_ != nullptr ? source_->ClassAddr() : nullptr;
  return source_class != nullptr && source_class->IsValid() ? source_class->Clone() : nullptr;
}

TQXMasterPage* TPlaceReportMaster::GetNextPage() {
  // No current page means the dialog is starting. With 0 or 1 sources there is nothing to choose
  // and it starts at the class page; from 2 on it starts at the sources page.
  if (CurrentPage() == nullptr) return SourceCount() >= 2 ? sources_page_ : class_page_;
  if (CurrentPage() == sources_page_) return class_page_;
  if (CurrentPage() == class_page_) return forms_page_;
  return nullptr;
}

void TPlaceReportMaster::ShowPage(TQXMasterPage* page) {
  if (page == sources_page_) {
    source_tree_->SetDSList(sources_.get());
  } else if (page == class_page_) {
    // The source tree is consulted only from 2 sources on, because with fewer its page was skipped
    // and the tree never filled. One source is taken directly, none gives nil.
    source_ = SourceCount() < 2 ? (SourceCount() == 1 ? sources_->GetSource(0) : nullptr) : source_tree_->GetSelectedDS();
    FillClassTree();
  } else if (page == forms_page_) {
    TQXCustomTreeItem* item = class_tree_->GetSelected();
    const TOMAddr* addr = item != nullptr ? GetControlEntity(item) : nullptr;
    const auto* attr = dynamic_cast<const TOMAttrAddr*>(addr);
    // The class item at the top is bound to a type, so the cast gives nil and attr_ is cleared:
    // the report then covers the source itself. A relation item gives its attribute. This precedes
    // FillFormTree, which reads attr_ through GetReportClass.
    attr_ = attr != nullptr && attr->IDA != 0 ? attr->Clone() : nullptr;
    FillFormTree();
  }
  TQXMasterDialog::ShowPage(page);
}

void TPlaceReportMaster::FillClassTree() {
  // The loop below ends only because a deleted item leaves the tree's list: with 3 items, the
  // first is deleted three times. Iterating by a growing index would skip items.
  class_tree_->ClearSelection();
  while (class_tree_->Items()->Count() > 0) delete class_tree_->Items()->GetItem(0);
  const TOMTypeAddr* class_addr = source_ != nullptr ? source_->ClassAddr() : nullptr;
  TOMType* type = class_addr != nullptr && class_addr->IsValid() ? OMGlobal()->TypeByAddr(*class_addr) : nullptr;
  // With no source or no valid class the page stays empty, and UpdateState keeps Next disabled as
  // nothing can be selected.
  if (type == nullptr) return;
  auto* class_item = new TQXTreeItem(class_tree_, "", "");
  SetControlEntity(class_item, type, kEntityIcon | kEntityCaption | kEntityBind);
  class_item->GetTextContainer()->SetText(" " + class_item->Caption());
  // attr is the cursor of the walk: nil asks for the first attribute, and a false result ends the
  // loop. Attributes that are not relations are passed over.
  for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
    if (!attr->IsRelation()) continue;
    auto* item = new TQXTreeItem(class_tree_, "", "");
    SetControlEntity(item, attr, kEntityIcon | kEntityCaption | kEntityBind);
  }
}

void TPlaceReportMaster::FillFormTree() {
  form_tree_->ClearSelection();
  while (form_tree_->Items()->Count() > 0) delete form_tree_->Items()->GetItem(0);
  std::unique_ptr<TOMTypeAddr> class_addr = GetReportClass();
  TOMType* type = class_addr != nullptr ? OMGlobal()->TypeByAddr(*class_addr) : nullptr;
  if (type == nullptr) return;
  // The type can own forms of several types; only those declared with the report type are listed.
  for (TOMForm* form = nullptr; type->NextForm(form);)
    if (form->Decl()->FormType == kReportFormType) AddFormItem(*form->Address());
}

void TPlaceReportMaster::AddFormItem(const TOMFormAddr& form_addr) {
  // The tree is given as the owner, so the item is not freed here. It has to land at the end of
  // the list, because CreateReportForm selects the last item after calling this.
  auto* item = new TQXTreeItem(form_tree_, "", "");
  SetControlEntity(item, &form_addr, kEntityIcon | kEntityCaption | kEntityBind);
}

void TPlaceReportMaster::UpdateState() {
  // The base runs first, so the states set below are the final ones.
  TQXMasterDialog::UpdateState();
  const bool forms = CurrentPage() == forms_page_;
  OkAction()->SetEnabled(forms && form_tree_->GetSelected() != nullptr);
  // Stays false on the forms page, which disables Next there, just as OK is disabled on the other
  // two pages.
  bool selected = false;
  if (CurrentPage() == sources_page_) selected = source_tree_->GetSelectedDS() != nullptr;
  if (CurrentPage() == class_page_) selected = class_tree_->GetSelected() != nullptr;
  NextAction()->SetEnabled(selected);
  create_action_->SetEnabled(forms && GetReportClass() != nullptr);
}

bool TPlaceReportMaster::Apply() {
  // The base may refuse first. After that a selected item bound to a form address is required, and
  // form_ keeps its former value when there is none.
  if (!TQXMasterDialog::Apply()) return false;
  TQXCustomTreeItem* item = form_tree_->GetSelected();
  const auto* form = dynamic_cast<const TOMFormAddr*>(item != nullptr ? GetControlEntity(item) : nullptr);
  if (form == nullptr) return false;
  // A copy, so the result does not depend on the tree item it came from.
  form_ = form->Clone();
  return true;
}

void TPlaceReportMaster::CreateReportForm() {
  std::unique_ptr<TOMTypeAddr> class_addr = GetReportClass();
  TOMType* type = class_addr != nullptr ? OMGlobal()->TypeByAddr(*class_addr) : nullptr;
  // Ends without a message; UpdateState already disables the action when no class is known.
  if (type == nullptr) return;
  std::unique_ptr<TFormCreateDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TFormCreateDialog>(nullptr);
  }
  dialog->SetParent(Parent());
  dialog->OwnerType = type;
  // Type and TypeChangeable together fix the new form as a report, so it fits the filter of
  // FillFormTree when the tree is next filled.
  dialog->PresetType = kReportFormType;
  dialog->TypeChangeable = false;
  uint8_t kind = kListKind;
  // A chosen attribute decides alone, and the source's own kind is then ignored. A list source
  // with a single simple attribute gives 1, a single-object source with a multiple relation gives
  // 2; without an attribute, a source that is not a list gives 1.
  if (attr_ != nullptr) {
    TOMAttr* attr = EntityOfAddrOrNil(*attr_) != nullptr ? OMGlobal()->AttrByAddr(*attr_) : nullptr;
    if (attr != nullptr && attr->IsSingleSimple()) kind = kObjectKind;
  } else if (source_ != nullptr && !source_->IsList()) {
    kind = kObjectKind;
  }
  dialog->PresetKind = kind;
  // A cancelled dialog, or one that returns no address, leaves the tree and its selection as they
  // were.
  if (!RunCreateDialog(*dialog) || dialog->FormAddr == nullptr) return;
  AddFormItem(*dialog->FormAddr);
  // The form just added is the last item: with 4 items in the tree, index 3.
  form_tree_->SetSelected(form_tree_->Items()->GetItem(form_tree_->Items()->Count() - 1));
  // Called directly, so that OK is enabled for the new form without relying on the tree's
  // selection event.
  UpdateState();
}

}  // namespace qx
