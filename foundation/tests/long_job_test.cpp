/*
 * Runs the long job classes against a fake job manager, a real child process that writes what it
 * receives to a record file. Jobs announce themselves, report and end through TLongJobMan, and the
 * tests compare the record with the expected commands. Progress texts such as "control:2" or
 * "exit" make the fake answer or leave, which exercises the way back and a lost link. TimeToReport
 * is driven by a fake clock, and the file scanner by a small folder tree on disk.
 */
#include "foundation/startup/long_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/startup/exception_log.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace qx {
namespace {

const char* const kFakeJobMan = QX_FAKE_JOBMAN;

// A file that cannot be opened gives no lines, so the record can be polled before the fake has
// created it.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls (real time) until the condition holds; false after 10 s.
bool WaitUntil(const std::function<bool()>& condition) {
  // The steady clock keeps the limit at 10 s even if the system time is changed meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  // Searching back from position 0 can match only at the start of the line.
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class LongJobTest : public ::testing::Test {
protected:
  // The variable has to be set before a test creates its first job, because the child process
  // inherits the environment as it is when it starts.
  void SetUp() override {
    dir_ = MakePrivateTempDir("longjob");
    record_ = dir_ + "fake.txt";
    ::setenv("QX_FAKE_JOBMAN_LOG", record_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QX_FAKE_JOBMAN_LOG");
    RemoveDirEx(dir_);
  }

  std::vector<std::string> Record() const { return ReadLines(record_); }
  bool WaitForLine(const std::string& line) const {
    return WaitUntil([&] {
      for (const std::string& l : Record())
        if (l == line) return true;
      return false;
    });
  }

  std::string dir_;
  std::string record_;
};

TEST_F(LongJobTest, TheFirstJobStartsTheJobManagerAndAnnouncesItself) {
  TLongJobMan man(kFakeJobMan);
  // Set before the first job exists, since cmd 1, the first command on record, already carries it.
  man.OwnerWindow = 77;
  {
    TLongJob job("{5A1F}", "Загрузка данных", kJobCounted, kJobCanPause | kJobCanCancel, 250, &man);
    EXPECT_EQ(man.State(), TLongJobMan::lsRunning);
    EXPECT_TRUE(job.Registered());
    job.Progress(10, "шаг 1");
  }
  // The job has ended at the brace above, which puts its cmd 4 ahead of the closing cmd 5. The
  // record is read straight afterwards, so the test relies on the fake having written "quit" by
  // the time Shutdown returns.
  man.Shutdown();

  // The child is told of descriptors 3 and 4 and of this process's id, and it must have inherited
  // nothing beyond those two and the standard three. In the cmd 2 line, flags:6 is kJobCanPause
  // and kJobCanCancel combined.
  const std::vector<std::string> expected = {
      "args " + std::string(kFakeJobMan) + " 3 4 " + std::to_string(::getpid()),
      "fds 0,1,2,3,4",
      "sigpipe default",
      "cmd 1 77",
      "cmd 2 {5A1F}|Загрузка данных|-|0|flags:6|" + std::to_string(CurrentThreadId()) + "|250",
      "cmd 3 {5A1F}|шаг 1|10",
      "cmd 4 {5A1F}",
      "cmd 5 ",
      "quit",
  };
  EXPECT_EQ(Record(), expected);
}

TEST_F(LongJobTest, JobControlFromTheJobManagerReachesTheJob) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool paused;
    bool cancelled;
  };
  // The fake turns each text into a message back: control:0 pauses, control:1 resumes and
  // control:2 cancels. After "junk" the reader must carry on, or the cancel that follows it would
  // be lost.
  const Case cases[] = {
      {"pause", {"control:0"}, true, false},
      {"pause then resume", {"control:0", "control:1"}, false, false},
      {"cancel", {"control:2"}, false, true},
      {"unknown action", {"control:5"}, false, false},
      {"other command", {"send:6"}, false, false},
      {"malformed message first", {"junk", "control:2"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLongJobMan man(kFakeJobMan);
    TLongJob job("{JOB}", "Работа", kJobTimed, kJobCanPause | kJobCanCancel, 0, &man);
    // A second job cancelled last: the reader handles messages in order, so once it is cancelled
    // everything sent before has been handled.
    TLongJob marker("{MARK}", "Метка", kJobTimed, kJobCanCancel, 0, &man);
    for (const std::string& text : c.texts) job.Progress(0, text);
    marker.Progress(0, "control:2");
    // An assertion, because without the marker's cancel nothing shows that the job's messages have
    // been handled, and the checks below would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return marker.Cancelled.load(); }));
    EXPECT_EQ(job.Paused.load(), c.paused);
    EXPECT_EQ(job.Cancelled.load(), c.cancelled);
    EXPECT_EQ(man.State(), TLongJobMan::lsRunning);
  }
}

TEST_F(LongJobTest, HandleCommandActsOnlyOnJobControlForAListedId) {
  struct Case {
    int32_t command;
    const char* id;
    int32_t action;
    bool paused;
    bool cancelled;
  };
  const Case cases[] = {
      {kCmdJobControl, "A", kJobPause, true, false},
      {kCmdJobControl, "A", kJobCancel, false, true},
      {kCmdJobControl, "a", kJobCancel, false, false},  // Ids compare with case
      {kCmdJobControl, "B", kJobCancel, false, false},
      {6, "A", kJobCancel, false, false},
      {kCmdJobControl, "A", 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.command) + " " + std::to_string(c.action));
    // The program does not exist, so no child can send commands of its own. The manager still
    // lists the job, which is how the rows with id A find it.
    TLongJobMan man(dir_ + "missing");
    // The job is created with no flags, yet the first two rows expect pause and cancel to take
    // effect: HandleCommand does not ask what the job allows.
    TLongJob job("A", "", kJobCounted, 0, 0, &man);
    TObjMaker params = TObjMaker::CreateNew();
    // The id goes at index 0 and the action follows it.
    params.PutValues(0, {c.id, c.action});
    man.HandleCommand(c.command, params);
    EXPECT_EQ(job.Paused.load(), c.paused);
    EXPECT_EQ(job.Cancelled.load(), c.cancelled);
  }
}

TEST_F(LongJobTest, WithoutTheJobManagerJobsWorkSilentlyAndNoSecondStartIsTried) {
  const std::string program = dir_ + "qxjobman";
  TLongJobMan man(program);
  {
    TLongJob job("{X}", "Без менеджера", kJobCounted, 0, 3, &man);
    job.Progress(1, "один");
  }
  EXPECT_EQ(man.State(), TLongJobMan::lsFailed);

  // From here on a start could succeed. The state staying lsFailed and the absent record file show
  // that the first failure is final for this manager.
  ASSERT_TRUE(CopyFile(kFakeJobMan, program, false));
  {
    TLongJob job("{Y}", "Всё ещё без менеджера", kJobCounted, 0, 3, &man);
    job.Progress(2, "два");
  }
  man.Shutdown();
  EXPECT_EQ(man.State(), TLongJobMan::lsFailed);
  EXPECT_FALSE(FileExists(record_));
}

TEST_F(LongJobTest, TheJobManagerIsLookedForOnlyInTheProgramsFolder) {
  EXPECT_EQ(DefaultJobManagerPath(), ExeDir() + "qxjobman");
  TLongJobMan man;
  EXPECT_EQ(man.ProgramPath(), ExeDir() + "qxjobman");
}

TEST_F(LongJobTest, AJobManagerThatGoesAwayTurnsTheLinkFailedAndIsLoggedOnce) {
  const std::string log = dir_ + "test.log";
  SysLogShutdown();
  SysLogInit(kSysLogToFile, log, "");
  InstallExceptionHooks();

  TLongJobMan man(kFakeJobMan);
  TLongJob job("{GONE}", "Уходит", kJobCounted, 0, 100, &man);
  job.Progress(1, "exit");
  // Once the fake has recorded the text it is about to leave, so the reports below meet a link
  // that is closing.
  ASSERT_TRUE(WaitForLine("exit"));
  int reports = 0;
  // A report sent before the fake is gone may still go through, so reports are repeated until the
  // manager notices the loss.
  bool failed = WaitUntil([&] {
    job.Progress(++reports, "после выхода");
    return man.State() == TLongJobMan::lsFailed;
  });
  // Reports on a failed link must neither raise nor add to the log.
  for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(job.Progress(i, "ещё"));
  man.Shutdown();
  RemoveExceptionHooks();
  SysLogShutdown();

  // Checked only after the hooks and the log are shut down, since a failing assertion returns at
  // once and would leave them active for later tests.
  ASSERT_TRUE(failed);
  int heads = 0;
  for (const std::string& line : ReadLines(log)) heads += line.find("Debug: Exception at addr") != std::string::npos;
  EXPECT_EQ(heads, 1);
}

TEST_F(LongJobTest, ShutdownWithJobsStillListedSendsQuitOnce) {
  auto man = std::make_unique<TLongJobMan>(kFakeJobMan);
  TLongJob first("{1}", "Первая", kJobCounted, 0, 0, man.get());
  TLongJob second("{2}", "Вторая", kJobCounted, 0, 0, man.get());
  man->Shutdown();
  man->Shutdown();
  // The manager goes before its jobs, whose destructors run at the end of the test without it. Two
  // Shutdown calls and the destructor together may send cmd 5 only once, and jobs still listed get
  // no cmd 4 of their own.
  man.reset();
  EXPECT_FALSE(first.Registered());

  std::vector<std::string> lines = Record();
  EXPECT_EQ(CountPrefix(lines, "cmd 5"), 1);
  EXPECT_EQ(CountPrefix(lines, "cmd 4"), 0);
  EXPECT_EQ(lines.back(), "quit");
}

TEST_F(LongJobTest, TheGlobalManagerLivesBetweenItsUnitsStartAndEnd) {
  CreateLongJobManager(kFakeJobMan);
  ASSERT_NE(LongJobManager(), nullptr);
  {
    // With no manager passed, the job uses the global one; after FreeLongJobManager the same call
    // gives a job that is not registered.
    TLongJob job("{G}", "Глобальная", kJobIndeterminate, 0, 0);
    EXPECT_TRUE(job.Registered());
  }
  FreeLongJobManager();
  EXPECT_EQ(LongJobManager(), nullptr);
  EXPECT_EQ(CountPrefix(Record(), "cmd 5"), 1);
  TLongJob unannounced("{U}", "", kJobCounted, 0, 0);
  EXPECT_FALSE(unannounced.Registered());
}

TEST(LongJobTimeToReport, KeepsAFixedCadenceAndCatchesUpAfterAPause) {
  TFakeClock clock(EncodeDate(2024, 1, 1), 5000);
  TScopedClock scoped(clock);
  // With a null manager no process is started, so the answers depend on the fake clock alone.
  TLongJob job("{T}", "", kJobCounted, 0, 0, nullptr);

  std::string answers;
  for (int i = 0; i < 12; ++i) {
    // A report moves the reference on by 1000 ms, not to the current time. Restarting from the
    // report at 1200 would make the next one due at 2200 and answer at 2400 instead of 2100.
    clock.Advance(300);
    answers += job.TimeToReport(1000) ? 'T' : '.';
  }
  EXPECT_EQ(answers, "...T..T..T..");  // at 1200, 2100 and 3000 ms: tick slots 1000, 2000, 3000

  // Right on a slot (3000 + 1000), then a pause of 3500 ms: three reports in a row.
  clock.Advance(400);
  EXPECT_TRUE(job.TimeToReport(1000));
  // The time is now 7500 ms, past the slots at 5000, 6000 and 7000. Each call uses up one of them,
  // and the fourth finds 8000 still ahead.
  clock.Advance(3500);
  answers.clear();
  for (int i = 0; i < 4; ++i) answers += job.TimeToReport(1000) ? 'T' : '.';
  EXPECT_EQ(answers, "TTT.");
}

TEST(LongJobTimeToReport, CountsAcrossTheWrapOfTheTickCounter) {
  // The start lies 256 ms below the 32-bit limit, so 1000 ms later a 32-bit count stands at 744.
  // The elapsed time comes out right only if the difference is taken modulo 2^32.
  TFakeClock clock(EncodeDate(2024, 1, 1), 0xFFFFFF00ull);
  TScopedClock scoped(clock);
  TLongJob job("{W}", "", kJobCounted, 0, 0, nullptr);
  clock.Advance(999);
  EXPECT_FALSE(job.TimeToReport(1000));
  clock.Advance(1);
  EXPECT_TRUE(job.TimeToReport(1000));
  EXPECT_FALSE(job.TimeToReport(1000));
}

// --- file scanner ---

class NotUnder : public TCndCustom {
public:
  explicit NotUnder(std::string part) : part_(std::move(part)) {}
  // Rejects a path with the part anywhere in it, so "/sub" also turns down "/sub/deeper". A null
  // context or one of another type is rejected as well.
  bool Check(TObject* context) override {
    auto* path = dynamic_cast<TScanPath*>(context);
    return path != nullptr && path->Path.find(part_) == std::string::npos;
  }
  std::unique_ptr<TCndCustom> NewOfSameClass() const override { return std::make_unique<NotUnder>(part_); }

private:
  std::string part_;
};

class FileScanerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Without the trailing delimiter, appending "/b.txt" gives a single slash, and Relative
    // returns names that begin with one.
    root_ = ExcludeTrailingPathDelimiter(MakePrivateTempDir("scan"));
    for (const char* folder : {"/sub", "/sub/deeper", "/other"}) ASSERT_TRUE(ForceDirectories(root_ + folder));
    for (const char* file : {"/b.txt", "/a.log", "/sub/c.txt", "/sub/deeper/d.txt", "/other/e.txt"})
      std::ofstream(root_ + file) << "x";
    // The link shows that a linked folder is listed but not entered: /link turns up in the
    // results, while nothing below it does.
    ASSERT_EQ(::symlink((root_ + "/sub").c_str(), (root_ + "/link").c_str()), 0);
  }
  void TearDown() override { RemoveDirEx(root_); }

