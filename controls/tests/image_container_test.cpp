// The image container: placement by style and scale, preferred sizes, frames by address,
// persistence and the address of a composite image.
#include <gtest/gtest.h>

#include "controls/core/image_container.h"
#include "controls/images/image_manager.h"
#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// Each test runs with the UI and the image manager started and a container of its own, so a style,
// margin or scale never carries over from one test to the next.
class ImageContainerTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartUIForTests();
    ImageManInitialize();
  }
  void TearDown() override {
    // The container lets go of its image while the image manager still runs; container_ itself is
    // destroyed only after TearDown, when the manager is gone.
    container_.Clear();
    ImageManFinalize();
  }

  // A solid picture of the size, kept as a cell for the test's life.
  std::unique_ptr<TQXImage> Solid(int32_t width, int32_t height, uint32_t bgra) {
    TQXBitmap bitmap;
    bitmap.Header.Width = width;
    bitmap.Header.Height = height;
    bitmap.Header.FrameCount = 1;
    uint8_t* p = bitmap.FramePixels(0);
    // PutLE32 stores the low byte first, so 0xFFFF0000 becomes the bytes 00 00 FF FF: blue 0,
    // green 0, red 255, alpha 255, an opaque red.
    for (int32_t i = 0; i < width * height; ++i) PutLE32(p + i * 4, bgra);
    cells_.push_back(std::make_unique<TCellHolder>(bitmap.SaveToCell()));
    auto image = std::make_unique<TQXImage>();
    image->AddPart().SetSourceCell(cells_.back()->get());
    return image;
  }

  // Declared ahead of container_ and so destroyed after it, as members go in reverse order: the
  // cells outlast an image the container still holds.
  std::vector<std::unique_ptr<TCellHolder>> cells_;
  TQXImageContainer container_;
};

// The picture is 32x16. A margin of 2 leaves 16x16 of the 20x20 rectangle: style 9 fits it as 16x8
// and centres it, from 2 + (16 - 8) / 2 = 6 down to 14. At scale 192 it counts as 64x32, so in
// 100x100 it starts at (100 - 64) / 2 = 18 and (100 - 32) / 2 = 34.
TEST_F(ImageContainerTest, PlacementByStyleAndScale) {
  struct Case {
    uint16_t style;
    int32_t margin;
    int32_t scale;
    TRect rect;
    bool drawn;
    TRect target;
    bool scaled;
  } cases[] = {
      {9, 2, 96, {0, 0, 20, 20}, true, {2, 6, 18, 14}, true},       // fitted, proportions kept, centred
      {2, 2, 96, {0, 0, 20, 20}, true, {2, 2, 18, 18}, true},       // the wide axis shrinks, the other stays
      {1 << 4, 2, 96, {0, 0, 20, 20}, true, {2, 2, 18, 18}, false},           // unscaled at the inner top-left
      {1 << 4 | 1 << 2, 2, 96, {0, 0, 20, 20}, true, {2, 2, 18, 18}, false},  // top-left never hides
      {1 << 2, 2, 96, {0, 0, 20, 20}, false, {}, false},            // too wide for the inner rectangle
      {0, 0, 192, {0, 0, 100, 100}, true, {18, 34, 82, 66}, true},  // twice the size, centred
      {0, 0, 96, {10, 10, 60, 40}, true, {19, 17, 51, 33}, false},
      {1 << 6, 0, 96, {10, 10, 60, 40}, true, {20, 18, 52, 34}, false},  // pressed look
      {1, 0, 96, {0, 0, 50, 30}, true, {0, 0, 50, 30}, true},
  };
  container_.SetImage(Solid(32, 16, 0xFFFF0000));
  for (const auto& c : cases) {
    // One container serves the whole table, so each row sets style, margin and scale again;
    // otherwise a value would leak from the row before.
    container_.SetStyle(c.style);
    container_.SetMargin(c.margin);
    container_.SetScale(c.scale);
    TRect target;
    bool scaled = false;
    ASSERT_EQ(container_.GetDrawRect(c.rect, target, scaled), c.drawn) << c.style;
    if (!c.drawn) continue;
    EXPECT_EQ(target, c.target) << c.style;
    EXPECT_EQ(scaled, c.scaled) << c.style;
  }
}

TEST_F(ImageContainerTest, DrawsWhereThePlacementSays) {
  TBitmap bitmap(140, 60);
  bitmap.Canvas()->Brush()->SetColor(clWhite);
  bitmap.Canvas()->FillRect({0, 0, 140, 60});
  container_.SetImage(Solid(32, 16, 0xFFFF0000));  // red
  container_.SetMargin(2);
  container_.SetStyle(9);
  container_.Draw(*bitmap.Canvas(), {0, 0, 20, 20});
  // The second picture is 64x32 in a 100x60 rectangle at x = 30, so it starts at 30 + (100 - 64) /
  // 2 = 48 and (60 - 32) / 2 = 14.
  container_.SetMargin(0);
  container_.SetStyle(0);
  container_.SetScale(192);
  container_.Draw(*bitmap.Canvas(), {30, 0, 130, 60});
  bitmap.SaveToPngFile(TestOutputDir() + "/image_container_placement.png");
  auto bounds = [&](int x0, int x1) {
    // Starts inside out, so the first red pixel sets all four sides; with no red it stays that way
    // and the comparison fails.
    TRect b{1000, 1000, -1, -1};
    for (int y = 0; y < 60; ++y)
      for (int x = x0; x < x1; ++x) {
        const TColor c = bitmap.Canvas()->Pixel(x, y);  // red, give or take the resampling
        if ((c & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) < 0x40 && ((c >> 16) & 0xFF) < 0x40) {
          b.Left = std::min(b.Left, x);
          b.Top = std::min(b.Top, y);
          b.Right = std::max(b.Right, x + 1);
          b.Bottom = std::max(b.Bottom, y + 1);
        }
      }
    return b;
  };
  EXPECT_EQ(bounds(0, 30), (TRect{2, 6, 18, 14}));
  EXPECT_EQ(bounds(30, 140), (TRect{48, 14, 112, 46}));
}

