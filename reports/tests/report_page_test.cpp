// The report page control: zoom modes, grid step, page placement and conversions, orientation,
// the page record, the selection list and painting at every zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

using ReportPageTest = ReportPageFixture;

// Each expected step spans at least four pixels on the coarser axis: 2 x 2 = 4 at zoom 2, 100 x
// 0.04 = 4 at zoom 0.04. At zoom 0.1 a step of 25 would span 2.5 pixels, so 50 is due.
TEST_F(ReportPageTest, GridStepKeepsFourPixelsOnBothAxes) {
  struct Case {
    double scale_x, scale_y, zoom;
    int32_t expected;
  } cases[] = {
      {1, 1, 0.1, 50}, {1, 1, 1, 5}, {1, 1, 2, 2}, {1, 1, 4, 1}, {1, 1, 0.3, 25},
      {1, 1, 0.04, 100}, {1, 0.25, 1, 25},  // the coarser axis decides
  };
  for (const auto& c : cases) {
    page->SetScale(c.scale_x, c.scale_y);
    page->SetZoom(c.zoom);
    EXPECT_EQ(page->GridStep(), c.expected) << c.scale_x << " x " << c.scale_y << " at zoom " << c.zoom;
  }
}

// At scale 0.5 the page of 2100 x 2980 units is 1050 x 1490 pixels; 1000 and 1380 are the
// control's bounds less 20. Mode 1 fits the whole page, so the smaller ratio wins, mode 2 fits the
// width alone, and mode 0 takes the zoom that was set.
TEST_F(ReportPageTest, EffectiveZoomByMode) {
  page->SetBounds(0, 0, 1020, 1400);
  page->SetScale(0.5, 0.5);
  page->SetZoom(1.5);
  struct Case {
    uint8_t mode;
    double expected;
  } cases[] = {
      {0, 1.5},
      {1, std::min(1000.0 / 1050, 1380.0 / 1490)},  // 0.926...
      {2, 1000.0 / 1050},
      {7, 1.0},
  };
  for (const auto& c : cases) {
    page->SetZoomMode(c.mode);
    EXPECT_NEAR(page->GetZoom(), c.expected, 1e-12) << "mode " << int(c.mode);
    EXPECT_NEAR(page->PixelsPerUnitX(), c.expected * 0.5, 1e-12) << "mode " << int(c.mode);
  }
  // Mode 7, last in the table, is still in force, so the 1.5 set earlier does not count.
  EXPECT_NEAR(page->GetZoom(), 1.0, 1e-12);
}

TEST_F(ReportPageTest, LandscapeKeepsTheMargins) {
  EXPECT_EQ(page->PageSize(), (TSize{2100, 2980}));
  EXPECT_EQ(page->PrintSpace(), (TRect{100, 100, 2000, 2880}));
  page->SetOrientation(1);
  EXPECT_EQ(page->PageSize(), (TSize{2980, 2100}));
  EXPECT_EQ(page->PrintSpace(), (TRect{100, 100, 2880, 2000}));
  // Four different margins tell a kept margin from a swapped coordinate: left 50, top 150, right
  // 2980 - 2780 = 200, bottom 2100 - 2040 = 60. In portrait they give 2100 - 200 = 1900 and 2980 -
  // 60 = 2920.
  page->SetPrintSpace({50, 150, 2780, 2040});
  page->SetOrientation(0);
  EXPECT_EQ(page->PageSize(), (TSize{2100, 2980}));
  EXPECT_EQ(page->PrintSpace(), (TRect{50, 150, 1900, 2920}));
}

TEST_F(ReportPageTest, PagePlacementAndConversions) {
  page->SetZoom(0.5);
  Application->ProcessMessages();
  EXPECT_EQ(page->GetPageSizePixels(), (TSize{1050, 1490}));
  // The surround of 50 pixels is not scaled with the page: 50 + 1050 = 1100 and 50 + 1490 = 1540.
  EXPECT_EQ(page->GetPageClientRect(), (TRect{50, 50, 1100, 1540}));
  EXPECT_EQ(page->PageToClient({101, 200}), (TPoint{100, 150}));  // 50.5 rounds to even
  EXPECT_EQ(page->ClientToPage({101, 150}), (TPoint{102, 200}));
  auto* item = Place({100, 200, 300, 400});
  // Right and bottom lie one pixel past the scaled edge: 50 + 300 x 0.5 + 1 = 201.
  EXPECT_EQ(page->GetItemScreenRect(item), (TRect{100, 150, 201, 251}));
  // Centred: a page narrower than the client window sits in its middle.
  page->SetZoom(0.25);
  page->SetOptions(page->Options() | kPageCenterHorz);
  const TRect client = page->ClientPanel()->ClientRect();
  EXPECT_EQ(page->GetPageClientRect().Left, (client.Right - 525) / 2);
}

