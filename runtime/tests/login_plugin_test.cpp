// The login plug-in in a client application over the real data layer: the designer's local login in
// any letter case, the dialog that comes back after an error and ends the program on Cancel, the
// log-out back to the dialog, the question before exit, the automatic local login, and a wrong
// password that changes no data file of the working folder, also of a store a killed writer left.
#include "runtime/plugins/dp_login.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/core/desktop.h"
#include "controls/core/internal_form.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/docking/docking.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/forms/form_decls.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "model/om/om_users.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "controls/tests/form_fixture.h"
#include "platform/ui/forms.h"
#include "platform/tests/test_support.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/server_session.h"
#include "runtime/client/session_toolbars.h"
#include "runtime/core/class_registries.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/desktop_form_plugin.h"
#include "runtime/tests/local_data_env.h"
#include "runtime/tests/memory_transport.h"
#include "storage/personal/data_store.h"
#include "storage/personal/simple_data_service.h"

namespace qx {
namespace {

using test::kDesignerPassword;
namespace fs = std::filesystem;

class LoginPluginTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    log_path_ = MakePrivateTempDir("qxloginlog") + "test.log";
    data_.Start(log_path_);
    LoginPluginInitialize();
    EntityClasses()->RegisterClasses({test::TDesktopTestForm::StaticClass()});
    RegisterPluginClass<test::TDesktopFormPlugin>();
    MakeApp();
  }
  void TearDown() override {
    FreeApp();
    Application->ProcessMessages();
    ResetTerminatedForTests();
    LoginPluginFinalize();
    data_.Stop();
    units_.Stop();
  }
  void MakeApp() {
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Run();
    plugin_ = dynamic_cast<TAppLoginPlugin*>(app_->FindPluginOf(TAppLoginPlugin::StaticClass()));
    ASSERT_NE(plugin_, nullptr);
    plugin_->RunModal = [this](TQXCustomForm& dialog) { return Answer(dialog); };
    app_->MainForm()->SetBounds(0, 0, 1000, 700);
    later_ = new TLater(app_->MainForm());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(app_->MainForm());
  }
  void FreeApp() {
    plugin_ = nullptr;
    later_ = nullptr;
    app_.reset();
    Application->ProcessMessages();
    ResetTerminatedForTests();
  }
  // The main window shows; its first activation starts the application, whose start opens the
  // login loop, as in the program.
  void StartApp() {
    app_->MainForm()->Show();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  }
  // config.ini with the given lines of the section "Login".
  static void WriteConfig(const std::string& login_lines) {
    test::TLocalDataEnv::WriteConfig(login_lines.empty() ? std::string() : "[Login]\r\n" + login_lines);
  }
  // The next dialog answers: Ok with these texts in the login dialog (or Ok in another).
  void QueueOk(const std::string& user, const std::string& password) {
    answers_.push_back([user, password](TQXCustomForm& form) {
      auto& dialog = dynamic_cast<TLoginDialog&>(form);
      dialog.NameCombo()->Text()->SetText(user);
      dialog.PasswordEdit()->SetTextSilently(password);
      dialog.DoApply(false);
      return 1;
    });
  }
  int32_t Answer(TQXCustomForm& dialog) {
    ++dialogs_shown_;
    if (dynamic_cast<TLoginDialog*>(&dialog) != nullptr) notified_.push_back(NotifiedText());
    if (answers_.empty()) return 2;  // Cancel
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer(dialog);
  }
  static std::string NotifiedText() {
    TQXPopupWindow* window = NotificationWindow();
    std::string text = window != nullptr && window->Visible() ? window->MessagePanel()->Text()->Text() : "";
    if (window != nullptr) window->HideWindow();
    return text;
  }
  // The message box that the next modal loop shows answers with this result.
  void AnswerBoxLater(int32_t result) {
    later_->Run([result] {
      TWinControl* window = MainWindow();
      for (int i = 0; window != nullptr && i < window->ControlCount(); ++i)
        if (auto* box = dynamic_cast<TQXMessageBox*>(window->Controls(i)); box != nullptr && box->Modal())
          box->SetModalResult(result);
    });
  }
  // A designer's session with a dialog on its desktop, run modally; from inside the dialog's loop
  // end_session asks for the session's end. The loop must end with Cancel while the session still
  // runs; the session ends once the dialog is freed, and the login dialog comes (Cancel ends the
  // program).
  void EndTheSessionFromAModalLoop(std::function<void()> end_session) {
    QueueOk("designer", kDesignerPassword);
    StartApp();
    ASSERT_TRUE(app_->SessionRunning());
    auto* session = dynamic_cast<TClientSession*>(app_->GetSession());
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->DesktopPanel(), nullptr);
    auto dialog = std::make_unique<TQXForm>(nullptr);
    dialog->SetParent(session->DesktopPanel());
    later_->Run(std::move(end_session));

