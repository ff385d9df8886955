// A small window drawn with the canvas, saved as a picture for people to look at (under the
// offscreen platform and, as its own test, under Xvfb).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/canvas.h"
#include "platform/ui/tests/ui_fixture.h"

namespace qx::testing {
namespace {

class TSampleDrawing : public TCustomControl {
public:
  using TCustomControl::TCustomControl;

protected:
  void Paint() override {
    TCanvas& c = *Canvas();
    c.Brush()->SetColor(clWhite);
    c.FillRect(ClientRect());
    // A framed red box, a blue polyline, a dotted diagonal.
    c.Pen()->SetColor(clBlack);
    c.Brush()->SetColor(clRed);
    c.Rectangle(10, 10, 70, 50);
    c.Pen()->SetColor(clBlue);
    c.Polyline({{80, 10}, {120, 50}, {160, 10}, {200, 50}});
    c.Pen()->SetStyle(psDot);
    c.Pen()->SetColor(clGreen);
    c.MoveTo(10, 60);
    c.LineTo(230, 60);
    c.Pen()->SetStyle(psSolid);
    // Text on a yellow background and wrapped text in a frame.
    c.Font()->SetName("Tahoma");
    c.Font()->SetSize(10);
    c.Brush()->SetColor(clYellow);
    c.TextOut(10, 66, "Проба текста");
    c.Font()->SetSize(8);
    TRect r{10, 88, 150, 132};
    c.Brush()->SetColor(clGray);
    c.FrameRect(r);
    c.Brush()->SetStyle(bsClear);
    TRect inner{12, 90, 148, 130};
    DrawText(&c, "Перенос строк по словам и &многоточие в конце длинной строки", inner,
             DT_WORDBREAK | DT_END_ELLIPSIS);
    // A 4 x 2 checker stretched eight times, and a focus rectangle around it.
    TBitmap checker(4, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) checker.Canvas()->SetPixel(x, y, (x + y) % 2 ? clNavy : clAqua);
    c.StretchDraw({160, 70, 192, 86}, checker);
    c.DrawFocusRect({156, 66, 196, 90});
  }
};

TEST(ScreenshotTest, SmallWindowShowsItsDrawing) {
  StartUIForTests();
  std::unique_ptr<TForm> form(new TForm(nullptr));
  form->SetBounds(50, 50, 240, 140);
  auto* drawing = new TSampleDrawing(form.get());
  drawing->SetAlign(alClient);
  drawing->SetParent(form.get());
  form->Show();
  Application->ProcessMessages();
  std::string path = (std::filesystem::path(TestOutputDir()) / "canvas_window.png").string();
  ASSERT_TRUE(SaveWindowScreenshot(drawing, path));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
}

}  // namespace
}  // namespace qx::testing
