// Puts newly made entities into their parent on the designer's grid: row by row from a point,
// each entity snapped to the grid of the parent's inner rectangle, the next one a grid step to the
// right of it, and one that would cross the right edge moved to the left edge one step below the
// lowest entity of the row. Every design action that places a new entity goes through here.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui_hooks.h"

namespace qx {

class TScenarioEntity;

class TEntityPlacer {
public:
  // The designer's grid step of the control library.
  TEntityPlacer();

  // The current point (parent client coordinates): where the next entity goes.
  int32_t X = 0;
  int32_t Y = 0;
  // The parent in whose visual the entities are placed.
  TScenarioEntity* PlatformEntity = nullptr;
  // The lowest bottom edge placed in the current row.
  int32_t RowBottom = 0;
  int32_t GridStep;

  // The current point snapped to the grid laid from the rectangle's corner; ties go to the even
  // multiple of the step.
  void SnapToGrid(const TRect& rect);
  // Sets the entity visual's bounds at the current point and moves the point on.
  // "Не указана PlatformEntity" without a parent.
  void Place(TScenarioEntity* entity);

  // Places one entity in its parent entity from the point with a fresh placer; a negative step is
  // the default grid step.
  static void PlaceEntity(TScenarioEntity* entity, TPoint point, int32_t step);
};

}  // namespace qx
