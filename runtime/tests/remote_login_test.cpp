// The login plug-in's remote login in a client application: against the test host (a server build
// in a process of its own over a real store) from the connection to the remote session and back to
// the login after the server went away; against a peer the test plays, a server of another build
// and a server that cannot be reached by the auto-login.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/dialogs/message_box.h"
#include "controls/tests/form_fixture.h"
#include "foundation/cells/errors.h"
#include "platform/tests/test_support.h"
#include "platform/ui/forms.h"
#include "platform/streams.h"
#include "platform/ui/test_support.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/client_update.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/atoms.h"
#include "model/om/meta_manager.h"
#include "model/om/om_users.h"
#include "model/values/values.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/tests/file_bytes.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/client_units.h"
#include "runtime/tests/desktop_form_plugin.h"
#include "runtime/tests/local_data_env.h"
#include "runtime/tests/tcp_peer.h"
#include "runtime/tests/tcp_test_host.h"

namespace qx {
namespace {

using test::PumpUntil;

// A message box shown, as the user saw it.
struct TShownBox {
  std::string Caption;
  std::string Text;
};

class RemoteLogin : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    data_.Start(MakePrivateTempDir("qxremotelog") + "test.log");
    LoginPluginInitialize();
  }
  void TearDown() override {
    plugin_ = nullptr;
    app_.reset();
    Application->ProcessMessages();
    ResetTerminatedForTests();
    LoginPluginFinalize();
    data_.Stop();
    units_.Stop();
  }
  void MakeApp(const std::string& login_lines = {}) {
    test::TLocalDataEnv::WriteConfig(login_lines.empty() ? std::string() : "[Login]\r\n" + login_lines);
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Run();
    plugin_ = dynamic_cast<TAppLoginPlugin*>(app_->FindPluginOf(TAppLoginPlugin::StaticClass()));
    ASSERT_NE(plugin_, nullptr);
    plugin_->RunModal = [this](TQXCustomForm& dialog) {
      ++dialogs_;
      return OnDialog ? OnDialog(dialog) : 2;
    };
    app_->MainForm()->SetBounds(0, 0, 1000, 700);
    later_ = new TLater(app_->MainForm());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(app_->MainForm());
  }
  // The next message boxes are answered with result, each recorded; the answer looks again from the
  // loop until a box is there.
  void AnswerBoxes(int32_t result) {
    later_->Run([this, result] {
      if (!AnswerBoxIn(MainWindow(), result) || Boxes.size() < 8) AnswerBoxes(result);
    });
  }
  // The modal box anywhere below window (the auto-login's splash may be its parent).
  bool AnswerBoxIn(TWinControl* window, int32_t result) {
    for (int i = 0; window != nullptr && i < window->ControlCount(); ++i) {
      if (auto* box = dynamic_cast<TQXMessageBox*>(window->Controls(i)); box != nullptr && box->Modal()) {
        Boxes.push_back({box->GetCaptionContainer()->Text(), box->TextPanel()->Text()->Text()});
        box->SetModalResult(result);
        return true;
      }
      if (AnswerBoxIn(dynamic_cast<TWinControl*>(window->Controls(i)), result)) return true;
    }
    return false;
  }
  TClientCoreTransport* Core() const { return app_->GetTransport(); }

