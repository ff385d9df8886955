// The seven standard kinds of typed property (prop_framework.h) for the ordinary values of visual
// components: text, text alignment, font name, Boolean, font size, integer and colour. Each adds
// one value, a default image, the cell form of its value and the two editors that show it
// (prop_editors.h).
//
// The cells are the stored form of property templates: two values are equal for a template exactly
// when their cells are byte-equal.
//   kind        SaveValue                        LoadValue
//   text, font  STR cell                         STR cell (nil: empty)
//   alignment   FLAGS cell of the 2 style bytes   exactly 2 data bytes ("Несовпадение размера данных")
//   Boolean     BOOL cell (-1 true, 0 false)     BOOL cell (nil: false)
//   size, int,  INT cell                         INT cell (nil: 0)
//   colour
// A cell of another type raises the cell readers' errors ("Ячейка не является строкой", ...).
//
// Setters store and notify the editors only on a real change (text compared exactly, letter case
// counting); they never fire Changed, which the editing editor or AssignAndNotify fires.
// AssignFrom takes a property of the same class; another class raises the invalid-cast error,
// except for the alignment kind, which ignores it.
//
// Colour palettes are texts of hexadecimal class-library colours separated by ",". The built-in
// palette is the sixteen standard colours; the one stored per user ("TCPropColor", "Colors")
// replaces it whenever present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forms/design/prop_framework.h"
#include "platform/font.h"

namespace qx {

class TCPropString : public TComPropCustom {
  QX_CLASS(TCPropString, TComPropCustom)

public:
  TCPropString() { Image = "caption"; }
  // The value field; editors store into it directly and then call PropChanged.
  std::string Value;
  void SetValue(const std::string& value);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

// The text style bits of a text container: 0-2 vertical (top, centre, bottom), 3-5 horizontal
// (left, centre, right); the other bits belong to the container and are left as they are.
class TCPropTextAlign : public TComPropCustom {
  QX_CLASS(TCPropTextAlign, TComPropCustom)

public:
  uint16_t Value = 0;
  void SetValue(uint16_t style);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

class TCPropTextFont : public TComPropCustom {
  QX_CLASS(TCPropTextFont, TComPropCustom)

public:
  TCPropTextFont() { Image = "types\\font"; }
  std::string Value;
  void SetValue(const std::string& font_name);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

class TCPropBoolean : public TComPropCustom {
  QX_CLASS(TCPropBoolean, TComPropCustom)

public:
  TCPropBoolean() { Image = "types\\ok"; }
  bool Value = false;
  // The tool-bar button's images: OffImage is the property's image once it is made (the named one,
  // else the default), OnImage empty unless its maker sets it.
  std::string OffImage;
  std::string OnImage;
  void SetValue(bool flag);
  void AfterConstruction() override;

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

class TCPropFontSize : public TComPropCustom {
  QX_CLASS(TCPropFontSize, TComPropCustom)

public:
  TCPropFontSize() { Image = "prop_font_size"; }
  int32_t Value = 0;  // points
  void SetValue(int32_t size);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

class TCPropInteger : public TComPropCustom {
  QX_CLASS(TCPropInteger, TComPropCustom)

public:
  TCPropInteger() { Image = "types\\NUMBERS 41"; }
  int32_t Value = 0;
  void SetValue(int32_t value);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

class TCPropColor : public TComPropCustom {
  QX_CLASS(TCPropColor, TComPropCustom)

public:
  TCPropColor() { Image = "colors"; }
  TColor Value = 0;
  void SetValue(TColor color);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

// The nine positions of the designer, 3 × row + column (rows top, centre, bottom; columns left,
// centre, right).
// The first position whose vertical and horizontal bits are both set, a style without a
// vertical bit counting as top and one without a horizontal bit as left.
int32_t TextStyleToAlignPosition(uint16_t style);
// The position's two style bits; 0 outside 0-8.
uint16_t AlignPositionToTextStyle(int32_t position);
// "format-up-left" ... "format-down-right"; empty outside 0-8.
std::string AlignPositionImage(int32_t position);

// The sixteen standard colours.
extern const char* const kBuiltinPalette;
// The stored palette when present, else the built-in one.
std::string ReadColorPalette();
// The stored palette into palette; false, palette untouched, when none is stored.
bool ReadStoredPalette(std::string& palette);
void StoreColorPalette(const std::string& palette);
// Every non-empty part between "," read as hexadecimal; a part that is not raises the conversion
// error.
std::vector<TColor> ParseColorList(const std::string& text);
// The window system's colour dialog, full form, with the palette as its custom colours (it keeps
// at most 16: a longer palette is cut). On Ok: color := the choice, palette := the dialog's custom
// colours, true. On Cancel both stay and the answer is false.
bool ExecuteColorDialog(TColor& color, std::string& palette);

}  // namespace qx