    EXPECT_EQ(dialog->ShowModal(), 2);
    EXPECT_TRUE(app_->SessionRunning()) << "the session outlives the loop over its desktop";
    EXPECT_EQ(dialogs_shown_, 1);
    dialog.reset();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    EXPECT_FALSE(app_->SessionRunning());
    EXPECT_EQ(dialogs_shown_, 2);
    EXPECT_TRUE(app_->Terminating()) << "Cancel at the login ends the program";
  }
  std::string LogText() const {
    std::ifstream in(log_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Size, time and bytes of every file below the start-up folder, but the registries' files (the
  // login dialog keeps its lists there, the long jobs their progress) and the logs.
  static std::map<std::string, std::string> FolderState() {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(StartupDir())) {
      // The registries' files come and go as their flusher writes them (".qxr.flush").
      const std::string name = entry.path().filename().string();
      if (name.find(".qxr") != std::string::npos || entry.path().extension() == ".log") continue;
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      state[entry.path().string()] = std::to_string(entry.file_size()) + "/" +
                                     std::to_string(entry.last_write_time().time_since_epoch().count()) + "/" +
                                     bytes.str();
    }
    return state;
  }

  std::unique_ptr<TClientApplication> app_;
  TAppLoginPlugin* plugin_ = nullptr;
  std::deque<std::function<int32_t(TQXCustomForm&)>> answers_;
  int dialogs_shown_ = 0;
  std::vector<std::string> notified_;  // what the notification showed as each login dialog opened
  TLater* later_ = nullptr;  // owned by the main window
  std::string log_path_;

private:
  TClientUnitsForTests units_;
  test::TLocalDataEnv data_;
};

TEST_F(LoginPluginTest, TheDesignerLogsInLocallyInAnyCaseAndLogsOutToTheDialog) {
  EXPECT_FALSE(plugin_->LogoutAction()->Enabled());
  QueueOk("DeSiGnEr", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning()) << (notified_.empty() ? "" : notified_.back()) << " / " << NotifiedText();
  EXPECT_TRUE(app_->IsLocal());
  EXPECT_FALSE(app_->GetTransport()->IsConnected()) << "nothing goes over a network";
  EXPECT_EQ(app_->GetSession()->LoginInfo.UserKind, 2);
  EXPECT_EQ(app_->GetSession()->LoginInfo.Password, "") << "the typed password is forgotten";
  EXPECT_EQ(app_->ServerSession()->LoginInfo.Password, "");
  EXPECT_TRUE(plugin_->LogoutAction()->Enabled());
  EXPECT_FALSE(plugin_->InLoginLoop());
  EXPECT_EQ(dialogs_shown_, 1);

  // Log-out: the session ends from the loop, and its end opens the dialog again (Cancel here).
  plugin_->LogoutAction()->Execute();
  EXPECT_TRUE(app_->SessionRunning()) << "not inside the action";
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  EXPECT_FALSE(app_->SessionRunning());
  EXPECT_FALSE(DataStarter()->Started());
  EXPECT_EQ(dialogs_shown_, 2);
  EXPECT_TRUE(app_->Terminating()) << "Cancel ends the program";
}

// The log-out clicked while a dialog over the desktop runs modally (the tool bars stay usable): the
// dialog's loop ends with Cancel while the session still runs, its caller frees it, and only then
// does the session end and the login dialog come (Cancel there ends the program). Ending the session
// inside the loop freed the dialog, with the desktop, under its own loop.
TEST_F(LoginPluginTest, ALogOutDuringAModalDialogEndsTheDialogsLoopBeforeTheSession) {
  EndTheSessionFromAModalLoop([this] { plugin_->LogoutAction()->Execute(); });
}

