// Error snapshots: the log's tail, the files written locally (two within one second, a failed
// capture), the blob a client sends, the clean-up of the oldest by time, and the picture of the
// program's own windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/jpeg_codec.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "platform/ui/window_capture.h"
#include "runtime/client/error_snap.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/file_bytes.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

std::string Header(const std::string& label) {
  return "\n\r" + label + " [0] 00:00:00 : " + std::string(88, '=') + "\n\r";
}

// A picture of 8 by 6 pixels of one colour.
bool FakeCapture(TBitmap& out) {
  out.SetPixelFormat(pf32bit);
  out.SetSize(8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = out.ScanLine(y) + x * 4;
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
    }
  return true;
}

class ErrorSnapTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_startup_ = StartupDir();
    dir_ = ExcludeTrailingPathDelimiter(MakePrivateTempDir("qxsnap"));
    SetStartupDir(dir_);
    SetWindowCapture(FakeCapture);
  }
  void TearDown() override {
    SetWindowCapture(nullptr);
    SetStartupDir(saved_startup_);
    fs::remove_all(dir_);
  }
  std::string dir_, saved_startup_;
};

TEST_F(ErrorSnapTest, TheLogTailStartsTwoSecondsBackOrAtTheLogsStart) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    size_t first;  // the first line kept
  };
  const Case cases[] = {
      {"\"== Log started\" within two seconds",
       {"[7] 11:59:00 : old", "== Log started", "[7] 12:00:04 : new", "[7] 12:00:05 : newer"}, 1},
      {"a line stamped two seconds before",
       {"== Log started", "[7] 11:59:00 : old", "[7] 12:00:03 : at the edge", "[7] 12:00:04 : new"}, 2},
      {"the stamps of this system's own log",
       {"2026-12-19 11:59:58.000 [12] A: old", "2026-12-19 12:00:04.100 [12] DataStarter: == Log started",
        "2026-12-19 12:00:05.000 [12] A: new"},
       1},
      {"no time stamp at all", {"one", "two", "three"}, 0},
      {"only recent stamps", {"[1] 12:00:04 : a", "[1] 12:00:05 : b"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    for (const std::string& line : c.lines) log += line + "\r\n";
    test::WriteFileBytes(dir_ + "/test.log", log);
    TErrorSnap snap;
    snap.Time = EncodeDateTime(2026, 12, 19, 12, 0, 5, 500);
    snap.Text = "before";
    snap.AddLogTail("test.log", "Client");
    std::string kept;
    for (size_t i = c.first; i < c.lines.size(); ++i) kept += (i > c.first ? "\r\n" : "") + c.lines[i];
    EXPECT_EQ(snap.Text, "before" + Header("Client") + kept);
  }
  TErrorSnap snap;
  snap.Text = "as it was";
  EXPECT_ANY_THROW(snap.AddLogTail("missing.log", "Client"));
  EXPECT_EQ(snap.Text, "as it was");
}

// A local snapshot is two files named after its time; a second one within the same second gets
// "_1", and the clean-up's mask matches all of them.
TEST_F(ErrorSnapTest, ALocalSnapshotWritesTheLogAndThePictureAndKeepsAnEarlierOne) {
  test::WriteFileBytes(dir_ + "/test.log", "[1] 10:00:00 : что было\r\n");
  TFakeClock clock(EncodeDateTime(2026, 12, 19, 19, 9, 36, 250));
  TScopedClock scope(clock);
  TErrorSnap first("Ошибка", "test.log", "Client");
  clock.Advance(500);
  SetWindowCapture([](TBitmap&) { return false; });
  TErrorSnap second("Ошибка", "test.log", "Client");
  EXPECT_EQ(second.Screenshot.get(), nullptr) << "a failed capture leaves the snapshot without a picture";
  const std::string log1 = first.SaveToFolder();
  const std::string log2 = second.SaveToFolder();
  const std::string base = dir_ + "/Errors/Ошибка в 19.12.2026 19_09_36";
  EXPECT_EQ(log1, base + ".log");
  EXPECT_EQ(log2, base + "_1.log");
  EXPECT_EQ(test::ReadFileBytes(base + ".log"), Header("Client") + "[1] 10:00:00 : что было\r\n");
  EXPECT_EQ(test::ReadFileBytes(base + "_1.log"), second.Text + "\r\n");
  // The picture is a JPEG of the captured size; the failed capture's file is empty.
  const std::string jpeg = test::ReadFileBytes(base + ".jpg");
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(DecodeJPEG(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), [&](int32_t w, int32_t h) {
    width = w, height = h;
    pixels.resize(static_cast<size_t>(w) * h * 4);
    return pixels.data();
  }));
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 6);
  EXPECT_EQ(test::ReadFileBytes(base + "_1.jpg"), "");
  EXPECT_EQ(ListDirectory(dir_ + "/Errors", "*ошибка*.*").size(), 4u);
  // A picture left without its log is not overwritten either.
  test::WriteFileBytes(base + "_2.jpg", "left");
  EXPECT_EQ(first.SaveToFolder(), base + "_2_1.log");
  EXPECT_EQ(test::ReadFileBytes(base + "_2.jpg"), "left");
}

