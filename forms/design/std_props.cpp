/*
 * Keeps the values of the visual properties (text, alignment, font, flags, numbers, colours) and
 * supplies the alignment and palette helpers for them. Assigning and loading both end in SetValue,
 * which stores and notifies the editors only on a real change. SaveValue packs the value into a
 * cell that LoadValue of the same class unpacks, so the two must change together. The palette
 * travels as comma-separated hexadecimal text: read from the configuration store or the built-in
 * list, parsed into colours for the colour dialog, and joined again when the dialog is accepted.
 */
#include "forms/design/std_props.h"

#include <cmath>
#include <cstdint>

#include "forms/design/prop_editors.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "platform/ui/common_dialogs.h"

namespace qx {

namespace {

// The source as the kind's own class (or a descendant of it), or nil for another class.
template <class P>
const P* SameKind(const TComPropCustom& source) {
  return dynamic_cast<const P*>(&source);
}

// For properties that refuse a foreign source: the exception leaves before SetValue runs, so the
// target keeps its old value. The dereference relies on RaiseInvalidCast not returning.
template <class P>
const P& SameKindOrRaise(const TComPropCustom& source) {
  const P* same = SameKind<P>(source);
  if (same == nullptr) RaiseInvalidCast();
  return *same;
}

// The common body of the setters. An equal value returns early, so setting the same value twice
// notifies once. The field is written before NotifyEditors, so an editor that reads the property
// during the notification finds the new value.
template <class V>
void Store(TComPropCustom& prop, V& field, const V& value) {
  if (field == value) return;
  field = value;
  prop.NotifyEditors();
}

struct TAlignPosition {
  const char* image;
  uint16_t bits;
};

// The index is the position, row by row from the top left. Bits 1, 2 and 4 choose top, middle and
// bottom; 8, 16 and 32 choose left, centre and right. So 34 = 32 + 2 is the right end of the
// middle row. The order matters to both conversions below.
constexpr TAlignPosition kAlignPositions[9] = {
    {"format-up-left", 9},    {"format-up-center", 17},    {"format-up-right", 33},
    {"format-left", 10},      {"format-center", 18},       {"format-right", 34},
    {"format-down-left", 12}, {"format-down-center", 20},  {"format-down-right", 36},
};

// Reading and writing share this store and name; changing either leaves palettes already stored
// unread.
constexpr const char* kPaletteStore = "TCPropColor";
constexpr const char* kPaletteName = "Colors";

}  // namespace

// --- text ---

void TCPropString::SetValue(const std::string& value) { Store(*this, Value, value); }
void TCPropString::AssignFrom(const TComPropCustom& source) { SetValue(SameKindOrRaise<TCPropString>(source).Value); }
TCellHolder TCPropString::SaveValue() const { return TCellHolder(StrCell(Value)); }
void TCPropString::LoadValue(const PCell cell) { SetValue(CellToStr(cell)); }
TListPropEditor* TCPropString::CreateListEditor() { return new TStringListEditor(); }
TTBPropEditor* TCPropString::CreateToolbarEditor() { return new TStringTBEditor(); }

// --- text alignment ---

void TCPropTextAlign::SetValue(uint16_t style) { Store(*this, Value, style); }

void TCPropTextAlign::AssignFrom(const TComPropCustom& source) {
  // Unlike the other properties here, a source of another class is ignored instead of raising.
  if (const TCPropTextAlign* same = SameKind<TCPropTextAlign>(source)) SetValue(same->Value);
}

TCellHolder TCPropTextAlign::SaveValue() const {
  // Low byte first, whatever the machine's byte order: style 0x0112 is saved as 0x12, 0x01.
  // LoadValue puts them together in the same order.
  const uint8_t bytes[2] = {static_cast<uint8_t>(Value & 0xFF), static_cast<uint8_t>(Value >> 8)};
  return TCellHolder(FlagsCell(bytes, 2));
}

void TCPropTextAlign::LoadValue(const PCell cell) {
  // Zeroed first, so a byte that CellReadData does not fill counts as no flags.
  uint8_t bytes[2] = {0, 0};
  CellReadData(cell, bytes, 2);
  SetValue(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

TListPropEditor* TCPropTextAlign::CreateListEditor() { return new TTextAlignListEditor(); }
TTBPropEditor* TCPropTextAlign::CreateToolbarEditor() { return new TTextAlignTBEditor(); }

// --- font name ---

void TCPropTextFont::SetValue(const std::string& font_name) { Store(*this, Value, font_name); }
void TCPropTextFont::AssignFrom(const TComPropCustom& source) {
  SetValue(SameKindOrRaise<TCPropTextFont>(source).Value);
}
TCellHolder TCPropTextFont::SaveValue() const { return TCellHolder(StrCell(Value)); }
void TCPropTextFont::LoadValue(const PCell cell) { SetValue(CellToStr(cell)); }
TListPropEditor* TCPropTextFont::CreateListEditor() { return new TTextFontListEditor(); }
TTBPropEditor* TCPropTextFont::CreateToolbarEditor() { return new TTextFontTBEditor(); }

// --- Boolean ---

void TCPropBoolean::SetValue(bool flag) { Store(*this, Value, flag); }
void TCPropBoolean::AfterConstruction() {
  // A non-empty Image replaces whatever OffImage held; with an empty Image, OffImage stays as it
  // is.
  if (!Image.empty()) OffImage = Image;
}
void TCPropBoolean::AssignFrom(const TComPropCustom& source) {
  SetValue(SameKindOrRaise<TCPropBoolean>(source).Value);
}
TCellHolder TCPropBoolean::SaveValue() const { return TCellHolder(BoolCell(Value)); }
void TCPropBoolean::LoadValue(const PCell cell) { SetValue(CellToBool(cell, false)); }
TListPropEditor* TCPropBoolean::CreateListEditor() { return new TBooleanListEditor(); }
TTBPropEditor* TCPropBoolean::CreateToolbarEditor() { return new TBooleanTBEditor(); }

// --- font size ---

void TCPropFontSize::SetValue(int32_t size) { Store(*this, Value, size); }
void TCPropFontSize::AssignFrom(const TComPropCustom& source) {
  SetValue(SameKindOrRaise<TCPropFontSize>(source).Value);
}
TCellHolder TCPropFontSize::SaveValue() const { return TCellHolder(IntCell(Value)); }
void TCPropFontSize::LoadValue(const PCell cell) { SetValue(CellToInt(cell)); }
TListPropEditor* TCPropFontSize::CreateListEditor() { return new TFontSizeListEditor(); }
TTBPropEditor* TCPropFontSize::CreateToolbarEditor() { return new TFontSizeTBEditor(); }

// --- integer ---

void TCPropInteger::SetValue(int32_t value) { Store(*this, Value, value); }
void TCPropInteger::AssignFrom(const TComPropCustom& source) {
  SetValue(SameKindOrRaise<TCPropInteger>(source).Value);
}
TCellHolder TCPropInteger::SaveValue() const { return TCellHolder(IntCell(Value)); }
void TCPropInteger::LoadValue(const PCell cell) { SetValue(CellToInt(cell)); }
TListPropEditor* TCPropInteger::CreateListEditor() { return new TIntegerListEditor(); }
TTBPropEditor* TCPropInteger::CreateToolbarEditor() { return new TIntegerTBEditor(); }

// --- colour ---

void TCPropColor::SetValue(TColor color) { Store(*this, Value, color); }
void TCPropColor::AssignFrom(const TComPropCustom& source) { SetValue(SameKindOrRaise<TCPropColor>(source).Value); }
TCellHolder TCPropColor::SaveValue() const { return TCellHolder(IntCell(Value)); }
void TCPropColor::LoadValue(const PCell cell) { SetValue(CellToInt(cell)); }
TListPropEditor* TCPropColor::CreateListEditor() { return new TColorListEditor(); }
TTBPropEditor* TCPropColor::CreateToolbarEditor() { return new TColorTBEditor(); }

// --- alignment positions ---

int32_t TextStyleToAlignPosition(uint16_t style) {
  // Only the six alignment bits take part, so other style flags are lost when a style is turned
  // into a position and back.
  uint16_t bits = style & 0x3F;
  // A style with neither middle nor bottom counts as top, and below, one with neither centre nor
  // right counts as left. Style 0 becomes 9, position 0; style 32 becomes 33 + 0, position 2.
  if ((bits & 0x06) == 0) bits |= 0x01;
  if ((bits & 0x30) == 0) bits |= 0x08;
  // The first entry whose two bits are both present wins, so contradictory flags resolve in table
  // order: style 3 (top and middle) becomes 11 and gives position 0.
  for (int32_t p = 0; p < 9; ++p)
    if ((bits & kAlignPositions[p].bits) == kAlignPositions[p].bits) return p;
  return 0;  // not reached: every style has a vertical and a horizontal bit by now
}

uint16_t AlignPositionToTextStyle(int32_t position) {
  // An index outside 0 to 8 gives 0, which TextStyleToAlignPosition reads back as the top left.
  return position >= 0 && position < 9 ? kAlignPositions[position].bits : 0;
}

std::string AlignPositionImage(int32_t position) {
  return position >= 0 && position < 9 ? kAlignPositions[position].image : "";
}

// --- palettes ---

const char* const kBuiltinPalette =
    "000000,000080,008000,008080,800000,800080,808000,808080,C0C0C0,0000FF,00FF00,00FFFF,FF0000,FF00FF,FFFF00,"
    "FFFFFF";

bool ReadStoredPalette(std::string& palette) {
  TConfigStore store(kPaletteStore);
  PCell cell = store.ReadValue(kPaletteName);
  // Nothing stored leaves the caller's text untouched; ReadColorPalette relies on this to keep the
  // built-in list as its default.
  if (cell == nullptr) return false;
  palette = CellToStr(cell);
  return true;
}

std::string ReadColorPalette() {
  std::string palette = kBuiltinPalette;
  ReadStoredPalette(palette);
  return palette;
}

void StoreColorPalette(const std::string& palette) {
  TConfigStore store(kPaletteStore);
  store.WriteValue(kPaletteName, StrCell(palette));
}

std::vector<TColor> ParseColorList(const std::string& text) {
  std::vector<TColor> colors;
  size_t start = 0;
  // Using <= lets the last entry end the loop: its end is the text size, so start moves one past
  // it. Empty text makes one pass and yields no colours.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    // Empty entries are skipped, so "0000FF,,FF0000" gives two colours.
    if (end > start) {
      // A 32-bit colour: eight digits may set the high bit ("FFFFFFFF" is -1).
      const std::string hex = "$" + text.substr(start, end - start);
      const int64_t value = StrToInt64(hex);
      if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX)) StrToInt(hex);  // raises the range error
      colors.push_back(static_cast<TColor>(static_cast<uint32_t>(value)));
    }
    start = end + 1;
  }
  return colors;
}

