// Report items: the windowless visual objects laid on a report page control (report_page.h) or
// inside another report item. Items form a tree; each rectangle is in page units (tenths of a
// millimetre) relative to its parent's top-left corner. An item carries its geometry, background,
// frame, stacking order and alignment inside its parent, its selection with sizing handles,
// keyboard nudging and its persistence as named values.
//
// The logical parent is the one its properties object keeps (Properties()->SetParent): a page or
// another item. The page owns its top-level items and an item its children: freeing the owner
// frees them. Callers set the parent through the properties object, never through AddChild.
//
// The screen scale (pixels per page unit at zoom 100 %) is one process-wide value: the full
// screen width in pixels over the display width of controls/core/report_display.h.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/qx_object.h"
#include "controls/core/skins.h"
#include "foundation/components/signals.h"

namespace qx {

class TExpander;
class TQXReportItem;
class TQXReportPageCustom;

// The nearest integer, halves to even: how page units become pixels.
int32_t ReportRound(double value);

// Pixels per page unit at zoom 100 %, computed at first use.
double ReportScreenScale();
// The pen style that draws a frame style: dotted, dashed, dash-dot-dot for the long dash,
// dash-dot, otherwise solid.
TPenStyle PenStyleOf(TFrameStyle style);

// Recomputes it from the screen width and the display size (at login and when the screen changed).
void UpdateScreenScale();

// An owning list of report items in drawing order (later items are drawn over earlier ones).
class TRepItemList {
public:
  TRepItemList() = default;
  // Frees the items from the last to the first; each one leaves the list as it goes.
  ~TRepItemList();
  TRepItemList(const TRepItemList&) = delete;
  TRepItemList& operator=(const TRepItemList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TQXReportItem* operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }
  int32_t IndexOf(const TQXReportItem* item) const;
  void Add(TQXReportItem* item) { items_.push_back(item); }
  // Takes the item out without freeing it.
  void Remove(const TQXReportItem* item);
  void Move(int32_t from, int32_t to);
  const std::vector<TQXReportItem*>& Items() const { return items_; }

private:
  std::vector<TQXReportItem*> items_;
};

// The item at a 0-based index of a child list or of a page's item list; nil out of range or
// without a list.
TQXReportItem* ReportItemAt(const TRepItemList* list, int32_t index);

// The properties object of a report item: saving and loading go to the item's own record.
class TQXReportProps : public TQXProperties {
public:
  explicit TQXReportProps(TQXReportItem* item);
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
};

// Align codes.
constexpr uint8_t kAlignNone = 0;
constexpr uint8_t kAlignTop = 1;
constexpr uint8_t kAlignClient = 2;
constexpr uint8_t kAlignBottom = 3;

// Bits of StoredProperties, in the order SaveToRecord writes them.
constexpr uint16_t kStoreBounds = 1;
constexpr uint16_t kStoreColor = 2;
constexpr uint16_t kStoreFrameStyle = 4;
constexpr uint16_t kStoreFrameColor = 8;
constexpr uint16_t kStoreFrameWidth = 16;
constexpr uint16_t kStoreFrameSides = 32;
constexpr uint16_t kStoreTransparent = 64;
constexpr uint16_t kStoreOrder = 128;
constexpr uint16_t kStoreAlign = 256;
constexpr uint16_t kStoreMultiPrint = 512;
constexpr uint16_t kStoreAll = 1023;

class TQXReportItem : public TQXObject {
public:
  using TItemEvent = std::function<void(TQXReportItem* item)>;
  using TBoundsEvent = std::function<void(TQXReportItem* item, TRect& rect)>;

  // 0, 0, 100, 100; white; a black solid frame of width 2 on all four sides; all ten values stored.
  TQXReportItem();
  // Holds the lock, frees the children, deselects, repaints (unless the page is going), leaves
  // the parent, frees the signals.
  ~TQXReportItem() override;

  // --- the seven of TQXObject ---
  void PropertiesChanging(int32_t code) override;
  void PropertiesChanged(int32_t code) override;
  TPoint GetAnchorPoint() override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;

  // --- added operations, in slot order ---
  // Stacks the aligned children: by ascending Order from 0, tops from the top and bottoms from the
  // bottom in list order, then client children in the room between.
  virtual void ArrangeChildren(TQXReportItem* changed_child);
  // Background (unless Transparent) and frame (when FrameWidth > 0) into ScreenRect.
  virtual void Paint(TCanvas& canvas, const TRect& clip_rect);
  virtual TPoint ReservedPoint() { return {0, 0}; }
  // The properties' click hook, then Clicked.
  virtual void Click(const TClickInfo& info);
  virtual void DblClick(const TClickInfo&) {}
  // Item coordinates. The base takes and gives back the page's mouse capture.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState, int32_t, int32_t) {}
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void SelectionChanged();
  virtual void ChildrenChanged();
  // Arrow keys (a key-down, or a system key-down while Alt is held): move by the page's grid
  // step (1 with Alt); with Shift, resize the right or bottom edge, never below a zero size.
  virtual void KeyDown(TMessage& message);
  virtual void ReservedHook1() {}
  // The room the content needs, in page units.
  virtual TSize GetContentExtent() { return {0, 0}; }
  virtual void ReservedHook2() {}

