// The client application: its main window and plug-ins, the start from the first activation,
// closing the main window, sessions, deferred freeing and calls, the handling of exceptions that
// reach the message loop, the desktop's shortcuts, the painter and the server's time.
#include "runtime/client/client_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls_units.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/docking/docking.h"
#include "controls/images/image_manager.h"
#include "controls/core/image_panel.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/registry/qx_registry.h"
#include "model/atoms/object_handles.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"
#include "runtime/client/server_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/tests/client_units.h"

namespace qx {
namespace {

// Points to the fixture's list from SetUp to TearDown, because the plug-ins are made by the
// application and cannot be handed the list. While it is null they record nothing.
std::vector<std::string>* g_made = nullptr;

class TClAppPlugB : public TCoreClientPlugin {
  QX_CLASS(TClAppPlugB, TCoreClientPlugin)

public:
  explicit TClAppPlugB(TCustomApplication* app) : TCoreClientPlugin(app) {
    if (g_made != nullptr) g_made->push_back(ClassName());
  }
};

class TClAppPlugA : public TCoreClientPlugin {
  QX_CLASS(TClAppPlugA, TCoreClientPlugin)

public:
  explicit TClAppPlugA(TCustomApplication* app) : TCoreClientPlugin(app) {
    if (g_made != nullptr) g_made->push_back(ClassName());
  }
};

// Server plug-ins tell when they start (with the designer flag) and when they go.
class TClAppSrvB : public TServerPlugin {
  QX_CLASS(TClAppSrvB, TServerPlugin)

public:
  explicit TClAppSrvB(TComponent* owner) : TServerPlugin(owner) {}
  // When a TClAppSrvA is destroyed its derived part is already gone here, so the entry need not
  // carry the full class name. The sessions test counts these entries and does not compare their
  // text.
  ~TClAppSrvB() override {
    if (g_made != nullptr) g_made->push_back("-" + ClassName());
  }
  void Start() override {
    if (g_made != nullptr) g_made->push_back(ClassName() + (Designer ? " designer" : ""));
  }
};

// Derives from TClAppSrvB, yet both are registered and both are created: a plug-in of a derived
// class does not stand in for one of its base.
class TClAppSrvA : public TClAppSrvB {
  QX_CLASS(TClAppSrvA, TClAppSrvB)

public:
  explicit TClAppSrvA(TComponent* owner) : TClAppSrvB(owner) {}
};

// A session whose start may fail; it tells when it is freed.
class TClAppSession : public TCustomSession {
  QX_CLASS(TClAppSession, TCustomSession)

public:
  explicit TClAppSession(TComponent* owner) : TCustomSession(owner) {}
  // The stop belongs here because StopSession and StartSession are virtual and the derived part
  // ends with this destructor. The counter is raised last, after the stop.
  ~TClAppSession() override {
    Destroying();
    StopIfStarted();
    if (Freed != nullptr) ++*Freed;
  }
  void StartSession() override {
    if (FailStart) RaiseError("сбой старта");
  }
  bool FailStart = false;
  int* Freed = nullptr;
};

// The application with observable sessions and error reports.
class TTestClientApp : public TClientApplication {
  QX_CLASS(TTestClientApp, TClientApplication)

public:
  using TClientApplication::TClientApplication;
  // Records the message first and then lets the inherited report run, since the exceptions test
  // also looks for the files which that report writes.
  void ReportError(const Exception& e) override {
    Reports.push_back(e.Message());
    TClientApplication::ReportError(e);
  }
  std::vector<std::string> Reports;
  bool FailClientStart = false;
  bool FailServerStart = false;
  int Freed = 0;

protected:
  // The two halves have separate failure flags, so a test can let one start and the other fail.
  TCustomSession* CreateClientSession() override { return Make(FailClientStart); }
  TCustomSession* CreateServerSession() override { return Make(FailServerStart); }

private:
  // Sessions made here count their destruction in the application's Freed. They are plain
  // TCustomSession descendants, so a cast to the real client session class fails, which the
  // plug-in test makes use of.
  TCustomSession* Make(bool fail) {
    auto* session = new TClAppSession(this);
    session->FailStart = fail;
    session->Freed = &Freed;
    return session;
  }
};

// Counts the emissions of the signals it is connected to.
class TSignalCount : public TObject {
public:
  void Hit(TObject*, intptr_t) { ++Count; }
  // Gives an equal method value at each call for the same object, so the result can be used to
  // connect and later to disconnect. The tests disconnect before the counter goes out of scope,
  // because the signal outlives it.
  TSignalMethod Method() { return SignalMethod<&TSignalCount::Hit>(this); }
  int Count = 0;
};

class TFreeProbe : public TObject {
public:
  // Keeps a reference, so the flag must outlive the probe.
  explicit TFreeProbe(bool& freed) : freed_(freed) {}
  ~TFreeProbe() override { freed_ = true; }

private:
  bool& freed_;
};

// Answers the message box that shows when the loop runs it: posted before the message that opens
// the box is handled, it runs inside the box's modal loop.
struct TAnswer : TObject {
  // Looks among the panel's controls for a message box that is modal, keeps its text and ends it
  // with the chosen result. When no such box is open nothing happens and asked stays empty, which
  // the caller's comparison then shows.
  void Answer() {
    for (int i = 0; i < panel->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TQXMessageBox*>(panel->Controls(i)); box != nullptr && box->Modal()) {
        asked = box->TextPanel()->Text()->Text();
        box->SetModalResult(result);
      }
  }
  TWinControl* panel = nullptr;
  int32_t result = 0;
  std::string asked;
};

class ClientApp : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    // The units come first, as the registries and the application below need them. A failure
    // leaves SetUp at once.
    ASSERT_TRUE(units_.Start());
    g_made = &made;
    // Registered B before A, so the expected order A, B shows sorting by class name and not the
    // order of registration.
    RegisterPluginClass<TClAppPlugB>();
    RegisterPluginClass<TClAppPlugA>();
    ServerPluginClasses()->RegisterClasses({TClAppSrvB::StaticClass(), TClAppSrvA::StaticClass()});
    // Set before the application exists, because the main window takes its caption from this title
    // when it is made.
    Application->SetTitle("Quorvantis");
    app = std::make_unique<TTestClientApp>(nullptr);
  }
  void TearDown() override {
    // The notification window is not the application's alone to clear: one left visible would be
    // read by the next test as its own message.
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    // The application goes while the units, the registries and the list of made plug-ins still
    // exist. Messages left in the queue are handled next, and the units stop last.
    app.reset();
    Application->ProcessMessages();
    // Terminate leaves its mark on the global Application, which the following tests share.
    ResetTerminatedForTests();
    g_made = nullptr;
    units_.Stop();
  }
  // Runs the application and shows its main window as the loop would.
  void RunAndShow() {
    app->Run();
    app->MainForm()->Show();
    Application->ProcessMessages();
    // The offscreen window system may not activate the window: as when it does.
    if (!app->MainForm()->Active()) app->HandleMainFormActivate(app->MainForm());
    // The activation only posts the start, so a second pass of the loop is needed to carry it out.
    Application->ProcessMessages();
  }
  // The text the error notification shows; "" when none shows.
  static std::string Notified() {
    // The window may not exist yet, or may exist hidden with an old text. Both count as nothing
    // shown.
    TQXPopupWindow* window = NotificationWindow();
    return window != nullptr && window->Visible() ? window->MessagePanel()->Text()->Text() : "";
  }

