// The sample content of the tree pictures: four folders of two files each, their sizes in column 1,
// "Картинки" left collapsed. The tree needs its second column before this fills it.
#pragma once

#include <string>

#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"

namespace qx::testing {

inline void AddSampleFolders(TQXCustomTree* tree) {
  const char* names[] = {"Документы", "Картинки", "Музыка", "Программы"};
  for (int i = 0; i < 4; ++i) {
    auto* folder = new TQXTreeItem(tree, names[i], "");
    static_cast<TQXItemValue*>(folder->GetValue(1))->GetTextContainer()->SetText(std::to_string(i * 10 + 3) + " КБ");
    for (int j = 0; j < 2; ++j) {
      auto* file = new TQXTreeItem(folder, std::string("файл ") + std::to_string(j + 1), "");
      static_cast<TQXItemValue*>(file->GetValue(1))->GetTextContainer()->SetText("1 КБ");
    }
    folder->SetExpanded(i != 1);
  }
}

}  // namespace qx::testing
