// A shown form of 900 x 700 holding a report page control that fills it, at one pixel per page
// unit (so page units and pixels are the same numbers at zoom 1), its page placed at the margin
// (50, 50) of the client window and shown without the grid, with the image manager started.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controls/core/image_container.h"
#include "controls/images/image_manager.h"
#include "controls/images/qx_bitmap.h"
#include "foundation/cells/cells.h"
#include "platform/byte_order.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_page.h"

namespace qx {

class ReportPageFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ImageManInitialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 900, 700);
    form->SetBorderStyle(bsNone);
    page = new TQXReportPageCustom(form.get());
    page->SetBounds(0, 0, 900, 700);
    page->SetParent(form.get());
    page->TQXCustomPanel::SetVisible(true);
    page->SetScale(1.0, 1.0);
    // The page starts at the margin, 50 pixels from the client window's corner, plain white
    // (without its grid).
    page->SetOptions(page->Options() & ~(kPageCenterHorz | kPageCenterVert | kPageGrid));
    form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    form.reset();
    Application->ProcessMessages();
    ImageManFinalize();
  }

  // A new item of the class on parent (the page when nil) at bounds.
  template <class T = TQXReportItem>
  T* Place(const TRect& bounds, TObject* parent = nullptr) {
    auto* item = new T();
    item->SetBoundsRect(bounds);
    item->Properties()->SetParent(parent != nullptr ? parent : page);
    return item;
  }

  // The client window's pixels after the pending paints.
  std::unique_ptr<TBitmap> Grab() {
    page->ClientPanel()->Invalidate();
    Application->ProcessMessages();
    auto pixels = std::make_unique<TBitmap>();
    EXPECT_TRUE(GrabWindowPixels(page->ClientPanel(), *pixels));
    return pixels;
  }

  // A picture of one colour (bytes B G R A), its cell kept for the test's life.
  std::unique_ptr<TQXImage> Picture(int32_t width, int32_t height, uint32_t bgra) {
    TQXBitmap bitmap;
    bitmap.Header.Width = width;
    bitmap.Header.Height = height;
    bitmap.Header.FrameCount = 1;
    uint8_t* pixel = bitmap.FramePixels(0);
    for (int32_t i = 0; i < width * height; ++i, pixel += 4) PutLE32(pixel, bgra);
    picture_cells.push_back(std::make_unique<TCellHolder>(bitmap.SaveToCell()));
    auto image = std::make_unique<TQXImage>();
    image->AddPart().SetSourceCell(picture_cells.back()->get());
    return image;
  }

  std::vector<std::unique_ptr<TCellHolder>> picture_cells;
  std::unique_ptr<TForm> form;
  TQXReportPageCustom* page = nullptr;
};

}  // namespace qx
