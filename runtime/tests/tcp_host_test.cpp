// The client core transport against the test host, a server build in a process of its own over a
// real store: the login's commands before anything else, the server time, the end of the
// connection, and the host killed in the middle of a call, of a frame and while idle.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "foundation/cells/errors.h"
#include "platform/clock.h"
#include "platform/tests/test_support.h"
#include "platform/ui/forms.h"
#include "runtime/client/server_session.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/fn_handler.h"
#include "runtime/tests/tcp_test_host.h"
#include "runtime/transport/client_transports.h"

namespace qx {
namespace {

using test::TFnHandler;

// The fixture starts a host process and connects the client core to it without logging in, so each
// test decides when the login happens. Calls go either through login_, which is bound to the login
// plug-in, or straight through core with a handler name. LogIn passes the answer of command 2 on
// to command 3, after which the other handlers can be called. Lost connections are counted in
// lost, which the tests read after pumping messages.
const char kLogin[] = "TAppLoginPlugin";

using test::PumpUntil;

class ClientTransportsHost : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.Start());
    routing_ = std::make_unique<test::TAppRouting>(&core, &loop_back);
    // The handler is set before Connect, so no loss of the connection can go uncounted.
    core.OnDisconnect = [this](TObject*) { ++lost; };
    login_ = std::make_unique<TTransportConnection>(&core, own_login.Method(), kLogin, kLogin);
    core.Connect(host.Address());
  }
  void TearDown() override {
    // The connection ends first, then messages still queued are processed while the routing and
    // the transports exist, and only then does the routing go.
    core.Disconnect();
    login_.reset();
    Application->ProcessMessages();
    routing_.reset();
  }
  // Commands 2 and 3 for the built-in user: the connection is logged in.
  TIDO LogIn() {
    TObjMaker& authorized = login_->Call(2, {TMakerValue(test::kRemoteUser), TMakerValue(test::kRemotePassword), TMakerValue(int32_t{1})});
    const TIDO ido = authorized.GetInt(1);
    // The kind comes from the server's answer and is sent back in command 3 together with the
    // user's identifier.
    const int32_t kind = authorized.GetInt(2);
    login_->Call(3, {TMakerValue(test::kRemoteUser), TMakerValue(test::kRemotePassword), TMakerValue(kind), TMakerValue(static_cast<int32_t>(ido))});
    return ido;
  }

  // Members are destroyed in reverse order, so the host declared first outlives the transports,
  // and login_ goes before the core it points to.
  test::TTcpTestHost host;
  TClientCoreTransport core{nullptr};
  TLoobBackTransport loop_back{nullptr};
  TFnHandler own_login;
  std::unique_ptr<test::TAppRouting> routing_;
  std::unique_ptr<TTransportConnection> login_;
  int lost = 0;
};

