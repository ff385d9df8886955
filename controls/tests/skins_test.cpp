/*
 * Checks the skins by painting into small off-screen bitmaps and reading single pixels back, and
 * the registry by its declarations, instances and error texts. The bitmaps come prefilled with a
 * marker colour, so a pixel that still holds it proves nothing was painted there. A paint test
 * calls BeginPaint on the bitmap's canvas, sets colours, fills or frames, then calls EndPaint; a
 * skin refuses a second BeginPaint in between. Paint tests make their own skin objects, so colours
 * and open brackets never leak into the shared instances behind Skins().
 */
#include <gtest/gtest.h>

#include "controls/core/skins.h"
#include "foundation/cells/errors.h"
#include "foundation/graphics/colors.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/test_support.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// Holds no state per test, since its members are static; what a test paints on and with is local
// to it.
class SkinsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }

  // A bitmap prefilled with a colour no skin uses.
  static std::unique_ptr<TBitmap> Canvas(int w, int h) {
    // The caller owns the bitmap and must keep it until EndPaint, because the skin paints through
    // its canvas. The brush still holds the marker colour after the fill.
    auto b = std::make_unique<TBitmap>(w, h);
    b->Canvas()->Brush()->SetColor(kUnpainted);
    b->Canvas()->FillRect({0, 0, w, h});
    return b;
  }
  // Pixels are compared with this value unmasked, so its top byte has to be 0. Red and blue are
  // equal, so their order does not matter.
  static constexpr TColor kUnpainted = 0xFF00FF;
};

TEST_F(SkinsTest, DeclarationsAndRegistryRefuseUnknownKinds) {
  EXPECT_EQ(Skins().GetSkinDecl(12).Name, "Разделитель");
  EXPECT_EQ(Skins().GetSkinDecl(12).Index, 12);
  EXPECT_EQ(Skins().GetSkinDecl(0).Name, "Панель");
  // Built once, then the same declaration.
  EXPECT_EQ(&Skins().GetSkinDecl(5), &Skins().GetSkinDecl(5));
  // 13 and -1 are the nearest values outside the valid range 0..12. Declarations and instances are
  // refused with different texts.
  EXPECT_EQ(RaisedText<EQXException>([] { Skins().GetSkinDecl(13); }), "Неопределенный тип скина");
  EXPECT_EQ(RaisedText<EQXException>([] { Skins().GetSkinDecl(-1); }), "Неопределенный тип скина");
  EXPECT_EQ(RaisedText<EQXException>([] { Skins().GetSkin(13); }), "Запрошен не зарегистрированный тип скинов");
  // Kinds 2 and 5 are separate instances of one class.
  EXPECT_NE(Skins().GetSkin(2), Skins().GetSkin(5));
  // Dereferencing makes typeid compare the classes of the objects; the pointers themselves would
  // only give their declared type.
  EXPECT_EQ(typeid(*Skins().GetSkin(2)), typeid(*Skins().GetSkin(5)));
  // The maximum is inclusive: a new kind moves this number and the refused 13 above together.
  EXPECT_EQ(TSkins::GetMaxKind(), 12);
}

TEST_F(SkinsTest, UnbalancedPaintBracketsRaise) {
  TNewPanelSkin skin;
  auto b = Canvas(4, 4);
  EXPECT_EQ(RaisedText<EQXException>([&] { skin.EndPaint(); }), "Повторный вызов метода");
  skin.BeginPaint(b->Canvas());
  // The refused call leaves the first bracket open, so the next EndPaint succeeds and only the one
  // after it raises.
  EXPECT_EQ(RaisedText<EQXException>([&] { skin.BeginPaint(b->Canvas()); }), "Попытка выполнить двойной BeginPaint");
  skin.EndPaint();
  EXPECT_EQ(RaisedText<EQXException>([&] { skin.EndPaint(); }), "Повторный вызов метода");
}

