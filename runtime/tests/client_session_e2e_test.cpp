// A local session from end to end: the client application starts it for the designer on a fresh
// working folder over the real data layer; the session runs with the user accepted, the desktop
// shows its four dock hosts and the Superclass desktop form (made on the first start, found on the
// next), the mode toggles, and the layout saved at the end comes back with the next start. The
// main window is pictured (test-output/client_session.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/layout.h"
#include "controls/docking/docking.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/registry.h"
#include "foundation/tests/test_support.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/old_conf_stores.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/server_session.h"
#include "runtime/client/session_settings.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/desktop_form_plugin.h"
#include "runtime/tests/local_data_env.h"
#include "runtime/tests/memory_transport.h"

namespace qx {
namespace {

using test::kDesignerPassword;

class ClientSessionEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    data_.Start(StartupDir() + "test.log");
    EntityClasses()->RegisterClasses({test::TDesktopTestForm::StaticClass()});
    RegisterPluginClass<test::TDesktopFormPlugin>();
    Application->SetTitle("Quorvantis");
    test::g_desktops_shown = 0;
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Run();
    app_->MainForm()->SetBounds(0, 0, 1000, 700);
    app_->MainForm()->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    app_.reset();
    Application->ProcessMessages();
    data_.Stop();
    units_.Stop();
  }
  void StartDesigner() {
    TUserLoginInfo login;
    login.UserName = "Designer";  // the stored name differs in case
    login.Password = kDesignerPassword;
    login.UserKind = 2;
    app_->StartSession(true, login);
    Application->ProcessMessages();
  }
  TClientSession* Session() const { return static_cast<TClientSession*>(app_->GetSession()); }

  std::unique_ptr<TClientApplication> app_;

private:
  TClientUnitsForTests units_;
  test::TLocalDataEnv data_;
};

TEST_F(ClientSessionEndToEnd, ADesignerSessionShowsTheDesktopAndKeepsItsLayout) {
  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  TClientSession* session = Session();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(DataStarter()->Started());
  // Without a scenario path the form configurations live in the start-up folder.
  EXPECT_TRUE(FileExists(StartupDir() + "ScenarioDesigner.stg"));
  auto* server = dynamic_cast<TServerSession*>(app_->ServerSession());
  ASSERT_NE(server, nullptr);
  EXPECT_NE(server->GetUser(), 0);

  // The four dock hosts around the desktop panel, each with its identity.
  const std::vector<std::string> names = {"4495EB45C90A43EBB03EF219661C0B03", "A1DB03A104724A399C6AD6ACFD0A5257",
                                          "F5604AEE472143808C3AF334BCC9B195", "0602B88699CB4E4A980C990BE135641C"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(session->DockHost(i), nullptr);
    EXPECT_EQ(session->DockHost(i)->DockName(), names[static_cast<size_t>(i)]);
    EXPECT_EQ(DockMan()->FindHost(names[static_cast<size_t>(i)]), session->DockHost(i));
  }
  EXPECT_EQ(session->DockHost(0)->Orientation(), 1);
  EXPECT_EQ(session->DockHost(1)->Orientation(), 0);
  ASSERT_NE(session->DesktopPanel(), nullptr);
  EXPECT_TRUE(session->DesktopPanel()->Showing());
  EXPECT_GT(session->DesktopPanel()->Width(), 500);

  // The start object: the Superclass desktop, made now, shown by the plug-in.
  const auto* start = dynamic_cast<const TOMFormAddr*>(session->StartObject());
  ASSERT_NE(start, nullptr);
  TOMForm* form = OMGlobal()->FormByAddr(*start);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Decl()->Name, "Рабочий стол конструктора");
  EXPECT_EQ(form->Decl()->FormType, ftConstructDesktop);
  ASSERT_NE(session->StartEntity(), nullptr);
  EXPECT_EQ(test::g_desktops_shown, 1);
  EXPECT_EQ(Application->Title(), "Рабочий стол конструктора");
  const TGUID desktop_guid = form->FormGUID;

  // Two settings in a row: identifiers 1 and 2, each announced to the server session, which makes
  // its half of each.
  TClientSetting* first = session->NewClientSetting();
  TClientSetting* second = session->NewClientSetting();
  EXPECT_EQ(first->SettingId(), 1);
  EXPECT_EQ(second->SettingId(), 2);
  Application->ProcessMessages();
  std::vector<int32_t> server_ids;
  for (int i = 0; i < server->ComponentCount(); ++i)
    if (auto* half = dynamic_cast<TServerSetting*>(server->Components(i))) server_ids.push_back(half->SettingId());
  EXPECT_EQ(server_ids, (std::vector<int32_t>{1, 2}));

  // The mode toggles.
  EXPECT_TRUE(session->RunMode());
  session->SetDesignMode(true);
  EXPECT_FALSE(session->RunMode());
  session->SetDesignMode(false);
  EXPECT_TRUE(session->RunMode());

  Application->ProcessMessages();
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), (std::filesystem::path(TestOutputDir()) / "client_session.png").string()));

  // A changed layout is saved when the session ends and read back by the next start.
  session->DockHost(3)->SetAutoHide(true);
  app_->EndSession();
  EXPECT_FALSE(DataStarter()->Started());
  EXPECT_EQ(app_->GetSession(), nullptr);

  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  session = Session();
  EXPECT_TRUE(session->DockHost(3)->AutoHide());
  EXPECT_FALSE(session->DockHost(0)->AutoHide());
  start = dynamic_cast<const TOMFormAddr*>(session->StartObject());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(OMGlobal()->FormByAddr(*start)->FormGUID, desktop_guid);  // found, not made again
  EXPECT_EQ(test::g_desktops_shown, 2);
  session->DockHost(3)->SetAutoHide(false);
  app_->EndSession();
}

