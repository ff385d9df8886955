// TQXCustomGrid2: the owner-drawn grid of header columns and equally high rows of cells, over a
// scroll panel. The header is a band of real child panels (TGridColumn) of the client panel; the
// first FixedColumnCount columns are fixed, the others move with the horizontal scroll bar. The
// grid paints only cell backgrounds, lines and the current-cell highlight; what a cell shows is
// painted by DrawCell (TQXCellGrid, cell_grid.h, fills it with cell objects).
//
// Rows. The grid shows RowCount rows from the top of its rows area and never scrolls vertically by
// itself: whoever pages data through it owns the vertical bar, reads the proposed current cell in
// ValidateCurrentCell (the keyboard may propose row -1 or row RowCount: nothing is range-tested)
// and calls RowsInserted to move the rows' pixels.
//
// Geometry. Cell rectangles are in client-panel coordinates: columns lie side by side from x = 0,
// the non-fixed ones shifted left by the horizontal position; rows start at GetRowsTop (below the
// header band when it shows). Column layout mode 0 keeps the columns' widths; mode 1 shares the
// client width among them by their Weight (each column's width when it joined the grid), the
// pixels left over going one at a time to the columns in order.
//
// Horizontal scrolling moves the scrollable columns by plain window moves and scrolls only the
// client's pixels right of the fixed columns and below the header, so only the uncovered strip
// repaints.
//
// Columns join Columns when they become children of the client panel and leave it when they stop
// being one (or are freed); a column inserted into the client panel twice raises
// "Колонка повторно пытается добавиться в список".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/core/image_container.h"
#include "controls/core/scroll_panel.h"
#include "controls/core/text_container.h"
#include "foundation/containers/containers.h"

namespace qx {

class TQXCustomGrid2;
class TGridColumn;

// The fill of header columns and of the cell buttons.
constexpr TColor kGridHeaderColor = 14737632;
// Frame and fill of the current cell.
constexpr TColor kGridHighlightColor = 14706728;

// What DrawCell paints: the canvas (the client panel's, clipped to the cell), the cell and its
// rectangle in client-panel coordinates, and whether it is the current cell.
struct TGridCellPaint {
  TCanvas* Canvas = nullptr;
  int32_t Column = 0;
  int32_t Row = 0;
  TRect Rect{};
  bool Current = false;
};

// Image containers in a column header; the column repaints on every change of the list or of a
// container.
class TColumnIconList : public TQXIconList {
public:
  explicit TColumnIconList(TGridColumn* column);
  TGridColumn* Column() const { return column_; }

private:
  TGridColumn* column_;
};

// A header cell: a panel of the grid-header skin showing left icons, the caption and right icons.
// A clickable column follows the pointer while its left button is held (Pressed while inside).
class TGridColumn : public TQXCustomPanel {
  QX_CLASS(TGridColumn, TQXCustomPanel)

public:
  explicit TGridColumn(TComponent* owner);
  ~TGridColumn() override;

  // Text style 130 (centred vertically, ellipsis), borders 4, 0, 4, 0, the column's own font.
  TQXTextContainer* Caption() const { return caption_.get(); }
  TColumnIconList* LeftIcons() const { return left_icons_.get(); }
  TColumnIconList* RightIcons() const { return right_icons_.get(); }
  // Set while the column belongs to a grid's column list.
  TQXCustomGrid2* Grid() const { return grid_; }
  bool Pressed() const { return pressed_; }
  // Pressed: skin state bit 0, tsActive on the caption and image style bit 6 on every left icon.
  void SetPressed(bool value);
  bool Clickable() const { return clickable_; }
  // A clickable column tracks the pointer (option poHotTrack).
  void SetClickable(bool value);
  bool Tracking() const { return tracking_; }
  // The column's share in the proportional layout; its width when it joined the grid.
  int32_t Weight() const { return weight_; }
  void SetWeight(int32_t value) { weight_ = value; }

  // Position in the grid's columns, -1 outside a grid.
  int32_t GetIndex() const;
  void SetIndex(int32_t index);
  bool IsCurrent() const;
  // Opens the caption editor over the column; answers true.
  bool EditCaption();

  void PaintFrame(TCanvas& canvas) override;
  // After the panel's values: "Caption" when the caption was changed, "Image" (the first left
  // icon) when it exists and was changed.
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  friend class TQXCustomGrid2;

  std::unique_ptr<TQXTextContainer> caption_;
  bool pressed_ = false;
  std::unique_ptr<TColumnIconList> right_icons_;
  std::unique_ptr<TColumnIconList> left_icons_;
  TQXCustomGrid2* grid_ = nullptr;
  bool clickable_ = false;
  bool tracking_ = false;
  int32_t weight_ = 0;
};

// The grid's columns in order; the list owns nothing the grid does not free itself.
class TGridColumns : public TObjList {
public:
  TGridColumns() : TObjList(okObject) {}
  TGridColumn* Column(int32_t index) const { return ItemAs<TGridColumn>(Get(index)); }
  int32_t TotalWidth() const;
};

class TQXCustomGrid2 : public TQXScrollPanel {
  QX_CLASS(TQXCustomGrid2, TQXScrollPanel)

public:
  explicit TQXCustomGrid2(TComponent* owner);
  // Frees the columns.
  ~TQXCustomGrid2() override;

