// Kills a writer process at random moments and checks that every version it reported committed is
// there, byte for byte, and nothing of a later one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "storage/personal/data_store.h"
#include "storage/personal/transact_store.h"
#include "storage/personal/unitary_store.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::personal {
namespace {

using testing::BlobBytes;
using testing::MakeObject;
using testing::MakeTransaction;
using testing::TakeBytes;
using testing::TStoreFolderTest;

constexpr int kKills = 200;

using testing::Mix;

// The identifiers the workload uses: 40 objects and 5 lists.
std::vector<TIDO> Universe() {
  std::vector<TIDO> ids;
  for (TIDO k = 1; k <= 40; ++k) ids.push_back(k);
  for (uint32_t k = 1; k <= 5; ++k) ids.push_back(MakeIDO(kIDOList, k));
  return ids;
}

// What version v does: writes these identifiers, and deletes one of them now and then.
struct TVersionPlan {
  std::vector<TIDO> writes;
  TIDO deleted = 0;
};

TVersionPlan Plan(uint32_t v) {
  static const std::vector<TIDO> universe = Universe();
  TVersionPlan plan;
  uint64_t h = Mix(v);
  int count = 1 + static_cast<int>(h % 6);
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

std::string Payload(uint64_t key) {
  std::string text(8 + Mix(key) % 3000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(Mix(key * 131 + i / 8) >> (i % 8 * 8));
  return text;
}

// The object as version v writes it, stamped with v.
PObj VersionObject(uint32_t v, TIDO ido) {
  return MakeObject(ido, Payload((static_cast<uint64_t>(v) << 32) | ido), v);
}

PObj VersionTransaction(int32_t id) {
  return MakeTransaction(id, Payload(0xFFFF0000ull + static_cast<uint64_t>(id)));
}

// The packed bytes of a blob made for a comparison; the blob is freed.
std::string PackedBytes(PObj obj) {
  TObjHolder holder(obj);
  return BlobBytes(obj);
}

enum class TKind { Unitary, File };

std::unique_ptr<TCustomDataStore> OpenStore(TKind kind, const std::string& dir) {
  if (kind == TKind::Unitary) return std::make_unique<TUnitaryStore>(dir + "SDataStore.qxb");
  return std::make_unique<TFileStore>(dir + "SDataStore.qxb");
}

// The writer: the journal first, then the version, as the service stores a transaction; reports
// each committed version on the pipe. Runs until it is killed.
[[noreturn]] void RunWriter(TKind kind, const std::string& dir, int report) {
  try {
    std::unique_ptr<TCustomDataStore> store = OpenStore(kind, dir);
    TUnitaryTransactStore journal(dir + "STransactStore.qxt");
    // A transaction journalled without its version: the service would re-execute it.
    if (static_cast<uint32_t>(journal.LastID()) > store->DBState)
      journal.TruncateAfter(static_cast<int32_t>(store->DBState));
    for (;;) {
      uint32_t v = store->DBState + 1;
      TObjHolder t(VersionTransaction(static_cast<int32_t>(v)));
      journal.Write(static_cast<int32_t>(v), t.get(), false);
      TVersionPlan plan = Plan(v);
      store->BeginVersion();
      for (TIDO ido : plan.writes) {
        TObjHolder obj(VersionObject(v, ido));
        store->WriteStamped(ido, obj.get());
      }
      if (plan.deleted != 0) store->DeleteObject(plan.deleted);
      store->CommitVersion();
      if (::write(report, &v, 4) != 4) ::_exit(3);
      if (v % 50 == 0) journal.Compact();
      if (v % 20 == 0) store->Reassemble();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer failed: %s\n", e.what());
  }
  ::_exit(2);
}

class CrashTest : public TStoreFolderTest<::testing::TestWithParam<TKind>> {};

TEST_P(CrashTest, EveryReportedVersionSurvivesAKill) {
  const TKind kind = GetParam();
  const std::vector<TIDO> universe = Universe();
  // What the data must hold: for each identifier the bytes of its newest write up to `known`.
  std::map<TIDO, std::string> expected;
  uint32_t known = 0;
  uint32_t reported = 0;
  std::mt19937 random(20240611u + static_cast<unsigned>(kind));
  std::uniform_int_distribution<int> delay_us(0, 30000);

  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      RunWriter(kind, dir_, fds[1]);
    }
    ::close(fds[1]);
    uint32_t v = 0;
    // The first round waits for one reported commit, so that a loaded machine that is slow to start
    // the writer still tests a kill after a commit; the other rounds kill at random.
    if (round == 0 && ::read(fds[0], &v, 4) == 4) reported = v;
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    while (::read(fds[0], &v, 4) == 4) reported = v;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";

    std::unique_ptr<TCustomDataStore> store = OpenStore(kind, dir_);
    const uint32_t d = store->DBState;
    // A commit may finish just before the kill, its report unsent.
    ASSERT_GE(d, std::max(reported, known));
    ASSERT_LE(d, std::max(reported, known) + 1);
    for (; known < d; ) {
      ++known;
      TVersionPlan plan = Plan(known);
      for (TIDO ido : plan.writes) expected[ido] = PackedBytes(VersionObject(known, ido));
      if (plan.deleted != 0 && kind == TKind::File) expected.erase(plan.deleted);
    }
    for (TIDO ido : universe) {
      auto it = expected.find(ido);
      std::string want = it == expected.end() ? "<nil>" : it->second;
      std::string got = "<nil>";
      try {
        got = TakeBytes(store->ReadObject(ido));
      } catch (const EInOutError& e) {
        if (kind != TKind::File || e.ErrorCode() != ENOENT) throw;  // never written: no file
      }
      ASSERT_TRUE(got == want) << "IDO " << ido << " at version " << d << ": read " << got.size()
                               << " bytes, expected " << want.size();
    }
    if (kind == TKind::Unitary) {
      auto& unitary = static_cast<TUnitaryStore&>(*store);
      ASSERT_EQ(unitary.CommittedLength(), FileSize(unitary.DataFileName())) << "a tail was left";
    } else {
      ASSERT_FALSE(FileExists(dir_ + "SDataStore.qxb/commit"));
      ASSERT_FALSE(FileExists(dir_ + "SDataStore.qxb/commit.tmp"));
    }

    TUnitaryTransactStore journal(dir_ + "STransactStore.qxt");
    const int32_t last = journal.LastID();
    ASSERT_GE(static_cast<uint32_t>(last), d);
    ASSERT_LE(static_cast<uint32_t>(last), d + 1);
    int32_t id = 0;
    int32_t previous = 0;
    int64_t end = kJournalHeadSize;
    while (journal.ReadNext(id)) {
      if (previous != 0) {
        ASSERT_EQ(id, previous + 1);
      }
      ASSERT_TRUE(BlobBytes(journal.Current()) == PackedBytes(VersionTransaction(id))) << "transaction " << id;
      end += CellSize(journal.Current());
      previous = id;
    }
    ASSERT_EQ(previous, last);
    ASSERT_EQ(end, FileSize(dir_ + "STransactStore.qxt")) << "a journal tail was left";
  }
  EXPECT_GT(reported, 0u) << "the writer never committed";
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashTest, ::testing::Values(TKind::Unitary, TKind::File),
                         [](const ::testing::TestParamInfo<TKind>& param_info) {
                           return param_info.param == TKind::Unitary ? std::string("Unitary") : std::string("File");
                         });

}  // namespace
}  // namespace qx::personal
