/*
 * Draws an image composed of up to six placed parts and lets the user fill or clear each by
 * clicking its zone. Zones and parts share their index, and both are kept in thousandths of the
 * centred square from DrawingSquare, so they scale with the panel. Mouse moves set HotZone through
 * HitTest; a left release picks a source for the part and a right release empties it, after which
 * OnChange is raised. SetImage sorts a foreign image's parts into the six slots, and GetImage
 * returns a copy without the empty ones.
 */
#include "controls/imagelib/image_selector.h"

#include <cmath>
#include <cstdlib>

#include "controls/core/image_container.h"
#include "controls/core/skins.h"
#include "controls/dialogs/message_box.h"
#include "controls/imagelib/image_dialog.h"

namespace qx {

namespace {

// Part 0 is the whole square, 1 to 4 are the corners clockwise from the top left, and 5 is the
// centre.
constexpr TImageRect kPartRects[6] = {{0, 0, 1000, 1000},   {0, 0, 600, 600},     {400, 0, 1000, 600},
                                      {400, 400, 1000, 1000}, {0, 400, 600, 1000}, {200, 200, 800, 800}};
// In the same order as the parts, but smaller: the corner zones meet at 500 without overlapping,
// while the centre lies over all four and zone 0 under everything.
constexpr TImageRect kZoneRects[6] = {{0, 0, 1000, 1000},  {100, 100, 500, 500}, {500, 100, 900, 500},
                                      {500, 500, 900, 900}, {100, 500, 500, 900}, {300, 300, 700, 700}};

// Rounds to the nearest pixel, halves away from zero: 500 thousandths of 75 are 37.5, giving 38.
// The product is taken as a double, so it cannot overflow.
int32_t Scaled(int32_t thousandths, int32_t side) {
  return static_cast<int32_t>(std::lround(static_cast<double>(thousandths) * side / 1000.0));
}

}  // namespace

TQXImageSelector::TQXImageSelector(TComponent* owner) : TQXCustomPanel(owner), Image(std::make_unique<TQXImage>()) {
  Image->SetPartCount(6);
  for (int32_t i = 0; i < 6; ++i) Image->Parts(i).Rect = kPartRects[i];
  Zones.assign(std::begin(kZoneRects), std::end(kZoneRects));
  SetSkinKind(2);
  SetDoubleBuffered(true);
  SetOption(poFullRepaint, true);
  Constraints()->SetMinHeight(100);
}

TQXImageSelector::~TQXImageSelector() { OnChange = nullptr; }

std::unique_ptr<TQXImage> TQXImageSelector::GetImage() const {
  auto copy = Image->Clone();
  // Runs from the back, so a deletion does not shift the parts still to be looked at. Only the
  // copy loses parts; the selector keeps its six slots.
  for (int32_t i = copy->PartCount() - 1; i >= 0; --i) {
    if (copy->Parts(i).IsEmpty()) copy->DeletePart(i);
  }
  return copy;
}

// Each given part goes to the slot whose four edges differ least in sum. For (0, 0, 500, 500),
// slot 1 differs by 200 and slot 0 by 1000, so slot 1 gets it. A tie keeps the lower slot, and a
// later part replaces an earlier one in the same slot. Null just empties all slots.
void TQXImageSelector::SetImage(TQXImage* image) {
  for (int32_t i = 0; i < Image->PartCount(); ++i) Image->Parts(i).SetSource(TImageSource{});
  if (image != nullptr) {
    for (int32_t p = 0; p < image->PartCount(); ++p) {
      TImagePart& given = image->Parts(p);
      int32_t best = 0;
      int64_t best_distance = -1;
      for (int32_t i = 0; i < Image->PartCount(); ++i) {
        const TImageRect& r = Image->Parts(i).Rect;
        const int64_t d = std::abs(r.Left - given.Rect.Left) + std::abs(r.Top - given.Rect.Top) +
                          std::abs(r.Right - given.Rect.Right) + std::abs(r.Bottom - given.Rect.Bottom);
        if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
      }
      TImagePart& target = Image->Parts(best);
      target.SetSource(given.Source);
      // The slot takes over the given rectangle, so the image keeps its exact placement instead of
      // the default one.
      target.Rect = given.Rect;
      try {
        target.SetFrame(given.Frame);
      } catch (const std::exception&) {
        // A frame the picture does not have leaves the first.
      }
    }
  }
  Invalidate();
}

void TQXImageSelector::ClearPart(int32_t index) {
  Image->Parts(index).SetSource(TImageSource{});
  Invalidate();
}

void TQXImageSelector::SetMargin(int32_t pixels) {
  Margin = pixels;
  Invalidate();
}

void TQXImageSelector::SetHotZone(int32_t index) {
  // Mouse moves arrive in numbers; only a change of zone repaints.
  if (index == HotZone) return;
  HotZone = index;
  Invalidate();
}

void TQXImageSelector::SetZone(int32_t index, const TImageRect& zone) {
  // An index without a zone throws std::out_of_range.
  Zones.at(static_cast<size_t>(index)) = zone;
  Invalidate();
}

void TQXImageSelector::SetZoneCount(int32_t count) {
  Zones.resize(static_cast<size_t>(std::max(count, 0)));
  // A hot zone that no longer exists is dropped.
  if (HotZone >= count) HotZone = -1;
  Invalidate();
}

// An inner area of 200 x 100 at (0, 0) with a margin of 10 leaves 180 x 80, so the square is 80
// wide and runs from (60, 10) to (140, 90). A margin too large for the panel gives a side of 0,
// not a negative one.
TRect TQXImageSelector::DrawingSquare() {
  TRect r = GetInnerRect();
  r = {r.Left + Margin, r.Top + Margin, r.Right - Margin, r.Bottom - Margin};
  const int32_t side = std::max(std::min(r.Right - r.Left, r.Bottom - r.Top), 0);
  const int32_t left = r.Left + (r.Right - r.Left - side) / 2;
  const int32_t top = r.Top + (r.Bottom - r.Top - side) / 2;
  return {left, top, left + side, top + side};
}

// In a square of 80 at (60, 10), zone 1 (100 to 500 both ways) becomes (68, 18) to (100, 50).
TRect TQXImageSelector::ZoneRect(int32_t index) {
  const TRect square = DrawingSquare();
  const int32_t side = square.Right - square.Left;
  const TImageRect& z = Zones.at(static_cast<size_t>(index));
  return {square.Left + Scaled(z.Left, side), square.Top + Scaled(z.Top, side), square.Left + Scaled(z.Right, side),
          square.Top + Scaled(z.Bottom, side)};
}

// Searches from the last zone down, so the centre wins over the corners and zone 0 comes last. A
// point in no zone also gives 0, so the result is never negative.
int32_t TQXImageSelector::HitTest(TPoint point) {
  for (int32_t i = ZoneCount() - 1; i >= 0; --i) {
    const TRect r = ZoneRect(i);
    if (point.X >= r.Left && point.X < r.Right && point.Y >= r.Top && point.Y < r.Bottom) return i;
  }
  return 0;
}

void TQXImageSelector::PaintFrame(TCanvas& canvas) {
  TQXCustomPanel::PaintFrame(canvas);
  const TRect square = DrawingSquare();
  TCanvasImageTarget target(canvas);
  Image->DrawInRect(target, square.Left, square.Top, square.Right, square.Bottom);
  if (!GetEnabled() || HotZone < 0 || HotZone >= ZoneCount()) return;
  // Solid red lines 2 pixels wide on the four sides. The button skin of this panel draws its own
  // grey outline whatever frame colour it is given, so the lines are filled here.
  const TRect z = ZoneRect(HotZone);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clRed);
  for (const TRect& side : {TRect{z.Left, z.Top, z.Right, z.Top + 2}, TRect{z.Left, z.Bottom - 2, z.Right, z.Bottom},
                            TRect{z.Left, z.Top, z.Left + 2, z.Bottom}, TRect{z.Right - 2, z.Top, z.Right, z.Bottom}})
    canvas.FillRect(side);
}

