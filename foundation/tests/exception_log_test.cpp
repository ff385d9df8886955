/*
 * Checks the exception log by raising real exceptions with the hooks installed and reading the
 * written file back as channel and text pairs. The fixture builds the process-wide state anew for
 * each test: a private folder, a log file in it, one ignored class, the quiet filter and last the
 * hooks. Tests then either compare the lines a throw has added or put the question to
 * ShouldLogException without throwing. The crash test faults in a child process and reads the log
 * from the parent, which works because both use the same path.
 */
#include "foundation/startup/exception_log.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace qx {
namespace {

// Adds nothing to EAbort: it shows that ignoring a class covers its descendants and not just the
// exact type.
class EQuietAbort : public EAbort {
public:
  using EAbort::EAbort;
};

struct TLogLine {
  std::string channel;
  std::string text;
};

// The log's lines as channel and text ("... [tid] channel: text").
std::vector<TLogLine> ReadLog(const std::string& path) {
  std::vector<TLogLine> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    size_t bracket = line.find("] ");
    // The search starts at the bracket, so a ": " earlier in the line is not taken for the end of
    // the channel. "... [7] Debug: a: b" gives channel "Debug" and text "a: b".
    size_t colon = line.find(": ", bracket == std::string::npos ? 0 : bracket);
    if (bracket == std::string::npos || colon == std::string::npos) continue;
    lines.push_back({line.substr(bracket + 2, colon - bracket - 2), line.substr(colon + 2)});
  }
  return lines;
}

std::string ProgramName() {
  char buf[4096];
  // readlink does not terminate the buffer, so the string is built from the returned length. A
  // failure gives an empty name.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? ExtractFileName(std::string(buf, static_cast<size_t>(n))) : std::string();
}

class ExceptionLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Whatever is still active is shut down first; one test expects exactly one ignored class
    // after this setup.
    SysLogShutdown();
    DebugExceptionsFinalize();
    dir_ = MakePrivateTempDir("exlog");
    // The name is appended without a separator, so the folder path must already end in one.
    log_ = dir_ + "test.log";
    SysLogInit(kSysLogToFile, log_, "");
    DebugIgnoreClass<EAbort>();
    DebugAddFilter(QuietFilter);
    InstallExceptionHooks();
  }
  void TearDown() override {
    // The exception machinery goes first, then the log, and the folder last, once nothing should
    // write into it.
    DebugExceptionsFinalize();
    SysLogShutdown();
    RemoveDirEx(dir_);
  }

  std::vector<TLogLine> Log() const { return ReadLog(log_); }

  std::string dir_;
  std::string log_;
};

// The thrown copy has the static type E, deduced from the argument, so an EQuietAbort is thrown as
// one and not cut down to its base.
template <class E>
void ThrowAndCatch(const E& e) {
  try {
    throw e;
  } catch (const std::exception&) {
  }
}

TEST_F(ExceptionLogTest, WritesTheLinesOfEveryExceptionThatIsNotSilent) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* message;  // nullptr: nothing is written
  };
  const Case cases[] = {
      {"not quiet", [] { ThrowAndCatch(EQXException("Не найден объект")); }, "Не найден объект"},
      {"quiet", [] { ThrowAndCatch(EQXException("тихо", true)); }, nullptr},
      {"abort", [] { ThrowAndCatch(EAbort("прервано")); }, nullptr},
      {"descendant of abort", [] { ThrowAndCatch(EQuietAbort("прервано")); }, nullptr},
      {"class library", [] { ThrowAndCatch(EConvertError("'x' is not a valid integer value")); },
       "'x' is not a valid integer value"},
      {"standard", [] { ThrowAndCatch(std::runtime_error("runtime")); }, "runtime"},
      {"debugger naming", [] { ThrowAndCatch(Exception("External exception 406D1388")); }, nullptr},
      {"not an exception class", [] {
         // An int needs its own try block: ThrowAndCatch catches std::exception only.
         try {
           throw 42;
         } catch (int) {
         }
       },
       nullptr},
  };
  const std::string program = ProgramName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = Log().size();
    c.raise();
    std::vector<TLogLine> lines = Log();
    // The log grows from case to case, so the lines that were there before this throw are cut off.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // The least a logged exception gives is the dash, the address line, the quoted message and one
    // stack frame.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].channel, "Debug");
    EXPECT_EQ(lines[0].text, "-");
    EXPECT_EQ(lines[1].channel, "Debug");
    EXPECT_EQ(lines[1].text.rfind("Exception at addr $", 0), 0u) << lines[1].text;
    // The address must resolve to this program, where the throw stands, and not to the runtime
    // library that carries it out.
    EXPECT_NE(lines[1].text.find("(thread #" + std::to_string(CurrentThreadId()) + ") " + program + "+0x"),
              std::string::npos)
        << lines[1].text;
    EXPECT_EQ(lines[2].channel, "Debug");
    EXPECT_EQ(lines[2].text, std::string("\"") + c.message + "\"");
    for (size_t i = 3; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].channel, "Stack");
      EXPECT_EQ(lines[i].text.rfind(program + "+0x", 0), 0u) << "system frames are left out: " << lines[i].text;
    }
  }
}

TEST_F(ExceptionLogTest, ThrowsOfOtherThreadsCarryTheirThreadId) {
  uint32_t thread_id = 0;
  std::thread worker([&] {
    thread_id = CurrentThreadId();
    ThrowAndCatch(EQXException("в потоке"));
  });
  // Joining first makes both thread_id and the worker's log lines complete before they are read.
  worker.join();
  std::vector<TLogLine> lines = Log();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[1].text.find("(thread #" + std::to_string(thread_id) + ")"), std::string::npos);
  EXPECT_EQ(lines[2].text, "\"в потоке\"");
}

