/*
 * Exercises the foundation's start-up as a list of units: first TUnitList alone with small
 * lambdas, then the memory bridge and the socket unit, then the real units that AddFoundationUnits
 * puts in a list. The fixture gives each start-up test a private working folder with its own
 * config.ini, because the units find the registry file and the log there. What the units touch is
 * process-wide (working folder, startup folder, log, registry resolvers, exception hooks), so
 * SetUp saves or stops it before a test and TearDown puts it back. Each Initialize is paired with
 * a Finalize or with the list's own rollback after a failure.
 */
#include "foundation/startup/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/startup/exception_log.h"
#include "foundation/files/file_utils.h"
#include "foundation/startup/long_job.h"
#include "foundation/startup/mm_bridge.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/registry/registry.h"
#include "foundation/files/syslog.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace qx {
namespace {

TEST(UnitList, InitializesInOrderAndFinalizesInReverse) {
  std::vector<std::string> trace;
  TUnitList list;
  for (const char* name : {"A", "B", "C"}) {
    // The lambdas outlive this loop pass, so each captures its own copy of n; trace is captured by
    // reference and outlives the list's use of it.
    std::string n = name;
    list.Add(
        n, [&trace, n] { trace.push_back("init " + n); }, [&trace, n] { trace.push_back("done " + n); });
  }
  // A unit with neither function still counts as initialized and still reaches OnStep: the count
  // is 4 and steps holds +D and -D, while trace has no entry for D.
  list.Add("D", {}, {});
  std::vector<std::string> steps;
  list.OnStep = [&steps](const std::string& name, bool initialized) {
    steps.push_back((initialized ? "+" : "-") + name);
  };
  list.Initialize();
  EXPECT_EQ(list.InitializedCount(), 4);
  EXPECT_NE(list.Channel("B"), nullptr);
  EXPECT_EQ(list.Channel("B")->Channel(), "B");
  list.Finalize();
  // The second call must find nothing left to do; otherwise trace and steps would hold the
  // finalizations twice.
  list.Finalize();
  EXPECT_EQ(list.Channel("B"), nullptr);
  EXPECT_EQ(trace, (std::vector<std::string>{"init A", "init B", "init C", "done C", "done B", "done A"}));
  EXPECT_EQ(steps, (std::vector<std::string>{"+A", "+B", "+C", "+D", "-D", "-C", "-B", "-A"}));
}

TEST(UnitList, AFailingInitializationFinalizesTheUnitsBeforeItAndPassesOn) {
  std::vector<std::string> trace;
  TUnitList list;
  list.Add("A", [&] { trace.push_back("init A"); }, [&] { trace.push_back("done A"); });
  // B fails halfway, so its own finalization must not run, and C is never reached. Only A was
  // completed, so only A is undone before the exception comes out of Initialize.
  list.Add("B", [&] { throw EAbort("стоп"); }, [&] { trace.push_back("done B"); });
  list.Add("C", [&] { trace.push_back("init C"); }, [&] { trace.push_back("done C"); });
  EXPECT_THROW(list.Initialize(), EAbort);
  EXPECT_EQ(list.InitializedCount(), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"init A", "done A"}));
}

TEST(UnitList, AFailingFinalizationDoesNotStopTheOthers) {
  std::vector<std::string> trace;
  TUnitList list;
  list.Add("A", {}, [&] { trace.push_back("done A"); });
  // B was added last and is finalized first, so its exception comes before A's turn. "done A" in
  // the trace shows that the loop went on, and Finalize itself lets nothing out.
  list.Add("B", {}, [&] { throw std::runtime_error("сбой"); });
  list.Initialize();
  list.Finalize();
  EXPECT_EQ(trace, (std::vector<std::string>{"done A"}));
}

