// The in-process core transport and the loop-back transport over the application window's FIFO,
// and the hub of that window's messages with its deferred calls: the order of posts and calls,
// errors of local handlers, the count of pending posts across threads, the lost-connection notice,
// loop-back posts to objects that went away.
#include "runtime/transport/client_transports.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/cells/errors.h"
#include "model/atoms/object_handles.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"
#include "runtime/tests/fn_handler.h"
#include "runtime/tests/app_routing.h"

namespace qx {
namespace {

using test::TFnHandler;

// The two transports, hearing the application window through the hub as the client application
// wires them.
class ClientTransports : public ::testing::Test {
protected:
  // Puts the core transport in local mode, so calls and posts stay in the process, and collects
  // the text of exceptions that escape the message loop. A test can then assert which errors came
  // out of the loop, or that none did.
  void SetUp() override {
    routing_ = std::make_unique<test::TAppRouting>(&core, &loop_back);
    core.Local = true;
    Application->OnException = [this](TObject*, const Exception& e) { loop_errors.push_back(e.Message()); };
  }
  void TearDown() override {
    // The queue is drained while the routing and the error collector are still in place, so
    // messages a test left behind are not carried into the next one.
    Application->ProcessMessages();
    Application->OnException = nullptr;
    routing_.reset();
  }

