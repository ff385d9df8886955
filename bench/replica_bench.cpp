// Replicated records: 1,000 field changes put into a replicated record inside one update block,
// sent as one batch and applied by the peer record on the other end of the in-memory pair of
// transports, against its floor, putting the same cells into a plain TObjMaker record. Half the
// fields are integers at the root, half texts in a nested record viewed by a child cursor.
// Counters: ours_ns and peer_ns per field change, ratio = peer_ns / ours_ns, fields_per_s.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "foundation/components/obj_maker.h"
#include "runtime/records/distributed_maker.h"
#include "runtime/tests/memory_transport.h"

namespace qx {
namespace {

constexpr int kFields = 1000;
constexpr int kRounds = 31;

void GiveBlob(TObjMaker& maker) {
  maker.OwnsObj = true;
  maker.NewObj(ctObject, 0, false);
}

// One side's 1,000 changes, each value new in every round.
template <class Maker>
void PutFields(Maker& root, Maker& child, int round, const std::vector<std::string>& texts) {
  for (int i = 1; i <= kFields / 2; ++i) {
    root.PutInt(i, round * kFields + i);
    child.PutStr(i, texts[static_cast<size_t>((i + round) % texts.size())]);
  }
}

void BM_ReplicaBatch(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 97; ++i) texts.push_back("значение поля " + std::to_string(i));
  TMemoryTransport client(nullptr), server(nullptr);
  TMemoryTransport::Join(client, server);
  std::unique_ptr<TDistributedMaker> ours, ours_child, peer_record;
  std::unique_ptr<TObjMaker> plain, plain_child;
  int round = 0;
  int64_t check = 0;
  bench::AlternateWithSetup(
      state, kRounds,
      [&] {
        ours_child.reset();
        ours.reset();
        peer_record.reset();
        ours = std::make_unique<TDistributedMaker>();
        GiveBlob(*ours);
        ours->SetTransport(&client);
        ours->SetOwnName("Клиент");
        ours->RemoteName = "Сервер";
        peer_record = std::make_unique<TDistributedMaker>();
        GiveBlob(*peer_record);
        peer_record->SetTransport(&server);
        peer_record->SetOwnName("Сервер");
        peer_record->RemoteName = "Клиент";
        ours_child = std::make_unique<TDistributedMaker>();
        ours_child->Attach(ours.get(), kFields / 2 + 1, 0);
        ++round;
      },
      [&] {
        ours->BeginUpdate();
        PutFields(*ours, *ours_child, round, texts);
        ours->EndUpdate();
        server.ProcessMessages();
        check += peer_record->GetInt(kFields / 2);
        return kFields;
      },
      [&] {
        plain_child.reset();
        plain = std::make_unique<TObjMaker>();
        GiveBlob(*plain);
        plain_child = std::make_unique<TObjMaker>();
        plain_child->Attach(plain.get(), kFields / 2 + 1, 0);
        ++round;
      },
      [&] {
        PutFields(*plain, *plain_child, round, texts);
        check += plain->GetInt(kFields / 2);
        return kFields;
      });
  bench::Keep(check);
  if (!server.LoopErrors.empty()) state.SkipWithError(server.LoopErrors.front().c_str());
  state.counters["fields_per_s"] = 1e9 / state.counters["ours_ns"];
  ours_child.reset();
  ours.reset();
  peer_record.reset();
}
BENCHMARK(BM_ReplicaBatch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