  // --- tree ---
  void AddChild(TQXReportItem* child);
  void RemoveChild(TQXReportItem* child);
  TQXReportItem* GetParentItem() const;
  TQXReportPageCustom* GetPage();
  int32_t GetChildCount() const { return children_ == nullptr ? 0 : children_->Count(); }
  const TRepItemList* Children() const { return children_.get(); }
  TRepItemList* GetSiblings();
  void SetIndex(int32_t new_index);

  // --- geometry (page units) ---
  const TRect& BoundsRect() const { return bounds_; }
  void SetBoundsRect(const TRect& rect);
  TRect GetLocalRect() const;
  TRect GetPageRect() const;
  static TPoint ItemToPage(const TQXReportItem* item, TPoint point);
  static TPoint PageToItem(const TQXReportItem* item, TPoint point);
  // Page coordinates in; OnBoundsChanging may change the rectangle on its way.
  void SetPageBounds(const TRect& rect);

  // --- client pixels ---
  const TRect& ScreenRect() const { return screen_rect_; }
  void SetScreenRect(const TRect& rect);
  // ScreenRect widened by the half of the frame that lies outside it.
  TRect GetDisplayRect();
  // The display rectangle, united with the handles while selected.
  TRect GetPaintRect();
  const std::vector<TRect>& Handles() const { return handles_; }
  bool HasCornerHandles() const { return handles_.size() == 8; }
  // HandleSides AND the mask of the first handle holding the point; 0 off the handles.
  uint8_t HandleAt(TPoint client_point) const;
  // The frame pen's width in pixels on the page now.
  int32_t FramePenWidth();

  // --- look ---
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TFrameStyle FrameStyle() const { return frame_style_; }
  void SetFrameStyle(TFrameStyle value);
  TColor FrameColor() const { return frame_color_; }
  void SetFrameColor(TColor value);
  int32_t FrameWidth() const { return frame_width_; }
  void SetFrameWidth(int32_t value);
  TSkinBoxSides FrameSides() const { return frame_sides_; }
  void SetFrameSides(TSkinBoxSides value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  uint8_t CursorKind() const { return cursor_kind_; }
  void SetCursorKind(uint8_t value) { cursor_kind_ = value; }
  uint8_t HandleSides() const { return handle_sides_; }
  void SetHandleSides(uint8_t bits);

  // --- arrangement ---
  int32_t Order() const { return order_; }
  void SetOrder(int32_t value);
  uint8_t Align() const { return align_; }
  void SetAlign(uint8_t code);
  void BeginUpdate() { ++update_lock_; }
  void EndUpdate();
  int32_t UpdateLock() const { return update_lock_; }
  bool ArrangePending() const { return arrange_pending_; }
  void ClearArrangePending() { arrange_pending_ = false; }
  void UpdateLayout();
  void ArrangeOwnChildren(TQXReportItem* changed_child);
  void RequestParentArrange();

  // --- selection and painting ---
  bool Selected() const { return selected_; }
  void SetSelected(bool flag);
  TQXReportItem* GetSelectedOwner();
  void Invalidate();
  void InvalidateMarks();
  void PaintMarks(TCanvas& canvas, const TRect& clip_rect);
  void DrawFrame(TCanvas& canvas, const TRect& rect, TSkinBoxSides sides, int32_t width, TFrameStyle style);
  void SetMouseCapture(bool flag);

  // --- report generation ---
  void ClearPrinted();
  // The item's expander (expander.h), made on first use; Expander answers nil before.
  TExpander* GetExpander();
  TExpander* Expander() const { return expander_.get(); }

  TSignal* BoundsChanging() const { return bounds_changing_.get(); }
  TSignal* BoundsChanged() const { return bounds_changed_.get(); }
  TSignal* Clicked() const { return clicked_.get(); }

  TItemEvent OnSelectionChanged;
  TItemEvent OnChildrenChanged;
  TBoundsEvent OnBoundsChanging;

  bool MultiPrint = false;
  std::string Caption;
  uint16_t StoredProperties = kStoreAll;
  bool Movable = true;
  bool HitTestable = true;
  bool HandlesMouse = false;
  bool ArrangeSuppressed = false;
  bool HasGrowingContent = false;
  bool Printed = false;

protected:
  std::unique_ptr<TQXProperties> CreateProperties() override;
  // Rebuilds the sizing handles from ScreenRect, the selection and HandleSides.
  void UpdateHandles();
  // The page exists and its client window has a handle.
  bool CanRepaint();

private:
  void Join();
  void Leave();
  bool ArrangeBlocked() const;

  TRect bounds_{0, 0, 100, 100};
  TColor color_ = 0xFFFFFF;
  TFrameStyle frame_style_ = fsSolid;
  TColor frame_color_ = 0;
  int32_t frame_width_ = 2;
  TSkinBoxSides frame_sides_ = kAllSides;
  bool transparent_ = false;
  int32_t order_ = 0;
  uint8_t align_ = kAlignNone;
  uint8_t cursor_kind_ = 0;
  uint8_t handle_sides_ = 15;
  bool selected_ = false;
  TRect screen_rect_;
  std::vector<TRect> handles_;
  std::unique_ptr<TRepItemList> children_;
  int32_t update_lock_ = 0;
  bool arrange_pending_ = false;
  TQXReportPageCustom* page_ = nullptr;
  std::unique_ptr<TSignal> bounds_changing_;
  std::unique_ptr<TSignal> bounds_changed_;
  std::unique_ptr<TSignal> clicked_;
  std::unique_ptr<TExpander> expander_;
};

}  // namespace qx
