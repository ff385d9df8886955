// The page's surroundings: report panels stacked by type on a TQXReportPage, the panel's type
// caption and design outline, the level panel, the grid's colours and the scroll bars.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/components/component_saver.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "reports/controls/level_panel.h"
#include "reports/controls/report_panel.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

class ReportPanelsTest : public ReportPageFixture {
protected:
  // The mask drops the top byte, so a pixel compares directly with a six-digit constant. Byte
  // order stays that of TColor: an item coloured 0x00FFFF reads back as 0x00FFFF.
  uint32_t Rgb(const TBitmap& bitmap, int x, int y) { return ColorToRGB(bitmap.Canvas()->Pixel(x, y)) & 0xFFFFFF; }
};

// Stacking goes by type, not by order of arrival: top run title 100 to 150, header to 230, main to
// 530, first footer to 600, footer to 700. The bottom run title hangs from the lower edge, 2880 -
// 60 = 2820. These six are stretched to the print space's width, while rptNone and rptLine keep
// their own bounds.
TEST_F(ReportPanelsTest, ReportPageStacksPanelsByTypeInsideThePrintSpace) {
  auto* stacked = new TQXReportPage(form.get());
  struct Case {
    TReportPanelType type;
    int32_t height;
    TRect expected;
    uint8_t sides;
  } cases[] = {
      {rptMain, 300, {100, 230, 2000, 530}, kDesignBottom},
      {rptFooter, 100, {100, 600, 2000, 700}, kDesignBottom},
      {rptTopRunTitle, 50, {100, 100, 2000, 150}, kDesignBottom},
      {rptHeader, 80, {100, 150, 2000, 230}, kDesignBottom},
      {rptBottomRunTitle, 60, {100, 2820, 2000, 2880}, kDesignTop},
      {rptFirstFooter, 70, {100, 530, 2000, 600}, kDesignBottom},
      {rptNone, 40, {300, 1500, 700, 1540}, kDesignTop | kDesignBottom},
      {rptLine, 40, {300, 1600, 700, 1640}, kDesignTop | kDesignBottom},
  };
  std::vector<TQXReportPanel*> panels;
  for (const auto& c : cases) {
    auto* panel = new TQXReportPanel();
    // Where the last two start, and stay.
    const int32_t top = c.type == rptLine ? 1600 : 1500;
    panel->SetBoundsRect({300, top, 700, top + c.height});
    panel->SetPanelType(c.type);
    panel->Properties()->SetParent(stacked);
    panels.push_back(panel);
  }
  // Checked once all panels are in, since a later one can push an earlier one down: the main panel
  // is added first but ends at 100 + 50 + 80 = 230.
  for (size_t i = 0; i < panels.size(); ++i) {
    EXPECT_EQ(panels[i]->BoundsRect(), cases[i].expected) << "panel type " << int(cases[i].type);
    EXPECT_EQ(panels[i]->DesignSides(), cases[i].sides) << "panel type " << int(cases[i].type);
  }
  // A changed type stacks again: the footer, earlier in the list, becomes the first header.
  panels[1]->SetPanelType(rptHeader);
  // Panels of one type follow their order in the list. The former footer, 100 high, takes 150 to
  // 250, the old header moves to 250 and the main panel to 330.
  EXPECT_EQ(panels[1]->BoundsRect(), (TRect{100, 150, 2000, 250}));
  EXPECT_EQ(panels[3]->BoundsRect(), (TRect{100, 250, 2000, 330}));
  EXPECT_EQ(panels[0]->BoundsRect(), (TRect{100, 330, 2000, 630}));
}

