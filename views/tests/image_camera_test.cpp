// The camera of the image field through a stand-in camera: the format choice and its remembered
// text, no camera and a second try, and the grab with its two errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/images/image_manager.h"
#include "controls/tests/form_fixture.h"
#include "platform/ui/video_capture.h"
#include "views/media/image_field.h"
#include "views/tests/stand_in_camera.h"

namespace qx {
namespace {

class ImageCameraTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    TImageCamCapture::FreeCamera();
    TImageCamCapture::RememberedFormat().clear();
    SetVideoCaptureFactory([this] {
      ++made_;
      auto camera = std::make_unique<TStandInCamera>();
      camera->DeviceNames = devices_;
      camera->FormatList = formats_;
      camera->Next = frame_;
      camera->Deliver = deliver_;
      last_ = camera.get();
      return std::unique_ptr<IVideoCapture>(std::move(camera));
    });
  }
  void TearDown() override {
    TImageCamCapture::FreeCamera();
    SetVideoCaptureFactory(nullptr);
    DesktopFixture::TearDown();
  }
  static std::string ErrorOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  int made_ = 0;
  std::vector<std::string> devices_{"Камера 1"};
  std::vector<TVideoFormat> formats_{{640, 480, 24, "RGB24"}};
  TVideoFrame frame_;
  bool deliver_ = true;
  TStandInCamera* last_ = nullptr;
};

TEST(VideoFormatTest, TheDeepestLargestFormatOrTheRememberedOne) {
  const std::vector<TVideoFormat> formats = {
      {320, 240, 16, "YUY2"}, {640, 480, 24, "RGB24"}, {1280, 720, 16, "YUY2"},
      {800, 600, 24, ""},     {1024, 500, 24, "MJPG"}, {1280, 960, 24, "MJPG"}, {1280, 720, 24, "RGB24"},
  };
  EXPECT_EQ(VideoFormatText(formats[0]), "320x240x16b YUY2");
  EXPECT_EQ(VideoFormatText(formats[3]), "800x600x24b");
  struct TCase {
    const char* Remembered;
    int32_t Chosen;
  } cases[] = {
      {"", 5},                   // depth 24: 640x480, 800x600, then 1280x960 (1024x500 is not higher)
      {"1280x720x16b YUY2", 2},  // the remembered text when a format has it
      {"800x600x24b", 3},
      {"1920x1080x24b RGB24", 5},  // not there: the best
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Remembered);
    EXPECT_EQ(ChooseVideoFormat(formats, c.Remembered), c.Chosen);
  }
  // None grows in both sides from 0 x 0: the first.
  EXPECT_EQ(ChooseVideoFormat({{0, 480, 24, ""}, {640, 0, 24, ""}}, ""), 0);
  EXPECT_EQ(ChooseVideoFormat({}, ""), -1);
  EXPECT_EQ(FindPixelFormat("YUY2")->Depth, 16);
  EXPECT_EQ(FindPixelFormat("RGB24")->Depth, 24);
  EXPECT_EQ(FindPixelFormat("nothing"), nullptr);
}

TEST_F(ImageCameraTest, NoCameraSaysSoAndTheNextTryLooksAgain) {
  devices_.clear();
  TImageCamCapture first(0, 0);
  EXPECT_EQ(ErrorOf([&] { first.Open(); }), "Камера не подключена!\r Установите драйвера и подключите камеру.");
  devices_ = {"Камера 1"};
  TImageCamCapture second(0, 0);
  EXPECT_EQ(ErrorOf([&] { second.Open(); }), "");
  EXPECT_EQ(made_, 2);
  // A later dialog reuses the camera.
  TImageCamCapture third(0, 0);
  third.Open();
  EXPECT_EQ(made_, 2);
}

TEST_F(ImageCameraTest, TheFormatChosenIsRememberedForTheNextDialog) {
  formats_ = {{320, 240, 24, "RGB24"}, {640, 480, 24, "RGB24"}, {1280, 720, 16, "YUY2"}};
  {
    TImageCamCapture capture(0, 0);
    capture.Open();
    capture.BeforeShow(nullptr);
    EXPECT_EQ(last_->Selected, 1);
    EXPECT_TRUE(last_->Running);
  }
  EXPECT_FALSE(last_->Running) << "stopped when the dialog goes";
  EXPECT_EQ(TImageCamCapture::RememberedFormat(), "640x480x24b RGB24");
  TImageCamCapture::RememberedFormat() = "320x240x24b RGB24";
  TImageCamCapture capture(0, 0);
  capture.Open();
  capture.BeforeShow(nullptr);
  EXPECT_EQ(last_->Selected, 0);
}

TEST_F(ImageCameraTest, AGrabTakesTheFrameInOrSaysWhyNot) {
  frame_.Width = 400;
  frame_.Height = 400;
  frame_.Pixels.assign(400 * 400 * 4, 200);
  TImageCamCapture capture(200, 100);
  capture.Open();
  // No preview yet: refused.
  EXPECT_EQ(ErrorOf([&] { capture.Grab(); }), "Не удалось захватить изображение");
  capture.BeforeShow(nullptr);
  capture.Grab();
  ASSERT_NE(capture.Result(), nullptr);
  EXPECT_EQ(capture.Result()->Header.Width, 200);
  EXPECT_EQ(capture.Result()->Header.Height, 100);
  // No frame comes: the second error after the wait, the result dropped.
  last_->Deliver = false;
  EXPECT_EQ(ErrorOf([&] { capture.Grab(); }), "Не удалось захватить изображение (2)");
  EXPECT_EQ(capture.Result(), nullptr);
  // A frame whose pixels do not fill it is not taken.
  last_->Deliver = true;
  last_->Next.Pixels.resize(10);
  EXPECT_EQ(ErrorOf([&] { capture.Grab(); }), "Не удалось захватить изображение (2)");
}

}  // namespace
}  // namespace qx