// The same for the connection lost while the dialog runs: the notice of the loss reaches the
// dialog's loop, and its error box is confirmed first.
TEST_F(LoginPluginTest, AConnectionLostDuringAModalDialogEndsTheDialogsLoopBeforeTheSession) {
  EndTheSessionFromAModalLoop([this] {
    // As the receiving thread's end announces it; the error box comes from the notice's handler.
    app_->GetTransport()->NotifyDisconnect();
    AnswerBoxLater(1);
  });
}

// The dialog runs modally as in the program: pictured, filled in and confirmed from inside its loop;
// then the desktop is pictured (test-output/login_dialog.png, login_desktop.png).
TEST_F(LoginPluginTest, TheLoginDialogAsTheUserSeesIt) {
  std::filesystem::create_directories(TestOutputDir());
  const fs::path out(TestOutputDir());
  bool pictured = false;
  plugin_->RunModal = [&](TQXCustomForm& form) {
    ++dialogs_shown_;
    later_->Run([&] {
      auto* dialog = dynamic_cast<TLoginDialog*>(FormManager().ActiveForm());
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->PasswordEdit()->Password());
      dialog->NameCombo()->Text()->SetText("designer");
      dialog->PasswordEdit()->SetTextSilently(kDesignerPassword);
      Application->ProcessMessages();
      pictured = SaveWindowScreenshot(app_->MainForm(), (out / "login_dialog.png").string());
      dialog->OkAction()->Execute();
    });
    return form.ShowModal();
  };
  StartApp();
  EXPECT_TRUE(pictured);
  ASSERT_TRUE(app_->SessionRunning());
  EXPECT_EQ(dialogs_shown_, 1);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), (out / "login_desktop.png").string()));
  // The name is remembered for the next dialog, the password never.
  TConfigStore store("TLoginDialog");
  PCell name = store.ReadValue("NameCombo");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(CellToStr(name), "designer");
  for (const char* value : {"NameComboList", "ServerComboList", "NameCombo", "ServerCombo"}) {
    if (PCell cell = store.ReadValue(value)) {
      EXPECT_EQ(CellToStr(cell).find(kDesignerPassword), std::string::npos) << value;
    }
  }
}

TEST_F(LoginPluginTest, AWrongPasswordBringsTheDialogBackAndChangesNoDataFile) {
  // A store with its users, left as a previous run leaves it.
  QueueOk("designer", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  app_->EndSession();
  ASSERT_FALSE(DataStarter()->Started());
  const std::map<std::string, std::string> before = FolderState();
  ASSERT_FALSE(before.empty());

  QueueOk("designer", "secret7");
  plugin_->LoginLoop();
  EXPECT_EQ(dialogs_shown_, 3) << "the dialog came back after the error, then Cancel";
  ASSERT_EQ(notified_.size(), 3u);
  EXPECT_EQ(notified_[2], "Ошибка авторизации. Проверьте имя и пароль.");
  EXPECT_FALSE(app_->SessionRunning());
  EXPECT_FALSE(DataStarter()->Started());
  EXPECT_TRUE(app_->Terminating());
  const std::map<std::string, std::string> after = FolderState();
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [path, state] : before) EXPECT_TRUE(after.count(path) != 0 && after.at(path) == state) << path;
}

// On the enterprise store each login opens the store once: the data start takes over the store its
// check opened, and the check of a wrong password closes it in full.
TEST_F(LoginPluginTest, OnTheEnterpriseStoreEachLoginOpensTheStoreOnce) {
  test::TLocalDataEnv::WriteConfig("", false);
  QueueOk("designer", kDesignerPassword);  // the store's first start
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  app_->EndSession();
  ASSERT_FALSE(DataStarter()->Started());
  auto count = [this](const std::string& line) {
    const std::string text = LogText();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
  };
  const std::string start_line = "Хранилище данных: запуск.", end_line = "Хранилище данных: работа завершена.";
  const size_t starts = count(start_line), ends = count(end_line);
  ASSERT_GT(starts, 0u);

  QueueOk("designer", "secret7");
  QueueOk("designer", kDesignerPassword);
  plugin_->LoginLoop();
  ASSERT_TRUE(app_->SessionRunning()) << (notified_.empty() ? "" : notified_.back());
  ASSERT_GE(notified_.size(), 3u);
  EXPECT_EQ(notified_[2], "Ошибка авторизации. Проверьте имя и пароль.");
  EXPECT_EQ(count(start_line) - starts, 2u) << "one open for each check, none more for the data start";
  EXPECT_EQ(count(end_line) - ends, 1u) << "the failed check closed its store";
  app_->EndSession();
  EXPECT_EQ(count(end_line) - ends, 2u);
}

