// The application, session and plug-in bases: signals and state, sessions coming and going, the
// plug-in registry and its creation order, two-phase creation of network plug-ins.
#include "runtime/core/app_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "runtime/core/plugins.h"
#include "runtime/tests/memory_transport.h"

namespace qx {
namespace {

// The list is shared by the test classes below and outlives the objects that write to it, so
// entries made in destructors can still be read. Being static it also survives from one test to
// the next, which is why SetUp empties it.
std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

// A receiver of signals that counts and, when told, raises.
class TSignalListener : public TCoreComponent {
  QX_CLASS(TSignalListener, TCoreComponent)

public:
  explicit TSignalListener(TComponent* owner) : TCoreComponent(owner) {}
  // Counts before it raises, so a delivery that fails is counted too. StateAndStart relies on
  // this: one failed and one successful start give a count of 2.
  void Heard(TObject*, intptr_t) {
    ++Count;
    if (Raise) RaiseError("обработчик сбоит");
  }
  void Listen(TSignal* signal) { GetConnections()->Connect(signal, SignalMethod<&TSignalListener::Heard>(this)); }
  int Count = 0;
  bool Raise = false;
};

// Asks for its connections only while it goes away.
class TLateAsker : public TCoreComponent {
  QX_CLASS(TLateAsker, TCoreComponent)

public:
  explicit TLateAsker(TComponent* owner) : TCoreComponent(owner) {}
  // Destroying() has to run before the two questions, as it puts the component into the state
  // under test. The answers go to static members because the object is gone when the test looks at
  // them.
  ~TLateAsker() override {
    Destroying();
    Answer = GetConnections();
    Made = Connections();
  }
  // Both answers begin as the non-null value 1, so a nullptr found afterwards proves that the
  // destructor ran and stored it.
  static inline TSignalConnections* Answer = reinterpret_cast<TSignalConnections*>(1);
  static inline TSignalConnections* Made = reinterpret_cast<TSignalConnections*>(1);
};

class TTestSession : public TCustomSession {
  QX_CLASS(TTestSession, TCustomSession)

public:
  explicit TTestSession(TComponent* owner) : TCustomSession(owner) {}
  // The stop has to happen in this destructor: once it has finished, a virtual call no longer
  // reaches this class's StopSession. The stop therefore comes before "session freed" in the
  // journal.
  ~TTestSession() override {
    StopIfStarted();
    Journal().push_back("session freed");
  }
  // The entry is written before the failure, so a start that raises still leaves "start" in the
  // journal.
  void StartSession() override {
    Journal().push_back("start");
    if (FailStart) RaiseError("старт не удался");
  }
  void StopSession() override {
    Journal().push_back("stop");
    if (FailStop) RaiseError("стоп не удался");
  }
  bool FailStart = false;
  bool FailStop = false;
};

class TTestTransport : public TMemoryTransport {
  QX_CLASS(TTestTransport, TMemoryTransport)

public:
  explicit TTestTransport(TComponent* owner) : TMemoryTransport(owner) {}
  ~TTestTransport() override { Journal().push_back("transport freed"); }
};

class TPlugBase : public TCoreCustomPlugin {
  QX_CLASS(TPlugBase, TCoreCustomPlugin)

public:
  explicit TPlugBase(TCustomApplication* application) : TCoreCustomPlugin(application) {}
  // The class name of the whole object, which its destructor can no longer ask.
  void AfterConstruction() override { name_ = ClassName(); }
  ~TPlugBase() override { Journal().push_back(name_ + " freed"); }
  void SessionStarted() override { Journal().push_back(ClassName() + " started"); }
  void SessionStopped() override { Journal().push_back(ClassName() + " stopped"); }

private:
  // Filled in AfterConstruction, when the object is complete, and kept for the destructor's entry.
  std::string name_;
};

class TPlugBaseB : public TPlugBase {
  QX_CLASS(TPlugBaseB, TPlugBase)

public:
  using TPlugBase::TPlugBase;
};

class TPlugBaseA : public TPlugBase {
  QX_CLASS(TPlugBaseA, TPlugBase)

public:
  // Sets a caption of its own, in contrast to TPlugBase, which sets none and is expected to end up
  // with its class name as caption.
  explicit TPlugBaseA(TCustomApplication* application) : TPlugBase(application) { SetCaption("Плагин А"); }
};

// Not a TPlugBase, so a creation limited to that branch passes it over. It writes nothing to the
// journal either.
class TOtherPlug : public TCoreClientPlugin {
  QX_CLASS(TOtherPlug, TCoreClientPlugin)

public:
  using TCoreClientPlugin::TCoreClientPlugin;
};

// Sets only its own name.
class TXOnlyOwnName : public TCoreNetworkClientPlugin {
  QX_CLASS(TXOnlyOwnName, TCoreNetworkClientPlugin)

public:
  // Leaves RemoteName unset, which makes its creation fail. Sorted by class name it comes after
  // TPairCl and TPlugBase, so those two already exist when the error is raised.
  explicit TXOnlyOwnName(TCustomApplication* application) : TCoreNetworkClientPlugin(application) {
    OwnName = "ТолькоСвоё";
  }
};

class TPairCl : public TCoreNetworkClientPlugin {
  QX_CLASS(TPairCl, TCoreNetworkClientPlugin)

public:
  // The names are set in the constructor because the connection made later in the creation uses
  // them: the handler then appears in the transport as "PairCl".
  explicit TPairCl(TCustomApplication* application) : TCoreNetworkClientPlugin(application) {
    OwnName = "PairCl";
    RemoteName = "PairSrv";
  }
};

// Sets neither name. The class name then serves as both, as NetworkPluginsHoldTheirNames checks:
// the handler and the remote name are both "TBoth".
class TBoth : public TCoreNetworkPlugin {
  QX_CLASS(TBoth, TCoreNetworkPlugin)

public:
  using TCoreNetworkPlugin::TCoreNetworkPlugin;
};

class AppBase : public testing::Test {
protected:
  // The class registry is built anew for each test, so a class registered in one test is not
  // created in another. TearDown runs after the test body's local application has been destroyed,
  // so the registry outlasts the plug-ins.
  void SetUp() override {
    Journal().clear();
    PluginClassesInitialize();
  }
  void TearDown() override { PluginClassesFinalize(); }

