// The seven standard kinds of property: the text positions of the alignment, the stored cells of
// every kind byte for byte (the format of property templates), the errors of a wrong cell, what
// AssignFrom takes, setters that notify only on a real change, default images, and the colour
// palette's text and dialog.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/design/std_props.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "platform/exceptions.h"
#include "platform/ui/common_dialogs.h"

namespace qx {
namespace {

// The bits can be read from the table: 1, 2, 4 are top, centre, bottom and 8, 16, 32 are left,
// centre, right. The position is row * 3 + column, so 36 = 4 + 32 gives 2 * 3 + 2 = 8. A direction
// with no bit set counts as top or left, and with several set the lowest bit wins.
TEST(TextAlignPositions, StylesMapToTheFirstMatchingPosition) {
  const struct {
    uint16_t style;
    int32_t position;
  } cases[] = {
      {0, 0},                  // nothing set: top left
      {2, 3},                  // centre only: centre left
      {36, 8},                 // bottom right
      {1 | 4 | 16, 1},         // top and bottom with centre: top first
      {9, 0},       {18, 4},   {12, 6},  {20, 7}, {34, 5},
      {16 | 32, 1},            // centre and right with no vertical bit: top, centre first
      {0x40 | 0x80 | 36, 8},   // word wrap and ellipsis are not alignment
      {0xFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TextStyleToAlignPosition(c.style), c.position) << c.style;
}

// Positions 0 to 8 give one vertical and one horizontal bit: 5 is row 1, column 2, so 2 + 32 = 34.
// Outside that range the style is 0 and the image name is empty.
TEST(TextAlignPositions, PositionsGiveTheirBitsAndPictures) {
  const struct {
    int32_t position;
    uint16_t style;
    const char* image;
  } cases[] = {
      {0, 9, "format-up-left"},    {1, 17, "format-up-center"},   {2, 33, "format-up-right"},
      {3, 10, "format-left"},      {4, 18, "format-center"},      {5, 34, "format-right"},
      {6, 12, "format-down-left"}, {7, 20, "format-down-center"}, {8, 36, "format-down-right"},
      {9, 0, ""},                  {-1, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AlignPositionToTextStyle(c.position), c.style) << c.position;
    EXPECT_EQ(AlignPositionImage(c.position), c.image) << c.position;
    // Style 0 reads back as position 0, so positions 9 and -1 cannot make the round trip and are
    // left out of it.
    if (c.style != 0) {
      EXPECT_EQ(TextStyleToAlignPosition(c.style), c.position);
    }
  }
}

// Each kind's value written into a cell, its bytes, and the value read back by a fresh property.
TEST(StdPropCells, EveryKindSavesItsValueByteForByteAndLoadsItBack) {
  auto text = std::make_unique<TCPropString>();
  text->Value = "Да";
  auto align = std::make_unique<TCPropTextAlign>();
  // 0x0112 is 0x0100 + 16 + 2. The extra bit must survive saving, and the cell holds the low byte
  // first: 12 01.
  align->Value = 0x0112;  // centre centre with a container bit above the alignment
  auto font = std::make_unique<TCPropTextFont>();
  font->Value = "Arial";
  auto on = std::make_unique<TCPropBoolean>();
  on->Value = true;
  // Value is left alone, so this row also checks that a new Boolean property starts out false. The
  // true row stores four ff bytes, not the number 1.
  auto off = std::make_unique<TCPropBoolean>();
  auto size = std::make_unique<TCPropFontSize>();
  size->Value = 12;
  auto integer = std::make_unique<TCPropInteger>();
  // Negative numbers are stored in two's complement with the low byte first, so -2 becomes fe ff
  // ff ff.
  integer->Value = -2;
  auto color = std::make_unique<TCPropColor>();
  color->Value = 0x00C0FF;
  const struct {
    const char* name;
    TComPropCustom* prop;
    const char* hex;
  } cases[] = {
      {"text", text.get(), "07000008c4e000"},
      {"alignment", align.get(), "06000009" "1201"},
      {"font", font.get(), "0a000008" "417269616c00"},
      {"true", on.get(), "08000005" "ffffffff"},
      {"false", off.get(), "08000005" "00000000"},
      {"size", size.get(), "08000006" "0c000000"},
      {"integer", integer.get(), "08000006" "feffffff"},
      {"colour", color.get(), "08000006" "ffc00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCellHolder cell(c.prop->SaveValue());
    EXPECT_EQ(CellToHex(cell.get()), c.hex);
    // Works through the base class, so one loop serves all the kinds. For the same reason the
    // result is compared as cells: the base pointer gives no common Value to compare.
    std::unique_ptr<TComPropCustom> copy(TComPropCustom::CreateCopy(*c.prop));
    copy->LoadValue(cell.get());
    TCellHolder again(copy->SaveValue());
    EXPECT_TRUE(CellEqual(cell.get(), again.get()));
  }
}

// Each property starts with a non-empty value, so the check shows that loading nil really
// overwrites it and does not just leave it alone. The alignment is different: it refuses nil, as
// the next test shows.
TEST(StdPropCells, NilCellsLoadTheEmptyValues) {
  TCPropBoolean flag;
  flag.Value = true;
  flag.LoadValue(nullptr);
  EXPECT_FALSE(flag.Value);
  TCPropString text;
  text.Value = "x";
  text.LoadValue(nullptr);
  EXPECT_EQ(text.Value, "");
  TCPropColor color;
  color.Value = 5;
  color.LoadValue(nullptr);
  EXPECT_EQ(color.Value, 0);
}

// An alignment cell must have exactly its two bytes, so three bytes and nil fail with the same
// message. The other kinds refuse a cell of another type, even where the text "1" could be read as
// a number.
TEST(StdPropCells, CellsOfTheWrongFormAreRefused) {
  const uint8_t three[3] = {1, 2, 3};
  TCPropTextAlign align;
  TCPropString text;
  TCPropInteger integer;
  TCPropBoolean flag;
  const struct {
    const char* name;
    TComPropCustom* prop;
    PCell cell;
    const char* message;
  } cases[] = {
      {"alignment of 3 bytes", &align, FlagsCell(three, 3), "Несовпадение размера данных"},
      {"alignment from nil", &align, nullptr, "Несовпадение размера данных"},
      {"INT into a text", &text, IntCell(1), "Ячейка не является строкой"},
      {"STR into an integer", &integer, StrCell("1"), "Ячейка не является целым числом"},
      {"INT into a Boolean", &flag, IntCell(1), "Ячейка не является булевым значением"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCellHolder cell(c.cell);
    try {
      c.prop->LoadValue(cell.get());
      // Reached when LoadValue returns without throwing. It records a failure and lets the
      // remaining rows run. An exception that is not an EQXException leaves the loop and fails the
      // test.
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Counts refreshes of the bound property.
class TRefreshCounter : public TListPropEditor {
public:
  int32_t refreshes = 0;
  void UpdateFromProp() override { ++refreshes; }
  TControl* GetControl() override { return nullptr; }
};

// One counter is bound to both properties, so its number runs on from the text to the alignment
// and the expected values are totals.
TEST(StdProps, SettersNotifyTheEditorsOnlyOnARealChange) {
  TCPropString text;
  TRefreshCounter editor;
  text.BindEditor(&editor);
  text.SetValue("Текст");
  EXPECT_EQ(editor.refreshes, 1);
  text.SetValue("Текст");
  EXPECT_EQ(editor.refreshes, 1);
  text.SetValue("ТЕКСТ");  // letter case counts
  EXPECT_EQ(editor.refreshes, 2);
  TCPropTextAlign align;
  align.BindEditor(&editor);
  // A new alignment already holds 0, so setting 0 is no change and the total stays at 2.
  align.SetValue(0);
  EXPECT_EQ(editor.refreshes, 2);
  align.SetValue(18);
  EXPECT_EQ(editor.refreshes, 3);
}

// There are three outcomes: an integer into a colour throws and leaves the colour as it was,
// though both hold numbers; a text into an alignment is ignored without an error; the same kind
// copies the value.
TEST(StdProps, AssignFromTakesOnlyItsOwnKind) {
  TCPropInteger integer;
  integer.Value = 5;
  TCPropColor color;
  color.Value = 1;
  EXPECT_THROW(color.AssignFrom(integer), EInvalidCast);
  EXPECT_EQ(color.Value, 1);
  TCPropString text;
  text.Value = "слева";
  TCPropTextAlign align;
  align.Value = 36;
  align.AssignFrom(text);  // ignored
  EXPECT_EQ(align.Value, 36);
  TCPropTextAlign other;
  other.Value = 12;
  align.AssignFrom(other);
  EXPECT_EQ(align.Value, 12);
  TCPropColor red;
  red.Value = 0xFF;
  color.AssignFrom(red);
  EXPECT_EQ(color.Value, 0xFF);
}

// An empty image name selects the kind's own default, and a given name replaces it. A Boolean
// keeps the name in OffImage and leaves OnImage empty. The alignment has no default, so its image
// stays empty.
TEST(StdProps, NamedPropertiesKeepTheirKindsDefaultImageWhenGivenNone) {
  std::unique_ptr<TCPropColor> color(TComPropCustom::CreateNamed<TCPropColor>("1", "Цвет", "", "Визуальные"));
  EXPECT_EQ(color->Image, "colors");
  EXPECT_EQ(color->Caption, "Цвет");
  std::unique_ptr<TCPropString> text(TComPropCustom::CreateNamed<TCPropString>("2", "", "text_clip", ""));
  EXPECT_EQ(text->Image, "text_clip");
  EXPECT_EQ(text->Caption, "");
  std::unique_ptr<TCPropBoolean> named(TComPropCustom::CreateNamed<TCPropBoolean>("3", "Жирный", "bold", ""));
  EXPECT_EQ(named->OffImage, "bold");
  EXPECT_EQ(named->OnImage, "");
  std::unique_ptr<TCPropBoolean> plain(TComPropCustom::CreateNamed<TCPropBoolean>("4", "Флаг", "", ""));
  EXPECT_EQ(plain->OffImage, "types\\ok");
  std::unique_ptr<TCPropTextAlign> align(TComPropCustom::CreateNamed<TCPropTextAlign>("5", "", "", ""));
  EXPECT_EQ(align->Image, "");
}

// Empty pieces between commas are skipped. Colours are signed 32-bit numbers, so FFFFFFFF reads as
// -1, while the nine digits of 1FFFFFFFF no longer fit and throw. One unreadable piece fails the
// whole text, even after a good one.
TEST(ColorPalettes, TheTextIsReadAsHexadecimalColours) {
  const struct {
    const char* text;
    std::vector<TColor> colors;
  } cases[] = {
      {"", {}},
      {"000000,0000FF", {0, 0xFF}},
      {",FF0000,,00FF00,", {0xFF0000, 0x00FF00}},
      {"FFFFFFFF", {-1}},
      {"C0C0C0", {12632256}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseColorList(c.text), c.colors) << c.text;
  EXPECT_EQ(ParseColorList(kBuiltinPalette).size(), 16u);
  EXPECT_THROW(ParseColorList("000000,зелёный"), EConvertError);
  EXPECT_THROW(ParseColorList("1FFFFFFFF"), EConvertError);
}

class ColorDialogTest : public ::testing::Test {
protected:
  // The responder outlives the test that sets it, and a lambda here may refer to that test's
  // locals, so it is removed after each test.
  void TearDown() override { SetColorDialogCustomResponder(nullptr); }
};

// Colours go in as numbered entries, ColorA, ColorB and so on. Coming back, the part after "=" is
// joined with commas and the empty ColorC is dropped. The digits are kept as written, so 00C0C0C0
// is not shortened.
TEST_F(ColorDialogTest, ThePaletteGoesInAsCustomColoursAndComesBackFromThem) {
  std::vector<std::string> seen;
  SetColorDialogCustomResponder([&](TColor& color, std::vector<std::string>& custom) {
    // Copies the incoming list before the lines below replace it.
    seen = custom;
    color = 0x123456;
    custom = {"ColorA=0000FF", "ColorB=FFFFFF", "ColorC=", "ColorD=00C0C0C0"};
    return true;
  });
  TColor color = 0xFF;
  std::string palette = "0000FF,00FF00";
  EXPECT_TRUE(ExecuteColorDialog(color, palette));
  EXPECT_EQ(seen, (std::vector<std::string>{"ColorA=0000FF", "ColorB=00FF00"}));
  EXPECT_EQ(color, 0x123456);
  EXPECT_EQ(palette, "0000FF,FFFFFF,00C0C0C0");
}

// The responder changes both arguments before it returns false, so the caller's colour and palette
// may be written only after a positive answer.
TEST_F(ColorDialogTest, CancellingChangesNeitherTheColourNorThePalette) {
  SetColorDialogCustomResponder([](TColor& color, std::vector<std::string>& custom) {
    color = 1;
    custom.clear();
    return false;
  });
  TColor color = 0xFF;
  std::string palette = "0000FF";
  EXPECT_FALSE(ExecuteColorDialog(color, palette));
  EXPECT_EQ(color, 0xFF);
  EXPECT_EQ(palette, "0000FF");
}

}  // namespace
}  // namespace qx