namespace {

// Upper case only: a lower-case digit ends the run in TrailingHex, so "ColorA=00ff00" yields just
// two characters and is dropped.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The longest run of 6 to 8 hexadecimal characters that ends the line; empty when none.
std::string TrailingHex(const std::string& line) {
  // Counts back from the end and stops at 8, or at the "=" in "ColorA=0000FF", which leaves the 6
  // digits "0000FF".
  size_t n = 0;
  while (n < line.size() && n < 8 && IsHexDigit(line[line.size() - 1 - n])) ++n;
  return n >= 6 ? line.substr(line.size() - n) : std::string();
}

}  // namespace

// Both arguments are in and out; on cancel neither changes. A palette entry that fails to parse
// raises before the dialog is shown.
bool ExecuteColorDialog(TColor& color, std::string& palette) {
  TColorDialog dialog;
  dialog.Color = color;
  char letter = 'A';
  for (const TColor entry : ParseColorList(palette)) {
    // Lines are named ColorA, ColorB and so on in palette order; the sixteen built-in colours
    // reach ColorP. Padding to 6 digits meets the minimum TrailingHex accepts when the lines are
    // read back.
    dialog.CustomColors.push_back(Format("Color%s=%s", std::string(1, letter), IntToHex(entry, 6)));
    ++letter;
  }
  if (!dialog.Execute()) return false;
  color = dialog.Color;
  std::string joined;
  for (const std::string& line : dialog.CustomColors) {
    const std::string hex = TrailingHex(line);
    // Lines without a usable colour are left out, so the new palette may be shorter than the old
    // one, or empty.
    if (hex.empty()) continue;
    if (!joined.empty()) joined += ",";
    joined += hex;
  }
  palette = joined;
  return true;
}

}  // namespace qx
