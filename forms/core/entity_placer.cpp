/*
 * Lays out entity visuals in rows inside their parent's inner rectangle. The current point and the
 * row's lowest edge stay in the placer, so further calls to Place on it continue the row.
 * PlaceEntity starts from a fresh placer and carries nothing over.
 */
#include "forms/core/entity_placer.h"

#include <algorithm>
#include <cmath>

#include "controls/core/panel.h"
#include "foundation/cells/errors.h"
#include "runtime/client/placed_entity.h"

namespace qx {

namespace {

// Round(offset / step) * step: the nearest multiple, ties to the even one (the default rounding
// mode of the floating-point unit).
int32_t SnapOffset(int32_t offset, int32_t step) {
  // A step of zero or less means no grid and must not reach the division. With step 8, offset 12
  // gives 1.5, then 2, so 16; offset 20 gives 2.5, also 2, so 16.
  if (step <= 0) return offset;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(offset) / step)) * step;
}

}  // namespace

TEntityPlacer::TEntityPlacer() : GridStep(kDesignGridStep) {}

void TEntityPlacer::SnapToGrid(const TRect& rect) {
  X = SnapOffset(X - rect.Left, GridStep) + rect.Left;
  Y = SnapOffset(Y - rect.Top, GridStep) + rect.Top;
}

void TEntityPlacer::Place(TScenarioEntity* entity) {
  if (PlatformEntity == nullptr) RaiseError("Не указана PlatformEntity");
  if (PlatformEntity->Control() == nullptr || entity->Control() == nullptr)
    RaiseErrorFmt("Сущность %s не имеет визуального представления",
                  (entity->Control() == nullptr ? entity : PlatformEntity)->ClassName());
  const TRect inner = PlatformEntity->Control()->GetInnerRect();
  const TRect bounds = entity->Control()->GetBoundsRect();
  const int32_t w = bounds.Right - bounds.Left;
  const int32_t h = bounds.Bottom - bounds.Top;
  SnapToGrid(inner);
  if (RowBottom < Y) RowBottom = Y;
  if (inner.Right < X + w) {
    X = inner.Left;
    Y = RowBottom + GridStep;
  }
  // Snapped again because a wrap takes Y from a bottom edge that may lie off the grid: with Top 0,
  // RowBottom 21 and step 8 give 29, which becomes 32.
  SnapToGrid(inner);
  const TRect placed{X, Y, X + w, Y + h};
  X += w + GridStep;
  RowBottom = std::max(RowBottom, Y + h);
  entity->Control()->SetBoundsRect(placed);
}

void TEntityPlacer::PlaceEntity(TScenarioEntity* entity, TPoint point, int32_t step) {
  TEntityPlacer placer;
  // Zero is accepted: no snapping and no gap.
  if (step >= 0) placer.GridStep = step;
  placer.PlatformEntity = entity->GetParent();
  placer.X = point.X;
  placer.Y = point.Y;
  placer.Place(entity);
}

}  // namespace qx
