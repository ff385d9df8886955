/*
 * Checks which service errors reach the log, which are raised and as what kind, and how service
 * parameters are read from config.ini and held to their ranges. One fixture sends the system log
 * into a temporary folder and hands back the ControlAccess texts; a second builds on it and makes
 * the same folder the start-up folder, so the log and config.ini lie side by side. Reading the
 * texts stops the log, so a test makes its calls first and compares the log last. Parameter tests
 * write a new config.ini, drop the loaded configuration and then call Load.
 */
#include "storage/service_errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "foundation/registry/app_config.h"
#include "foundation/startup/exception_log.h"
#include "foundation/files/syslog.h"
#include "platform/files.h"

namespace qx {
namespace {

// Starts the log into a temporary folder; Lines() stops it and reads what was written.
class ServiceLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A log still running from elsewhere in the process is ended first, so the start below opens
    // this test's own file.
    SysLogShutdown();
    // File names are appended straight to this path, so the fixture relies on it ending in a
    // separator.
    dir_ = MakePrivateTempDir("svcerr");
    SysLogInit(kSysLogToFile, dir_ + "test.log", "");
  }
  void TearDown() override {
    // The log is stopped before its folder goes. A test that read its lines has stopped it
    // already, so this may be the second stop in a row.
    SysLogShutdown();
    std::filesystem::remove_all(dir_);
  }
  // The texts after "ControlAccess: ".
  std::vector<std::string> ControlAccessLines() {
    // Stopping first makes the file complete before it is read. Whatever is reported after this
    // point is missing from the result, so tests call it once, at the end.
    SysLogShutdown();
    std::vector<std::string> texts;
    std::ifstream in(dir_ + "test.log");
    const std::string tag = " ControlAccess: ";
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find(tag);
      // Lines without the tag come from other sources and are skipped; what stands before the tag
      // is cut off, which leaves texts such as "Error #90 : ..." that can be compared exactly.
      if (at != std::string::npos) texts.push_back(line.substr(at + tag.size()));
    }
    return texts;
  }

  std::string dir_;
};

// One call with its expected outcome. hidden_kind, code and critical are compared only when raises
// is true, so their values in the other rows have no effect.
struct RaiseCase {
  const char* name;
  std::function<void()> call;
  bool raises;
  bool hidden_kind;
  int32_t code;
  bool critical;
  const char* logged;  // nil: nothing logged
};

TEST_F(ServiceLogTest, ErrorRoutinesLogUnlessHiddenAndRaiseTheirKind) {
  // The rows show the flags after the code to be raise, hidden and critical, in that order. Left
  // out, they act as raised, not hidden and critical, as in the first row. ServiceMessage takes no
  // code and raises with 1.
  const RaiseCase cases[] = {
      {"logged critical", [] { ServiceError(nullptr, "Неверный индекс ячейки! ", 90); }, true, false, 90, true,
       "Error #90 : Неверный индекс ячейки! "},
      {"hidden wait", [] { ServiceError(nullptr, "Не дождались загрузки!", 9, true, true, false); }, true, true, 9,
       false, nullptr},
      {"logged not critical",
       [] { ServiceError(nullptr, "Закончились IDO временного состояния!", 70, true, false, false); }, true, false,
       70, false, "Error #70 : Закончились IDO временного состояния!"},
      {"logged only", [] { ServiceError(nullptr, "только в журнал", 92, false); }, false, false, 0, false,
       "Error #92 : только в журнал"},
      {"hidden, not raised", [] { ServiceError(nullptr, "ничего", 93, false, true, false); }, false, false, 0, false,
       nullptr},
      {"message", [] { ServiceMessage(nullptr, "Вложенность нарушена"); }, true, false, 1, true,
       "Error or Info : Вложенность нарушена"},
      {"hidden message", [] { ServiceMessage(nullptr, "тихо", true, true); }, true, true, 1, true, nullptr},
      {"message only logged", [] { ServiceMessage(nullptr, "инфо", false); }, false, false, 0, false,
       "Error or Info : инфо"},
  };
  // Expected texts are gathered in call order and compared once after the loop, because reading
  // the log stops it.
  std::vector<std::string> expected_log;
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Done before the call, so rows that log without raising are counted too.
    if (c.logged != nullptr) expected_log.push_back(c.logged);
    if (!c.raises) {
      EXPECT_NO_THROW(c.call());
      continue;
    }
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const EQXService& e) {
      // The class and the Hidden field are tested separately against the same expectation, so the
      // two cannot drift apart.
      EXPECT_EQ(dynamic_cast<const EQXServiceHidden*>(&e) != nullptr, c.hidden_kind);
      EXPECT_EQ(e.Hidden != 0, c.hidden_kind);
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.HelpContext(), c.code);
      EXPECT_EQ(e.Critical != 0, c.critical);
    }
  }
  // Comparing whole vectors also catches an extra line, such as a hidden error that was logged
  // after all.
  EXPECT_EQ(ControlAccessLines(), expected_log);
}