  // In a running remote session: the users' list as a page through the group call, then the
  // current user's name changed through the data source's value command and shown by the next page.
  static void ListAndRenameAUser(TClientSession* session) {
    ASSERT_NE(session, nullptr);
    TDSClGroup* group = session->GetDSGroup();
    const int32_t idt = TOMUsers::UserClass()->IDT;
    std::unique_ptr<TClDataSource> source(group->AddSource());
    source->SetLoopBack(ClientApplication()->LoopBack());
    source->SetClassAddr(TOMTypeAddr::CreateFor(idt));
    source->SetIsList(true);
    source->SetPageSize(20);
    std::unique_ptr<TOMAttrAddr> name_addr = TOMAttrAddr::CreateFor(idt, TOMUsers::NameAttr()->IDA, 0);
    TAttrSelectionContext name(source.get(), name_addr->Clone());
    name.SetKind(1);
    auto names = [&] {
      std::vector<std::string> listed;
      for (int32_t row = 0; row < source->Selection().RowCount; ++row) {
        TAtomVal value(std::make_unique<TAtomString>());
        source->ReadColumnValueAt(name, row, value);
        listed.push_back(value.GetText());
      }
      return listed;
    };
    group->RefreshAll();
    std::vector<std::string> listed = names();
    EXPECT_NE(std::find(listed.begin(), listed.end(), test::kRemoteUser), listed.end());
    ASSERT_GE(source->Selection().RowCount, 4) << "the built-in users";
    const int32_t current = source->Selection().CurrentRow;
    source->BeginModify(1, nullptr);
    source->SetValue(*name_addr, TCellHolder(AtomValueToCell(TAtomString::CreateFrom("оператор").get())), false, 0);
    source->EndModify(true, false);
    group->RefreshAll();
    listed = names();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "оператор"), listed.end()) << "row " << current;
  }

  std::unique_ptr<TClientApplication> app_;
  TAppLoginPlugin* plugin_ = nullptr;
  TLater* later_ = nullptr;  // owned by the main window
  std::function<int32_t(TQXCustomForm&)> OnDialog;
  int dialogs_ = 0;
  std::vector<TShownBox> Boxes;

private:
  TClientUnitsForTests units_;
  test::TLocalDataEnv data_;
};

