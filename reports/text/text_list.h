// The text report's vertical list: a scenario entity over its own list source, into which a text
// report repeats its lines once per object (a repeating line, container kind 3). Printing belongs
// to the text report's pages and lines; the list itself only keeps its place in the tree and its
// source.
//
// Main thread only.
#pragma once

#include "runtime/client/placed_entity.h"

namespace qx {

class TRepTextList : public TScenarioEntity {
  QX_CLASS(TRepTextList, TScenarioEntity)

public:
  explicit TRepTextList(TComponent* owner) : TScenarioEntity(owner) {}
  ~TRepTextList() override;

  // 3: a repeating line.
  int GetContainerKind() const override { return 3; }
};

// The unit "DP_RepTextList": the entity class.
void RepTextListInitialize();

}  // namespace qx
