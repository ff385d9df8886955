// The desktop's background: the painter page (load, clear, apply), the option page with the
// user's and the system's painter, and the pop-up on the running desktop with its dialog.
// Picture: desktop_options_page.png (the option page with a picture in the preview).
#include "admin/desktop_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "controls/images/picture_files.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tabs.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/registry/app_config.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// TColor keeps red in its lowest byte, so 0x0000FF is red and 0x00FF00 is green.
constexpr TColor kRed = static_cast<TColor>(0x0000FF);
constexpr TColor kGreen = static_cast<TColor>(0x00FF00);

// A striped picture file of the size.
std::string WritePictureFile(const std::string& folder, int width, int height) {
  TPictureData picture;
  picture.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Four bytes to a pixel. The first byte is 30 in columns 0 to 7, 220 in columns 8 to 15 and
      // so on; the second grows down the rows, from 0 to 249 at row 47 of 48.
      uint8_t* p = picture.Row(y) + 4 * x;
      p[0] = static_cast<uint8_t>((x / 8) % 2 ? 220 : 30);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = 90;
      p[3] = 255;
    }
  const std::string path = folder + "/фон.png";
  // The unnamed stream dies at the end of this statement, which flushes and closes the file before
  // its path is handed out.
  std::ofstream(path, std::ios::binary) << WritePNG(picture);
  return path;
}

// A missing image and an empty one both count as no picture.
bool HasPicture(const TDesktopPainterImage& painter) {
  return painter.Image() != nullptr && !painter.Image()->IsEmpty();
}

// Adds the option panels and a real picture file to the designer fixture. The session is left to
// each test to start, since the option page is also checked without one.
class DesktopOptionsTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DesktopOptionsInitialize();
  }
  void SetUp() override {
    // The panel classes are registered before the base SetUp and finalized after the base
    // TearDown, so they cover the whole life of what the base fixture builds.
    AppOptionPanelClassesInitialize();
    DesignerFormsFixture::SetUp();
    folder_ = MakePrivateTempDir("qxdesk");
    picture_ = WritePictureFile(folder_, 64, 48);
  }
  void TearDown() override {
    DesignerFormsFixture::TearDown();
    AppOptionPanelClassesFinalize();
    // The file goes first, so that the folder is empty when it is removed.
    DeleteFile(picture_);
    RemoveDir(folder_);
  }
  TDesktopUserOptPlugin* Plugin() const {
    return dynamic_cast<TDesktopUserOptPlugin*>(app_->FindPlugin(TDesktopUserOptPlugin::StaticClass()));
  }
  static bool StoredUserPainter() {
    // Opens the store anew at each call, so the answer comes from what was written and not from
    // the painter the session holds in memory.
    TConfigStore store("TClientSession");
    return store.ReadValue("Painter.designer") != nullptr;
  }
  std::unique_ptr<TDesktopAppOptPanel> NewPage() {
    auto page = std::make_unique<TDesktopAppOptPanel>(nullptr);
    page->SetParent(app_->GetMainPanel());
    page->SetBounds(0, 0, 640, 300);
    return page;
  }

  std::string folder_;
  std::string picture_;
};

