// The canvas's geometry on bitmaps, text layout and metrics, clipping, scrolling and painting on
// windows.
#include <gtest/gtest.h>

#include <vector>

#include <filesystem>

#include "platform/ui/canvas.h"
#include "platform/ui/tests/ui_fixture.h"

namespace qx::testing {
namespace {

// A 10 x 10 picture: '.' white, '#' the pen's black, 'r' the brush's red, '?' anything else.
std::vector<std::string> Picture(const TBitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    const uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x, p += 4) {
      uint32_t bgr = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      row += bgr == 0xFFFFFF ? '.' : bgr == 0 ? '#' : bgr == 0x0000FF ? 'r' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

class CanvasTest : public UITest {};

TEST_F(CanvasTest, LinesAndRectanglesLeaveOutTheirLastPointRightColumnAndBottomRow) {
  struct TCase {
    const char* what;
    std::function<void(TCanvas&)> draw;
    std::vector<std::string> expect;
  } cases[] = {
      {"horizontal LineTo", [](TCanvas& c) { c.MoveTo(1, 1); c.LineTo(8, 1); },
       {"..........", ".#######..", "..........", "..........", "..........", "..........", "..........",
        "..........", "..........", ".........."}},
      {"diagonal LineTo", [](TCanvas& c) { c.MoveTo(0, 0); c.LineTo(5, 5); },
       {"#.........", ".#........", "..#.......", "...#......", "....#.....", "..........", "..........",
        "..........", "..........", ".........."}},
      {"LineTo upwards", [](TCanvas& c) { c.MoveTo(2, 8); c.LineTo(2, 3); },
       {"..........", "..........", "..........", "..........", "..#.......", "..#.......", "..#.......",
        "..#.......", "..#.......", ".........."}},
      {"Polyline", [](TCanvas& c) { c.Polyline({{1, 1}, {5, 1}, {5, 5}, {1, 5}}); },
       {"..........", ".#####....", ".....#....", ".....#....", ".....#....", "..####....", "..........",
        "..........", "..........", ".........."}},
      {"Rectangle", [](TCanvas& c) { c.Rectangle(1, 1, 6, 5); },
       {"..........", ".#####....", ".#rrr#....", ".#rrr#....", ".#####....", "..........", "..........",
        "..........", "..........", ".........."}},
      {"Rectangle without a pen", [](TCanvas& c) { c.Pen()->SetStyle(psClear); c.Rectangle(1, 1, 6, 5); },
       {"..........", ".rrrr.....", ".rrrr.....", ".rrrr.....", "..........", "..........", "..........",
        "..........", "..........", ".........."}},
      {"FillRect", [](TCanvas& c) { c.FillRect({2, 2, 5, 4}); },
       {"..........", "..........", "..rrr.....", "..rrr.....", "..........", "..........", "..........",
        "..........", "..........", ".........."}},
      {"FrameRect", [](TCanvas& c) { c.FrameRect({0, 6, 4, 10}); },
       {"..........", "..........", "..........", "..........", "..........", "..........", "rrrr......",
        "r..r......", "r..r......", "rrrr......"}},
      {"FillRect with a clear brush draws nothing", [](TCanvas& c) { c.Brush()->SetStyle(bsClear); c.FillRect({0, 0, 10, 10}); },
       {"..........", "..........", "..........", "..........", "..........", "..........", "..........",
        "..........", "..........", ".........."}},
      // A wide geometric pen is centred on the path, and its square ends reach half the width
      // past both end points.
      {"geometric LineTo",
       [](TCanvas& c) {
         c.Pen()->SetWidth(2);
         c.Pen()->SetGeometric(true);
         c.MoveTo(2, 3);
         c.LineTo(7, 3);
       },
       {"..........", "..........", ".#######..", ".#######..", "..........", "..........", "..........",
        "..........", "..........", ".........."}},
      {"geometric Rectangle",
       [](TCanvas& c) {
         c.Pen()->SetWidth(2);
         c.Pen()->SetGeometric(true);
         c.Rectangle(2, 2, 8, 7);
       },
       {"..........", ".#######..", ".#######..", ".##rrr##..", ".##rrr##..", ".#######..", ".#######..",
        "..........", "..........", ".........."}},
      {"SetPixel", [](TCanvas& c) { c.SetPixel(9, 9, clBlack); c.SetPixel(0, 9, clRed); },
       {"..........", "..........", "..........", "..........", "..........", "..........", "..........",
        "..........", "..........", "r........#"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap b(10, 10);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect({0, 0, 10, 10});
    b.Canvas()->Pen()->SetColor(clBlack);
    b.Canvas()->Brush()->SetColor(clRed);
    c.draw(*b.Canvas());
    EXPECT_EQ(Picture(b), c.expect);
  }
}

TEST_F(CanvasTest, FocusRectangleDrawnTwiceDisappears) {
  TBitmap b(10, 10);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect({0, 0, 10, 10});
  b.Canvas()->DrawFocusRect({1, 1, 9, 9});
  std::vector<std::string> once = Picture(b);
  EXPECT_EQ(once[1], ".#.#.#.#..");  // dotted, inverted white is black
  EXPECT_EQ(once[5], ".#........");  // every other pixel of the frame
  EXPECT_EQ(once[6], "........#.");
  b.Canvas()->DrawFocusRect({1, 1, 9, 9});
  EXPECT_EQ(Picture(b), std::vector<std::string>(10, ".........."));
}

TEST_F(CanvasTest, StretchBltMakesEachPixelASquare) {
  TBitmap src(8, 1);
  for (int x = 0; x < 8; ++x) src.Canvas()->SetPixel(x, 0, static_cast<TColor>(RGB(static_cast<uint8_t>(x * 30), 0, static_cast<uint8_t>(255 - x * 30))));
  TBitmap dest(24, 3);
  EXPECT_TRUE(StretchBlt(dest.Canvas(), 0, 0, 24, 3, src.Canvas(), 0, 0, 8, 1, SRCCOPY));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(dest.Canvas()->Pixel(x, y), src.Canvas()->Pixel(x / 3, 0)) << x << "," << y;
  // StretchDraw of the same picture is the same nearest-neighbour stretch.
  TBitmap again(24, 3);
  again.Canvas()->StretchDraw({0, 0, 24, 3}, src);
  for (int x = 0; x < 24; ++x) EXPECT_EQ(again.Canvas()->Pixel(x, 2), src.Canvas()->Pixel(x / 3, 0));
}

TEST_F(CanvasTest, BitmapPixelsAreBlueGreenRedAlphaRowsTopDown) {
  TBitmap b(2, 2);
  b.Canvas()->SetPixel(1, 0, static_cast<TColor>(RGB(10, 20, 30)));
  const uint8_t* row0 = b.ScanLine(0);
  EXPECT_EQ((std::vector<uint8_t>{row0[4], row0[5], row0[6], row0[7]}), (std::vector<uint8_t>{30, 20, 10, 255}));
  // A new 32-bit bitmap is transparent black; written bytes come back as written.
  EXPECT_EQ(b.ScanLine(1)[3], 0);
  uint8_t* row1 = b.ScanLine(1);
  row1[0] = 1, row1[1] = 2, row1[2] = 3, row1[3] = 128;
  EXPECT_EQ(b.ScanLine(1)[3], 128);
  EXPECT_EQ(b.Canvas()->Pixel(0, 1), static_cast<TColor>(RGB(3, 2, 1)));
  TBitmap rgb(1, 1, pf24bit);
  EXPECT_EQ(rgb.ScanLine(0)[3], 255);
  EXPECT_THROW(b.ScanLine(2), EInvalidOperation);
}

TEST_F(CanvasTest, AlphaDrawBlendsStraightAlphaTimesConstantAlpha) {
  TBitmap src(1, 1);
  uint8_t* p = src.ScanLine(0);
  p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 128;  // red, half transparent (not premultiplied)
  TBitmap dest(1, 1);
  dest.Canvas()->Brush()->SetColor(clWhite);
  dest.Canvas()->FillRect({0, 0, 1, 1});
  AlphaDraw(*dest.Canvas(), {0, 0, 1, 1}, src, {0, 0, 1, 1}, 255, true);
  uint32_t c = static_cast<uint32_t>(dest.Canvas()->Pixel(0, 0));
  EXPECT_NEAR(GetRValue(c), 255, 1);
  EXPECT_NEAR(GetGValue(c), 127, 2);
  dest.Canvas()->FillRect({0, 0, 1, 1});
  AlphaDraw(*dest.Canvas(), {0, 0, 1, 1}, src, {0, 0, 1, 1}, 128, false);
  c = static_cast<uint32_t>(dest.Canvas()->Pixel(0, 0));
  EXPECT_NEAR(GetGValue(c), 127, 2);
}

// --- text ---

TEST_F(CanvasTest, FontSizesGiveTheirPixelHeightsAndKeepTheStoredName) {
  struct TCase {
    int size;
    int pixels;
  } cases[] = {{7, 9}, {8, 11}, {10, 13}, {12, 16}};
  TBitmap b(10, 10);
  for (const TCase& c : cases) {
    b.Canvas()->Font()->SetName("Tahoma");
    b.Canvas()->Font()->SetSize(c.size);
    EXPECT_EQ(b.Canvas()->Font()->Height(), -c.pixels);
    TTextMetric tm;
    ASSERT_TRUE(GetTextMetrics(b.Canvas(), tm));
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.pixels) << "size " << c.size;
    EXPECT_EQ(tm.tmHeight, b.Canvas()->TextHeight("A"));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  }
  b.Canvas()->TextOut(0, 0, "x");
  EXPECT_EQ(b.Canvas()->Font()->Name(), "Tahoma");
}

TEST_F(CanvasTest, WindowsFamiliesMapToInstalledOnes) {
  TBitmap b(10, 10);
  TCanvas& c = *b.Canvas();
  struct TCase {
    const char* name;
    bool fixed_pitch;
  } cases[] = {{"Courier New", true}, {"Tahoma", false}, {"MS Sans Serif", false}, {"Arial", false},
               {"No Such Family", false}};
  for (const TCase& f : cases) {
    c.Font()->SetName(f.name);
    c.Font()->SetSize(10);
    EXPECT_EQ(c.TextWidth("iiii") == c.TextWidth("WWWW"), f.fixed_pitch) << f.name;
    EXPECT_GT(c.TextWidth("iiii"), 0) << f.name;
    EXPECT_EQ(c.Font()->Name(), f.name);
  }
}

TEST_F(CanvasTest, SystemColoursStayEncodedAndResolveWhenDrawn) {
  EXPECT_EQ(static_cast<uint32_t>(clWindow), 0x80000005u);
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  EXPECT_EQ(ColorToRGB(clHighlight), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456u);
  TProbe* p = MakeProbe("p", {0, 0, 10, 10});
  p->SetColor(clWindow);
  EXPECT_EQ(p->Color(), clWindow);
  TBitmap b(1, 1);
  b.Canvas()->Brush()->SetColor(clInfoBk);
  b.Canvas()->FillRect({0, 0, 1, 1});
  EXPECT_EQ(static_cast<uint32_t>(b.Canvas()->Pixel(0, 0)), GetSysColor(COLOR_INFOBK));
}

TEST_F(CanvasTest, ExtentsOfPartsAddUpAndFitCountsAgreeWithPrefixExtents) {
  TBitmap b(10, 10);
  TCanvas& c = *b.Canvas();
  c.Font()->SetName("Tahoma");
  c.Font()->SetSize(8);
  // Kerning is off: a pair's extent is the sum of its letters'.
  const std::pair<const char*, const char*> pairs[] = {{"A", "V"}, {"T", "o"}, {"W", "a"}, {"Т", "у"}, {"y", "j"}};
  for (const auto& [first, second] : pairs)
    EXPECT_EQ(c.TextWidth(std::string(first) + second), c.TextWidth(first) + c.TextWidth(second)) << first << second;
  const std::string text = "Привет, мир";
  std::vector<int> extents;
  int fit = -1;
  ASSERT_TRUE(GetTextExtentExPoint(&c, text, 1000, &fit, &extents));
  ASSERT_EQ(extents.size(), 11u);  // characters, not bytes
  EXPECT_EQ(fit, 11);
  EXPECT_EQ(extents[5], c.TextWidth("Привет"));
  EXPECT_EQ(extents.back(), c.TextWidth(text));
  for (int max : {0, extents[0] - 1, extents[0], extents[3] + 1, extents[7], extents[10] - 1}) {
    ASSERT_TRUE(GetTextExtentExPoint(&c, text, max, &fit, nullptr));
    int expect = static_cast<int>(std::count_if(extents.begin(), extents.end(), [&](int e) { return e <= max; }));
    EXPECT_EQ(fit, expect) << "max " << max;
  }
  TSize size;
  ASSERT_TRUE(GetTextExtentPoint32(&c, text, size));
  EXPECT_EQ(size, c.TextExtent(text));
}

// The line layout the tests expect: words placed greedily, never split.
std::vector<std::string> PlainLines(TCanvas& c, const std::vector<std::string>& words, int width) {
  std::vector<std::string> lines;
  std::string current;
  for (const std::string& w : words) {
    std::string candidate = current.empty() ? w : current + " " + w;
    if (current.empty() || c.TextWidth(candidate) <= width) {
      current = candidate;
    } else {
      lines.push_back(current);
      current = w;
    }
  }
  lines.push_back(current);
  return lines;
}

TEST_F(CanvasTest, WordBreakCalcRectMatchesAPlainLineLayout) {
  TBitmap b(300, 200);
  TCanvas& c = *b.Canvas();
  c.Font()->SetName("Tahoma");
  c.Font()->SetSize(8);
  const std::vector<std::string> words = {"Один", "два", "три", "четыре", "пять", "шесть", "семь"};
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  for (int width : {c.TextWidth("Один два"), c.TextWidth("Один два три") + 3, c.TextWidth("четыре") - 1, 1000}) {
    SCOPED_TRACE(width);
    std::vector<std::string> lines = PlainLines(c, words, width);
    int widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, c.TextWidth(l));
    TRect r{10, 20, 10 + width, 20};
    int height = DrawText(&c, text, r, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    int line_height = c.TextHeight("A");
    EXPECT_EQ(height, static_cast<int>(lines.size()) * line_height);
    EXPECT_EQ(r, (TRect{10, 20, 10 + widest, 20 + height}));
    // Drawing into the calculated rectangle lays the text out the same way.
    TRect draw = r;
    EXPECT_EQ(DrawText(&c, text, draw, DT_WORDBREAK | DT_NOPREFIX), height);
  }
  // Explicit line ends break too; a prefix mark takes no room.
  TRect r{0, 0, 1000, 0};
  DrawText(&c, "&Файл\r\nПравка", r, DT_CALCRECT);
  EXPECT_EQ(r.Bottom, 2 * c.TextHeight("A"));
  EXPECT_EQ(r.Right, std::max(c.TextWidth("Файл"), c.TextWidth("Правка")));
}

TEST_F(CanvasTest, EndEllipsisIsThreeFullStops) {
  TBitmap b(300, 50);
  TCanvas& c = *b.Canvas();
  c.Font()->SetName("Tahoma");
  c.Font()->SetSize(8);
  const std::string text = "Очень длинная строка текста";
  int width = c.TextWidth("Очень дл...") + 1;
  TRect r{0, 0, width, 0};
  DrawText(&c, text, r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(r.Right, c.TextWidth("Очень дл..."));
  EXPECT_NE(c.TextWidth("Очень дл..."), c.TextWidth("Очень дл…"));
  // A text that fits is left whole.
  TRect whole{0, 0, 1000, 0};
  DrawText(&c, text, whole, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(whole.Right, c.TextWidth(text));
}

TEST_F(CanvasTest, TextBackgroundFollowsTheBrushOrTheBackgroundMode) {
  TBitmap b(40, 20);
  TCanvas& c = *b.Canvas();
  c.Brush()->SetColor(clWhite);
  c.FillRect({0, 0, 40, 20});
  c.Brush()->SetColor(clRed);
  EXPECT_EQ(GetBkMode(&c), OPAQUE);
  c.TextOut(0, 0, " ");
  EXPECT_EQ(c.Pixel(0, 0), clRed);  // the cell of a blank is filled
  c.Brush()->SetStyle(bsClear);
  EXPECT_EQ(GetBkMode(&c), TRANSPARENT);
  c.TextOut(20, 0, " ");
  EXPECT_EQ(c.Pixel(20, 0), clWhite);
  EXPECT_EQ(c.PenPos().X, 20 + c.TextWidth(" "));
}

TEST_F(CanvasTest, SelectObjectSwapsFontsAndAnswersThePreviousOne) {
  TBitmap b(10, 10);
  TCanvas& c = *b.Canvas();
  c.Font()->SetSize(8);
  TFont big;
  big.SetSize(20);
  int small_height = c.TextHeight("A");
  HFONT old = SelectObject(&c, &big);
  EXPECT_EQ(old, c.Font());
  EXPECT_GT(c.TextHeight("A"), small_height);
  EXPECT_EQ(SelectObject(&c, old), &big);
  EXPECT_EQ(c.TextHeight("A"), small_height);
}

// --- clipping and regions ---

TEST_F(CanvasTest, ClipRegionsRestrictDrawingAndSaveDCRestoresThem) {
  TBitmap b(10, 10);
  TCanvas& c = *b.Canvas();
  c.Brush()->SetColor(clWhite);
  c.FillRect({0, 0, 10, 10});
  HRGN a = CreateRectRgn(1, 1, 3, 3);
  HRGN d = CreateRectRgn(6, 6, 9, 8);
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(both, a, d, RGN_OR), COMPLEXREGION);
  TRect box;
  EXPECT_EQ(GetRgnBox(both, box), COMPLEXREGION);
  EXPECT_EQ(box, (TRect{1, 1, 9, 8}));
  int saved = SaveDC(&c);
  EXPECT_EQ(SelectClipRgn(&c, both), COMPLEXREGION);
  ExcludeClipRect(&c, 7, 6, 8, 8);
  EXPECT_EQ(GetClipBox(&c, box), COMPLEXREGION);
  EXPECT_EQ(box, (TRect{1, 1, 9, 8}));
  c.Brush()->SetColor(clRed);
  c.FillRect({0, 0, 10, 10});
  EXPECT_EQ(Picture(b), (std::vector<std::string>{"..........", ".rr.......", ".rr.......", "..........",
                                                   "..........", "..........", "......r.r.", "......r.r.",
                                                   "..........", ".........."}));
  EXPECT_TRUE(RestoreDC(&c, saved));
  EXPECT_EQ(c.Brush()->Color(), clWhite);
  EXPECT_EQ(GetClipBox(&c, box), SIMPLEREGION);
  EXPECT_EQ(box, (TRect{0, 0, 10, 10}));
  HRGN empty = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(empty, a, d, RGN_AND), NULLREGION);
  EXPECT_EQ(CombineRgn(empty, both, a, RGN_DIFF), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(empty, 6, 6));
  EXPECT_FALSE(PtInRegion(empty, 1, 1));
  for (HRGN r : {a, d, both, empty}) EXPECT_TRUE(DeleteObject(r));
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_EQ(CombineRgn(a, d, both, RGN_OR), ERROR_REGION);
}

// --- windows ---

// Paints each row in its own colour and records its paints' update rectangles.
class TStripes : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  std::vector<TRect> updates;
  bool drew_outside_paint = false;

protected:
  void Paint() override {
    updates.push_back(Canvas()->ClipRect());
    for (int y = 0; y < Height(); ++y) {
      Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(static_cast<uint8_t>(y * 4), 0, 0)));
      Canvas()->FillRect({0, y, Width(), y + 1});
    }
  }
};

TEST_F(CanvasTest, WindowCanvasDrawsOnlyInsidePaintAndMeasuresAnywhere) {
  auto* s = new TStripes(form.get());
  s->SetBounds(0, 0, 40, 40);
  s->SetParent(form.get());
  form->Show();
  Application->ProcessMessages();
  EXPECT_FALSE(s->Canvas()->CanDraw());
  s->Canvas()->FillRect({0, 0, 10, 10});  // ignored
  EXPECT_GT(s->Canvas()->TextWidth("abc"), 0);
  EXPECT_EQ(s->Canvas()->ClipRect(), (TRect{0, 0, 40, 40}));
  s->updates.clear();
  s->Repaint();
  ASSERT_EQ(s->updates.size(), 1u);
  EXPECT_EQ(s->updates[0], (TRect{0, 0, 40, 40}));
  s->updates.clear();
  TRect part{5, 6, 15, 16};
  InvalidateRect(s->Handle(), &part, false);
  UpdateWindow(s->Handle());
  ASSERT_EQ(s->updates.size(), 1u);
  EXPECT_EQ(s->updates[0], part);
}

TEST_F(CanvasTest, ScrollWindowMovesPixelsAndInvalidatesOnlyTheExposedStrip) {
  auto* s = new TStripes(form.get());
  s->SetBounds(10, 10, 60, 50);
  s->SetParent(form.get());
  form->Show();
  Application->ProcessMessages();
  TBitmap before;
  ASSERT_TRUE(GrabWindowPixels(s, before));
  ASSERT_EQ(before.Height(), 50);
  ASSERT_EQ(before.Canvas()->Pixel(5, 20), static_cast<TColor>(RGB(80, 0, 0)));
  s->updates.clear();
  ASSERT_TRUE(ScrollWindow(s->Handle(), 0, -10, nullptr, nullptr));
  Application->ProcessMessages();
  ASSERT_EQ(s->updates.size(), 1u);
  EXPECT_EQ(s->updates[0], (TRect{0, 40, 60, 50}));
  TBitmap after;
  ASSERT_TRUE(GrabWindowPixels(s, after));
  // Moved up by ten rows; a repaint would have drawn the old colours in place.
  for (int y : {0, 20, 39}) EXPECT_EQ(after.Canvas()->Pixel(5, y), before.Canvas()->Pixel(5, y + 10)) << y;
  EXPECT_EQ(after.Canvas()->Pixel(5, 45), static_cast<TColor>(RGB(180, 0, 0)));
}

TEST_F(CanvasTest, ExceptionInPaintGoesToTheApplicationAndLeavesTheCanvasUsable) {
  struct TFailingPaint : TStripes {
    using TStripes::TStripes;
    int fail = 1;
    void Paint() override {
      TStripes::Paint();
      Canvas()->Pen()->SetColor(clRed);
      SaveDC(Canvas());
      IntersectClipRect(Canvas(), 0, 0, 1, 1);
      if (fail-- > 0) RaiseException("paint failed");
    }
  };
  auto* p = new TFailingPaint(form.get());
  p->SetBounds(0, 0, 30, 30);
  p->SetParent(form.get());
  form->Show();
  Application->ProcessMessages();
  EXPECT_EQ(errors, (std::vector<std::string>{"paint failed"}));
  EXPECT_FALSE(p->Canvas()->CanDraw());
  // The next paint starts without the failed paint's clip.
  p->updates.clear();
  p->Repaint();
  ASSERT_EQ(p->updates.size(), 1u);
  EXPECT_EQ(p->updates[0], (TRect{0, 0, 30, 30}));
}

TEST_F(CanvasTest, ScrollWindowMovesChildWindowsOnlyWithoutARectangle) {
  form->Show();
  TProbe* parent = MakeProbe("parent", {0, 0, 200, 200});
  TProbe* child = MakeProbe("child", {10, 10, 30, 30}, parent);
  child->Logged = {WM_SIZE};
  TRect part{0, 0, 200, 100};
  ScrollWindow(parent->Handle(), 0, -5, &part, nullptr);
  EXPECT_EQ(child->BoundsRect(), (TRect{10, 10, 30, 30}));
  ScrollWindow(parent->Handle(), 3, -5, nullptr, nullptr);
  EXPECT_EQ(child->BoundsRect(), (TRect{13, 5, 33, 25}));
  TRect screen;
  GetWindowRect(child->Handle(), screen);
  EXPECT_EQ(screen.Left - parent->ClientOrigin().X, 13);
  EXPECT_EQ(screen.Top - parent->ClientOrigin().Y, 5);
  EXPECT_TRUE(log.empty());  // moved, not sized
}

TEST_F(CanvasTest, UpdateRegionOfThePaintIsAvailableInsideIt) {
  struct TProbePaint : TCustomControl {
    using TCustomControl::TCustomControl;
    TRect box;
    int kind = -1;
    std::vector<bool> visible;
    void Paint() override {
      HRGN r = CreateRectRgn(0, 0, 0, 0);
      kind = GetUpdateRgn(Handle(), r, false);
      GetRgnBox(r, box);
      DeleteObject(r);
      // Inside the box, between the region's two parts; touching the second; then clipped away.
      visible = {RectVisible(Canvas(), {10, 10, 20, 20}), RectVisible(Canvas(), {35, 32, 45, 45})};
      IntersectClipRect(Canvas(), 0, 0, 30, 50);
      visible.push_back(RectVisible(Canvas(), {35, 32, 45, 45}));
    }
  };
  auto* p = new TProbePaint(form.get());
  p->SetBounds(0, 0, 50, 50);
  p->SetParent(form.get());
  form->Show();
  Application->ProcessMessages();
  HRGN two = CreateRectRgn(1, 1, 5, 5);
  HRGN other = CreateRectRgn(30, 30, 40, 35);
  CombineRgn(two, two, other, RGN_OR);
  InvalidateRgn(p->Handle(), two, false);
  UpdateWindow(p->Handle());
  EXPECT_EQ(p->box, (TRect{1, 1, 40, 35}));
  EXPECT_EQ(p->kind, COMPLEXREGION);
  EXPECT_EQ(p->visible, (std::vector<bool>{false, true, false}));
  DeleteObject(two);
  DeleteObject(other);
  HRGN outside = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetUpdateRgn(p->Handle(), outside, false), NULLREGION);
  DeleteObject(outside);
}

}  // namespace
}  // namespace qx::testing