// From the login to the end of the remote session: a log-out, or the server killed under the
// running session; either way the login dialog comes back (Cancel there ends the program).
TEST_F(RemoteLogin, AUserWorksOnTheServerAndComesBackToTheLoginAfterALogOutOrALostServer) {
  struct Case {
    const char* name;
    bool kill;
    std::vector<std::string> boxes;
    int host_exit;  // -1: killed
  };
  const Case cases[] = {
      {"log-out", false, {}, 0},
      {"the server killed", true, {"Произошел разрыв соединения с сервером."}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TTcpTestHost host;
    ASSERT_TRUE(host.Start());
    MakeApp();
    // The client's copy of the server's metadata, as the client's update would have brought it.
    std::filesystem::create_directories(StartupDir() + "meta");
    std::filesystem::copy_file(host.Folder() + "meta/MetaLocal.xml", StartupDir() + "meta/MetaClient.xml",
                               std::filesystem::copy_options::overwrite_existing);
    Boxes.clear();
    AnswerBoxes(mrOk);
    bool checked = false;
    int login_dialogs = 0;
    // The desktop choice comes once the remote session runs: the session is looked at and used
    // there, then ended.
    OnDialog = [&](TQXCustomForm& dialog) {
      if (dynamic_cast<TLoginDialog*>(&dialog) != nullptr) ++login_dialogs;
      if (dynamic_cast<TSelectDesktopDialog*>(&dialog) == nullptr) return 2;
      checked = true;
      EXPECT_TRUE(app_->SessionRunning());
      EXPECT_FALSE(app_->IsLocal());
      EXPECT_FALSE(Core()->Local);
      EXPECT_TRUE(Core()->IsConnected());
      EXPECT_EQ(app_->ServerSession(), nullptr) << "the server half runs in the server program";
      EXPECT_EQ(app_->GetSession()->LoginInfo.UserKind, 1);
      EXPECT_EQ(app_->GetSession()->LoginInfo.Password, "") << "the typed password is forgotten";
      EXPECT_NEAR(ServerTimeOffset(), 0.0, 1.0 / 24) << "the server's time was read";
      ListAndRenameAUser(dynamic_cast<TClientSession*>(app_->GetSession()));
      if (c.kill)
        host.Kill();
      else
        plugin_->LogoutAction()->Execute();
      EXPECT_TRUE(PumpUntil([&] { return !app_->SessionRunning(); }));
      return 2;
    };
    TLoginInfoRec info;
    info.User = test::kRemoteUser;
    info.Password = test::kRemotePassword;
    info.Server = host.Address();
    EXPECT_EQ(ErrorText<EAbort>([&] { plugin_->Login(info); }), "Operation aborted");
    EXPECT_TRUE(checked);
    std::vector<std::string> shown;
    for (const TShownBox& box : Boxes) shown.push_back(box.Text);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_FALSE(app_->SessionRunning());
    EXPECT_FALSE(Core()->IsConnected());
    EXPECT_EQ(Core()->Receiver(), nullptr) << "no thread is left";
    EXPECT_TRUE(PumpUntil([&] { return login_dialogs > 0; }));
    EXPECT_EQ(login_dialogs, 1);
    EXPECT_TRUE(app_->Terminating());
    EXPECT_EQ(host.WaitExit(c.kill ? 100 : 10000), c.host_exit) << "the host sees its client leave";
    plugin_ = nullptr;
    app_.reset();
    Application->ProcessMessages();
    ResetTerminatedForTests();
  }
}

TEST_F(RemoteLogin, AWrongPasswordOnTheServerDisconnectsAndStartsNothing) {
  test::TTcpTestHost host;
  ASSERT_TRUE(host.Start());
  MakeApp();
  TLoginInfoRec info;
  info.User = test::kRemoteUser;
  info.Password = "wrong";
  info.Server = host.Address();
  try {
    plugin_->Login(info);
    ADD_FAILURE() << "logged in";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Ошибка авторизации");
  }
  EXPECT_FALSE(Core()->IsConnected());
  EXPECT_EQ(app_->GetSession(), nullptr);
  EXPECT_EQ(host.WaitExit(), 0) << "the host saw its client leave";
}

// A server that answers command 2 without its build identity: another build, so the question is
// asked; No ends the login without a word and disconnects.
TEST_F(RemoteLogin, AReplyWithoutTheServersBuildAsksWhetherToGoOn) {
  test::TTcpPeer peer;
  MakeApp();
  AnswerBoxes(mrNo);
  std::thread server([&] {
    ASSERT_TRUE(peer.Accept());
    TCellHolder hello(peer.ReadCell());
    TCellHolder request(peer.ReadCell());
    ASSERT_NE(request.get(), nullptr);
    const TTransportMessageInfo info = ReadTransportMessage(request.get());
    EXPECT_EQ(info.HandlerName, "TAppLoginPlugin");
    EXPECT_EQ(info.Command, 2);
    TObjHolder reply(BuildTransportMessage(info.HandlerName, info.Command,
                                           {TMakerValue(int32_t{12}), TMakerValue(int32_t{1})}, info.CallId, true, {}, false));
    peer.SendCell(reply.get());
    // The client's update asks for the file list; a reply without one leaves the client as it is.
    TCellHolder update(peer.ReadCell(5000));
    ASSERT_NE(update.get(), nullptr);
    const TTransportMessageInfo asked = ReadTransportMessage(update.get());
    EXPECT_EQ(asked.HandlerName, "TAppLoginPlugin");
    EXPECT_EQ(asked.Command, 7);
    TObjHolder no_list(BuildTransportMessage(asked.HandlerName, asked.Command, {}, asked.CallId, true, {}, false));
    peer.SendCell(no_list.get());
    // Nothing more comes: the client closes.
    EXPECT_EQ(peer.ReadCell(5000), nullptr);
  });
  TLoginInfoRec info;
  info.User = test::kRemoteUser;
  info.Password = test::kRemotePassword;
  info.Server = peer.Address();
  EXPECT_THROW(plugin_->Login(info), EAbort);
  server.join();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Caption, "Внимание");
  EXPECT_EQ(Boxes[0].Text, "Сборка сервера и клиента разнятся.\r\rПродолжить ?");
  EXPECT_FALSE(Core()->IsConnected());
  EXPECT_EQ(app_->GetSession(), nullptr);
}

