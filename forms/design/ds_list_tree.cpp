/*
 * Fills a tree with one item per data source and maps between items and sources through a vector
 * of pairs in list order, which GetSelectedDS and SelectDS search from the front.
 */
#include "forms/design/ds_list_tree.h"

#include "forms/core/entity_icons.h"
#include "platform/scope_close.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

TDSListTree::TDSListTree(TComponent* owner) : TQXTree(owner) { SetListStyle(); }

void TDSListTree::SetDSList(const TDSList* sources) {
  // The flag lets a first call with nil through, although list_ is nil already.
  if (filled_ && sources == list_) return;
  list_ = sources;
  filled_ = true;
  TUpdateScope update(this);
  // The selection and the pairs go before the items, so neither refers to an item that is being
  // deleted below.
  ClearSelection();
  sources_.clear();
  while (Items()->Count() > 0) delete Items()->GetItem(Items()->Count() - 1);
  for (int32_t i = 0; i < TDSList::CountOf(sources); ++i) {
    TCustomDataSource* source = sources->GetSource(i);
    if (source == nullptr) continue;
    auto* item = new TQXTreeItem(this, "", "");
    SetControlEntity(item, source, kEntityIcon | kEntityCaption);
    sources_.emplace_back(item, source);
  }
}

TCustomDataSource* TDSListTree::GetSelectedDS() const {
  TQXCustomTreeItem* selected = FirstSelected();
  for (const auto& [item, source] : sources_)
    if (item == selected && selected != nullptr) return source;
  return nullptr;
}

void TDSListTree::SelectDS(const TCustomDataSource* source) {
  if (source == nullptr || source == GetSelectedDS()) return;
  for (const auto& [item, listed] : sources_)
    if (listed == source) {
      ClearSelection();
      SetSelected(item);
      return;
    }
}

}  // namespace qx
