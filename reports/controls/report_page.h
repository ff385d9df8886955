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
// Editing with the mouse: a press that the platform's drag detection turns into a drag starts a
// move or resize gesture on the selected items (TQXReportMover) or a rubber band
// (TReportSelector); a press released without a drag is a click that selects. During a gesture
// nothing is repainted: the back bitmap holds the page's picture, the gesture's XOR frames (and
// the band's focus rectangle) are drawn onto it, and paints only copy from it. Items take their
// new rectangles once, when the gesture ends. Items with HandlesMouse get the mouse themselves.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/core/scroll_panel.h"
#include "foundation/containers/containers.h"
#include "reports/controls/report_item.h"

namespace qx {

class TBitmap;
class TExpander;
class TQXLevelPanel;
class TQXReportForm;
class TQXReportPageCustom;

// Bits of the page's Options.
constexpr uint8_t kPageCenterHorz = 1;
constexpr uint8_t kPageCenterVert = 2;
constexpr uint8_t kPageShadow = 4;
constexpr uint8_t kPageGrid = 8;
constexpr uint8_t kPagePrintSpaceFrame = 16;
constexpr uint8_t kPageNoMouseEditing = 32;
constexpr uint8_t kPageOutline = 64;

// One moved item: its rectangle at the start and now, in absolute page units.
struct TMoverRecord {
  TQXReportItem* Item;
  TRect StartRect;
  TRect NewRect;
};

// One move or resize gesture. Points are client pixels; the side mask is that of HandleAt (1 left,
// 2 top, 4 right, 8 bottom), 15 moving the whole rectangle. The moved edge of the first record
// snaps to the grid counted from the grid origin (the print space's left and top).
class TQXReportMover : public TCustomRecordArray {
public:
  TQXReportMover(double zoom, TPoint start, int32_t grid_step, TPoint grid_origin, uint8_t sides, double scale_x,
                 double scale_y);
  void AddItem(TQXReportItem* item);
  void Start(TPoint point);
  // Recalculates when the point changed.
  void MoveTo(TPoint point);
  // The union of the new rectangles (each taken normalised), page units; empty without records.
  TRect GetBounds() const;
  TMoverRecord* Record(int32_t index) const { return Get<TMoverRecord>(index); }
  uint8_t Sides() const { return sides_; }
  TPoint Current() const { return current_; }
  // ((d + base) / step rounded) * step - base: the moved edge lands on the grid.
  static int32_t SnapToGrid(int32_t d, int32_t base, int32_t step);

private:
  void Recalculate();

  TPoint start_;
  TPoint current_;
  uint8_t sides_;
  double zoom_;
  int32_t grid_step_;
  TPoint grid_origin_;
  double scale_x_;
  double scale_y_;
};

// The rubber band: a focus rectangle between the anchor and the current point (client pixels),
// drawn onto the page's back bitmap; drawing it twice erases it.
class TReportSelector {
public:
  TReportSelector(TQXReportPageCustom* page, TPoint point);
  ~TReportSelector();
  TReportSelector(const TReportSelector&) = delete;
  TReportSelector& operator=(const TReportSelector&) = delete;
  // Normalised.
  TRect GetRect() const;
  void MoveTo(TPoint point);
  void SetRect(const TRect& rect);

private:
  void Draw();

  TQXReportPageCustom* page_;
  TPoint anchor_;
  TPoint current_;
};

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
  void DoDblClick(const TClickInfo& info) override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  // Scrolls the client window, the level panel and the rubber band with the bar.
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;
  void PaintContent(TCanvas& canvas) override;
  void ClientResized() override;
  // Both bars hold the page's pixels plus the margin on both sides; the horizontal one shows only
  // in ZoomMode 0, the vertical one in ZoomModes 0 and 2, each only when the client is smaller.
  void UpdateScrollBars() override;

  // --- added operations, in slot order ---
  // Lines over the print space every GridStep, each tenth one stronger.
  virtual void PaintGrid(TCanvas& canvas, const TRect& clip_rect);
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
  // The item under a client point: later items over earlier ones, children over parents, and a
  // selected item's handles over any area; nil when none.
  TQXReportItem* HitTest(TPoint client_point);
  // Selects exactly the items of the tree whose screen rectangles lie wholly inside the rectangle.
  void SelectInRect(const TRect& client_rect);
  bool Destroying() const { return destroying_; }

