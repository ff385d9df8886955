// The device-access server client and the script module SHTRIHMFRK against a loopback fake server
// whose adapter drives the simulated register: the request and the reply, replies a peer must not
// be trusted with, the bounded wait, the allow-list, the module's functions and a receipt end to
// end beside module FR's on a local register.
#include "fiscal/cmd_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/function_unit_shtrih.h"
#include "fiscal/tests/fake_device_server.h"
#include "fiscal/tests/sim_register.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/tests/test_support.h"
#include "platform/files.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

using M = TDrvFRMethod;
using P = TDrvFRProp;
using test::TFakeDeviceServer;
using test::TServerMode;
using test::TSimPort;
using test::TSimRegister;

// Each test runs against its own temporary startup directory, which holds config.ini and fr.log.
// The simulated register is declared before the port object that refers to it and so outlives it.
// SetUp registers module FR, module SHTRIHMFRK and their adapters before it makes the script
// runner.
class DeviceServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("qxds") + "/";
    old_startup_ = StartupDir();
    SetStartupDir(dir_);
    // The later tests rest on both values: 47 is the password CREATE sends when its password
    // argument is 0, and 400 is the wait in milliseconds quoted by the time-out messages.
    WriteConfig("[FR]\nDefaultPassword=47\n[common]\nNetworkTimeout=400\n");
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "fr.log", "");
    QXAdapterCustomInitialize();
    QXShtrihMFrkAdapterInitialize();
    FRDriverInitialize();
    FunctionUnitFRInitialize();
    FunctionUnitShtrihMFRKInitialize();
    runner_ = std::make_unique<test::TScriptRunner>();
  }
  void TearDown() override {
    // Teardown runs against the order of SetUp: the runner goes before the modules its scripts
    // used, and the log is shut before the directory holding it is deleted.
    runner_.reset();
    FunctionUnitShtrihMFRKFinalize();
    FunctionUnitFRFinalize();
    QXAdapterCustomFinalize();
    SysLogShutdown();
    DoneAppConfig();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }
  void WriteConfig(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loaded configuration is dropped. The next read then sees the new settings, which lets a test
    // change them halfway through.
    std::ofstream(dir_ + "config.ini") << text;
    DoneAppConfig();
  }
  // Turns the outcome of a script into one comparable string. The prefix tells an EScriptFR from a
  // plain EScript, other exceptions carry their own class name, and a script that ends normally
  // gives "no error", so a missing failure shows up as a mismatch.
  std::string Failure(const std::string& text) {
    try {
      runner_->Run(text);
    } catch (const EScript& e) {
      return std::string(dynamic_cast<const shtrih::EScriptFR*>(&e) != nullptr ? "EScriptFR: " : "EScript: ") +
             e.Message();
    } catch (const Exception& e) {
      return e.ClassName() + ": " + e.Message();
    }
    return "no error";
  }
  std::vector<std::string> FRLines() { return SysLogChannelLines(dir_ + "fr.log", "FunctionUnitFR"); }

  std::string dir_;
  std::string old_startup_;
  TSimRegister device_;
  TSimPort port_{device_};
  std::unique_ptr<test::TScriptRunner> runner_;
};

// --- The client ---

TEST_F(DeviceServerTest, AListRunsOnTheServerAndComesBackWithResults) {
  TFakeDeviceServer server;
  TQXAdapterCommands list;
  list.Add(std::make_unique<pkt::TFRDC_WorkTest>());
  list.Add(std::make_unique<pkt::TFRDC_ModeInfo>());
  ExecuteOnServer("127.0.0.1", server.Port(), "штрих-м фрк", true, list);
  EXPECT_EQ(server.DeviceName(), "штрих-м фрк");
  EXPECT_EQ(server.Classes(), "TFRDC_WorkTest,TFRDC_ModeInfo");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1).ResultCode, 0);
  // Items counts from 1, so Items(2) is the ModeInfo added second. The cast to a reference throws
  // if the reply put another class in that place.
  EXPECT_EQ(dynamic_cast<pkt::TFRDC_ModeInfo&>(list.Items(2)).Data.Info, server.Adapter().GetModeText());
}

