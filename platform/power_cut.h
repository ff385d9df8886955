// Power-loss simulation for tests. A SIGKILL keeps the page cache, so a missing or misordered flush
// passes every kill test; this mode makes the file layer (files.h, streams.h, mapping.h) remember
// what reached the device and what did not, and writes on demand a disk state that a power cut at
// this moment could leave.
//
// While the mode is on (Start), every operation on a file or folder below the root is recorded:
// creates, writes, size changes, renames, deletions and folder creations, and the flushes (fsync,
// fdatasync, msync, folder syncs). Writes into a shared mapping are not seen one by one: a flush of
// the file (and a cut) compares the file with what the recorded writes explain and counts each
// differing 512-byte sector as an unsynced write. Real flushes are skipped while the mode is on: the
// simulation decides what is durable.
//
// The model of a cut (Materialise):
//   - a file keeps what its last flush made durable; each write after it is kept, lost or torn
//     (some of its 512-byte sectors kept, the others lost), a size change kept or lost;
//   - the folder operations (create, rename, delete, new folder) that no sync of their folder made
//     durable survive as a prefix of their order: the first p of them, p chosen, the rest undone.
// Seed 0 keeps nothing unsynced (the harshest state), seed 1 keeps everything (what a kill leaves);
// other seeds choose at random, and one seed always gives the same state.
//
// Injected faults: the nth write, flush or rename of a recorded file after InjectFault fails with
// the given error (ENOSPC, EIO); the operation is not performed and the layer reports the error as
// it would a real one.
//
// Off, the layer pays one predictable branch per operation. The mode is for single-threaded test
// workloads; the recorder itself is locked so that stray threads cannot corrupt it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

namespace power_cut_detail {
extern std::atomic<bool> g_on;
}

class TPowerCut {
public:
  enum TFaultKind { fkWrite = 0, fkFlush = 1, fkRename = 2 };

  // Records everything below root from now on; what lies there already counts as durable.
  static void Start(const std::string& root);
  // Ends the mode and forgets the records.
  static void Stop();
  static bool Active() { return power_cut_detail::g_on.load(std::memory_order_relaxed); }

  // Flushes (file and folder syncs) passed since Start.
  static int64_t SyncPoints();
  // Called at each flush before it takes effect, with the flush's number (1-based). The hook may
  // call Materialise; it must not do file work of its own below the root.
  static void SetSyncHook(std::function<void(int64_t point)> hook);
  // Writes the state a cut now could leave into folder (created; must not exist or be empty).
  static void Materialise(const std::string& folder, uint64_t seed);

  // The nth (1-based) operation of the kind on a recorded file from now on fails with error_code.
  static void InjectFault(TFaultKind kind, int64_t nth, int error_code);
  static void ClearFaults();
  // Operations of the kind on recorded files since Start.
  static int64_t Count(TFaultKind kind);

  // --- Called by the file layer only (each after checking Active) ---

  // 0, or the error an injected fault gives the next operation of the kind on fd (or path).
  static int FaultForFd(TFaultKind kind, int fd);
  static int FaultForPath(TFaultKind kind, std::string_view path);
  // A file was opened; created tells whether the open made it. truncated: emptied by the open.
  static void NoteOpen(int fd, std::string_view path, bool created, bool truncated);
  static void NoteWrite(int fd, int64_t offset, const void* data, size_t size);
  static void NoteSize(int fd, int64_t size);
  // A flush of the file's data (fsync, fdatasync, msync). Counts as a sync point.
  static void NoteFileSync(int fd);
  static void NoteFileSyncPath(std::string_view path);
  static void NoteFolderSync(std::string_view path);
  static void NoteRename(std::string_view old_name, std::string_view new_name);
  static void NoteDelete(std::string_view path);
  static void NoteCreateDir(std::string_view path);
  static void NoteRemoveDir(std::string_view path);
};

// --- A crash harness over the mode ---
//
// Runs a workload in a fresh folder with the mode on, cuts the power at chosen sync points (each
// cut materialised with several seeds into folders of its own, while the workload runs on), and
// hands each materialised state to a check. The workload counts the commits that returned with
// PowerCutAck; each check learns how many had returned before its cut, and answers "" when the
// state is sound, or a description of what is wrong. A check that raises fails with its message.

// Call after a commit of the workload returned.
void PowerCutAck();

struct TPowerCutPlan {
  int64_t every = 1;      // cut at every k-th sync point (0: every k-th such that max_cuts cover the run)...
  int64_t offset = 0;     // ...starting at offset + 1
  int seeds = 3;          // states per cut: seeds 0, 1, then random ones
  int64_t max_cuts = 0;   // 0: no limit
  uint64_t seed_base = 0; // added to the random seeds, so that runs can differ
  // Not 0 (with every 0 and max_cuts set): the cuts are max_cuts sync points drawn with this seed
  // from the whole run instead of evenly spaced ones.
  uint64_t sample_seed = 0;
};

struct TPowerCutCase {
  std::string name;
  // Works in folder (an empty folder that the mode records).
  std::function<void(const std::string& folder)> workload;
  // Judges a materialised state; acked commits had returned before the cut, seed made the state
  // (0: every unsynced change lost, 1: every one kept).
  std::function<std::string(const std::string& folder, int64_t acked, uint64_t seed)> check;
};

struct TPowerCutReport {
  int64_t sync_points = 0;  // in one run of the workload
  int64_t cuts = 0;         // distinct sync points cut at (the end of the run counts as one)
  int64_t states = 0;       // states checked
  std::vector<std::string> failures;  // "cut N seed S: text", the first few
  int64_t failure_count = 0;
  int64_t uneven_runs = 0;  // runs that passed a different number of sync points than the first
};

TPowerCutReport RunPowerCuts(const TPowerCutCase& test_case, const TPowerCutPlan& plan);

// A new private folder (ending in "/") for such tests: in memory where a tmpfs is offered, since
// checks open stores for real and every real flush would wait on the disk.
std::string PowerCutScratchFolder();

// The plan a test asks for, widened when the environment variable QX_POWER_CUT_ALL is set (every
// sync point, eight seeds): scripts/power_cut.sh runs the tests so. A plan that spreads max_cuts over
// the run (every 0) draws its sync points, and the random seeds of its states, with a sample seed new
// for each run and printed ("power cut sample: seed N"); QX_POWER_CUT_SAMPLE=N draws the same again.
// A failure names its cut and seed ("cut 41 seed 3"); QX_POWER_CUT_AT=41 cuts there only (with the
// same seeds), and QX_POWER_CUT_SEED_BASE=n moves the random seeds to other ones.
TPowerCutPlan PowerCutPlanFromEnv(int64_t every, int seeds, int64_t max_cuts);
bool PowerCutFullRun();

}  // namespace qx
