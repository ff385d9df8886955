/*
 * Checks a simulator of power cuts and then the harness that runs whole workloads through it.
 * Start takes the root folder's present state as durable; later writes, renames and deletions stay
 * at risk until the matching file or folder is synced. Materialise builds the tree a cut could
 * leave: seed 0 drops what is unsynced, seed 1 keeps it, and other seeds pick something between.
 * Most fixture tests change the root, cut, sync and cut again to see which sync made which change
 * durable. The last tests hand a workload and a check to RunPowerCuts, which makes the cuts
 * itself.
 */
#include "platform/power_cut.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/mapping.h"
#include "platform/streams.h"

namespace qx {
namespace {

// A missing file reads as an empty string, the same as an empty file; tests that must tell them
// apart ask FileExists too.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PowerCutTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("qxpcut");
    // The recorded root is a subfolder, so cut results and source files can lie beside it in dir_
    // without being recorded themselves.
    root_ = dir_ + "root/";
    ASSERT_TRUE(ForceDirectories(root_));
  }
  void TearDown() override {
    // The simulator is reached through static calls and is not owned by the fixture, so it is
    // stopped here, before the folder it records is removed.
    TPowerCut::Stop();
    std::filesystem::remove_all(dir_);
  }

  // The state a cut now leaves with the seed, in a folder of its own.
  std::string Cut(uint64_t seed) {
    // The number grows with each call, so two cuts with the same seed get separate folders and can
    // be compared.
    std::string folder = dir_ + "cut" + std::to_string(++cuts_) + "/";
    TPowerCut::Materialise(folder, seed);
    return folder;
  }

  // Overwrites part of an existing file and leaves the rest alone. There is no Flush, so the bytes
  // stay unsynced until the test syncs them.
  static void Write(const std::string& path, int64_t at, const std::string& bytes) {
    TFileStream f(path, fmOpenReadWrite);
    f.Seek(at, soBeginning);
    f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }

  std::string dir_, root_;
  int cuts_ = 0;
};

TEST_F(PowerCutTest, SyncedBytesStayAndUnsyncedOnesGoOrStay) {
  const std::string path = root_ + "f";
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("synced", 6);
  }
  TPowerCut::Start(root_);  // what is there counts as durable
  Write(path, 6, "+later");
  EXPECT_EQ(ReadAll(Cut(0) + "f"), "synced");        // nothing unsynced kept
  EXPECT_EQ(ReadAll(Cut(1) + "f"), "synced+later");  // everything kept, as a kill leaves it
  SyncFile(path);
  EXPECT_EQ(ReadAll(Cut(0) + "f"), "synced+later");
}

TEST_F(PowerCutTest, UnsyncedWritesTearAtSectorsOnly) {
  const std::string path = root_ + "f";
  {
    TFileStream f(path, fmCreate);
    std::string zeros(4096, '0');
    f.WriteBuffer(zeros.data(), 4096);
  }
  TPowerCut::Start(root_);
  // 3000 bytes from 300: sectors 0..6 touched, the first and last ones in part.
  Write(path, 300, std::string(3000, 'x'));
  std::set<std::string> seen;
  // Starts at 2 because 0 and 1 are the fixed extremes. The whole and the lost outcome, expected
  // below, must therefore also turn up among the mixed seeds.
  for (uint64_t seed = 2; seed < 60; ++seed) {
    std::string got = ReadAll(Cut(seed) + "f");
    ASSERT_EQ(got.size(), 4096u);
    std::string pattern;
    for (size_t sector = 0; sector < 8; ++sector) {
      // Cuts each sector down to the part the write touched: sector 0 gives bytes 300 to 511,
      // sector 6 gives 3072 to 3299, and sector 7 gives nothing and is skipped. Hence the patterns
      // have seven letters.
      size_t from = std::max<size_t>(sector * 512, 300), to = std::min<size_t>(sector * 512 + 512, 3300);
      if (from >= to) continue;
      std::string piece = got.substr(from, to - from);
      bool all_new = piece == std::string(piece.size(), 'x');
      bool all_old = piece == std::string(piece.size(), '0');
      ASSERT_TRUE(all_new || all_old) << "sector " << sector << " seed " << seed;
      pattern += all_new ? 'n' : 'o';
    }
    seen.insert(pattern);
  }
  EXPECT_TRUE(seen.count("nnnnnnn")) << "kept whole";
  EXPECT_TRUE(seen.count("ooooooo")) << "lost";
  // Two of the patterns are the whole and the lost one, so more than three means at least two real
  // tears.
  EXPECT_GT(seen.size(), 3u) << "torn in several ways";
}

