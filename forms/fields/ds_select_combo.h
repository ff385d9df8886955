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

  // Keeps the list (the caller's); a list other than the one kept makes the items again, in list
  // order, none selected (nil: no items). The same list again changes nothing.
  void SetDSList(const TDSList* sources);
  int32_t SourceCount() const { return static_cast<int32_t>(sources_.size()); }
  // Nil when no item is selected.
  TCustomDataSource* GetSelectedDS() const;
  // Selects the first item of the source; when no item holds it (nil included) the selection stays.
  void SelectDS(const TCustomDataSource* source);

private:
  const TDSList* list_ = nullptr;
  bool filled_ = false;
  std::vector<TCustomDataSource*> sources_;
};

}  // namespace qx
