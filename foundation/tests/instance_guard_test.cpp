/*
 * Exercises TProcessSingleton and UserRuntimeDir with real Unix sockets, file modes and
 * environment variables. Each fixture test gets its own private folder, so a name such as
 * quorvantis cannot meet an instance outside the test. A second guard's request travels through
 * the socket to the first, which runs the ActivateMainWindow hook; the hook raises a counter and
 * sets an event. Tests that expect an activation therefore wait for the event before they read the
 * counter.
 */
#include "foundation/startup/instance_guard.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/files/file_utils.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {

class InstanceGuardTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("guard");
    TUIHooks hooks;
    // The counter goes up before the event is set, so a test woken by the event reads a count that
    // already includes this activation.
    hooks.ActivateMainWindow = [this] {
      activations_.fetch_add(1);
      activated_.SetEvent();
    };
    hooks_ = std::make_unique<TScopedUIHooks>(hooks);
  }
  // Guards are locals of the test bodies and are gone by now. The hook captures this, so it is
  // dropped while the counter and event it uses still exist.
  void TearDown() override {
    hooks_.reset();
    RemoveDirEx(dir_);
  }

  // The wait is bounded, so a request that never arrives fails the test instead of hanging it.
  bool Activated() { return activated_.WaitFor(10000) == wrSignaled; }

  std::string dir_;
  std::atomic<int> activations_{0};
  TEvent activated_{false, false};
  std::unique_ptr<TScopedUIHooks> hooks_;
};

TEST_F(InstanceGuardTest, ASecondStartWithTheSameNameAsksTheFirstToComeForward) {
  TProcessSingleton first("quorvantis", dir_);
  ASSERT_TRUE(first.IsFirst());
  EXPECT_FALSE(first.ActivateOther());
  EXPECT_EQ(first.MarkerText(), "psquorvantis");

  TProcessSingleton second("quorvantis", dir_);
  EXPECT_FALSE(second.IsFirst());
  EXPECT_TRUE(second.ActivateOther());
  EXPECT_TRUE(Activated());
  EXPECT_EQ(activations_.load(), 1);
}

TEST_F(InstanceGuardTest, DifferentNamesRunSideBySide) {
  TProcessSingleton alpha("alpha", dir_);
  TProcessSingleton beta("beta", dir_);
  EXPECT_TRUE(alpha.IsFirst());
  EXPECT_TRUE(beta.IsFirst());
  EXPECT_FALSE(beta.ActivateOther());
  EXPECT_EQ(activations_.load(), 0);
}

TEST_F(InstanceGuardTest, TheNextStartAfterTheFirstHasEndedRunsAgain) {
  auto first = std::make_unique<TProcessSingleton>("quorvantis", dir_);
  first.reset();
  TProcessSingleton next("quorvantis", dir_);
  EXPECT_TRUE(next.IsFirst());
  EXPECT_FALSE(next.ActivateOther());
}

TEST_F(InstanceGuardTest, NoNameReachesOutsideTheRuntimeFolder) {
  // 300 characters do not fit in sun_path, which holds 108 bytes on Linux, so this name cannot
  // appear whole in the socket path. "%41" is the percent form of "A"; the two must still get
  // different paths.
  const std::string long_name(300, 'x');
  const std::string names[] = {"../escape", "a/b", "", "имя", "%41", "A", "..", long_name};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TProcessSingleton guard(name, dir_);
    EXPECT_TRUE(guard.IsFirst());
    EXPECT_EQ(ExtractFilePath(guard.SocketPath()), dir_);
    EXPECT_EQ(ExtractFileName(guard.SocketPath()).rfind("ps", 0), 0u);
    // Compares with all paths collected so far, so by the end each pair of names has been checked
    // once.
    for (const std::string& other : paths) EXPECT_NE(guard.SocketPath(), other);
    paths.push_back(guard.SocketPath());
  }
  // The long name's guard still keeps a second instance out.
  TProcessSingleton first(long_name, dir_);
  TProcessSingleton second(long_name, dir_);
  EXPECT_TRUE(first.IsFirst());
  EXPECT_FALSE(second.IsFirst());
}

