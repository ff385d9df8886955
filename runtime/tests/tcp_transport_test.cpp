// The TCP client transport against a peer the test plays itself: addresses and ports, framing,
// keep-alives (with a fake clock), a broken stream, the receiving thread's hand-over to a waiting
// call and its posts, the end of a connection by the peer or by the program.
#include "runtime/transport/client_transports.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/tests/test_support.h"
#include "platform/ui/forms.h"
#include "runtime/tests/fn_handler.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/tcp_peer.h"
#include "runtime/tests/test_log.h"
#include "runtime/transport/sock_transport.h"

namespace qx {
namespace {

using test::TTcpPeer;

using test::PumpUntil;

#if defined(__SANITIZE_ADDRESS__)
}  // namespace
}  // namespace qx
// The address sanitizer's count of the bytes allocated and not freed (its runtime has it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
namespace qx {
namespace {
#endif

// The bytes the program holds on the heap now.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::string CellText(const PCell cell) { return cell != nullptr && CellType(cell) == ctStr ? CellToStr(cell) : "<none>"; }

// --- the client socket ---

TEST(ClientTransportsTcp, AnAddressNamesTheHostAndOptionallyThePort) {
  TTcpPeer peer;
  const std::string port = std::to_string(peer.Port());
  struct Case {
    std::string address;
    int32_t preset_port;  // Port before Connect
  };
  // Tests resolve no name: the dotted addresses are read as they are, and nothing is looked up
  // for the peer either (its name is its address).
  const Case cases[] = {
      {"127.0.0.1:" + port, 1},
      {"127.0.0.1:" + port, kDefaultNetworkPort},
      {"127.0.0.1", peer.Port()},  // a host alone keeps the port it was given
  };
  for (const Case& c : cases) {
    TTransportClient client;
    client.Port = c.preset_port;
    client.Connect(c.address);
    EXPECT_TRUE(client.Connected()) << c.address;
    EXPECT_EQ(client.Port, peer.Port()) << c.address;
    EXPECT_EQ(client.GetPeerInfo().Address, "127.0.0.1") << c.address;
    EXPECT_EQ(client.GetPeerInfo().Name, "127.0.0.1") << c.address;
    EXPECT_TRUE(peer.Accept()) << c.address;
  }
}

TEST(ClientTransportsTcp, ConnectionErrorsNameTheirCause) {
  TTcpPeer peer;
  int32_t free_port = 0;
  {
    TTcpPeer gone;
    free_port = gone.Port();
  }
  TTransportClient connected;
  connected.Connect(peer.Address());
  struct Case {
    const char* name;
    std::function<void()> action;
    std::string message;
  };
  const Case cases[] = {
      {"nobody listens", [&] { TTransportClient c; c.Connect("127.0.0.1:" + std::to_string(free_port)); },
       "Connect\rСервер по указанному адресу не доступен (10061)"},
      {"a second connect", [&] { connected.Connect(peer.Address()); }, "Соединение уже установлено"},
      {"a send without a connection", [&] {
         TTransportClient c;
         TCellHolder cell(IntCell(1));
         c.SendCell(cell.get());
       }, "Соединение не установлено"},
      {"peer info without a connection", [&] { TTransportClient c; c.GetPeerInfo(); }, "Соединение не установлено"},
      {"port 0", [&] { TTransportClient c; c.Connect("127.0.0.1:0"); }, "Неверный номер порта 0"},
      {"port 70000", [&] { TTransportClient c; c.Connect("127.0.0.1:70000"); }, "Неверный номер порта 70000"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.action), c.message) << c.name;
  EXPECT_EQ(ErrorText<EConvertError>([] { TTransportClient c; c.Connect("127.0.0.1:abc"); }),
            "'abc' is not a valid integer value");
}

TEST(ClientTransportsTcp, CellsCrossWholeAndKeepAlivesAreSkipped) {
  TTcpPeer peer;
  TTransportClient client;
  client.Connect(peer.Address());
  ASSERT_TRUE(peer.Accept());
  int sent_cells = 0;
  client.OnSend = [&](const PCell) { ++sent_cells; };
  TCellHolder text(StrCell("Привет"));
  client.SendCell(text.get());
  TCellHolder echoed(peer.ReadCell());
  EXPECT_EQ(CellText(echoed.get()), "Привет");
  EXPECT_EQ(sent_cells, 1);
  // Keep-alives before, a cell of the header alone and a big cell sent in pieces.
  for (int i = 0; i < 5; ++i) peer.Send({0, 0, 0, 0});
  TCellHolder empty(CellCreate(ctNone + 9, nullptr, 0));
  peer.SendCell(empty.get());
  std::vector<uint8_t> big(3 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
  TCellHolder large(CellCreate(ctFlags, big.data(), static_cast<int32_t>(big.size())));
  std::thread sender([&] {
    const auto* bytes = reinterpret_cast<const uint8_t*>(large.get());
    const size_t total = static_cast<size_t>(CellSize(large.get()));
    for (size_t at = 0; at < total; at += 100000) {
      peer.Send(std::vector<uint8_t>(bytes + at, bytes + std::min(total, at + 100000)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  TCellHolder first(client.ReceiveCell());
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(CellSize(first.get()), 4);
  EXPECT_EQ(CellType(first.get()), ctNone + 9);
  TCellHolder second(client.ReceiveCell());
  sender.join();
  ASSERT_NE(second.get(), nullptr);
  EXPECT_TRUE(CellEqual(second.get(), large.get()));
  EXPECT_TRUE(client.Connected());
}

TEST(ClientTransportsTcp, ABrokenStreamClosesTheConnection) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool then_close;
    std::string error;  // empty: ReceiveCell answers nil
  };
  std::vector<uint8_t> cut = TTcpPeer::Header(ctFlags, 104);
  cut.insert(cut.end(), 50, 7);
  const Case cases[] = {
      {"a header of size 2", TTcpPeer::Header(ctInt, 2), false, "Нарушен формат потока транспорта: размер ячейки 2"},
      {"a header of size 0 with a type", TTcpPeer::Header(ctStr, 0), false,
       "Нарушен формат потока транспорта: размер ячейки 0"},
      {"a cell cut in the middle", cut, true, ""},
      {"a header cut in the middle", {8, 0}, true, ""},
  };
  for (const Case& c : cases) {
    TTcpPeer peer;
    TTransportClient client;
    client.Connect(peer.Address());
    ASSERT_TRUE(peer.Accept());
    peer.Send(c.bytes);
    if (c.then_close) peer.Close();
    std::string error;
    PCell got = nullptr;
    try {
      got = client.ReceiveCell();
    } catch (const EQXException& e) {
      error = e.Message();
    }
    EXPECT_EQ(got, nullptr) << c.name;
    CellFree(got);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(client.Connected()) << c.name;
    if (!c.then_close) {
      // The client closed its end: the peer reads the end of the stream.
      EXPECT_TRUE(peer.Read(1, 2000).empty()) << c.name;
    }
  }
}

// A header that stopped part-way because a keep-alive could not go meanwhile (the client's own
// sending side is shut) leaves no cell boundary: the reader disconnects at once rather than read a
// header out of the middle of the next bytes.
TEST(ClientTransportsTcp, AHeaderStoppedPartWayDisconnects) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  TTcpPeer peer;
  TTransportClient client;
  client.Connect(peer.Address());
  ASSERT_TRUE(peer.Accept());
  ::shutdown(client.Sock(), SHUT_WR);
  clock.Advance(kKeepAliveMs + 1);
  // A cell of 4 + 262140 bytes whose header's second half, read as a header, is a cell of 4 bytes.
  const std::vector<uint8_t> head{0, 0, 4, 0};
  peer.Send({head[0], head[1]});
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    peer.Send({head[2], head[3], 0, ctInt});
  });
  TCellHolder got(client.ReceiveCell());
  rest.join();
  EXPECT_EQ(got.get(), nullptr);
  EXPECT_FALSE(client.Connected());
}

TEST(ClientTransportsTcp, AnIdleReaderSendsFourZeroBytesOnlyAfterTwentySeconds) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  TTcpPeer peer;
  TTransportClient client;
  client.Connect(peer.Address());
  ASSERT_TRUE(peer.Accept());
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    uint8_t byte;
    while (!stop.load() && client.Connected()) client.ReadExact(&byte, 1);
  });
  clock.Advance(kKeepAliveMs);
  EXPECT_TRUE(peer.Read(4, 1500).empty()) << "20,000 ms are not yet more than 20,000";
  clock.Advance(1);
  EXPECT_EQ(peer.Read(4, 3000), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(peer.Read(1, 1200).empty()) << "one keep-alive per 20 seconds";
  stop.store(true);
  client.Disconnect();
  reader.join();
}

// --- the core transport's remote mode ---

using test::TFnHandler;

// The core transport connected to a peer, its posts delivered by the message loop, its
// connection-lost notices counted.
class ClientTransportsRemote : public ::testing::Test {
protected:
  void SetUp() override {
    routing_ = std::make_unique<test::TAppRouting>(&core, &loop_back);
    core.OnDisconnect = [this](TObject*) { ++lost; };
    core.Connect(peer.Address());
    ASSERT_TRUE(peer.Accept());
    TCellHolder hello(peer.ReadCell());
    ASSERT_EQ(CellText(hello.get()), "client");
  }
  void TearDown() override {
    core.Disconnect();
    Application->ProcessMessages();
    routing_.reset();
  }
  // A message the peer read, checked.
  TTransportMessageInfo PeerReads(TCellHolder& holder) {
    holder.reset(peer.ReadCell());
    if (holder.get() == nullptr) return {};
    return ReadTransportMessage(holder.get());
  }
  // The reply to a request: value i is field i of the result record.
  void PeerAnswers(const TTransportMessageInfo& request, std::initializer_list<TMakerValue> result) {
    TObjHolder reply(BuildTransportMessage(request.HandlerName, request.Command, result, request.CallId, true, {}, false));
    peer.SendCell(reply.get());
  }
  void PeerPosts(const char* handler, int32_t command) {
    TObjHolder post(BuildTransportMessage(handler, command, {}, 0, false, {}, false));
    peer.SendCell(post.get());
  }