// A user login with no server given says so before any connection is tried, the dialog comes back.
TEST_F(LoginPluginTest, AUserLoginWithoutAServerSaysThatNoServerIsGiven) {
  QueueOk("kladovshik", "Pw12345");
  StartApp();
  EXPECT_EQ(dialogs_shown_, 2) << "the dialog came back after the error, then Cancel";
  ASSERT_EQ(notified_.size(), 2u);
  EXPECT_EQ(notified_[1], "Не указан сервер");
  EXPECT_FALSE(app_->GetTransport()->IsConnected());
  EXPECT_FALSE(app_->SessionRunning());
}

TEST_F(LoginPluginTest, NoToTheExitQuestionKeepsTheProgramAndYesEndsIt) {
  struct TCase {
    const char* name;
    int32_t answer;
    bool terminating;
  };
  const TCase cases[] = {{"No", 7, false}, {"Yes", 6, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerBoxLater(c.answer);
    plugin_->ExitAction()->Execute();
    EXPECT_EQ(app_->Terminating(), c.terminating);
  }
}

TEST_F(LoginPluginTest, AutomaticLogins) {
  struct TCase {
    const char* name;
    std::string login;
    bool running;
  };
  const std::vector<TCase> cases = {
      {"a failed local auto-login ends the program without a message",
       "AutoLogin=1\r\nLocalLogin=1\r\nUser=nobody\r\nPassword=x\r\n", false},
      {"the designer's local auto-login onto the configured desktop",
       std::string("AutoLogin=1\r\nLocalLogin=1\r\nUser=designer\r\nDesktop=склад\r\nPassword=") + kDesignerPassword + "\r\n",
       true},
  };
  // A store with its model and users, as the designer's first start leaves it, and one user
  // desktop.
  QueueOk("designer", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
    modifier->IDT = OMGlobal()->SuperclassType()->Decl->IDT;
    modifier->Decl.Name = "Склад";
    modifier->Decl.FormType = ftDesktop;
    modifier->Apply();
  }
  app_->EndSession();
  FreeApp();
  dialogs_shown_ = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.login);
    ::chmod((StartupDir() + "config.ini").c_str(), 0644);
    MakeApp();
    StartApp();
    EXPECT_EQ(app_->SessionRunning(), c.running);
    EXPECT_EQ(app_->Terminating(), !c.running);
    EXPECT_EQ(dialogs_shown_, 0) << "no dialog and no message box";
    EXPECT_EQ(NotifiedText(), "");
    if (c.running) {
      const auto* start = dynamic_cast<const TOMFormAddr*>(static_cast<TClientSession*>(app_->GetSession())->StartObject());
      ASSERT_NE(start, nullptr);
      EXPECT_EQ(OMGlobal()->FormByAddr(*start)->Decl()->Name, "Склад");
    }
    if (app_->SessionRunning()) app_->EndSession();
    FreeApp();
  }
  // The file holding the auto-login password can be read by others: a warning, never the password.
  const std::string log = LogText();
  EXPECT_NE(log.find("хранит пароль автоматического входа и доступен для чтения другим пользователям"), std::string::npos);
  EXPECT_EQ(log.find(kDesignerPassword), std::string::npos);
}

