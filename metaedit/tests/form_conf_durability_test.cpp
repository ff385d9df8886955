// A form configuration's save is on the device when it returns: a writer that keeps its store open
// (as the designer's session does) is killed at random moments, and the power is cut at every sync
// point of a run of saves (platform/power_cut.h); each time the store opens again with every save
// that had returned, byte for byte, and at most the one running at the moment besides.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "metaedit/persist/form_conf_store.h"
#include "platform/files.h"
#include "platform/power_cut.h"

namespace qx {
namespace {

constexpr int32_t kClass = 7;
const char* const kConf = "{9B0D4E1A-3C2F-4A5B-8D6E-7F8091A2B3C4}";

TFormResKey KeyOf(uint32_t n) {
  TGUID guid{};
  guid.D1 = 0x0A0B0000u + n;
  TFormResKey key;
  MakeFormResKey(kClass, guid, key);
  return key;
}

// The n-th save: a resource whose text and length change with n.
std::string SavedText(uint32_t n) { return std::string(n * 97 % 1500 + 1, static_cast<char>('a' + n % 26)); }

void Save(TFRStoreGPSS& store, uint32_t n) {
  TCellHolder cell(StrCell(SavedText(n)));
  store.WriteEntry(fekRes, KeyOf(n), kConf, cell.get());
}

// "" when the store holds saves 1..at_least exactly, save at_least + 1 exactly or not at all, and
// nothing after it; else what is wrong.
std::string CheckSaves(const std::string& file_name, uint32_t at_least) {
  try {
    TFRStoreGPSS store(file_name);
    for (uint32_t n = 1; n <= at_least + 2; ++n) {
      TCellHolder cell(store.ReadEntry(fekRes, KeyOf(n), kConf));
      if (cell.get() == nullptr) {
        if (n <= at_least) return "save " + std::to_string(n) + " is lost";
        continue;
      }
      if (n > at_least + 1) return "save " + std::to_string(n) + " was never made";
      if (CellToStr(cell.get()) != SavedText(n)) return "save " + std::to_string(n) + " reads otherwise";
    }
  } catch (const std::exception& e) {
    return std::string("raised ") + e.what();
  }
  return "";
}

// The designer's session: one store open throughout, each save reported once it returned.
[[noreturn]] void RunSaver(const std::string& file_name, int report) {
  try {
    TFRStoreGPSS store(file_name);
    for (uint32_t n = 1;; ++n) {
      Save(store, n);
      if (::write(report, &n, 4) != 4) ::_exit(3);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "saver failed: %s\n", e.what());
  }
  ::_exit(2);
}

TEST(FormConfDurabilityTest, EverySaveThatReturnedSurvivesAKill) {
  const std::string dir = MakePrivateTempDir("frkill");
  std::mt19937 random(20261228u);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const std::string file_name = dir + "Scenario" + std::to_string(round) + ".stg";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      RunSaver(file_name, fds[1]);
    }
    ::close(fds[1]);
    uint32_t reported = 0;
    uint32_t n = 0;
    // Kill after at least one save returned, so that a slow start still tests a kill after a save.
    if (::read(fds[0], &n, 4) == 4) reported = n;
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    while (::read(fds[0], &n, 4) == 4) reported = n;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended by itself";
    ASSERT_GE(reported, 1u);
    EXPECT_EQ(CheckSaves(file_name, reported), "");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(FormConfDurabilityTest, EverySaveThatReturnedSurvivesAPowerCut) {
  TPowerCutCase c;
  c.name = "form configuration saves";
  c.workload = [](const std::string& folder) {
    TFRStoreGPSS store(IncludeTrailingPathDelimiter(folder) + "Scenario.stg");
    for (uint32_t n = 1; n <= 6; ++n) {
      Save(store, n);
      PowerCutAck();
    }
  };
  c.check = [](const std::string& folder, int64_t acked, uint64_t) {
    // Before the first save the store may not exist yet.
    const std::string file_name = IncludeTrailingPathDelimiter(folder) + "Scenario.stg";
    if (!FileExists(file_name)) return acked == 0 ? std::string() : std::string("the store is gone");
    return CheckSaves(file_name, static_cast<uint32_t>(acked));
  };
  TPowerCutReport report = RunPowerCuts(c, PowerCutPlanFromEnv(1, 4, 0));
  std::string text;
  for (const std::string& f : report.failures) text += "\n  " + f;
  EXPECT_EQ(report.failure_count, 0) << text;
  EXPECT_GT(report.cuts, 6);
}

}  // namespace
}  // namespace qx
