// One-attribute changes through the transaction engine on the personal store, durable: each change
// is one modify session (BeginModify, one value action through the data engine, EndModify(true)),
// so each is one transaction journalled and flushed and one new data version. Its peer is the raw
// object-service commit of the same store (a write session, one small object, the transaction
// record, commit), as the personal service's own benchmark measures it. The two run in alternating
// rounds in this one program, in real time (they wait on the disk).
//
// The data engine is the least one that writes stored values (no functionals), so the figure is the
// engine's own cost over the store: sessions, journalling, back-links and the commit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/service_bench_support.h"
#include "foundation/cells/blob.h"
#include "model/session/transaction_engine.h"
#include "model/tests/store_data_engine.h"
#include "model/transactions/actions.h"
#include "storage/personal/personal_service.h"

namespace qx {
namespace {

constexpr int32_t kSmall = 100;  // info bytes of the raw commit's object


void BM_EngineOneAttributeChange(benchmark::State& state) {
  bench::TPersonalBenchFolder folder{"qxtebench"};
  auto service = std::make_unique<personal::TPersonalObjectService>();
  service->Open();
  SetObjService(std::move(service));
  RegisterTransactionActions();
  {
    TTransactionEngine engine;
    testing::TStoreDataEngine data_engine;
    engine.BeginModify();
    TActionCreateNewObject create;
    create.SetTypeID(40);
    engine.ExecuteAction(create);
    engine.EndModify(true);
    const TIDO ido = static_cast<TIDO>(create.IDO);

    uint32_t value = 0;
    for (auto _ : state) {
      TActionSetAtomValue2 action;
      action.SetObject(TAtomDataAddr::CreateFor(ido));
      action.SetValue(testing::PathTo(5));
      uint8_t bytes[4];
      PutLE32(bytes, ++value);
      action.SetData(bytes, 4);
      engine.BeginModify();
      engine.ExecuteAction(action);
      engine.EndModify(true);
    }
  }
  SetObjService(nullptr);
  state.SetItemsProcessed(state.iterations());
}

void BM_RawServiceCommit(benchmark::State& state) {
  bench::TPersonalBenchFolder folder{"qxtebench"};
  personal::TPersonalObjectService service;
  service.Open();
  int32_t last_id = 0;
  uint32_t value = 0;
  for (auto _ : state) {
    std::unique_ptr<TWriteState2> session = service.NewWriteState();
    const TIDO ido = session->NewIDO(kIDOObject);
    PObj obj = ObjCreate(kStoredObjKind, kSmall);
    uint8_t* info = ObjInfoData(obj);
    std::memset(info, 0, kSmall);
    PutLE32(info + kObjHdrIDO, ido);
    PutLE32(info + kObjHeaderSize, ++value);
    session->ObjPut(ido, obj);
    ObjFree(obj);
    PObj transaction = ObjCreate(kStoredObjKind, kTransHeaderSize + 40);
    service.PutTransaction(++last_id, transaction, 0);
    ObjFree(transaction);
    CommitAndFree(session);
  }
  state.SetItemsProcessed(state.iterations());
}

// Alternating rounds: engine, raw, engine, raw, engine, raw.
const bool registered = [] {
  for (int round = 1; round <= 3; ++round) {
    const std::string suffix = "/round" + std::to_string(round);
    benchmark::RegisterBenchmark(("BM_EngineOneAttributeChange" + suffix).c_str(), BM_EngineOneAttributeChange)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(("BM_RawServiceCommit" + suffix).c_str(), BM_RawServiceCommit)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(2.0);
  }
  return true;
}();

}  // namespace
}  // namespace qx