TEST_F(DeviceServerTest, TheHostsOwnPortWins) {
  TFakeDeviceServer server;
  pkt::TFRDC_WorkTest test;
  // The port argument 1 is a decoy. Address() already carries the real port after a colon, so the
  // request arrives only if that one is preferred.
  ExecuteOneOnServer(server.Address(), 1, "штрих-м фрк", test);
  EXPECT_EQ(test.ResultCode, 0);
  EXPECT_EQ(server.Requests(), 1);
}

TEST_F(DeviceServerTest, CheckResultsRaisesForTheFirstFailure) {
  TFakeDeviceServer server;
  // Two different faults are set so that the text raised shows which failure was chosen: Beep
  // comes second in the list and CutCheck third.
  device_.faults[M::Beep] = {7, "Неверная дата", false};
  device_.faults[M::CutCheck] = {8, "Другая ошибка", false};
  TQXAdapterCommands list;
  list.Add(std::make_unique<pkt::TFRDC_WorkTest>());
  list.Add(std::make_unique<pkt::TFRDC_Beep>());
  list.Add(std::make_unique<pkt::TFRDC_CUTCHEQUE>());
  EXPECT_EQ(ErrorOf([&] { ExecuteOnServer("127.0.0.1", server.Port(), "штрих-м фрк", true, list); }),
            "7: Неверная дата");
  // The list was updated before the error was raised: the third command ran on the server despite
  // the second one's failure, and its own code 8 came back.
  EXPECT_EQ(list.Items(3).ResultCode, 8);
  // Without the check a failed command is the caller's to judge.
  ExecuteOnServer("127.0.0.1", server.Port(), "штрих-м фрк", false, list);
  EXPECT_EQ(list.Items(2).ResultCode, 7);
}

// Replies a peer must not be trusted with, and a peer that does not answer.
TEST_F(DeviceServerTest, UntrustedRepliesAreClearErrors) {
  // Each mode spoils the reply in one way. Two commands for one and a command of another class
  // give the same error, because the reply must match the request in both count and class. A
  // connection closed without a reply reads as command code 0.
  const struct {
    TServerMode mode;
    const char* error;
  } cases[] = {
      {TServerMode::Code2, "Неизвестный код команды в ответе сервера: 2"},
      {TServerMode::TwoForOne, "Команда не выполнена сервером."},
      {TServerMode::OtherClass, "Команда не выполнена сервером."},
      {TServerMode::CloseWithoutReply, "Неизвестный код команды в ответе сервера: 0"},
      {TServerMode::NotABlob, "Неверный ответ сервера доступа к устройствам: Объект поврежден"},
      {TServerMode::NeverAnswer, "Истекло время ожидания ответа (400 мс)"},
  };
  for (const auto& c : cases) {
    TFakeDeviceServer server(c.mode);
    // A fresh command starts at ResultCode -1, so finding -1 after the error proves that no part
    // of the bad reply was copied into it.
    pkt::TFRDC_SetPassword command(30);
    const auto started = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([&] { ExecuteOneOnServer("127.0.0.1", server.Port(), "штрих-м фрк", command); });
    // Only the beginning is compared, since the system or a lower layer may add its own words
    // after the expected text.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
    // The limit is far above the configured 400 ms, so a slow machine passes while a wait without
    // an end still fails.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(command.ResultCode, -1) << c.error;  // nothing was taken from the reply
  }
}