  std::vector<std::string> made;
  std::unique_ptr<TTestClientApp> app;

private:
  TClientUnitsForTests units_;
};

TEST_F(ClientApp, RunMakesTheMainWindowTheImageStoresAndOnePlugInOfEachClass) {
  EXPECT_EQ(ClientApplication(), app.get());
  EXPECT_EQ(MainPanel(), nullptr);  // no main window yet
  app->Run();
  TQXMainForm* form = app->MainForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Application->MainForm(), form);
  // Floating dock windows are made on the main window's desktop panel.
  EXPECT_EQ(MainPanel(), form->GetClientPanel());
  EXPECT_EQ(form->Caption(), "Quorvantis");
  EXPECT_EQ(form->GetClientPanel()->Painter(), app->Painter());
  EXPECT_NE(ImageMan()->GetStore(2), nullptr);
  EXPECT_NE(ImageMan()->GetStore(3), nullptr);
  EXPECT_EQ(made, (std::vector<std::string>{"TClAppPlugA", "TClAppPlugB"}));
  // The second Run must be refused before it makes anything: the form is the same one afterwards
  // and there are still two plug-ins.
  try {
    app->Run();
    ADD_FAILURE() << "second Run";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Форма уже создана");
  }
  EXPECT_EQ(app->MainForm(), form);
  EXPECT_EQ(app->Plugins().Count(), 2);
  // One call changes both the main window's caption and the title of the global Application.
  app->SetTitle("Другой");
  EXPECT_EQ(form->Caption(), "Другой");
  EXPECT_EQ(Application->Title(), "Другой");
}