  TClientCoreTransport core{nullptr};
  TLoobBackTransport loop_back{nullptr};
  std::vector<std::string> loop_errors;
  // Holds plain pointers to both transports, so it is declared after them and destroyed before
  // them.
  std::unique_ptr<test::TAppRouting> routing_;
};

TEST_F(ClientTransports, PostsAndCallsKeepTheOrderTheyWereIssuedIn) {
  std::vector<std::string> trace;
  TFnHandler server;
  TFnHandler client;
  // The last name is the one a connection is reached by and the one before it names its peer. With
  // the two swapped in the next line, what cl sends arrives at server.Fn and what srv sends
  // arrives at client.Fn.
  TTransportConnection srv(&core, server.Method(), "Cl", "Srv");
  TTransportConnection cl(&core, client.Method(), "Srv", "Cl");
  // Commands: 1 records, 2 records and posts 3 back, 4 records and calls the client's 5, 5 records.
  server.Fn = [&](int32_t command, TObjMaker&, TObjMaker* reply) {
    // reply is null for a post and set for a call, which is how the trace tells the two apart.
    trace.push_back("srv " + std::to_string(command) + (reply != nullptr ? " call" : " post"));
    if (command == 2) srv.PostNoArgs(3);
    // This call is made while the caller of command 4 is still waiting, so it has to be answered
    // inside the outer call.
    if (command == 4) srv.CallNoArgs(5);
  };
  client.Fn = [&](int32_t command, TObjMaker&, TObjMaker* reply) {
    trace.push_back("cl " + std::to_string(command) + (reply != nullptr ? " call" : " post"));
  };
  struct Case {
    const char* name;
    std::function<void()> steps;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a post, then a call to the same handler: the post first",
       [&] {
         cl.PostNoArgs(1);
         // The post from the line before is still queued here. The call delivers it before running
         // its own handler, so "srv 1 post" appears although no step runs the loop.
         cl.CallNoArgs(1);
         trace.push_back("caller goes on");
       },
       {"srv 1 post", "srv 1 call", "caller goes on"}},
      {"the call's handler posts: handled before the caller goes on",
       [&] {
         // The handler of 2 posts 3, and the call does not return until that post is handled too:
         // "cl 3 post" precedes "caller goes on".
         cl.CallNoArgs(2);
         trace.push_back("caller goes on");
       },
       {"srv 2 call", "cl 3 post", "caller goes on"}},
      {"the call's handler calls back: nested, answered in turn",
       [&] {
         cl.PostNoArgs(1);
         // Three levels in one statement: the queued post 1 is delivered, then 4 runs, and 5 runs
         // inside 4 before 4 returns.
         cl.CallNoArgs(4);
         trace.push_back("caller goes on");
       },
       {"srv 1 post", "srv 4 call", "cl 5 call", "caller goes on"}},
      {"posts alone wait for the loop, in order",
       [&] {
         cl.PostNoArgs(1);
         srv.PostNoArgs(5);
         cl.PostNoArgs(2);
         trace.push_back("caller goes on");
         // The post of 3 is made while 2 is being handled, so it joins the end of the queue, yet
         // this same run of the loop still delivers it.
         Application->ProcessMessages();
       },
       {"caller goes on", "srv 1 post", "cl 5 post", "srv 2 post", "cl 3 post"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    c.steps();
    EXPECT_EQ(trace, c.expected);
    // The counters must be back at zero after each case, nested calls included, or the next case
    // would start with posts or calls that no longer exist.
    EXPECT_EQ(core.PostedCount(), 0);
    EXPECT_EQ(core.InProcessCalls(), 0);
    EXPECT_FALSE(core.InCall());
  }
  EXPECT_TRUE(loop_errors.empty());
}

TEST_F(ClientTransports, ALocalHandlersErrorReachesTheCallerAsItself) {
  TFnHandler server;
  TFnHandler client;
  TTransportConnection srv(&core, server.Method(), "Cl", "Srv");
  TTransportConnection cl(&core, client.Method(), "Srv", "Cl");
  struct Case {
    const char* name;
    std::function<void()> raise;
    // A reference is enough because type_info objects live as long as the program.
    const std::type_info& type;
    std::string message;
    // True just for the exception raised with the quiet flag; EAbort is expected to count as not
    // quiet.
    bool quiet;
  };
  const Case cases[] = {
      {"quiet EQXException", [] { RaiseError("тихая", true); }, typeid(EQXException), "тихая", true},
      {"loud EQXException", [] { RaiseError("громкая"); }, typeid(EQXException), "громкая", false},
      {"another class", [] { throw EConvertError("не число"); }, typeid(EConvertError), "не число", false},
      {"EAbort", [] { throw EAbort("прервано"); }, typeid(EAbort), "прервано", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool posted = false;
    client.Fn = [&](int32_t, TObjMaker&, TObjMaker*) { posted = true; };
    server.Fn = [&](int32_t, TObjMaker&, TObjMaker*) {
      srv.PostNoArgs(1);  // made before the failure: still handled
      c.raise();
    };
    try {
      cl.CallNoArgs(2);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // typeid on a reference to a polymorphic base gives the dynamic type, so an error rewrapped
      // or sliced to Exception on its way to the caller would fail here.
      EXPECT_EQ(typeid(e), c.type);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(IsQuietException(e), c.quiet);
    }
    EXPECT_FALSE(core.InCall());
    EXPECT_EQ(core.InProcessCalls(), 0);
    // The loop runs before posted is checked, so the test does not depend on whether the failing
    // call itself or the loop delivers the post.
    Application->ProcessMessages();
    EXPECT_TRUE(posted);
    EXPECT_EQ(core.PostedCount(), 0);
  }
  // The transport goes on serving calls.
  server.Fn = [](int32_t, TObjMaker&, TObjMaker* reply) { reply->PutInt(1, 42); };
  EXPECT_EQ(cl.CallNoArgs(3).GetInt(1), 42);
}

TEST_F(ClientTransports, PostsFromOtherThreadsAreCountedExactlyAndTheLostNoticeIsNotCounted) {
  TFnHandler server;
  int handled = 0;
  // A plain int suffices: the other threads only post, and the handler runs on the main thread
  // when it processes messages.
  server.Fn = [&](int32_t, TObjMaker&, TObjMaker*) { ++handled; };
  TTransportConnection srv(&core, server.Method(), "Cl", "Srv");
  int lost = 0;
  core.OnDisconnect = [&](TObject* sender) {
    EXPECT_EQ(sender, &core);
    ++lost;
  };
  constexpr int kThreads = 4;
  constexpr int kPosts = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) {
        // The packet is built by hand and given straight to the transport, so the threads share
        // the transport but no connection object.
        PObj message = BuildTransportMessage("Srv", 1, {}, 0, false, {}, false);
        core.PostToMainThread(message);
      }
    });
  for (auto& t : threads) t.join();
  // With all threads joined, 4 * 250 = 1000 posts must be counted; an unsynchronised increment
  // could lose some.
  EXPECT_EQ(core.PostedCount(), kThreads * kPosts);
  core.NotifyDisconnect();
  EXPECT_EQ(core.PostedCount(), kThreads * kPosts);
  // One pass is not assumed to empty the queue. The limit of 100 rounds makes a lost message fail
  // the checks below instead of hanging the test.
  for (int round = 0; round < 100 && (core.PostedCount() > 0 || lost == 0); ++round) Application->ProcessMessages();
  EXPECT_EQ(handled, kThreads * kPosts);
  EXPECT_EQ(core.PostedCount(), 0);
  EXPECT_EQ(lost, 1);
  // Without a disconnect handler the notice is not even posted.
  core.OnDisconnect = nullptr;
  // Drops what the first half recorded, so an empty list afterwards proves that the second notice
  // never reached the window.
  routing_->Seen.clear();
  core.NotifyDisconnect();
  Application->ProcessMessages();
  EXPECT_TRUE(routing_->Seen.empty());
}

TEST_F(ClientTransports, ASessionStartForgetsPostsOfTheLastOneAndTheCountNeverGoesBelowZero) {
  TFnHandler server;
  int handled = 0;
  server.Fn = [&](int32_t, TObjMaker&, TObjMaker*) { ++handled; };
  TTransportConnection srv(&core, server.Method(), "Cl", "Srv");
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  cl.PostNoArgs(1);
  cl.PostNoArgs(1);
  // Zeroes the count but leaves both messages in the window's queue. The next post makes it 1,
  // then three deliveries follow: the first brings it to 0 and the other two must leave it there
  // instead of reaching -2.
  core.ResetPostedCount();
  cl.PostNoArgs(1);
  EXPECT_EQ(core.PostedCount(), 1);
  Application->ProcessMessages();
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(core.PostedCount(), 0);
  // A later call does not wait for posts that are not there.
  cl.PostNoArgs(1);
  cl.CallNoArgs(2);
  // Three handled earlier, plus the post that the call delivers first, plus the call itself.
  EXPECT_EQ(handled, 5);
}

TEST_F(ClientTransports, RemoteModeHasNoConnectionYet) {
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  core.Local = false;
  EXPECT_FALSE(core.IsConnected());
  try {
    cl.CallNoArgs(1);
    ADD_FAILURE() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Нет соединения с сервером");
  }
  // The failed call must not leave the transport marked as being in a call.
  EXPECT_FALSE(core.InCall());
  core.Disconnect();
  EXPECT_FALSE(core.Active);
  cl.PostNoArgs(1);  // inactive: dropped, nothing raised
}

TEST_F(ClientTransports, LoopBackPostsReachTheirObjectOrAreDroppedWhenItWentAway) {
  TFnHandler first;
  TFnHandler second;
  std::vector<std::string> trace;
  first.Fn = [&](int32_t command, TObjMaker& params, TObjMaker* reply) {
    EXPECT_EQ(reply, nullptr);
    trace.push_back("first " + std::to_string(command) + " " + params.GetStr(1));
  };
  second.Fn = [&](int32_t command, TObjMaker&, TObjMaker*) { trace.push_back("second " + std::to_string(command)); };
  loop_back.RegisterObject(&first, first.Method());
  loop_back.RegisterObject(&second, second.Method());
  // The name is the text form of the object's handle, eight characters long, and differs between
  // registered objects.
  const std::string name = TLoobBackTransport::NameOf(&first);
  EXPECT_EQ(name.size(), 8u);
  EXPECT_EQ(name, HandleName(TObjectHandles::HandleOf(&first)));
  EXPECT_NE(name, TLoobBackTransport::NameOf(&second));

  loop_back.PostToObject(&first, 1, {"а"});
  loop_back.PostToObject(&second, 2);
  loop_back.PostToObject(&first, 3, {"б"});
  EXPECT_TRUE(trace.empty());  // nothing runs before the loop
  // The post of 2 is still queued at this point. On delivery its name no longer leads to an
  // object, so it vanishes without a trace entry or a loop error.
  loop_back.UnregisterObject(&second);
  Application->ProcessMessages();
  EXPECT_EQ(trace, (std::vector<std::string>{"first 1 а", "first 3 б"}));
  EXPECT_TRUE(loop_errors.empty());
  // The name went with the registration: the object may register again.
  loop_back.UnregisterObject(&first);
  EXPECT_EQ(TObjectHandles::HandleOf(&first), 0);
  // Without a registration the handle is 0, and its name is eight zeros.
  EXPECT_EQ(TLoobBackTransport::NameOf(&first), "00000000");
}

TEST_F(ClientTransports, ErrorsOfPostedHandlersGoToTheLoopsHandlerAndTheLoopGoesOn) {
  TFnHandler server;
  TFnHandler target;
  std::vector<std::string> trace;
  server.Fn = [&](int32_t command, TObjMaker&, TObjMaker*) {
    if (command == 1) RaiseError("в обработчике 1034");
    trace.push_back("1034 " + std::to_string(command));
  };
  target.Fn = [&](int32_t command, TObjMaker&, TObjMaker*) {
    // Raised as quiet, yet it is expected in loop_errors beside the loud one: the flag does not
    // keep an error from the loop's handler.
    if (command == 1) RaiseError("в обработчике 1035", true);
    trace.push_back("1035 " + std::to_string(command));
  };
  TTransportConnection srv(&core, server.Method(), "Cl", "Srv");
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  loop_back.RegisterObject(&target, target.Method());
  cl.PostNoArgs(1);
  loop_back.PostToObject(&target, 1);
  cl.PostNoArgs(2);
  loop_back.PostToObject(&target, 2);
  Application->ProcessMessages();
  EXPECT_EQ(loop_errors, (std::vector<std::string>{"в обработчике 1034", "в обработчике 1035"}));
  EXPECT_EQ(trace, (std::vector<std::string>{"1034 2", "1035 2"}));
  // The post whose handler raised is counted down as well; otherwise a later call would wait for a
  // post already delivered.
  EXPECT_EQ(core.PostedCount(), 0);
  loop_back.UnregisterObject(&target);
}

// --- the hub ---

class TCounter : public TObject {
public:
  void Tick() { ++Ticks; }
  void Fail() {
    // Counted before raising, so a test can see that the method ran even though its error goes
    // nowhere.
    ++Ticks;
    RaiseError("отложенный вызов");
  }
  int Ticks = 0;
};

TEST_F(ClientTransports, DeferredCallsRunOncePerPostOrOncePerPendingPair) {
  struct Case {
    const char* name;
    std::function<void(TCounter&)> post;
    int expected;
  };
  const Case cases[] = {
      {"PostCall of one pair twice: two calls",
       [](TCounter& c) {
         AppSignals()->PostCall(DeferredMethod<&TCounter::Tick>(&c));
         AppSignals()->PostCall(DeferredMethod<&TCounter::Tick>(&c));
       },
       2},
      {"PostCallOnce of one pair twice: one call",
       [](TCounter& c) {
         AppSignals()->PostCallOnce(DeferredMethod<&TCounter::Tick>(&c));
         // The same object and method are already pending, so this adds nothing.
         AppSignals()->PostCallOnce(DeferredMethod<&TCounter::Tick>(&c));
       },
       1},
      {"PostCallOnce of two methods of one object: one each",
       [](TCounter& c) {
         AppSignals()->PostCallOnce(DeferredMethod<&TCounter::Tick>(&c));
         // The pair is the object together with the method, so Fail does not merge with the
         // pending Tick. Both run and both count, giving 2.
         AppSignals()->PostCallOnce(DeferredMethod<&TCounter::Fail>(&c));
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCounter counter;
    c.post(counter);
    EXPECT_EQ(counter.Ticks, 0);
    // Deferred calls refer to the counter by address, so they are run before it leaves scope.
    Application->ProcessMessages();
    EXPECT_EQ(counter.Ticks, c.expected);
    EXPECT_TRUE(AppSignals()->PendingCalls().empty());
  }
  // After it ran, the pair posts again.
  TCounter counter;
  AppSignals()->PostCallOnce(DeferredMethod<&TCounter::Tick>(&counter));
  Application->ProcessMessages();
  AppSignals()->PostCallOnce(DeferredMethod<&TCounter::Tick>(&counter));
  Application->ProcessMessages();
  EXPECT_EQ(counter.Ticks, 2);
}

TEST_F(ClientTransports, ADeferredCallThatRaisesIsSwallowedAndTheLoopGoesOn) {
  TCounter counter;
  AppSignals()->PostCall(DeferredMethod<&TCounter::Fail>(&counter));
  AppSignals()->PostCall(DeferredMethod<&TCounter::Tick>(&counter));
  Application->ProcessMessages();
  EXPECT_EQ(counter.Ticks, 2);
  // Unlike errors of posted transport messages, those of deferred calls do not reach
  // Application->OnException.
  EXPECT_TRUE(loop_errors.empty());
}

TEST_F(ClientTransports, TheThreeKindsOfMessagesComeInPostingOrder) {
  std::vector<std::string> trace;
  TFnHandler server;
  TFnHandler target;
  server.Fn = [&](int32_t command, TObjMaker&, TObjMaker*) { trace.push_back("1034:" + std::to_string(command)); };
  target.Fn = [&](int32_t command, TObjMaker&, TObjMaker*) { trace.push_back("1035:" + std::to_string(command)); };
  struct TRecorder : TObject {
    void Call() { trace->push_back("32439"); }
    std::vector<std::string>* trace;
  } recorder;
  recorder.trace = &trace;
  TTransportConnection srv(&core, server.Method(), "Cl", "Srv");
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  loop_back.RegisterObject(&target, target.Method());
  AppSignals()->PostCall(DeferredMethod<&TRecorder::Call>(&recorder));
  cl.PostNoArgs(1);
  loop_back.PostToObject(&target, 1);
  AppSignals()->PostCall(DeferredMethod<&TRecorder::Call>(&recorder));
  loop_back.PostToObject(&target, 2);
  // Issued last and delivered last: the kinds share one queue, and none of them overtakes another.
  cl.PostNoArgs(2);
  Application->ProcessMessages();
  EXPECT_EQ(trace, (std::vector<std::string>{"32439", "1034:1", "1035:1", "32439", "1035:2", "1034:2"}));
  loop_back.UnregisterObject(&target);
}

TEST_F(ClientTransports, APackedMessageNobodyHandlesIsFreed) {
  // No receiver: the hub frees what the transports would have (the leak checker watches).
  routing_->Core = nullptr;
  routing_->Disconnect();
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  cl.PostNoArgs(1);
  // Addressed by a bare name, so no object has to be registered for the message to be queued.
  loop_back.Post("00000001", 1);
  Application->ProcessMessages();
  EXPECT_EQ(core.PostedCount(), 1);  // nobody counted it down: no transport saw it
}

}  // namespace
}  // namespace qx
