// The script module FR over the simulated register: its declarations, CREATE with the configured
// password, the sale of FASTCHECK and its result, the lenient and the strict runs, the connection
// the atom owns, and scripts that sell and report end to end.
#include "fiscal/function_unit_fr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/tests/sim_register.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/exception_log.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_time.h"
#include "platform/files.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

using M = TDrvFRMethod;
using P = TDrvFRProp;
using test::TSimFault;
using test::TSimPort;
using test::TSimRegister;

// The units started, a working folder whose config.ini holds the default password (unless a test
// writes another), the log in it, and the register behind the port.
class FRModuleTest : public ::testing::Test {
protected:
  // The order matters: the folder becomes the startup folder before the settings are written, and
  // both units are initialized before the runner exists, because the scripts name FR in their USE
  // clause.
  void SetUp() override {
    dir_ = MakePrivateTempDir("qxfr") + "/";
    old_startup_ = StartupDir();
    SetStartupDir(dir_);
    WriteConfig("[FR]\nDefaultPassword=47\n");
    SysLogShutdown();
    SysLogInit(kSysLogToFile, Log(), "");
    FRDriverInitialize();
    FunctionUnitFRInitialize();
    runner_ = std::make_unique<test::TScriptRunner>();
  }
  // Undoes SetUp from the end. The runner goes first, since its script variables may still hold
  // connections to the simulated register, and the folder is deleted only after the log in it is
  // shut down.
  void TearDown() override {
    runner_.reset();
    FunctionUnitFRFinalize();
    SysLogShutdown();
    DoneAppConfig();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }

  // Replaces the whole file, as opening the stream truncates it. The stream is a temporary, so the
  // text is on disk when the statement ends; DoneAppConfig then drops the settings already loaded,
  // which lets a test change the password halfway through.
  void WriteConfig(const std::string& text) {
    std::ofstream(dir_ + "config.ini") << text;
    DoneAppConfig();
  }
  std::string Log() const { return dir_ + "fr.log"; }
  std::vector<std::string> FRLines() { return SysLogChannelLines(Log(), "FunctionUnitFR"); }
  std::string Outcome(const std::string& text) { return runner_->Outcome(text); }
  // A script's error: its class and message.
  std::string Failure(const std::string& text) {
    // Tells a strict command's failure from other script errors by the object's dynamic type, so
    // tests can check which of the two was raised. The EScript handler has to stay ahead of the
    // general one, which would otherwise take its errors and name them by ClassName.
    try {
      runner_->Run(text);
    } catch (const EScript& e) {
      return std::string(dynamic_cast<const EScriptFR*>(&e) != nullptr ? "EScriptFR: " : "EScript: ") + e.Message();
    } catch (const Exception& e) {
      return e.ClassName() + ": " + e.Message();
    }
    return "no error";
  }

  std::string dir_;
  std::string old_startup_;
  TSimRegister device_;
  // Built from device_, so device_ must stay declared above it: members are constructed in
  // declaration order and destroyed in reverse.
  TSimPort port_{device_};
  std::unique_ptr<test::TScriptRunner> runner_;
};

// Stops just before the last argument, PSWD, so that a test appends the password and closes the
// call itself: kCreate + "12); FR::WORKTEST($d)". The values given are KIND 0, PORT 1, RATE 6,
// TOUT 100 and an empty HOST.
constexpr char kCreate[] = "USE FR; $d := FR::CREATE(0, 1, 6, 100, '', ";

