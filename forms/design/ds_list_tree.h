// A tree of data sources for the designer's choices: one item per source of a list, captioned as
// the source captions itself and with its icon. The sources are the caller's; the tree only
// refers to them.
//
// Main thread only.
#pragma once

#include <vector>

#include "controls/widgets/tree.h"

namespace qx {

class TCustomDataSource;
class TDSList;

class TDSListTree : public TQXTree {
  QX_CLASS(TDSListTree, TQXTree)

public:
  explicit TDSListTree(TComponent* owner);

  // Keeps the list (the caller's); a list other than the one kept makes the items again, in list
  // order, none selected (nil: no items). The same list again changes nothing.
  void SetDSList(const TDSList* sources);
  int32_t SourceCount() const { return static_cast<int32_t>(sources_.size()); }
  // The source of the first selected item; nil without a selection.
  TCustomDataSource* GetSelectedDS() const;
  // Selects the first item of the source; nothing changes when it is already the selected one or
  // when no item holds it (nil included).
  void SelectDS(const TCustomDataSource* source);

private:
  const TDSList* list_ = nullptr;
  bool filled_ = false;
  std::vector<std::pair<TQXCustomTreeItem*, TCustomDataSource*>> sources_;
};

}  // namespace qx
