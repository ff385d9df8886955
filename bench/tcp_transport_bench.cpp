// The TCP transport over loopback against a plain TCP echo of the same bytes in the same program:
//   BM_RemoteCall  calls of the client core transport in remote mode (a cell each way, the receiving
//                  thread handing the reply over), served by the server transport on a thread of
//                  its own; the peer writes the request's bytes and reads the reply's bytes back.
//   BM_MegaCell    1 MB cells from the client socket to the server transport's reader, each
//                  acknowledged by a small cell; the peer writes 1 MB and reads the same ack bytes.
// ours_ns and peer_ns are per call or per cell; ratio = peer / ours (above 1: we are faster).
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/alternate.h"
#include "foundation/cells/cells.h"
#include "foundation/startup/mm_bridge.h"
#include "platform/sockets.h"
#include "runtime/client/serv_transport.h"
#include "runtime/transport/client_transports.h"
#include "runtime/transport/sock_transport.h"

namespace qx {
namespace {

constexpr int kCalls = 2000;
constexpr int kCells = 40;
constexpr int32_t kMegaCell = 1 << 20;

TSockAddr LoopbackAny() {
  TSockAddr any;
  SocketResolve("127.0.0.1", 0, any);
  return any;
}

// A connected pair of loopback sockets: the accepted end first.
std::pair<TSocketHandle, TSocketHandle> LoopbackPair() {
  const TSocketHandle listener = SocketListen(LoopbackAny(), 1);
  TSockAddr bound;
  SocketLocalAddress(listener, bound);
  const TSocketHandle client = SocketCreateTcp();
  SocketConnect(client, bound);
  const TSocketHandle server = SocketAccept(listener, nullptr);
  SocketClose(listener);
  SocketSetNoDelay(client, true);
  SocketSetNoDelay(server, true);
  return {server, client};
}

// Reads exactly count bytes; false at the end of the stream.
bool RecvAll(TSocketHandle sock, void* buffer, size_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int32_t got = SocketRecv(sock, bytes, static_cast<int32_t>(std::min<size_t>(count, 1 << 20)));
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

// The server side: the server transport on a thread of its own, logged in by a login handler that
// accepts command 3, with "Echo" answering its first parameter.
class TServerSide : public TObject {
public:
  explicit TServerSide(TSocketHandle sock) {
    auto socket = std::make_unique<TTransportClient>();
    socket->Attach(sock, TSockAddr{});
    socket->SetNoDelay(true);
    transport_.SetSocket(std::move(socket));
    transport_.RegisterHandler("TAppLoginPlugin", MessageHandler<&TServerSide::Login>(this));
    transport_.RegisterHandler("Echo", MessageHandler<&TServerSide::Echo>(this));
    thread_ = std::thread([this] {
      while (transport_.ServeNext()) {
      }
    });
  }
  ~TServerSide() override { thread_.join(); }
  void Login(int32_t, TObjMaker&, TObjMaker*) {}
  void Echo(int32_t, TObjMaker& params, TObjMaker* reply) {
    if (reply != nullptr) reply->PutInt(1, params.GetInt(1));
  }

private:
  TServCoreTransport transport_{nullptr};
  std::thread thread_;
};

void BM_RemoteCall(benchmark::State& state) {
  SocketStartup();
  // Ours: the client core transport against the server transport.
  const TSocketHandle listener = SocketListen(LoopbackAny(), 1);
  TSockAddr bound;
  SocketLocalAddress(listener, bound);
  TClientCoreTransport core(nullptr);
  std::unique_ptr<TServerSide> server;
  std::thread accept([&] { server = std::make_unique<TServerSide>(SocketAccept(listener, nullptr)); });
  core.Connect("127.0.0.1:" + std::to_string(bound.Port));
  accept.join();
  SocketClose(listener);
  core.Call("TAppLoginPlugin", 3, {});
  // The peer: the same request and reply bytes over a plain echo.
  TObjHolder request(BuildTransportMessage("Echo", 1, {TMakerValue(int32_t{5})}, 1, false, "", false));
  TObjHolder reply(BuildTransportMessage("Echo", 1, {TMakerValue(int32_t{5})}, 1, true, "", false));
  const size_t request_size = static_cast<size_t>(CellSize(request.get()));
  const size_t reply_size = static_cast<size_t>(CellSize(reply.get()));
  auto [echo_end, peer] = LoopbackPair();
  std::thread echo([&, echo_sock = echo_end] {
    std::vector<uint8_t> in(request_size);
    while (RecvAll(echo_sock, in.data(), in.size()))
      if (!SocketSendAll(echo_sock, reply.get(), reply_size)) break;
  });
  int64_t sum = 0;
  std::vector<uint8_t> back(reply_size);
  bench::Alternate(
      state, 11,
      [&] {
        for (int i = 0; i < kCalls; ++i) sum += core.Call("Echo", 1, {TMakerValue(int32_t{i})}).GetInt(1);
        return kCalls;
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          SocketSendAll(peer, request.get(), request_size);
          RecvAll(peer, back.data(), back.size());
          sum += back[4];
        }
        return kCalls;
      });
  bench::Keep(sum);
  state.counters["ops_per_s"] = 1e9 / state.counters["ours_ns"];
  core.Disconnect();
  server.reset();
  SocketShutdown(peer);
  SocketClose(peer);
  echo.join();
  SocketClose(echo_end);
}
BENCHMARK(BM_RemoteCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MegaCell(benchmark::State& state) {
  SocketStartup();
  std::vector<uint8_t> payload(kMegaCell - 4);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31);
  TCellHolder cell(CellCreate(ctFlags, payload.data(), static_cast<int32_t>(payload.size())));
  TCellHolder ack(IntCell(1));
  const size_t ack_size = static_cast<size_t>(CellSize(ack.get()));
  // Ours: the client socket sends, the server's reader takes whole cells and acknowledges each.
  auto [server_end, client_end] = LoopbackPair();
  TTransportClient client;
  client.Attach(client_end, TSockAddr{});
  TTransportClient reader;
  reader.Attach(server_end, TSockAddr{});
  std::thread ours_reader([&] {
    for (;;) {
      TCellHolder got(reader.ReceiveCell());
      if (got.get() == nullptr) break;
      reader.SendCell(ack.get());
    }
  });
  // The peer: the same bytes over plain sockets.
  auto [peer_server, peer_client] = LoopbackPair();
  std::thread peer_reader([&, sock = peer_server] {
    std::vector<uint8_t> in(kMegaCell);
    while (RecvAll(sock, in.data(), in.size()))
      if (!SocketSendAll(sock, ack.get(), ack_size)) break;
  });
  std::vector<uint8_t> back(ack_size);
  int64_t sum = 0;
  bench::Alternate(
      state, 11,
      [&] {
        for (int i = 0; i < kCells; ++i) {
          client.SendCell(cell.get());
          TCellHolder got(client.ReceiveCell());
          sum += CellToInt(got.get());
        }
        return kCells;
      },
      [&] {
        for (int i = 0; i < kCells; ++i) {
          SocketSendAll(peer_client, cell.get(), static_cast<size_t>(kMegaCell));
          RecvAll(peer_client, back.data(), back.size());
          sum += back[4];
        }
        return kCells;
      });
  bench::Keep(sum);
  state.counters["cells_per_s"] = 1e9 / state.counters["ours_ns"];
  client.Disconnect();
  ours_reader.join();
  SocketShutdown(peer_client);
  peer_reader.join();
  SocketClose(peer_client);
  SocketClose(peer_server);
}
BENCHMARK(BM_MegaCell)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