TEST_F(SkinsTest, StateColours) {
  const uint32_t c = 0x406080;
  struct TCase {
    uint8_t state;
    double weight;
    uint32_t expected;
  } cases[] = {
      {0, 1.0, c},
      {kSkinHot, 0.0, ColorShift(c, 20)},
      // Backgrounds use weight 0: focus does not tint them.
      {kSkinFocused, 0.0, c},
      {kSkinFocused, 1.0, BlendColors(c, 0xE06828, 200)},
      {kSkinDisabled, 0.0, BlendColors(c, 0xC0C0C0, 100)},
      {kSkinHot | kSkinFocused | kSkinDisabled, 1.0,
       BlendColors(BlendColors(ColorShift(c, 20), 0xE06828, 200), 0xC0C0C0, 100)},
      // The selected bit changes no colour.
      {kSkinSelected, 1.0, c},
  };
  // Expected values are nested in the order of the steps: hot shift, then focus blend, then
  // disabled blend. Another order would give other colours. The state is cast to int because a
  // uint8_t would be printed as a character.
  for (const TCase& t : cases) EXPECT_EQ(StateColor(c, t.state, t.weight), t.expected) << int(t.state) << " " << t.weight;
  // System colours are resolved before the arithmetic.
  EXPECT_EQ(StateColor(clWindow, 0, 0), ColorToRGB(clWindow));
}

TEST_F(SkinsTest, DashedTopOfWidthThreeRepeatsTwelvePixelDashes) {
  TCustomSkin skin;
  auto b = Canvas(50, 10);
  skin.BeginPaint(b->Canvas());
  skin.SetFrameColor(0x0000FF);
  skin.SetColor(0x00FF00);
  skin.DrawFrame({0, 0, 50, 10}, fsDash, 0, TSkinBoxSides{fsTop}, 3);
  skin.EndPaint();
  for (int x = 0; x < 50; ++x) {
    // Columns 0..11 take the frame colour, 12..23 the background colour, and so on; 48 and 49
    // begin a dash that the right edge cuts off.
    const TColor expected = (x / 12) % 2 == 0 ? 0x0000FF : 0x00FF00;
    for (int y = 0; y < 3; ++y) ASSERT_EQ(b->Canvas()->Pixel(x, y), expected) << x << "," << y;
    ASSERT_EQ(b->Canvas()->Pixel(x, 3), kUnpainted) << x;
  }
}

TEST_F(SkinsTest, DashPatternsFollowTheirColoursAndOrientation) {
  // One skin shared by panels of other colours: the second paint must not reuse the first colours.
  TCustomSkin skin;
  for (uint32_t frame : {0x0000FFu, 0xFF0000u}) {
    auto b = Canvas(10, 20);
    skin.BeginPaint(b->Canvas());
    skin.SetFrameColor(frame);
    skin.SetColor(0xFFFFFF);
    skin.DrawFrame({0, 0, 10, 20}, fsDot, 0, TSkinBoxSides{fsLeft}, 1);
    skin.EndPaint();
    for (int y = 0; y < 20; ++y) ASSERT_EQ(b->Canvas()->Pixel(0, y), y % 2 == 0 ? frame : 0xFFFFFFu) << y;
    EXPECT_EQ(b->Canvas()->Pixel(1, 0), kUnpainted);
  }
}

TEST_F(SkinsTest, ZeroWidthDrawsNothingButTheRaisedBevel) {
  TNewPanelSkin skin;
  for (TFrameStyle style : {fsSolid, fsDot, fsDash, fsLongDash, fsDashDot}) {
    auto b = Canvas(10, 10);
    skin.BeginPaint(b->Canvas());
    skin.DrawFrame({0, 0, 10, 10}, style, 0, kAllSides, 0);
    skin.EndPaint();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(b->Canvas()->Pixel(i, 0), kUnpainted) << int(style);
  }
  auto b = Canvas(10, 10);
  skin.BeginPaint(b->Canvas());
  // The raised bevel has a line one pixel wide even at width 0: light on the left and top, dark on
  // the right and bottom.
  skin.DrawFrame({0, 0, 10, 10}, fsRaised, 0, kAllSides, 0);
  skin.EndPaint();
  EXPECT_EQ(b->Canvas()->Pixel(0, 5), 0xF0F0F0u);
  EXPECT_EQ(b->Canvas()->Pixel(5, 0), 0xF0F0F0u);
  EXPECT_EQ(b->Canvas()->Pixel(9, 5), 0x808080u);
  EXPECT_EQ(b->Canvas()->Pixel(5, 9), 0x808080u);
  EXPECT_EQ(b->Canvas()->Pixel(5, 5), kUnpainted);
  // Width 7 is ignored here: only the two given sides move, each by 1, so Left becomes 1 and
  // Bottom 10 - 1 = 9.
  EXPECT_EQ(skin.GetInnerRect({0, 0, 10, 10}, fsSunken, TSkinBoxSides{fsLeft, fsBottom}, 7), (TRect{1, 0, 10, 9}));
}