TEST_F(ExceptionLogTest, NothingIsWrittenWithoutTheHooks) {
  // The log, the filter and the ignored class stay as set up, so the missing hooks alone explain
  // the empty log.
  RemoveExceptionHooks();
  ThrowAndCatch(EQXException("без ловушек"));
  EXPECT_TRUE(Log().empty());
}

TEST_F(ExceptionLogTest, AnExceptionInsideAFilterIsNotLoggedAndTheOriginalPropagatesUnchanged) {
  int filter_calls = 0;
  // This filter throws while the hooks are active. A count of exactly one shows that the inner
  // throw does not run the filters again, which would otherwise recurse.
  DebugAddFilter([&](const std::exception&, bool&) {
    ++filter_calls;
    throw EQXException("из фильтра");
  });
  try {
    throw EConvertError("исходное");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "исходное");
  }
  EXPECT_EQ(filter_calls, 1);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ExceptionLogTest, FiltersRunInOrderAndMayChangeTheAnswer) {
  std::vector<int> order;
  // The answer is handed from filter to filter, and a skip does not end the chain. For "скрыть"
  // the first sets skip and the second leaves it; for "показать" the second clears it again, so
  // the exception is logged.
  DebugAddFilter([&](const std::exception&, bool& skip) {
    order.push_back(1);
    skip = true;
  });
  DebugAddFilter([&](const std::exception& e, bool& skip) {
    order.push_back(2);
    if (std::string(e.what()) == "показать") skip = false;
  });
  EXPECT_FALSE(ShouldLogException(EQXException("скрыть")));
  EXPECT_TRUE(ShouldLogException(EQXException("показать")));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(ExceptionLogTest, AClassCoveredByARegisteredAncestorIsNotAddedAgain) {
  ASSERT_EQ(DebugIgnoredClassCount(), 1);  // EAbort
  // EAbort is already registered and EQuietAbort descends from it, so the count stays 1.
  // EConvertError has no registered ancestor and raises it to 2.
  DebugIgnoreClass<EAbort>();
  DebugIgnoreClass<EQuietAbort>();
  EXPECT_EQ(DebugIgnoredClassCount(), 1);
  DebugIgnoreClass<EConvertError>();
  EXPECT_EQ(DebugIgnoredClassCount(), 2);
  EXPECT_FALSE(ShouldLogException(EConvertError("x")));
  EXPECT_TRUE(ShouldLogException(EOSError("x", 1)));
}

TEST_F(ExceptionLogTest, LogStackWritesTheTextAndTheCallersFrames) {
  LogStack("Проверка", "перед стеком");
  std::vector<TLogLine> lines = Log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].channel, "Проверка");
  EXPECT_EQ(lines[0].text, "перед стеком");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].channel, "Проверка");

  LogStack();
  // The file still holds the first call's lines, so only the last line is sure to belong to the
  // call without arguments.
  lines = Log();
  EXPECT_EQ(lines.back().channel, "Stack");
}

TEST_F(ExceptionLogTest, AddressTextNamesTheModuleAndTheOffset) {
  // ReadLog is compiled into this program, so its address must be given relative to the test
  // binary. A null address belongs to no module and comes out as 16 bare hex digits.
  std::string text = AddressInfoText(reinterpret_cast<const void*>(&ReadLog));
  EXPECT_EQ(text.rfind(ProgramName() + "+0x", 0), 0u) << text;
  EXPECT_LE(text.size(), 299u);
  EXPECT_EQ(AddressInfoText(nullptr), "$0000000000000000");
}

TEST_F(ExceptionLogTest, QuietFilterSkipsOnlyQuietQXExceptions) {
  struct Case {
    // A reference keeps the real class visible to the filter; a std::exception copy would lose it.
    // The objects must therefore outlive the table.
    const std::exception& e;
    bool skip;
  };
  const EQXException quiet("a", true), loud("b");
  const Exception plain("c");
  const Case cases[] = {{quiet, true}, {loud, false}, {plain, false}};
  for (const Case& c : cases) {
    // Starting from the opposite answer forces the filter to write both results: for the loud
    // exception skip begins as true and must become false.
    bool skip = !c.skip;
    QuietFilter(c.e, skip);
    EXPECT_EQ(skip, c.skip) << c.e.what();
  }
}

// Processor faults cannot be caught: the handler writes the lines and the signal ends the process.
class CrashHandlerTest : public ExceptionLogTest {};

TEST_F(CrashHandlerTest, AFaultIsLoggedAndEndsTheProcess) {
  // The fast style forks without starting the program again, so the child keeps this test's log_.
  // A rerun would go through SetUp and log into another folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        SetCrashLogFile(log_);
        InstallCrashHandler();
        volatile uintptr_t bad = 16;
        *reinterpret_cast<volatile int*>(bad) = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "SIGSEGV");
  std::vector<TLogLine> lines = Log();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].channel, "Debug");
  EXPECT_EQ(lines[0].text, "-");
  EXPECT_EQ(lines[1].text.rfind("Exception at addr $", 0), 0u) << lines[1].text;
  EXPECT_EQ(lines[2].text, "\"SIGSEGV (signal 11) at address $0000000000000010\"");
  EXPECT_EQ(lines[3].channel, "Stack");
}

}  // namespace
}  // namespace qx
