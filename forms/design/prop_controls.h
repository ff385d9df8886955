// The controls that the standard property editors (prop_editors.h) stand on; they know nothing of
// properties.
//
// TQXSimpleGrid: a grid of self-drawing cells (a sparse matrix that owns them), its rows sharing
// the height while FitRows is set; the pick-list of the text-align and colour buttons.
// TFontCombobox: the installed screen fonts, each shown in its own face, or only the ten fonts
// chosen last (per user: "FontComboBox", "LastFonts", one name a line, the most recent last) with
// "Еще шрифты >>>", which re-opens the list with every font through a deferred call.
// TColorButton: a button showing a colour that drops down the palette as a grid of colour cells
// and "Другой цвет" (the colour dialog); TColorCombo: a combo box of colour items.
//
// The palette (std_props.h) is shared: a change made in one control is seen by the others the next
// time they fill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_container.h"
#include "controls/grid/grid_control.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/tree_items.h"
#include "platform/font.h"

namespace qx {

class TSimpleCell : public TObject {
public:
  virtual void Draw(const TGridCellPaint&) {}
};

// An image drawn with margin 1, fitted keeping its proportions, and an integer.
class TIconCell : public TSimpleCell {
public:
  TIconCell(const std::string& image_address, int32_t data);
  int32_t Data = 0;
  TQXImageContainer* Image() const { return image_.get(); }
  void Draw(const TGridCellPaint& info) override;

private:
  std::unique_ptr<TQXImageContainer> image_;
};

// The cell filled with its colour; the current one outlined black, white, black from its edge in.
class TColorCell : public TSimpleCell {
public:
  explicit TColorCell(TColor color) : Color(color) {}
  TColor Color = 0;
  void Draw(const TGridCellPaint& info) override;
};

class TQXSimpleGrid : public TQXCustomGrid2 {
  QX_CLASS(TQXSimpleGrid, TQXCustomGrid2)

public:
  // No header, no fixed column, columns sharing the width, FitRows set. A click in the grid fires
  // OnClick with the grid as sender.
  explicit TQXSimpleGrid(TComponent* owner);
  ~TQXSimpleGrid() override;

  // The grid takes the cell; a cell already there is freed. Nil empties the place.
  void SetCell(int32_t column, int32_t row, TSimpleCell* cell);
  TSimpleCell* GetCell(int32_t column, int32_t row) const;
  // The cell at the current position, nil when none.
  TSimpleCell* CurrentCellObject() const;
  void ClearCells();
  bool FitRows() const { return fit_rows_; }
  void SetFitRows(bool value);

  void DrawCell(const TGridCellPaint& info) override;
  void ClientResized() override;
  void RowCountChanged() override;
  void PaintContent(TCanvas& canvas) override;

private:
  // Row height := the rows' height divided by the row count (at least 0); no change without rows.
  // FitRowHeightNow answers whether it changed, FitRowHeight repaints when it did.
  bool FitRowHeightNow();
  void FitRowHeight();
  std::vector<std::vector<std::unique_ptr<TSimpleCell>>> cells_;
  bool fit_rows_ = true;
};

class TFontCombobox : public TQXComboBox {
  QX_CLASS(TFontCombobox, TQXComboBox)

public:
  explicit TFontCombobox(TComponent* owner);
  // Revokes a pending re-opening.
  ~TFontCombobox() override;

  static constexpr int32_t kRecentShown = 10;
  static constexpr int64_t kMoreFontsData = 1;

  // The most recent last.
  const std::vector<std::string>& Recent() const { return recent_; }
  bool ShowAll() const { return show_all_; }
  bool Dirty() const { return dirty_; }

  // An item captioned name, data 0, its text in a font of that name, size 10.
  TQXComboItem* AddFont(const std::string& name);
  // Every installed font (ShowAll, or no recent font), or the ten most recent installed ones, the
  // newest first, and "Еще шрифты >>>"; the selected caption selected again; Recent stored when it
  // lost names.
  void Fill();
  // The first item captioned exactly name; an absent name is added at the top and selected; an
  // empty name selects nothing.
  void SelectFont(const std::string& name);

  // Fills first when the list is empty or shows only the recent fonts.
  void DropDown() override;
  // "Еще шрифты >>>" shows every font and re-opens the list after the current message.
  void Choose() override;
  // The closed combo shows the chosen font in its face, and the name moves to the end of Recent.
  void ItemChanged() override;

  // The deferred re-opening.
  void Reopen();

private:
  void ReadRecent();
  void StoreRecent();

  std::vector<std::string> recent_;
  bool show_all_ = false;
  bool dirty_ = false;
  int32_t reentry_ = 0;
  std::unique_ptr<TFont> face_font_;
};

class TColorButton : public TQXCustomComboButton {
  QX_CLASS(TColorButton, TQXCustomComboButton)

public:
  explicit TColorButton(TComponent* owner);
  ~TColorButton() override;

  // The built-in palette until a stored one is read.
  std::string Palette;
  TColor Color() const { return color_; }
  // Nothing when equal; else stored, repainted, OnChange.
  void SetColor(TColor value);
  TNotifyEvent OnChange;
  TQXImageContainer* OverImage() const { return over_image_.get(); }
  TQXSimpleGrid* PaletteGrid() const { return grid_; }
  TQXButton* OtherColorButton() const { return other_button_; }

  // The stored palette, when there is one, into Palette, and Palette into the grid: k × k cells, k the smallest whole
  // number not below the square root of the count, black after the last colour.
  void FillPalette();
  // The colour dialog; on Ok the colour, the stored palette and the grid follow.
  void ChooseOtherColor();

  void DropDown() override;
  void PaintFrame(TCanvas& canvas) override;

private:
  void GridClicked();

  TColor color_ = 0;
  std::unique_ptr<TQXImageContainer> over_image_;
  TQXSimpleGrid* grid_ = nullptr;
  TQXButton* other_button_ = nullptr;
};

// A colour drawn as a rectangle of Width × Height centred in its place, 4 pixels smaller on
// every side, black frame.
class TColorValue : public TQXCustomItemValue {
public:
  explicit TColorValue(TColor color) : color_(color) {}
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetSize(int32_t width, int32_t height);

  void Draw(TCanvas& canvas, const TRect& r) override;
  void Measure(TCanvas& canvas, int32_t& width, int32_t& height) override;

private:
  TColor color_ = 0;
  int32_t width_ = 50;
  int32_t height_ = 20;
};

class TColorItem : public TQXComboItem {
public:
  TColorItem(TObject* parent, TColor color);
  TColorValue* ColorValue();
};

class TColorCombo : public TQXComboBox {
  QX_CLASS(TColorCombo, TQXComboBox)

public:
  explicit TColorCombo(TComponent* owner);

  // An item without caption or image, data the colour, a colour value as wide as the combo's
  // inside and 20 high.
  TQXComboItem* AddColor(TColor color);
  // The first item of that colour; nil when none.
  TQXComboItem* FindColor(TColor color) const;

  // Repaints, then OnChange.
  void ItemChanged() override;
  // The selected item's values drawn into the face from the left, each as wide as it measures.
  void PaintFrame(TCanvas& canvas) override;

protected:
  // Every colour value takes the new inner width.
  void Resize() override;

private:
  int32_t InnerWidth();
};

}  // namespace qx