void TQXImageSelector::MouseMove(TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseMove(shift, x, y);
  SetHotZone(HitTest({x, y}));
}

void TQXImageSelector::Dispatch(TMessage& message) {
  TQXCustomPanel::Dispatch(message);
  // HitTest cannot report "no zone", so the mark is removed here when the pointer leaves.
  if (message.Msg == CM_MOUSELEAVE) SetHotZone(-1);
}

std::unique_ptr<TQXImage> TQXImageSelector::RunLibrary() {
  std::unique_ptr<TQXImageDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TQXImageDialog(nullptr));
  }
  dialog->SetParent(MainWindow());
  dialog->SetTarget(this);
  dialog->SetPosition(5);
  dialog->StoreFilter = StoreFilter;
  if (dialog->ShowModal() != 1 || dialog->GetPreview() == nullptr) return nullptr;
  // The preview belongs to the dialog, which is destroyed on return, so the caller gets its own
  // copy.
  return dialog->GetPreview()->Clone();
}

void TQXImageSelector::ChooseForZone(int32_t zone) {
  // SetZoneCount can make more zones than there are parts; those extra zones have nothing to fill.
  if (zone < 0 || zone >= Image->PartCount()) return;
  std::unique_ptr<TQXImage> chosen = OnChoose ? OnChoose(this) : RunLibrary();
  // Only the source of the chosen image's first part is taken; the slot keeps its rectangle. A
  // cancelled or empty choice leaves the part as it was.
  if (chosen && !chosen->IsEmpty()) Image->Parts(zone).SetSource(chosen->FirstPart().Source);
  if (OnChange) OnChange(this);
  Invalidate();
}

void TQXImageSelector::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseUp(button, shift, x, y);
  const int32_t zone = HitTest({x, y});
  if (button == mbLeft) {
    ChooseForZone(zone);
  } else if (button == mbRight && zone < Image->PartCount()) {
    ClearPart(zone);
    // ClearPart itself raises no event, so the user's change is reported here.
    if (OnChange) OnChange(this);
  }
}

}  // namespace qx
