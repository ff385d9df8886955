// The designer's quick save into named snapshot folders and the emergency exit's actions, in a
// local designer session over a personal store in a private working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/input_dialog.h"
#include "controls/dialogs/notification.h"
#include "formdesigner/scenario/quick_save.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/registry/global_info.h"
#include "metaedit/persist/form_conf_manager.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using test::DesignerFormsFixture;

// Runs the quick save with its two questions answered by the test instead of by dialogs. The hooks
// set in SetUp record what was offered or asked and reply from next_name_ and overwrite_, so a
// test sets those fields, saves, and then looks at the files and the records. The snapshot folder
// and the last name outlast a session, which is why they are cleared before each one starts.
class QuickSaveTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    QuickSaveInitialize();
    HaltAppInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    fs::remove_all(TQuickSavePlugin::QuickSaveFolder());
    // Clears the remembered name, so the first save of each test offers an empty one.
    TConfigStore("TQuickSavePlugin").WriteValue("Name", nullptr);
    StartWithModel({}, {});
    // Kept so that the dialog test can put the real question back.
    default_ask_ = Plugin()->AskName;
    // Returning true stands for OK, so with this hook the name question is never cancelled.
    Plugin()->AskName = [this](const std::string& offered, std::string& name) {
      offered_.push_back(offered);
      name = next_name_;
      return true;
    };
    Plugin()->AskOverwrite = [this](const std::string& target) {
      overwrite_asked_.push_back(target);
      return overwrite_;
    };
  }
  TQuickSavePlugin* Plugin() const {
    return dynamic_cast<TQuickSavePlugin*>(app_->FindPlugin(TQuickSavePlugin::StaticClass()));
  }
  THaltAppPlugin* Halt() const {
    return dynamic_cast<THaltAppPlugin*>(app_->FindPlugin(THaltAppPlugin::StaticClass()));
  }
  // Creates the missing parent folders. The stream is a temporary, so the file is closed when the
  // statement ends and can be read or copied right after.
  static void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static fs::path Snapshots() { return TQuickSavePlugin::QuickSaveFolder(); }

  std::function<bool(const std::string&, std::string&)> default_ask_;
  std::string next_name_ = "первая";
  // The answer is No unless a test changes it, so an existing snapshot is kept by default.
  bool overwrite_ = false;
  std::vector<std::string> offered_;
  std::vector<std::string> overwrite_asked_;
};

TEST_F(QuickSaveTest, TheSnapshotHoldsTheImageTheScenarioFilesAndTheSavedForms) {
  // The scenario file in another case; the metadata folder is the lower-case "meta".
  WriteFile(fs::path(StartupDir()) / "Scenario.QXR", "сценарий");
  const fs::path image = fs::path(QXGlobalInfo().MetaPath()) / "MetaLocal.xml";
  ASSERT_EQ(image.parent_path().filename(), "meta");
  // An image the session has already written is left alone; the placeholder only makes sure there
  // is something to copy.
  if (!fs::exists(image)) WriteFile(image, "<образ/>");
  // A form changed after its last save.
  std::unique_ptr<TOMFormAddr> addr = NewForm("снимок");
  ModelForm(*addr)->SaveResource(TreeResource({"старое"}));
  test::TCoreTestForm* form = Load(*addr);
  ASSERT_NE(form, nullptr);
  // Added after SaveResource, so at this point only the open form has the field and the stored
  // resource does not.
  AddField(form, "новое");

  // The slash and the colon each become an underscore, which gives the folder a_b_c.
  next_name_ = "a/b:c";
  Plugin()->SaveAction()->Execute();
  EXPECT_EQ(offered_, std::vector<std::string>{""}) << "the first save offers no name";
  const fs::path target = Snapshots() / "a_b_c";
  ASSERT_TRUE(fs::is_directory(target));
  EXPECT_EQ(ReadFile(target / "Meta" / "MetaLocal.xml"), ReadFile(image));
  EXPECT_EQ(ReadFile(target / "scenario.qxr"), "сценарий");
  EXPECT_FALSE(fs::exists(target / "config.qxr"));
  // The test never creates config.qxr. A missing source is reported by name and does not stop the
  // rest of the snapshot.
  EXPECT_EQ(Plugin()->NotCopied(), std::vector<std::string>{"config.qxr"});
  ASSERT_NE(NotificationWindow(), nullptr);
  EXPECT_EQ(NotificationWindow()->MessagePanel()->Text()->Text(), "Не скопированы файлы:\nconfig.qxr");
  // The snapshot's form store holds the change the save wrote.
  ASSERT_TRUE(fs::exists(target / "ScenarioDesigner.stg"));
  {
    // Opens the snapshot's own store instead of the session's, inside a block, so it is closed
    // again before the folder is replaced further down.
    TFRConfManager copy((target / "ScenarioDesigner.stg").string(), (target / "FormsDesigner").string());
    TFormResKey key;
    MakeFormResKey(addr->IDT, addr->FormGUID, key);
    TCellHolder stored(copy.ReadEntry(fekRes, key, copy.BaseConfiguration()->GUID));
    EXPECT_EQ(ResourceText(stored.get()), "TCoreTestForm: старое новое");
  }

  // The next save offers the name as typed; No leaves the snapshot as it was, Yes replaces it.
  WriteFile(target / "метка", "x");
  Plugin()->QuickSave();
  EXPECT_EQ(offered_.back(), "a/b:c");
  // The name is remembered as typed, not as the folder name made from it.
  EXPECT_EQ(CellToStr(TConfigStore("TQuickSavePlugin").ReadValue("Name")), "a/b:c");
  // One question after two saves: the first found no folder and did not ask.
  ASSERT_EQ(overwrite_asked_.size(), 1u);
  EXPECT_EQ(overwrite_asked_[0], target.string());
  EXPECT_TRUE(fs::exists(target / "метка"));
  overwrite_ = true;
  Plugin()->QuickSave();
  // The marker is gone, so Yes replaces the whole folder and does not merge into it.
  EXPECT_FALSE(fs::exists(target / "метка"));
  EXPECT_TRUE(fs::exists(target / "scenario.qxr"));
}