// The server half answers the authorisation of a remote client; after each failure the next answer
// to that name waits longer, and a success clears the count.
TEST_F(LoginPluginTest, TheServerHalfDelaysAnswersToANameThatFailed) {
  QueueOk("designer", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  TMemoryTransport client_end(nullptr);
  auto* server_end = new TMemoryTransport(nullptr);  // the application's from here on
  TMemoryTransport::Join(client_end, *server_end);
  TServerApplication server_app(nullptr);
  server_app.SetTransport(server_end);
  std::unique_ptr<TCoreCustomPlugin> made = TCoreCustomPlugin::CreateFor(TAppLoginPlugin::StaticClass(), &server_app);
  auto* server_half = dynamic_cast<TAppLoginPlugin*>(made.get());
  ASSERT_NE(server_half, nullptr);
  EXPECT_FALSE(server_half->IsClientHalf());
  std::vector<int32_t> delays;
  server_half->Delay = [&](int32_t ms) { delays.push_back(ms); };
  struct TCase {
    const char* name;
    const char* password;
    bool accepted;
  };
  const TCase cases[] = {{"designer", "x", false}, {"DESIGNER", "y", false}, {"nobody", "", false},
                         {"designer", kDesignerPassword, true}, {"designer", "z", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    TObjMaker params = TObjMaker::CreateNew();
    params.PutStr(1, c.name);
    params.PutStr(2, c.password);
    TObjMaker reply = TObjMaker::CreateNew();
    bool accepted = true;
    try {
      server_half->HandleMessage(2, params, &reply);
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Ошибка авторизации");
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted);
    if (accepted) {
      EXPECT_NE(reply.GetInt(1), 0);
      EXPECT_EQ(reply.GetInt(2), 2);
    }
  }
  // The second failure of "designer" waited 250 ms, its success 500; the failure after the success
  // did not wait, and "nobody" never failed before.
  EXPECT_EQ(delays, (std::vector<int32_t>{250, 500}));
}

// One desktop GUID opens it without a dialog; several offer those only; none offer every user desktop.
TEST_F(LoginPluginTest, TheUsersDesktopListDecidesWhetherTheChoiceIsAsked) {
  QueueOk("designer", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  std::vector<std::string> guids;
  for (const char* name : {"Склад", "Касса", "Отчёты"}) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
    modifier->IDT = OMGlobal()->SuperclassType()->Decl->IDT;
    modifier->Decl.Name = name;
    modifier->Decl.FormType = ftDesktop;
    modifier->Apply();
    guids.push_back(GUIDToHex(modifier->Address()->FormGUID));
  }
  auto start_name = [this] {
    const auto* start = dynamic_cast<const TOMFormAddr*>(static_cast<TClientSession*>(app_->GetSession())->StartObject());
    return start == nullptr ? std::string() : OMGlobal()->FormByAddr(*start)->Decl()->Name;
  };
  struct TCase {
    const char* name;
    std::string desktops;
    int offered;  // items in the dialog; -1: no dialog
    const char* chosen;
  };
  const std::vector<TCase> cases = {
      {"one GUID", guids[1], -1, "Касса"},
      {"two GUIDs", guids[2] + "," + guids[0], 2, "Склад"},
      {"none", "", 3, "Склад"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    int offered = -1;
    plugin_->RunModal = [&](TQXCustomForm& form) {
      auto& dialog = dynamic_cast<TSelectDesktopDialog&>(form);
      dialog.Fill();
      offered = dialog.Tree()->Items()->Count();
      for (int i = 0; i < offered; ++i)
        if (static_cast<TQXTreeItem*>(dialog.Tree()->Items()->GetItem(i))->Caption() == "Склад")
          dialog.Tree()->SetSelected(dialog.Tree()->Items()->GetItem(i));
      return 1;
    };
    plugin_->SelectDesktop(c.desktops);
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(start_name(), c.chosen);
  }
  // A GUID that names no user desktop.
  try {
    plugin_->SelectDesktop("00000000000000000000000000000001");
    ADD_FAILURE() << "found";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Рабочий стол c UID=00000000000000000000000000000001 не найден");
  }
}

TEST_F(LoginPluginTest, FailedAuthorisationsDelayTheNextAnswerLongerEachTime) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 0}, {1, 250}, {2, 500}, {3, 1000}, {6, 8000}, {40, 8000}};
  for (const auto& [failures, ms] : cases) EXPECT_EQ(TAppLoginPlugin::FailureDelay(failures), ms) << failures;
}

// The tools on a bar, by caption.
std::vector<std::string> BarTools(TSCToolbar* bar) {
  std::vector<std::string> captions;
  for (int i = 0; i < bar->LinkCount(); ++i) captions.push_back(bar->GetLink(i)->Tool()->GetCaption());
  return captions;
}

