// The default pictures of the system store: a new registry file gets them when the stores are
// registered, an existing one is left as it is, and a picture a user stored is never replaced. A
// form that uses them is grabbed into a picture to be looked at.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/images/default_pictures.h"
#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/startup/exception_log.h"
#include "model/om/om_startup.h"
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
                                        "button", "grid", "globalvar", "calc", "bell", "printer",
                                        "warning", "execution", "fileopen", "filesave", "ref16", "base", "down2"};
// The pictures of the designer's tools (the visual editor, the standard commands, the edit chain),
// with the frames their buttons and lists take.
const struct {
  const char* name;
  int32_t frames;
} kDesignerPictures[] = {{"visualeditor", 1}, {"line_style", 1},   {"line_styles", 7},  {"line_width", 1},
                         {"line_widths", 6},  {"sides", 4},        {"transparent", 2},  {"font", 1},
                         {"text_align", 6},   {"text_clip", 3},    {"image_style", 3},  {"design", 1},
                         {"up", 1},           {"down", 1},         {"cancel", 1},       {"internal_ref", 1},
                         {"checkbox", 2},     {"format-up-left", 1}, {"format-up-center", 1},
                         {"format-up-right", 1}, {"format-left", 1}, {"format-center", 1}, {"format-right", 1},
                         {"format-down-left", 1}, {"format-down-center", 1}, {"format-down-right", 1},
                         {"colors", 1},       {"prop_font_size", 1}, {"types\\NUMBERS 41", 1},
                         {"vector_active_right", 1}, {"vector_active_left", 1}, {"list2", 1},
                         {"prop_left", 1},    {"prop_top", 1},     {"prop_width", 1},   {"prop_height", 1},
                         {"format-text-bold", 1}, {"format-text-italic", 1}, {"format-text-underline", 1},
                         {"shadow", 1},       {"hide_zero", 1}};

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
  for (const auto& picture : kDesignerPictures) EXPECT_EQ(FramesOf(picture.name), picture.frames) << picture.name;
  // The two directions of a relation end are told apart.
  const TCellHolder right = DefaultPictureCell("vector_active_right"), left = DefaultPictureCell("vector_active_left");
  ASSERT_NE(right.get(), nullptr);
  ASSERT_NE(left.get(), nullptr);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(right.get()), static_cast<size_t>(CellSize(right.get()))),
            std::string(reinterpret_cast<const char*>(left.get()), static_cast<size_t>(CellSize(left.get()))));
}

// A fresh start asks for the program's icon, the login banner (and the auto-login's splash) and the
// icons of the model's standard types: all of them are there, each one frame, and none is asked for
// in vain, so nothing is logged as missing.
TEST_F(DefaultPictures, EveryPictureAFreshStartAsksForIsThere) {
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  RegisterRegistryImageStores();
  std::vector<std::string> names = {"mainicon", "ext\\login", "ext\\splash"};
  for (const TStandardTypeSpec& type : kStandardTypes) names.push_back(type.Icon);
  for (const std::string& name : names) {
    EXPECT_EQ(FramesOf(name), 1) << name;
    const TCellHolder cell = DefaultPictureCell(name);
    ASSERT_NE(cell.get(), nullptr) << name;
  }
  EXPECT_EQ(DefaultPictureCell("types\\not a type").get(), nullptr);
  const auto icon = TQXBitmap::CreateFromCell(DefaultPictureCell("mainicon").get());
  EXPECT_EQ(icon->Header.Width, 32);
  EXPECT_EQ(icon->Header.Height, 32);
}

// A picture the stores do not hold is one line of the log: asking for it raises nothing (an
// exception would be logged with its whole stack), and the image shows empty.
TEST_F(DefaultPictures, AMissingPictureRaisesNothing) {
  ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr"));
  RegisterRegistryImageStores();
  int raised = 0;
  InstallExceptionHooks();
  DebugAddFilter([&raised](const std::exception&, bool& skip) {
    ++raised;
    skip = true;
  });
  TImageCustomStore* store = ImageMan()->GetStore(2);
  for (const char* name : {"types\\nothing", "nothing", "ext\\nothing\\deeper"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TCellHolder(store->TryReadImage(name)).get(), nullptr);
    const std::unique_ptr<TQXImage> image = TQXImage::CreateFromAddress(std::string("sys>") + name, 2);
    int32_t width = -1, height = -1;
    image->GetSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
  EXPECT_EQ(TCellHolder(ImageMan()->GetStore(1)->TryReadImage("nothing")).get(), nullptr);
  EXPECT_EQ(InstallDefaultPictures(*store), 0);  // all there: nothing probed by raising
  RemoveExceptionHooks();
  DebugExceptionsFinalize();
  EXPECT_EQ(raised, 0);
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
  auto* form = MakeForm<TQXForm>({5, 5, 795, 595});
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
    auto* label = put(new TQXImagePanel(host.get()), {10 + (i % 5) * 152, 180 + (i / 5) * 34, 158 + (i % 5) * 152, 210 + (i / 5) * 34});
    label->Image()->SetImageName(name == "radio" || name == "tree_status" ? name + "#1" : name);
    label->Image()->SetStyle(9);
    label->Text()->SetText(name);
    ++i;
  }
  // The frames of the designer's strips, one picture a frame, beside the tree.
  int32_t row = 0;
  for (const auto& picture : kDesignerPictures) {
    if (picture.frames < 2) continue;
    const bool wide = std::string(picture.name).rfind("line_", 0) == 0;
    for (int32_t frame = 0; frame < picture.frames; ++frame) {
      const int32_t w = wide ? 36 : 18;
      const int32_t left = 440 + frame * (w + 2), top = 10 + row * 20;
      auto* strip = put(new TQXImagePanel(host.get()), {left, top, left + w, top + 18});
      strip->Image()->SetImageName(std::string(picture.name) + "#" + std::to_string(frame));
      strip->Image()->SetStyle(9);
    }
    ++row;
  }
  Application->ProcessMessages();
  EXPECT_TRUE(on->Image()->GetImageHeader().FrameCount == 2);
  EXPECT_GT(tree->StatusImage()->GetImageHeader().Width, 0);
  const std::string path = (std::filesystem::path(TestOutputDir()) / "default_pictures.png").string();
  ASSERT_TRUE(SaveWindowScreenshot(form, path));
}

}  // namespace
}  // namespace qx