// The halt finalizes the program's units in reverse order and exits with the code at once: the
// caller's objects are not destroyed, nothing after the call runs, and the exit handlers do not run.
TEST(UnitList, TheHaltFinalizesTheProgramsUnitsAndExitsWithoutUnwinding) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // HaltProgram ends the process, so it runs in a child; the pipe carries what the child wrote and
  // the exit status carries the code.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Static, so that the exit handler below can use it without a capture: std::atexit takes a
    // plain function pointer, which a capturing lambda cannot become.
    static int out = fds[1];
    const auto say = [](char c) { (void)!::write(out, &c, 1); };
    std::atexit([] { char c = 'x'; (void)!::write(out, &c, 1); });
    TUnitList units;
    for (char c : {'a', 'b', 'c'}) units.Add(std::string(1, c), [] {}, [say, c] { say(c); });
    // Added last, hence finalized first: the expected "cba" is written after this unit has already
    // thrown.
    units.Add("raising", [] {}, [] { throw std::runtime_error("finalization fails"); });
    units.Initialize();
    // Writes 'd' if the stack is unwound or the scope is left normally, just as the exit handler
    // writes 'x' if the process ends through exit.
    struct TGuard {
      std::function<void()> on_end;
      ~TGuard() { on_end(); }
    } guard{[say] { say('d'); }};
    SetProgramUnits(&units);
    HaltProgram(7);
  }
  ::close(fds[1]);
  ASSERT_GT(pid, 0);
  int status = 0;
  // Waiting before reading cannot block the child, since its few bytes fit in the pipe's buffer.
  // The parent has closed its own write end, so the read loop below meets end of file once the
  // child is gone.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::string said;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1) said += c;
  ::close(fds[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(said, "cba") << "a failing finalization stops no other; no destructor, no exit handler";
}

// Pins the order itself, since initialization follows it and finalization runs it backwards; a new
// or moved unit has to be entered here too.
TEST(UnitList, TheFoundationsUnitsComeInTheirOrder) {
  TUnitList list;
  AddFoundationUnits(list);
  EXPECT_EQ(list.Names(),
            (std::vector<std::string>{"MMBridge", "RegCore", "RegAPI", "Sockets", "BaseUnits", "ClassList",
                                      "LongJobMan", "FileUtils", "SysLog", "AppConfig", "QXGlobalConfig", "WinHeap",
                                      "DebugSymbols", "DebugStack", "DebugExceptions", "qxGlobal"}));
}

// Blocks of the bridge keep their bytes through a resize and go back through the bridge; the
// sanitizer's leak check sees a block that does not.
TEST(MMBridge, BlocksKeepTheirBytesAndGoBack) {
  auto* block = static_cast<char*>(MMBridgeGetMem(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcd", 4);
  // Growing from 4 bytes to 1 MiB may move the block, so the returned pointer replaces the old
  // one, which must not be used again.
  block = static_cast<char*>(MMBridgeReallocMem(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 4), "abcd");
  EXPECT_EQ(MMBridgeFreeMem(block), 0);
  // The bridge unit's initialization installs the bridge; its finalization drops the end-of-run report.
  MMBridgeInitialize();
  EXPECT_TRUE(MMBridgeInstalled());
  SetMMReportAtExit(true);
  EXPECT_TRUE(MMReportAtExit());
  MMBridgeFinalize();
  EXPECT_FALSE(MMReportAtExit());
}

TEST(SocketStartup, AWriteWithoutAReaderFailsInsteadOfEndingTheProcess) {
  SocketStartup();
  // Started twice but finalized once below: the starts are not counted, and a single
  // SocketsFinalize ends them.
  SocketStartup();
  EXPECT_TRUE(SocketsStarted());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  errno = 0;
  // With the read end closed, a write raises SIGPIPE, whose default action would kill the test
  // process; EPIPE shows that the signal no longer does so.
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  SocketsFinalize();
  EXPECT_FALSE(SocketsStarted());
}

// Returns the lines without their line ends; a file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ProgramName() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length; a failure
  // gives an empty name.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? ExtractFileName(std::string(buf, static_cast<size_t>(n))) : std::string();
}

// Runs the foundation's start-up in a folder of its own, as the program does in its working folder.
class FoundationStartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    saved_cwd_ = cwd;
    saved_startup_ = StartupDir();
    SysLogShutdown();
    dir_ = MakePrivateTempDir("startup");
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    // Nothing may be sent to a log server from a test.
    std::ofstream(dir_ + "config.ini") << "[common]\nLogInitAddr=\n";
    // Only adds the units; each test calls Initialize itself, after preparing the files it needs.
    AddFoundationUnits(units_);
  }
  void TearDown() override {
    // Comes first, while the folder is still there and current. After a test that has already
    // finalized, it does nothing.
    units_.Finalize();
    ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
    SetStartupDir(saved_startup_);
    // The registry core's finalization empties the resolver list; other tests expect it as at start.
    ClearRegistryResolvers();
    RegisterRegistryResolver(RegFileResolver);
    RemoveDirEx(dir_);
  }

  std::string saved_cwd_;
  std::string saved_startup_;
  // Ends with a slash, so file names are appended directly.
  std::string dir_;
  TUnitList units_;
};

