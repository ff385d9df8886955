// The Shtrih-M driver against the simulated register: which method each command calls and what it
// writes and reads, the result texts (also when a call raises), the state report and its flag
// tables, the driver's untrusted answers, and the production port.
#include "fiscal/shtrih_driver.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/fr_port.h"
#include "fiscal/tests/sim_register.h"
#include "foundation/cells/errors.h"
#include "platform/codepage.h"
#include "platform/string_list.h"

namespace qx {
namespace {

using P = TDrvFRProp;
using M = TDrvFRMethod;
using test::TSimFault;
using test::TSimPort;
using test::TSimRegister;

// Runs driver commands through the front object, which selects the driver by kind and passes each
// command on to it. Tests begin connected and with an empty call list, so the calls they compare
// are their own.
class ShtrihDriverTest : public ::testing::Test {
protected:
  // The kind is selected first, as Connect needs a driver to go to. The assertion ends the test if
  // the link fails, and clearing the calls removes the Connect made here.
  void SetUp() override {
    TFRDC_SelectKind select(0);
    front_.Execute(select);
    TFRDC_Connect connect(1, 6, 100, "");
    ASSERT_EQ(front_.Execute(connect), 0);
    device_.calls.clear();
  }

  // The unchecked cast holds only because SetUp selected kind 0; with another driver behind front_
  // it would be undefined behaviour.
  TShtrihMFRKDriver& Driver() { return *static_cast<TShtrihMFRKDriver*>(front_.Driver()); }
  int32_t Run(TFRDriverCommand& command) { return front_.Execute(command); }
  // Splits the report at CR LF. The pair ends a line and does not separate two, so "a\r\nb\r\n"
  // gives two entries and no empty third.
  std::vector<std::string> ReportLines() {
    const std::string report = Driver().GetStateReport();
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < report.size()) {
      const size_t end = report.find("\r\n", at);
      // Text left without its line end is kept and marked, so that a comparison with the expected
      // line fails visibly instead of passing.
      if (end == std::string::npos) {
        lines.push_back(report.substr(at) + "<no CR LF>");
        break;
      }
      lines.push_back(report.substr(at, end - at));
      // Steps over both characters of the pair; a blank line in the report would be kept as an
      // empty entry.
      at = end + 2;
    }
    return lines;
  }