// A server whose clock answer has no date-time field: the offset to the server's time stays as it
// was and the session starts all the same.
TEST_F(RemoteLogin, AClockReplyWithoutADateTimeChangesNothingAndTheStartGoesOn) {
  std::string metadata;
  {
    test::TTcpTestHost host;  // only for a metadata image the client can start from
    ASSERT_TRUE(host.Start());
    metadata = host.Folder() + "meta/MetaLocal.xml";
    MakeApp();
    std::filesystem::create_directories(StartupDir() + "meta");
    std::filesystem::copy_file(metadata, StartupDir() + "meta/MetaClient.xml",
                               std::filesystem::copy_options::overwrite_existing);
  }
  SetServerTimeOffset(0.25);
  test::TTcpPeer peer;
  std::vector<std::string> asked;
  std::thread server([&] {
    if (!peer.Accept()) return;
    for (;;) {
      TCellHolder cell(peer.ReadCell(10000));
      if (cell.get() == nullptr || CellType(cell.get()) != kTransportMessageKind) {
        if (cell.get() == nullptr) return;
        continue;  // the greeting
      }
      const TTransportMessageInfo info = ReadTransportMessage(cell.get());
      if (info.CallId == 0 || info.IsReply) continue;
      asked.push_back(info.HandlerName + " " + std::to_string(info.Command));
      std::vector<TMakerValue> result;
      if (info.HandlerName == "TAppLoginPlugin" && info.Command == 2) result = {int32_t{12}, int32_t{1}, int32_t{1}, ""};
      if (info.HandlerName == "TAppLoginPlugin" && info.Command == 9) result = {true};
      TObjHolder reply(BuildTransportMessage(info.HandlerName, info.Command, TTransportParams(result.data(), result.size()),
                                             info.CallId, true, {}, false));
      peer.SendCell(reply.get());
    }
  });
  AnswerBoxes(mrYes);  // the build question: this server's build is another
  bool started = false;
  OnDialog = [&](TQXCustomForm& dialog) {
    if (dynamic_cast<TSelectDesktopDialog*>(&dialog) == nullptr) return 2;
    started = app_->SessionRunning() && !app_->IsLocal();
    return 2;
  };
  TLoginInfoRec info;
  info.User = test::kRemoteUser;
  info.Password = test::kRemotePassword;
  info.Server = peer.Address();
  EXPECT_THROW(plugin_->Login(info), EAbort);
  server.join();
  EXPECT_TRUE(started);
  EXPECT_EQ(ServerTimeOffset(), 0.25);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "SrvApp 3"), asked.end()) << "the clock was asked";
  SetServerTimeOffset(0);
}

