// The choice of one data source among a list of them (the designer's data-source box): a combo box
// that takes no typed text, one item per source captioned as the source captions itself, with the
// source's icon. The sources are the caller's; the box only refers to them.
#pragma once

#include <vector>

#include "controls/widgets/combo_box.h"

namespace qx {

class TCustomDataSource;
class TDSList;

class TDSSelectCombo : public TQXComboBox {
  QX_CLASS(TDSSelectCombo, TQXComboBox)

public:
  explicit TDSSelectCombo(TComponent* owner);

  // The items made again, in list order, none selected (nil: no items).
  void SetSources(const TDSList* sources);
  int32_t SourceCount() const { return static_cast<int32_t>(sources_.size()); }
  // Nil when no item is selected.
  TCustomDataSource* SelectedSource() const;
  // The item of the source (nil or an unlisted source: none).
  void SelectSource(const TCustomDataSource* source);

private:
  std::vector<TCustomDataSource*> sources_;
};

}  // namespace qx