TEST_F(ClientApp, TheFirstActivationStartsTheApplicationOnceFromTheLoop) {
  TSignalCount started;
  app->StartedSignal()->Connect(started.Method());
  app->Run();
  // Activations before the loop ran post one start between them.
  app->HandleMainFormActivate(app->MainForm());
  app->HandleMainFormActivate(app->MainForm());
  // Nothing has started yet, since the activations merely post. Showing the window may bring a
  // further activation, and the count after the loop is still 1.
  EXPECT_EQ(started.Count, 0);
  app->MainForm()->Show();
  Application->ProcessMessages();
  EXPECT_EQ(started.Count, 1);
  EXPECT_TRUE(app->State() & kStartedBit);
  EXPECT_TRUE(app->GetMainPanel()->Visible());
  app->HandleMainFormActivate(app->MainForm());
  Application->ProcessMessages();
  EXPECT_EQ(started.Count, 1);
  EXPECT_EQ(Notified(), "");  // no "already started" error on the way
  // The counter is a local object and goes before the application does, so it must be taken off
  // the signal here.
  app->StartedSignal()->Disconnect(started.Method());
}

TEST_F(ClientApp, ClosingTheMainWindowAsksAndStaysWhenRefused) {
  RunAndShow();
  // The handler decides the outcome: caNone keeps the window open, while Terminate lets the
  // closing go on.
  app->OnCloseMain = [this](TObject* sender, TCloseAction& action) {
    EXPECT_EQ(sender, app.get());
    if (Confirm("Выход", "Завершить работу?"))
      app->Terminate();
    else
      action = caNone;
  };
  struct Case {
    const char* name;
    int32_t answer;
    bool terminated;
  };
  // The refused case has to come first, because the confirmed one ends the application and hides
  // the window.
  for (const Case& c : {Case{"refused", mrNo, false}, Case{"confirmed", mrYes, true}}) {
    SCOPED_TRACE(c.name);
    TAnswer answer;
    answer.panel = MainWindow();
    answer.result = c.answer;
    // Posted before Close, since Close does not return until the box it opens has been answered.
    // The box's own modal loop then runs the posted call.
    app->PostCall(DeferredMethod<&TAnswer::Answer>(&answer));
    app->MainForm()->Close();
    EXPECT_EQ(answer.asked, "Завершить работу?");
    EXPECT_EQ(app->MainForm()->Visible(), !c.terminated);
    EXPECT_EQ(Application->Terminated(), c.terminated);
    EXPECT_EQ(app->Terminating(), c.terminated);
    // Terminating marks the end but does not destroy the application object, which the fixture
    // still owns.
    EXPECT_EQ(ClientApplication(), app.get());
  }
}