TEST_F(FoundationStartupTest, StartsWithTheRegistryFileAndTheLogAndEndsCleanly) {
  units_.Initialize();
  EXPECT_TRUE(FileExists(dir_ + "qx.qxr"));
  {
    TLockGuard guard(RegistryLock());
    EXPECT_NE(ProcessRegistry(), nullptr);
  }
  EXPECT_TRUE(SysLogStarted());
  const std::string log = dir_ + ProgramName() + ".log";
  EXPECT_EQ(NormalizePath(SysLogFileName()), log);
  // GetStartupDir has no trailing slash, dir_ has one.
  EXPECT_EQ(GetStartupDir() + "/", dir_);
  EXPECT_NE(LongJobManager(), nullptr);
  EXPECT_TRUE(ExceptionHooksInstalled());
  ASSERT_NE(GlobalClassList(), nullptr);
  EXPECT_EQ(GlobalClassList()->BaseClass(), nullptr);

  // The quiet filter is in place: only the loud exception is written.
  try {
    throw EQXException("тихое", true);
  } catch (const EQXException&) {
  }
  try {
    throw EAbort("прервано");
  } catch (const EAbort&) {
  }
  try {
    throw EQXException("громкое");
  } catch (const EQXException&) {
  }
  std::vector<std::string> debug;
  // The marker "] Debug: " is 9 characters long, so the substr leaves just the message text.
  for (const std::string& line : ReadLines(log))
    if (line.find("] Debug: ") != std::string::npos) debug.push_back(line.substr(line.find("] Debug: ") + 9));
  // One written exception makes three lines: a dash, the address and the quoted message. Had the
  // quiet exception or the EAbort been written too, there would be more.
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[0], "-");
  EXPECT_EQ(debug[1].rfind("Exception at addr $", 0), 0u);
  EXPECT_EQ(debug[2], "\"громкое\"");

  units_.Finalize();
  EXPECT_EQ(GlobalClassList(), nullptr);
  {
    TLockGuard guard(RegistryLock());
    EXPECT_EQ(ProcessRegistry(), nullptr);
  }
  EXPECT_FALSE(SysLogStarted());
  EXPECT_EQ(LongJobManager(), nullptr);
  EXPECT_FALSE(ExceptionHooksInstalled());
}