TEST_F(ReportPanelsTest, PanelRecordHoldsTheFlagsOnlyWhenSetAndTheTypeAlways) {
  TQXReportPanel panel;
  EXPECT_EQ(panel.FrameWidth(), 0);
  EXPECT_TRUE(panel.Transparent());
  EXPECT_EQ(panel.DesignSides(), kDesignTop | kDesignBottom);
  struct Case {
    bool first, last;
    TReportPanelType type;
  } cases[] = {{false, false, rptNone}, {true, false, rptHeader}, {false, true, rptFooter}, {true, true, rptMain}};
  for (const auto& c : cases) {
    panel.HideFirstHeader = c.first;
    panel.HideLastFooter = c.last;
    panel.SetPanelType(c.type);
    TObjMaker record = TObjMaker::CreateNew();
    panel.SaveToRecord(record);
    TComponentSaver saver(record);
    // A flag that is off leaves no value in the record, so the copy below must read a missing
    // value as false.
    EXPECT_EQ(saver.ReadValue("HideFirstHeader") != nullptr, c.first);
    EXPECT_EQ(saver.ReadValue("HideLastFooter") != nullptr, c.last);
    // The first case is rptNone, so the type is written even when it is the one that stands for no
    // stacking.
    ASSERT_NE(saver.ReadValue("PanelType"), nullptr);
    TQXReportPanel copy;
    copy.LoadFromRecord(record);
    EXPECT_EQ(copy.PanelType(), c.type);
    EXPECT_EQ(copy.HideFirstHeader, c.first);
    EXPECT_EQ(copy.HideLastFooter, c.last);
  }
}

TEST_F(ReportPanelsTest, TypeCaptionSitsInTheCornerOrCentredOnALowPanel) {
  const std::string caption = "Заголовок";
  TBitmap measure(1, 1);
  measure.Canvas()->Font()->SetName("Small Fonts");
  measure.Canvas()->Font()->SetSize(7);
  const int32_t text_height = measure.Canvas()->TextHeight(caption);
  // Text taller than the lowest panel is needed, so that the 4-high case exercises a caption that
  // does not fit.
  ASSERT_GT(text_height, 4);
  for (int32_t height : {100, 16, 4}) {
    auto* panel = Place<TQXReportPanel>({200, 300, 600, 300 + height});
    // With no outline, the caption is all that may darken a pixel inside the panel.
    panel->SetDesignSides(0);
    panel->TypeCaption = caption;
    auto pixels = Grab();
    const TRect s = panel->ScreenRect();
    // The top is 10 pixels down, or less when centring needs it. For a text 12 high, a panel of
    // 100 gives 10, one of 16 gives (16 - 12) / 2 = 2, and one of 4 gives -4, which starts above
    // the panel and is cut by its edge.
    const int32_t expected_top = s.Top + std::min(10, (s.Bottom - s.Top - text_height) / 2);
    // The same text written where the caption belongs, clipped to the panel.
    TBitmap reference(pixels->Width(), pixels->Height());
    TCanvas& r = *reference.Canvas();
    r.Brush()->SetColor(clWhite);
    r.FillRect({0, 0, reference.Width(), reference.Height()});
    r.Font()->SetName("Small Fonts");
    r.Font()->SetSize(7);
    r.Font()->SetColor(clGray);
    // A clear brush keeps the text from painting a background; it is set after the white fill,
    // which needs the solid one.
    r.Brush()->SetStyle(bsClear);
    r.TextRect(s, s.Left + 10, expected_top, caption);
    int grey = 0, mismatched = 0;
    for (int y = s.Top; y < s.Bottom; ++y)
      for (int x = s.Left; x < s.Right; ++x) {
        // Both pictures are reduced to inked or blank, so the exact shade of a pixel does not
        // matter, just its place.
        const bool want = Rgb(reference, x, y) != 0xFFFFFF, got = Rgb(*pixels, x, y) != 0xFFFFFF;
        grey += want;
        mismatched += want != got;
      }
    // Without this, two blank pictures would agree and the test would pass with no caption drawn.
    EXPECT_GT(grey, 0) << "height " << height;
    EXPECT_EQ(mismatched, 0) << "height " << height;
    // The next height puts its panel at the same corner, so this one must be gone first.
    delete panel;
  }
}