TEST_F(SkinsTest, InnerRects) {
  const TRect r{0, 0, 100, 50};
  struct TCase {
    int kind;
    TFrameStyle style;
    TSkinBoxSides sides;
    int width;
    TRect expected;
  } cases[] = {
      {0, fsSolid, kAllSides, 3, {3, 3, 97, 47}},
      {0, fsDash, TSkinBoxSides{fsRight}, 3, {0, 0, 97, 50}},
      {3, fsRaised, TSkinBoxSides{fsLeft}, 2, {4, 4, 96, 46}},  // all sides whatever the sides
      {1, fsSunken, kAllSides, 3, {4, 4, 97, 47}},              // edit: W' = W - 1
      {1, fsSunken, kAllSides, 0, {2, 2, 99, 49}},
      {2, fsSolid, kAllSides, 9, {2, 2, 98, 48}},               // button: width 2
      {9, fsSolid, TSkinBoxSides{fsLeft, fsTop}, 0, {2, 2, 100, 50}},
      {9, fsSolid, TSkinBoxSides{fsLeft, fsTop}, 5, {5, 2, 100, 50}},
      {7, fsSolid, kAllSides, 0, {2, 2, 98, 48}},
  };
  // For the edit at width 3, W' = 2 gives insets of 2 + 2 = 4 at left and top and 2 + 1 = 3 at
  // right and bottom. At width 0 they are 2 and 1, so W' does not go below 0. No paint bracket is
  // needed to ask for an inner rect.
  for (const TCase& t : cases)
    EXPECT_EQ(Skins().GetSkin(t.kind)->GetInnerRect(r, t.style, t.sides, t.width), t.expected) << t.kind;
}

TEST_F(SkinsTest, ButtonGradientsAreBuiltOncePerColourAndDisabledIsFlat) {
  TButtonSkin skin;
  auto b = Canvas(20, 40);
  skin.BeginPaint(b->Canvas());
  skin.SetBackgroundColor(0x808080);
  skin.FillBackground({0, 0, 20, 40}, 0);
  skin.FillBackground({0, 0, 20, 40}, kSkinHot);
  // The normal and the hot fill share one build, as the background colour is the same.
  EXPECT_EQ(skin.GradientBuilds(), 1);
  // Normal gradient: top ColorShift(+20), bottom ColorShift(-5).
  EXPECT_EQ(b->Canvas()->Pixel(5, 0), ColorShift(0x949494, 20));  // hot was painted last
  skin.FillBackground({0, 0, 20, 40}, 0);
  EXPECT_EQ(b->Canvas()->Pixel(5, 0), 0x949494u);
  skin.SetBackgroundColor(0x606060);
  skin.FillBackground({0, 0, 20, 40}, kSkinDisabled);
  // The only fill in the new colour is a disabled one, and it still counts as a build.
  EXPECT_EQ(skin.GradientBuilds(), 2);
  const uint32_t flat = BlendColors(0x606060, 0xC0C0C0, 100);
  // Rows 0 and 39 are the two ends of the gradient, so equal colours there show a flat fill.
  EXPECT_EQ(b->Canvas()->Pixel(5, 0), flat);
  EXPECT_EQ(b->Canvas()->Pixel(5, 39), flat);
  skin.EndPaint();
}

