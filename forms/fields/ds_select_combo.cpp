#include "forms/fields/ds_select_combo.h"

#include "forms/core/entity_icons.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

TDSSelectCombo::TDSSelectCombo(TComponent* owner) : TQXComboBox(owner) { SetEditable(false); }

void TDSSelectCombo::SetDSList(const TDSList* sources) {
  if (filled_ && sources == list_) return;
  list_ = sources;
  filled_ = true;
  SetItemIndex(-1);
  Clear();
  sources_.clear();
  for (int32_t i = 0; i < TDSList::CountOf(sources); ++i) {
    TCustomDataSource* source = sources->GetSource(i);
    if (source == nullptr) continue;
    TQXComboItem* item = AddItem("", "", static_cast<int64_t>(sources_.size()));
    SetControlEntity(item, source, kEntityIcon | kEntityCaption);
    sources_.push_back(source);
  }
}

TCustomDataSource* TDSSelectCombo::GetSelectedDS() const {
  const int32_t index = GetItemIndex();
  return index >= 0 && index < SourceCount() ? sources_[static_cast<size_t>(index)] : nullptr;
}

void TDSSelectCombo::SelectDS(const TCustomDataSource* source) {
  for (size_t i = 0; i < sources_.size(); ++i)
    if (sources_[i] == source && source != nullptr) {
      SetItemIndex(static_cast<int32_t>(i));
      return;
    }
}

}  // namespace qx