TEST_F(FoundationStartupTest, AFaultyOrHeldRegistryFileEndsTheStartUp) {
  struct Case {
    const char* name;
    // Puts the obstacle at path and returns the stream that holds it, or null where the obstacle
    // needs no open handle.
    std::function<std::unique_ptr<TFileStream>(const std::string& path)> prepare;
  };
  const Case cases[] = {
      {"held exclusively by another opener",
       [](const std::string& path) { return std::make_unique<TFileStream>(path, fmCreate | fmShareExclusive); }},
      {"a folder in its place",
       [](const std::string& path) {
         EXPECT_TRUE(CreateDir(path));
         return std::unique_ptr<TFileStream>();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "qx.qxr";
    // Must stay open across Initialize, as the exclusive hold lasts only as long as the stream; it
    // is released before the path is removed.
    std::unique_ptr<TFileStream> holder = c.prepare(path);
    try {
      units_.Initialize();
      ADD_FAILURE() << "start-up went on";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.Message(), "реестр не инициализирован: " + path);
    }
    // The failed start has rolled itself back, which lets the next case initialize the same list
    // again.
    EXPECT_EQ(units_.InitializedCount(), 0);
    EXPECT_EQ(LongJobManager(), nullptr);
    EXPECT_FALSE(SysLogStarted());
    EXPECT_FALSE(ExceptionHooksInstalled());
    holder.reset();
    RemoveFileOrDir(path);
  }
}

// A registry file that is damaged, or no registry file at all, is moved aside unchanged and the start
// goes on with a fresh one; the log and the start-up notice say where the old file went. An earlier
// damaged copy is never replaced.
TEST_F(FoundationStartupTest, ADamagedOrForeignRegistryFileIsMovedAsideAndTheStartGoesOn) {
  // Lays out signature, version and root key as little-endian 32-bit values at offsets 0, 4 and 8,
  // the rest zeros; size must be at least 12.
  auto header = [](uint32_t signature, int32_t version, uint32_t root, size_t size) {
    std::string bytes(size, '\0');
    PutLE32(bytes.data(), signature);
    PutLE32(bytes.data() + 4, static_cast<uint32_t>(version));
    PutLE32(bytes.data() + 8, root);
    return bytes;
  };
  // The short case keeps 7 of the 12 header bytes, so the version is cut off. Root 0x7FFFFFF0 lies
  // far beyond a 4096-byte file, while root 0x10 lies inside it but points at zeros.
  const struct Case {
    const char* name;
    std::string bytes;
    bool earlier_copy = false;
  } cases[] = {
      {"a text file", "это не реестр, а просто текст"},
      {"a picture", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, 'x')},
      {"shorter than its header", header(kRegSignature, kRegVersion, 0, 12).substr(0, 7)},
      {"another version", header(kRegSignature, kRegVersion + 1, 0, 64)},
      {"a root key outside the file", header(kRegSignature, kRegVersion, 0x7FFFFFF0, 4096)},
      {"damaged with an earlier damaged copy beside it", header(kRegSignature, kRegVersion, 0x10, 4096), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "qx.qxr";
    // A copy left by the previous case would push this one's to the next free name, and an old log
    // could satisfy the search for the notice.
    for (const char* leftover : {"qx.qxr", "qx.qxr.damaged", "qx.qxr.damaged2"}) RemoveFileOrDir(dir_ + leftover);
    RemoveFileOrDir(dir_ + ProgramName() + ".log");
    WriteFileAtomic(path, c.bytes);
    if (c.earlier_copy) WriteFileAtomic(path + ".damaged", "раньше");
    // The first copy is named ".damaged"; when that name is taken, the next gets ".damaged2".
    const std::string aside = path + (c.earlier_copy ? ".damaged2" : ".damaged");
    units_.Initialize();
    {
      TLockGuard guard(RegistryLock());
      EXPECT_NE(ProcessRegistry(), nullptr);
    }
    EXPECT_TRUE(RegistryFileIsNew());
    TMemoryStream moved;
    moved.LoadFromFile(aside);
    // Compared by explicit size, because the headers contain zero bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(moved.Memory()), static_cast<size_t>(moved.Size())), c.bytes);
    if (c.earlier_copy) {
      TMemoryStream earlier;
      earlier.LoadFromFile(path + ".damaged");
      EXPECT_EQ(std::string(static_cast<const char*>(earlier.Memory()), static_cast<size_t>(earlier.Size())), "раньше");
    }
    const std::vector<std::string> notices = TakeStartupNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Файл реестра " + path), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("перенесён в " + aside), std::string::npos) << notices[0];
    // Taking the notices also empties the list, so a second call returns none.
    EXPECT_TRUE(TakeStartupNotices().empty());
    units_.Finalize();
    bool logged = false;
    for (const std::string& line : ReadLines(dir_ + ProgramName() + ".log"))
      logged = logged || line.find("qxGlobal: " + notices[0]) != std::string::npos;
    EXPECT_TRUE(logged);
    // The fresh file is a registry: the next start opens it as it is.
    units_.Initialize();
    EXPECT_FALSE(RegistryFileIsNew());
    EXPECT_TRUE(TakeStartupNotices().empty());
    units_.Finalize();
  }
}

}  // namespace
}  // namespace qx