TEST_F(ClientSessionEndToEnd, AWrongPasswordEndsTheHalfStartedSession) {
  TUserLoginInfo login;
  login.UserName = "designer";
  login.Password = "secret7";  // differs in case only
  login.UserKind = 2;
  try {
    app_->StartSession(true, login);
    ADD_FAILURE() << "started with a wrong password";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Ошибка авторизации. Проверьте имя и пароль.");
  }
  EXPECT_FALSE(app_->SessionRunning());
  EXPECT_EQ(app_->GetSession(), nullptr);
  EXPECT_EQ(app_->ServerSession(), nullptr);
  EXPECT_FALSE(DataStarter()->Started());
}

// A server session beside the running one, on a transport of its own: the login's name is matched
// without regard to case, its password exactly; a user given before the start is not checked; the
// model's global variables are published once however often they are published.
TEST_F(ClientSessionEndToEnd, AServerSessionChecksTheUserAndPublishesEachGlobalOnce) {
  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  const TIDO designer = dynamic_cast<TServerSession*>(app_->ServerSession())->GetUser();
  ASSERT_NE(designer, 0);
  {
    auto var = std::make_unique<TOMGlobalVar>();
    var->SetName("Курс");
    OMGlobal()->AddVar(std::move(var));
  }
  TMemoryTransport client_end(nullptr);
  auto* server_end = new TMemoryTransport(nullptr);  // the application's from here on
  TMemoryTransport::Join(client_end, *server_end);
  TServerApplication server_app(nullptr);
  server_app.SetTransport(server_end);
  struct TCase {
    const char* name;
    const char* user;
    const char* password;
    TIDO preset;
    bool accepted;
  };
  const std::vector<TCase> cases = {
      {"name in other letters", "DESIGNER", kDesignerPassword, 0, true},
      {"password in other letters", "designer", "secret7", 0, false},
      {"unknown user", "nobody", kDesignerPassword, 0, false},
      {"user given before the start: no check", "designer", "wrong", designer, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = std::make_unique<TServerSession>(nullptr);
    session->Application = &server_app;
    session->LoginInfo.UserName = c.user;
    session->LoginInfo.Password = c.password;
    session->User = c.preset;
    if (!c.accepted) {
      try {
        session->Start();
        ADD_FAILURE() << "accepted";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Ошибка авторизации. Проверьте имя и пароль.");
      }
      EXPECT_EQ(session->GetUser(), 0);
      continue;
    }
    session->Start();
    EXPECT_EQ(session->GetUser(), designer);
    // Published at the start and once more: every address once.
    session->PublishGlobals();
    std::vector<int32_t> listed;
    for (int32_t slot = 0; slot < session->Variables()->Count(); ++slot)
      if (TOMVarAddr* addr = session->Variables()->AddrAt(slot)) listed.push_back(addr->VarID);
    EXPECT_EQ(listed, (std::vector<int32_t>{OMGlobal()->VarCount()}));
  }
  app_->EndSession();
}

// An installation of an older version: a personal store and the old form-configuration stores
// (written by this program's own writers), opened by a designer's local start with the conversion to
// the standard store switched on. The first start converts everything, the session runs on the
// converted data; the next start converts nothing again.
TEST_F(ClientSessionEndToEnd, AnOlderInstallationIsConvertedOnceByTheDesignersStart) {
  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  app_->EndSession();
  const std::string dir = StartupDir();
  std::filesystem::remove(dir + "ScenarioDesigner.stg");
  {
    TRegistry registry;
    registry.SetFileName(dir + "Scenario.qxr");
    ASSERT_TRUE(registry.Open());
    TFROldStoreReg store(registry, "Scenario");
    TFROldConfiguration user;
    user.GUID = "USER1";
    user.Name = "Пользовательская";
    user.ParentGUID = "Forms";
    store.SaveConfiguration(user);
    registry.Close();
  }
  std::filesystem::create_directories(dir + "FormsDesigner");
  {
    TFROldStoreGPSS store(dir + "FormsDesigner/Склад.stg");
    TFROldConfiguration conf;
    conf.GUID = "C2";
    conf.Name = "Склад";
    conf.ParentGUID = "Forms";
    conf.Type = 1;
    store.SaveConfiguration(conf);
  }
  {
    std::ofstream config(dir + "config.ini", std::ios::trunc | std::ios::binary);
    config << "[object_service]\r\nPersonal=0\r\nConvertPersonalToQXS2007=1\r\nArchiveDeep=0\r\n[users]\r\n"
           << "PasswordHashLimits=min\r\ndesignerpassword=" << kDesignerPassword << "\r\n";
  }
  DoneAppConfig();
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string old_scenario = bytes(dir + "Scenario.qxr");

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start == 1 ? "the first start" : "the second start");
    const int shown = test::g_desktops_shown;
    StartDesigner();
    ASSERT_TRUE(app_->SessionRunning());
    // The designer logged in against the converted data, and its desktop opened.
    auto* server = dynamic_cast<TServerSession*>(app_->ServerSession());
    ASSERT_NE(server, nullptr);
    EXPECT_NE(server->GetUser(), 0);
    EXPECT_EQ(test::g_desktops_shown, shown + 1);
    EXPECT_TRUE(DirectoryExists(dir + "qxs/WorkArea"));
    EXPECT_FALSE(FileExists(dir + "sdb/SDataStore.qxb"));
    auto* manager = dynamic_cast<TFRConfManager*>(OMGlobal()->FormConfManager());
    ASSERT_NE(manager, nullptr);
    for (const char* guid : {"USER1", "C2"}) {
      TFRConfiguration* conf = manager->FindConfiguration(guid);
      ASSERT_NE(conf, nullptr) << guid;
      EXPECT_EQ(conf->Version, 3) << guid;
    }
    EXPECT_TRUE(FileExists(dir + "FormsDesigner/Склад.old"));
    app_->EndSession();
    // The old files stay as they were; the data was converted once.
    EXPECT_EQ(bytes(dir + "Scenario.qxr"), old_scenario);
    const std::vector<std::string> lines = SysLogChannelLines(dir + "test.log", "DataStoreConvertor");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ОК..."), 1);
  }
}

}  // namespace
}  // namespace qx
