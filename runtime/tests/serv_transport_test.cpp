// The server build against a client the test plays byte by byte over loopback TCP: requests
// flagged as replies, before and after the login, and error snapshots past their bounds, against
// the test host (the server application on its socket transport over a real store, in a process of
// its own); a header that stops part-way, against the server application started in this process
// the same way.
#include "runtime/client/serv_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"
#include "platform/clock.h"
#include "runtime/client/error_snap.h"
#include "runtime/client/server_session.h"
#include "runtime/core/plugins.h"
#include "runtime/tests/file_bytes.h"
#include "runtime/tests/tcp_peer.h"
#include "runtime/tests/tcp_test_host.h"
#include "runtime/tests/test_log.h"

namespace qx {
namespace {

using test::TTcpPeer;

const char kLogin[] = "TAppLoginPlugin";

// Before the login a message flagged as a reply walked through the login's gate, and its handler
// ran and answered it; after the login the same. Now each is logged and dropped: no handler runs,
// nothing is answered, the connection serves on.
TEST(ServTransport, RequestsFlaggedAsRepliesAreLoggedAndDroppedBeforeAndAfterTheLogin) {
  test::TTcpTestHost host;
  ASSERT_TRUE(host.Start());
  test::TRawHostClient client;
  ASSERT_TRUE(client.Connect(host.Port()));
  struct Flagged {
    const char* handler;
    int32_t command;
    int32_t call_id;
  };
  // The object-service refresh, a command no handler knows, the server's time.
  const Flagged before[] = {{kLogin, 6, 5}, {kLogin, 99, 6}, {"SrvApp", 3, 7}};
  for (const Flagged& f : before) client.Send(f.handler, f.command, {}, f.call_id, true);
  EXPECT_EQ(client.Call(kLogin, 9, {TMakerValue(""), TMakerValue("")}, 8), "");

  ASSERT_EQ(client.LogIn(9), "");
  // A new server setting, the refresh, an unknown command, the server's time.
  const Flagged after[] = {{"SrvSession", 3, 11}, {kLogin, 6, 12}, {kLogin, 99, 13}, {"SrvApp", 3, 14}};
  for (const Flagged& f : after) client.Send(f.handler, f.command, {TMakerValue(int32_t{1})}, f.call_id, true);
  TObjHolder time;
  EXPECT_EQ(client.Call("SrvApp", 3, {}, 15, &time), "");
  client.Close();
  ASSERT_EQ(host.WaitExit(), 0);

  const std::string log = test::ReadFileBytes(host.Folder() + "host.log");
  std::vector<std::string> expected;
  for (const Flagged& f : before)
    expected.push_back("Ответ " + std::to_string(f.call_id) + " для \"" + f.handler + "\" (команда " + std::to_string(f.command) +
                       ") отброшен: вызов не ожидает");
  for (const Flagged& f : after)
    expected.push_back("Ответ " + std::to_string(f.call_id) + " для \"" + f.handler + "\" (команда " + std::to_string(f.command) +
                       ") отброшен: вызов не ожидает");
  EXPECT_EQ(ChannelLines(log, "Transport"), expected);
  EXPECT_TRUE(ChannelLines(log, "DP_Login").empty()) << "command 99 never reached the plug-in";
}

// What an error snapshot folder holds: each file's name and size, in name order.
std::vector<std::pair<std::string, uintmax_t>> FolderFiles(const std::string& folder) {
  std::vector<std::pair<std::string, uintmax_t>> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.emplace_back(entry.path().string().substr(folder.size()), entry.file_size());
  std::sort(files.begin(), files.end());
  return files;
}

// A logged-in user posts error snapshots ("SrvApp" command 2) to the test host: within the bounds
// each is stored under the client's address, past them each is refused and logged, and the disk
// stays as it was; the host's own folder keeps the start's rule of clearing\errorsfileslimit files.
TEST(ServTransport, ErrorSnapshotsPastTheirBoundsAreRefusedAndTheDiskStaysAsItWas) {
  struct Case {
    const char* what;
    int stored;           // snapshots accepted before the bound
    int32_t screenshot;   // bytes of each snapshot's picture
    int32_t old_files;    // snapshot files already in the client's folder (older ones)
    bool full_errors;     // another client's folder holds 256 MB already
    std::string refused;  // the reason logged for the snapshot past the bound; "" none refused
  };
  const Case cases[] = {
      {"the twenty-first of a session", 20, 1000, 0, false, "уже 20 за сеанс"},
      {"more than 32 MB in a session", 2, 15 << 20, 0, false, "больше 32 МБ за сеанс"},
      {"more than 256 MB in \"Errors\"", 0, 1000, 0, true, "в папке \"Errors\" больше 256 МБ"},
      {"a full folder of the client's own", 1, 1000, 199, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TTcpTestHost host;
    ASSERT_TRUE(host.Start());
    const std::string errors = host.Folder() + "Errors/";
    const std::string own = errors + "127.0.0.1 (127.0.0.1)/";
    for (int32_t i = 0; i < c.old_files; ++i) {
      test::WriteFileBytes(own + "Ошибка старая " + std::to_string(1000 + i) + ".log", "old");
      std::filesystem::last_write_time(own + "Ошибка старая " + std::to_string(1000 + i) + ".log",
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 + i));
    }
    if (c.full_errors) {
      test::WriteFileBytes(errors + "другой (10.0.0.1)/Ошибка в 01.01.2020 0_00_00.jpg", "");
      std::filesystem::resize_file(errors + "другой (10.0.0.1)/Ошибка в 01.01.2020 0_00_00.jpg", uintmax_t{256} << 20);
    }
    test::TRawHostClient client;
    ASSERT_TRUE(client.Connect(host.Port()));
    ASSERT_EQ(client.LogIn(1), "");
    int32_t id = 3;
    const std::vector<uint8_t> picture(static_cast<size_t>(c.screenshot), 0xD8);
    auto post = [&](int n) {
      TErrorSnap snap;
      snap.Title = "Ошибка";
      snap.Text = "снимок " + std::to_string(n);
      snap.Time = EncodeDate(2026, 1, 1) + n / 86400.0;
      snap.Screenshot.reset(CellCreate(ctNone, picture.data(), static_cast<int32_t>(picture.size())));
      client.Send("SrvApp", 2, {TMakerValue(static_cast<PCell>(snap.ToObj()))}, 0, false);
      // A call after the post: answered once the post was dealt with.
      EXPECT_EQ(client.Call("SrvApp", 3, {}, id++), "");
    };
    for (int n = 0; n < c.stored; ++n) post(n);
    const auto kept = FolderFiles(errors);
    EXPECT_EQ(FolderFiles(own).size(), static_cast<size_t>(std::min(200, c.old_files + 2 * c.stored)));
    if (c.old_files > 0) {
      EXPECT_FALSE(std::filesystem::exists(own + "Ошибка старая 1198.log")) << "the oldest went";
    }
    post(c.stored);
    if (!c.refused.empty()) {
      EXPECT_EQ(FolderFiles(errors), kept) << "the refused snapshot wrote nothing";
    }
    client.Close();
    ASSERT_EQ(host.WaitExit(), 0);
    const std::vector<std::string> lines = ChannelLines(test::ReadFileBytes(host.Folder() + "host.log"), "SrvApp");
    if (c.refused.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"Снимок ошибки от 127.0.0.1 (127.0.0.1) не сохранён: " + c.refused});
    }
  }
}

// The server application on its socket transport, started in this process as a server build starts
// it, over a connection a test client made on loopback; the host's loop (ServeNext) runs on a thread
// of its own.
class ServTransportInProcess : public ::testing::Test {
protected:
  void SetUp() override {
    PluginClassesInitialize();
    TSockAddr local;
    SocketResolve("127.0.0.1", 0, local);
    listener_ = SocketListen(local, 1);
    ASSERT_NE(listener_, INVALID_SOCKET);
    TSockAddr bound;
    SocketLocalAddress(listener_, bound);
    ASSERT_TRUE(client.ConnectTo(bound.Port));
    TSockAddr peer;
    const TSocketHandle sock = SocketAccept(listener_, &peer);
    ASSERT_NE(sock, INVALID_SOCKET);
    auto socket = std::make_unique<TTransportClient>();
    socket->Attach(sock, peer);
    transport = new TServCoreTransport(nullptr);  // the application's from here on
    transport->SetSocket(std::move(socket));
    app = std::make_unique<TServerApplication>(nullptr);
    app->SetTransport(transport);
    app->Run();
  }
  void TearDown() override {
    app.reset();
    if (listener_ != INVALID_SOCKET) SocketClose(listener_);
    PluginClassesFinalize();
  }

  TTcpPeer client;
  TServCoreTransport* transport = nullptr;
  std::unique_ptr<TServerApplication> app;

private:
  TSocketHandle listener_ = INVALID_SOCKET;
};

// A header that stopped part-way because the server's keep-alive could not go meanwhile leaves no
// cell boundary: the server disconnects at once instead of reading a header out of the next bytes
// (the second half of this header and two bytes more read as a header are a whole cell of 4 bytes).
TEST_F(ServTransportInProcess, AHeaderCutPartWayEndsTheConnection) {
  test::TTestLog log;
  TFakeClock clock;
  TScopedClock scoped(clock);
  TCellHolder hello(StrCell("client"));
  client.SendCell(hello.get());
  client.Send({0, 0});
  ::shutdown(transport->Socket()->Sock(), SHUT_WR);
  clock.Advance(kKeepAliveMs + 1);
  std::atomic<int> served{-1};
  std::thread host([&] {
    int rounds = 0;
    while (transport->ServeNext()) ++rounds;
    served.store(rounds);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (served.load() < 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended_first = served.load() >= 0;
  client.Send({4, 0, 0, ctInt});
  if (!ended_first) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    transport->Socket()->Disconnect();  // a server still reading must not keep the test
  }
  host.join();
  EXPECT_TRUE(ended_first) << "the connection ended with the cut header";
  EXPECT_FALSE(transport->Socket()->Connected());
  EXPECT_TRUE(log.Lines("ServTransport").empty()) << log.Lines("ServTransport").front();
}

}  // namespace
}  // namespace qx