TEST_F(PowerCutTest, SameSeedSameState) {
  const std::string path = root_ + "f";
  TPowerCut::Start(root_);
  { TFileStream f(path, fmCreate); }
  // Makes the name durable. Without it a cut could drop the file, and two missing files would
  // compare equal as empty strings.
  SyncDirectory(root_);
  // Each write of 900 bytes starts 700 after the one before, so neighbours overlap by 200 bytes
  // and the outcome depends on which of them were kept.
  for (int i = 0; i < 20; ++i) Write(path, i * 700, std::string(900, static_cast<char>('a' + i)));
  for (uint64_t seed : {2u, 7u, 12345u}) EXPECT_EQ(ReadAll(Cut(seed) + "f"), ReadAll(Cut(seed) + "f"));
}

TEST_F(PowerCutTest, NewFileNeedsItsFolderSynced) {
  TPowerCut::Start(root_);
  {
    TFileStream f(root_ + "new", fmCreate);
    f.WriteBuffer("data", 4);
    f.Flush();  // the content is durable, the name is not
  }
  EXPECT_FALSE(FileExists(Cut(0) + "new"));
  EXPECT_EQ(ReadAll(Cut(1) + "new"), "data");
  // No content is written here; syncing the folder alone is enough to bring the file back under
  // seed 0.
  SyncDirectory(root_);
  EXPECT_EQ(ReadAll(Cut(0) + "new"), "data");
}

TEST_F(PowerCutTest, RenamesSurviveAsAPrefixUntilTheFolderIsSynced) {
  TPowerCut::Start(root_);
  WriteFileAtomic(root_ + "a", "A");  // synced, renamed, folder synced
  WriteFileAtomic(root_ + "b", "B");
  ASSERT_TRUE(RenameFile(root_ + "a", root_ + "c"));
  ASSERT_TRUE(RenameFile(root_ + "b", root_ + "a"));
  std::set<std::string> states;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    std::string cut = Cut(seed);
    // The state reads as a|b|c, with a blank for a missing file. After the first rename it is
    // "|B|A"; the second one alone would give "B||", with A lost.
    states.insert(ReadAll(cut + "a") + "|" + ReadAll(cut + "b") + "|" + ReadAll(cut + "c"));
  }
  // Before both, after the first, after both; never the second without the first.
  EXPECT_EQ(states, (std::set<std::string>{"A|B|", "|B|A", "B||A"}));
  SyncDirectory(root_);
  std::string cut = Cut(0);
  EXPECT_EQ(ReadAll(cut + "a"), "B");
  EXPECT_FALSE(FileExists(cut + "b"));
  EXPECT_EQ(ReadAll(cut + "c"), "A");
}

TEST_F(PowerCutTest, NewFolderAndWhatItHoldsNeedTheParentSynced) {
  TPowerCut::Start(root_);
  ASSERT_TRUE(CreateDir(root_ + "sub"));
  WriteFileAtomic(root_ + "sub/f", "x");  // syncs sub, not root
  EXPECT_FALSE(DirectoryExists(Cut(0) + "sub"));
  // The file was already durable inside sub, but sub had no durable entry in its parent. One sync
  // of the parent brings back both.
  SyncDirectory(root_);
  EXPECT_EQ(ReadAll(Cut(0) + "sub/f"), "x");
}

// A store opened in folders it makes itself loses everything with them unless they are durable.
TEST_F(PowerCutTest, ForceDirectoriesMakesItsFoldersDurable) {
  TPowerCut::Start(root_);
  // WriteFileAtomic below syncs just the innermost folder, so the entries for a, b and c must have
  // been synced in this call.
  ASSERT_TRUE(ForceDirectories(root_ + "a/b/c"));
  WriteFileAtomic(root_ + "a/b/c/f", "x");
  EXPECT_EQ(ReadAll(Cut(0) + "a/b/c/f"), "x");
}

TEST_F(PowerCutTest, DeletionsNeedTheFolderSyncedAndCopiesAreDurable) {
  // Written before Start, so the file belongs to the durable state from which the deletion is
  // later undone.
  WriteFileAtomic(root_ + "old", "kept");
  WriteFileAtomic(dir_ + "source", "copied");
  TPowerCut::Start(root_);
  ASSERT_TRUE(DeleteFile(root_ + "old"));
  EXPECT_EQ(ReadAll(Cut(0) + "old"), "kept");  // the deletion may be undone
  ASSERT_TRUE(CopyFile(dir_ + "source", root_ + "copy", false));  // syncs the copy and its folder
  std::string cut = Cut(0);
  EXPECT_FALSE(FileExists(cut + "old"));  // the folder sync made the deletion durable too
  EXPECT_EQ(ReadAll(cut + "copy"), "copied");
}