// Replies whose fields are of the wrong kinds: clear errors, and nothing read is left behind.
TEST_F(DeviceServerTest, RepliesWithFieldsOfWrongKindsAreErrors) {
  // Packs a valid list of one command, so that a case using it is wrong only in the field it means
  // to spoil.
  auto list_packet = [] {
    TQXAdapterCommands list;
    list.Add(std::make_unique<pkt::TFRDC_WorkTest>());
    return TObjHolder(list.SaveToPacket());
  };
  // In the packet, field 1 is the command code, field 2 the body and field 3 a text; in the body,
  // field 1 is the device name and field 2 the command list. An empty expected error accepts
  // whatever message is raised, because a prefix of length 0 matches, but some message is still
  // required.
  const struct {
    const char* name;
    std::function<void(TObjMaker&)> shape;
    const char* error;
  } cases[] = {
      {"text an integer", [&](TObjMaker& m) {
         m.PutInt(1, kCmdToDevice);
         TObjHolder body(PackBodyToDevice("d", list_packet().get()));
         m.PutCell(2, body.release());
         m.PutInt(3, 5);
       }, ""},
      {"list a text", [&](TObjMaker& m) {
         m.PutInt(1, kCmdToDevice);
         TObjMaker body = TObjMaker::CreateNew();
         body.PutStr(1, "d");
         body.PutStr(2, "x");
         m.PutCell(2, body.ExtractObj(true));
       }, "Неверный ответ сервера доступа к устройствам: поле 2 не является пакетом"},
      {"body a text", [&](TObjMaker& m) {
         m.PutInt(1, kCmdToDevice);
         m.PutStr(2, "x");
       }, "Неверный ответ сервера доступа к устройствам: поле 2 не является пакетом"},
      {"no body", [&](TObjMaker& m) { m.PutInt(1, kCmdToDevice); }, "Команда не выполнена сервером."},
  };
  for (const auto& c : cases) {
    TObjMaker maker = TObjMaker::CreateNew();
    c.shape(maker);
    TObjHolder reply(maker.ExtractObj(true));
    TQXAdapterCommands commands;
    // The reader is called directly on a built packet, with no socket. The class name stands for
    // what was asked, and the output list must still be empty after a failure.
    const std::string error = RaisedText([&] { ReadServerReply(reply.get(), {"TFRDC_WorkTest"}, commands); });
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.name;
    EXPECT_EQ(commands.Count(), 0) << c.name;
  }
}

TEST_F(DeviceServerTest, HostsOffTheAllowListAreRefusedBeforeConnecting) {
  TFakeDeviceServer server;
  pkt::TFRDC_WorkTest test;
  // Two entries carry the live server's port, so a connection attempted before the check could
  // reach it and be counted. "localhost" is refused although it normally means the same machine:
  // the name given is what is checked, not the address behind it.
  const struct {
    std::string host;
    const char* error;
  } cases[] = {
      {"localhost:" + std::to_string(server.Port()),
       "Сервер доступа к устройствам \"localhost\" не разрешён: добавьте его в настройку FR\\ServerHosts"},
      {"10.1.2.3", "Сервер доступа к устройствам \"10.1.2.3\" не разрешён: добавьте его в настройку FR\\ServerHosts"},
      {"[::1]:" + std::to_string(server.Port()), "Адрес IPv6 сервера доступа к устройствам не поддерживается: [::1]:"},
      {"::1", "Адрес IPv6 сервера доступа к устройствам не поддерживается: ::1"},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf([&] { ExecuteOneOnServer(c.host, server.Port(), "штрих-м фрк", test); });
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
  }
  EXPECT_EQ(server.Requests(), 0);
  // A listed name passes the list (the machine's own name is looked up locally).
  WriteConfig("[FR]\nDefaultPassword=47\nServerHosts=10.9.9.9; 127.0.0.1\n");
  ExecuteOneOnServer("127.0.0.1", server.Port(), "штрих-м фрк", test);
  EXPECT_EQ(server.Requests(), 1);
}

// --- The module ---

TEST_F(DeviceServerTest, TheModuleDeclaresFRsFunctionsAndFastCheckTakesTheServer) {
  TContext* unit = GetUnitManager(runner_->root_.get())->GetUnit("SHTRIHMFRK")->GetContext();
  std::vector<std::string> names;
  ListFunctions(unit, names);
  EXPECT_EQ(names, (std::vector<std::string>{"ADMINCANCELCHECK", "CANCELCHECK", "CONTINUE", "CREATE", "FASTCHECK",
                                             "GETDATE", "GETTIME", "MODEINFO", "MODEINFOEX", "OPENCHECK", "SMENAREP",
                                             "SMENAREPWITHGASHENIE", "WORKTEST"}));
  // HOST and PORT come last, after the receipt's own parameters, and DEVICE keeps the first place
  // even for calls that name a host instead.
  TFunctionDecl* fast = FindFunction(unit, "FASTCHECK");
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->ParamNames, (std::vector<std::string>{"DEVICE", "PRICE", "QUANTITY", "SUMM", "DEPARTMENT", "TOVAR",
                                                        "STR1", "STR2", "STR3", "PASSW", "HOST", "PORT"}));
}