TEST_F(ImageContainerTest, PreferredSizes) {
  container_.SetImage(Solid(20, 10, 0xFF00FF00));
  container_.SetStyle(9);
  // A 0 marks the axis being asked for: 40 high at 20x10 makes 80 wide. The given axis comes back
  // as 0, and with both given there is nothing to work out.
  EXPECT_EQ(container_.GetPreferredSize(0, 40), (TSize{80, 0}));
  EXPECT_EQ(container_.GetPreferredSize(40, 0), (TSize{0, 20}));
  EXPECT_EQ(container_.GetPreferredSize(40, 40), (TSize{0, 0}));
  container_.SetMargin(3);
  // Both margins come off before the proportion is taken and go back on after: 46 - 6 = 40 gives
  // 80, then 80 + 6 = 86. The given axis answers with the margins alone, 6.
  EXPECT_EQ(container_.GetPreferredSize(0, 46), (TSize{86, 6}));
  container_.SetStyle(1);
  // With style 1 the given sizes are kept, so 50 stays, but 2 is raised to the 6 pixels the
  // margins take.
  EXPECT_EQ(container_.GetPreferredSize(2, 50), (TSize{6, 50}));
  container_.SetStyle(0);
  container_.SetMargin(0);
  EXPECT_EQ(container_.GetPreferredSize(0, 40), (TSize{20, 10}));
  container_.Clear();
  EXPECT_EQ(container_.GetPreferredSize(0, 40), (TSize{0, 0}));
}

TEST_F(ImageContainerTest, FramesByAddress) {
  int changes = 0, image_changes = 0;
  container_.OnChange = [&](TObject*) { ++changes; };
  container_.OnImageChanged = [&](TObject*) { ++image_changes; };
  container_.SetImageName("res>ctl_checkbox#0");
  ASSERT_NE(container_.Image(), nullptr);
  EXPECT_EQ(container_.FrameIndex(), 0);
  EXPECT_EQ(image_changes, 1);
  const int32_t frames = container_.GetImageHeader().FrameCount;
  ASSERT_GT(frames, 1);
  // The frame is held to the last one, but the address keeps the 99 as given.
  container_.SetImageName("res>ctl_checkbox#99");
  EXPECT_EQ(container_.FrameIndex(), frames - 1);
  EXPECT_EQ(container_.ImageName(), "res>ctl_checkbox#99");
  const int before = changes;
  // A frame that is no number raises before anything is changed: the old address stays and
  // OnChange is not called.
  EXPECT_THROW(container_.SetImageName("res>ok#x"), EConvertError);
  EXPECT_EQ(container_.ImageName(), "res>ctl_checkbox#99");
  EXPECT_EQ(changes, before);
  // Without "#" the frame stays as it is, lowered to what the new picture has.
  container_.SetImageName("res>ok");
  EXPECT_EQ(container_.FrameIndex(), container_.GetImageHeader().FrameCount - 1);
  // No picture in between leaves the first frame, not one before it, for the next picture.
  container_.SetImageName("");
  EXPECT_EQ(container_.FrameIndex(), 0);
  container_.SetFrameIndex(-3);
  EXPECT_EQ(container_.FrameIndex(), 0);
  container_.Clear();
  EXPECT_TRUE(container_.IsEmpty());
  EXPECT_EQ(container_.ImageName(), "");
  EXPECT_EQ(container_.GetImageHeader().Width, 0);
  try {
    container_.AssignImage(nullptr);
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Передан nil");
  }
}

TEST_F(ImageContainerTest, SavesImageAndStyleWhenFlagged) {
  container_.SetImageName("res>folder:res>ok");
  container_.SetStyle(9);
  // Setting an image or a style does not mark it for saving; with no flag set there is no cell.
  EXPECT_EQ(container_.SaveToCell(), nullptr);
  container_.SetModifyFlags(kImageModifyImage | kImageModifyStyle);
  TCellHolder cell(container_.SaveToCell());
  ASSERT_NE(cell.get(), nullptr);
  TQXImageContainer copy;
  copy.LoadFromCell(cell.get());
  ASSERT_NE(copy.Image(), nullptr);
  EXPECT_EQ(copy.Image()->PartCount(), 2);
  EXPECT_EQ(copy.Style(), 9);
  EXPECT_EQ(copy.ModifyFlags(), kImageModifyImage | kImageModifyStyle);

  TQXImageContainer assigned;
  assigned.AssignImage(&copy);
  ASSERT_NE(assigned.Image(), nullptr);
  EXPECT_NE(assigned.Image(), copy.Image());
  EXPECT_EQ(assigned.Image()->PartCount(), 2);
}

TEST_F(ImageContainerTest, CompositeAddressOfSystemParts) {
  auto image = TQXImage::CreateFromAddress("a::b", 2);
  // Names without a store fall to store 2, "sys". Empty places keep their colons, so each part
  // holds its position: in the next address f stays at place 5.
  EXPECT_EQ(CompositeImageAddress(*image), "sys>a::sys>b");
  auto centred = TQXImage::CreateFromAddress("a:c::::f", 2);
  EXPECT_EQ(CompositeImageAddress(*centred), "sys>a:sys>c::::sys>f");
  auto mixed = TQXImage::CreateFromAddress("a:res>ok", 2);
  try {
    CompositeImageAddress(*mixed);
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Все части изображения должны быть из системного хранилища");
  }
}

}  // namespace
}  // namespace qx