// Asks the log's filter directly, with nothing raised: the hidden class and the plain one must get
// opposite answers.
TEST(ServiceErrorsTest, HiddenErrorsStayOutOfTheExceptionLog) {
  ServiceErrorsInitialize();
  EXPECT_FALSE(ShouldLogException(EQXServiceHidden("Нет свободных ячеек!", 93, true, false)));
  EXPECT_TRUE(ShouldLogException(EQXService("Неверный индекс ячейки! ", 90)));
  DebugExceptionsFinalize();
}

// The parameters come from "config.ini" in a start-up folder of the test's own.
class ServiceParametersTest : public ServiceLogTest {
protected:
  void SetUp() override {
    // The base goes first because it makes dir_, which becomes the start-up folder below.
    ServiceLogTest::SetUp();
    old_startup_ = StartupDir();
    SetStartupDir(dir_);
    DoneAppConfig();
  }
  void TearDown() override {
    // Undone in reverse: the configuration and start-up folder are let go before the base removes
    // the directory they point to.
    DoneAppConfig();
    SetStartupDir(old_startup_);
    ServiceLogTest::TearDown();
  }
  // Writes the lines as config.ini and drops the loaded configuration, as a new start would.
  void Config(const std::vector<std::string>& lines) {
    std::ofstream out(dir_ + "config.ini");
    for (const std::string& line : lines) out << line << "\r\n";
    // Opening the stream emptied the old file, so settings do not add up between calls. Closing it
    // here writes out the buffered text before the next load can read it.
    out.close();
    DoneAppConfig();
  }

  std::string old_startup_;
};