TEST_F(ClientApp, SessionsStartOnceAndAFailedStartEndsWhatItBegan) {
  RunAndShow();
  TSignalCount changes;
  app->SessionChangedSignal()->Connect(changes.Method());
  // User kind 2 is what makes the server plug-ins start with the designer flag in the entries
  // expected below.
  const TUserLoginInfo login{"user", "secret", 2};

  made.clear();
  app->StartSession(true, login);
  // One server plug-in of each class, in name order, started with the user's designer flag.
  EXPECT_EQ(made, (std::vector<std::string>{"TClAppSrvA designer", "TClAppSrvB designer"}));
  ASSERT_NE(app->ServerPlugins(), nullptr);
  EXPECT_EQ(app->ServerPlugins()->Count(), 2);
  // Kept to show that the refused second start leaves this very session in place.
  TCustomSession* running = app->GetSession();
  ASSERT_NE(running, nullptr);
  ASSERT_NE(app->ServerSession(), nullptr);
  EXPECT_TRUE(app->SessionRunning());
  EXPECT_TRUE(app->IsLocal());
  EXPECT_TRUE(app->GetTransport()->Local);
  EXPECT_TRUE(app->GetTransport()->Active);
  EXPECT_EQ(running->LoginInfo.UserName, "user");
  EXPECT_EQ(app->ServerSession()->LoginInfo.UserKind, 2);
  EXPECT_TRUE(running->State() & kStartedBit);
  EXPECT_TRUE(app->ServerSession()->State() & kStartedBit);
  // One change is announced for the start although two sessions are made, and one more at the end
  // brings the count to 2.
  EXPECT_EQ(changes.Count, 1);

  try {
    app->StartSession(true, login);
    ADD_FAILURE() << "second start";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Повторный запуск сессии");
  }
  EXPECT_EQ(app->GetSession(), running);
  EXPECT_TRUE(app->SessionRunning());
  EXPECT_EQ(app->Freed, 0);

  made.clear();
  app->EndSession();
  EXPECT_EQ(made.size(), 2u);  // both server plug-ins freed
  EXPECT_EQ(app->ServerPlugins(), nullptr);
  EXPECT_EQ(app->GetSession(), nullptr);
  EXPECT_EQ(app->ServerSession(), nullptr);
  EXPECT_FALSE(app->SessionRunning());
  EXPECT_FALSE(app->GetTransport()->Active);
  // Both the client's and the in-process server's session are freed.
  EXPECT_EQ(app->Freed, 2);
  EXPECT_EQ(changes.Count, 2);

  struct Case {
    const char* name;
    bool fail_client;
    bool fail_server;
  };
  for (const Case& c : {Case{"the client half fails", true, false}, Case{"the server half fails", false, true}}) {
    SCOPED_TRACE(c.name);
    app->Freed = 0;
    app->FailClientStart = c.fail_client;
    app->FailServerStart = c.fail_server;
    // Whichever half fails, Freed reaches 2: the half that had started is ended along with the one
    // that had not, and the application is ready for another start.
    EXPECT_THROW(app->StartSession(true, login), EQXException);
    EXPECT_EQ(app->GetSession(), nullptr);
    EXPECT_EQ(app->ServerSession(), nullptr);
    EXPECT_FALSE(app->SessionRunning());
    EXPECT_EQ(app->Freed, 2);
  }
  // A remote start cannot reach a server yet: it fails before making any session.
  app->FailClientStart = app->FailServerStart = false;
  changes.Count = 0;
  EXPECT_THROW(app->StartSession(false, login), EQXException);
  EXPECT_EQ(app->GetSession(), nullptr);
  EXPECT_EQ(changes.Count, 0);
  app->SessionChangedSignal()->Disconnect(changes.Method());
}

TEST_F(ClientApp, ALostConnectionIsShownAndEndsTheSessionWhileADisconnectAskedForSaysNothing) {
  RunAndShow();
  app->StartSession(true, {"user", "", 1});
  TClientCoreTransport* core = app->GetTransport();
  // Taken before the notice, to show that the notice is not counted among the transport's posted
  // messages.
  const int32_t posted = core->PostedCount();
  TAnswer answer;
  answer.panel = MainWindow();
  answer.result = mrOk;
  core->NotifyDisconnect();
  app->PostCall(DeferredMethod<&TAnswer::Answer>(&answer));  // after the notice: inside its box
  EXPECT_EQ(core->PostedCount(), posted);
  // One pass does it all: the notice opens its box, the posted answer closes it from inside, and
  // then the session is ended.
  Application->ProcessMessages();
  EXPECT_EQ(answer.asked, "Произошел разрыв соединения с сервером.");
  EXPECT_EQ(app->GetSession(), nullptr);
  EXPECT_FALSE(app->SessionRunning());
  // A disconnect the program asks for announces nothing.
  app->StartSession(true, {"user", "", 1});
  // The transport becomes inactive but the session stays, so ending it is left to the caller in
  // this case.
  core->Disconnect();
  Application->ProcessMessages();
  EXPECT_NE(app->GetSession(), nullptr);
  EXPECT_FALSE(core->Active);
}