TEST_F(DeviceServerTest, CreateChecksTheLinkThenSendsTheConfiguredPassword) {
  TFakeDeviceServer server;
  const std::string port = std::to_string(server.Port());
  // The second argument is the server's TCP port here, and the final 0 asks for the password from
  // the configuration. Two requests are expected, the link check and then the password; Classes()
  // shows just the second because the server clears it for each request.
  runner_->Run("USE SHTRIHMFRK; $d := SHTRIHMFRK::CREATE(0, " + port + ", 6, 100, '127.0.0.1', 0); 1");
  EXPECT_EQ(server.Classes(), "TFRDC_SetPassword");
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_EQ(device_.Int(P::Password), 47);
  // Nothing listens on the listener's port once it is gone.
  int32_t dead_port = 0;
  {
    // A server is started and destroyed merely to learn a port number that was free a moment ago,
    // so that the connection is refused.
    TFakeDeviceServer gone;
    dead_port = gone.Port();
  }
  const std::string failure = Failure("USE SHTRIHMFRK; $d := SHTRIHMFRK::CREATE(0, " + std::to_string(dead_port) +
                                      ", 6, 100, '127.0.0.1', 0); 1");
  // The comparison stops where the system's own description of the failed connection begins, as
  // that wording is not fixed.
  const std::string begins = "EScriptFR: Проверка связи с фискальным регистратором 127.0.0.1/" +
                             std::to_string(dead_port) + " : ошибка при выполнении команды: ";
  EXPECT_EQ(failure.substr(0, begins.size()), begins) << failure;
  for (const std::string& line : FRLines()) EXPECT_EQ(line.find("47"), std::string::npos) << line;
}

TEST_F(DeviceServerTest, FastCheckWithAHostNeedsNoDevice) {
  TFakeDeviceServer server;
  // The password is given a value other than the configured 47 beforehand, so an unwanted
  // overwrite would be visible.
  device_.SetProp(P::Password, TDrvFR::IntValue(30));
  runner_->Run("USE SHTRIHMFRK; $r := SHTRIHMFRK::FASTCHECK($nodev, 12.34, 1, 12.34, 1, 'Молоко', 'строка', '', '', 0, "
               "'127.0.0.1', " + std::to_string(server.Port()) + "); 1");
  EXPECT_EQ(server.Classes(), "TFRDC_Salecheque");
  EXPECT_EQ(device_.Int(P::Password), 30);  // PASSW 0 left it alone
  ASSERT_EQ(device_.sales.size(), 1u);
  // Money is held in ten-thousandths: 12.34 becomes 12.34 * 10000 = 123400.
  EXPECT_EQ(device_.sales[0].price, 123400);
  // The empty second and third strings print no blank lines, so one line is expected.
  EXPECT_EQ(device_.printed, std::vector<std::string>{"строка"});
}

TEST_F(DeviceServerTest, AFailedReceiptRaisesWithTheRegistersText) {
  TFakeDeviceServer server;
  device_.faults[M::Sale] = {0x33, "Некорректные параметры в команде", false};
  const std::string failure = Failure(
      "USE SHTRIHMFRK; SHTRIHMFRK::FASTCHECK($nodev, 1, 1, 1, 1, 'Соль', '', '', '', 0, '127.0.0.1', " +
      std::to_string(server.Port()) + ")");
  // The message joins the command's title with the register's own text in brackets. The script's
  // exception and the single log line must both carry exactly this.
  const std::string message = "Не удалось выполнить команду: Чек с одной продажей. (ФР: Некорректные параметры в команде)";
  EXPECT_EQ(failure, "EScriptFR: " + message);
  EXPECT_EQ(FRLines(), std::vector<std::string>{message});
}