TEST_F(ReportPageTest, PageRecordRoundTripsAndGreyReadsAsWhite) {
  page->SetOrientation(1);
  // Set after the orientation, because turning the page works the print space out anew from its
  // margins.
  page->SetPrintSpace({10, 20, 2900, 2000});
  page->SetColor(clGray);
  TObjMaker record = TObjMaker::CreateNew();
  page->SaveToRecord(record);
  TComponentSaver saver(record);
  for (const char* name : {"Orientation", "PageSize", "PrintSpace"}) EXPECT_NE(saver.ReadValue(name), nullptr) << name;
  auto* copy = new TQXReportPageCustom(form.get());
  copy->LoadFromRecord(record);
  EXPECT_EQ(copy->Color(), clWhite);
  EXPECT_EQ(copy->Orientation(), 1);
  // The size is stored as already turned; swapping it again on loading would give 2100 x 2980.
  EXPECT_EQ(copy->PageSize(), (TSize{2980, 2100}));
  EXPECT_EQ(copy->PrintSpace(), (TRect{10, 20, 2900, 2000}));
  delete copy;
}

TEST_F(ReportPageTest, SelectionListTellsTheHookAndClearsLastFirst) {
  std::vector<std::pair<TQXReportItem*, bool>> told;
  page->OnSelectionChange = [&](TQXReportPageCustom*, TQXReportItem* item, bool added) { told.push_back({item, added}); };
  auto* a = Place({0, 0, 50, 50});
  auto* b = Place({100, 0, 150, 50});
  a->SetSelected(true);
  b->SetSelected(true);
  b->SetSelected(true);  // unchanged: nothing told
  ASSERT_EQ(page->GetSelectedCount(), 2);
  EXPECT_EQ(page->GetSelected(0), a);
  page->ClearSelection();
  EXPECT_EQ(page->GetSelectedCount(), 0);
  EXPECT_FALSE(a->Selected());
  const std::vector<std::pair<TQXReportItem*, bool>> expected = {{a, true}, {b, true}, {b, false}, {a, false}};
  EXPECT_EQ(told, expected);
  // A page going tells the hook of what is still selected, and a failing hook does not stop it.
  a->SetSelected(true);
  told.clear();
  page->OnSelectionChange = [&](TQXReportPageCustom*, TQXReportItem* item, bool added) {
    told.push_back({item, added});
    RaiseError("hook failed");
  };
  EXPECT_THROW(b->SetSelected(true), EQXException);
  told.clear();
  // The page goes here, while the list the hook writes to is still alive; left to the fixture, the
  // hook would run after that local is gone.
  form.reset();
  ASSERT_GE(told.size(), 1u);
  EXPECT_FALSE(told[0].second);
}

TEST_F(ReportPageTest, EveryZoomFromTenPercentToTwentyTimesPaints) {
  auto* outer = Place({100, 100, 1100, 900});
  outer->SetFrameStyle(fsDash);
  outer->SetFrameWidth(5);
  auto* inner = Place({50, 50, 400, 300}, outer);
  inner->SetFrameStyle(fsDot);
  inner->SetSelected(true);
  // Zoom grows by half each time, 0.1, 0.15, 0.225 and so on, ending near 19.5.
  for (double zoom = 0.1; zoom <= 20.0001; zoom *= 1.5) {
    page->SetZoom(zoom);
    auto pixels = Grab();
    ASSERT_GT(pixels->Width(), 0) << zoom;
    // The surround is grey left of the page, the page white inside it.
    EXPECT_EQ(ColorToRGB(pixels->Canvas()->Pixel(10, 10)) & 0xFFFFFF, ColorToRGB(clGray)) << zoom;
  }
}

}  // namespace
}  // namespace qx