TEST_F(ErrorSnapTest, TheBlobCarriesTheSnapshotAndRefusesABadTime) {
  TErrorSnap snap("Ошибка", "missing.log", "Client");
  snap.Text = "текст";
  snap.Time = EncodeDateTime(2026, 2, 1, 9, 30, 0, 0);
  TObjHolder blob(snap.ToObj());
  TErrorSnap back;
  back.LoadFromObj(blob.get());
  EXPECT_EQ(back.Title, "Ошибка");
  EXPECT_EQ(back.Text, "текст");
  EXPECT_EQ(back.Time, snap.Time);
  ASSERT_NE(back.Screenshot.get(), nullptr);
  EXPECT_EQ(CellDataSize(back.Screenshot.get()), CellDataSize(snap.Screenshot.get()));
  EXPECT_EQ(back.Folder, "Errors");
  struct Case {
    double time;
    bool taken;
  };
  const Case cases[] = {{1e300, false}, {-1e9, false}, {std::nan(""), false}, {45000.5, true}};
  for (const Case& c : cases) {
    TErrorSnap sent;
    sent.Time = c.time;
    TObjHolder bytes(sent.ToObj());
    TErrorSnap got;
    got.Time = 1;
    got.LoadFromObj(bytes.get());
    EXPECT_EQ(got.Time, c.taken ? c.time : 1) << c.time;
  }
}

// The clean-up deletes the oldest snapshots by time, whatever their names say in listing order:
// "01.02" sorts before "31.01".
TEST_F(ErrorSnapTest, TheCleanUpDeletesTheOlderSnapshotFirst) {
  const std::string errors = dir_ + "/Errors";
  struct Case {
    TDateTime time;
    bool kept;
  };
  const Case cases[] = {
      {EncodeDateTime(2026, 1, 31, 10, 0, 0, 0), false},
      {EncodeDateTime(2026, 2, 1, 9, 0, 0, 0), true},
  };
  std::vector<std::string> logs;
  for (const Case& c : cases) {
    TErrorSnap snap;
    snap.Time = c.time;
    logs.push_back(snap.SaveToFolder());
    const auto when = std::chrono::system_clock::from_time_t(static_cast<time_t>((c.time - UnixDateDelta) * SecsPerDay));
    FileSetModified(logs.back(), when);
    FileSetModified(ChangeFileExt(logs.back(), ".jpg"), when);
  }
  ASSERT_LT(logs[1], logs[0]) << "the newer one is listed first";
  // 198 newer snapshots fill the folder up to 202 files: two have to go.
  for (int i = 0; i < 198; ++i) test::WriteFileBytes(errors + "/ошибка " + std::to_string(i) + ".log", "");
  PruneErrorSnapshots(dir_);
  for (size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(FileExists(logs[i]), cases[i].kept) << logs[i];
    EXPECT_EQ(FileExists(ChangeFileExt(logs[i], ".jpg")), cases[i].kept) << logs[i];
  }
}

// The program's own windows, drawn by themselves: the offscreen platform has no screen to copy.
TEST(WindowCapture, ThePictureHoldsTheProgramsWindowsOnly) {
  StartUIForTests();
  TBitmap none;
  std::unique_ptr<TForm> form(new TForm(nullptr));
  form->SetBounds(40, 30, 320, 200);
  form->SetColor(clRed);
  form->Show();
  Application->ProcessMessages();
  TBitmap picture;
  ASSERT_TRUE(CaptureOwnWindows(picture));
  EXPECT_GE(picture.Width(), 320);
  EXPECT_GE(picture.Height(), 200);
  picture.SaveToPngFile(TestOutputDir() + "/own_windows_capture.png");
  // The middle of the form is the form's colour (red: B, G, R = 0, 0, 255).
  const uint8_t* middle = picture.ScanLine(picture.Height() / 2) + picture.Width() / 2 * 4;
  EXPECT_EQ(middle[2], 255);
  EXPECT_EQ(middle[1], 0);
  form->Hide();
  Application->ProcessMessages();
}

}  // namespace
}  // namespace qx
