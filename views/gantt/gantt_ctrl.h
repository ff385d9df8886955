// The Gantt control: a tree on the left and a time chart on the right, one chart row per shown
// tree row. TQXGanttTreeCtrl holds the tree (TQXGanttTree), a spacer and the chart
// (TQXGanttPanel) in a row layout; tree and chart scroll together vertically, the chart on its own
// horizontally. A row of the chart is a TQXGanttTreeItem with its elements (TQXGanttItemElemCustom),
// of which the band (TQXGanttBand) is a coloured bar from a start to an end date with a label.
//
// The chart's header shows two scales of a preset (gantt_scales.h); dates are drawn at
// DateToPixel(lower scale, date) − GetScrollOffset. The current-date bar may be dragged
// (AllowCurDateDrag); a drag outside the chart scrolls it every 50 ms, and the date stays within
// the chart's start and end dates. The wheel scrolls the horizontal bar when it can, else the
// vertical one; a touchpad's small deltas add up to whole notches.
//
// Ownership: an item owns its elements (a slot may be empty: painting and hit walks skip it);
// a band owns its label. The panel owns its two scales. The tree an item belongs to must sit in a
// TQXGanttTreeCtrl (GetGanttPanel raises the invalid cast error otherwise). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/core/scroll_panel.h"
#include "controls/core/text_container.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "views/gantt/gantt_geometry.h"
#include "views/gantt/gantt_scales.h"

namespace qx {

class TQXGanttPanel;
class TQXGanttTreeItem;
class TTimer;

class TQXGanttItemElemCustom : public TObject {
public:
  TQXGanttItemElemCustom() = default;
  ~TQXGanttItemElemCustom() override = default;

  // The element's index in its item's list (set by PutElem).
  int32_t Lane = 0;
  TQXGanttTreeItem* Item = nullptr;
  TRect LastPainted{};

  virtual void GetBounds(TCanvas& canvas, TRect& r) = 0;
  virtual void Paint(TCanvas& canvas, const TRect& clip) = 0;
  // Repaints where the element was and where it is now (nothing outside a shown chart).
  void Changed();
};

class TQXGanttBand : public TQXGanttItemElemCustom {
public:
  TQXGanttBand();
  ~TQXGanttBand() override;

  TDateTime StartDate() const { return start_date_; }
  TDateTime EndDate() const { return end_date_; }
  TColor Color() const { return color_; }
  uint8_t LabelPos() const { return label_pos_; }
  bool ShowLabel() const { return show_label_; }
  bool ShowBar() const { return show_bar_; }
  int32_t TopPercent() const { return top_percent_; }
  int32_t BottomPercent() const { return bottom_percent_; }
  TQXTextContainer* Label() const { return label_.get(); }

  // Each does nothing for an unchanged value and calls Changed otherwise.
  void SetStartDate(TDateTime value);
  void SetEndDate(TDateTime value);
  void SetColor(TColor value);
  void SetLabelPos(uint8_t value);
  void SetShowLabel(bool value);
  void SetShowBar(bool value);
  void SetVertBounds(int32_t top_percent, int32_t bottom_percent);

  // In the chart client's coordinates, from the item's row as the tree lays it out now.
  TRect GetBarRect();
  TRect GetLabelRect(TCanvas& canvas, const TRect& bar);
  void GetBounds(TCanvas& canvas, TRect& r) override;
  void Paint(TCanvas& canvas, const TRect& clip) override;

private:
  TDateTime start_date_ = 0;
  TDateTime end_date_ = 0;
  TColor color_ = 0;
  int32_t top_percent_ = 0;
  int32_t bottom_percent_ = 0;
  std::unique_ptr<TQXTextContainer> label_;
  uint8_t label_pos_ = 1;
  bool show_label_ = true;
  bool show_bar_ = true;
};

class TQXGanttTreeItem : public TQXTreeItem {
public:
  TQXGanttTreeItem() = default;
  TQXGanttTreeItem(TObject* parent, const std::string& caption, const std::string& image_address)
      : TQXTreeItem(parent, caption, image_address) {}
  ~TQXGanttTreeItem() override;

  int32_t GetElemCount() const { return static_cast<int32_t>(elems_.size()); }
  // Nil beyond the count and for an empty slot.
  TQXGanttItemElemCustom* GetElem(int32_t index) const;
  // Takes the element (nil empties the slot); grows the list with empty slots; a replaced element
  // is freed. The element's lane is its index.
  void PutElem(int32_t index, TQXGanttItemElemCustom* elem);
  // The chart of the control that holds the item's tree; raises the invalid cast error when the
  // tree is not in a TQXGanttTreeCtrl, nil while the item is in no tree.
  TQXGanttPanel* GetGanttPanel();
  // Paints every element in index order, skipping empty slots.
  void PaintElems(TCanvas& canvas, const TRect& clip);

private:
  std::vector<std::unique_ptr<TQXGanttItemElemCustom>> elems_;
  TQXGanttPanel* panel_ = nullptr;
};

class TQXGanttTree : public TQXTree {
  QX_CLASS(TQXGanttTree, TQXTree)

public:
  explicit TQXGanttTree(TComponent* owner) : TQXTree(owner) {}
  // After the tree's own UpdateScrollBars.
  TQXNotifyEvent OnScrollRangesChanged;
  // After the tree's own selection notification, never while the tree is being destroyed (the
  // tree's OnSelectionChanged stays its owner's).
  TQXNotifyEvent OnChartSelectionChanged;
  // The vertical bar is about to move to the position.
  std::function<void(int32_t position)> OnVertScrolled;
  void UpdateScrollBars() override;
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;

protected:
  void SelectionChanged() override;
};

class TQXGanttPanel : public TQXCustomScrollPanel {
  QX_CLASS(TQXGanttPanel, TQXCustomScrollPanel)

public:
  explicit TQXGanttPanel(TComponent* owner);
  ~TQXGanttPanel() override;