TEST_F(ClientApp, DeferFreeFreesFromTheLoopAndNilPostsNothing) {
  int loop_back_messages = 0;
  struct TCounter : TObject {
    // Sees all messages that pass the hub and counts those of the loop-back kind, which is how a
    // deferred free travels.
    void Message(TObject*, intptr_t param) {
      if (reinterpret_cast<TAppMessage*>(param)->Msg->Msg == WM_QX_LOOPBACK) ++*count;
    }
    int* count;
  } counter;
  counter.count = &loop_back_messages;
  app->MessageSignal()->Connect(SignalMethod<&TCounter::Message>(&counter));

  TObject* nothing = nullptr;
  app->DeferFreeAndNil(nothing);
  Application->ProcessMessages();
  EXPECT_EQ(loop_back_messages, 0);

  bool freed = false;
  auto* probe = new TFreeProbe(freed);
  TFreeProbe* variable = probe;
  // Clears the variable at once, while the object itself lives until the loop runs. The caller can
  // therefore no longer reach an object that is waiting to be freed.
  app->DeferFreeAndNil(variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_FALSE(freed);
  Application->ProcessMessages();
  EXPECT_TRUE(freed);
  EXPECT_EQ(loop_back_messages, 1);
  // Zero means that no handle is left for the object, so a late message cannot find it.
  EXPECT_EQ(TObjectHandles::HandleOf(probe), 0);

  // A handle the application does not hold frees nothing.
  bool other_freed = false;
  TFreeProbe other(other_freed);
  // The handle is valid, but its object was not given to DeferFree. The probe lives on the stack,
  // so freeing it here would be an error in itself.
  TObjectHandle handle(&other);
  app->LoopBack()->PostToObject(app.get(), 1, {handle.Value()});
  Application->ProcessMessages();
  EXPECT_FALSE(other_freed);

  // Still pending when the application goes: freed with it.
  bool late_freed = false;
  app->DeferFree(new TFreeProbe(late_freed));
  // Done while the application and its signal still exist.
  app->MessageSignal()->Disconnect(SignalMethod<&TCounter::Message>(&counter));
  app.reset();
  EXPECT_TRUE(late_freed);
}

// A component handed to DeferFree whose owner frees it first is freed once: the entry goes with it
// (the sanitizer build sees a second free), and the posted command then frees nothing.
TEST_F(ClientApp, ADeferredComponentItsOwnerFreesFirstIsFreedOnce) {
  struct TProbeComponent : TComponent {
    // Counts destructions in a variable outside the component, so a second one would show as a
    // higher number.
    TProbeComponent(TComponent* owner, int& ends) : TComponent(owner), ends_(ends) {}
    ~TProbeComponent() override { ++ends_; }
    int& ends_;
  };
  int ends = 0;
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* owned = new TProbeComponent(owner.get(), ends);
  app->DeferFree(owned);
  // The owner destroys its component while the free is still pending, and the count goes to 1. The
  // loop then handles the posted command and the count must not move.
  owner.reset();
  EXPECT_EQ(ends, 1);
  Application->ProcessMessages();
  EXPECT_EQ(ends, 1);
  // One that is still pending when the application goes is freed with it, once.
  owner = std::make_unique<TComponent>(nullptr);
  app->DeferFree(new TProbeComponent(owner.get(), ends));
  // Now the application comes first. The component leaves its owner when it is destroyed, so the
  // owner's own end two lines on does not free it again.
  app.reset();
  EXPECT_EQ(ends, 2);
  owner.reset();
  EXPECT_EQ(ends, 2);
}

// What plug-ins see of the application: checked casts to the application's kind and the sessions
// their half serves; a cast that does not hold raises.
TEST_F(ClientApp, PlugInsReachTheApplicationAndTheSessionsOfTheirHalf) {
  // Declared before the plug-ins, so that it is destroyed after those that refer to it.
  TServerApplication server(nullptr);
  TCoreClientPlugin client_only(app.get());
  TCoreNetworkClientPlugin client_half(app.get());
  TCoreNetworkPlugin both_client(app.get());
  TCoreNetworkPlugin both_server(&server);
  // A client plug-in placed on a server application: it can be made, and the error comes when it
  // asks for the client application.
  TCoreClientPlugin misplaced(&server);
  EXPECT_EQ(client_only.GetClientApp(), app.get());
  EXPECT_EQ(client_half.GetClientApp(), app.get());
  EXPECT_TRUE(both_client.IsClientSide());
  EXPECT_FALSE(both_server.IsClientSide());
  EXPECT_EQ(both_client.GetClientApp(), app.get());
  EXPECT_EQ(both_server.GetServerApp(), &server);
  EXPECT_EQ(both_server.GetSession(), nullptr) << "no session on the server yet";
  EXPECT_EQ(both_client.GetSession(), nullptr) << "no in-process server session";
  EXPECT_EQ(client_half.GetClientSession(), nullptr);
  // Each cast is wrapped in a function so that it runs inside its own check.
  for (const auto& cast : std::vector<std::function<void()>>{[&] { both_client.GetServerApp(); },
                                                             [&] { both_server.GetClientApp(); },
                                                             [&] { misplaced.GetClientApp(); }})
    EXPECT_THROW(cast(), EInvalidCast);
  // A local session: the client half's server session is the in-process one; this application's
  // sessions are of the tests' own kind, which is no client session.
  app->StartSession(true, {"user", "", 1});
  ASSERT_NE(app->ServerSession(), nullptr);
  EXPECT_EQ(both_client.GetSession(), app->ServerSession());
  // The session exists, so this is a failed cast and not the nullptr that the same call gave
  // before the start.
  EXPECT_THROW(client_half.GetClientSession(), EInvalidCast);
  // Ends the session while the plug-ins on the stack are still there.
  app->EndSession();
}

TEST_F(ClientApp, LoopBackCallsAndDeferredCallsRunFromTheLoop) {
  struct TRecorder : TObject {
    void Call() { trace.push_back("call"); }
    std::vector<std::string> trace;
  } recorder;
  // Three calls are posted and two are run: the loop-back call, and one for the two equal
  // PostCallOnce requests, which are merged while the first is still waiting.
  app->PostLoopBackCall(DeferredMethod<&TRecorder::Call>(&recorder));
  app->PostCallOnce(DeferredMethod<&TRecorder::Call>(&recorder));
  app->PostCallOnce(DeferredMethod<&TRecorder::Call>(&recorder));
  EXPECT_TRUE(recorder.trace.empty());
  Application->ProcessMessages();
  EXPECT_EQ(recorder.trace.size(), 2u);
  // Unknown keys and commands are ignored.
  app->LoopBack()->PostToObject(app.get(), 3, {IntCell(12345)});
  app->LoopBack()->PostToObject(app.get(), 99);
  Application->ProcessMessages();
  EXPECT_EQ(recorder.trace.size(), 2u);
  // An error raised at the loop would appear as a notification, so the empty text shows that the
  // unknown messages were passed over quietly.
  EXPECT_EQ(Notified(), "");
}

TEST_F(ClientApp, ExceptionsAtTheLoopAreShownAndReportedUnlessQuietOrAbort) {
  RunAndShow();
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string shown;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"quiet EQXException: shown, no report", [] { RaiseError("тихая ошибка", true); }, "тихая ошибка", {}},
      {"EQXException: shown and reported", [] { RaiseError("ошибка"); }, "ошибка", {"ошибка"}},
      {"another class: shown and reported", [] { throw EConvertError("не число"); }, "не число", {"не число"}},
      {"EAbort: nothing", [] { throw EAbort("прервано"); }, "", {}},
  };
  // Not connected, each report is a snapshot in the start-up folder's "Errors": a log and a picture.
  const std::string errors = PathCombine(StartupDir(), "Errors");
  // The folder may hold snapshots of earlier runs, so the test compares the number before and
  // after.
  const size_t snapshots_before = ListDirectory(errors, "*ошибка*.*").size();
  size_t reports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the message of the previous case. Without this the EAbort case, which expects no text,
    // would read the old one.
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    Application->ProcessMessages();
    app->Reports.clear();
    try {
      c.raise();
    } catch (...) {
      // Must be called inside the catch block: it is given just the sender and takes the exception
      // from the one being handled.
      Application->HandleException(Application);
    }
    EXPECT_EQ(Notified(), c.shown);
    EXPECT_EQ(app->Reports, c.reports);
    reports += c.reports.size();
  }
  const std::vector<TDirEntry> snapshots = ListDirectory(errors, "*ошибка*.*");
  // Two of the four cases report, and each report writes two files, so 4 new ones are expected.
  EXPECT_EQ(snapshots.size() - snapshots_before, 2 * reports);
  for (const TDirEntry& file : snapshots) {
    if (ExtractFileExt(file.name) == ".jpg") {
      EXPECT_GT(file.size, 0) << file.name << ": the main window's picture";
    }
  }
}

