// The widget unit's simple cell grid, a window of RowCount visible rows onto a longer list of
// logical rows. The owner sets the vertical scroll bar's range to the number of logical rows and
// fills the cells of the visible rows; when the view scrolls, the visible cell rows move with it
// and the rows that come into view are left empty for the owner to fill (after every ScrollRows
// and RowCountChanged). Column 0 is the row-header column: it never takes the focus and, with
// FixedFirstColumn, does not scroll horizontally.
//
// Coordinates: visible rows count from 0 under the header row (row -1); the focused cell is kept in
// logical rows (the visible row plus the vertical position).
//
// Its class names are those of the grid control's unrelated classes (controls/grid/): this family
// lives in its own namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/core/image_container.h"
#include "controls/core/scroll_panel.h"
#include "controls/core/text_container.h"
#include "foundation/containers/containers.h"

namespace qx::widget_grid {

class TQXCustomGrid;
class TGridColumn;

// What PaintCell paints: the cell in visible rows, its rectangle, whether it is the focused cell.
struct TGridCellPaint {
  TCanvas* Canvas = nullptr;
  int32_t Column = 0;
  int32_t Row = 0;
  TRect Rect{};
  bool Focused = false;
};

// A column's header icons; every change repaints the column's header.
class TColumnIconList : public TQXIconList {
public:
  explicit TColumnIconList(TGridColumn* column);
  TGridColumn* Column() const { return column_; }

private:
  TGridColumn* column_;
};

class TGridColumn : public TObject {
public:
  explicit TGridColumn(TQXCustomGrid* grid);
  ~TGridColumn() override;
  TGridColumn(const TGridColumn&) = delete;
  TGridColumn& operator=(const TGridColumn&) = delete;

  TQXCustomGrid* Grid() const { return grid_; }
  int32_t Width() const { return width_; }
  // Stored only; the grid uses it from its next paint on.
  void SetWidth(int32_t width) { width_ = width; }
  // Text style 130, borders 4, 0, 4, 0, drawn in the grid's font.
  TQXTextContainer* Caption() const { return caption_.get(); }
  bool Pressed() const { return pressed_; }
  // Pressed: tsActive on the caption, image style bit 6 on the left icons.
  void SetPressed(bool value);
  // Style 9; kept with the column, not drawn by the header.
  TQXImageContainer* Image() const { return image_.get(); }
  TColumnIconList* RightIcons() const { return right_icons_.get(); }
  TColumnIconList* LeftIcons() const { return left_icons_.get(); }
  int32_t Index() const;
  void InvalidateHeader();

  // The left icons from the left edge, the right icons from the right edge (each as wide as its
  // picture at the rectangle's height, empty ones skipped, the last right one outermost), the
  // caption between them.
  virtual void DrawHeader(TCanvas& canvas, const TRect& rect);

private:
  TQXCustomGrid* grid_;
  int32_t width_ = 100;
  std::unique_ptr<TQXTextContainer> caption_;
  bool pressed_ = false;
  std::unique_ptr<TQXImageContainer> image_;
  std::unique_ptr<TColumnIconList> right_icons_;
  std::unique_ptr<TColumnIconList> left_icons_;
};

class TGridColumns : public TObjList {
public:
  TGridColumns() : TObjList(okObject) {}
  TGridColumn* Column(int32_t index) const { return ItemAs<TGridColumn>(Get(index)); }
};

class TQXCustomGrid : public TQXScrollPanel {
  QX_CLASS(TQXCustomGrid, TQXScrollPanel)

public:
  explicit TQXCustomGrid(TComponent* owner);
  ~TQXCustomGrid() override;

  TGridColumns* Columns() const { return columns_.get(); }
  int32_t GetColumnCount() const { return columns_->Count(); }
  TGridColumn* GetColumn(int32_t index) const { return columns_->Column(index); }
  // A change adds columns or frees the last ones, calls ColumnCountChanged and repaints.
  void SetColumnCount(int32_t count);
  int32_t RowHeight() const { return row_height_; }
  void SetRowHeight(int32_t height);
  int32_t RowCount() const { return row_count_; }
  // A change calls RowCountChanged and repaints.
  void SetRowCount(int32_t count);
  bool FixedFirstColumn = true;
  // The header or row-header cell under the pointer (header cells have row -1).
  TPoint HotCell{-1, -1};
  // Where the left button went down, in visible rows.
  TPoint PressedCell{-1, -1};
  // When set, popups anchor at its centre.
  TPoint AnchorCell{-1, -1};
  // In logical rows.
  TPoint FocusedCell() const { return focused_cell_; }
  // Between visible and logical rows by the vertical position; while the rows scroll (in
  // ScrollRows) the position they are scrolling to.
  // The row is kept within 0 .. vertical maximum - 1 and scrolled into the visible rows.
  void SetFocusedCell(TPoint cell);
  TPoint ToVisible(TPoint cell) const { return {cell.X, cell.Y - vert_position_}; }
  TPoint ToLogical(TPoint cell) const { return {cell.X, cell.Y + vert_position_}; }
  // 1 with FixedFirstColumn and columns, else 0.
  int32_t FixedCount() const { return FixedFirstColumn && GetColumnCount() > 0 ? 1 : 0; }
  // Client-panel coordinates of a column and a visible row (-1: the header).
  TRect GetCellRect(int32_t column, int32_t row) const;
  TPoint CellAt(TPoint point) const;
  void InvalidateCell(TPoint cell);
  // Whole rows below the header, less one.
  int32_t VisibleRowCapacity();