TEST_F(SkinsTest, SpacerGripMarks) {
  TSpacerSkin skin;
  auto b = Canvas(40, 10);
  skin.BeginPaint(b->Canvas());
  skin.SetBackgroundColor(0x808080);
  skin.FillBackground({0, 0, 40, 10}, 0);
  skin.EndPaint();
  // trunc(38 / 12) = 3 marks, offset -((24 - 6) shr 1) = -9 from the centre (20, 5), 8 apart.
  const uint32_t dark = ColorShift(0x808080, -80), light = ColorShift(0x808080, 40);
  // A mark has one dark pixel, its starting point, so counting dark pixels counts marks.
  int marks = 0;
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 10; ++y)
      if (static_cast<uint32_t>(b->Canvas()->Pixel(x, y)) == dark) ++marks;
  EXPECT_EQ(marks, 3);
  for (int x : {11, 19, 27}) {
    EXPECT_EQ(b->Canvas()->Pixel(x, 4), dark) << x;
    EXPECT_EQ(b->Canvas()->Pixel(x, 6), light) << x;      // (x, y + 2)
    EXPECT_EQ(b->Canvas()->Pixel(x + 1, 6), light) << x;  // towards (x + 2, y + 2)
    EXPECT_EQ(b->Canvas()->Pixel(x + 2, 5), light) << x;  // up towards (x + 2, y), not drawn itself
    EXPECT_EQ(b->Canvas()->Pixel(x + 2, 4), 0x808080u) << x;
  }
  // A vertical spacer puts the marks along the height.
  auto v = Canvas(10, 40);
  skin.BeginPaint(v->Canvas());
  skin.SetBackgroundColor(0x808080);
  skin.FillBackground({0, 0, 10, 40}, 0);
  skin.EndPaint();
  // The axes swap: the centre is (5, 20), so marks start at 20 - 9 = 11 along the height, in
  // column 5 - 1 = 4.
  for (int y : {11, 19, 27}) EXPECT_EQ(v->Canvas()->Pixel(4, y), dark) << y;
}

TEST_F(SkinsTest, RoundedCornersTakeTheParentColour) {
  TRoundedButtonSkin skin;
  auto b = Canvas(20, 20);
  skin.BeginPaint(b->Canvas());
  skin.SetParentColor(0x00FF00);
  skin.DrawFrame({0, 0, 20, 20}, fsSolid, 0, TSkinBoxSides{fsLeft, fsTop, fsRight}, 1);
  skin.EndPaint();
  EXPECT_EQ(b->Canvas()->Pixel(0, 0), 0x00FF00u);
  // The outline cuts the corner through (1, 1). No frame colour was set, so 0x808080 is what a new
  // skin draws with.
  EXPECT_EQ(b->Canvas()->Pixel(1, 1), 0x808080u);
  EXPECT_EQ(b->Canvas()->Pixel(19, 0), 0x00FF00u);
  // No bottom side: the lower corners stay square.
  EXPECT_EQ(b->Canvas()->Pixel(0, 19), 0x808080u);
  EXPECT_NE(b->Canvas()->Pixel(19, 19), 0x00FF00u);
}

// An edit paints its background inside and its frame around it: together they cover every pixel,
// the outline's last column and row in the parent's colour (an unpainted pixel shows whatever the
// window's buffer held).
TEST_F(SkinsTest, AnEditFrameAndBackgroundLeaveNoPixelUnpainted) {
  for (TFrameStyle style : {fsSunken, fsRaised}) {
    TEditSkin skin;
    auto b = Canvas(30, 20);
    skin.BeginPaint(b->Canvas());
    skin.SetParentColor(0x00FF00);
    skin.SetBackgroundColor(0xFFFFFF);
    // Style, sides and width must match the DrawFrame call below, or a gap could open between
    // background and frame.
    skin.FillBackground(skin.GetInnerRect({0, 0, 30, 20}, style, kAllSides, 1), 0);
    skin.DrawFrame({0, 0, 30, 20}, style, 0, kAllSides, 1);
    skin.EndPaint();
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_NE(b->Canvas()->Pixel(x, y), kUnpainted) << x << "," << y;
    EXPECT_EQ(b->Canvas()->Pixel(29, 10), 0x00FF00u);
    EXPECT_EQ(b->Canvas()->Pixel(15, 19), 0x00FF00u);
    EXPECT_EQ(b->Canvas()->Pixel(15, 10), 0xFFFFFFu);
  }
}

TEST_F(SkinsTest, ItemSkinPaintsNothingAtRest) {
  TItemSkin skin;
  auto b = Canvas(20, 20);
  skin.BeginPaint(b->Canvas());
  skin.SetBackgroundColor(0x804020);
  skin.FillBackground({0, 0, 20, 20}, 0);
  skin.DrawFrame({0, 0, 20, 20}, fsSolid, 0, kAllSides, 1);
  EXPECT_EQ(b->Canvas()->Pixel(10, 10), kUnpainted);
  EXPECT_EQ(b->Canvas()->Pixel(0, 0), kUnpainted);
  // Same skin, bitmap and bracket as above: only the state differs, so it alone decides whether
  // the item is painted.
  skin.FillBackground({0, 0, 20, 20}, kSkinFocused);
  EXPECT_EQ(b->Canvas()->Pixel(10, 0), 0x804020u);
  skin.EndPaint();
}

}  // namespace
}  // namespace qx
