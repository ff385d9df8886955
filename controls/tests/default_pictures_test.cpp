// The default pictures of the system store: a new registry file gets them when the stores are
// registered, an existing one is left as it is, and a picture a user stored is never replaced. A
// form that uses them is grabbed into a picture to be looked at.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/images/default_pictures.h"
#include "controls/images/qx_bitmap.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "foundation/registry/qx_registry.h"
#include "platform/files.h"

namespace qx {
namespace {

// The pictures the controls and the program's tool bars, dialogs and designers load from store 2 by a
// bare name.
const char* const kNamedByControls[] = {"radio", "tree_status", "menuheader", "view", "editcopy", "editpaste",
                                        "edit", "whatsthis", "new", "date", "image", "idea", "place",
                                        "folder", "add", "delete", "ok", "left_fast", "right_fast", "left",
                                        "right", "eraser", "exit", "logout", "user", "designer", "accessuser",
                                        "apply", "form", "forms", "desktop", "classes", "unit", "attribute",
                                        "checkbox", "button", "grid", "globalvar", "calc", "bell", "printer"};

// A registry file in a private folder; the image manager without any window.
class DefaultPictures : public ::testing::Test {
protected:
  void SetUp() override {
    ImageManInitialize();
    CloseRegistryFile();
    dir_ = MakePrivateTempDir("qxpics");
  }
  void TearDown() override {
    CloseRegistryFile();
    std::filesystem::remove_all(dir_);
    ImageManFinalize();
  }
  // Frame count of the picture store 2 answers, 0 when it has none.
  static int32_t FramesOf(const std::string& name) {
    try {
      TCellHolder cell(ImageMan()->GetStore(2)->ReadImage(name));
      return TQXBitmap::CreateFromCell(cell.get())->Header.FrameCount;
    } catch (const Exception&) {
      return 0;
    }
  }
  std::string dir_;
};

TEST_F(DefaultPictures, ANewRegistryFileGetsEveryPictureTheControlsName) {
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  EXPECT_TRUE(RegistryFileIsNew());
  RegisterRegistryImageStores();
  for (const char* name : kNamedByControls) EXPECT_GT(FramesOf(name), 0) << name;
  // Two-state pictures: frame 0 off (collapsed), frame 1 on (expanded).
  EXPECT_EQ(FramesOf("radio"), 2);
  EXPECT_EQ(FramesOf("tree_status"), 2);
}

TEST_F(DefaultPictures, AnExistingFileKeepsWhatItHas) {
  // First start: defaults written; then the user replaces "radio" and deletes "view".
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  RegisterRegistryImageStores();
  TQXBitmap own;
  own.Header.Width = 5;
  own.Header.Height = 7;
  own.Header.FrameCount = 3;
  TCellHolder own_cell(own.SaveToCell());
  ImageMan()->GetStore(2)->WriteImage(own_cell.get(), "radio");
  ImageMan()->GetStore(2)->Delete("view");
  CloseRegistryFile();
  ImageManFinalize();
  ImageManInitialize();

  // Second start on the same file: nothing is written.
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  EXPECT_FALSE(RegistryFileIsNew());
  RegisterRegistryImageStores();
  EXPECT_EQ(FramesOf("radio"), 3);
  EXPECT_EQ(FramesOf("view"), 0);
  EXPECT_EQ(FramesOf("tree_status"), 2);
}

TEST_F(DefaultPictures, InstallingFillsOnlyWhatIsMissing) {
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  TImageRegStore store("Системные иконы", "sys", "SystemImages");
  TQXBitmap own;
  own.Header.Width = 4;
  own.Header.Height = 4;
  own.Header.FrameCount = 1;
  TCellHolder own_cell(own.SaveToCell());
  store.WriteImage(own_cell.get(), "menuheader");
  const int32_t all = static_cast<int32_t>(DefaultSystemPictures().size());
  EXPECT_EQ(InstallDefaultPictures(store), all - 1);
  TCellHolder kept(store.ReadImage("menuheader"));
  EXPECT_EQ(TQXBitmap::CreateFromCell(kept.get())->Header.Width, 4);
  EXPECT_EQ(InstallDefaultPictures(store), 0);
}

class DefaultPicturesScreenshot : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    CloseRegistryFile();
    dir_ = MakePrivateTempDir("qxpics");
  }
  void TearDown() override {
    DesktopFixture::TearDown();
    CloseRegistryFile();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(DefaultPicturesScreenshot, AFreshStartDrawsTheControlsThatUseThem) {
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  RegisterRegistryImageStores();
  const int32_t rows = (static_cast<int32_t>(DefaultSystemPictures().size()) + 3) / 4;
  auto* form = MakeForm<TQXForm>({10, 10, 610, 260 + rows * 36});
  form->GetCaptionContainer()->SetText("Изображения по умолчанию");
  TWinControl* c = form->GetChildHost();
  auto put = [&](auto* p, TRect r) {
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(c);
    p->TQXCustomPanel::SetVisible(true);
    return p;
  };
  auto* off = put(new TQXRadioButton(host.get()), {10, 10, 160, 32});
  off->Text()->SetText("Выключено");
  auto* on = put(new TQXRadioButton(host.get()), {10, 36, 160, 58});
  on->Text()->SetText("Включено");
  on->SetChecked(true);

  auto* tree = put(new TQXTree(host.get()), {180, 10, 420, 170});
  auto* root = new TQXTreeItem(tree, "Документы", "folder");
  new TQXTreeItem(root, "Счёт", "new");
  new TQXTreeItem(root, "Договор", "edit");
  auto* closed = new TQXTreeItem(tree, "Архив", "folder");
  new TQXTreeItem(closed, "2025", "date");
  root->SetExpanded(true);

  // Every picture with its name.
  int32_t i = 0;
  for (const auto& [name, cell] : DefaultSystemPictures()) {
    auto* label = put(new TQXImagePanel(host.get()), {10 + (i % 4) * 145, 190 + (i / 4) * 36, 150 + (i % 4) * 145, 222 + (i / 4) * 36});
    label->Image()->SetImageName(name == "radio" || name == "tree_status" ? name + "#1" : name);
    label->Image()->SetStyle(9);
    label->Text()->SetText(name);
    ++i;
  }
  Application->ProcessMessages();
  EXPECT_TRUE(on->Image()->GetImageHeader().FrameCount == 2);
  EXPECT_GT(tree->StatusImage()->GetImageHeader().Width, 0);
  const std::string path = (std::filesystem::path(TestOutputDir()) / "default_pictures.png").string();
  ASSERT_TRUE(SaveWindowScreenshot(form, path));
}

}  // namespace
}  // namespace qx