TEST_F(ReportPanelsTest, BelowFullSizeThePanelShowsOnlyItsDottedOutline) {
  auto* panel = Place<TQXReportPanel>({200, 300, 600, 400});
  panel->TypeCaption = "Заголовок";
  panel->SetDesignSides(kDesignTop | kDesignLeft);
  for (double zoom : {0.75, 1.0}) {
    page->SetZoom(zoom);
    auto pixels = Grab();
    const TRect s = panel->ScreenRect();
    int grey = 0, black_top = 0, black_left = 0, black_bottom = 0;
    // The outermost pixels are left out, so that grey counts the caption and not the outline.
    for (int y = s.Top + 1; y < s.Bottom - 1; ++y)
      for (int x = s.Left + 1; x < s.Right - 1; ++x) grey += Rgb(*pixels, x, y) == 0x808080;
    for (int x = s.Left; x < s.Right - 1; ++x) {
      black_top += Rgb(*pixels, x, s.Top) == 0;
      black_bottom += Rgb(*pixels, x, s.Bottom - 1) == 0;
    }
    for (int y = s.Top; y < s.Bottom - 1; ++y) black_left += Rgb(*pixels, s.Left, y) == 0;
    // The caption appears from zoom 1 upwards; at 0.75 no grey is left inside.
    EXPECT_EQ(grey > 0, zoom >= 1) << "zoom " << zoom;
    // Dotted: some of the pixels.
    EXPECT_GT(black_top, 0) << "zoom " << zoom;
    EXPECT_LT(black_top, s.Right - 1 - s.Left) << "zoom " << zoom;
    EXPECT_GT(black_left, 0) << "zoom " << zoom;
    EXPECT_LT(black_left, s.Bottom - 1 - s.Top) << "zoom " << zoom;
    // The bottom is not among the design sides, so its row must hold no black at all.
    EXPECT_EQ(black_bottom, 0) << "zoom " << zoom;
  }
}

TEST_F(ReportPanelsTest, LevelPanelShowsTheChainOfOneSelectedItemOutermostFirst) {
  TQXLevelPanel* level = page->LevelPanel();
  auto* top = Place({100, 100, 600, 500});
  top->SetColor(0x00FFFF);
  auto* middle = Place({50, 50, 400, 350}, top);
  middle->SetColor(0xFF00FF);
  auto* inner = Place({50, 50, 200, 150}, middle);
  inner->SetColor(0xFFFF00);
  inner->Caption = "Поле";
  auto* other = Place({700, 100, 800, 200});
  inner->SetSelected(true);
  ASSERT_EQ(level->Columns().size(), 3u);
  // Columns run from the selected item outwards, index 0 being the item itself, while on screen
  // the last index stands leftmost.
  EXPECT_EQ(level->Columns()[0].Item, inner);
  EXPECT_EQ(level->Columns()[2].Item, top);
  const int32_t widened = level->Constraints()->MinWidth();
  EXPECT_GE(widened, level->ColumnWidth() * 3 + 8);
  // The new minimum width reaches the control's actual width through the message queue, so the
  // width is read after it has run.
  Application->ProcessMessages();
  EXPECT_GE(level->Width(), widened);

  // The columns, outermost at the left, line up with the items and wear their colours.
  level->Invalidate();
  Application->ProcessMessages();
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(level, pixels));
  const TRect outer = level->Columns()[2].Rect, own = level->Columns()[0].Rect;
  EXPECT_LT(outer.Left, level->Columns()[1].Rect.Left);
  EXPECT_LT(level->Columns()[1].Rect.Left, own.Left);
  // The item's rectangle is relative to the client panel and the column's to the level panel, so
  // the difference between the two panels' tops is added.
  EXPECT_EQ(outer.Top, page->GetItemScreenRect(top).Top + page->ClientPanel()->Top() - level->Top());
  EXPECT_EQ(own.Bottom - own.Top, inner->ScreenRect().Bottom - inner->ScreenRect().Top);
  EXPECT_EQ(Rgb(pixels, outer.Left + 3, outer.Top + 5), 0x00FFFFu);
  EXPECT_EQ(Rgb(pixels, own.Left + 4, own.Top + 3), 0xFFFF00u);

  // Two selected: nothing; one top-level item: one column, and the panel keeps its width.
  other->SetSelected(true);
  EXPECT_TRUE(level->Columns().empty());
  page->ClearSelection();
  other->SetSelected(true);
  EXPECT_EQ(level->Columns().size(), 1u);
  EXPECT_EQ(level->Constraints()->MinWidth(), widened) << "widens, never narrows";

  // A click on a column selects its item alone.
  inner->SetSelected(true);
  // This leaves inner alone selected, which brings its chain of three columns back before the
  // click.
  other->SetSelected(false);
  level->Invalidate();
  Application->ProcessMessages();
  // Read after the messages have run, so that the click lands where the column now stands.
  const TRect middle_column = level->Columns()[1].Rect;
  SendMouse(level, maClick, {(middle_column.Left + middle_column.Right) / 2, middle_column.Top + 10});
  Application->ProcessMessages();
  ASSERT_EQ(page->GetSelectedCount(), 1);
  EXPECT_EQ(page->GetSelected(0), middle);
}

