// One page pictured at zoom 0.5, 1 and 2 into report_page_zoom_<percent>.png: nested items in
// every frame style and with every side mask, labels with a text and a picture at image positions
// 0, 1 and 3, and a selected item with its handles.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_label.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

using ReportPictureTest = ReportPageFixture;

TEST_F(ReportPictureTest, PagePicturedAtThreeZooms) {
  form->SetBounds(0, 0, 1200, 900);
  page->SetBounds(0, 0, 1200, 900);
  const TFrameStyle styles[] = {fsSolid, fsDot, fsDash, fsLongDash, fsDashDot, fsRaised, fsSunken};
  for (int i = 0; i < 7; ++i) {
    auto* outer = Place({100 + i * 150, 100, 235 + i * 150, 350});
    outer->SetFrameStyle(styles[i]);
    outer->SetColor(0xF0E0D0);
    auto* inner = Place({15, 15, 120, 235}, outer);
    inner->SetFrameStyle(styles[i]);
    inner->SetFrameColor(0x800000);
    inner->SetFrameWidth(1);
    auto* innermost = Place({20, 20, 85, 200}, inner);
    innermost->SetColor(0xC0FFC0);
    innermost->SetFrameStyle(styles[i]);
    innermost->SetFrameWidth(4);
  }
  for (uint8_t mask = 0; mask < 16; ++mask) {
    auto* item = Place({100 + mask * 65, 400, 155 + mask * 65, 460});
    item->SetFrameSides(TSkinBoxSides::FromBits(mask));
    item->SetFrameWidth(3);
  }
  const uint8_t positions[] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    auto* label = Place<TQXReportLabel>({100 + i * 340, 500, 420 + i * 340, 600});
    label->Text()->SetText("Метка " + std::to_string(positions[i]));
    label->Image()->SetImage(Picture(16, 16, 0xFF2060C0));
    label->SetImagePosition(positions[i]);
    label->SetFrameWidth(1);
  }
  auto* selected = Place({100, 650, 400, 800});
  selected->SetColor(0xE0E0FF);
  selected->SetSelected(true);
  for (double zoom : {0.5, 1.0, 2.0}) {
    page->SetZoom(zoom);
    auto pixels = Grab();
    const std::string path =
        TestOutputDir() + "/report_page_zoom_" + std::to_string(static_cast<int>(zoom * 100)) + ".png";
    EXPECT_TRUE(pixels->SaveToPngFile(path)) << path;
    // The selected item's top-left handle: lime inside a black outline.
    const TRect s = selected->ScreenRect();
    if (s.Right < pixels->Width() && s.Bottom < pixels->Height()) {
      EXPECT_EQ(ColorToRGB(pixels->Canvas()->Pixel(s.Left, s.Top)) & 0xFFFFFF, ColorToRGB(clLime)) << zoom;
      EXPECT_EQ(ColorToRGB(pixels->Canvas()->Pixel(s.Left - 3, s.Top - 3)) & 0xFFFFFF, 0u) << zoom;
    }
  }
}

}  // namespace
}  // namespace qx
