// Shared by the personal engine's power-cut tests: a workload of numbered versions over a data store
// and the journal (each version journalled first, then written and committed, as the service stores
// a transaction), and the check of a state a cut left.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/power_cut.h"
#include "storage/personal/data_store.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal::power_cut_testing {

enum class TStoreKind { Unitary, File };

inline std::string StoreKindName(TStoreKind kind) { return kind == TStoreKind::Unitary ? "Unitary" : "File"; }

using testing::Mix;

// The identifiers the workload uses: 30 objects and 4 lists.
inline const std::vector<TIDO>& Universe() {
  static const std::vector<TIDO> ids = [] {
    std::vector<TIDO> v;
    for (TIDO k = 1; k <= 30; ++k) v.push_back(k);
    for (uint32_t k = 1; k <= 4; ++k) v.push_back(MakeIDO(kIDOList, k));
    return v;
  }();
  return ids;
}

// What version v does: writes these identifiers, and deletes one of them now and then.
struct TVersionPlan {
  std::vector<TIDO> writes;
  TIDO deleted = 0;
};

inline TVersionPlan Plan(uint32_t v) {
  const std::vector<TIDO>& universe = Universe();
  TVersionPlan plan;
  uint64_t h = Mix(v);
  int count = 1 + static_cast<int>(h % 5);
  for (int i = 0; i < count; ++i) {
    TIDO ido = universe[Mix(h + static_cast<uint64_t>(i)) % universe.size()];
    bool seen = false;
    for (TIDO w : plan.writes) seen = seen || w == ido;
    if (!seen) plan.writes.push_back(ido);
  }
  if (h % 5 == 0) {
    TIDO ido = universe[Mix(h ^ 0xD1) % universe.size()];
    bool written = false;
    for (TIDO w : plan.writes) written = written || w == ido;
    if (!written) plan.deleted = ido;
  }
  return plan;
}

// Payloads of up to about 1.5 KB, so that records cross sector boundaries.
inline std::string Payload(uint64_t key) {
  std::string text(8 + Mix(key) % 1500, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(Mix(key * 131 + i / 8) >> (i % 8 * 8));
  return text;
}

inline PObj VersionObject(uint32_t v, TIDO ido) {
  return testing::MakeObject(ido, Payload((static_cast<uint64_t>(v) << 32) | ido), v);
}

inline PObj VersionTransaction(int32_t id) {
  return testing::MakeTransaction(id, Payload(0xFFFF0000ull + static_cast<uint64_t>(id)));
}

inline std::string PackedBytes(PObj obj) {
  TObjHolder holder(obj);
  return testing::BlobBytes(obj);
}

inline std::string StoreName(const std::string& folder) { return IncludeTrailingPathDelimiter(folder) + "SDataStore.qxb"; }
inline std::string JournalName(const std::string& folder) {
  return IncludeTrailingPathDelimiter(folder) + "STransactStore.qxt";
}

inline std::unique_ptr<TCustomDataStore> OpenStore(TStoreKind kind, const std::string& folder) {
  if (kind == TStoreKind::Unitary) return std::make_unique<TUnitaryStore>(StoreName(folder));
  return std::make_unique<TFileStore>(StoreName(folder));
}

// One version: journalled, written, committed; PowerCutAck once the commit returned.
inline void RunVersion(TCustomDataStore& store, TCustomTransactionStore& journal, uint32_t v) {
  TObjHolder t(VersionTransaction(static_cast<int32_t>(v)));
  journal.Write(static_cast<int32_t>(v), t.get(), false);
  TVersionPlan plan = Plan(v);
  store.BeginVersion();
  for (TIDO ido : plan.writes) {
    TObjHolder obj(VersionObject(v, ido));
    store.WriteStamped(ido, obj.get());
  }
  if (plan.deleted != 0) store.DeleteObject(plan.deleted);
  store.CommitVersion();
  PowerCutAck();
}

// Versions 1..versions, reopening the stores now and then and compacting and reassembling as the
// service does.
inline void RunStoreWorkload(TStoreKind kind, const std::string& folder, uint32_t versions) {
  std::unique_ptr<TCustomDataStore> store = OpenStore(kind, folder);
  auto journal = std::make_unique<TUnitaryTransactStore>(JournalName(folder));
  for (uint32_t v = store->DBState + 1; v <= versions; ++v) {
    RunVersion(*store, *journal, v);
    if (v % 25 == 0) journal->Compact();
    if (v % 20 == 0) store->Reassemble();
    if (v % 15 == 0) {
      store.reset();
      journal.reset();
      store = OpenStore(kind, folder);
      journal = std::make_unique<TUnitaryTransactStore>(JournalName(folder));
    }
  }
}

// The data of version d: for each identifier the bytes of its newest write.
inline std::map<TIDO, std::string> ExpectedData(TStoreKind kind, uint32_t d) {
  std::map<TIDO, std::string> expected;
  for (uint32_t v = 1; v <= d; ++v) {
    TVersionPlan plan = Plan(v);
    for (TIDO ido : plan.writes) expected[ido] = PackedBytes(VersionObject(v, ido));
    if (plan.deleted != 0 && kind == TStoreKind::File) expected.erase(plan.deleted);
  }
  return expected;
}

// The data a store holds must be exactly that of its DBState, d, which is acked or acked + 1.
inline std::string CheckData(TStoreKind kind, TCustomDataStore& store, int64_t acked) {
  const uint32_t d = store.DBState;
  if (d < acked || d > acked + 1)
    return "DBState " + std::to_string(d) + " after " + std::to_string(acked) + " versions returned";
  std::map<TIDO, std::string> expected = ExpectedData(kind, d);
  for (TIDO ido : Universe()) {
    auto it = expected.find(ido);
    std::string want = it == expected.end() ? "<nil>" : it->second;
    std::string got = "<nil>";
    try {
      got = testing::TakeBytes(store.ReadObject(ido));
    } catch (const EInOutError& e) {
      if (kind != TStoreKind::File || e.ErrorCode() != ENOENT) throw;  // never written: no file
    }
    if (got != want)
      return "IDO " + std::to_string(ido) + " at version " + std::to_string(d) + ": read " +
             std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size());
  }
  return "";
}