TEST_F(PowerCutTest, MappedWritesCountOnlyOnceFlushed) {
  const std::string path = root_ + "m";
  TPowerCut::Start(root_);
  TFileMapping map;
  map.Open(path, 1024);
  // The folder sync makes the name durable and the flush after it the 1024 zero bytes, so only the
  // bytes copied in next are at risk.
  SyncDirectory(root_);
  map.Flush();
  std::memcpy(map.Data() + 600, "mapped", 6);
  EXPECT_EQ(ReadAll(Cut(0) + "m"), std::string(1024, '\0'));
  // The bytes went in through memory with no write call, and a cut that keeps everything must
  // still find them.
  EXPECT_EQ(ReadAll(Cut(1) + "m").substr(600, 6), "mapped");
  map.Flush();
  EXPECT_EQ(ReadAll(Cut(0) + "m").substr(600, 6), "mapped");
}

TEST_F(PowerCutTest, SyncPointsCallTheHookBeforeTheyTakeEffect) {
  TPowerCut::Start(root_);
  std::string at_second;
  // The hook runs inside the sync call, before the point counts as done, so the cut taken there
  // has the durable name of f but not yet the byte "v".
  TPowerCut::SetSyncHook([&](int64_t point) {
    if (point == 2) at_second = Cut(0);
  });
  { TFileStream f(root_ + "f", fmCreate); }
  SyncDirectory(root_);  // point 1
  Write(root_ + "f", 0, "v");
  SyncFile(root_ + "f");  // point 2: cut just before it
  EXPECT_EQ(TPowerCut::SyncPoints(), 2);
  EXPECT_EQ(ReadAll(at_second + "f"), "");
}