  // --- new virtual operations ---
  virtual void RowCountChanged() {}
  virtual void ColumnCountChanged() {}
  // The focused cell's highlight.
  virtual void PaintCell(const TGridCellPaint& info);
  // The rows' pixels move by delta rows (down when positive), the hot cell with them.
  virtual void ScrollRows(int32_t delta);

  void ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) override;
  void PaintContent(TCanvas& canvas) override;
  void GetContentSize(TSize& size) override;
  // The horizontal bar only; the owner keeps the vertical one.
  void UpdateScrollBars() override;
  void FocusChanged() override;
  TPoint GetAnchorPoint() override;
  void Dispatch(TMessage& message) override;

protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  TPoint ClientPoint(int x, int y) const { return {x - client_->Left(), y - client_->Top()}; }
  int32_t ColumnsWidth() const;
  void PaintHeader(TCanvas& canvas);
  // Keeps the focused row inside the vertical bar's page.
  void FollowFocusedRow();

  std::unique_ptr<TGridColumns> columns_;
  int32_t row_height_ = 20;
  int32_t row_count_ = 20;
  TPoint focused_cell_{1, 0};
  // The vertical bar tells of a move before it takes its new position: the rows follow this one.
  int32_t vert_position_ = 0;
};

class TQXCellGrid;

class TGridCell : public TObject {
public:
  TGridCell(TQXCustomGrid* grid, TPoint cell) : grid_(grid), cell_(cell) {}
  ~TGridCell() override;
  TGridCell(const TGridCell&) = delete;
  TGridCell& operator=(const TGridCell&) = delete;

  // Made on first use: borders 4, 0, 4, 0, style 130, drawn in the grid's font.
  TQXTextContainer* Text();
  // Made on first use: margin 2, style 9.
  TQXImageContainer* Image();
  bool HasText() const { return text_ != nullptr && !text_->IsEmpty(); }
  bool HasImage() const { return image_ != nullptr && !image_->IsEmpty(); }
  TQXCustomGrid* Grid() const { return grid_; }
  // (column, visible row).
  TPoint Cell() const { return cell_; }
  void SetCell(TPoint cell) { cell_ = cell; }

  // The picture in a square at the left (the whole cell without a text), the text right of it,
  // white on the focused cell and black elsewhere.
  virtual void Draw(const TGridCellPaint& info);

private:
  std::unique_ptr<TQXTextContainer> text_;
  std::unique_ptr<TQXImageContainer> image_;
  TQXCustomGrid* grid_;
  TPoint cell_;
};

// Keeps exactly RowCount rows of GetColumnCount cells, and an integer per visible row for the
// owner.
class TQXCellGrid : public TQXCustomGrid {
  QX_CLASS(TQXCellGrid, TQXCustomGrid)

public:
  explicit TQXCellGrid(TComponent* owner);
  ~TQXCellGrid() override;

  // Nil outside the rows and columns held.
  TGridCell* GetCell(int32_t column, int32_t row) const;
  int32_t GetRowData(int32_t row) const;
  void SetRowData(int32_t row, int32_t value);
  // Columns from 1 on grow to their widest cell text in the visible rows (plus 1 pixel).
  void AutoSizeColumns();

  void RowCountChanged() override;
  void ColumnCountChanged() override;
  void PaintCell(const TGridCellPaint& info) override;
  // The cell rows move with the pixels: rows scrolled out are freed, the rows that come into view
  // are empty, the row data moves along (zero for the new rows).
  void ScrollRows(int32_t delta) override;

private:
  void FitCells();

  std::vector<std::vector<std::unique_ptr<TGridCell>>> cells_;
  std::vector<int32_t> row_data_;
};

}  // namespace qx::widget_grid