  // Declared in order of dependence. Destruction runs in reverse, so front_ lets go of its driver
  // while the port and the simulated register still exist.
  TSimRegister device_;
  TSimPort port_{device_};
  TFRDriver front_;
};

TEST_F(ShtrihDriverTest, ConnectWritesTheLinkParameters) {
  EXPECT_EQ(device_.Int(P::ComNumber), 1);
  EXPECT_EQ(device_.Int(P::BaudRate), 6);
  EXPECT_EQ(device_.Int(P::Timeout), 100);
  // Port 0 is refused by the simulated register. The failure is a returned code, and its text is
  // stored in the command itself.
  TFRDC_Connect wrong(0, 6, 100, "");
  EXPECT_EQ(Run(wrong), test::kSimNoLink);
  EXPECT_EQ(wrong.ResultText, "Нет связи");
}

// The commands that only call their method, each the method of its role.
TEST_F(ShtrihDriverTest, PlainCommandsCallTheirMethod) {
  // The rows share one register and run in order. The receipt is opened a second time after
  // CancelCheck, so that SysAdminCancelCheck too meets an open one.
  const struct {
    std::unique_ptr<TFRDriverCommand> command;
    M method;
  } cases[] = {
      {std::make_unique<TFRDC_SmenaRep>(), M::PrintReportWithoutCleaning},
      {std::make_unique<TFRDC_SMENAREPWITHGASHENIE>(), M::PrintReportWithCleaning},
      {std::make_unique<TFRDC_CHEQUEOPEN>(), M::OpenCheck},
      {std::make_unique<TFRDC_CancelCheck>(), M::CancelCheck},
      {std::make_unique<TFRDC_CHEQUEOPEN>(), M::OpenCheck},
      {std::make_unique<TFRDC_SysAdminCancelCheck>(), M::SysAdminCancelCheck},
      {std::make_unique<TFRDC_ContinuePrint>(), M::ContinuePrint},
  };
  for (const auto& c : cases) {
    // Without this the list would carry over the previous row's method and the comparison with a
    // single call would fail.
    device_.calls.clear();
    EXPECT_EQ(Run(*c.command), 0) << c.command->ClassName() << ": " << c.command->ResultText;
    EXPECT_EQ(device_.calls, std::vector<M>{c.method}) << c.command->ClassName();
    EXPECT_EQ(c.command->ResultText, "Ошибок нет");
  }
  EXPECT_EQ(device_.session_number, 8);  // the Z report closed the shift
}

TEST_F(ShtrihDriverTest, SetPasswordWritesItWithoutACall) {
  TFRDC_SetPassword password(30);
  EXPECT_EQ(Run(password), 0);
  EXPECT_EQ(device_.Int(P::Password), 30);
  // The password is only a property; writing it must not start an exchange with the register.
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(ShtrihDriverTest, TheWorkTestChecksTheLinkOnlyAfterAConnect) {
  TFRDC_WorkTest test;
  EXPECT_EQ(Run(test), 0);
  EXPECT_EQ(device_.calls, (std::vector<M>{M::Connect, M::CheckLink}));
  device_.calls.clear();
  // With the register gone, Connect fails and its code is the command's result; CheckLink must not
  // follow, or it would replace the first error with its own.
  device_.present = false;
  TFRDC_WorkTest failing;
  EXPECT_EQ(Run(failing), test::kSimNoLink);
  EXPECT_EQ(device_.calls, std::vector<M>{M::Connect});
  EXPECT_EQ(failing.ResultText, "Нет связи");
}

TEST_F(ShtrihDriverTest, PrintingAndSellingLeaveNoStringForPrinting) {
  TFRDC_PRINTSTRING line("Спасибо за покупку", true, false);
  EXPECT_EQ(Run(line), 0);
  // The string property is emptied once it has been printed, so a later command cannot print the
  // old text again.
  EXPECT_EQ(device_.Text(P::StringForPrinting), "");
  EXPECT_EQ(device_.printed, std::vector<std::string>{"Спасибо за покупку"});
  EXPECT_EQ(device_.calls, std::vector<M>{M::PrintString});

  // The amounts are in ten-thousandths: 123400 is 12.34, and 2.5 of them make 30.85, passed as
  // 308500. The four taxes get different values, so a mix-up of the last one would show.
  TFRDC_SALE sale(3, 123400, 2.5, 308500, "Молоко", 1, 2, 3, 4);
  EXPECT_EQ(Run(sale), 0);
  EXPECT_EQ(device_.Text(P::StringForPrinting), "");
  ASSERT_EQ(device_.sales.size(), 1u);
  EXPECT_EQ(device_.sales[0].price, 123400);
  EXPECT_EQ(device_.sales[0].quantity, 2.5);
  EXPECT_EQ(device_.sales[0].summ, 308500);
  EXPECT_EQ(device_.sales[0].department, 3);
  EXPECT_EQ(device_.sales[0].text, "Молоко");
  EXPECT_EQ(device_.Int(P::Tax4), 4);

  // Code 20 (a packet command's, printing wide) through a command that carries a string.
  class TWide : public TFRDC_PRINTSTRING {
  public:
    using TFRDC_PRINTSTRING::TFRDC_PRINTSTRING;
    // The driver chooses its action by this code and not by the class, so the object prints wide
    // while still carrying its text as a TFRDC_PRINTSTRING.
    int32_t GetCode() const override { return 20; }
  } wide("ИТОГ", true, true);
  device_.calls.clear();
  EXPECT_EQ(Run(wide), 0);
  EXPECT_EQ(device_.calls, std::vector<M>{M::PrintWideString});
  EXPECT_EQ(device_.Text(P::StringForPrinting), "");
  EXPECT_EQ(device_.printed.back(), "ИТОГ");
}

TEST_F(ShtrihDriverTest, AFailedCloseStillReadsTheOutputs) {
  TFRDC_CHEQUECLOSE close;
  // No receipt is open, so the close is refused, but the outputs below are filled all the same
  // with the register's current values, such as document number 100.
  EXPECT_EQ(Run(close), test::kSimReceiptClosed);
  EXPECT_EQ(close.ResDocumentNumber, 100);
  EXPECT_EQ(close.ResKPKNumber, 5000);
  EXPECT_EQ(close.ResKPKDocumentResult, 50001234);
  EXPECT_EQ(close.ResEKLZNumber, "0123456789");
  EXPECT_EQ(close.ResKPKDate, EncodeDate(2026, 12, 29));
  // Times are fractions of a day held as floating point, so they are compared with a tolerance;
  // 1e-9 of a day is less than a tenth of a millisecond.
  EXPECT_NEAR(close.ResKPKTime, EncodeTime(10, 15, 30, 0), 1e-9);
}

TEST_F(ShtrihDriverTest, ACallThatRaisesStillLeavesTheResultText) {
  // The last field, true, makes the simulated method throw instead of returning the code.
  device_.faults[M::OpenCheck] = TSimFault{0x73, "Команда не поддерживается в данном режиме", true};
  TFRDC_CHEQUEOPEN open;
  EXPECT_THROW(Run(open), Exception);
  EXPECT_EQ(open.ResultText, "Команда не поддерживается в данном режиме");
  // The exception leaves no driver code to report, so the command and the front object both show
  // -1, while the text is still fetched.
  EXPECT_EQ(open.ResultCode, -1);
  EXPECT_EQ(front_.LastResult, -1);
  // A fault given as a code is a result, with its text.
  device_.faults[M::OpenCheck].raise = false;
  TFRDC_CHEQUEOPEN again;
  EXPECT_EQ(Run(again), 0x73);
  EXPECT_EQ(again.ResultText, "Команда не поддерживается в данном режиме");
}

TEST_F(ShtrihDriverTest, DatesTimesAndTheEKLZResultAreReadWithoutACall) {
  TFRDC_GetDateTime when;
  EXPECT_EQ(Run(when), 0);
  EXPECT_EQ(when.Date, EncodeDate(2026, 12, 29));
  EXPECT_NEAR(when.Time, EncodeTime(10, 15, 30, 0), 1e-9);
  TFRDC_GetEKLZResultCode eklz;
  device_.SetProp(P::EKLZResultCode, TDrvFR::IntValue(3));
  EXPECT_EQ(Run(eklz), 0);
  EXPECT_EQ(eklz.EKLZResultCode, 3);
  // Stands before SetDate on purpose: it covers only the two reads, which take properties and call
  // no method.
  EXPECT_TRUE(device_.calls.empty());
  TFRDC_SetDate date;
  date.Date = EncodeDate(2027, 1, 2);
  EXPECT_EQ(Run(date), 0);
  // A second command object, so the date compared comes from a new read and not from values kept
  // in the first.
  TFRDC_GetDateTime later;
  Run(later);
  EXPECT_EQ(later.Date, EncodeDate(2027, 1, 2));
}

TEST_F(ShtrihDriverTest, TheModeTextNamesModeAndSubmode) {
  TFRDC_ModeInfo info;
  EXPECT_EQ(Run(info), 0);
  EXPECT_EQ(info.Info, "4-Закрытая смена; 0-Бумага есть");
  // Both states are set directly in the register: the open receipt gives mode 8 and the paper
  // break gives submode 3.
  device_.paper_break = true;
  device_.receipt_open = true;
  EXPECT_EQ(Driver().GetModeText(), "8-Открытый документ; 3-После активного отсутствия бумаги");
}

TEST_F(ShtrihDriverTest, TheStateReportLaysOutEveryLine) {
  device_.SetFlag(P::PointPosition, true);
  device_.SetFlag(P::ReceiptRibbonLever, true);
  device_.SetFlag(P::IsPaperAtExit, true);
  const std::vector<std::string> lines = ReportLines();
  // An assertion and not an expectation, since the lines below are read by index up to 49 and a
  // shorter report would be read past its end.
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "ПО ФР:");
  EXPECT_EQ(lines[1], "\tВерсия: A.4");
  EXPECT_EQ(lines[2], "\tСборка: 3263");
  EXPECT_EQ(lines[3], "\tДата: 02.03.2009");
  EXPECT_EQ(lines[4], "ПО ФП:");
  EXPECT_EQ(lines[7], "\tДата: 20.11.2008");
  // Stays 0 although three flags were just set: the number in the heading is read on its own and
  // is not built from the separate flags.
  EXPECT_EQ(lines[8], "Флаги ФР:<0>");
  EXPECT_EQ(lines[9], "\tРулон операционного журнала <нет>");
  EXPECT_EQ(lines[13], "\tПоложение десятичной точки <2 знака>");
  EXPECT_EQ(lines[18], "\tРычаг термоголовки чек. ленты <опущен>");
  EXPECT_EQ(lines[24], "\tПоложение точки в количестве <6 знаков>");
  EXPECT_EQ(lines[25], "\tБумага на входе в накопитель <нет>");
  EXPECT_EQ(lines[26], "\tБумага на выходе из накопителя <есть>");
  EXPECT_EQ(lines[27], "Флаги ФП:<0>");
  EXPECT_EQ(lines[32], "\tБатарея ФП < <80% >");
  EXPECT_EQ(lines[33], "\tПоследняя запись в ФП<корректна>");
  EXPECT_EQ(lines[36], "Номер ККМ в зале: 1");
  EXPECT_EQ(lines[37], "Номер документа: 100");
  EXPECT_EQ(lines[38], "Порт ФР: 1");
  EXPECT_EQ(lines[39], "Режим ФР: 4 Закрытая смена");
  EXPECT_EQ(lines[40], "Статус режима: 0");
  EXPECT_EQ(lines[41], "Подрежим ФР: 0 Бумага есть");
  EXPECT_EQ(lines[44], "Последняя закрытая смена: 7");
  EXPECT_EQ(lines[46], "Дата: 29.12.2026");
  EXPECT_EQ(lines[47], "Время: 10:15:30");
  EXPECT_EQ(lines[48], "Заводской номер: 00112233");
  EXPECT_EQ(lines[49], "ИНН: 7701234567");
}

TEST_F(ShtrihDriverTest, ARefusedFullStatusGivesAnEmptyReportAndTheModeStillSucceeds) {
  device_.faults[M::GetECRStatus] = TSimFault{0x50, "Идет печать предыдущей команды", false};
  TFRDC_ModeInfo info;
  EXPECT_EQ(Run(info), 0);
  // The refusal shows only as an empty full report; the command returns 0 and the short text is
  // still filled.
  EXPECT_EQ(info.InfoFull, "");
  EXPECT_EQ(info.Info, "4-Закрытая смена; 0-Бумага есть");
}

TEST_F(ShtrihDriverTest, FlagRowsOutsideTheTablesAreNamed) {
  TDrvFR& drv = Driver().Drv();
  device_.SetFlag(P::IsFM24HoursOver, true);
  device_.SetFlag(P::QuantityPointPosition, true);
  const struct {
    bool ecr;
    int32_t row;
    const char* text;
  } cases[] = {
      {true, 15, "<3 знака>"}, {true, 16, "Неправильный номер бита"}, {true, -1, "Неправильный номер бита"},
      {false, 7, "<кончились>"}, {false, 8, "Неправильный номер бита"}, {false, 0, "<нет>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ecr ? ECRFlagText(c.row, drv) : FMFlagText(c.row, drv), c.text) << c.ecr << " " << c.row;
  // Any non-zero Boolean counts as true.
  device_.SetProp(P::FM1IsPresent, TDispValue{TDispKind::dkBoolean, std::string("\x01\x00", 2)});
  EXPECT_EQ(FMFlagText(0, drv), "<есть>");
  EXPECT_EQ(YesNoText(false), "<нет>");
}

// What the driver answers is checked before it is used: of another kind, short, long or a date
// outside the calendar, it is a clear error, never a read beyond the bytes.
TEST_F(ShtrihDriverTest, MalformedAnswersAreClearErrors) {
  // An integer takes 4 bytes, a date 8 and a Boolean 2; the rows break the size, the kind or the
  // range. NaN has its own row because its comparisons are false, so a check written as "too small
  // or too large" would let it through.
  const struct {
    P prop;
    TDispValue answer;
    const char* message;
  } cases[] = {
      {P::ECRMode, TDispValue{TDispKind::dkInteger, "\x04"},
       "Неверный ответ фискального регистратора: свойство 137, 1 байт вместо 4"},
      {P::ECRMode, TDispValue{TDispKind::dkText, "4"},
       "Неверный ответ фискального регистратора: свойство 137, ожидалось значение типа «целое», получено «строка»"},
      {P::ECRAdvancedModeDescription, TDrvFR::IntValue(0),
       "Неверный ответ фискального регистратора: свойство 133, ожидалось значение типа «строка», получено «целое»"},
      {P::Date, TDispValue{TDispKind::dkDateTime, std::string(9, '\0')},
       "Неверный ответ фискального регистратора: свойство 122, 9 байт вместо 8"},
      {P::Date, TDrvFR::DateTimeValue(1e300), "Неверный ответ фискального регистратора: свойство 122, дата вне календаря"},
      {P::Date, TDrvFR::DateTimeValue(std::numeric_limits<double>::quiet_NaN()),
       "Неверный ответ фискального регистратора: свойство 122, дата вне календаря"},
      {P::PointPosition, TDispValue{TDispKind::dkBoolean, ""},
       "Неверный ответ фискального регистратора: свойство 190, 0 байт вместо 2"},
  };
  for (const auto& c : cases) {
    // Leaves one bad answer at a time, so the message must name the property of this row and not
    // of an earlier one.
    device_.answers.clear();
    device_.answers[static_cast<int32_t>(c.prop)] = c.answer;
    TFRDC_ModeInfo info;
    try {
      Run(info);
      // Reached only if no exception came; without it a malformed answer that is accepted would
      // pass unnoticed until the code is checked.
      ADD_FAILURE() << c.message;
    } catch (const EDrvFRAnswer& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(info.ResultCode, -1);
  }
  // A description in code page 1251 comes back as the system's text, whatever its bytes.
  device_.answers.clear();
  // Property 202 is where the result text is read from. The explicit length of 4 keeps the zero
  // byte in the middle, so the conversion has to work by length and not stop at the zero.
  device_.answers[202] = TDrvFR::TextValue(std::string("\xCE\xEA\x00\xFF", 4));
  TFRDC_SetPassword password(1);
  Run(password);
  EXPECT_EQ(password.ResultText, Cp1251ToUtf8(std::string("\xCE\xEA\x00\xFF", 4)));
}

// No simulated port exists here, so the production one answers. Selecting the kind succeeds
// without touching it; the error comes with the first command that needs the driver.
TEST(ShtrihDriverPort, WithoutADriverTheFirstTouchFailsNamingIt) {
  TFRDriver front;
  TFRDC_SelectKind select(0);
  EXPECT_EQ(front.Execute(select), 0);
  TFRDC_Connect connect(1, 6, 100, "");
  try {
    front.Execute(connect);
    ADD_FAILURE() << "connected";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), kDrvFRMissing);
  }
  EXPECT_EQ(connect.ResultCode, -1);
  // Empty, since there is no driver to ask for a description; the message travels in the exception
  // alone.
  EXPECT_EQ(connect.ResultText, "");
}

}  // namespace
}  // namespace qx
