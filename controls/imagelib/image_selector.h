// The image selector: a panel in which a composite image of six parts is put together by clicking
// zones and choosing pictures in the image library. Parts and zones are rectangles in thousandths
// of the drawing square (the largest square centred in the inner rectangle less Margin): part 0
// the whole square, 1 to 4 the corners, 5 the centre. The zones are tried from the last to the
// first; a point in none of them is zone 0. A left release opens the library on the zone's part, a
// right release empties it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/core/panel.h"
#include "controls/images/qx_image.h"

namespace qx {

class TQXImageSelector : public TQXCustomPanel {
  QX_CLASS(TQXImageSelector, TQXCustomPanel)

public:
  explicit TQXImageSelector(TComponent* owner);
  ~TQXImageSelector() override;

  // A copy without the empty parts; the caller owns it.
  std::unique_ptr<TQXImage> GetImage() const;
  // Each part of the image goes to the selector part whose rectangle is nearest; no OnChange.
  void SetImage(TQXImage* image);
  void ClearPart(int32_t index);
  void SetMargin(int32_t pixels);
  void SetHotZone(int32_t index);
  int32_t ZoneCount() const { return static_cast<int32_t>(Zones.size()); }
  TImageRect GetZone(int32_t index) const { return Zones.at(static_cast<size_t>(index)); }
  void SetZone(int32_t index, const TImageRect& zone);
  void SetZoneCount(int32_t count);

  TRect DrawingSquare();
  TRect ZoneRect(int32_t index);
  // The zone a client point hits.
  int32_t HitTest(TPoint point);
  // What a left release on a zone does: the library's choice for the zone's part (nil: none).
  void ChooseForZone(int32_t zone);

  std::unique_ptr<TQXImage> Image;
  std::vector<TImageRect> Zones;
  int32_t HotZone = -1;
  TNotifyEvent OnChange;
  int32_t Margin = 5;
  int32_t StoreFilter = 3;
  // Runs the library for a zone and answers its chosen picture; the default shows the library.
  std::function<std::unique_ptr<TQXImage>(TQXImageSelector* selector)> OnChoose;

  void Dispatch(TMessage& message) override;

protected:
  void PaintFrame(TCanvas& canvas) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  std::unique_ptr<TQXImage> RunLibrary();
};

}  // namespace qx