TEST_F(ClientApp, HandlerFaultsInAWidgetA1034AndA1035HandlerReachTheHandlerAndTheLoopGoesOn) {
  RunAndShow();
  app->StartSession(true, {"user", "", 1});
  // The handlers object is declared before the connection that refers to it and is therefore
  // destroyed after it.
  struct THandlers : TObject {
    void Core(int32_t, TObjMaker&, TObjMaker*) { RaiseError("сбой в 1034"); }
    void Loop(int32_t, TObjMaker&, TObjMaker*) { RaiseError("сбой в 1035"); }
    void Tick() { ++ticks; }
    int ticks = 0;
  } handlers;
  // Stands in for the server's end in the same process, so that a post to "Srv" arrives in Core
  // and fails there.
  TTransportConnection server(app->GetTransport(), MessageHandler<&THandlers::Core>(&handlers), "Cl", "Srv");
  app->LoopBack()->RegisterObject(&handlers, MessageHandler<&THandlers::Loop>(&handlers));
  auto* button = new TQXButton(app->GetMainPanel());
  button->SetBounds(10, 10, 80, 25);
  button->SetParent(app->GetMainPanel());
  button->SetVisible(true);
  button->OnClick = [](TObject*) { RaiseError("сбой в кнопке"); };
  Application->ProcessMessages();

  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string error;
  };
  const Case cases[] = {
      {"widget handler", [&] { SendMouse(button, maClick, {5, 5}); }, "сбой в кнопке"},
      {"1034 handler", [&] { app->GetTransport()->Post("Srv", 1); }, "сбой в 1034"},
      {"1035 handler", [&] { app->LoopBack()->PostToObject(&handlers, 1); }, "сбой в 1035"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->Reports.clear();
    const int ticks = handlers.ticks;
    c.fault();
    // Posted after the fault, so the tick is counted only if the loop survives the error and goes
    // on to the next message.
    app->PostCall(DeferredMethod<&THandlers::Tick>(&handlers));
    Application->ProcessMessages();
    EXPECT_EQ(app->Reports, (std::vector<std::string>{c.error}));
    EXPECT_EQ(Notified(), c.error);
    EXPECT_EQ(handlers.ticks, ticks + 1);  // the loop went on
  }
  // The failing handler must not leave its post counted as outstanding.
  EXPECT_EQ(app->GetTransport()->PostedCount(), 0);
  // The handlers object is local to the test, so the loop-back transport has to forget it before
  // it goes.
  app->LoopBack()->UnregisterObject(&handlers);
  delete button;
}

