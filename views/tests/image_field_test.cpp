// The image field's taking in of pictures: the cut to the limits' proportion, the shrink, the
// readers' refusals, the watched folder and the files written from a stored picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "controls/images/image_import.h"
#include "controls/images/image_manager.h"
#include "controls/tests/form_fixture.h"
#include "controls/images/qx_image.h"
#include "foundation/cells/cells.h"
#include "platform/exceptions.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/test_support.h"
#include "runtime/tests/test_log.h"
#include "views/media/image_field.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

TPictureData Picture(int32_t width, int32_t height) {
  TPictureData p;
  p.SetSize(width, height);
  // A left-to-right ramp: which columns a cut kept shows in the first row.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = p.Row(y) + static_cast<size_t>(x) * 4;
      px[0] = static_cast<uint8_t>(x % 256);
      px[1] = static_cast<uint8_t>(y % 256);
      px[2] = 128;
      px[3] = 255;
    }
  return p;
}

std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

class ImageTakeInTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    dir_ = fs::temp_directory_path() / ("qx_image_field_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    DesktopFixture::TearDown();
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  fs::path dir_;
};

TEST_F(ImageTakeInTest, CutsToTheProportionAndShrinksToTheLimits) {
  struct TCase {
    int32_t Width, Height, MaxWidth, MaxHeight;
    TCropRect Crop;
    int32_t StoredWidth, StoredHeight;
  };
  const TCase cases[] = {
      {1000, 1000, 200, 100, {0, 250, 1000, 500}, 200, 100},  // the centre strip, resampled
      {150, 150, 200, 100, {0, 37, 150, 75}, 150, 75},        // cut, not wider than the limit: kept
      {600, 400, 300, 0, {0, 0, 600, 400}, 300, 200},         // one side 0: no cut, scaled in proportion
      {600, 400, 0, 300, {0, 0, 600, 400}, 450, 300},
      {200, 100, 300, 0, {0, 0, 200, 100}, 200, 100},         // fits already: never enlarged
      {600, 400, 0, 0, {0, 0, 600, 400}, 600, 400},           // no limit
      {400, 100, 100, 100, {150, 0, 100, 100}, 100, 100},     // a wide picture: cut from the centre
      {18, 18, 8, 2, {0, 7, 18, 4}, 8, 2},                    // 18 / 4 = 4.5 rounds to even: 4
      {4000, 3000, 1600, 1200, {0, 0, 4000, 3000}, 1600, 1200},  // larger than a cell holds: shrunk first
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " in " << c.MaxWidth << "x" << c.MaxHeight);
    const TCropRect crop = CropToAspect(c.Width, c.Height, c.MaxWidth, c.MaxHeight);
    EXPECT_EQ(crop.Left, c.Crop.Left);
    EXPECT_EQ(crop.Top, c.Crop.Top);
    EXPECT_EQ(crop.Width, c.Crop.Width);
    EXPECT_EQ(crop.Height, c.Crop.Height);
    auto bitmap = TakeInPicture(Picture(c.Width, c.Height), c.MaxWidth, c.MaxHeight);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Header.Width, c.StoredWidth);
    EXPECT_EQ(bitmap->Header.Height, c.StoredHeight);
    EXPECT_EQ(bitmap->Header.FrameCount, 1);
  }
}

// A photograph larger than a bitmap cell holds is read; under limits it is kept shrunk, without
// them it is refused rather than stored as a cell that never shows again.
TEST_F(ImageTakeInTest, APhotographLargerThanACellIsShrunkOrRefused) {
  TPictureData photo;
  photo.SetSize(4000, 3000);
  std::fill(photo.Pixels.begin(), photo.Pixels.end(), uint8_t{90});
  Write("photo.jpg", WriteJPEG(photo, 80));
  auto picture = LoadPictureFile(PathOf("photo.jpg"));
  ASSERT_EQ(picture->Width, 4000);
  struct TCase {
    int32_t MaxWidth, MaxHeight;
    std::string Error;
    int32_t Width, Height;
  } cases[] = {
      {1600, 1200, "", 1600, 1200},
      {300, 0, "", 300, 225},
      {0, 0, "Изображение слишком велико (4000x3000)", 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.MaxWidth << "x" << c.MaxHeight);
    std::unique_ptr<TQXBitmap> bitmap;
    TCellHolder held;
    EXPECT_EQ(ErrorOf([&] {
                bitmap = TakeInPicture(*picture, c.MaxWidth, c.MaxHeight);
                held = bitmap->SaveToCell();
              }),
              c.Error);
    if (!c.Error.empty()) continue;
    auto back = TQXBitmap::CreateFromCell(held.get());
    EXPECT_EQ(back->Header.Width, c.Width);
    EXPECT_EQ(back->Header.Height, c.Height);
  }
}

TEST_F(ImageTakeInTest, TheCutKeepsTheCentreColumns) {
  // 400 x 100 cut to 1 : 1 keeps columns 150 .. 249; stored with alpha, so the pixels stay exact.
  TPictureData p = Picture(400, 100);
  p.HasAlpha = true;
  auto bitmap = TakeInPicture(p, 1000, 1000);
  ASSERT_EQ(bitmap->Header.Width, 100);
  TCellHolder cell(bitmap->SaveToCell());
  auto back = TQXBitmap::CreateFromCell(cell.get());
  EXPECT_EQ(back->FramePixels(0)[0], 150);
  EXPECT_EQ(back->FramePixels(0)[99 * 4], 249);
}