// A remote login after a local designer session: every command of the login reaches the server
// (none runs inside the client), and the metadata check sends the version of the client's own
// copy of the server's metadata, not that of the designer's local metadata.
TEST_F(RemoteLogin, ALoginAfterALocalSessionSendsEveryCommandToTheServer) {
  std::string client_meta;
  {
    test::TTcpTestHost host;  // only for a metadata image of another model
    ASSERT_TRUE(host.Start());
    client_meta = host.Folder() + "meta/MetaLocal.xml";
    // The designer's desktop loads as a form of the tests.
    EntityClasses()->RegisterClasses({test::TDesktopTestForm::StaticClass()});
    RegisterPluginClass<test::TDesktopFormPlugin>();
    MakeApp();
    std::filesystem::create_directories(StartupDir() + "meta");
    std::filesystem::copy_file(client_meta, StartupDir() + "meta/MetaClient.xml",
                               std::filesystem::copy_options::overwrite_existing);
  }
  TObjHolder client_image(ObjLoadFromFile(StartupDir() + "meta/MetaClient.xml"));
  const std::string client_uid = MetaImageVersion(client_image.get());
  ASSERT_FALSE(client_uid.empty());

  // The designer's local session, then the log-out.
  OnDialog = [](TQXCustomForm&) { return 2; };
  TLoginInfoRec designer;
  designer.User = "designer";
  designer.Password = test::kDesignerPassword;
  plugin_->Login(designer);
  ASSERT_TRUE(app_->SessionRunning());
  ASSERT_TRUE(Core()->Local);
  TObjHolder local_image(ObjLoadFromFile(StartupDir() + "meta/MetaLocal.xml"));
  ASSERT_NE(MetaImageVersion(local_image.get()), client_uid);
  app_->EndSession();
  EXPECT_FALSE(Core()->Local);

  test::TTcpPeer peer;
  std::vector<std::string> asked;
  std::string sent_uid = "(none)";
  std::thread server([&] {
    if (!peer.Accept()) return;
    for (;;) {
      TCellHolder cell(peer.ReadCell(10000));
      if (cell.get() == nullptr) return;
      if (CellType(cell.get()) != kTransportMessageKind) continue;  // the greeting
      const TTransportMessageInfo info = ReadTransportMessage(cell.get());
      if (info.CallId == 0 || info.IsReply) continue;
      asked.push_back(info.HandlerName + " " + std::to_string(info.Command));
      std::vector<TMakerValue> result;
      TObjMaker message = TObjMaker::CreateOn(cell.get(), false);
      TMakerLevel params(message, tfParams);
      // The server of the client's own build: the build the client sends comes back.
      if (info.HandlerName == "TAppLoginPlugin" && info.Command == 2) result = {int32_t{12}, int32_t{1}, message.GetInt(3), ""};
      if (info.HandlerName == "TAppLoginPlugin" && info.Command == 9) {
        sent_uid = message.GetStr(1);
        result = {true};
      }
      TObjHolder reply(BuildTransportMessage(info.HandlerName, info.Command, TTransportParams(result.data(), result.size()),
                                             info.CallId, true, {}, false));
      peer.SendCell(reply.get());
    }
  });
  bool remote = false;
  OnDialog = [&](TQXCustomForm& dialog) {
    if (dynamic_cast<TSelectDesktopDialog*>(&dialog) == nullptr) return 2;
    remote = app_->SessionRunning() && !app_->IsLocal() && !Core()->Local;
    return 2;
  };
  TLoginInfoRec info;
  info.User = test::kRemoteUser;
  info.Password = test::kRemotePassword;
  info.Server = peer.Address();
  EXPECT_THROW(plugin_->Login(info), EAbort);  // no desktop chosen
  server.join();
  EXPECT_TRUE(remote);
  for (const char* command : {"TAppLoginPlugin 2", "TAppLoginPlugin 7", "TAppLoginPlugin 9", "TAppLoginPlugin 3"})
    EXPECT_NE(std::find(asked.begin(), asked.end(), command), asked.end()) << command;
  EXPECT_EQ(sent_uid, client_uid);
}

TEST_F(RemoteLogin, AFailedRemoteAutoLoginShowsWhyAndEndsTheProgram) {
  int32_t free_port = 0;
  {
    test::TTcpPeer gone;
    free_port = gone.Port();
  }
  MakeApp("AutoLogin=1\r\nUser=user\r\nServer=127.0.0.1:" + std::to_string(free_port) + "\r\n");
  AnswerBoxes(mrOk);
  // As the application's start opens it (without painting the main window).
  plugin_->LoginLoop();
  EXPECT_TRUE(app_->Terminating());
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes[0].Caption, "Вход в систему");
  EXPECT_EQ(Boxes[0].Text, "Connect\rСервер по указанному адресу не доступен (10061)");
  EXPECT_EQ(dialogs_, 0) << "no login dialog";
  EXPECT_FALSE(Core()->IsConnected());
}



