// Shared by the enterprise engine tests: an engine over the in-memory store with small, fast
// parameters, and helpers that read and change the value objects of the personal service tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <memory>

#include "platform/tests/test_support.h"
#include "storage/enterprise/memory_store.h"
#include "storage/enterprise/service_control.h"
#include "storage/tests/personal_service_fixture.h"

namespace qx::enterprise::testing {

using qx::personal::testing::MakeValueObj;
using qx::personal::testing::ValueOf;

inline TServiceParameters SmallParameters() {
  TServiceParameters p;
  p.CATableSize = 4096;
  p.SessionCount = 5;
  p.WaitGetObject = 100;
  p.WaitOpenSession = 100;
  p.WaitCloseTS = 50;
  p.CHSize = 1 << 20;
  p.CHStaticObjMaxSize = 4096;
  p.Loaded = true;
  return p;
}

// A running engine; the store it made stays reachable through Store.
class TEngine {
public:
  explicit TEngine(const TServiceParameters& parameters = SmallParameters(),
                   std::function<void(TMemoryStoreData&)> prepare = nullptr) {
    if (prepare) prepare(*Data);
    control = std::make_unique<TServiceControl>([this] {
      auto store = std::make_unique<TMemoryQXStore>(Data);
      Store = store.get();
      return store;
    });
    control->Init(parameters);
  }

  // The value stored under the IDO (also after the engine freed its store); 0 when none.
  uint32_t StoredValue(TIDO ido) const {
    TObjHolder blob(TMemoryQXStore(Data).StoredCopy(ido));
    return ValueOf(blob.get());
  }
  bool IsStored(TIDO ido) const { return TMemoryQXStore(Data).DoObjExists(ido); }
  // Waits (up to 10 s) until the writer has stored the datum.
  bool WaitStored(TIDO ido) const {
    for (int i = 0; i < 10000 && !IsStored(ido); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return IsStored(ido);
  }

  // Commits one write session that puts the value under the IDO (a new object when ido is 0).
  TIDO Commit(TIDO ido, uint32_t value) {
    TWriteState write(control.get());
    if (ido == 0) ido = write.NewIDO(kIDOObject);
    TObjHolder blob(MakeValueObj(ido, value));
    write.ObjPut(ido, blob.get(), true);
    write.Apply();
    return ido;
  }

  // The value the session sees; 0 when the datum does not exist there.
  static uint32_t Read(TState& session, TIDO ido) {
    TObjAccess* cell = session.GetObject(ido);
    if (cell == nullptr) return 0;
    uint32_t value = ValueOf(cell->GetObj());
    cell->Release();
    return value;
  }

  // Changes the value in the session through its own copy.
  static void Change(TState& session, TIDO ido, uint32_t value) {
    TObjAccess* cell = session.GetObject(ido);
    cell->BeginModify();
    // The value and its filler, as MakeValueObj lays them out, in the session's own copy.
    PObj own = cell->GetObj();
    uint8_t* info = ObjInfoData(own);
    const int32_t filler = CellDataSize(ObjInfoCell(own)) - qx::personal::testing::kValueOffset - 4;
    PutLE32(info + qx::personal::testing::kValueOffset, value);
    for (int32_t i = 0; i < filler; ++i)
      info[qx::personal::testing::kValueOffset + 4 + i] = static_cast<uint8_t>(value * 31 + i);
    cell->Release();
  }

  TStateTable& States() { return *control->StateTable; }
  TControlAccessTable& Cells() { return *control->CellTable; }

  std::shared_ptr<TMemoryStoreData> Data = std::make_shared<TMemoryStoreData>();
  std::unique_ptr<TServiceControl> control;
  TMemoryQXStore* Store = nullptr;  // while the engine runs
};

// The error code of what f raises; 0 when it raises nothing or something else.
template <class F>
int32_t ServiceCode(F&& f) {
  try {
    f();
  } catch (const EQXService& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace qx::enterprise::testing
