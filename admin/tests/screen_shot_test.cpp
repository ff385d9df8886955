// Pictures of the front form: where they go by the settings (clipboard first, a file, both or
// nowhere), how their files are named and what they hold (each written file decoded back to the
// grabbed pixels and named by `file`), and the option page's enabling, loading and applying.
// Picture: screen_shot_form.png (the form on the main window, its shot beside it).
#include "admin/screen_shot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/dialogs.h"
#include "controls/images/picture_files.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/files/file_utils.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui/forms.h"
#include "platform/ui/window_capture.h"
#include "platform/ui_hooks.h"

namespace qx::test {
namespace {

// The shots come from two sources: a drawn pattern handed to StoreShot, and a real form grabbed by
// Ctrl+P. Where a shot went is read back from the clipboard, the private folder, the recorded
// notes and the recorded requests to open a file. Everything is steered through the plug-in's
// Settings, which the option page also loads from and applies to. StoreDest works as a set of
// bits, 1 for the clipboard and 2 for a file. The comparing helpers look at the first three bytes
// of each four-byte pixel and trust the caller to have checked the sizes.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What `file -b` says of the file.
std::string FileKind(const std::string& path) {
  std::string out;
  // With -b the answer leaves out the file's name, so a name ending in .png cannot make the check
  // pass. The quotes keep spaces in the path together, and the path itself must hold no single
  // quote. If the command cannot be started the result is empty and no kind is found in it.
  if (FILE* pipe = popen(("file -b '" + path + "'").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// Draws a picture in which mistakes show. The first channel jumps from 40 to 200 at the middle
// column, the second rises from row to row (at height 48 row 24 gets 127 and row 47 gets 249), and
// the third is 120 throughout. Mirrored columns, flipped rows or swapped channels would therefore
// all give a difference.
void Pattern(TBitmap& bitmap, int width, int height) {
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // Smooth areas with one hard edge: JPEG keeps them within a few steps.
      row[4 * x] = static_cast<uint8_t>(x < width / 2 ? 40 : 200);
      row[4 * x + 1] = static_cast<uint8_t>(y * 255 / height);
      row[4 * x + 2] = static_cast<uint8_t>(120);
      row[4 * x + 3] = 255;
    }
  }
}

// The largest difference of a colour channel between the decoded picture and the bitmap.
int MaxDifference(const TPictureData& picture, const TBitmap& bitmap) {
  // Runs over the decoded picture's size and reads the bitmap at the same places, so the bitmap
  // must be 32-bit and at least as large. The fourth byte of a pixel is left out.
  int worst = 0;
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(picture.Row(y)[4 * x + c] - bitmap.ScanLine(y)[4 * x + c]));
  return worst;
}

// The size is taken from a alone, so the caller compares widths and heights first. An empty a
// would give 0, the same as equal pictures.
int BitmapDifference(const TBitmap& a, const TBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.ScanLine(y)[4 * x + c] - b.ScanLine(y)[4 * x + c]));
  return worst;
}

// The mean difference of the colour channels.
double MeanDifference(const TPictureData& picture, const TBitmap& bitmap) {
  // The sum is divided by the number of samples: 64 x 48 pixels give 9216, so a mean of 3 allows a
  // total of 27648. An empty picture would divide by zero; the caller has checked the size by
  // then.
  double total = 0;
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      for (int c = 0; c < 3; ++c) total += std::abs(picture.Row(y)[4 * x + c] - bitmap.ScanLine(y)[4 * x + c]);
  return total / (3.0 * picture.Width * picture.Height);
}

