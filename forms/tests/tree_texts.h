// The captions of tree items as the tests of the designer's trees read them.
#pragma once

#include <string>
#include <vector>

#include "controls/widgets/tree_items.h"

namespace qx::test {

using Names = std::vector<std::string>;

inline std::string Caption(TQXCustomTreeItem* item) { return static_cast<TQXTreeItem*>(item)->Caption(); }
// The captions of a level in order; none for nil.
inline Names Captions(const TQXTreeItemList* level) {
  Names captions;
  for (int32_t i = 0; level != nullptr && i < level->Count(); ++i) captions.push_back(Caption(level->GetItem(i)));
  return captions;
}
// The first item of the level with the caption; nil when none.
inline TQXCustomTreeItem* Item(const TQXTreeItemList* level, const std::string& caption) {
  for (int32_t i = 0; level != nullptr && i < level->Count(); ++i)
    if (Caption(level->GetItem(i)) == caption) return level->GetItem(i);
  return nullptr;
}

}  // namespace qx::test