// The journal must hold consecutive, whole records up to last, with last at d or d + 1.
inline std::string CheckJournal(const std::string& folder, uint32_t d) {
  TUnitaryTransactStore journal(JournalName(folder));
  const int32_t last = journal.LastID();
  if (static_cast<uint32_t>(last) < d || static_cast<uint32_t>(last) > d + 1)
    return "journal ends at " + std::to_string(last) + " with the data at " + std::to_string(d);
  int32_t id = 0;
  int32_t previous = 0;
  int64_t end = kJournalHeadSize;
  while (journal.ReadNext(id)) {
    if (previous != 0 && id != previous + 1) return "journal skips from " + std::to_string(previous) + " to " + std::to_string(id);
    if (testing::BlobBytes(journal.Current()) != PackedBytes(VersionTransaction(id)))
      return "journal record " + std::to_string(id) + " differs";
    end += CellSize(journal.Current());
    previous = id;
  }
  if (previous != last) return "journal reads to " + std::to_string(previous) + ", names " + std::to_string(last);
  if (end != FileSize(JournalName(folder))) return "a journal tail was left";
  return "";
}

inline std::string CheckStore(TStoreKind kind, const std::string& folder, int64_t acked) {
  uint32_t d;
  {
    std::unique_ptr<TCustomDataStore> store = OpenStore(kind, folder);
    std::string problem = CheckData(kind, *store, acked);
    if (!problem.empty()) return problem;
    d = store->DBState;
    if (kind == TStoreKind::Unitary) {
      auto& unitary = static_cast<TUnitaryStore&>(*store);
      if (unitary.CommittedLength() != FileSize(unitary.DataFileName())) return "a data tail was left";
    } else if (FileExists(StoreName(folder) + "/commit") || FileExists(StoreName(folder) + "/commit.tmp")) {
      return "a redo file was left";
    }
  }
  // Opened a second time (the index saved by the first open is used now) the data must not change.
  {
    std::unique_ptr<TCustomDataStore> store = OpenStore(kind, folder);
    if (store->DBState != d) return "DBState changed on the second open";
    std::string problem = CheckData(kind, *store, static_cast<int64_t>(d));
    if (!problem.empty()) return "second open: " + problem;
  }
  return CheckJournal(folder, d);
}

inline std::string FailureText(const TPowerCutReport& report) {
  std::string text = std::to_string(report.failure_count) + " of " + std::to_string(report.states) + " states failed";
  for (const std::string& f : report.failures) text += "\n  " + f;
  return text;
}

// The figures go to the test's output and its XML properties.
inline void RecordPowerCutFigures(const TPowerCutReport& report) {
  ::testing::Test::RecordProperty("sync_points", std::to_string(report.sync_points));
  ::testing::Test::RecordProperty("cuts", std::to_string(report.cuts));
  ::testing::Test::RecordProperty("states", std::to_string(report.states));
  std::printf("power cut: %lld sync points, %lld cuts, %lld states\n", static_cast<long long>(report.sync_points),
              static_cast<long long>(report.cuts), static_cast<long long>(report.states));
}

}  // namespace qx::personal::power_cut_testing