TEST_F(ClientApp, TheDesktopsActionsAnswerTheirShortcuts) {
  RunAndShow();
  int runs = 0;
  // Made without an owner. The unique pointer holds it, and the application's list merely refers
  // to it.
  auto* action = TQXAction::CreateWithShortCut(nullptr, "Выход", "", ShortCut('Q', {ssCtrl}),
                                               [&](TObject*) { ++runs; });
  std::unique_ptr<TQXAction> owner(action);
  app->AddActions({action});
  EXPECT_EQ(app->GetActionList()->Count(), 1);
  // The focus on a panel of the desktop.
  auto* child = new TQXCustomPanel(app->GetMainPanel());
  // Without this option the panel could not take the focus, and the key is meant to travel from a
  // focused child to the desktop's actions.
  child->SetOption(poFocusable, true);
  child->SetBounds(10, 10, 50, 50);
  child->SetParent(app->GetMainPanel());
  child->SetVisible(true);
  Application->ProcessMessages();
  child->SetFocus();
  Application->ProcessMessages();
  SendKey('Q', {ssCtrl});
  EXPECT_EQ(runs, 1);
  // No action has this shortcut, so the count stays at 1.
  SendKey('W', {ssCtrl});
  EXPECT_EQ(runs, 1);
  // Destroying the action also takes it out of the application's list, which would otherwise keep
  // a dangling pointer.
  owner.reset();
  EXPECT_EQ(app->GetActionList()->Count(), 0);
  delete child;
}

