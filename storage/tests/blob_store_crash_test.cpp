// Kills a process working on the file blob store at random moments (check-outs, check-ins, cancels,
// new versions and blobs) and checks what the next start makes of the folder: the check-out list says
// what the blobs' own marks say, one line per blob; every version has its author and time; no hidden
// file of a killed write is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/power_cut.h"
#include "platform/tests/test_support.h"
#include "storage/blob/blob_store.h"
#include "storage/blob/checkout_list.h"

namespace qx {
namespace {

constexpr int kKills = 300;
constexpr int kBlobs = 6;

TQXFileBlobValue Value(uint32_t n) {
  TQXFileBlobValue value;
  value.SetText("content " + std::to_string(n) + std::string(n % 700, 'x'));
  return value;
}

// Works on the store until it is killed, reporting each finished operation on the pipe.
[[noreturn]] void RunWorker(const std::string& root, uint32_t seed, int report) {
  try {
    TQXFileBlobStore store(root);
    store.StartWork();
    const uint32_t ready = 0;
    if (::write(report, &ready, sizeof ready) != sizeof ready) ::_exit(3);
    std::mt19937 random(seed);
    for (uint32_t n = 1;; ++n) {
      const int32_t id = static_cast<int32_t>(random() % kBlobs + 1);
      const int32_t user = static_cast<int32_t>(random() % 3 + 1);
      std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(id);
      if (!blob->IsCheckedOut()) {
        if (random() % 3 == 0) {
          blob->AddVersion(Value(n), user, NowDateTime());
        } else {
          blob->CheckOut(user, 0);
        }
      } else if (random() % 3 == 0) {
        blob->CheckCancel(blob->CheckOutUser());
      } else {
        blob->CheckIn(Value(n), blob->CheckOutUser(), 0);
      }
      if (::write(report, &n, sizeof n) != sizeof n) ::_exit(3);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "worker failed: %s\n", e.what());
  }
  ::_exit(2);
}

// The hidden files below folder.
std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().front() == '.') found.push_back(entry.path().string());
  }
  return found;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
    std::fclose(f);
  }
  return text;
}

// "" when the started store is sound, else what is wrong, one line per kind of fault.
std::string CheckStore(TQXFileBlobStore& store) {
  std::string problems;
  std::string want;
  for (int32_t id : store.StoredBlobIDs()) {
    std::unique_ptr<TQXBlobCustom> blob = store.GetBlob(id);
    if (blob->IsCheckedOut()) want += CheckOutLine(blob->CheckOutUser(), id) + "\r\n";
    for (int32_t number = 0; blob->NextVersion(number);) {
      std::unique_ptr<TQXBlobVersionCustom> version = blob->VersionByNumber(number);
      if (problems.find("author") == std::string::npos && (version->User() == 0 || version->Time() == 0))
        problems += "blob " + std::to_string(id) + " version " + std::to_string(number) + " has no author or time\n";
    }
  }
  std::string listed;
  const TQXBlocbCheckOutListCustom& list = *store.CheckOutList();
  for (int i = 1; i <= list.Count(); ++i) listed += CheckOutLine(list.User(i), list.BlobID(i)) + "\r\n";
  if (listed != want) problems += "the list holds\n" + listed + "the marks say\n" + want;
  for (const char* name : {"checkedout.txt", "checkedout.txt2"}) {
    if (ReadWhole(store.Root() + name) != want) problems += std::string(name) + " differs from the marks\n";
  }
  const std::vector<std::string> hidden = HiddenFiles(store.Root());
  if (!hidden.empty()) problems += "left behind: " + hidden.front() + "\n";
  return problems;
}

TEST(BlobStoreCrashTest, AfterAKillTheListFollowsTheMarksAndEveryVersionHasItsRecord) {
  // QX_BLOB_KILL_SEED replays a run.
  const char* given = std::getenv("QX_BLOB_KILL_SEED");
  const uint32_t seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::printf("blob store kills: seed %u (QX_BLOB_KILL_SEED=%u replays)\n", seed, seed);
  RecordProperty("seed", std::to_string(seed));
  const std::string dir = PowerCutScratchFolder();  // in memory where it can: the kills test the order of writes
  const std::string root = dir + "store/";
  {
    TQXFileBlobStore store(root);
    store.StartWork();
    for (uint32_t n = 1; n <= kBlobs; ++n) store.AddBlob(Value(n), 1, 0);
    store.StopWork();
  }
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 10000);
  int ended_by_itself = 0;
  int64_t operations = 0;  // finished before the kills
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
    const uint32_t worker_seed = static_cast<uint32_t>(random());
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      RunWorker(root, worker_seed, fds[1]);
    }
    ::close(fds[1]);
    // Killed while it works: the start is what the parent's checks do anyway.
    uint32_t ready = 1;
    const bool started = ::read(fds[0], &ready, sizeof ready) == sizeof ready && ready == 0;
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!started || !WIFSIGNALED(status)) ++ended_by_itself;
    for (uint32_t n = 0; ::read(fds[0], &n, sizeof n) == sizeof n;) ++operations;
    ::close(fds[0]);

    TQXFileBlobStore store(root);
    store.StartWork();
    const std::string problem = CheckStore(store);
    store.StopWork();
    ASSERT_EQ(problem, "");
  }
  EXPECT_EQ(ended_by_itself, 0) << "the worker failed";
  std::printf("blob store kills: %lld operations finished in %d runs\n", static_cast<long long>(operations), kKills);
  EXPECT_GE(operations, kKills / 2) << "the kills hit the start rather than the work";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace qx