TEST_F(FRModuleTest, TheModuleDeclaresItsFunctionsWithTheirTypesAndHelp) {
  TContext* root = runner_->root_.get();
  TContext* unit = GetUnitManager(root)->GetUnit("FR")->GetContext();
  std::vector<std::string> names;
  ListFunctions(unit, names);
  // The list is compared whole and in alphabetical order, so a function added, removed or renamed
  // in the module has to be changed here too.
  EXPECT_EQ(names, (std::vector<std::string>{"ADMINCANCELCHECK", "CANCELCHECK", "CONTINUE", "CREATE", "FASTCHECK",
                                             "GETDATE", "GETTIME", "MODEINFO", "MODEINFOEX", "OPENCHECK", "SMENAREP",
                                             "SMENAREPWITHGASHENIE", "WORKTEST"}));
  EXPECT_EQ(FindFunction(unit, "FASTCHECK")->ParamNames,
            (std::vector<std::string>{"DEVICE", "PRICE", "QUANTITY", "SUMM", "DEPARTMENT", "TOVAR", "STR1", "STR2",
                                      "STR3"}));
  EXPECT_EQ(FindFunction(unit, "CREATE")->ParamNames,
            (std::vector<std::string>{"KIND", "PORT", "RATE", "TOUT", "HOST", "PSWD"}));
  EXPECT_EQ(FindFunction(unit, "WORKTEST")->ParamNames, std::vector<std::string>{"DEVICE"});
  EXPECT_EQ(FindFunction(unit, "CANCELCHECK")->Description,
            "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - true/false, 1 - код "
            "результата, 2 - расшифровка кода результата.");
  // An empty param asks for the declared type of the function's own result, as in the GETDATE row,
  // which expects TAtomDate.
  const struct {
    const char* function;
    const char* param;
    const char* type;
  } cases[] = {
      {"CREATE", "", "1 TAtomObjectRefFR"},  {"CREATE", "PORT", "0 "},        {"CREATE", "KIND", "1 TAtomFloat"},
      {"FASTCHECK", "DEVICE", "1 TAtomObjectRefFR"}, {"FASTCHECK", "TOVAR", "1 TAtomString"},
      {"FASTCHECK", "", "2 TAtomValue"},     {"GETDATE", "", "1 TAtomDate"},  {"GETTIME", "", "1 TAtomTime"},
      {"MODEINFOEX", "", "1 TAtomString"},   {"OPENCHECK", "", "1 TAtomLogic"}, {"CANCELCHECK", "", "2 TAtomValue"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(test::DeclaredType(root, "FR", c.function, c.param), c.type) << c.function << " " << c.param;
  // The parser holds a call to the declared types.
  EXPECT_EQ(Outcome("USE FR; FR::WORKTEST('COM1')").rfind("error: Недопустимый тип параметра", 0), 0u);
}

TEST_F(FRModuleTest, CreateConnectsAndSendsThePassword) {
  // Password 0 means "take the configured one", hence 47 from the config.ini of SetUp. A fraction
  // is cut off, not rounded: 7.9 is sent as 7.
  const struct {
    const char* password;
    int32_t sent;
  } cases[] = {{"0", 47}, {"12", 12}, {"7.9", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(std::string(kCreate) + c.password + "); FR::WORKTEST($d)"), "true") << c.password;
    EXPECT_EQ(device_.Int(P::Password), c.sent) << c.password;
  }
  // These come from the second to fourth arguments in kCreate and show that PORT, RATE and TOUT
  // each reach their own property.
  EXPECT_EQ(device_.Int(P::ComNumber), 1);
  EXPECT_EQ(device_.Int(P::BaudRate), 6);
  EXPECT_EQ(device_.Int(P::Timeout), 100);
}

TEST_F(FRModuleTest, WithoutAConfiguredPasswordCreateFailsBeforeItConnects) {
  const std::string expected =
      "EScript: Не задан пароль доступа к фискальному регистратору: укажите его в настройке FR\\DefaultPassword или "
      "передайте PSWD";
  // Both failures pass password 0, which sends CREATE to the setting: first it is absent, then it
  // has four digits where one or two are accepted.
  WriteConfig("");
  EXPECT_EQ(Failure(std::string(kCreate) + "0)"), expected);
  WriteConfig("[FR]\nDefaultPassword=1234\n");
  EXPECT_EQ(Failure(std::string(kCreate) + "0)"),
            "EScript: Пароль доступа к фискальному регистратору в настройке FR\\DefaultPassword должен быть числом из "
            "одной или двух цифр");
  // Not one driver control was created by the two attempts, so the password is settled before the
  // register is touched.
  EXPECT_EQ(device_.controls_made, 0);
  // A password given works without the setting.
  WriteConfig("");
  EXPECT_EQ(Outcome(std::string(kCreate) + "5); FR::WORKTEST($d)"), "true");
}

TEST_F(FRModuleTest, CreateFailuresLeaveNoConnection) {
  // KIND 256 stands beside 1 because its low byte is 0: cut to one byte it would pass for the
  // valid kind 0. Port 0 gets past the selection and fails at the connect, so this row alone ends
  // in EScriptFR.
  const struct {
    const char* script;
    const char* failure;
  } cases[] = {
      {"USE FR; FR::CREATE(1, 1, 6, 100, '', 12)", "EScript: CASE OUT OF RANGE: ACommand"},
      {"USE FR; FR::CREATE(256, 1, 6, 100, '', 12)", "EScript: CASE OUT OF RANGE: ACommand"},
      {"USE FR; FR::CREATE(0, 0, 6, 100, '', 12)",
       "EScriptFR: Не удалось выполнить команду: Установка параметров связи с фискальным регистратором: port=0, "
       "rate=6, timeout=100 (ФР: Нет связи)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Failure(c.script), c.failure) << c.script;
    // Checked after each row: a connection that was made but could not be used must be destroyed
    // with the failed CREATE and not linger until the runner goes.
    EXPECT_EQ(device_.controls_alive, 0) << c.script;
  }
  // The last row's failure is also written to the log, with the same message but without the class
  // name that Failure puts in front.
  EXPECT_EQ(FRLines().back(),
            "Не удалось выполнить команду: Установка параметров связи с фискальным регистратором: port=0, rate=6, "
            "timeout=100 (ФР: Нет связи)");
}

TEST_F(FRModuleTest, WithTheProductionPortCreateFailsNamingTheDriver) {
  // An empty maker takes the simulated register away; the call returns the maker that was set,
  // which is put back below. Failure turns the script's error into text, so the restoring line is
  // still reached.
  const TDrvFRMaker simulated = SetDrvFRMaker({});
  EXPECT_EQ(Failure(std::string(kCreate) + "12)"), std::string("EScript: ") + kDrvFRMissing);
  SetDrvFRMaker(simulated);
  EXPECT_EQ(device_.controls_made, 0);
}

TEST_F(FRModuleTest, FastCheckSellsOnOneReceipt) {
  const std::string result = Outcome(std::string(kCreate) +
                                     "12); FR::FASTCHECK($d, 12.34, 1.5, 18.51, 2, 'Хлеб', 'Спасибо', '', 'До свидания')");
  // Six items, although there are six separators: the comma in 5001,1234 is the decimal comma of
  // the third item. The document number is 101 because the simulated register starts at 100.
  EXPECT_EQ(result, "[101, 5001, 5001,1234, 29.12.2026, 10:15:30, '0123456789']");
  ASSERT_EQ(device_.sales.size(), 1u);
  // Money reaches the register in ten-thousandths: 12.34 becomes 123400 and 18.51, which is 12.34
  // times 1.5, becomes 185100. The quantity is passed on unscaled.
  EXPECT_EQ(device_.sales[0].price, 123400);
  EXPECT_EQ(device_.sales[0].summ, 185100);
  EXPECT_EQ(device_.sales[0].quantity, 1.5);
  EXPECT_EQ(device_.sales[0].department, 2);
  EXPECT_EQ(device_.sales[0].text, "Хлеб");
  // STR2 was empty and printed nothing, not even a blank line.
  EXPECT_EQ(device_.printed, (std::vector<std::string>{"Спасибо", "До свидания"}));
  EXPECT_FALSE(device_.receipt_open);
  EXPECT_EQ(device_.document_number, 101);
}

TEST_F(FRModuleTest, FastCheckSkipsAFailedLineAndStopsAtAFailedSale) {
  // The last field, false, makes the fault a returned code and not an exception. All three lines
  // fail with it, yet the sale goes through and the result still has its six items.
  device_.faults[M::PrintString] = TSimFault{0x6B, "Нет чековой ленты", false};
  EXPECT_EQ(Outcome(std::string(kCreate) + "12); USE LIST; LIST::COUNT(FR::FASTCHECK($d, 1, 1, 1, 1, 'A', 'x', 'y', 'z'))"), "6");
  device_.faults.clear();
  device_.faults[M::Sale] = TSimFault{0x6B, "Нет чековой ленты", false};
  EXPECT_EQ(Failure(std::string(kCreate) + "12); FR::FASTCHECK($d, 1, 1, 1, 1, 'A', '', '', '')"),
            "EScriptFR: Не удалось выполнить команду: Продажа. (ФР: Нет чековой ленты)");
  // The receipt stays open; nothing cancels it.
  EXPECT_TRUE(device_.receipt_open);
  // Four factors of 1000000000 make 1E36, far beyond what the money type holds. The conversion
  // refuses it, so the error is a plain EScript and not a register failure.
  EXPECT_EQ(Failure(std::string(kCreate) + "12); FR::FASTCHECK($d, 1000000000 * 1000000000 * 1000000000 * 1000000000, 1, 1, 1, 'A', '', '', '')"),
            "EScript: Сумма вне допустимого диапазона: 1E36");
}

TEST_F(FRModuleTest, MoneyIsScaledByTenThousand) {
  const struct {
    // Values are rounded to the nearest ten-thousandth: 0.00004 is 0.4 units and gives 0, 0.00006
    // is 0.6 units and gives 1.
    Extended number;
    int64_t currency;
  } cases[] = {{12.34L, 123400}, {-12.34L, -123400}, {0.00004L, 0}, {0.00006L, 1}, {123456789.0123L, 1234567890123}};
  for (const auto& c : cases) EXPECT_EQ(ScriptMoneyToCurrency(c.number), c.currency) << static_cast<double>(c.number);
  // 1e15 scaled by 10000 is 1e19, above the int64_t limit of about 9.22e18, so it has to be
  // refused before the cast; infinity likewise.
  EXPECT_THROW(ScriptMoneyToCurrency(1e15L), EScript);
  EXPECT_THROW(ScriptMoneyToCurrency(std::numeric_limits<Extended>::infinity()), EScript);
}

TEST_F(FRModuleTest, CancelCheckAnswersTheResultAsAList) {
  // The receipt is opened directly in the simulated register, so the test does not depend on a
  // sale that stopped halfway.
  device_.receipt_open = true;
  EXPECT_EQ(Outcome(std::string(kCreate) + "12); FR::CANCELCHECK($d)"), "[true, 0, 'Ошибок нет']");
  EXPECT_FALSE(device_.receipt_open);
}

TEST_F(FRModuleTest, ModeInfoIsLenientAndModeInfoExStrict) {
  EXPECT_EQ(Outcome(std::string(kCreate) + "12); FR::MODEINFO($d)"), "'4-Закрытая смена; 0-Бумага есть'");
  device_.faults[M::GetECRStatus] = TSimFault{0x50, "Идет печать предыдущей команды", false};
  // The full report is empty then, yet code 30 succeeds.
  EXPECT_EQ(Outcome(std::string(kCreate) + "12); FR::MODEINFOEX($d)"), "''");
  device_.faults.clear();
  const std::string report = Outcome(std::string(kCreate) + "12); FR::MODEINFOEX($d)");
  // A prefix test: only the heading is compared here, since the report is long and its lines are
  // checked in the driver's own tests.
  EXPECT_EQ(report.rfind("'ПО ФР:\r\n", 0), 0u) << report;
}

TEST_F(FRModuleTest, GetDateAndGetTimeReadTheRegistersClock) {
  EXPECT_EQ(Outcome(std::string(kCreate) + "12); FR::GETDATE($d)"), "29.12.2026");
  EXPECT_EQ(Outcome(std::string(kCreate) + "12); FR::GETTIME($d)"), "10:15:30");
}

// A register that fails the read gives empty atoms of the declared classes, not the zero date.
TEST_F(FRModuleTest, GetDateOnAFailingRegisterInventsNothing) {
  auto atom = std::make_unique<TAtomObjectRefFR>();
  // The atom has a connection, so the DEVICE check passes and the failure comes from the command
  // itself.
  atom->SetConnection(std::make_unique<TQXDeviceAccessServerLocal>());  // no driver selected
  TValuePtr<> device = MakeValue<TValueAtom>(std::move(atom));
  TContext* root = runner_->root_.get();
  TContext* unit = GetUnitManager(root)->GetUnit("FR")->GetContext();
  for (const char* name : {"GETDATE", "GETTIME"}) {
    TParams params;
    params.Put("DEVICE", device);
    // Called directly and not through a script, so that the returned atom's class and null state
    // can be examined; the text from Outcome would not show them as surely.
    TValuePtr<> value = FindFunction(unit, name)->Execute(root, params);
    ASSERT_NE(value, nullptr);
    const TAtomValue* got = value->AsAtomValue()->GetAtom();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ClassType(), std::string(name) == "GETDATE" ? TAtomDate::Class() : TAtomTime::Class());
    EXPECT_TRUE(got->IsNull()) << name;
  }
  const std::vector<std::string> lines = FRLines();
  // One log line per function, in the order of the loop, so the first belongs to GETDATE.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string("GETDATE: ") + kFRNoDriverSelected);
}

TEST_F(FRModuleTest, AMissingOrWrongDeviceIsAScriptError) {
  EXPECT_EQ(Failure("USE FR; FR::WORKTEST()"),
            "EScript: Не передан объект доступа к фискальному регистратору (DEVICE)");
  // An object reference to something else.
  TObject other;
  // The handle belongs to a live object, so the reference resolves; what fails is that the object
  // is not a register connection. It must outlive the script run below.
  TObjectHandle handle(&other);
  auto ref = std::make_unique<TAtomObjectRef>();
  ref->SetText(std::to_string(handle.Value()));
  SetScriptVar(runner_->root_.get(), "X", MakeValue<TValueAtom>(std::move(ref)), true);
  EXPECT_EQ(Failure("USE FR; FR::WORKTEST($x)"),
            "EScript: Параметр DEVICE не является объектом доступа к фискальному регистратору");
}

TEST_F(FRModuleTest, TheAtomsCopiesShareOneConnectionFreedOnce) {
  // Overwriting $d drops one holder only; the copy in $e must still reach the register.
  EXPECT_EQ(Outcome(std::string(kCreate) + "12); $e := $d; $d := 1; FR::WORKTEST($e)"), "true");
  auto atom = std::make_unique<TAtomObjectRefFR>();
  auto connection = std::make_unique<TQXDeviceAccessServerLocal>();
  TFRDC_SelectKind select(0);
  connection->Execute(select);
  TFRDC_Connect connect(1, 6, 100, "");
  connection->Execute(connect);
  // Taken before the move, because connection is null afterwards and the handle is needed at the
  // end to show that the object has been unregistered.
  const int32_t handle = TObjectHandles::HandleOf(connection.get());
  atom->SetConnection(std::move(connection));
  // A baseline and not a fixed count: the script above may still hold a control of its own in $e.
  const int32_t alive = device_.controls_alive;
  std::unique_ptr<TAtomValue> copy = atom->Clone();
  atom.reset();
  EXPECT_EQ(device_.controls_alive, alive);  // the copy holds it
  EXPECT_NE(static_cast<TAtomObjectRef*>(copy.get())->Value(), nullptr);
  // Another reference put in lets go of it.
  copy->Clear();
  EXPECT_EQ(device_.controls_alive, alive - 1);
  EXPECT_FALSE(TObjectHandles::IsRegistered(handle));
}

TEST_F(FRModuleTest, StrictFailuresAreKeptOutOfTheExceptionLog) {
  // Both exceptions carry the same text, so the answer can only come from the class.
  EXPECT_FALSE(ShouldLogException(EScriptFR("x")));
  EXPECT_TRUE(ShouldLogException(EScript("x")));
}

// A script opens the connection, sells, closes the receipt and prints the shift summaries; a strict
// command that fails reaches it as EScriptFR.
TEST_F(FRModuleTest, EndToEndASaleAndTheShiftSummary) {
  // The last expression has no semicolon and is the value Outcome returns. It joins items 0 and 2
  // of the sale's list with the mode text, which shows that the values outlive the reports in
  // between.
  const std::string script =
      "USE FR, LIST;\n"
      "$d := FR::CREATE(0, 1, 6, 100, '', 0);\n"
      "FR::WORKTEST($d);\n"
      "$r := FR::FASTCHECK($d, 99.9, 2, 199.8, 1, 'Сыр', 'Спасибо за покупку', '', '');\n"
      "FR::SMENAREP($d);\n"
      "FR::SMENAREPWITHGASHENIE($d);\n"
      "LIST::GET($r, 0) + '/' + LIST::GET($r, 2) + '/' + FR::MODEINFO($d)";
  EXPECT_EQ(Outcome(script), "'101/5001,1234/4-Закрытая смена; 0-Бумага есть'");
  EXPECT_EQ(device_.Int(P::Password), 47);
  ASSERT_EQ(device_.sales.size(), 1u);
  EXPECT_EQ(device_.sales[0].price, 999000);
  EXPECT_EQ(device_.sales[0].summ, 1998000);
  EXPECT_EQ(device_.printed, std::vector<std::string>{"Спасибо за покупку"});
  // The simulated register's last closed shift is 7; the report with clearing closes one more.
  EXPECT_EQ(device_.session_number, 8);
  EXPECT_EQ(device_.document_number, 103);  // the receipt and both reports
  // Connect appears twice because WORKTEST connects again before it checks the link. PrintString
  // appears once, as two of the three strings are empty, and sending the password makes no call.
  EXPECT_EQ(device_.calls, (std::vector<M>{M::Connect, M::Connect, M::CheckLink, M::OpenCheck, M::Sale, M::PrintString,
                                           M::CloseCheck, M::PrintReportWithoutCleaning, M::PrintReportWithCleaning, M::GetECRStatus}));
  // The paper runs out: the report fails until printing is continued.
  device_.paper_break = true;
  EXPECT_EQ(Failure("USE FR; $d := FR::CREATE(0, 1, 6, 100, '', 0); FR::SMENAREP($d)"),
            "EScriptFR: Не удалось выполнить команду: Сменный отчет без гашения. (ФР: Ожидание команды продолжения "
            "печати)");
  // CONTINUE ends the wait for paper, so the same report now succeeds on a fresh connection.
  EXPECT_EQ(Outcome("USE FR; $d := FR::CREATE(0, 1, 6, 100, '', 0); FR::CONTINUE($d); FR::SMENAREP($d)"), "true");
  // Of everything the test ran, only the refused report was logged.
  EXPECT_EQ(FRLines().size(), 1u);
}

}  // namespace
}  // namespace qx
