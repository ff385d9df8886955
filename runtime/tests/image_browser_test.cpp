// The image browser plug-in in a client application: its command among the desktop's actions,
// enabled for a designer's session only, and the library it opens without waiting.
#include "runtime/plugins/dp_image_browser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/core/actions.h"
#include "controls/dialogs/message_box.h"
#include "controls/imagelib/image_dialog.h"
#include "runtime/client/client_app.h"
#include "runtime/tests/client_units.h"

namespace qx {
namespace {

// Bare sessions: the plug-in asks only the login's kind, so no data layer is started.
class TBrowserTestApp : public TClientApplication {
  QX_CLASS(TBrowserTestApp, TClientApplication)

public:
  using TClientApplication::TClientApplication;

protected:
  TCustomSession* CreateClientSession() override { return new TCustomSession(this); }
  TCustomSession* CreateServerSession() override { return new TCustomSession(this); }
};

// Each test gets its own application. SetUp starts the client units, registers the plug-in, then
// makes and runs the application. A failed assertion there skips the test body but not TearDown,
// which therefore has to cope with a null app.
class ImageBrowser : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    ImageBrowserInitialize();
    app = std::make_unique<TBrowserTestApp>(nullptr);
    app->Run();
    // SetUp registers the plug-in anew for each test, so the count also shows that no registration
    // piled up from an earlier one.
    ASSERT_EQ(app->Plugins().Count(), 1);
    plugin = dynamic_cast<TImageBrowserPlugin*>(app->FindPluginOf(TImageBrowserPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
  }
  void TearDown() override {
    plugin = nullptr;
    // Freed by hand while the units still run: units_ is declared after app, so the implicit
    // member destruction would take the units first.
    app.reset();
    Application->ProcessMessages();
    units_.Stop();
  }
  void LogIn(uint8_t user_kind) {
    TUserLoginInfo login;
    login.UserName = "user";
    login.UserKind = user_kind;
    app->StartSession(true, login);
  }

  std::unique_ptr<TClientApplication> app;
  TImageBrowserPlugin* plugin = nullptr;

private:
  TClientUnitsForTests units_;
};

TEST_F(ImageBrowser, TheCommandIsADesktopActionForTheDesignerOnly) {
  TQXAction* action = plugin->Action();
  EXPECT_EQ(action->Caption(), "Браузер икон");
  EXPECT_EQ(action->Hint(), "Браузер икон");
  EXPECT_EQ(action->Category(), "Системные");
  EXPECT_EQ(action->ImageName(), "image::::view");
  EXPECT_EQ(action->ShortCut(), ShortCut('I', {ssCtrl}));
  // The lookup has to give the same object, which shows that the action is in the application's
  // own list.
  EXPECT_EQ(app->GetActionList()->FindByShortCut(ShortCut('I', {ssCtrl})), action);
  EXPECT_FALSE(action->Enabled()) << "before any login";

  struct Case {
    uint8_t user_kind;
    // Kind 3, the administrator, is refused too: the check is for exactly 2, not for 2 and above.
    bool enabled;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}};
  for (const Case& c : cases) {
    LogIn(c.user_kind);
    EXPECT_EQ(action->Enabled(), c.enabled) << int(c.user_kind);
    // Ending the session on each pass makes kind 3 start from a disabled action rather than from
    // what kind 2 left.
    app->EndSession();
    EXPECT_FALSE(action->Enabled()) << "after the session of kind " << int(c.user_kind);
  }
}

TEST_F(ImageBrowser, RunningItOpensTheLibraryWithoutWaiting) {
  LogIn(2);
  plugin->Action()->Execute();
  TQXImageDialog* library = nullptr;
  // The dialog is looked for among the plug-in's components, and the loop stops at the first one
  // found.
  for (int i = 0; i < plugin->ComponentCount() && library == nullptr; ++i)
    library = dynamic_cast<TQXImageDialog*>(plugin->Components(i));
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->Parent(), MainWindow());
  EXPECT_TRUE(library->Visible());
  // A modal library would have held Execute in its own loop, and the search above would not have
  // been reached.
  EXPECT_FALSE(library->Modal());
  EXPECT_FALSE(library->OkAction()->Visible());
  EXPECT_EQ(library->CancelAction()->Caption(), "Закрыть");
  // All the stores: the browser is not limited to one.
  EXPECT_EQ(library->StoreFilter, 0);
  app->EndSession();
}

}  // namespace
}  // namespace qx