  std::vector<std::string> Relative(const TStringList& list) const {
    std::vector<std::string> out;
    // Relies on each entry starting with root_; an entry shorter than that would make substr
    // throw.
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i].substr(root_.size()));
    return out;
  }

  std::string root_;
};

TEST_F(FileScanerTest, CollectsByMaskConditionAndDepth) {
  struct Case {
    const char* name;
    std::function<void(TQXFileScaner&)> setup;
    std::vector<std::string> expected;
  };
  // Lists are compared element by element, so they also fix the order: /a.log comes first although
  // /b.txt is created before it. The first row changes no setting and so shows the defaults: files
  // only, root folder only.
  const Case cases[] = {
      {"files of the root", [](TQXFileScaner&) {}, {"/a.log", "/b.txt"}},
      {"mask", [](TQXFileScaner& s) { s.FileMask = "*.txt"; }, {"/b.txt"}},
      {"recursive",
       [](TQXFileScaner& s) {
         s.FileMask = "*.txt";
         s.Recursive = true;
       },
       {"/b.txt", "/other/e.txt", "/sub/c.txt", "/sub/deeper/d.txt"}},
      {"folders only",
       [](TQXFileScaner& s) {
         s.IncludeFiles = false;
         s.IncludeFolders = true;
         s.Recursive = true;
       },
       {"/link", "/other", "/sub", "/sub/deeper"}},
      {"a rejected folder is still descended into",
       [](TQXFileScaner& s) {
         s.IncludeFolders = true;
         s.Recursive = true;
         s.FileMask = "*.txt";
         // /sub and /sub/deeper drop out of the list, but the files inside them stay. The mask
         // applies to files alone, as /link and /other are listed without matching it.
         s.FolderCondition = std::make_unique<NotUnder>("/sub");
       },
       {"/b.txt", "/link", "/other", "/other/e.txt", "/sub/c.txt", "/sub/deeper/d.txt"}},
      {"file condition",
       [](TQXFileScaner& s) {
         s.Recursive = true;
         s.FileMask = "*.txt";
         s.FileCondition = std::make_unique<NotUnder>("deeper");
       },
       {"/b.txt", "/other/e.txt", "/sub/c.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scanner for each case, so no setting or result carries over.
    TQXFileScaner scaner;
    scaner.RootFolder = root_;
    c.setup(scaner);
    scaner.Scan();
    EXPECT_EQ(Relative(scaner.Files()), c.expected);
    EXPECT_FALSE(scaner.Busy());
  }
}

TEST_F(FileScanerTest, AMissingRootGivesAnEmptyList) {
  TQXFileScaner scaner;
  scaner.RootFolder = root_ + "/none";
  scaner.Scan();
  EXPECT_EQ(scaner.Files().Count(), 0);
}

TEST(CustomScaner, EndScanRunsWhenTheScanRaises) {
  class Failing : public TCustomScaner {
  public:
    // Seeing Busy true in here gives the later check its meaning: the flag was raised and then
    // cleared although the exception left Scan.
    void DoScan() override {
      EXPECT_TRUE(Busy());
      throw std::runtime_error("сбой");
    }
  };
  Failing scaner;
  EXPECT_THROW(scaner.Scan(), std::runtime_error);
  EXPECT_FALSE(scaner.Busy());
}

}  // namespace
}  // namespace qx