  int32_t HeaderHeight() const { return header_height_; }
  void SetHeaderHeight(int32_t value) { header_height_ = value; }
  TDateTime StartDate() const { return start_date_; }
  void SetStartDate(TDateTime value);
  TDateTime EndDate() const { return end_date_; }
  void SetEndDate(TDateTime value);
  TDateTime CurrentDate() const { return current_date_; }
  // Repaints and fires OnCurDateChanged on a change.
  void SetCurrentDate(TDateTime value);
  TColor CurDateColor() const { return cur_date_color_; }
  void SetCurDateColor(TColor value);
  bool Striped() const { return striped_; }
  void SetStriped(bool value);
  int32_t LeftMargin() const { return left_margin_; }
  int ScalePreset() const { return preset_; }
  // A value outside 0..9 only repaints.
  void SetScalePreset(int preset);
  TScaleInfo* UpperScale() const { return upper_.get(); }
  TScaleInfo* LowerScale() const { return lower_.get(); }
  bool ScalesPrepared() const { return scales_prepared_; }
  bool Dragging() const { return dragging_; }
  TDateTime DragDate() const { return drag_date_; }
  TTimer* AutoScrollTimer() const { return auto_scroll_timer_; }
  TQXGanttTree* Tree() const { return tree_; }

  void PrepareScales();
  void ScrollToDate(TDateTime date);
  int64_t GetScrollOffset() const;
  TDateTime GetViewStartDate();
  // x in the panel's coordinates.
  TDateTime GetDateAtX(int32_t x);
  // Client x of a date.
  int64_t DateToClientX(TDateTime date);
  // Over every Gantt item of the tree, expanded or not; see TGanttDateRange.
  void GetBandsDateRange(TDateTime& earliest, TDateTime& latest);
  void AttachTree(TQXGanttTree* tree);
  // The client's inner rectangle without the header.
  TRect GetChartRect();
  TRect GetCurDateBarRect(TDateTime date);
  TDateTime DragDateAt(int32_t x);
  void AutoScrollStep();

  TQXNotifyEvent OnScrollRangesChanged;
  TQXNotifyEvent OnCurDateChanged;
  bool AllowCurDateDrag = false;

  void PaintContent(TCanvas& canvas) override;
  void ClientResized() override;
  void UpdateScrollBars() override;
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;
  void Dispatch(TMessage& message) override;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void PaintHeader(TCanvas& canvas, const TRect& clip);
  void FreeAutoScrollTimer();
  TPoint ClientOrigin() const;

  int32_t header_height_ = 40;
  TDateTime start_date_;
  TDateTime end_date_;
  std::unique_ptr<TScaleInfo> upper_;
  std::unique_ptr<TScaleInfo> lower_;
  bool scales_prepared_ = false;
  int preset_ = tsDays;
  TQXGanttTree* tree_ = nullptr;
  bool striped_ = false;
  int32_t left_margin_ = 20;
  TDateTime current_date_ = 0;
  bool dragging_ = false;
  TDateTime drag_date_ = 0;
  int32_t grab_offset_ = 0;
  TColor cur_date_color_ = 0xC0C0C0;
  TTimer* auto_scroll_timer_ = nullptr;
  TWheelSteps wheel_;
};

class TQXGanttTreeCtrl : public TQXCustomPanel {
  QX_CLASS(TQXGanttTreeCtrl, TQXCustomPanel)

public:
  explicit TQXGanttTreeCtrl(TComponent* owner);

  TQXGanttTree* Tree() const { return tree_; }
  TQXSpacer* Spacer() const { return spacer_; }
  TQXGanttPanel* Panel() const { return panel_; }
  bool ShowColumns() const { return show_columns_; }
  void SetShowColumns(bool value);

  // The inherited values, then "SpacerPos" (INT) and "CurDateColor" (INT).
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;

  // Both horizontal bars shown when either can scroll; the chart's vertical range from the tree's.
  void SyncScrollBars();
  // One vertical bar (the tree's or the chart's) moves: the other follows.
  void SyncVertScroll(TQXCustomScrollBar* from, int32_t position);

private:
  TQXGanttTree* tree_ = nullptr;
  TQXSpacer* spacer_ = nullptr;
  TQXGanttPanel* panel_ = nullptr;
  bool show_columns_ = false;
  bool syncing_ = false;
};

}  // namespace qx
