// TQXLevelPanel: the narrow strip at the left of a report page control that shows the selected
// item and the chain of items holding it, one column each (the outermost first), lined up with the
// items on the page; a click on a column selects that item. The captions are written upwards.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "controls/core/panel.h"

namespace qx {

class TQXReportItem;
class TQXReportPageCustom;

class TQXLevelPanel : public TQXCustomPanel {
  QX_CLASS(TQXLevelPanel, TQXCustomPanel)

public:
  struct TColumn {
    TQXReportItem* Item;
    // In the panel's pixels, set when painted.
    TRect Rect;
  };

  // A frame on the right side only, width 1, double buffered, at least 40 pixels wide, font 8.
  explicit TQXLevelPanel(TComponent* owner);
  ~TQXLevelPanel() override;

  TQXReportPageCustom* Page = nullptr;
  // The selected item first, then the items holding it (none unless exactly one is selected).
  const std::vector<TColumn>& Columns() const { return columns_; }
  // Called on every selection change; nothing while hidden. The panel widens, never narrows.
  void Rebuild();
  // A column as wide as the rotated font's height of "A" plus 1.
  int32_t ColumnWidth();
  TSize GetContentExtent() override;
  // The vertical scroll of the page not yet shown here.
  int32_t PendingScroll = 0;

protected:
  void PaintFrame(TCanvas& canvas) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void DrawUpwards(TCanvas& canvas, int32_t x, int32_t y, const std::string& text, TColor color);

  std::vector<TColumn> columns_;
  // The panel font turned by 90 degrees, made on first use.
  std::unique_ptr<TFont> rotated_font_;
};

}  // namespace qx