// Both ends of a range are allowed: 5 and 200 sessions load, 4 and 201 fail. The upper limit of
// CH_STATICOBJMAXSIZE is the configured CH_SIZE, so with 4096 the value 4097 is refused and 4096
// loads. A CH_SIZE of -1 is reported as below 1 instead of turning into a huge unsigned number.
TEST_F(ServiceParametersTest, ValuesOutsideTheirRangeFailWithCode3) {
  struct Case {
    std::vector<std::string> ini;
    const char* message;  // nil: loads
  } cases[] = {
      {{"[SESSION]", "SES_SESSIONCOUNT=4"},
       "Error during initializing parameters = Error SESSION\\SES_SESSIONCOUNT. Value must be  5..200"},
      {{"[session]", "ses_sessioncount=5"}, nullptr},
      {{"[SESSION]", "SES_SESSIONCOUNT=200"}, nullptr},
      {{"[SESSION]", "SES_SESSIONCOUNT=201"},
       "Error during initializing parameters = Error SESSION\\SES_SESSIONCOUNT. Value must be  5..200"},
      {{"[SESSION]", "SES_CATABLESIZE=0"},
       "Error during initializing parameters = Error SESSION\\SES_CATABLESIZE. Value must be  1..1048575"},
      {{"[SESSION]", "WAIT_GETOBJECT=99"},
       "Error during initializing parameters = Error SESSION\\WAIT_GETOBJECT. Value must be  100..100000"},
      {{"[SESSION]", "WAIT_CLOSETS=600001"},
       "Error during initializing parameters = Error SESSION\\WAIT_CLOSETS. Value must be  1..600000"},
      {{"[CACHE]", "CH_SIZE=4096", "CH_STATICOBJMAXSIZE=4097"},
       "Error during initializing parameters = Error CACHE\\CH_STATICOBJMAXSIZE. Value must be  1..4096"},
      {{"[CACHE]", "CH_SIZE=4096", "CH_STATICOBJMAXSIZE=4096"}, nullptr},
      {{"[CACHE]", "CH_SIZE=-1"},
       "Error during initializing parameters = Error CACHE\\CH_SIZE. Value must be  1..1073741824"},
      {{"[WM]", "WM_QUEUESIZE=65535"},
       "Error during initializing parameters = Error WM\\WM_QUEUESIZE. Value must be  100..65534"},
      // Read in the order SESSION, CACHE, WM: the first bad key is the one reported.
      {{"[WM]", "WM_QUEUESIZE=1", "[CACHE]", "CH_SIZE=0", "[SESSION]", "WAIT_OPENSESSION=0"},
       "Error during initializing parameters = Error SESSION\\WAIT_OPENSESSION. Value must be  100..100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini.back());
    Config(c.ini);
    // A new object per row, so Loaded cannot be left true by an earlier success.
    TServiceParameters params;
    if (c.message == nullptr) {
      params.Load();
      EXPECT_TRUE(params.Loaded);
      continue;
    }
    try {
      params.Load();
      ADD_FAILURE() << "no exception";
    } catch (const EQXService& e) {
      EXPECT_EQ(e.Code(), 3);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_FALSE(params.Loaded);
    }
  }
  // Every failure was logged first.
  std::vector<std::string> lines = ControlAccessLines();
  // Stops the test here on an empty log, since the next check indexes the first line.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Error #3 : Error during initializing parameters = Error SESSION\\SES_SESSIONCOUNT. Value must be  5..200");
}

TEST_F(ServiceParametersTest, DefaultsAndConfiguredValues) {
  TServiceParameters params;
  params.Load();  // no configuration at all
  EXPECT_TRUE(params.Loaded);
  EXPECT_EQ(params.CATableSize, 1048575u);
  EXPECT_EQ(params.SessionCount, 10);
  EXPECT_EQ(params.WaitGetObject, 1000u);
  EXPECT_EQ(params.WaitOpenSession, 1000u);
  EXPECT_EQ(params.WaitCloseTS, 10000u);
  EXPECT_EQ(params.CHSize, 1048576u);
  EXPECT_EQ(params.CHStaticObjMaxSize, 32768u);
  EXPECT_EQ(params.WMQueueSize, 65534);

  // CH_SIZE is at its maximum, 1073741824 or 0x40000000, and the static object limit may equal it.
  Config({"[SESSION]", "SES_SESSIONCOUNT=20", "WAIT_GETOBJECT=", "[CACHE]", "CH_SIZE=1073741824",
          "CH_STATICOBJMAXSIZE=1073741824", "[WM]", "WM_QUEUESIZE=100"});
  params.Load();
  EXPECT_EQ(params.SessionCount, 20);
  EXPECT_EQ(params.WaitGetObject, 1000u);  // an empty text gives the default
  EXPECT_EQ(params.CHSize, 0x40000000u);
  EXPECT_EQ(params.CHStaticObjMaxSize, 0x40000000u);
  EXPECT_EQ(params.WMQueueSize, 100);

  Config({"[SESSION]", "WAIT_OPENSESSION=много"});
  // Text that is no number raises the conversion error, not EQXService with code 3. Loaded was
  // true from the two loads before, so this also shows that a failed load resets it.
  EXPECT_THROW(params.Load(), EConvertError);
  EXPECT_FALSE(params.Loaded);
}

}  // namespace
}  // namespace qx
