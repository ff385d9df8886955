#include "forms/fields/data_part_pages.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "foundation/components/class_list.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

// The kind list changes under the panel's own hand: its change handler stays out.
class TSelecting {
public:
  explicit TSelecting(bool& flag) : flag_(flag) { flag_ = true; }
  // Clears the flag instead of restoring an earlier state, so these scopes must not nest.
  // FillKinds and SelectCurrentKind each open their own, one after the other.
  ~TSelecting() { flag_ = false; }
  TSelecting(const TSelecting&) = delete;
  TSelecting& operator=(const TSelecting&) = delete;

private:
  bool& flag_;
};

}  // namespace

void FillDataPartKinds(TQXComboBox* box) {
  TClassList* kinds = DataPartClasses();
  const int count = kinds != nullptr ? kinds->Count() : 0;
  if (count == box->GetItems()->Count()) return;
  box->Clear();
  for (int i = 0; i < count; ++i) {
    std::string caption;
    TCustomDataPart::KindCaptionOf(kinds->GetClass(i), caption);
    box->AddItem(caption, "", i);
  }
}

void SelectDataPartKind(TQXComboBox* box, TClass cls) {
  TClassList* kinds = DataPartClasses();
  int found = -1;
  if (cls != nullptr && kinds != nullptr)
    for (int i = 0; i < kinds->Count(); ++i)
      if (kinds->GetClass(i) == cls) found = i;
  if (found < 0 || box->SelectByData(found) == nullptr) box->SetItemIndex(-1);
}

TClass SelectedDataPartKind(TQXComboBox* box) {
  TClassList* kinds = DataPartClasses();
  if (kinds == nullptr || box->SelectedItem() == nullptr) return nullptr;
  const int64_t index = box->GetSelectedData();
  if (index < 0 || index >= kinds->Count()) return nullptr;
  return kinds->GetClass(static_cast<int>(index));
}

// --- TDataPartPropPanel ---

TDataPartPropPanel::TDataPartPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  // No change handler: the box is read only when ApplyChanges runs.
  edit_box_ = CreateCheckBox("Редакция", nullptr);
}

void TDataPartPropPanel::SetDataPart(TCustomDataPart* part) {
  if (part == data_part_) return;
  data_part_ = part;
  DataPartAssigned();
}

void TDataPartPropPanel::SetShowEditOptions(bool value) {
  show_edit_options_ = value;
  edit_box_->SetVisible(value);
}

bool TDataPartPropPanel::LoadValues() {
  // A checked box stands for both dpemAuto and dpemAlwaysOn; ApplyChanges writes a checked box
  // back as dpemAuto.
  if (data_part_ != nullptr) edit_box_->SetChecked(data_part_->EditMode() != dpemAlwaysOff);
  return true;
}

bool TDataPartPropPanel::ApplyChanges() {
  if (data_part_ != nullptr) data_part_->SetEditMode(edit_box_->Checked() ? dpemAuto : dpemAlwaysOff);
  return true;
}

// --- TSelectDataPartPropPanel ---

TSelectDataPartPropPanel::TSelectDataPartPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Получатель";
  ImageName = "list:apply";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  kind_box_ = CreateComboBox("Тип получателя", 1, [this](TObject*) {
    // Filling or reselecting the list in code sets selecting_, so only a choice by the user
    // reaches KindChosen.
    if (!selecting_) KindChosen();
  });
  props_box_ = CreateGroupBox("Свойства получателя", 8 | 1);
  PopLayout();
}

TSelectDataPartPropPanel::~TSelectDataPartPropPanel() {
  // The hosted page goes with the panel's components; it must not outlive its value source there.
  if (hosted_page_ != nullptr) hosted_page_->SetDataPart(nullptr);
  working_copy_.reset();
}

void TSelectDataPartPropPanel::FillKinds() {
  TSelecting selecting(selecting_);
  FillDataPartKinds(kind_box_);
}

void TSelectDataPartPropPanel::SelectCurrentKind() {
  TSelecting selecting(selecting_);
  SelectDataPartKind(kind_box_, working_copy_ != nullptr ? working_copy_->ClassType() : nullptr);
}

void TSelectDataPartPropPanel::BuildHostedPage() {
  if (hosted_page_ != nullptr) {
    TDataPartPropPanel* old_page = hosted_page_;
    // Cleared before the delete, so code that runs during destruction does not see a dying page.
    hosted_page_ = nullptr;
    delete old_page;
  }
  if (working_copy_ == nullptr) return;
  TClass page_class = TCustomDataPart::PropPanelClassOf(working_copy_->ClassType());
  // A kind may name no page, and the group box then stays empty. The descent check also makes the
  // static_cast below valid.
  if (page_class == nullptr || !page_class->InheritsFrom(TDataPartPropPanel::StaticClass())) return;
  TLayoutScope scope;
  SetCurrentLayout(props_box_->OwnLayout());
  hosted_page_ = static_cast<TDataPartPropPanel*>(CreateInLayout(page_class));
  // Set before the part, so DataPartAssigned already finds the page with its final options.
  hosted_page_->SetShowEditOptions(ShowEditOptions);
  hosted_page_->SetDataPart(working_copy_.get());
}

bool TSelectDataPartPropPanel::LoadValues() {
  // Detach, then free: the page still points at the old copy until BuildHostedPage replaces it.
  if (hosted_page_ != nullptr) hosted_page_->SetDataPart(nullptr);
  working_copy_.reset();
  FillKinds();
  if (DataPart != nullptr) {
    working_copy_ = TCustomDataPart::CloneDataPart(DataPart);
    // Cloning goes through the stored record, which does not carry the data source, so it is set
    // separately.
    working_copy_->SetDataSource(DataPart->DataSource());
  }
  SelectCurrentKind();
  BuildHostedPage();
  return true;
}

bool TSelectDataPartPropPanel::ApplyChanges() {
  if (!TQXPropPanelCustom::ApplyChanges()) return false;
  // The hosted page writes into the working copy; DataPart itself stays unchanged.
  return hosted_page_ == nullptr || hosted_page_->ApplyChanges();
}

std::unique_ptr<TCustomDataPart> TSelectDataPartPropPanel::TakeWorkingCopy() {
  if (hosted_page_ != nullptr) hosted_page_->SetDataPart(nullptr);
  // Leaves the panel without a copy until LoadValues or a newly chosen kind makes another.
  return std::move(working_copy_);
}

void TSelectDataPartPropPanel::KindChosen() {
  TClass chosen = SelectedDataPartKind(kind_box_);
  if (chosen == nullptr) return;
  if (working_copy_ != nullptr && chosen == working_copy_->ClassType()) return;
  if (!Confirm("Изменение", "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?",
               kind_box_)) {
    SelectCurrentKind();
    return;
  }
  std::unique_ptr<TCustomDataPart> fresh = TCustomDataPart::CreateOfClass(chosen);
  if (working_copy_ != nullptr) fresh->SetDataSource(working_copy_->DataSource());
  if (hosted_page_ != nullptr) hosted_page_->SetDataPart(nullptr);
  working_copy_ = std::move(fresh);
  BuildHostedPage();
  if (OnChange) OnChange(this);
}

}  // namespace qx
