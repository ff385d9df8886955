// Calls through the transport of named handlers: a call with three parameters to a handler on the
// other end of the in-memory pair of the runtime's tests, which answers one field, against its
// floor, building and packing the same request message alone. Counters: ours_ns (one call),
// peer_ns (one message built and packed), ratio = peer_ns / ours_ns, calls_per_s.
#include <benchmark/benchmark.h>

#include "bench/alternate.h"
#include "foundation/cells/blob.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/transport/transport.h"

namespace qx {
namespace {

constexpr int kCalls = 20000;

class TEcho : public TObject {
public:
  void Handle(int32_t, TObjMaker& params, TObjMaker* reply) { reply->PutInt(1, params.GetInt(1) + 1); }
};

void BM_TransportCall(benchmark::State& state) {
  TMemoryTransport client(nullptr), server(nullptr);
  TMemoryTransport::Join(client, server);
  TEcho echo;
  server.RegisterHandler("Echo", MessageHandler<&TEcho::Handle>(&echo));
  int64_t sum = 0;
  bench::Alternate(
      state, 15,
      [&] {
        for (int i = 0; i < kCalls; ++i) sum += client.Call("Echo", 7, {i, true, "текст"}).GetInt(1);
        return kCalls;
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          const TMakerValue params[] = {i, true, "текст"};
          PObj message = BuildTransportMessage("Echo", 7, params, client.LastCallId + 1, false, "", false);
          bench::Keep(message);
          ObjFree(message);
        }
        return kCalls;
      });
  bench::Keep(sum);
  state.counters["calls_per_s"] = 1e9 / state.counters["ours_ns"];
}
BENCHMARK(BM_TransportCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