  TTcpPeer peer;
  TClientCoreTransport core{nullptr};
  TLoobBackTransport loop_back{nullptr};
  std::unique_ptr<test::TAppRouting> routing_;
  int lost = 0;
};

TEST_F(ClientTransportsRemote, ACallGetsItsReplyAndPostsOutsideACallReachTheLoop) {
  TFnHandler client;
  std::vector<int32_t> posts;
  client.Fn = [&](int32_t command, TObjMaker&, TObjMaker*) { posts.push_back(command); };
  TTransportConnection cl(&core, client.Method(), "Srv", "Cl");
  std::thread server([&] {
    TCellHolder held;
    const TTransportMessageInfo request = PeerReads(held);
    EXPECT_EQ(request.HandlerName, "Srv");
    EXPECT_EQ(request.Command, 5);
    // A post of the peer while the call waits is handed to the call, which serves it.
    PeerPosts("Cl", 9);
    PeerAnswers(request, {TMakerValue(int32_t{42}), TMakerValue("сорок два")});
  });
  TObjMaker& result = cl.Call(5, {TMakerValue(int32_t{1})});
  server.join();
  EXPECT_EQ(result.GetInt(1), 42);
  EXPECT_EQ(result.GetStr(2), "сорок два");
  EXPECT_EQ(posts, std::vector<int32_t>{9});
  EXPECT_FALSE(core.Receiver()->CallOpen());
  EXPECT_EQ(core.PostedCount(), 0);
  // Outside a call the thread posts, and the loop dispatches.
  PeerPosts("Cl", 11);
  EXPECT_TRUE(PumpUntil([&] { return posts.size() == 2; }));
  EXPECT_EQ(posts, (std::vector<int32_t>{9, 11}));
  EXPECT_EQ(core.PostedCount(), 0);
}

TEST_F(ClientTransportsRemote, OnlyKeepAlivesDeliverNothingAndKeepTheConnection) {
  for (int i = 0; i < 20; ++i) {
    peer.Send({0, 0, 0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Application->ProcessMessages();
  EXPECT_EQ(core.PostedCount(), 0);
  EXPECT_EQ(std::count(routing_->Seen.begin(), routing_->Seen.end(), WM_QX_TRANSPORT), 0);
  EXPECT_TRUE(core.IsConnected());
  EXPECT_FALSE(core.Receiver()->Finished());
}

TEST_F(ClientTransportsRemote, TheEndOfTheConnectionIsAnnouncedOnlyWhenTheServerWentAway) {
  // The program's own Disconnect: the thread ends, nothing is announced.
  core.Disconnect();
  EXPECT_EQ(core.Receiver(), nullptr);
  EXPECT_FALSE(core.IsConnected());
  EXPECT_FALSE(core.Active);
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(lost, 0);

  // A new connection that the peer closes: ReceiveCell ends, the thread ends, one notice.
  core.Connect(peer.Address());
  ASSERT_TRUE(peer.Accept());
  peer.Close();
  EXPECT_TRUE(PumpUntil([&] { return lost > 0; }));
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(core.Receiver()->Finished());
  EXPECT_FALSE(core.IsConnected());
  EXPECT_EQ(core.PostedCount(), 0) << "the notice is not a counted post";
}

// A connection lost in the middle of the reply ends the waiting call at once, long before its
// time-out, and the connection-lost notice follows it; a call made afterwards fails at once too.
TEST_F(ClientTransportsRemote, AConnectionLostMidReplyEndsTheWaitingCallAtOnce) {
  core.ReplyTimeoutMs = 20000;
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  std::chrono::steady_clock::time_point closed;
  std::thread server([&] {
    TCellHolder held;
    const TTransportMessageInfo request = PeerReads(held);
    TObjHolder reply(BuildTransportMessage(request.HandlerName, request.Command, {TMakerValue(int32_t{1})}, request.CallId,
                                           true, {}, false));
    peer.Send(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(reply.get()),
                                   reinterpret_cast<const uint8_t*>(reply.get()) + CellSize(reply.get()) / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    closed = std::chrono::steady_clock::now();
    peer.Close();
  });
  EXPECT_EQ(ErrorText([&] { cl.CallNoArgs(1); }), "Не дождались ответа");
  const auto ended = std::chrono::steady_clock::now();
  server.join();
  EXPECT_LT(ended - closed, std::chrono::milliseconds(100));
  EXPECT_EQ(lost, 0) << "the notice comes after the call's end";
  EXPECT_TRUE(PumpUntil([&] { return lost > 0; }));
  EXPECT_EQ(lost, 1);
  const auto again = std::chrono::steady_clock::now();
  EXPECT_NE(ErrorText([&] { cl.CallNoArgs(2); }, ""), "");
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(100));
}

// A server that keeps sending what no call takes (256 KB replies to no waiting call and posts to
// an unknown handler, both every 50 ms) cannot hold a call past its deadline, and what it sent is
// not kept.
TEST_F(ClientTransportsRemote, AFloodOfWhatNoCallTakesEndsTheCallAtItsDeadlineAndHoldsNothing) {
  test::TTestLog log;
  core.ReplyTimeoutMs = 1000;
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  const std::vector<uint8_t> bulk(256 * 1024, 0x5A);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  auto flood_once = [&](int32_t n) {
    TObjHolder reply(BuildTransportMessage("Srv", 1, {CellCreate(ctFlags, bulk.data(), static_cast<int32_t>(bulk.size()))},
                                           1000 + n, true, {}, false));
    TObjHolder post(BuildTransportMessage("никто", 1, {CellCreate(ctFlags, bulk.data(), static_cast<int32_t>(bulk.size()))},
                                          0, false, {}, false));
    if (!peer.SendCell(reply.get()) || !peer.SendCell(post.get())) return false;
    sent += 2;
    return true;
  };
  std::thread server([&] {
    // A first call meets a few of them before its answer: what a flood costs once (the loop's and
    // the log's buffers) is paid before the count starts.
    TCellHolder first;
    const TTransportMessageInfo request = PeerReads(first);
    for (int32_t n = 1; n <= 3; ++n) flood_once(n);
    PeerAnswers(request, {});
    TCellHolder held;
    PeerReads(held);
    sent.store(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    for (int32_t n = 1; !stop.load() && std::chrono::steady_clock::now() < until; ++n) {
      if (!flood_once(n)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  cl.CallNoArgs(1);
  EXPECT_TRUE(PumpUntil([&] { return log.Lines("Transport").size() == 3 && core.PostedCount() == 0; }));
  Application->ProcessMessages();
  const size_t before = AllocatedBytes();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorText([&] { cl.CallNoArgs(2); }), "Не дождались ответа");
  const auto took = std::chrono::steady_clock::now() - start;
  stop.store(true);
  server.join();
  EXPECT_GE(took, std::chrono::milliseconds(990)) << "the deadline counts whole ticks";
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_GT(sent.load(), 20);
  // What came after the call's end is handled by the loop: posts to nobody, replies dropped. Every
  // reply, in the call or after it, is logged once.
  const size_t replies = 3 + static_cast<size_t>(sent.load() / 2);
  EXPECT_TRUE(PumpUntil([&] { return log.Lines("Transport").size() >= replies; }));
  EXPECT_TRUE(PumpUntil([&] { return core.PostedCount() == 0; }));
  Application->ProcessMessages();
  EXPECT_EQ(log.Lines("Transport").size(), replies);
  EXPECT_EQ(core.QueuedReplies().Count(), 0);
  EXPECT_LT(AllocatedBytes(), before + 1024 * 1024) << "nothing of the flood is held";
  EXPECT_TRUE(core.IsConnected());
}

// Twenty damaged frames outside a call are logged and dropped: nothing is raised into the loop
// (whose handler would show the error and send a snapshot of the screen to the server), and the
// connection serves on.
TEST_F(ClientTransportsRemote, DamagedFramesOutsideACallAreLoggedAndRaiseNothingInTheLoop) {
  test::TTestLog log;
  std::vector<std::string> loop_errors;
  Application->OnException = [&](TObject*, const Exception& e) { loop_errors.push_back(e.Message()); };
  std::vector<TCellHolder> frames;
  for (int i = 0; i < 20; ++i) {
    switch (i % 4) {
      case 0: frames.emplace_back(StrCell("мусор")); break;
      case 1: {
        std::vector<uint8_t> noise(40 + i);
        for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>(k * 37 + i);
        frames.emplace_back(CellCreate(kTransportMessageKind, noise.data(), static_cast<int32_t>(noise.size())));
        break;
      }
      case 2: {  // a sound blob without the handler's name
        TObjMaker m(ObjCreate(kTransportMessageKind, 0), true);
        m.PutInt(2, i);
        frames.emplace_back(m.ExtractObj(true));
        break;
      }
      default: frames.emplace_back(CellCreate(ctInt, nullptr, 0)); break;
    }
  }
  for (const TCellHolder& frame : frames) peer.SendCell(frame.get());
  EXPECT_TRUE(PumpUntil([&] { return log.Lines("Transport").size() == frames.size(); }));
  Application->OnException = nullptr;
  EXPECT_TRUE(loop_errors.empty()) << loop_errors.front();
  for (const std::string& line : log.Lines("Transport"))
    EXPECT_EQ(line.rfind("Сообщение транспорта повреждено: ", 0), 0u) << line;
  // The connection serves on.
  std::thread server([&] {
    TCellHolder held;
    PeerAnswers(PeerReads(held), {TMakerValue(int32_t{7})});
  });
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  EXPECT_EQ(cl.CallNoArgs(1).GetInt(1), 7);
  server.join();
}

TEST_F(ClientTransportsRemote, AReplyAfterItsCallTimedOutIsDroppedAndTheThreadGoesOn) {
  core.ReplyTimeoutMs = 200;
  TTransportConnection cl(&core, TMessageHandler{}, "Srv", "Cl");
  TFnHandler client;
  std::vector<int32_t> posts;
  client.Fn = [&](int32_t command, TObjMaker&, TObjMaker*) { posts.push_back(command); };
  TTransportConnection own(&core, client.Method(), "Srv", "ClOwn");
  TCellHolder first;
  std::thread server([&] {
    const TTransportMessageInfo late = PeerReads(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Too late for its call, then a post, then the next call's answer.
    PeerAnswers(late, {TMakerValue(int32_t{1})});
    PeerPosts("ClOwn", 3);
    TCellHolder second;
    const TTransportMessageInfo next = PeerReads(second);
    PeerAnswers(next, {TMakerValue(int32_t{2})});
  });
  EXPECT_EQ(ErrorText([&] { cl.CallNoArgs(1); }), "Не дождались ответа");
  EXPECT_TRUE(PumpUntil([&] { return !posts.empty(); }));
  core.ReplyTimeoutMs = 5000;
  EXPECT_EQ(cl.CallNoArgs(2).GetInt(1), 2) << "the late reply is not taken for the next call";
  server.join();
  EXPECT_EQ(posts, std::vector<int32_t>{3});
  // Nothing went back for the late reply: the peer got no answer to it.
  EXPECT_EQ(peer.ReadCell(300), nullptr);
}

TEST_F(ClientTransportsRemote, ARequestOfThePeerDuringACallIsServedInsideIt) {
  TFnHandler client;
  client.Fn = [&](int32_t command, TObjMaker& params, TObjMaker* reply) {
    if (reply != nullptr) reply->PutInt(1, command * 10 + params.GetInt(1));
  };
  TTransportConnection own(&core, client.Method(), "Srv", "ClOwn");
  std::thread server([&] {
    TCellHolder held;
    const TTransportMessageInfo request = PeerReads(held);
    // The peer calls back before it answers.
    TObjHolder back(BuildTransportMessage("ClOwn", 4, {TMakerValue(int32_t{2})}, 77, false, {}, false));
    peer.SendCell(back.get());
    TCellHolder answer;
    const TTransportMessageInfo info = PeerReads(answer);
    EXPECT_TRUE(info.IsReply);
    EXPECT_EQ(info.CallId, 77);
    TObjMaker reader(answer.get(), false);
    reader.Down(3);
    PeerAnswers(request, {TMakerValue(int32_t{reader.GetInt(1)})});
  });
  EXPECT_EQ(own.CallNoArgs(1).GetInt(1), 42);
  server.join();
}

TEST(ClientTransportsRemoteConfig, AHostAloneUsesTheConfiguredNetworkPort) {
  TTcpPeer peer;
  const std::string old_startup = StartupDir();
  const std::string dir = MakePrivateTempDir("qxtcp");
  SetStartupDir(dir);
  {
    std::ofstream config(dir + "config.ini", std::ios::binary);
    config << "[common]\r\nNetworkPort=" << peer.Port() << "\r\n";
  }
  DoneAppConfig();
  DoneGlobalInfo();
  {
    TClientCoreTransport core(nullptr);
    core.Connect("127.0.0.1");
    EXPECT_TRUE(peer.Accept());
    EXPECT_EQ(core.Socket()->Port, peer.Port());
    core.Disconnect();
  }
  DoneGlobalInfo();
  DoneAppConfig();
  SetStartupDir(old_startup);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx
