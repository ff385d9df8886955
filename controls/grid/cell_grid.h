// TQXCellGrid: the grid of grid_control.h filled with cell objects. It keeps one TGridRow per row,
// each holding one TGridCell per column (places may be empty); a cell shows one or more values
// (picture and text) in horizontal bands, an optional background colour and a row of square
// buttons at its right edge, and hears the mouse over its area.
//
// Ownership: the grid's Rows own the rows, a row its cells, a cell its values and buttons. A cell
// belongs to one grid at a time (SetGrid) and hears that grid's font changes until it is rebound
// or freed; its texts are drawn with the grid's font unless given one of their own.
//
// Mouse: a press goes to the cell under the pointer first, then to the grid (the current cell); a
// move to the cell, then to the hint, then to the grid; a release to the grid first, then to the
// cell. A cell's button goes down on a press over it; a release over it while down clicks it once.
// Any release puts a pressed button up again, wherever it happens (released elsewhere: no click).
//
// Hints: a cell whose text was cut at its last paint shows its first value's whole text, wrapped at
// 100 characters, in the application's hint window while the pointer is over it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/core/qx_object.h"
#include "controls/grid/grid_control.h"
#include "foundation/components/signals.h"

namespace qx {

class TQXCellGrid;
class TGridCell;
class TGCButton;

// The cells of one row, indexed by column; places may be empty.
class TGridRow : public TObjList {
public:
  TGridRow() : TObjList(okObject) {}
  // Frees the owned object and the cells.
  ~TGridRow() override;

  // Nil outside the row or for an empty place.
  TGridCell* GetCell(int32_t column) const;
  // Grows the row to column + 1 and puts the cell there (an older one is freed), at (column,
  // Index) of the row's grid.
  void SetCell(int32_t column, TGridCell* cell);
  // An object freed with the row (nil: none); the previous one is freed.
  void SetOwnedObject(TObject* object) { owned_.reset(object); }
  TObject* OwnedObject() const { return owned_.get(); }

  int32_t Index = 0;
  TQXCellGrid* Grid = nullptr;

private:
  std::unique_ptr<TObject> owned_;
};

// One picture and one text stacked in a cell; both containers are made on first use and repaint
// the cell when they change.
class TGridCellValue : public TObject {
public:
  explicit TGridCellValue(TGridCell* cell) : cell_(cell) {}
  ~TGridCellValue() override;
  TGridCellValue(const TGridCellValue&) = delete;
  TGridCellValue& operator=(const TGridCellValue&) = delete;

  TGridCell* Cell() const { return cell_; }
  // Borders 4, 0, 4, 0, text style 130 (centred vertically, ellipsis).
  TQXTextContainer* GetText();
  // Margin 2, style 9.
  TQXImageContainer* GetImage();
  bool HasText() const { return text_ != nullptr && !text_->IsEmpty(); }
  bool HasImage() const { return image_ != nullptr && !image_->IsEmpty(); }
  TQXTextContainer* Text() const { return text_.get(); }
  TQXImageContainer* Image() const { return image_.get(); }

private:
  TGridCell* cell_;
  std::unique_ptr<TQXImageContainer> image_;
  std::unique_ptr<TQXTextContainer> text_;
};

// Shows the action's picture on a cell button; caption, enabled and visible are not shown.
class TGCButtonActionLink : public TQXActionLink {
  QX_CLASS(TGCButtonActionLink, TQXActionLink)

public:
  explicit TGCButtonActionLink(TGCButton* button);
  TGCButton* Button() const { return button_; }
  void SetCaption(const std::string&) override {}
  void SetEnabled(bool) override {}
  void SetVisible(bool) override {}
  void SetImageName(const std::string& address) override;
  void SetImage(TQXImage* image) override;

private:
  TGCButton* button_;
};

// A square button as high as its cell, at the cell's right edge in index order.
class TGCButton : public TQXObject {
public:
  TGCButton(TGridCell* cell, int32_t index);
  ~TGCButton() override;

  bool Down() const { return down_; }
  // Repaints the cell; the picture is drawn one pixel right and down while down.
  void SetDown(bool value);
  TGridCell* Cell() const { return cell_; }
  // Margin 1, style 9.
  TQXImageContainer* Image() const { return image_.get(); }
  int32_t Index() const { return index_; }
  // Cell-relative: left = cell width - (button count - Index) x cell height.
  TRect GetRect() const;
  // OnClick, then the action run with the button as its target.
  void Click();
  TBasicAction* Action() const { return action_link_->Action(); }
  // Takes the action's picture.
  void SetAction(TBasicAction* action);
  TGCButtonActionLink* ActionLink() const { return action_link_.get(); }
  // The button skin with its fill 14737632 around the cell's colour (or the client panel's).
  void Draw(TCanvas& canvas, const TRect& rect);
  // The button's centre in screen coordinates.
  TPoint GetAnchorPoint() override;

  TNotifyEvent OnClick;

private:
  bool down_ = false;
  TGridCell* cell_;
  std::unique_ptr<TQXImageContainer> image_;
  int32_t index_;
  std::unique_ptr<TGCButtonActionLink> action_link_;
};

class TGridCell : public TQXObject {
public:
  TGridCell();
  // Frees the values and buttons and leaves the grid's font signal.
  ~TGridCell() override;

  TQXCellGrid* Grid() const { return grid_; }
  // Leaves the old grid's font signal and hears the new one's.
  void SetGrid(TQXCellGrid* grid);
  // (column, row) in the grid.
  TPoint Position() const { return position_; }
  void SetPosition(TPoint position) { position_ = position; }
  TSignalConnections* Connections() const { return connections_.get(); }
  // 0 is none.
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // Set by each paint: the last text drawn did not fit its rectangle.
  bool TextTruncated() const { return text_truncated_; }
  // Replaces the cell's own drawing when set.
  std::function<void(TGridCell* cell, const TGridCellPaint& info)> OnDraw;

  int32_t GetValueCount() const { return values_ != nullptr ? values_->Count() : 0; }
  // The value at index, made when the place is empty.
  TGridCellValue* GetValue(int32_t index);
  TQXTextContainer* GetText() { return GetValue(0)->GetText(); }
  TQXImageContainer* GetImage() { return GetValue(0)->GetImage(); }

  int32_t GetButtonCount() const { return buttons_ != nullptr ? buttons_->Count() : 0; }
  // Frees the buttons beyond count; 0 or less empties the list. Repaints the cell.
  void SetButtonCount(int32_t count);
  // The button at index, made when the place is empty.
  TGCButton* GetButton(int32_t index);
  // The first button whose rectangle holds the cell-relative point, or nil.
  TGCButton* ButtonAt(TPoint point);

  // The grid's cell rectangle (client-panel coordinates); empty without a grid.
  TRect GetRect() const;
  void Invalidate();
  // Between cell-relative points and the screen, through the grid's client panel.
  TPoint CellToScreen(TPoint point) const;
  TPoint ScreenToCell(TPoint point) const;
  bool IsCurrentColumn() const;
  bool IsCurrentRow() const;
  // The cell's centre in screen coordinates.
  TPoint GetAnchorPoint() override;

  // The values in horizontal bands (band k from top + k h / n to top + (k + 1) h / n), each with
  // its background, picture, buttons and text.
  virtual void Draw(const TGridCellPaint& info);
  // Cell-relative points.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  // The grid's font changed: the texts lay out anew.
  void FontChanged(TObject* sender, intptr_t param);

private:
  void DrawValue(TCanvas& canvas, const TRect& band, TGridCellValue* value, bool current);

  TQXCellGrid* grid_ = nullptr;
  TPoint position_{};
  std::unique_ptr<TSignalConnections> connections_;
  TColor color_ = 0;
  std::unique_ptr<TObjList> buttons_;
  bool text_truncated_ = false;
  std::unique_ptr<TObjList> values_;
};

class TQXCellGrid : public TQXCustomGrid2 {
  QX_CLASS(TQXCellGrid, TQXCustomGrid2)

public:
  // The client panel shows hints.
  explicit TQXCellGrid(TComponent* owner);
  // Frees the rows and their cells.
  ~TQXCellGrid() override;

  // TGridRows, one per row.
  TObjList* Rows() const { return rows_.get(); }
  // When set, rebuilding the rows fills every empty place with a new cell.
  bool AutoCreateCells = false;
  TGridCell* HintCell() const { return hint_cell_; }

  // Nil outside the rows.
  TGridRow* GetRow(int32_t index) const;
  // Nil when the column or the row is outside, or the place is empty.
  TGridCell* GetCellObject(TPoint cell) const;
  TGridCell* GetCurrentCellObject() const { return GetCellObject(CurrentCell()); }
  // The cell object under a client-panel point.
  TGridCell* CellObjectAt(TPoint point);

  // Exactly RowCount rows, each row and cell told its place; with AutoCreateCells the empty places
  // get cells.
  void RebuildRows();
  // Frees every row and cell, then rebuilds.
  void ClearRows();
  // Shows the hint of a cell whose text was cut (nil, or a cell that fits: the hint goes).
  void UpdateHint(TGridCell* cell);

  void RowCountChanged() override { RebuildRows(); }
  void ColumnCountChanged() override { RebuildRows(); }
  // The highlight, then the cell's own drawing.
  void DrawCell(const TGridCellPaint& info) override;
  // The row objects first (empty rows inserted, or at most the rows there are deleted), then the
  // pixels.
  void RowsInserted(int32_t index, int32_t delta) override;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  friend class TGridCell;
  friend class TGCButton;

  std::unique_ptr<TObjList> rows_;
  TGridCell* hint_cell_ = nullptr;
  // The button the last press put down, until the release.
  TGCButton* pressed_button_ = nullptr;
};

}  // namespace qx