// Puts recorders where the program would start a viewer or show a message, and gives each test a
// folder of its own.
class ScreenShotTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    ScreenShotInitialize();
  }
  void SetUp() override {
    // Done before the base fixture brings the application up, and taken back in TearDown after the
    // application is gone, so the panel classes are there for its whole life.
    AppOptionPanelClassesInitialize();
    DesignerFormsFixture::SetUp();
    folder_ = MakePrivateTempDir("qxshot");
    // Only notes the path and answers true, as if the document had been opened.
    SetDocumentOpener([this](const std::string& path) {
      opened_.push_back(path);
      return true;
    });
    // Starts from the hooks already in force and replaces one of them, so the others go on working
    // as before.
    TUIHooks hooks = UIHooks();
    hooks.NotifyInfo = [this](const std::string& text, const std::string& caption) { notes_.emplace_back(text, caption); };
    hooks_ = std::make_unique<TScopedUIHooks>(std::move(hooks));
    plugin_ = ScreenShotPlugin();
  }
  // The hook and the opener both hold a pointer to this fixture, so they are taken away first. The
  // folder goes last, when nothing of the application can still write to it.
  void TearDown() override {
    hooks_.reset();
    SetDocumentOpener(nullptr);
    DesignerFormsFixture::TearDown();
    AppOptionPanelClassesFinalize();
    DeleteTree(folder_);
  }
  // A missing folder is no error because of -f, so a test may call this before anything was
  // written.
  void DeleteTree(const std::string& folder) { std::system(("rm -rf '" + folder + "'").c_str()); }

  std::string folder_;
  std::vector<std::string> opened_;
  std::vector<std::pair<std::string, std::string>> notes_;
  std::unique_ptr<TScopedUIHooks> hooks_;
  // Not owned. Null if the plug-in was not registered, which is why tests assert it before use.
  TScreenShotPlugin* plugin_ = nullptr;
};