  // --- gestures (client pixels) ---
  // Moves or resizes the selected items when the point is on a movable selected item (or on an
  // item inside one); true when the gesture started.
  bool StartMove(TPoint point);
  void DragMove(TPoint point);
  // Without cancel the items take their new rectangles.
  void EndMove(TPoint point, bool cancel);
  TQXReportMover* Mover() const { return mover_.get(); }
  TReportSelector* Selector() const { return selector_.get(); }
  // The picture the page keeps between paints; nil before the first paint.
  const TBitmap* BackBitmap() const { return back_bitmap_.get(); }

  // --- painting ---
  // Items in tree order clipped to the page, then with_marks the marks of the selected ones.
  void PaintItems(TCanvas& canvas, const TRect& clip_rect, bool with_marks);
  void RepaintLevelPanel();
  TQXLevelPanel* LevelPanel() const { return level_panel_; }

  // The page's own expander (for the items whose parent is the page), made on first use.
  TExpander* GetExpander();
  // The report form among the parents; nil when there is none.
  TQXReportForm* GetReportForm();

  TSelectionEvent OnSelectionChange;
  std::function<void(TQXReportPageCustom* page)> OnMoveEnded;
  bool DoubleBuffered = true;
  bool ArrangeSuppressed = false;
  bool SingleSelect = false;

protected:
  void Resize() override;
  void VisibleChanging() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  friend class TReportSelector;
  // The back bitmap made and sized to the client window.
  void EnsureBackBitmap();
  // The page's whole picture (without the marks of a gesture) into the back bitmap.
  void RenderBackBitmap();
  // RenderBackBitmap with the running gesture's frames or band drawn onto it again.
  void RefreshGestureBitmap();
  void PaintPicture(TCanvas& canvas, const TRect& clip);
  // Copies the back bitmap's pixels in r (client pixels) to the screen at the next paint.
  void BlitBack(const TRect& r);
  void DrawMoverFrames(bool blit, const TRect* old_bounds);
  TRect MoverBoundsOnClient() const;
  // A point of the control's own client space on the client window.
  TPoint ToClientWindow(int x, int y) const;
  // The item a mouse event goes to first: the capture item, else the item under the point.
  TQXReportItem* MouseTarget(TPoint client_point);
  // The client point in the item's own coordinates (page units).
  TPoint ToItemPoint(TQXReportItem* item, TPoint client_point) const;
  void ItemHit(const TRepItemList* list, TPoint point, bool handles, TQXReportItem*& result);
  void ClickAt(TPoint point, TShiftState shift, const TClickInfo& press_info);
  void ContextClick(TPoint point, TClickInfo info);
  void Hover(TPoint point);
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
  // While a gesture runs, paints copy from the back bitmap instead of painting.
  bool blit_only_ = false;
  // The client window scrolled during a gesture: the back bitmap is painted anew first.
  bool back_stale_ = false;
  bool updating_bars_ = false;
  // A left press waiting for the drag detection: the client point and the press's details.
  bool press_pending_ = false;
  TPoint press_point_;
  TShiftState press_shift_;
  TClickInfo press_info_;
  std::unique_ptr<TQXReportMover> mover_;
  std::unique_ptr<TReportSelector> selector_;
  std::unique_ptr<TExpander> expander_;
  TQXLevelPanel* level_panel_ = nullptr;
  TQXReportForm* report_form_ = nullptr;
};

// The page that report forms put on their tabs: it stacks the report panels by their type.
class TQXReportPage : public TQXReportPageCustom {
  QX_CLASS(TQXReportPage, TQXReportPageCustom)

public:
  explicit TQXReportPage(TComponent* owner) : TQXReportPageCustom(owner) {}
  // Run titles at the top and the bottom, then headers, main panels, first footers and footers
  // from the top, each type in list order; other items stay.
  void ArrangeItems(TQXReportItem* changed_item) override;
};

}  // namespace qx