TEST_F(ClientApp, ThePainterIsStoredAndReadBack) {
  app->Painter()->SetColor1(static_cast<TColor>(0x123456));
  app->SavePainter();
  // Changed after saving, so that finding the old colour again proves it was read from the store.
  app->Painter()->SetColor1(static_cast<TColor>(0));
  app->LoadPainter();
  EXPECT_EQ(app->Painter()->Color1(), static_cast<TColor>(0x123456));
  // Run starts with the stored painter.
  app->Painter()->SetColor1(static_cast<TColor>(0));
  // The colour was set to 0 just before, so the stored value can have come back only through Run.
  app->Run();
  EXPECT_EQ(app->Painter()->Color1(), static_cast<TColor>(0x123456));
  EXPECT_EQ(app->MainForm()->DesktopPainter(), app->Painter());
}

TEST_F(ClientApp, TheServersTimeBecomesAnOffsetAndNeverTheMachinesClock) {
  // Dates count in days, so adding 0.5 gives noon. With a fixed clock the expected offsets can be
  // written as exact numbers.
  TFakeClock clock(EncodeDate(2026, 12, 18) + 0.5);
  TScopedClock scope(clock);
  // Builds the field as the server sends it: the eight bytes of a double, lowest first. With
  // another size the value is not written, as the wrong length is all that matters then.
  auto time_cell = [](double value, int32_t size) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PCell cell = CellCreate(ctFlags, nullptr, size);
    if (size == 8) PutLE64(CellData(cell), bits);
    return cell;
  };
  struct Case {
    const char* name;
    std::function<PCell()> field;
    TDateTime offset;
  };
  const Case cases[] = {
      {"no field: nothing changes", [] { return PCell(nullptr); }, 0.25},
      {"a field of another size: nothing changes", [&] { return time_cell(0, 4); }, 0.25},
      {"the server an hour ahead", [&] { return time_cell(EncodeDate(2026, 12, 18) + 0.5 + 1.0 / 24, 8); }, 1.0 / 24},
      {"the server a day behind", [&] { return time_cell(EncodeDate(2026, 12, 17) + 0.5, 8); }, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A quarter of a day, six hours, is set beforehand. The two cases without a usable field must
    // leave it alone, and the others must replace it, not add to it.
    SetServerTimeOffset(0.25);
    TObjMaker result(ObjCreate(ctObject, 0), true);
    // Without a field the result is left empty, which is the first case.
    if (PCell field = c.field()) result.PutCell(1, field);
    ApplyServerTime(result);
    // The offset is the server's time less the machine's: an hour ahead gives 1/24, a day behind
    // gives -1.
    EXPECT_NEAR(ServerTimeOffset(), c.offset, 1e-9);
    EXPECT_NEAR(ServerNow(), clock.Now() + c.offset, 1e-9);
    // The machine's own time must read the same as before, since the offset applies to ServerNow
    // alone.
    EXPECT_EQ(NowDateTime(), clock.Now());
  }
  // The offset is global, so it is put back to 0 for the tests that follow.
  SetServerTimeOffset(0);
}

}  // namespace
}  // namespace qx