// Each of the nine characters between the letters a to j becomes one underscore, while letters
// outside ASCII, spaces and the number sign stay. The type picks the extension: 0 is bmp, 1 is
// jpg, 2 is png. An empty caption leaves the bare extension.
TEST_F(ScreenShotTest, FileNamesPutUnderscoresForWhatFileNamesCannotHoldAndFoldersMapHere) {
  struct Case {
    const char* caption;
    int32_t type;
    const char* name;
  } cases[] = {
      {"Счёт №5", 0, "Счёт №5.bmp"},
      {"a\"b*c/d:e<f>g?h\\i|j", 2, "a_b_c_d_e_f_g_h_i_j.png"},
      {"Отчёт", 1, "Отчёт.jpg"},
      {"", 2, ".png"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShotFileName(c.caption, c.type), c.name) << c.caption;

  // Paths that begin with a drive letter are replaced by the temporary folder, whatever follows
  // the letter. An empty setting means the startup folder, and a path usable here is taken as it
  // is.
  struct Folder {
    std::string stored;
    std::string used;
  } folders[] = {{"c:\\temp", GetTempDir()}, {"D:/shots", GetTempDir()}, {"", StartupDir()}, {folder_, folder_}};
  for (const Folder& f : folders) EXPECT_EQ(ShotFolder(f.stored), f.used) << f.stored;
}

TEST_F(ScreenShotTest, WithoutAFrontFormTheShotIsRefused) {
  ASSERT_NE(plugin_, nullptr);
  ASSERT_EQ(FormManager().Count(), 0);
  try {
    plugin_->TakeShot();
    // Reached only if TakeShot returns without an error. FAIL records that and leaves the test.
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Нет активной формы");
  }
}

TEST_F(ScreenShotTest, TheSettingsSendTheShotToTheClipboardFirstThenAFileOrNowhere) {
  ASSERT_NE(plugin_, nullptr);
  TBitmap shot;
  Pattern(shot, 40, 30);
  struct Case {
    const char* what;
    uint8_t dest;
    bool show;
    bool clipboard;
    // Names as the caption would give them, before the colon is replaced. Their number also says
    // how many shots the case takes.
    std::vector<std::string> files;
  } cases[] = {
      {"nowhere: taken and dropped silently", 0, true, false, {}},
      {"the clipboard", 1, true, true, {}},
      {"a file, twice: the second one numbered", 2, false, false, {"Форма: 1.png", "Форма: 1_1.png"}},
      {"both, the file opened", 3, true, true, {"Форма: 1.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no folder, so numbering begins afresh. Without this the last case
    // would find the first one's file and get a numbered name.
    DeleteTree(folder_);
    // A marker text: if it is still there afterwards, the shot did not touch the clipboard.
    Clipboard().SetAsText("до снимка");
    notes_.clear();
    opened_.clear();
    plugin_->Settings.StoreDest = c.dest;
    plugin_->Settings.FileDir = PathCombine(folder_, "снимки");  // made with its parents
    plugin_->Settings.FileType = 2;
    plugin_->Settings.FileShow = c.show;
    std::vector<std::string> written;
    // At least one shot is taken even when no file is expected; otherwise the cases for nowhere
    // and for the clipboard alone would test nothing.
    for (size_t i = 0; i < std::max<size_t>(c.files.size(), 1); ++i) {
      const std::string file = plugin_->StoreShot(shot, "Форма: 1");
      // An empty result means that no file was written, so it is not counted.
      if (!file.empty()) written.push_back(ExtractFileName(file));
    }
    // The caption's ":" becomes "_" in the file name.
    std::vector<std::string> names = c.files;
    // Replaces the first colon only, and each expected name has exactly one. A name without a
    // colon would make replace throw.
    for (std::string& n : names) n.replace(n.find(':'), 1, "_");
    EXPECT_EQ(written, names);
    TBitmap on_clipboard;
    // Asking for a picture must fail while the marker text is still on the clipboard.
    EXPECT_EQ(Clipboard().GetAsBitmap(on_clipboard), c.clipboard);
    if (c.clipboard) {
      ASSERT_EQ(on_clipboard.Width(), 40);
      ASSERT_EQ(on_clipboard.Height(), 30);
      EXPECT_EQ(BitmapDifference(on_clipboard, shot), 0);
    } else {
      EXPECT_EQ(Clipboard().AsText(), "до снимка");
    }
    // One note for each file written, none for the clipboard alone.
    EXPECT_EQ(notes_.size(), written.size());
    for (size_t i = 0; i < notes_.size() && i < written.size(); ++i) {
      EXPECT_EQ(ExtractFileName(notes_[i].first), written[i]);
      EXPECT_EQ(notes_[i].second, "Снимок формы сохранен в файл");
    }
    // Opening follows the file and not the switch: the first two cases have the switch on but
    // write no file, so nothing is opened.
    EXPECT_EQ(opened_.size(), c.show ? written.size() : 0u);
  }
}

TEST_F(ScreenShotTest, EachFileTypeDecodesToTheGrabbedPixelsAndIsWhatItsNameSays) {
  ASSERT_NE(plugin_, nullptr);
  TBitmap shot;
  Pattern(shot, 64, 48);
  struct Case {
    int32_t type;
    const char* kind;
    double tolerance;  // the mean difference a channel may have
    // The decoder that belongs to the type, so the file is read by its expected format and not by
    // a guess from its content.
    std::unique_ptr<TPictureData> (*read)(const uint8_t*, size_t);
  } cases[] = {
      {0, "PC bitmap", 0, ReadBMP},
      {1, "JPEG image data", 3, ReadJPEG},
      {2, "PNG image data, 64 x 48", 0, ReadPNG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Back to the defaults first, so nothing set for the previous type carries over.
    plugin_->Settings = TScreenShotSettings();
    plugin_->Settings.StoreDest = 2;
    plugin_->Settings.FileDir = folder_;
    plugin_->Settings.FileShow = false;
    plugin_->Settings.FileType = c.type;
    plugin_->Settings.JPEGQuality = 90;
    const std::string file = plugin_->StoreShot(shot, "Проба");
    ASSERT_FALSE(file.empty());
    // The kind is judged from the content by an outside program, which catches a file whose
    // extension and format disagree. For PNG the expected text includes the size as well.
    EXPECT_NE(FileKind(file).find(c.kind), std::string::npos) << FileKind(file);
    const std::string bytes = ReadAll(file);
    std::unique_ptr<TPictureData> back = c.read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Width, 64);
    ASSERT_EQ(back->Height, 48);
    // BMP and PNG lose nothing, so not one channel may differ. JPEG does lose detail, and single
    // pixels at the hard edge may be well off, so there the mean is limited instead.
    if (c.tolerance == 0)
      EXPECT_EQ(MaxDifference(*back, shot), 0);
    else
      EXPECT_LE(MeanDifference(*back, shot), c.tolerance);
  }
  // The quality reaches the JPEG file: a lower one gives a smaller file.
  plugin_->Settings.FileType = 1;
  // The same picture at quality 100 and then 10. Both shots use one caption, so the second gets a
  // numbered name; the sizes are read through the returned paths and not through a fixed name.
  plugin_->Settings.JPEGQuality = 100;
  const size_t fine = ReadAll(plugin_->StoreShot(shot, "Качество")).size();
  plugin_->Settings.JPEGQuality = 10;
  const size_t coarse = ReadAll(plugin_->StoreShot(shot, "Качество")).size();
  EXPECT_LT(coarse, fine);
}

TEST_F(ScreenShotTest, CtrlPTakesTheFrontFormAsTheScreenShowsIt) {
  StartDesigner();
  ASSERT_NE(plugin_, nullptr);
  std::unique_ptr<TQXPropDialog> form;
  {
    TLayoutScope scope;
    form = std::make_unique<TQXPropDialog>(nullptr);
  }
  form->GetCaptionContainer()->SetText("Заказ <5>");
  form->SetParent(app_->GetMainPanel());
  form->SetBounds(60, 40, 320, 200);
  form->Show();
  FormManager().BringToFront(form.get());
  Application->ProcessMessages();
  // Index 0 is the window in front, the one the shot has to take.
  ASSERT_EQ(FormManager().GetForm(0), form.get());
  plugin_->Settings.StoreDest = 2;
  plugin_->Settings.FileDir = folder_;
  plugin_->Settings.FileType = 2;
  plugin_->Settings.FileShow = false;

  // The key pressed inside the form (a dialog whose own actions preview its keys): one shot.
  form->OkButton()->SetFocus();
  Application->ProcessMessages();
  SendKey('P', {ssCtrl});
  Application->ProcessMessages();
  // Both angle brackets of the caption turn into underscores.
  const std::string file = PathCombine(folder_, "Заказ _5_.png");
  ASSERT_TRUE(FileExists(file));
  // A second file would mean that one key press was handled twice, once by the dialog and once by
  // the application.
  EXPECT_FALSE(FileExists(PathCombine(folder_, "Заказ _5__1.png")));
  const std::string bytes = ReadAll(file);
  std::unique_ptr<TPictureData> back = ReadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Width, form->Width());
  EXPECT_EQ(back->Height, form->Height());
  // Left and Top are relative to the parent, so it is the parent that converts them to screen
  // coordinates.
  const TPoint origin = form->Parent()->ClientToScreen({form->Left(), form->Top()});
  TBitmap now;
  // Grabs the same rectangle again for comparison. The form must look the same as at the key
  // press, so nothing may move the focus or redraw it differently in between.
  ASSERT_TRUE(CaptureOwnRect({origin.X, origin.Y, origin.X + form->Width(), origin.Y + form->Height()}, now));
  EXPECT_EQ(MaxDifference(*back, now), 0);

  // The main window with the form, and the shot beside it.
  TBitmap window;
  ASSERT_TRUE(GrabWindowPixels(app_->MainForm(), window));
  TPictureData side;
  // Room for both pictures with a gap of 20 pixels, as high as the taller one. The whole area is
  // filled with opaque light grey first, so the gap and the space under the shorter picture are
  // defined.
  side.SetSize(window.Width() + 20 + back->Width, std::max(window.Height(), back->Height));
  for (int y = 0; y < side.Height; ++y)
    for (int x = 0; x < side.Width; ++x)
      for (int c = 0; c < 4; ++c) side.Row(y)[4 * x + c] = c == 3 ? 255 : 224;
  for (int y = 0; y < window.Height(); ++y)
    for (int x = 0; x < window.Width(); ++x)
      for (int c = 0; c < 3; ++c) side.Row(y)[4 * x + c] = window.ScanLine(y)[4 * x + c];
  for (int y = 0; y < back->Height; ++y)
    for (int x = 0; x < back->Width; ++x)
      for (int c = 0; c < 3; ++c) side.Row(y)[4 * (window.Width() + 20 + x) + c] = back->Row(y)[4 * x + c];
  // Written for a person to look at; no check depends on it.
  std::ofstream(TestOutputDir() + "/screen_shot_form.png", std::ios::binary) << WritePNG(side);
}

TEST_F(ScreenShotTest, ThePageEnablesTheFileControlsWithTheFileAndTheQualityOnlyForJPEG) {
  ASSERT_NE(plugin_, nullptr);
  // The page is built without its dialog. LoadValues alone is enough to bring in the plug-in's
  // settings and set the enabling.
  auto page = std::make_unique<TScreenShotPropPanel>(nullptr);
  struct Case {
    bool to_file;
    int32_t type;
    bool quality;
  } cases[] = {{false, 1, false}, {true, 0, false}, {true, 1, true}, {true, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "file " << c.to_file << " type " << c.type);
    // The clipboard bit is on in both variants, so a page that took any destination for a file
    // would fail. The first case has JPEG chosen without a file, which shows that the type alone
    // does not enable the quality.
    plugin_->Settings.StoreDest = c.to_file ? 3 : 1;
    plugin_->Settings.FileType = c.type;
    page->LoadValues();
    EXPECT_EQ(page->TypeRadio(0)->Enabled(), c.to_file);
    EXPECT_EQ(page->FolderField()->Enabled(), c.to_file);
    EXPECT_EQ(page->ShowCheck()->Enabled(), c.to_file);
    EXPECT_EQ(page->QualityEdit()->Enabled(), c.quality);
  }
  // A click on a radio button enables again.
  page->TypeRadio(1)->SetChecked(true);
  // The last case left the file on and PNG chosen, with the quality off. The radio button is the
  // one thing changed since, so it is what turns the quality on.
  page->UpdateEnabling();
  EXPECT_TRUE(page->QualityEdit()->Enabled());
}

TEST_F(ScreenShotTest, ApplyKeepsOtherBitsRoundsTheQualityAndStoresEveryKey) {
  ASSERT_NE(plugin_, nullptr);
  // 0x81 is the clipboard bit plus 0x80. Turning the clipboard off and the file on must change the
  // two low bits only: 0x81 becomes 0x82, and 0x80 lives through the page's loading and applying.
  plugin_->Settings.StoreDest = 0x81;  // a bit the page does not show
  plugin_->Settings.FileType = 2;
  auto page = std::make_unique<TScreenShotPropPanel>(nullptr);
  page->LoadValues();
  page->ClipboardCheck()->SetChecked(false);
  page->FileCheck()->SetChecked(true);
  page->TypeRadio(1)->SetChecked(true);
  page->FolderField()->Text()->SetText(folder_);
  page->ShowCheck()->SetChecked(false);
  // A value between two whole numbers, chosen so that rounding gives 65 where cutting off the
  // fraction would give 64.
  page->QualityEdit()->SetValue(64.6);
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(plugin_->Settings.StoreDest, 0x82);
  EXPECT_EQ(plugin_->Settings.FileType, 1);
  EXPECT_EQ(plugin_->Settings.JPEGQuality, 65);
  EXPECT_EQ(plugin_->Settings.FileDir, folder_);
  EXPECT_FALSE(plugin_->Settings.FileShow);

  // Stored: a fresh load reads them back; missing keys keep their defaults.
  plugin_->Settings = TScreenShotSettings();
  // The settings were put back to their defaults just before, so the values checked below can come
  // only from what ApplyChanges stored.
  plugin_->LoadSettings();
  EXPECT_EQ(plugin_->Settings.StoreDest, 0x82);
  EXPECT_EQ(plugin_->Settings.FileType, 1);
  EXPECT_EQ(plugin_->Settings.JPEGQuality, 65);
  EXPECT_EQ(plugin_->Settings.FileDir, folder_);
  EXPECT_FALSE(plugin_->Settings.FileShow);
}

}  // namespace
}  // namespace qx::test