TEST_F(DesktopOptionsTest, ThePainterPageLoadsClearsAndAppliesAndIgnoresAFileThatIsGone) {
  TDesktopPainterImage painter;
  painter.SetColor1(kRed);
  painter.SetColor2(kGreen);
  auto page = std::make_unique<TDesktopOptions>(nullptr);
  // The page holds a plain pointer, so the painter is declared before the page and outlives it.
  page->Painter = &painter;
  ASSERT_TRUE(page->LoadValues());
  EXPECT_EQ(page->Color1Button()->Color(), kRed);
  EXPECT_EQ(page->Color2Button()->Color(), kGreen);
  EXPECT_EQ(page->Preview()->Image()->Image(), nullptr);

  struct Case {
    const char* what;
    std::function<void()> step;
    bool picture_after_apply;
  } cases[] = {
      {"a picture loaded", [&] { page->LoadPreviewFile(picture_); }, true},
      {"a file gone before loading: the preview unchanged",
       [&] { page->LoadPreviewFile(folder_ + "/нет.png"); }, true},
      {"cleared: colours only", [&] { page->ClearPreview(); }, false},
  };
  // The cases share one page and one painter, so their order matters: the second expects true only
  // because the first applied a picture, and the third takes that picture away.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.step();
    ASSERT_TRUE(page->ApplyChanges());
    EXPECT_EQ(HasPicture(painter), c.picture_after_apply);
    EXPECT_EQ(painter.Color1(), kRed);
    EXPECT_EQ(painter.Color2(), kGreen);
  }
  // The picture applied is a copy: the page's later changes do not reach the painter.
  page->LoadPreviewFile(picture_);
  page->ApplyChanges();
  page->ClearPreview();
  EXPECT_TRUE(HasPicture(painter));
  int32_t width = 0, height = 0;
  // 64 by 48 is the size SetUp wrote, so this tells the file's picture from some other image that
  // is merely not empty.
  painter.Image()->GetSize(width, height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);

  // Without a painter the page does nothing.
  TDesktopOptions idle(nullptr);
  EXPECT_TRUE(idle.LoadValues());
  EXPECT_TRUE(idle.ApplyChanges());
}