// Before the login the client's files follow the server's: a changed file is downloaded, checked and
// put in place, a file in use goes to the updater (a fake one here, that records its command line and
// moves the files) and the program ends; the next login downloads nothing. An error in the remote
// session leaves its snapshot on the server, with the server's own log tail, under the client's host.
TEST_F(RemoteLogin, TheClientsFilesFollowTheServersOnceAndErrorsLeaveSnapshotsThere) {
  const std::string fake_dir = MakePrivateTempDir("qxfakeupdater");
  const std::string fake = fake_dir + "qxupdater";
  test::WriteFileBytes(fake,
            "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > updater-args.txt\nshift\n"
            "while [ $# -ge 2 ]; do mv \"$1\" \"$2\"; shift 2; done\ntouch updater-done\n");
  ::chmod(fake.c_str(), 0755);
  auto offer = [](test::TTcpTestHost& host) {
    test::WriteFileBytes(host.Folder() + "Client/Update/readme.txt", "новый текст");
    test::WriteFileBytes(host.Folder() + "Client/Update/bin/tool", "new tool");
  };
  int chunks = 0;
  int notices = 0;
  auto prepare = [&](TClientUpdate& update) {
    update.UpdaterProgram = fake;
    update.ShowRestartNotice = [&] { ++notices; };
    update.OnChunk = [&](const std::string&, int32_t, int32_t) { ++chunks; };
  };
  auto login = [&](test::TTcpTestHost& host) {
    TLoginInfoRec info;
    info.User = test::kRemoteUser;
    info.Password = test::kRemotePassword;
    info.Server = host.Address();
    EXPECT_THROW(plugin_->Login(info), EAbort);
  };
  std::string startup;
  {
    test::TTcpTestHost host;
    ASSERT_TRUE(host.Start());
    offer(host);
    MakeApp();
    startup = IncludeTrailingPathDelimiter(StartupDir());
    test::WriteFileBytes(startup + "readme.txt", "старый текст");
    test::WriteFileBytes(startup + "bin/tool", "old tool");
    TFileStream in_use(startup + "bin/tool", fmOpenRead | fmShareDenyWrite);
    plugin_->PrepareUpdate = prepare;
    login(host);
    EXPECT_TRUE(app_->Terminating()) << "the program ends for the updater";
    EXPECT_FALSE(app_->SessionRunning());
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(test::ReadFileBytes(startup + "readme.txt"), "новый текст") << "a free file is replaced at once";
    EXPECT_TRUE(PumpUntil([&] { return FileExists(startup + "updater-done"); }));
    EXPECT_EQ(test::ReadFileBytes(startup + "bin/tool"), "new tool");
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    EXPECT_EQ(test::ReadFileBytes(startup + "updater-args.txt"),
              startup + "updater.$$$\n" + program + "\n" + startup + "tmp.$$$\n" + startup + "bin/tool\n");
    EXPECT_EQ(host.WaitExit(), 0);
    plugin_ = nullptr;
    app_.reset();
    Application->ProcessMessages();
    ResetTerminatedForTests();
  }
  test::TTcpTestHost host;
  ASSERT_TRUE(host.Start());
  offer(host);
  MakeApp();
  ASSERT_EQ(IncludeTrailingPathDelimiter(StartupDir()), startup);
  EXPECT_FALSE(FileExists(startup + "updater.$$$")) << "the plug-in removed the old updater";
  std::filesystem::create_directories(startup + "meta");
  std::filesystem::copy_file(host.Folder() + "meta/MetaLocal.xml", startup + "meta/MetaClient.xml",
                             std::filesystem::copy_options::overwrite_existing);
  chunks = 0;
  plugin_->PrepareUpdate = prepare;
  // The main window shows, so that the snapshot has a picture of it.
  app_->MainForm()->Show();
  Application->ProcessMessages();
  bool reported = false;
  OnDialog = [&](TQXCustomForm& dialog) {
    if (dynamic_cast<TSelectDesktopDialog*>(&dialog) == nullptr) return 2;
    reported = app_->SessionRunning() && !app_->IsLocal();
    app_->HandleException(EQXException("сбой в удалённом сеансе"));
    return 2;
  };
  AnswerBoxes(mrOk);
  login(host);
  EXPECT_EQ(chunks, 0) << "nothing changed since the last login";
  EXPECT_TRUE(reported);
  EXPECT_EQ(host.WaitExit(), 0);
  // The server stored the snapshot under the client's host and address.
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(host.Folder() + "Errors")) folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = folders[0].filename().string();
  EXPECT_TRUE(folder.size() > 12 && folder.substr(folder.size() - 12) == " (127.0.0.1)") << folder;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folders[0])) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].rfind("Ошибка в ", 0), 0u);
  EXPECT_EQ(files[1], files[0].substr(0, files[0].size() - 4) + ".log");
  const std::string text = test::ReadFileBytes((folders[0] / files[1]).string());
  const size_t client = text.find("Client [0] 00:00:00 : ====");
  const size_t server = text.find("Server [0] 00:00:00 : ====");
  EXPECT_NE(client, std::string::npos);
  EXPECT_NE(server, std::string::npos);
  EXPECT_LT(client, server) << "the server's tail follows the client's";
  EXPECT_NE(text.find("сбой в удалённом сеансе"), std::string::npos) << "the client's log has the error's line";
  EXPECT_GT(std::filesystem::file_size(folders[0] / files[0]), 0u) << "the client's picture";
  std::filesystem::copy_file(folders[0] / files[0], TestOutputDir() + "/remote_error_snapshot.jpg",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(fake_dir);
}