TEST_F(ImageTakeInTest, FilesFromOutsideThatHoldNoPictureRaise) {
  Write("text.txt", "hello");
  Write("broken.png", "\x89PNG\r\n\x1a\n garbage");
  Write("broken.jpg", "\xFF\xD8\xFF\xE0 nothing more");
  Write("broken.bmp", "BM\x10\x00");
  EXPECT_EQ(ErrorOf([&] { LoadPictureFile(PathOf("text.txt")); }), "Формат изображения пока не поддерживается");
  for (const char* name : {"broken.png", "broken.jpg", "broken.bmp"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ErrorOf([&] { LoadPictureFile(PathOf(name)); }).empty());
  }
  EXPECT_FALSE(ErrorOf([&] { LoadPictureFile(PathOf("missing.png")); }).empty());
  // A real picture comes in.
  Write("good.png", WritePNG(Picture(30, 20)));
  auto picture = LoadPictureFile(PathOf("good.png"));
  EXPECT_EQ(picture->Width, 30);
  EXPECT_EQ(picture->Height, 20);
}

TEST_F(ImageTakeInTest, TheFolderWatchTakesOnlyNewCompleteFiles) {
  int64_t now = 0;
  TImageFolderWatch watch([&] { return now; });
  Write("old.jpg", WriteJPEG(Picture(10, 10), 90));
  fs::create_directories(dir_ / "sub");
  Write("sub/old.png", WritePNG(Picture(10, 10)));
  const std::string folder = PathOf("made/here");
  // A missing folder is made.
  watch.Start(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  watch.Start(dir_.string());
  EXPECT_EQ(watch.Poll(), "");
  // A new file: seen once, taken on the next poll when it did not change.
  Write("sub/new.png", WritePNG(Picture(12, 12)));
  Write("skip.txt", "not a picture");
  now += 500;
  EXPECT_EQ(watch.Poll(), "");
  now += 500;
  EXPECT_EQ(watch.Poll(), PathOf("sub/new.png"));
  now += 500;
  EXPECT_EQ(watch.Poll(), "");

  // Still being written: grows between polls, taken only once it stays the same.
  const std::string bytes = WriteBMP(Picture(40, 40));
  Write("growing.bmp", bytes.substr(0, 100));
  now += 500;
  EXPECT_EQ(watch.Poll(), "");
  Write("growing.bmp", bytes.substr(0, 2000));
  now += 500;
  EXPECT_EQ(watch.Poll(), "");
  Write("growing.bmp", bytes);
  now += 500;
  EXPECT_EQ(watch.Poll(), "");
  now += 500;
  EXPECT_EQ(watch.Poll(), PathOf("growing.bmp"));
}

TEST_F(ImageTakeInTest, AFileNeverCompleteIsLeftAfterThirtySeconds) {
  int64_t now = 0;
  test::TTestLog log;
  TImageFolderWatch watch([&] { return now; });
  watch.Start(dir_.string());
  std::string bytes = "x";
  Write("slow.jpg", bytes);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(watch.Poll(), "");
    bytes += "x";
    Write("slow.jpg", bytes);
    now += 500;
  }
  // 30 s after it was first seen: left; watching goes on and takes the next new file.
  EXPECT_EQ(watch.Poll(), "");
  EXPECT_EQ(log.Lines("DP_Image"), std::vector<std::string>{"Файл не готов: " + PathOf("slow.jpg")});
  Write("next.png", WritePNG(Picture(8, 8)));
  now += 500;
  EXPECT_EQ(watch.Poll(), "");
  now += 500;
  EXPECT_EQ(watch.Poll(), PathOf("next.png"));
}

TEST_F(ImageTakeInTest, TheSaveDialogAddsTheChosenKindsExtension) {
  std::vector<TFileDialogRequest> asked;
  SetFileDialogResponder([&](const TFileDialogRequest& request, std::vector<std::string>& paths) {
    asked.push_back(request);
    paths = {PathOf("picture")};
    return true;
  });
  TSaveDialog dialog;
  dialog.Title = "Сохранение изображения";
  dialog.Filter = "BMP|*.bmp|PNG|*.png|JPG|*.jpg";
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, PathOf("picture.bmp"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Save);
  EXPECT_FALSE(asked[0].MustExist);
  SetFileDialogResponder([](const TFileDialogRequest&, std::vector<std::string>&) { return false; });
  EXPECT_FALSE(dialog.Execute());
  SetFileDialogResponder(nullptr);
}

TEST_F(ImageTakeInTest, SavedFilesOpenInAnotherReader) {
  auto bitmap = TakeInPicture(Picture(640, 480), 320, 240);
  TCellHolder cell(bitmap->SaveToCell());
  auto image = std::make_unique<TQXImage>();
  image->AddPart().SetSourceCell(cell.get());
  struct TCase {
    const char* Name;
    const char* Format;
  };
  for (const TCase& c : {TCase{"a.bmp", "BMP3"}, TCase{"a.png", "PNG"}, TCase{"a.jpg", "JPEG"}}) {
    SCOPED_TRACE(c.Name);
    ExportImageToFile(*image, PathOf(c.Name), 100);
    const std::string command = "identify -format '%m %wx%h' '" + PathOf(c.Name) + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      ::pclose(pipe);
    }
    EXPECT_EQ(out, std::string(c.Format) + " 320x240");
  }
}

}  // namespace
}  // namespace qx
