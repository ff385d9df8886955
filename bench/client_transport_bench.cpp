// The client application's in-process transports against the least the same work can cost, in the
// same run (offscreen).
//
// BM_LocalCall: a call between two endpoints on the core transport in local mode, as a client
// plug-in calls its server half (request built, dispatched nested, reply built and read). Peer:
// a direct call doing the same work: the same request message built, read as the dispatch reads
// it, the same handler run, the same reply message built and read by the caller. Both sides' sums
// of the answers are compared.
//
// BM_LoopBackPost: posts to an object's own name on the loop-back transport, handled by the
// application window's loop. Peer: the same message built and posted as a queued call to a
// receiver that reads and dispatches it the same way, all handled by Qt's loop.
//
// Counters: ours_ns and peer_ns per operation, ratio = peer_ns / ours_ns (above 1: ours faster),
// ops_per_s.
#include <benchmark/benchmark.h>

#include "bench/alternate.h"
#include "foundation/cells/blob.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"
#include "runtime/transport/client_transports.h"

namespace qx {
namespace {

constexpr int kCalls = 20000;
constexpr int kPosts = 20000;

char g_arg0[] = "client_transport_bench";
char* g_argv[] = {g_arg0, nullptr};
int g_argc = 1;

// The handler both sides run: reads three parameters, answers one field.
class TEcho : public TObject {
public:
  void Handle(int32_t, TObjMaker& params, TObjMaker* reply) {
    const int32_t value = params.GetInt(1) + static_cast<int32_t>(params.GetStr(3).size());
    if (reply != nullptr)
      reply->PutInt(1, value + 1);
    else
      Sum += value;
  }
  int64_t Sum = 0;
};

// The UI, the hub and both transports as the client application wires them.
struct TWorld {
  TWorld() {
    StartUI(g_argc, g_argv);
    AppSignalsInitialize();
    connections.reset(TSignalConnections::CreateFor(&receiver));
    connections->Connect(AppSignals()->MessageSignal(), SignalMethod<&TReceiver::Message>(&receiver));
    receiver.core = &core;
    receiver.loop_back = &loop_back;
    core.Local = true;
  }
  struct TReceiver : TObject {
    void Message(TObject*, intptr_t param) {
      auto* record = reinterpret_cast<TAppMessage*>(param);
      RouteAppMessage(loop_back, core, *record->Msg, record->Handled);
    }
    TClientCoreTransport* core = nullptr;
    TLoobBackTransport* loop_back = nullptr;
  } receiver;
  TClientCoreTransport core{nullptr};
  TLoobBackTransport loop_back{nullptr};
  std::unique_ptr<TSignalConnections> connections;
};

// One for the whole run: Qt starts once per process.
TWorld& World() {
  static TWorld* world = new TWorld;
  return *world;
}

// The peer's receiver: reads the packed message as Dispatch does and runs the handler.
void Serve(TEcho& echo, PObj message, PObj* reply_out) {
  TObjHolder held(message);
  const TTransportMessageInfo info = ReadTransportMessage(held.get());
  TObjMaker params(held.get(), false);
  params.Down(tfParams);
  if (reply_out == nullptr) {
    echo.Handle(info.Command, params, nullptr);
    return;
  }
  TObjMaker reply(ObjCreate(kTransportMessageKind, 0), true);
  echo.Handle(info.Command, params, &reply);
  const TMakerValue result[] = {TMakerValue(static_cast<TObject*>(&reply))};
  *reply_out = BuildTransportMessage(info.HandlerName, info.Command, result, info.CallId, true, "", false);
}

void BM_LocalCall(benchmark::State& state) {
  TWorld& world = World();
  TEcho echo;
  TTransportConnection server(&world.core, MessageHandler<&TEcho::Handle>(&echo), "EchoCl", "EchoSrv");
  TTransportConnection client(&world.core, TMessageHandler{}, "EchoSrv", "EchoCl");
  int64_t ours_sum = 0;
  int64_t peer_sum = 0;
  int32_t call_id = 0;
  bench::Alternate(
      state, 15,
      [&] {
        for (int i = 0; i < kCalls; ++i) ours_sum += client.Call(7, {i, true, "текст"}).GetInt(1);
        return kCalls;
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          const TMakerValue params[] = {i, true, "текст"};
          call_id = NextCallId(call_id);
          PObj request = BuildTransportMessage("EchoSrv", 7, params, call_id, false, "", false);
          PObj reply = nullptr;
          Serve(echo, request, &reply);
          TObjHolder held(reply);
          TObjMaker result(held.get(), false);
          result.Down(tfParams);
          peer_sum += result.GetInt(1);
        }
        return kCalls;
      });
  if (ours_sum != peer_sum) state.SkipWithError("the two sides answered differently");
  state.counters["ops_per_s"] = 1e9 / state.counters["ours_ns"];
}
BENCHMARK(BM_LocalCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoopBackPost(benchmark::State& state) {
  TWorld& world = World();
  TEcho echo;
  world.loop_back.RegisterObject(&echo, MessageHandler<&TEcho::Handle>(&echo));
  bench::Alternate(
      state, 15,
      [&] {
        for (int i = 0; i < kPosts; ++i) world.loop_back.PostToObject(&echo, 7, {i, true, "текст"});
        Application->ProcessMessages();
        return kPosts;
      },
      [&] {
        const std::string name = TLoobBackTransport::NameOf(&echo);
        for (int i = 0; i < kPosts; ++i) {
          const TMakerValue params[] = {i, true, "текст"};
          PObj message = BuildTransportMessage(name, 7, params, 0, false, "", false);
          QueueCall([&echo, message] { Serve(echo, message, nullptr); });
        }
        ProcessQueuedCalls();
        return kPosts;
      });
  bench::Keep(echo.Sum);
  world.loop_back.UnregisterObject(&echo);
  state.counters["ops_per_s"] = 1e9 / state.counters["ours_ns"];
}
BENCHMARK(BM_LoopBackPost)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