TEST_F(InstanceGuardTest, OnlyTheActivationRequestBringsTheFirstForward) {
  TProcessSingleton first("quorvantis", dir_);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts zeroed and at most size - 1 bytes are copied, so the path stays terminated.
  std::strncpy(addr.sun_path, first.SocketPath().c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::write(fd, "hello\n", 6), 6);
  ::close(fd);

  // Requests are handled one after the other: once the real one has arrived, so has the other.
  TProcessSingleton second("quorvantis", dir_);
  EXPECT_TRUE(second.ActivateOther());
  EXPECT_TRUE(Activated());
  // Had "hello" counted as a request too, the total would be 2 here.
  EXPECT_EQ(activations_.load(), 1);
}

TEST_F(InstanceGuardTest, AFolderOtherUsersCanReachIsRefused) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_THROW(TProcessSingleton("quorvantis", dir_), EOSError);
}

// Sets an environment variable (nullptr: unsets it) for the object's life.
class TScopedEnv {
public:
  TScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied, because the pointer from getenv may stop being valid once setenv changes the
    // variable. had_ keeps an unset variable apart from an empty one, so the destructor can
    // restore either.
    if (had_) old_ = old;
    Set(value);
  }
  ~TScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }
  void Set(const char* value) {
    if (value != nullptr) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Permission bits alone, without the file type. A failed stat gives 0, so a missing folder cannot
// pass for mode 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(UserRuntimeDir, TakesOnlyAPrivateFolderAndElseTheUsersOwnCache) {
  const std::string private_dir = MakePrivateTempDir("xdg");
  const std::string open_dir = MakePrivateTempDir("xdg");
  ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
  const std::string home = MakePrivateTempDir("home");
  const std::string cache = MakePrivateTempDir("cache");
  TScopedEnv runtime("XDG_RUNTIME_DIR", private_dir.c_str());
  // The temporary string lives until the end of this statement, and setenv has copied it by then.
  TScopedEnv home_env("HOME", ExcludeTrailingPathDelimiter(home).c_str());
  TScopedEnv cache_env("XDG_CACHE_HOME", nullptr);
  EXPECT_EQ(UserRuntimeDir(), private_dir);

  // Without a private runtime folder: never a fixed name in the shared temporary folder, which
  // another user could make first, but a folder of the user's own.
  struct Case {
    const char* what;
    const char* runtime;
    const char* cache;
    std::string expected;
  } cases[] = {
      {"runtime folder others can reach", open_dir.c_str(), nullptr, home + ".cache/quorvantis/"},
      {"no runtime folder", nullptr, nullptr, home + ".cache/quorvantis/"},
      {"cache folder named", nullptr, cache.c_str(), cache + "quorvantis/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runtime.Set(c.runtime);
    cache_env.Set(c.cache);
    EXPECT_EQ(UserRuntimeDir(), c.expected);
    EXPECT_EQ(ModeOf(c.expected), 0700u);
    EXPECT_NE(c.expected.rfind(GetTempDir() + "qx-", 0), 0u);
  }
  // A folder of the user's own that others could reach is closed to them.
  runtime.Set(nullptr);
  // The last case left this pointing at the cache folder; unsetting it leads back to the folder
  // under home that the first case had created.
  cache_env.Set(nullptr);
  ASSERT_EQ(::chmod((home + ".cache/quorvantis").c_str(), 0755), 0);
  EXPECT_EQ(UserRuntimeDir(), home + ".cache/quorvantis/");
  EXPECT_EQ(ModeOf(home + ".cache/quorvantis"), 0700u);
  // Given no folder, the guard settles in the one UserRuntimeDir has just answered.
  TProcessSingleton guard("quorvantis");
  EXPECT_TRUE(guard.IsFirst());
  EXPECT_EQ(guard.SocketPath(), home + ".cache/quorvantis/psquorvantis");

  for (const std::string& dir : {private_dir, open_dir, home, cache}) RemoveDirEx(dir);
}

}  // namespace
}  // namespace qx
