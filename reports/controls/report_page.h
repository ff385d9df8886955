// The report page control: one page of a report at a zoom, with its report items (report_item.h)
// on it. Graphic reports, text-report pages, object maps and schemes draw on it, so its page
// geometry, its conversions between page units and client pixels and its selection are shared by
// all of them.
//
// Page units are tenths of a millimetre. Client pixels are coordinates on the client window (the
// scroll panel's client panel). The page's rectangle there (PageRect) is recomputed at every paint.
//
// Painting goes to one back bitmap kept between paints and sized to the client window; only the
// clip rectangle is copied to the screen. Items outside the clip are skipped.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/core/scroll_panel.h"
#include "reports/controls/report_item.h"

namespace qx {

class TBitmap;

// Bits of the page's Options.
constexpr uint8_t kPageCenterHorz = 1;
constexpr uint8_t kPageCenterVert = 2;
constexpr uint8_t kPageShadow = 4;
constexpr uint8_t kPageGrid = 8;
constexpr uint8_t kPagePrintSpaceFrame = 16;
constexpr uint8_t kPageNoMouseEditing = 32;
constexpr uint8_t kPageOutline = 64;

class TQXReportPageCustom : public TQXScrollPanel {
  QX_CLASS(TQXReportPageCustom, TQXScrollPanel)

public:
  using TSelectionEvent = std::function<void(TQXReportPageCustom* page, TQXReportItem* item, bool added)>;

  // A 2100 x 2980 portrait page, print space 100, 100, 2000, 2880, zoom 1, both scales the
  // screen scale, margin 50, options 95, grey surround, white page.
  explicit TQXReportPageCustom(TComponent* owner);
  // Tells the selection hook of every selected item (its errors are swallowed), then frees the
  // items and the back bitmap.
  ~TQXReportPageCustom() override;

  // --- filled operations ---
  void WndProc(TMessage& message) override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  void PaintContent(TCanvas& canvas) override;
  void UpdateScrollBars() override;

  // --- added operations, in slot order ---
  virtual void PaintGrid(TCanvas&, const TRect&) {}
  // Arranges the top-level items; nothing here.
  virtual void ArrangeItems(TQXReportItem*) {}
  // Drawn above the page fill, below grid and items; nothing here.
  virtual void PaintUnderlay(TCanvas&, const TRect&) {}
  virtual void ReservedHook() {}

  // --- items ---
  // Called when an item's parent becomes or stops being this page; removal does not free.
  void AddItem(TQXReportItem* item);
  void RemoveItem(TQXReportItem* item);
  int32_t GetItemCount() const { return items_->Count(); }
  const TRepItemList* Items() const { return items_.get(); }
  void RequestArrange(TQXReportItem* changed_item);
  // The top-level items, then every item of the tree (parents first) arranges its children.
  void ArrangeAll();
  bool ArrangePending() const { return arrange_pending_; }

  // --- page geometry ---
  TSize PageSize() const { return page_size_; }
  void SetPageSize(int32_t width, int32_t height);
  const TRect& PrintSpace() const { return print_space_; }
  void SetPrintSpace(const TRect& rect);
  uint8_t Orientation() const { return orientation_; }
  // Swaps the page's sides and keeps all four margins.
  void SetOrientation(uint8_t value);
  double Zoom() const { return zoom_; }
  void SetZoom(double factor);
  uint8_t ZoomMode() const { return zoom_mode_; }
  void SetZoomMode(uint8_t mode);
  // The effective zoom: Zoom in mode 0, the whole page in mode 1, the page width in mode 2.
  double GetZoom();
  double ScaleX() const { return scale_x_; }
  double ScaleY() const { return scale_y_; }
  void SetScale(double x, double y);
  double PixelsPerUnitX() const { return ppu_x_; }
  double PixelsPerUnitY() const { return ppu_y_; }
  int32_t GridStep() const { return grid_step_; }
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t pixels);
  uint8_t Options() const { return options_; }
  void SetOptions(uint8_t value);
  TColor SurroundColor = 0x808080;
  void UpdatePixelScale();
  // The smallest of 1, 2, 5, 10, 25, 50, 100, 200 ... that is at least 4 pixels on both axes.
  void UpdateGridStep();
  TRect GetPageClientRect();
  TSize GetPageSizePixels();
  const TRect& PageRect() const { return page_rect_; }

  // --- coordinates ---
  TPoint ClientToPage(TPoint point) const;
  TPoint PageToClient(TPoint point) const;
  TRect PageRectToClient(const TRect& rect) const;
  TRect ClientRectToPage(const TRect& rect) const;
  // The item's page rectangle in client pixels, right and bottom plus 1.
  TRect GetItemScreenRect(const TQXReportItem* item) const;

  // --- selection ---
  int32_t GetSelectedCount() const { return static_cast<int32_t>(selection_.size()); }
  TQXReportItem* GetSelected(int32_t index) const { return selection_[static_cast<size_t>(index)]; }
  // Deselects from the last selected to the first.
  void ClearSelection();
  // Called by the item's SetSelected.
  void AddToSelection(TQXReportItem* item);
  void RemoveFromSelection(TQXReportItem* item);
  TQXReportItem* CaptureItem() const { return capture_item_; }
  void SetCaptureItem(TQXReportItem* item) { capture_item_ = item; }
  // The item under a client point; nil until hit testing is built.
  TQXReportItem* HitTest(TPoint) { return nullptr; }
  bool Destroying() const { return destroying_; }

  // --- painting ---
  // Items in tree order clipped to the page, then with_marks the marks of the selected ones.
  void PaintItems(TCanvas& canvas, const TRect& clip_rect, bool with_marks);
  void RepaintLevelPanel() {}

  TSelectionEvent OnSelectionChange;
  std::function<void(TQXReportPageCustom* page)> OnMoveEnded;
  bool DoubleBuffered = true;
  bool ArrangeSuppressed = false;
  bool SingleSelect = false;

private:
  void PaintItemTree(TCanvas& canvas, const TRect& clip_rect, const TRepItemList* list);
  void PaintMarksTree(TCanvas& canvas, const TRect& clip_rect, const TRepItemList* list);
  void ArrangeTree(const TRepItemList* list);

  std::unique_ptr<TRepItemList> items_;
  std::vector<TQXReportItem*> selection_;
  TQXReportItem* capture_item_ = nullptr;
  TSize page_size_{2100, 2980};
  TRect print_space_{100, 100, 2000, 2880};
  uint8_t orientation_ = 0;
  double zoom_ = 1.0;
  uint8_t zoom_mode_ = 0;
  double scale_x_;
  double scale_y_;
  double ppu_x_ = 1.0;
  double ppu_y_ = 1.0;
  int32_t grid_step_ = 1;
  int32_t margin_ = 50;
  uint8_t options_ = 95;
  TRect page_rect_;
  bool arrange_pending_ = false;
  bool destroying_ = false;
  std::unique_ptr<TBitmap> back_bitmap_;
};

}  // namespace qx