// A connection lost in the middle of a file: the call times out, the login fails, the old file
// stays, no part of the download is left and "files.lst" is as it was.
TEST_F(RemoteLogin, AConnectionLostMidFileLeavesTheOldFileAndTheList) {
  test::TTcpPeer peer;
  MakeApp();
  const std::string startup = IncludeTrailingPathDelimiter(StartupDir());
  test::WriteFileBytes(startup + "big.bin", "old");
  const std::string old_list = "big.bin 3 " + MD5ToHex(MD5String("old")) + "\r\n";
  test::WriteFileBytes(startup + "files.lst", old_list);
  const std::string bytes(60000, 'n');
  std::vector<int32_t> asked;
  std::thread server([&] {
    ASSERT_TRUE(peer.Accept());
    for (;;) {
      TCellHolder cell(peer.ReadCell(5000));
      if (cell.get() == nullptr) return;
      if (CellType(cell.get()) != kTransportMessageKind) continue;  // the greeting
      const TTransportMessageInfo info = ReadTransportMessage(cell.get());
      asked.push_back(info.Command);
      std::vector<TMakerValue> result;
      if (info.Command == 2) result = {int32_t{12}, int32_t{1}};
      if (info.Command == 7) {
        TFileList list;
        auto entry = std::make_unique<TFileInfo>();
        entry->Name = "big.bin";
        entry->Size = static_cast<int32_t>(bytes.size());
        entry->Digest = MD5Buffer(bytes.data(), bytes.size());
        list.Add(entry.release());
        result = {static_cast<PCell>(list.ToObj())};
      }
      if (info.Command == 8) {
        // The first chunk comes; at the second the server is gone.
        if (std::count(asked.begin(), asked.end(), 8) == 2) {
          peer.Close();
          return;
        }
        result = {FlagsCell(bytes.data(), kUpdateChunkSize)};
      }
      TObjHolder reply(BuildTransportMessage(info.HandlerName, info.Command, TTransportParams(result.data(), result.size()),
                                             info.CallId, true, {}, false));
      peer.SendCell(reply.get());
    }
  });
  Core()->ReplyTimeoutMs = 500;
  AnswerBoxes(mrOk);
  TLoginInfoRec info;
  info.User = test::kRemoteUser;
  info.Password = test::kRemotePassword;
  info.Server = peer.Address();
  EXPECT_EQ(ErrorText([&] { plugin_->Login(info); }), "Не дождались ответа");
  server.join();
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 7, 8, 8}));
  EXPECT_EQ(test::ReadFileBytes(startup + "big.bin"), "old");
  EXPECT_EQ(test::ReadFileBytes(startup + "files.lst"), old_list);
  for (const auto& entry : std::filesystem::directory_iterator(startup))
    EXPECT_EQ(entry.path().string().find("$$$"), std::string::npos) << entry.path();
  EXPECT_FALSE(Core()->IsConnected());
  EXPECT_EQ(app_->GetSession(), nullptr);
}

}  // namespace
}  // namespace qx