TEST_F(ClientTransportsHost, TheServerServesOnlyTheLoginUntilCommandThreeSucceeded) {
  struct Case {
    const char* name;
    const char* handler;
    int32_t command;
    std::string error;
  };
  // An empty error means that the call must be served before the login; the other three must be
  // refused.
  const Case before[] = {
      {"refresh of the object service", kLogin, 6, "Вход в систему не выполнен"},
      {"a data-source group", "SrvDSGroup", 1, "Вход в систему не выполнен"},
      {"the session", "SrvSession", 3, "Вход в систему не выполнен"},
      {"the metadata check", kLogin, 9, ""},
      {"the server time, before any session answers it", "SrvApp", 3, ""},
  };
  for (const Case& c : before)
    EXPECT_EQ(ErrorText([&] { core.Call(c.handler, c.command, {}); }, ""), c.error) << c.name;
  // No date-time field yet: the server application answers it only once a session started.
  EXPECT_EQ(core.Call("SrvApp", 3, {}).GetCell(1), nullptr);

  EXPECT_EQ(ErrorText([&] { login_->Call(2, {TMakerValue(test::kRemoteUser), TMakerValue("wrong"), TMakerValue(int32_t{1})}); }),
            "Ошибка авторизации");
  EXPECT_EQ(ErrorText([&] { login_->Call(6, {}); }), "Вход в систему не выполнен") << "a failed authorisation logs nobody in";
  // The right password is accepted on the same connection after a failed attempt, without
  // reconnecting.
  TObjMaker& authorized = login_->Call(2, {TMakerValue(test::kRemoteUser), TMakerValue(test::kRemotePassword), TMakerValue(int32_t{1})});
  const TIDO ido = authorized.GetInt(1);
  EXPECT_NE(ido, 0);
  EXPECT_EQ(authorized.GetInt(2), 1) << "a user of no built-in kind";
  EXPECT_NE(authorized.GetCell(3), nullptr) << "the server's build identity";
  EXPECT_EQ(authorized.GetStr(4), "");
  EXPECT_EQ(ErrorText([&] { login_->Call(6, {}); }), "Вход в систему не выполнен") << "command 2 alone is no login";
  EXPECT_TRUE(login_->Call(9, {TMakerValue(""), TMakerValue("")}).GetBool(1));
  EXPECT_FALSE(login_->Call(9, {TMakerValue("~~~~"), TMakerValue("")}).GetBool(1)) << "newer metadata than the server's";

  login_->Call(3, {TMakerValue(test::kRemoteUser), TMakerValue(test::kRemotePassword), TMakerValue(int32_t{1}), TMakerValue(static_cast<int32_t>(ido))});
  EXPECT_EQ(ErrorText([&] { login_->Call(6, {}); }, ""), "");
  TDateTime server_time = 0;
  EXPECT_TRUE(CellToServerTime(core.Call("SrvApp", 3, {}).GetCell(1), server_time));
  // TDateTime counts in days, so 1.0 / 24 allows a difference of one hour.
  EXPECT_NEAR(server_time, NowDateTime(), 1.0 / 24);
  EXPECT_EQ(ErrorText([&] { login_->Call(3, {TMakerValue(test::kRemoteUser), TMakerValue(test::kRemotePassword), TMakerValue(int32_t{1}), TMakerValue(static_cast<int32_t>(ido))}); }),
            "Повторный запуск сессии");

  // Log-out: the client disconnects; the host sees its client leave and ends.
  core.Disconnect();
  // The host exits with 0 only when its serving loop ended by itself; a killed one would give 128
  // plus the signal number.
  EXPECT_EQ(host.WaitExit(), 0);
  // The condition is never true, so messages are pumped for the full 200 ms. That gives a wrong
  // loss announcement time to show up before lost is checked.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(lost, 0);
}

TEST_F(ClientTransportsHost, AKilledHostIsNoticedByTheWaitingCallAndThenAnnounced) {
  LogIn();
  // The host is killed after about 300 ms, well within this limit, so the call is already waiting
  // when the connection breaks.
  core.ReplyTimeoutMs = 1500;
  struct Case {
    const char* name;
    int32_t command;  // of "TestHost"; 0: no call, the host is killed while idle
  };
  const Case cases[] = {{"mid-call", 1}, {"mid-frame", 2}, {"idle", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case uses the host from SetUp. Each later one finds it killed and needs a new
    // process, a new address and a new login.
    if (!host.Running()) {
      ASSERT_TRUE(host.Start());
      core.Connect(host.Address());
      LogIn();
    }
    lost = 0;
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      host.Kill();
    });
    if (c.command != 0) {
      EXPECT_EQ(ErrorText([&] { core.Call("TestHost", c.command, {}); }), "Не дождались ответа");
    }
    // Kill changes the host's process state without a lock, so the thread is joined before the
    // host is used again.
    killer.join();
    EXPECT_TRUE(PumpUntil([&] { return lost > 0; }));
    // The loss must be announced exactly once, whether a waiting call or only the receiving thread
    // was there to meet it.
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(core.IsConnected());
    EXPECT_TRUE(core.Receiver()->Finished()) << "the receiving thread ended";
    // After a loss the receiver object still exists, finished; Disconnect is what clears it and
    // leaves the core ready for the next case's Connect.
    core.Disconnect();
    EXPECT_EQ(core.Receiver(), nullptr);
  }
}

}  // namespace
}  // namespace qx