TEST_F(DesktopOptionsTest, TheOptionPageServesTheUsersPainterOnlyWithASession) {
  struct Case {
    const char* what;
    bool session;
  } cases[] = {{"no session: the system tab only", false}, {"a session: both", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The session starts in the second pass and stays, so the case without one has to come first.
    if (c.session) StartDesigner();
    std::unique_ptr<TDesktopAppOptPanel> page = NewPage();
    ASSERT_EQ(page->Pages()->GetTabCount(), 2);
    EXPECT_EQ(page->Pages()->GetTab(0)->Text()->Text(), "Пользовательский");
    EXPECT_EQ(page->Pages()->GetTab(1)->Text()->Text(), "Системный");
    ASSERT_TRUE(page->LoadValues());
    EXPECT_EQ(page->SystemPage()->Painter, app_->Painter());
    // Both tabs exist in either case; without a session the user's page is there but has a null
    // painter.
    EXPECT_EQ(page->UserPage()->Painter, c.session ? Session()->Painter() : nullptr);

    page->SystemPage()->Color1Button()->SetColor(kRed);
    page->SystemPage()->LoadPreviewFile(picture_);
    // Set even without a session: ApplyChanges must still succeed when one of its two pages has no
    // painter.
    page->UserPage()->Color1Button()->SetColor(kGreen);
    ASSERT_TRUE(page->ApplyChanges());
    EXPECT_EQ(app_->Painter()->Color1(), kRed);
    EXPECT_TRUE(HasPicture(*app_->Painter()));
    // Stored at once: a fresh painter reads it back.
    TDesktopPainterImage stored;
    {
      // The inner block closes this store before the checks and before the next pass opens it
      // again.
      TConfigStore store("TClientApplication");
      stored.LoadFromCell(store.ReadValue("Painter"));
    }
    EXPECT_EQ(stored.Color1(), kRed);
    EXPECT_TRUE(HasPicture(stored));
    if (c.session) {
      EXPECT_EQ(Session()->Painter()->Color1(), kGreen);
      // The user's painter is looked for in the store after SaveLayout, while the system one above
      // was read back straight after ApplyChanges.
      Session()->SaveLayout();
      EXPECT_TRUE(StoredUserPainter());
      // Loaded after the last ApplyChanges, so this picture is only in the preview, for the
      // screenshot.
      page->UserPage()->LoadPreviewFile(picture_);
      page->Show();
      Application->ProcessMessages();
      EXPECT_TRUE(SaveWindowScreenshot(page.get(), TestOutputDir() + "/desktop_options_page.png"));
    }
    // The application's painter is shared by both passes, so the red and the picture of this one
    // are taken off it before the next.
    app_->Painter()->SetColor1(static_cast<TColor>(8541440));
    app_->Painter()->SetImage(nullptr);
  }
}

TEST_F(DesktopOptionsTest, TheDesktopPopUpAnswersAPlainRightClickInRunModeAndACancelChangesNothing) {
  StartDesigner();
  TDesktopUserOptPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->SettingsAction()->Caption(), "Настройка");
  TClickInfo right;
  right.Button = mbRight;
  right.Shift = TShiftState{ssRight};
  right.ScreenPoint = {100, 100};
  // The other clicks are copies of the accepted one with only the button or the shift state
  // changed, so a refusal can have no other cause.
  TClickInfo left = right;
  left.Button = mbLeft;
  left.Shift = TShiftState{ssLeft};
  TClickInfo shifted = right;
  shifted.Shift = TShiftState{ssRight, ssShift};
  struct Case {
    const char* what;
    bool run_mode;
    TClickInfo click;
    bool menu;
  } cases[] = {
      {"design mode: no menu", false, right, false},
      {"run mode, a left click", true, left, false},
      {"run mode, with shift", true, shifted, false},
      {"run mode, a plain right click", true, right, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session()->SetDesignMode(!c.run_mode);
    int shown = 0;
    // Runs once the menu is up: it counts the menu and sends Escape to close it, with nobody there
    // to choose an item.
    SetPopupMenuShownHandler([&shown](TCustomControl*) {
      ++shown;
      SendKey(VK_ESCAPE);
    });
    EXPECT_EQ(plugin->DesktopClicked(c.click), c.menu);
    // The handler refers to the counter of this pass, so it must be removed before the counter
    // goes out of scope.
    SetPopupMenuShownHandler(nullptr);
    EXPECT_EQ(shown, c.menu ? 1 : 0);
  }

  // The dialog cancelled: the painter as it was, the session not marked.
  later_ = new TLater(app_->MainForm());
  later_->SetBounds(0, 0, 1, 1);
  later_->SetParent(app_->MainForm());
  const TColor before = Session()->Painter()->Color1();
  std::string name;
  // Queued before Execute, which stays in the dialog's modal loop until this step ends it. If no
  // dialog is found, the name stays empty and the check below fails.
  later_->Run([&] {
    auto* shown = FindModal<TQXPropHostDialog>(app_->MainForm());
    if (shown == nullptr) return;
    name = shown->Name();
    auto* page = dynamic_cast<TDesktopOptions*>(shown->PropPanel());
    // Changes the colour first, so that the cancel has something to throw away.
    if (page != nullptr) page->Color1Button()->SetColor(kRed);
    shown->SetModalResult(2);
  });
  EXPECT_FALSE(plugin->Execute());
  EXPECT_EQ(name, "DesktopPropDialog");
  EXPECT_EQ(Session()->Painter()->Color1(), before);
  // Saving makes a session wrongly marked as changed visible: its painter would then appear in the
  // store.
  Session()->SaveLayout();
  EXPECT_FALSE(StoredUserPainter());

  // Confirmed: applied and marked.
  later_->Run([&] {
    auto* shown = FindModal<TQXPropHostDialog>(app_->MainForm());
    if (shown == nullptr) return;
    auto* page = dynamic_cast<TDesktopOptions*>(shown->PropPanel());
    if (page != nullptr) page->Color1Button()->SetColor(kRed);
    // Confirms through the panel's own OK action instead of setting the modal result, so the
    // page's changes are applied on the way out.
    shown->PropPanel()->OkAction()->Execute();
  });
  EXPECT_TRUE(plugin->Execute());
  EXPECT_EQ(Session()->Painter()->Color1(), kRed);
  Session()->SaveLayout();
  EXPECT_TRUE(StoredUserPainter());
}

}  // namespace
}  // namespace qx::test