TEST_F(DeviceServerTest, EachModuleRefusesTheOthersConnection) {
  TFakeDeviceServer server;
  const std::string port = std::to_string(server.Port());
  // FR::CREATE gives a connection to a local register, which is an object of a different kind from
  // the one SHTRIHMFRK makes. Each module has to check the kind before use, and the two messages
  // differ in their ending.
  EXPECT_EQ(Failure("USE SHTRIHMFRK, FR; $d := FR::CREATE(0, 1, 6, 100, '', 0); SHTRIHMFRK::WORKTEST($d)"),
            "EScript: Параметр DEVICE не является объектом доступа к фискальному регистратору сервера устройств");
  EXPECT_EQ(Failure("USE SHTRIHMFRK, FR; $d := SHTRIHMFRK::CREATE(0, " + port +
                    ", 6, 100, '127.0.0.1', 0); FR::WORKTEST($d)"),
            "EScript: Параметр DEVICE не является объектом доступа к фискальному регистратору");
  EXPECT_EQ(Failure("USE SHTRIHMFRK; SHTRIHMFRK::WORKTEST()"),
            "EScript: Не передан объект доступа к фискальному регистратору (DEVICE)");
}

TEST_F(DeviceServerTest, ASilentServerEndsTheFunctionWithinTheTimeOut) {
  TFakeDeviceServer server(TServerMode::NeverAnswer);
  const auto started = std::chrono::steady_clock::now();
  // The port travels inside HOST and PORT is 0, the other way of naming the server from the test
  // with separate values.
  const std::string failure = Failure("USE SHTRIHMFRK; SHTRIHMFRK::FASTCHECK($nodev, 1, 1, 1, 1, 'Соль', '', '', '', 0, "
                                      "'127.0.0.1:" + std::to_string(server.Port()) + "', 0)");
  EXPECT_EQ(failure, "EScriptFR: Чек с одной продажей.: ошибка при выполнении команды: Истекло время ожидания ответа "
                     "(400 мс)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A receipt through the server leaves on the register behind it what module FR leaves on a local one.
TEST_F(DeviceServerTest, EndToEndTheServersRegisterHoldsTheSameSale) {
  // Both modules get the same arguments, with an empty middle string to cover a gap between
  // printed lines. The sum agrees with the line: 12.34 * 2 = 24.68.
  const std::string sale = "12.34, 2, 24.68, 1, 'Молоко', 'Спасибо', '', 'Приходите'";
  runner_->Run("USE FR; $d := FR::CREATE(0, 1, 6, 100, '', 0); $r := FR::FASTCHECK($d, " + sale + "); 1");
  const std::vector<test::TSimSale> local_sales = device_.sales;
  const std::vector<std::string> local_printed = device_.printed;
  const int32_t local_documents = device_.document_number;
  TSimRegister remote;
  {
    // While this object lives, the fiscal port leads to the remote register. The server is
    // declared after it and so is destroyed first, joining its thread before the port object goes;
    // the register itself outlives the block and can be examined below.
    TSimPort remote_port(remote);
    TFakeDeviceServer server;
    // The trailing 0, '' and 0 leave password, host and port unset, so the receipt goes through
    // the connection held in $d.
    runner_->Run("USE SHTRIHMFRK; $d := SHTRIHMFRK::CREATE(0, " + std::to_string(server.Port()) +
                 ", 6, 100, '127.0.0.1', 0); $r := SHTRIHMFRK::FASTCHECK($d, " + sale + ", 0, '', 0); 1");
  }
  // This must be an ASSERT: the lines below index element 0, which would be invalid if no sale had
  // arrived.
  ASSERT_EQ(remote.sales.size(), local_sales.size());
  EXPECT_EQ(remote.sales[0].price, local_sales[0].price);
  EXPECT_EQ(remote.sales[0].quantity, local_sales[0].quantity);
  EXPECT_EQ(remote.sales[0].summ, local_sales[0].summ);
  EXPECT_EQ(remote.sales[0].department, local_sales[0].department);
  EXPECT_EQ(remote.sales[0].text, local_sales[0].text);
  EXPECT_EQ(remote.printed, local_printed);
  EXPECT_EQ(remote.document_number, local_documents);
  EXPECT_FALSE(remote.receipt_open);
}

}  // namespace
}  // namespace qx
