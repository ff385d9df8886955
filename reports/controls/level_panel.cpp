/*
 * Collects the selected item and its parents into columns, then paints them and turns clicks on
 * them back into selections. Rebuild fills the list from the selected item outwards, PaintFrame
 * walks it backwards and stores each column's rectangle, and MouseUp tests clicks against those
 * stored rectangles. The list holds bare item pointers, so it has to be rebuilt before a listed
 * item goes away.
 */
#include "reports/controls/level_panel.h"

#include <algorithm>

#include "foundation/graphics/geometry.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"

namespace qx {

TQXLevelPanel::TQXLevelPanel(TComponent* owner) : TQXCustomPanel(owner) {
  SetSides({fsRight});
  SetFrameWidth(1);
  SetDoubleBuffered(true);
  Constraints()->SetMinWidth(40);
  Font()->SetSize(8);
}

TQXLevelPanel::~TQXLevelPanel() = default;

int32_t TQXLevelPanel::ColumnWidth() {
  // The font is copied from the panel once. DrawUpwards uses it without a check and relies on
  // PaintFrame having called this method first.
  if (rotated_font_ == nullptr) {
    rotated_font_ = std::make_unique<TFont>();
    rotated_font_->Assign(Font());
  }
  TBitmap measure(1, 1);
  measure.Canvas()->Font()->Assign(rotated_font_.get());
  return measure.Canvas()->TextHeight("A") + 1;
}

TSize TQXLevelPanel::GetContentExtent() {
  // PaintFrame starts the columns 4 pixels in, which the 8 allows for: three columns of 14 ask for
  // 50.
  return {ColumnWidth() * static_cast<int32_t>(columns_.size()) + 8, 0};
}

void TQXLevelPanel::Rebuild() {
  if (!Visible()) return;
  columns_.clear();
  if (Page != nullptr && Page->GetSelectedCount() == 1)
    for (TQXReportItem* item = Page->GetSelected(0); item != nullptr; item = item->GetParentItem())
      columns_.push_back({item, {}});
  const int32_t width = GetMinSize().cx;
  if (width > Constraints()->MinWidth()) {
    Constraints()->SetMinWidth(width);
    ConstraintsChanged();
  }
  if (Layout() != nullptr) Layout()->Realign();
  Invalidate();
}

// (x, y) is where the text begins, at its lower left once turned. A text 30 wide and 10 high drawn
// at (5, 100) covers x 5 to 14 and y 71 to 100.
void TQXLevelPanel::DrawUpwards(TCanvas& canvas, int32_t x, int32_t y, const std::string& text, TColor color) {
  // The text is drawn level into a bitmap and its dark pixels turned a quarter to the left:
  // (u, v) of the level text lands at (x + v, y - u).
  TBitmap level(1, 1);
  TCanvas& c = *level.Canvas();
  c.Font()->Assign(rotated_font_.get());
  const TSize extent = c.TextExtent(text);
  if (extent.cx <= 0 || extent.cy <= 0) return;
  level.SetSize(extent.cx, extent.cy);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clWhite);
  c.FillRect({0, 0, extent.cx, extent.cy});
  c.Font()->SetColor(clBlack);
  c.Brush()->SetStyle(bsClear);
  c.TextOut(0, 0, text);
  for (int32_t v = 0; v < extent.cy; ++v) {
    // Four bytes a pixel are read, and one channel is enough for black text on white. Light pixels
    // are skipped, so the column's colour stays visible behind the letters.
    const uint8_t* row = level.ScanLine(v);
    for (int32_t u = 0; u < extent.cx; ++u)
      if (row[u * 4 + 1] < 128) canvas.SetPixel(x + v, y - u, color);
  }
}

void TQXLevelPanel::PaintFrame(TCanvas& canvas) {
  TQXCustomPanel::PaintFrame(canvas);
  if (Page == nullptr || columns_.empty()) return;
  const int32_t w = ColumnWidth();
  const TRect inner = GetInnerRect();
  // The columns line up with the items on the page's client window.
  const int32_t dy = Page->ClientPanel()->Top() - Top();
  TBitmap measure(1, 1);
  measure.Canvas()->Font()->Assign(rotated_font_.get());
  const int32_t text_height = measure.Canvas()->TextHeight("A");
  int32_t x = inner.Left + 4;
  // x advances in the loop header, so a column without a caption still takes up its width.
  for (auto it = columns_.rbegin(); it != columns_.rend(); ++it, x += w) {
    TQXReportItem* item = it->Item;
    const TRect& s = item->ScreenRect();
    it->Rect = {x, s.Top + dy, x + w, s.Bottom + dy};
    const TRect& r = it->Rect;
    const bool selected = item == columns_.front().Item;
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(item->Color());
    canvas.Pen()->SetColor(clBlack);
    canvas.Pen()->SetStyle(psSolid);
    canvas.Pen()->SetWidth(selected ? 2 : 1);
    // The selected item's outline is 2 pixels wide and is moved in by one.
    const int32_t shift = selected ? 1 : 0;
    canvas.Rectangle(r.Left + shift, r.Top + shift, r.Right + 1 + shift, r.Bottom + 1 + shift);
    canvas.Pen()->SetWidth(1);
    if (item->Caption.empty()) continue;
    const int32_t height = r.Bottom - r.Top, text_width = measure.Canvas()->TextWidth(item->Caption);
    const int32_t text_x = r.Left + (w - text_height - 1) / 2 + 1;
    // A caption that fits is centred: 40 pixels in a column 100 high start 30 above its bottom. A
    // longer one is written in white above the column, from just over its top edge.
    if (text_width < height - 1) {
      DrawUpwards(canvas, text_x, r.Bottom - (height - text_width) / 2, item->Caption, clBlack);
    } else {
      DrawUpwards(canvas, text_x, r.Top - 1, item->Caption, clWhite);
    }
  }
}

void TQXLevelPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseUp(button, shift, x, y);
  if (Page == nullptr) return;
  for (const TColumn& column : columns_) {
    if (!RectHoldsPoint(column.Rect, {x, y})) continue;
    // Taken out of the column first, because a selection change can call Rebuild, which clears
    // columns_ and leaves column dangling. For the same reason the method returns instead of going
    // on with the loop.
    TQXReportItem* item = column.Item;
    Page->ClearSelection();
    item->SetSelected(true);
    return;
  }
}

}  // namespace qx
