// The folder store of schemes and the schemes plug-in in a local designer session: the default
// folder, absolute names, the window's settings and the scheme it reopens, the designer-only
// command and the F3 action's life on the main window's list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "controls/core/actions.h"
#include "controls/widgets/combo_box.h"
#include "foundation/cells/cells.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/app_config.h"
#include "forms/tests/form_session.h"
#include "modeldesigner/schemes/dp_om_schemes.h"
#include "modeldesigner/schemes/scheme_c2d_editor.h"
#include "platform/files.h"
#include "runtime/client/session_toolbars.h"

namespace qx {
namespace {

using test::FormSessionFixture;

TEST(SchemeStoreTest, TheDefaultFolderIsUnderTheStartupFolderAndMadeOnSave) {
  const std::string startup = MakePrivateTempDir("qxstartup");
  // The startup folder is global to the process. It is put back at the end, or later tests would
  // work from a folder that has been removed.
  const std::string saved_startup = StartupDir();
  SetStartupDir(startup);
  TQxschemeStdStore store;
  // The letter after QXS is a Cyrillic one, so the name can't be retyped in Latin letters: that
  // would be a different folder.
  const std::string folder = PathCombine(startup, "QXSсhema");
  EXPECT_EQ(store.GetFolder(), folder);
  // Asking for the folder must not create it; saving the first scheme does.
  EXPECT_FALSE(DirectoryExists(folder));
  TQxschemeManager manager;
  std::unique_ptr<TQXSchemeElementCustom> root = manager.NewSchemeElement("Склад.qxs");
  auto keeper = store.NewKeeper();
  root->SaveToKeeper(&store, *keeper);
  EXPECT_TRUE(FileExists(folder + "/Склад.qxs"));
  EXPECT_TRUE(store.SchemeExists("Склад.qxs"));
  EXPECT_FALSE(store.DeleteScheme("Склад.qxs"));
  // An absolute name opens that file whatever the folder is.
  TQxschemeStdStore other;
  // This folder is never made, so the file can be found only by taking the absolute name as it
  // stands.
  other.SetFolder(startup + "/elsewhere");
  EXPECT_TRUE(other.SchemeExists(folder + "/Склад.qxs"));
  auto loaded = other.LoadScheme(folder + "/Склад.qxs");
  TQXSchemeElementCustom read;
  read.LoadFromKeeper(&other, *loaded);
  // The id is stored in the file: read started as a plain element and has it only from the load.
  EXPECT_EQ(read.Id(), root->Id());
  EXPECT_EQ(other.LoadScheme("missing.qxs")->ChildCount(2), 0) << "a missing file gives an empty keeper";
  SetStartupDir(saved_startup);
  std::error_code ec;
  std::filesystem::remove_all(startup, ec);
}

class SchemesPluginTest : public FormSessionFixture {
protected:
  // The base fixture's plug-ins come first, then the schemes one is added to them.
  void RegisterPlugins() override {
    FormSessionFixture::RegisterPlugins();
    OMSchemesInitialize();
  }
  TOMSchemesPlugin* Plugin() const {
    // A plug-in that was not found gives null here too, which the first test asserts against.
    return static_cast<TOMSchemesPlugin*>(app_->FindPlugin(TOMSchemesPlugin::StaticClass()));
  }
  // Closes the window as the user does: it is freed at the next turn of the loop.
  static void CloseWindow(TOMSchemesDialog* dialog) {
    dialog->Close();
    // The window is freed in this call, so the caller's pointer is dead afterwards, and so is
    // whatever was reached through it. Tests copy what they need before closing.
    Application->ProcessMessages();
  }
  static std::string Setting(const char* name) {
    // Opened anew for each read, so it reports what was stored and not what a live window holds.
    TConfigStore store(kSchemesDialogStore);
    PCell cell = store.ReadValue(name);
    // A missing setting gets a text of its own. Expected values go through CellDescribe as well,
    // so both sides are compared in the same form.
    return cell == nullptr ? "<none>" : CellDescribe(cell);
  }
  bool OnToolbar(TQXAction* action) {
    TSCToolbarManager* tools = Session()->ToolbarManager();
    // A session without a tool bar manager counts as not having the command; the null test keeps
    // the loop from starting.
    for (int i = 0; tools != nullptr && i < tools->ToolCount(); ++i)
      if (auto* tool = dynamic_cast<TActionTool*>(tools->GetTool(i)); tool != nullptr && tool->Action() == action) return true;
    return false;
  }
  bool InActionList(TQXCustomAction* action) {
    TQXActionList* list = app_->GetActionList();
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->GetAction(i) == action) return true;
    return false;
  }
};

TEST_F(SchemesPluginTest, TheCommandOpensAWindowForTheDesignerOnly) {
  ASSERT_NE(Plugin(), nullptr);
  TQXAction* action = Plugin()->Action();
  EXPECT_EQ(action->Caption(), "Метасхемы");
  EXPECT_EQ(action->ShortCut(), ShortCut('S', {ssCtrl, ssAlt}));
  EXPECT_TRUE(InActionList(action));
  StartDesigner();
  // The tool bar is looked at only after the queued messages have run; the same turn is given to
  // the second session below.
  Application->ProcessMessages();
  EXPECT_TRUE(OnToolbar(action)) << "a designer session has the command on its tool bar";
  TOMSchemesDialog* dialog = Plugin()->OpenExecute(nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->Visible());
  EXPECT_GT(dialog->Width(), 100) << "no stored size: the dialog's own, not 0 x 0";
  EXPECT_GT(dialog->Height(), 100);
  EXPECT_EQ(dialog->Editor()->GetSchemeName(), "Новая схема");
  // Called directly instead of waiting for the timer; the caption is checked after it has taken
  // the scheme's name.
  dialog->TimerTick();
  EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Метасхема: Новая схема");
  CloseWindow(dialog);
  // A user's session: the shortcut reaches the action, which opens nothing; its tool bar goes
  // without the command.
  app_->EndSession();
  Application->ProcessMessages();
  TUserLoginInfo login;
  login.UserName = "designer";
  login.Password = test::kDesignerPassword;
  login.UserKind = 2;
  app_->StartSession(true, login);
  // Changed before the messages run, so the tool bar is checked as it is for a user of kind 1,
  // although the login itself was a designer's.
  Session()->LoginInfo.UserKind = 1;  // as a user's session looks to the plug-in
  Application->ProcessMessages();
  EXPECT_FALSE(OnToolbar(action));
  // Null is the refusal, so callers of OpenExecute have to be ready for it.
  EXPECT_EQ(Plugin()->OpenExecute(nullptr), nullptr);
}

TEST_F(SchemesPluginTest, TheDefaultActionLeavesTheMainWindowsListWithItsWindow) {
  StartDesigner();
  TOMSchemesDialog* dialog = Plugin()->OpenExecute(nullptr);
  ASSERT_NE(dialog, nullptr);
  TQXAction* f3 = dialog->Editor()->DefaultAction();
  // VK_F1 + 2 is F3, as function key codes follow one another.
  EXPECT_EQ(f3->ShortCut(), ShortCut(VK_F1 + 2, {}));
  // Counted with the window open, so it includes the window's F3 action.
  const int32_t with_window = app_->GetActionList()->Count();
  EXPECT_TRUE(InActionList(f3));
  CloseWindow(dialog);
  // Exactly one action fewer. The count is compared and not f3, which came from the editor of the
  // window just closed.
  EXPECT_EQ(app_->GetActionList()->Count(), with_window - 1);
}

TEST_F(SchemesPluginTest, AWindowClosedOnANewSchemeLogsAndShowsAnEmptyOneNextTime) {
  StartDesigner();
  TOMSchemesDialog* first = Plugin()->OpenExecute(nullptr);
  ASSERT_NE(first, nullptr);
  // The size is set by hand, so the 900 and 640 found in the next window can come only from the
  // stored settings.
  first->SetBounds(30, 40, 900, 640);
  // A copy, taken while the window still exists.
  const std::string folder = first->Editor()->Store()->GetFolder();
  CloseWindow(first);
  EXPECT_EQ(Setting("url"), CellDescribe(TCellHolder(StrCell("Новая схема")).get()));
  EXPECT_EQ(Setting("store"), CellDescribe(TCellHolder(StrCell(folder)).get()));
  EXPECT_EQ(Setting("W"), CellDescribe(TCellHolder(IntCell(900)).get()));

  // The stored name belongs to a scheme that was never saved, so the window tries to open it,
  // finds no file, logs that and goes on with an empty scheme. The failure must not keep the
  // window from opening.
  TOMSchemesDialog* second = Plugin()->OpenExecute(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->SchemeToReopen(), "Новая схема");
  EXPECT_EQ(second->Editor()->GetSchemeName(), "Новая схема");
  EXPECT_EQ(second->Editor()->Root()->ChildCount(), 0);
  EXPECT_EQ(second->Width(), 900);
  EXPECT_EQ(second->Height(), 640);
  EXPECT_NE(LogText().find(std::string("DP_OMSchemes: ") + kSchemesReopenFailed), std::string::npos);
  EXPECT_NE(LogText().find("Нет такой схемы: Новая схема"), std::string::npos);
  CloseWindow(second);
}

TEST_F(SchemesPluginTest, TheSchemeShownAtCloseReopensAfterARestart) {
  StartDesigner();
  TOMSchemesDialog* first = Plugin()->OpenExecute(nullptr);
  ASSERT_NE(first, nullptr);
  TQxschemeC2dEditor* editor = first->Editor();
  {
    // Built and saved apart from the editor's document, so the file is there to open while the
    // editor still shows its new scheme.
    std::unique_ptr<TQXSchemeElementCustom> root = editor->Manager()->NewSchemeElement("Учёт.qxs");
    editor->Manager()->PlaceElement(*root, editor->Manager()->NewTextElement(), nullptr);
    auto keeper = editor->Store()->NewKeeper();
    root->SaveToKeeper(editor->Store(), *keeper);
  }
  editor->OpenScheme("Учёт.qxs");
  editor->Rebuild();
  // Closing stores the name of the scheme on show, which the next window reads back.
  CloseWindow(first);
  // The restart is a new session in the same application: what carries over is the stored setting
  // and the file in the folder.
  app_->EndSession();
  Application->ProcessMessages();
  StartDesigner();
  TOMSchemesDialog* second = Plugin()->OpenExecute(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Editor()->GetSchemeName(), "Учёт.qxs");
  EXPECT_EQ(second->Editor()->SchemeCombo()->GetText(), "Учёт.qxs");
  // The child proves that the file was read; an empty scheme under the same name would have none.
  ASSERT_EQ(second->Editor()->Root()->ChildCount(), 1);
  EXPECT_NE(second->Editor()->ItemOf(second->Editor()->Root()->GetChild(1)), nullptr) << "shown on the page";
  CloseWindow(second);
}

}  // namespace
}  // namespace qx