TEST_F(QuickSaveTest, NamesThatLeaveTheSnapshotFolderAreRefusedAndNothingIsDeleted) {
  // Spaces at the ends are trimmed first, so " .. " is refused like ".." and " x " becomes "x". A
  // leading dot is refused even in ".x". Dots inside a name may stay once the separators are
  // replaced: "x\..\y" turns into the single folder name "x_.._y". The last name has six forbidden
  // characters and gives six underscores.
  const struct {
    const char* name;
    const char* folder;  // nullptr: refused
  } cases[] = {
      {"..", nullptr}, {".", nullptr},   {".x", nullptr},       {"  ", nullptr},          {"", nullptr},
      {" .. ", nullptr}, {"...", nullptr}, {"a/b:c", "a_b_c"}, {"x\\..\\y", "x_.._y"}, {" x ", "x"},
      {"<?*|\">", "______"},
  };
  WriteFile(Snapshots() / "старый" / "метка", "x");
  WriteFile(fs::path(StartupDir()) / "рабочая.метка", "x");
  // With Yes as the answer, a bad name that got past the check would go on to replace a folder,
  // and the markers would show it.
  overwrite_ = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder != nullptr) {
      EXPECT_EQ(TQuickSavePlugin::SnapshotFolderName(c.name), c.folder);
      // Accepted names are only converted, not saved, so the checks after the loop see the effect
      // of the refused ones alone.
      continue;
    }
    try {
      TQuickSavePlugin::SnapshotFolderName(c.name);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      // The message quotes the name as typed, with its spaces.
      EXPECT_EQ(std::string(e.what()), std::string("Недопустимое имя записи: \"") + c.name + "\"");
    }
    next_name_ = c.name;
    EXPECT_THROW(Plugin()->QuickSave(), Exception);
  }
  // The refusal comes before the overwrite question.
  EXPECT_TRUE(overwrite_asked_.empty());
  EXPECT_TRUE(fs::exists(Snapshots() / "старый" / "метка"));
  EXPECT_TRUE(fs::exists(fs::path(StartupDir()) / "рабочая.метка"));
  EXPECT_EQ(TConfigStore("TQuickSavePlugin").ReadValue("Name"), nullptr) << "a refused name is not kept";
}

TEST_F(QuickSaveTest, TheNameDialogKeepsOkDisabledWhileEmpty) {
  // Starts as true, so the test also fails if the queued call never reaches the dialog.
  bool ok_enabled = true;
  // Has to be queued before QuickSave, which does not return until the name dialog is closed.
  later_->Run([&] {
    auto* dialog = test::FindModal<TQXInputDialog>(app_->MainForm());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Сохранение сценария");
    ok_enabled = dialog->OkAction()->Enabled();
    // Result 2 is cancel, so the save ends without a name.
    dialog->SetModalResult(2);
  });
  Plugin()->AskName = default_ask_;
  Plugin()->QuickSave();
  EXPECT_FALSE(ok_enabled);
  EXPECT_FALSE(fs::exists(Snapshots())) << "cancelled: nothing made";
}

TEST_F(QuickSaveTest, BothCommandsWorkOnlyInDesignerSessions) {
  EXPECT_TRUE(Plugin()->SaveAction()->Enabled());
  EXPECT_TRUE(Halt()->HaltAction()->Enabled());
  EXPECT_EQ(Halt()->HaltAction()->ShortCut(), 0);
  StartUser();
  ASSERT_NE(Session(), nullptr);
  EXPECT_FALSE(Plugin()->SaveAction()->Enabled());
  EXPECT_FALSE(Halt()->HaltAction()->Enabled());
  next_name_ = "пользователь";
  // Tried both ways: Execute goes through the disabled action, while the direct call shows that
  // QuickSave itself stops in a user session before asking for a name.
  Plugin()->SaveAction()->Execute();
  Plugin()->QuickSave();
  EXPECT_TRUE(offered_.empty());
  EXPECT_FALSE(fs::exists(Snapshots()));
}

}  // namespace
}  // namespace qx