// Every kind of injected fault reaches the caller as an error and leaves the bytes undone.
TEST_F(PowerCutTest, InjectedFaultsAreReportedNeverSwallowed) {
  const std::string path = root_ + "f";
  TPowerCut::Start(root_);
  WriteFileAtomic(path, "old");

  // The number says which operation of that kind fails, counted from this call: 1 is the next one.
  // The last argument is the errno it fails with.
  TPowerCut::InjectFault(TPowerCut::fkWrite, 1, ENOSPC);
  EXPECT_THROW(WriteFileAtomic(path, "new"), EInOutError);
  EXPECT_EQ(ReadAll(path), "old");

  TPowerCut::InjectFault(TPowerCut::fkFlush, 1, EIO);
  EXPECT_THROW(WriteFileAtomic(path, "new"), EInOutError);
  EXPECT_EQ(ReadAll(path), "old");

  TPowerCut::InjectFault(TPowerCut::fkRename, 1, EIO);
  EXPECT_THROW(WriteFileAtomic(path, "new"), EInOutError);
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(ListDirectory(root_).size(), 1u) << "no temporary file left behind";

  {
    TFileStream f(path, fmOpenReadWrite);
    // With 2 the first write passes and the second fails.
    TPowerCut::InjectFault(TPowerCut::fkWrite, 2, EIO);
    f.WriteBuffer("1", 1);
    EXPECT_THROW(f.WriteBuffer("2", 1), EWriteError);
    TPowerCut::InjectFault(TPowerCut::fkFlush, 1, ENOSPC);
    EXPECT_THROW(f.Flush(), EWriteError);
    f.Flush();  // a fault strikes once
  }
  TPowerCut::InjectFault(TPowerCut::fkWrite, 1, ENOSPC);
  int fd = OpenDescriptor(path, O_WRONLY);
  ASSERT_GE(fd, 0);
  // Cleared first, so the code checked below must come from the failed call. The descriptor
  // functions answer false and set errno where the streams raise.
  errno = 0;
  EXPECT_FALSE(WriteFullyAt(fd, "zz", 2, 0));
  EXPECT_EQ(errno, ENOSPC);
  TPowerCut::InjectFault(TPowerCut::fkFlush, 1, EIO);
  EXPECT_FALSE(SyncDescriptor(fd, true));
  EXPECT_EQ(errno, EIO);
  ::close(fd);

  TFileMapping map;
  map.Open(root_ + "m", 512);
  TPowerCut::InjectFault(TPowerCut::fkFlush, 1, EIO);
  EXPECT_THROW(map.Flush(), EInOutError);
  TPowerCut::InjectFault(TPowerCut::fkRename, 1, ENOSPC);
  EXPECT_FALSE(RenameFile(root_ + "m", root_ + "n"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(FileExists(root_ + "m"));
}

// Files outside the root are neither recorded nor faulted.
TEST_F(PowerCutTest, OnlyTheRootIsRecorded) {
  TPowerCut::Start(root_);
  TPowerCut::InjectFault(TPowerCut::fkWrite, 1, EIO);
  WriteFileAtomic(dir_ + "outside", "x");
  EXPECT_EQ(TPowerCut::Count(TPowerCut::fkWrite), 0);
  EXPECT_EQ(TPowerCut::SyncPoints(), 0);
  // The fault armed before the outside write is still waiting and strikes the first write inside
  // the root.
  EXPECT_THROW(WriteFileAtomic(root_ + "inside", "x"), EInOutError);
}

// The harness over two ways of keeping a counter: replacing the file whole (sound) and rewriting
// it in place (a cut between the truncation and the flush loses a commit that had returned).
struct TCounterCase {
  bool in_place = false;
  // The 700 dots make the content longer than a 512-byte sector, so a torn write can leave a
  // mixture that matches no commit.
  static std::string Content(int64_t n) { return "commit " + std::to_string(n) + std::string(700, '.'); }

  TPowerCutCase Make() const {
    TPowerCutCase c;
    c.name = in_place ? "in place" : "whole";
    // Copied to a local so that the workload holds the value itself and not a pointer to the
    // TCounterCase, which the tests create as a temporary.
    bool place = in_place;
    c.workload = [place](const std::string& folder) {
      std::string path = IncludeTrailingPathDelimiter(folder) + "counter";
      for (int64_t n = 1; n <= 12; ++n) {
        if (place) {
          TFileStream f(path, fmCreate);
          std::string bytes = Content(n);
          f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
          f.Flush();
          // The name needs one folder sync, on the first round; later rounds reuse the same file
          // and flush only its content.
          if (n == 1) SyncDirectory(folder);
        } else {
          WriteFileAtomic(path, Content(n));
        }
        // Reports the commit as returned. It has to follow the durable write, because the check
        // demands that acknowledged commits survive.
        PowerCutAck();
      }
    };
    c.check = [](const std::string& folder, int64_t acked, uint64_t) -> std::string {
      std::string path = IncludeTrailingPathDelimiter(folder) + "counter";
      if (!FileExists(path)) return acked == 0 ? "" : "the counter is gone";
      std::string got = ReadAll(path);
      // One commit beyond the acknowledged one is accepted, since a cut may fall after it became
      // durable but before its acknowledgement: with 3 acknowledged, 3 or 4 will do. An empty file
      // passes only before the first acknowledgement.
      if (got == Content(acked) || got == Content(acked + 1) || (acked == 0 && got.empty())) return "";
      return "holds \"" + got.substr(0, 12) + "\"";
    };
    return c;
  }
};

TEST(PowerCutHarnessTest, FindsTheUnsafeWriterAndPassesTheSafeOne) {
  TPowerCutPlan plan;
  plan.seeds = 4;
  TPowerCutReport whole = RunPowerCuts(TCounterCase{false}.Make(), plan);
  EXPECT_EQ(whole.failure_count, 0) << (whole.failures.empty() ? "" : whole.failures[0]);
  // Twelve commits with two syncs each, file and folder, make 24 points. There is one cut more
  // than that, and 25 cuts with 4 seeds give 100 states.
  EXPECT_EQ(whole.sync_points, 24);
  EXPECT_EQ(whole.cuts, 25);
  EXPECT_EQ(whole.states, 100);
  // With 3 commits acknowledged, a cut that keeps the truncation but not the new bytes leaves an
  // empty file, which the check reports as a failure.
  TPowerCutReport in_place = RunPowerCuts(TCounterCase{true}.Make(), plan);
  EXPECT_GT(in_place.failure_count, 0);
}

TEST(PowerCutHarnessTest, WindowsAndStepsCoverTheRun) {
  TPowerCutPlan plan;
  plan.seeds = 200;  // forces several windows of cut points
  plan.every = 3;
  TPowerCutReport report = RunPowerCuts(TCounterCase{false}.Make(), plan);
  EXPECT_EQ(report.failure_count, 0) << (report.failures.empty() ? "" : report.failures[0]);
  // Every third of the 24 points gives 8 cuts, and one more makes 9; with 200 seeds that is 1800
  // states.
  EXPECT_EQ(report.cuts, 24 / 3 + 1);
  EXPECT_EQ(report.states, (24 / 3 + 1) * 200);
}

}  // namespace
}  // namespace qx
