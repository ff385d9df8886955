/*
 * Tests how TSignal delivers emissions to bound methods and how TSignalConnections ties those
 * connections to a receiver's lifetime. The receivers append a Call to the global g_calls, so a
 * test emits and then compares the recorded handlers, senders and parameters in order. The fixture
 * empties that list before each test, and its owner component is the sender that handlers see on a
 * plain Emit. Later tests delete signals and receivers in both orders to check that neither side
 * keeps a dangling connection.
 */
#include "foundation/components/signals.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>


namespace qx {
namespace {

// One recorded handler call. The defaulted comparison covers handler, sender and parameter, so
// comparing whole vectors checks the order of calls as well.
struct Call {
  std::string handler;
  TObject* sender;
  intptr_t param;
  bool operator==(const Call&) const = default;
};

// Shared by the receivers of this file; a test that emits in several stages clears it between
// them.
std::vector<Call> g_calls;

class TReceiver : public TComponent {
  QX_CLASS(TReceiver, TComponent)

public:
  TReceiver(TComponent* owner, std::string name) : TComponent(owner), label(std::move(name)) {}
  std::string label;
  // Must be set before LeaveOnce is called, which dereferences it unchecked.
  TSignal* to_leave = nullptr;

  void First(TObject* sender, intptr_t param) { g_calls.push_back({label + ".First", sender, param}); }
  void Second(TObject* sender, intptr_t param) { g_calls.push_back({label + ".Second", sender, param}); }
  // Records the call first and then removes its own connection while the signal is still going
  // through its handlers.
  void LeaveOnce(TObject* sender, intptr_t param) {
    g_calls.push_back({label + ".LeaveOnce", sender, param});
    to_leave->Disconnect(SignalMethod<&TReceiver::LeaveOnce>(this));
  }
};

// A receiver that is no component keeps its connections object itself.
class TPlainReceiver : public TObject {
public:
  void Handle(TObject* sender, intptr_t param) { g_calls.push_back({"plain", sender, param}); }
};

// Reduces the recorded calls to their labels, for tests where only the order of handlers matters.
std::vector<std::string> Handlers() {
  std::vector<std::string> names;
  for (const Call& c : g_calls) names.push_back(c.handler);
  return names;
}

// The message of the EQXException that f raises, or "no error".

class SignalsTest : public ::testing::Test {
protected:
  void SetUp() override { g_calls.clear(); }
  TComponent owner{nullptr};
};

TEST_F(SignalsTest, LaterConnectedMethodsRunFirst) {
  TSignal signal(&owner);
  TReceiver a(nullptr, "a"), b(nullptr, "b");
  signal.Connect(SignalMethod<&TReceiver::First>(&a));
  signal.Connect(SignalMethod<&TReceiver::Second>(&a));
  signal.Connect(SignalMethod<&TReceiver::First>(&b));
  // Connecting the same method of the same object twice raises, and the emission below shows that
  // the first connection keeps its place and is not doubled.
  EXPECT_EQ(ErrorOf([&] { signal.Connect(SignalMethod<&TReceiver::Second>(&a)); }),
            "Повторное соединение сигнала к методу");
  signal.Emit(7);
  EXPECT_EQ(g_calls, (std::vector<Call>{{"b.First", &owner, 7}, {"a.Second", &owner, 7}, {"a.First", &owner, 7}}));

  g_calls.clear();
  signal.EmitTo(&b, &a, 1);  // only a's methods, with the given sender
  EXPECT_EQ(g_calls, (std::vector<Call>{{"a.Second", &b, 1}, {"a.First", &b, 1}}));

  // Removes both of a's methods at once; b's connection has to survive until it is disconnected by
  // itself.
  signal.DisconnectObject(&a);
  EXPECT_TRUE(signal.IsConnected(SignalMethod<&TReceiver::First>(&b)));
  EXPECT_FALSE(signal.IsConnected(SignalMethod<&TReceiver::First>(&a)));
  signal.Disconnect(SignalMethod<&TReceiver::First>(&b));
  EXPECT_FALSE(signal.HasConnections());
}

TEST_F(SignalsTest, Blocking) {
  struct Case {
    const char* steps;  // b Block, u Unblock, d Unblock (discard), e Emit (0)
    std::vector<intptr_t> calls;
    bool blocked_after;
  };
  // Blocks nest: in "bbeu" one of two blocks remains, so the emission stays pending, and the
  // second u in "bbeuu" releases it. In "ube" the early Unblock is not counted in advance, so the
  // later Block still holds.
  const Case cases[] = {
      {"beeeu", {0}, false},    // emissions while blocked collapse into one, with Param 0
      {"bed", {}, false},       // discarded
      {"bbeu", {}, true},       // nested: still blocked
      {"bbeuu", {0}, false},
      {"bu", {}, false},        // nothing pending: nothing fires
      {"ube", {}, true},        // an unbalanced Unblock does not undo a later Block
      {"e", {0}, false},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    TSignal signal(&owner);
    TReceiver r(nullptr, "r");
    signal.Connect(SignalMethod<&TReceiver::First>(&r));
    for (const char* s = c.steps; *s != 0; ++s) {
      switch (*s) {
        case 'b': signal.Block(); break;
        case 'u': signal.Unblock(); break;
        case 'd': signal.Unblock(true); break;
        case 'e': signal.Emit(0); break;
      }
    }
    // Only parameters are compared, so the number of entries shows how many emissions got through
    // and their value shows what was passed.
    std::vector<intptr_t> params;
    for (const Call& call : g_calls) params.push_back(call.param);
    EXPECT_EQ(params, c.calls) << c.steps;
    EXPECT_EQ(signal.IsBlocked(), c.blocked_after) << c.steps;
  }
}

TEST_F(SignalsTest, ParamWhileBlockedRaisesAndMarksNothing) {
  TSignal signal(&owner);
  TReceiver r(nullptr, "r");
  signal.Connect(SignalMethod<&TReceiver::First>(&r));
  signal.Block();
  // A pending emission is replayed with parameter 0, so a nonzero parameter could not be kept. The
  // call raises instead, and Unblock then finds nothing to fire.
  EXPECT_EQ(ErrorOf([&] { signal.Emit(5); }), "Передача параметра при заблокированном сигнале");
  signal.Unblock();
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(SignalsTest, HandlerMayDisconnectWhileCalled) {
  TSignal signal(&owner);
  TReceiver a(nullptr, "a"), b(nullptr, "b");
  a.to_leave = &signal;
  signal.Connect(SignalMethod<&TReceiver::First>(&b));
  signal.Connect(SignalMethod<&TReceiver::LeaveOnce>(&a));
  signal.Connect(SignalMethod<&TReceiver::Second>(&b));
  signal.Emit(0);
  signal.Emit(0);
  // The first emission runs newest to oldest and still reaches b.First after LeaveOnce has removed
  // itself; the second one skips LeaveOnce.
  EXPECT_EQ(Handlers(), (std::vector<std::string>{"b.Second", "a.LeaveOnce", "b.First", "b.Second", "b.First"}));
}

TEST_F(SignalsTest, FreeingTheReceiverEndsItsConnections) {
  TSignal s1(&owner), s2(&owner);
  auto* receiver = new TReceiver(nullptr, "r");
  // Owned by the receiver, so the test never deletes it itself.
  auto* connections = new TSignalConnections(receiver);
  // The result is the signal's position among the remembered ones: s1 gets 0, s2 gets 1, and s1
  // again gives 0 with the count still 2.
  EXPECT_EQ(connections->Connect(&s1, SignalMethod<&TReceiver::First>(receiver)), 0);
  EXPECT_EQ(connections->Connect(&s2, SignalMethod<&TReceiver::First>(receiver)), 1);
  EXPECT_EQ(connections->Connect(&s1, SignalMethod<&TReceiver::Second>(receiver)), 0);  // remembered once
  EXPECT_EQ(connections->SignalCount(), 2);
  delete receiver;  // frees its connections object
  EXPECT_FALSE(s1.HasConnections());
  EXPECT_FALSE(s2.HasConnections());
  s1.Emit(0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(SignalsTest, FreeingTheSignalFirstIsForgotten) {
  struct Case {
    const char* what;
    bool same_owner;
  };
  // The connections object must learn of the signal's end both when the signal has a foreign owner
  // and when the receiver owns the two of them.
  for (const Case& c : {Case{"signal of another owner", false}, Case{"signal owned by the receiver too", true}}) {
    TComponent other(nullptr);
    auto* receiver = new TReceiver(&owner, "r");
    auto* connections = new TSignalConnections(receiver);
    // Signal and connections object share an owner: the owner passes the notification on.
    TComponent* signal_owner = c.same_owner ? static_cast<TComponent*>(receiver) : &other;
    auto* signal = new TSignal(signal_owner);
    connections->Connect(signal, SignalMethod<&TReceiver::First>(receiver));
    // Deleting the signal before the receiver is the point of the test: a remembered pointer would
    // be used again when the receiver's connections are ended.
    delete signal;
    EXPECT_EQ(connections->SignalCount(), 0) << c.what;
    delete receiver;  // nothing left to disconnect, nothing raised
  }
}

TEST_F(SignalsTest, ConnectionsChecks) {
  TSignal signal(&owner);
  auto* receiver = new TReceiver(&owner, "r");
  TReceiver stranger(nullptr, "s");
  // For a component, CreateFor makes the receiver the owner, so the connections object goes away
  // together with it.
  auto* connections = TSignalConnections::CreateFor(receiver);
  EXPECT_EQ(connections->Owner(), receiver);
  // The method belongs to another object than the receiver, and the refusal must leave neither a
  // connection nor a remembered signal.
  EXPECT_EQ(ErrorOf([&] { connections->Connect(&signal, SignalMethod<&TReceiver::First>(&stranger)); }),
            "Подставлен метод стороннего класса");
  EXPECT_FALSE(signal.HasConnections());
  EXPECT_EQ(connections->SignalCount(), 0);

  connections->Connect(&signal, SignalMethod<&TReceiver::First>(receiver));
  connections->Connect(&signal, SignalMethod<&TReceiver::Second>(receiver));
  // Takes away one method only; Second stays connected and is the one handler the next emission
  // reaches.
  connections->DisconnectMethod(SignalMethod<&TReceiver::First>(receiver));
  signal.Emit(0);
  EXPECT_EQ(Handlers(), (std::vector<std::string>{"r.Second"}));
  connections->Disconnect(&signal);
  EXPECT_FALSE(signal.HasConnections());
  EXPECT_EQ(connections->SignalCount(), 1);  // still remembered

  // Without a receiver, the first method's object becomes it; a failed connection leaves none.
  std::unique_ptr<TSignalConnections> loose(TSignalConnections::CreateFor(nullptr));
  // Connected directly beforehand, so that the same connection through loose fails as a repeated
  // one.
  signal.Connect(SignalMethod<&TReceiver::First>(&stranger));
  EXPECT_NE(ErrorOf([&] { loose->Connect(&signal, SignalMethod<&TReceiver::First>(&stranger)); }), "no error");
  EXPECT_EQ(loose->Receiver(), nullptr);
  signal.Disconnect(SignalMethod<&TReceiver::First>(&stranger));

  TPlainReceiver plain;
  {
    // A plain object cannot own components, so the connections object has no owner and the
    // unique_ptr frees it. Leaving this block must end the connection, as the check after it
    // shows.
    std::unique_ptr<TSignalConnections> own(TSignalConnections::CreateFor(&plain));
    EXPECT_EQ(own->Owner(), nullptr);
    own->Connect(&signal, SignalMethod<&TPlainReceiver::Handle>(&plain));
    g_calls.clear();
    signal.Emit(3);
    EXPECT_EQ(g_calls, (std::vector<Call>{{"plain", &owner, 3}}));
  }
  EXPECT_FALSE(signal.HasConnections());
}

}  // namespace
}  // namespace qx