TEST_F(ReportPanelsTest, GridLinesShadeThePageColourWithATenLinePeriod) {
  page->SetOptions(page->Options() | kPageGrid);
  // The positions below multiply the line number by 5, which holds just for this step at one pixel
  // a unit.
  ASSERT_EQ(page->GridStep(), 5);
  struct Case {
    TColor page_colour;
    int32_t line;
    uint32_t expected;
  } cases[] = {
      {clWhite, 0, 0xE1E1E1}, {clWhite, 5, 0xEBEBEB}, {clWhite, 1, 0xF5F5F5}, {clWhite, 10, 0xE1E1E1},
      {clBlack, 0, 0x1E1E1E}, {clBlack, 15, 0x141414}, {clBlack, 7, 0x0A0A0A},
      {static_cast<TColor>(0xF0F0FA), 0, 0xD2D2DC}, {static_cast<TColor>(0x10F008), 5, 0x24FF1C},
  };
  for (const auto& c : cases) {
    page->SetColor(c.page_colour);
    auto pixels = Grab();
    const TRect ps = page->PageRectToClient(page->PrintSpace());
    // A vertical line, read between two horizontal ones; and the horizontal line of that number.
    EXPECT_EQ(Rgb(*pixels, ps.Left + 5 * c.line, ps.Top + 2), c.expected)
        << std::hex << c.page_colour << " line " << std::dec << c.line;
    EXPECT_EQ(Rgb(*pixels, ps.Left + 2, ps.Top + 5 * c.line), c.expected)
        << std::hex << c.page_colour << " row " << std::dec << c.line;
  }
  // Nothing past the print space.
  page->SetColor(clWhite);
  auto pixels = Grab();
  const TRect ps = page->PageRectToClient(page->PrintSpace());
  EXPECT_EQ(Rgb(*pixels, ps.Left - 10, ps.Top + 2), 0xFFFFFFu);
}

// In mode 0 the page needs its own pixels plus the surround: at zoom 0.3 that is 730 x 994, too
// high but not too wide, and at 0.2 it is 520 x 696, which fits. Mode 1 fits the whole page, so no
// bar shows; mode 2 fits the width and leaves the vertical bar.
TEST_F(ReportPanelsTest, ScrollBarsShowWhenThePageIsLargerThanTheClient) {
  struct Case {
    uint8_t mode;
    double zoom;
    bool horz, vert;
  } cases[] = {
      {0, 1, true, true}, {0, 0.2, false, false}, {0, 0.3, false, true}, {1, 1, false, false}, {2, 1, false, true},
  };
  for (const auto& c : cases) {
    page->SetZoomMode(c.mode);
    page->SetZoom(c.zoom);
    page->UpdateScrollBars();
    Application->ProcessMessages();
    EXPECT_EQ(page->HorizScroll()->Visible(), c.horz) << int(c.mode) << " at " << c.zoom;
    EXPECT_EQ(page->VertScroll()->Visible(), c.vert) << int(c.mode) << " at " << c.zoom;
  }
  // The last case left mode 2, in which the zoom that is set would not apply.
  page->SetZoomMode(0);
  page->SetZoom(1);
  page->UpdateScrollBars();
  Application->ProcessMessages();
  // The range covers the page at zoom 1 and 50 pixels of surround on both sides.
  EXPECT_EQ(page->HorizScroll()->Max(), 2100 + 100);
  EXPECT_EQ(page->VertScroll()->Max(), 2980 + 100);
  EXPECT_EQ(page->VertScroll()->PageSize(), page->ClientPanel()->ClientRect().Bottom);
  // Scrolling moves the page and what is on it.
  auto* item = Place({400, 100, 500, 200});
  page->HorizScroll()->SetPosition(300);
  page->VertScroll()->SetPosition(40);
  Grab();
  EXPECT_EQ(page->PageRect().Left, 50 - 300);
  EXPECT_EQ(page->PageRect().Top, 50 - 40);
  // The item's centre (450, 150) on the page is at 50 - 300 + 450 = 200 and 50 - 40 + 150 = 160 in
  // the client, so hit testing must follow the scroll positions.
  EXPECT_EQ(page->HitTest({50 - 300 + 450, 50 - 40 + 150}), item);
}

}  // namespace
}  // namespace qx