TEST_F(LoginPluginTest, AFirstStartGetsOneBarWithExitAndLogOutThenTheStoredLayoutHolds) {
  const std::vector<std::string> both = {"Выйти из приложения", "Завершить сеанс"};
  QueueOk("designer", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  TSCToolbarManager* bars = static_cast<TClientSession*>(app_->GetSession())->ToolbarManager();
  ASSERT_EQ(bars->ToolbarCount(), 1);
  EXPECT_EQ(BarTools(bars->GetToolbar(0)), both);
  ASSERT_NE(bars->GetToolbar(0)->Panel(), nullptr);
  EXPECT_TRUE(bars->GetToolbar(0)->Panel()->Visible());
  // The user takes Log-out off the bar; the next start keeps the stored layout, adding nothing.
  delete bars->GetToolbar(0)->GetLink(1);
  QueueOk("designer", kDesignerPassword);
  app_->EndSession();
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  ASSERT_TRUE(app_->SessionRunning());
  bars = static_cast<TClientSession*>(app_->GetSession())->ToolbarManager();
  ASSERT_EQ(bars->ToolbarCount(), 1);
  EXPECT_EQ(BarTools(bars->GetToolbar(0)), std::vector<std::string>{both[0]});
}

// A built-in user whose password was never configured keeps the empty one, which logs in locally
// (over the network it is refused: server_gates_test).
TEST_F(LoginPluginTest, ABuiltInUserWithoutAConfiguredPasswordLogsInLocally) {
  QueueOk("designer", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  app_->EndSession();
  WriteConfig("LocalLogin=1\r\n");
  int32_t kind = -1;
  plugin_->RunModal = [&](TQXCustomForm& form) {
    if (dynamic_cast<TSelectDesktopDialog*>(&form) != nullptr && app_->SessionRunning())
      kind = app_->GetSession()->LoginInfo.UserKind;
    return 2;
  };
  TLoginInfoRec info;
  info.User = "admin";
  EXPECT_THROW(plugin_->Login(info), EAbort) << "the desktop choice, cancelled";
  EXPECT_EQ(kind, 3) << "the administrator's session ran";
}

// A designer's wrong password checked against a running data layer restarts nothing: the layer
// keeps the user's start it had.
TEST_F(LoginPluginTest, AWrongPasswordRestartsNoRunningDataLayer) {
  QueueOk("designer", kDesignerPassword);
  StartApp();
  ASSERT_TRUE(app_->SessionRunning());
  app_->EndSession();
  DataStarter()->Restart(armLocal, kUserKindUser, 2);
  TLoginInfoRec info;
  info.User = "designer";
  info.Password = "secret7";
  EXPECT_EQ(ErrorText([&] { plugin_->Login(info); }), "Ошибка авторизации. Проверьте имя и пароль.");
  EXPECT_TRUE(DataStarter()->Started());
  EXPECT_EQ(DataStarter()->Flags(), 2) << "no designer's start";
  EXPECT_FALSE(app_->SessionRunning());
  info.Password = kDesignerPassword;
  plugin_->Login(info);
  EXPECT_TRUE(app_->SessionRunning());
  EXPECT_EQ(DataStarter()->Flags(), 3);
}

// The store writer (tests/tools/store_writer.cpp) in the start-up folder: started as the
// designer, through its commits, then killed (SIGKILL). False when it did not report them.
bool RunStoreWriterUntilKilled(const std::string& old_password, const std::string& new_password, int32_t commits) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  TSpawnOptions options;
  options.folder = StartupDir();
  options.fds.push_back({fds[1], 1});
  const pid_t pid =
      SpawnProcess(QX_STORE_WRITER, {QX_STORE_WRITER, old_password, new_password, std::to_string(commits)}, options);
  ::close(fds[1]);
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd readable{fds[0], POLLIN, 0};
    if (::poll(&readable, 1, 200) != 1) continue;
    char buffer[64];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return out == "done\n";
}

// A writer killed with transactions its store has not taken in yet (the designer's password among
// them): a designer's wrong password, the old one included, changes no file of the store, starts
// nothing and leaves the journal waiting; the password the journal holds logs in and puts the store
// right. Once after the first start of a new store, once after a store was reopened and written
// past the point where its index must be rebuilt; and a user's local login, whose user only the
// journal holds, checked as that user's start would re-execute it.
TEST_F(LoginPluginTest, AWrongPasswordLeavesTheStoreAKilledWriterLeft) {
  struct Case {
    const char* name;
    bool fresh;       // the store is made by the writer's own first start
    int32_t commits;  // the store's index falls behind after 32
    const char* old_password;
    const char* new_password;
    const char* state;  // what the read-only open says of the store the writer left
    bool local;         // a local login (Login\LocalLogin) as the writer's last user, not the designer
  };
  const Case cases[] = {
      {"a first start killed", true, 4, kDesignerPassword, "Новый8", personal::kReexecNeededText, false},
      {"a store reopened and killed", false, 40, "Новый8", "Другой9", personal::kNeedsRepairText, false},
      {"a user's local login after a first start killed", true, 4, kDesignerPassword, "Новый8",
       personal::kReexecNeededText, true},
  };
  auto store_state = [] { return ErrorText([] { DataStarter()->OpenForLogin(); DataStarter()->Stop(); }, ""); };
  // Where the login's check makes its copy of the store: nothing is left there.
  const char* old_temp = std::getenv("TMPDIR");
  const std::string saved_temp = old_temp != nullptr ? old_temp : "";
  const std::string temp = MakePrivateTempDir("qxlogincheck");
  ::setenv("TMPDIR", temp.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(DataStarter()->Started());
    if (c.fresh) {
      std::filesystem::remove_all(StartupDir() + "sdb");
      std::filesystem::remove_all(StartupDir() + "meta");
    }
    ASSERT_TRUE(RunStoreWriterUntilKilled(c.old_password, c.new_password, c.commits)) << "the writer did not get through";
    const std::string pending = store_state();
    ASSERT_EQ(pending, c.state) << "the store needs a full start";
    const std::string last_user = "писатель" + std::to_string(c.commits);
    if (c.local) WriteConfig("LocalLogin=1\r\n");
    const std::map<std::string, std::string> before = FolderState();

    TLoginInfoRec info;
    info.User = c.local ? last_user : "designer";
    const char* refused = c.local ? "Ошибка авторизации" : "Ошибка авторизации. Проверьте имя и пароль.";
    for (const char* wrong : {c.local ? "" : c.old_password, "неверный"}) {
      SCOPED_TRACE(wrong);
      info.Password = wrong;
      EXPECT_EQ(ErrorText([&] { plugin_->Login(info); }), refused);
      EXPECT_FALSE(DataStarter()->Started());
      EXPECT_FALSE(app_->SessionRunning());
      const std::map<std::string, std::string> after = FolderState();
      for (const auto& [path, state] : before) EXPECT_TRUE(after.count(path) != 0 && after.at(path) == state) << path;
      for (const auto& [path, state] : after) EXPECT_TRUE(before.count(path) != 0) << "made: " << path;
      EXPECT_EQ(store_state(), pending) << "the journal still waits";
      for (const auto& entry : std::filesystem::directory_iterator(temp))
        EXPECT_NE(entry.path().filename().string().rfind("qxstorecopy", 0), 0u) << "a copy of the store is left: " << entry.path();
    }
    bool logged_in = false;
    bool last_commit = false;
    if (c.local) {
      // The desktop choice comes with the session running; its Cancel ends the session.
      plugin_->RunModal = [&](TQXCustomForm& form) {
        if (dynamic_cast<TSelectDesktopDialog*>(&form) != nullptr && app_->SessionRunning()) {
          logged_in = true;
          TIDO user = 0;
          last_commit = OMUsers().VerifyLogin(last_user, "п", user);
        }
        return 2;
      };
      info.Password = "п";
      EXPECT_THROW(plugin_->Login(info), EAbort) << "the desktop choice, cancelled";
      plugin_->RunModal = [this](TQXCustomForm& dialog) { return Answer(dialog); };
      WriteConfig("");
    } else {
      info.Password = c.new_password;
      plugin_->Login(info);
      logged_in = app_->SessionRunning();
      TIDO last = 0;
      last_commit = logged_in && OMUsers().VerifyLogin(last_user, "п", last);
      app_->EndSession();
    }
    ASSERT_TRUE(logged_in);
    EXPECT_TRUE(last_commit) << "the writer's last commit";
    EXPECT_EQ(store_state(), "") << "the store was put right";
  }
  if (old_temp != nullptr)
    ::setenv("TMPDIR", saved_temp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace qx