  TGridColumns* Columns() const { return columns_.get(); }
  int32_t GetColumnCount() const { return columns_->Count(); }
  // New columns (owned by the grid, children of the client panel) or the last ones freed; a change
  // calls ColumnCountChanged and repaints.
  void SetColumnCount(int32_t count);
  TGridColumn* GetColumn(int32_t index) const { return columns_->Column(index); }

  int32_t RowHeight() const { return row_height_; }
  // Stored as it is; the owner repaints.
  void SetRowHeight(int32_t height) { row_height_ = height; }
  int32_t GetRowHeight(int32_t) const { return row_height_; }
  int32_t RowCount() const { return row_count_; }
  void SetRowCount(int32_t count);
  int32_t HeaderHeight() const { return header_height_; }
  void SetHeaderHeight(int32_t height);
  bool HeaderVisible() const { return header_visible_; }
  void SetHeaderVisible(bool value);
  int32_t FixedColumnCount() const { return fixed_column_count_; }
  void SetFixedColumnCount(int32_t count);
  bool DrawLines() const { return draw_lines_; }
  void SetDrawLines(bool value);
  uint8_t ColumnLayoutMode() const { return column_layout_mode_; }
  // 0 fixed widths, 1 proportional.
  void SetColumnLayoutMode(uint8_t mode);
  // The horizontal position the scrollable columns are laid out for.
  int32_t ScrollSnapshot() const { return scroll_snapshot_; }
  bool MovingColumns() const { return moving_columns_; }
  TColor LineColor = clSilver;
  // A fixed cell equal to HotCell is painted hot; AnchorCell, when set, anchors popups. Both (-1, -1)
  // until their users set them.
  TPoint HotCell{-1, -1};
  TPoint AnchorCell{-1, -1};

  // (column, row), 0-based.
  TPoint CurrentCell() const { return current_cell_; }
  // Nothing when equal to CurrentCell; else ValidateCurrentCell may replace the proposal (no range
  // test); a result other than CurrentCell becomes current, fires CurrentCellChanged, repaints
  // both cells and scrolls the new one into view.
  void SetCurrentCell(TPoint cell);
  void SetCurrentColumn(int32_t column);

  // HeaderHeight while the header shows, else 0.
  int32_t GetRowsTop() const;
  // The client panel's inner rectangle below the header.
  TRect GetRowsRect();
  int32_t GetVisibleRowCount();
  int32_t GetFixedWidth() const;
  // Client-panel coordinates; the empty rectangle for a column outside the columns. The row is
  // not range-tested.
  TRect GetCellRect(TPoint cell);
  // The cell whose rectangle holds the client-panel point, else (-1, -1).
  TPoint CellAt(TPoint point);
  void InvalidateCell(TPoint cell);
  void InvalidateRows();
  // Horizontally only, and only for a scrollable column.
  void ScrollCellIntoView(TPoint cell);
  // Places the header columns by the layout mode.
  void RealignColumns();
  void ColumnsReordered();

  // --- new virtual operations ---
  virtual void RowCountChanged() {}
  virtual void ColumnCountChanged() {}
  // This class paints the current cell's highlight.
  virtual void DrawCell(const TGridCellPaint& info);
  // Rows at index moved by delta (inserted when positive, deleted when negative): their pixels are
  // scrolled, the current cell's hooks run on the way.
  virtual void RowsInserted(int32_t index, int32_t delta);
  // The header's layout changed (height, visibility): fires OnLayoutChange.
  virtual void GridLayoutChanged();
  // Fires OnCurrentCellChanging, which may replace the cell.
  virtual void ValidateCurrentCell(TPoint& cell);
  // Fires OnCurrentCellChange.
  virtual void CurrentCellChanged();

  TNotifyEvent OnLayoutChange;
  std::function<void(TObject* sender, TPoint& cell)> OnCurrentCellChanging;
  TNotifyEvent OnCurrentCellChange;

  // --- overrides ---
  void FocusChanged() override;
  // The centre of AnchorCell when it is set, else of the current cell.
  TPoint GetAnchorPoint() override;
  // After the panel's values: "DrawLines", "HeaderVisible", "HeaderHeight", "DefaultColumnCount"
  // (the fixed column count) and "RowHeight".
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  void ChildrenAligned(TControl* control) override;
  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;
  void PaintContent(TCanvas& canvas) override;
  void ClientResized() override;
  void GetContentSize(TSize& size) override;
  void UpdateScrollBars() override;
  void ShowingChanged() override;
  void Dispatch(TMessage& message) override;

protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  // A point of the grid's client space in the client panel's.
  TPoint ToClientPanel(int x, int y) const;

private:
  void ColumnListChanged(TGridColumn* column, bool inserted);
  void PlaceColumn(TGridColumn* column, int32_t x, int32_t width);

  std::unique_ptr<TGridColumns> columns_;
  int32_t row_height_ = 20;
  int32_t row_count_ = 20;
  TPoint current_cell_{0, 0};
  uint8_t column_layout_mode_ = 0;
  int32_t header_height_ = 20;
  int32_t scroll_snapshot_ = 0;
  bool moving_columns_ = false;
  bool header_visible_ = true;
  int32_t fixed_column_count_ = 1;
  bool draw_lines_ = true;
};

}  // namespace qx