  static std::vector<std::string> ClassNames(const TCustomApplication& app) {
    std::vector<std::string> names;
    for (int i = 0; i < app.Plugins().Count(); ++i) names.push_back(ItemAs<TObject>(app.Plugins().Get(i))->ClassName());
    return names;
  }
};

// The signals are components of the application, made in a fixed order. Comparing the addresses by
// index shows that nothing else is owned by a new application and that the order holds.
TEST_F(AppBase, SignalsInTheirOrder) {
  TCustomApplication app(nullptr);
  const TSignal* expected[] = {app.StateSignal(), app.SessionChangedSignal(), app.StartedSignal(),
                               app.SessionStartedSignal(), app.SessionStoppedSignal()};
  ASSERT_EQ(app.ComponentCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(app.Components(i), expected[i]);
  EXPECT_EQ(app.State(), 0);
  EXPECT_EQ(app.Transport(), nullptr);
  EXPECT_EQ(app.Session(), nullptr);
}

TEST_F(AppBase, StateAndStart) {
  TCustomApplication app(nullptr);
  auto* state = new TSignalListener(&app);
  auto* started = new TSignalListener(&app);
  state->Listen(app.StateSignal());
  started->Listen(app.StartedSignal());

  app.SetState(0);
  EXPECT_EQ(state->Count, 0);  // the same value announces nothing

  // The state signal is heard twice in this failed start: once when the started bit is set and
  // once when it is taken back after the handler raised.
  started->Raise = true;
  EXPECT_EQ(ErrorOf([&] { app.Start(); }), "обработчик сбоит");
  EXPECT_EQ(app.State(), 0);  // startable again
  EXPECT_EQ(state->Count, 2);

  started->Raise = false;
  app.Start();
  EXPECT_EQ(app.State(), kStartedBit);
  EXPECT_EQ(started->Count, 2);
  // The refusal comes before the started signal is emitted, so the count stays at 2 and the state
  // is left as it was.
  ExpectQX([&] { app.Start(); }, "Приложение уже запущено");
  EXPECT_EQ(app.State(), kStartedBit);
  EXPECT_EQ(started->Count, 2);
}

TEST_F(AppBase, SessionsAndTransports) {
  TCustomApplication app(nullptr);
  auto* changed = new TSignalListener(&app);
  changed->Listen(app.SessionChangedSignal());
  auto* first = new TTestSession(nullptr);
  // The application takes the session over and frees it when another replaces it. The change count
  // goes 1 for the first, still 1 for the same one again, 2 for the second and 3 for nullptr.
  app.SetSession(first);
  EXPECT_EQ(changed->Count, 1);
  app.SetSession(first);
  EXPECT_EQ(changed->Count, 1);  // the current one: nothing
  EXPECT_TRUE(Journal().empty());
  app.SetSession(new TTestSession(nullptr));
  EXPECT_EQ(Journal(), std::vector<std::string>{"session freed"});
  app.SetSession(nullptr);
  EXPECT_EQ(changed->Count, 3);
  EXPECT_EQ(Journal().size(), 2u);

  app.SetTransport(new TTestTransport(nullptr));
  // Setting the transport already in place must not free it. The journal keeps its two session
  // entries here, and a third appears when a different transport replaces it.
  app.SetTransport(app.Transport());
  EXPECT_EQ(Journal().size(), 2u);
  app.SetTransport(new TTestTransport(nullptr));
  EXPECT_EQ(Journal().back(), "transport freed");
}

TEST_F(AppBase, SessionStartAndStop) {
  struct Case {
    const char* what;
    bool fail_start;
    bool listener_raises;
    std::string error;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"started", false, false, "no error", {"start"}},
      {"start fails", true, false, "старт не удался", {"start", "stop"}},
      {"a started-signal handler fails", false, true, "обработчик сбоит", {"start", "stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's session was destroyed at the end of its turn and left entries of its
    // own, so the journal is emptied before the next one.
    Journal().clear();
    TTestSession session(nullptr);
    // Owned by the session, so the listener goes away with it at the end of the turn.
    auto* listener = new TSignalListener(&session);
    listener->Listen(session.StartedSignal());
    listener->Raise = c.listener_raises;
    session.FailStart = c.fail_start;
    EXPECT_EQ(ErrorOf([&] { session.Start(); }), c.error);
    // A start that fails, in StartSession or in a handler of the started signal, is followed by a
    // stop, and the error still reaches the caller. The state is then 0.
    EXPECT_EQ(Journal(), c.journal);
    EXPECT_EQ(session.State(), c.error == "no error" ? kStartedBit : 0);
  }
  // Destroying a started session stops it; a failing stop does not keep it from going away.
  for (bool fail_stop : {false, true}) {
    Journal().clear();
    {
      TTestSession session(nullptr);
      session.Start();
      // Set after the start, so that it affects the stop made by the destructor. That error has to
      // be held back inside StopIfStarted: an exception leaving a destructor would end the
      // program.
      session.FailStop = fail_stop;
    }
    EXPECT_EQ(Journal(), (std::vector<std::string>{"start", "stop", "session freed"}));
  }
}

TEST_F(AppBase, ConnectionsAskedWhileGoingAway) {
  delete new TLateAsker(nullptr);
  EXPECT_EQ(TLateAsker::Answer, nullptr);
  EXPECT_EQ(TLateAsker::Made, nullptr);
}

// The classes are registered out of order on purpose of the comparison: B, the other one, the base
// and A come out as TPlugBase, TPlugBaseA, TPlugBaseB.
TEST_F(AppBase, CreatePluginsInClassNameOrder) {
  RegisterPluginClass<TPlugBaseB>();
  RegisterPluginClass<TOtherPlug>();
  RegisterPluginClass<TPlugBase>();
  RegisterPluginClass<TPlugBaseA>();
  {
    TCustomApplication app(nullptr);
    app.CreatePlugins(TPlugBase::StaticClass());
    EXPECT_EQ(ClassNames(app), (std::vector<std::string>{"TPlugBase", "TPlugBaseA", "TPlugBaseB"}));
    // A class that already has a plug-in gets no second one, so the count stays 3.
    app.CreatePlugins(TPlugBase::StaticClass());
    EXPECT_EQ(app.Plugins().Count(), 3);
    // The wider base class adds just the missing TOtherPlug, at the end. The name order thus holds
    // within one call, not over the whole list.
    app.CreatePlugins(TCoreCustomPlugin::StaticClass());
    EXPECT_EQ(ClassNames(app), (std::vector<std::string>{"TPlugBase", "TPlugBaseA", "TPlugBaseB", "TOtherPlug"}));

    // FindPlugin wants the exact class, and no plug-in is a plain TCoreCustomPlugin. FindPluginOf
    // also accepts descendants and gives the first in the list.
    EXPECT_EQ(app.FindPlugin(TCoreCustomPlugin::StaticClass()), nullptr);
    EXPECT_EQ(app.FindPluginOf(TCoreCustomPlugin::StaticClass()), app.Plugins().Get(0));
    EXPECT_EQ(app.FindPlugin(TPlugBaseB::StaticClass()), app.Plugins().Get(2));
    EXPECT_EQ(app.FindPluginOf(TCoreClientPlugin::StaticClass()), app.Plugins().Get(3));

    auto* a = static_cast<TPlugBaseA*>(app.FindPlugin(TPlugBaseA::StaticClass()));
    EXPECT_EQ(a->Caption(), "Плагин А");
    EXPECT_EQ(static_cast<TPlugBase*>(app.FindPlugin(TPlugBase::StaticClass()))->Caption(), "TPlugBase");
    EXPECT_EQ(a->Application(), &app);

    // The plug-ins hear both signals in the reverse of their creation order: B, A, then the base.
    app.DoSessionStarted();
    app.DoSessionStopped();
    Journal().push_back("--");
  }
  // Each heard both signals; the application freed them, the last made first.
  const std::vector<std::string> expected{"TPlugBaseB started", "TPlugBaseA started", "TPlugBase started",
                                          "TPlugBaseB stopped", "TPlugBaseA stopped", "TPlugBase stopped",
                                          "--", "TPlugBaseB freed", "TPlugBaseA freed", "TPlugBase freed"};
  std::vector<std::string> journal = Journal();
  EXPECT_EQ(journal, expected);
}

TEST_F(AppBase, FailingPluginLeavesTheOthers) {
  RegisterPluginClass<TPlugBase>();
  RegisterPluginClass<TXOnlyOwnName>();
  RegisterPluginClass<TPairCl>();
  TCustomApplication app(nullptr);
  // The transport has to be there before the plug-ins are created, since their names are
  // registered with it.
  app.SetTransport(new TTestTransport(nullptr));
  ExpectQX([&] { app.CreatePlugins(TCoreCustomPlugin::StaticClass()); },
           "Не указано собственное имя или имя удаленного плагина");
  EXPECT_EQ(ClassNames(app), (std::vector<std::string>{"TPairCl", "TPlugBase"}));
  // The failed plug-in is neither in the list nor known to the transport, while the ones made
  // before it keep their place and handler.
  EXPECT_EQ(app.Transport()->FindHandler("ТолькоСвоё"), nullptr);
  EXPECT_NE(app.Transport()->FindHandler("PairCl"), nullptr);
}

TEST_F(AppBase, NetworkPluginsHoldTheirNames) {
  RegisterPluginClass<TPairCl>();
  RegisterPluginClass<TBoth>();
  PluginClasses()->RegisterClass(TCoreNetworkServerPlugin::StaticClass());  // without a maker
  {
    TCustomApplication app(nullptr);
    app.SetTransport(new TTestTransport(nullptr));
    app.CreatePlugins(TCoreNetworkClientPlugin::StaticClass());
    app.CreatePlugins(TCoreNetworkPlugin::StaticClass());
    const TStrMap& handlers = app.Transport()->Handlers();
    ASSERT_EQ(handlers.Count(), 2);
    EXPECT_EQ(handlers.GetRec(0)->Name, "PairCl");
    EXPECT_EQ(handlers.GetRec(1)->Name, "TBoth");
    auto* both = static_cast<TBoth*>(app.FindPlugin(TBoth::StaticClass()));
    EXPECT_EQ(both->Connection()->RemoteName(), "TBoth");
    // The class is registered but has no maker, so asking for it raises instead of being skipped.
    EXPECT_THROW(app.CreatePlugins(TCoreNetworkServerPlugin::StaticClass()), EAbstractError);
  }
  // The plug-ins went before the transport.
  EXPECT_EQ(Journal(), std::vector<std::string>{"transport freed"});

  // A plug-in that goes away takes its name with it.
  TCustomApplication app(nullptr);
  app.SetTransport(new TMemoryTransport(nullptr));
  {
    // The returned pointer owns the plug-in, so the end of the block destroys it while the
    // application and its transport live on.
    std::unique_ptr<TCoreCustomPlugin> both = TCoreCustomPlugin::CreateFor(TBoth::StaticClass(), &app);
    EXPECT_NE(app.Transport()->FindHandler("TBoth"), nullptr);
  }
  EXPECT_EQ(app.Transport()->FindHandler("TBoth"), nullptr);
}

}  // namespace
}  // namespace qx
