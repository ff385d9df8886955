// The local commands and the front: results before and after a run, the choice of the driver,
// and the commands' XML forms in the locale's texts.
#include "fiscal/fr_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/tests/sim_register.h"
#include "foundation/cells/errors.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

using test::TSimPort;
using test::TSimRegister;

// -1 marks a command that has not run and must stay distinct from 0, the code of success;
// otherwise a command that was skipped would pass for one that worked.
TEST(FRCommands, ANewCommandHasNotRun) {
  std::vector<std::unique_ptr<TFRDriverCommand>> commands;
  commands.push_back(std::make_unique<TFRDC_SelectKind>(0));
  commands.push_back(std::make_unique<TFRDC_SALE>());
  commands.push_back(std::make_unique<TFRDC_CHEQUECLOSE>());
  commands.push_back(std::make_unique<TFRDC_WorkTest>());
  commands.push_back(std::make_unique<TFRDC_ModeInfo>());
  for (const auto& command : commands) {
    EXPECT_EQ(command->ResultCode, -1) << command->ClassName();
    EXPECT_FALSE(command->Succeeded()) << command->ClassName();
  }
}

// Members are destroyed in reverse order, so the front and the driver it holds go before the port
// and the register they work on.
class FRDriverTest : public ::testing::Test {
protected:
  TSimRegister device_;
  TSimPort port_{device_};
  TFRDriver front_;

  // Returns the command's result code, 0 on success. A driver must have been selected first, and
  // the empty host means a local register.
  int32_t Connect() {
    TFRDC_Connect connect(1, 6, 100, "");
    return front_.Execute(connect);
  }
};

TEST_F(FRDriverTest, ASecondSelectionReplacesTheDriverAndFreesItsConnection) {
  TFRDC_SelectKind select(0);
  EXPECT_EQ(front_.Execute(select), 0);
  EXPECT_EQ(select.ResultCode, 0);
  EXPECT_TRUE(select.Succeeded());
  TFRAdapter* first = front_.Driver();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(Connect(), 0);
  // Selecting a driver is not enough to count here; the control is checked after Connect, when the
  // register has been touched.
  EXPECT_EQ(device_.controls_alive, 1);
  TFRDC_SelectKind again(0);
  EXPECT_EQ(front_.Execute(again), 0);
  EXPECT_EQ(device_.controls_alive, 0);  // the old driver's control went with it
  EXPECT_NE(front_.Driver(), nullptr);
  // The new driver makes a control of its own when it first touches the register.
  ASSERT_EQ(Connect(), 0);
  // controls_made counts through the whole test while controls_alive drops when a control is
  // freed: one per driver gives 2 made, with 1 still alive.
  EXPECT_EQ(device_.controls_made, 2);
  EXPECT_EQ(device_.controls_alive, 1);
}

TEST_F(FRDriverTest, AnotherKindRaisesTheCaseErrorAndKeepsTheDriver) {
  TFRDC_SelectKind select(0);
  front_.Execute(select);
  TFRAdapter* driver = front_.Driver();
  // The kinds run from the first one after the accepted 0 up to 255, the largest value a byte
  // holds.
  for (uint8_t kind : {1, 2, 255}) {
    TFRDC_SelectKind other(kind);
    try {
      front_.Execute(other);
      ADD_FAILURE() << "kind " << int{kind} << " was taken";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), "CASE OUT OF RANGE: ACommand");
    }
    // The exception leaves the new command marked as not run, and the driver chosen earlier stays
    // the same object, so a mistaken selection does not cost a working connection.
    EXPECT_EQ(other.ResultCode, -1);
    EXPECT_EQ(front_.LastResult, -1);
    EXPECT_EQ(front_.Driver(), driver);
  }
}

// Unlike an unknown kind, which raises, a missing driver is reported through the result code and
// text. The empty call list proves the register was not reached.
TEST_F(FRDriverTest, ACommandBeforeAnySelectionIsAnErrorResult) {
  TFRDC_WorkTest test;
  EXPECT_EQ(front_.Execute(test), -1);
  EXPECT_FALSE(test.Succeeded());
  EXPECT_EQ(test.ResultText, kFRNoDriverSelected);
  EXPECT_EQ(front_.LastResult, -1);
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(FRDriverTest, TheRegistersErrorIsTheResultNotAnException) {
  TFRDC_SelectKind select(0);
  front_.Execute(select);
  Connect();
  // No receipt has been opened, so the register itself refuses the close. Its code must appear
  // alike in the return value, in the command and in LastResult.
  TFRDC_CHEQUECLOSE close;
  EXPECT_EQ(front_.Execute(close), test::kSimReceiptClosed);
  EXPECT_EQ(close.ResultCode, test::kSimReceiptClosed);
  EXPECT_EQ(front_.LastResult, test::kSimReceiptClosed);
  EXPECT_EQ(close.ResultText, "Чек закрыт - операция невозможна");
}

// --- XML forms ---

template <class T>
std::function<std::unique_ptr<TFRDriverCommand>()> Blank() {
  // Makes a default command behind the base type, so that the table below can keep makers of
  // different classes in one field.
  return [] { return std::unique_ptr<TFRDriverCommand>(std::make_unique<T>()); };
}

class FRCommandXMLTest : public ::testing::Test {
protected:
  // The format settings are shared by the whole process, so a test that changes separators must
  // not pass them on to the next.
  void TearDown() override { ResetFormatSettings(); }

  TXMLDocument doc_;
  TXMLNode Element() { return doc_.Document().AppendElement("cmd"); }
  // The marker keeps an absent attribute apart from one that is present but empty.
  static std::string Attr(TXMLNode node, std::string_view name) {
    std::string value;
    return node.GetAttribute(name, value) ? value : "<none>";
  }
};

TEST_F(FRCommandXMLTest, ConnectWritesPortRateAndTimeOutButNoHost) {
  TFRDC_Connect connect(3, 6, 150, "host.example");
  TXMLNode node = Element();
  connect.SaveToXML(node);
  // Counting the attributes is what shows that the host was left out; a command read back
  // therefore has an empty one.
  EXPECT_EQ(node.AttributeCount(), 3);
  EXPECT_EQ(Attr(node, "Port"), "3");
  EXPECT_EQ(Attr(node, "Rate"), "6");
  EXPECT_EQ(Attr(node, "TimeOut"), "150");
  TFRDC_Connect other;
  other.LoadFromXML(node);
  EXPECT_EQ(other.Port, 3);
  EXPECT_EQ(other.Rate, 6);
  EXPECT_EQ(other.TimeOut, 150);
  EXPECT_EQ(other.Host, "");
}

// Each class's attributes in the locale's texts, and the same fields back from them.
TEST_F(FRCommandXMLTest, EveryFormWritesTheLocalesTextsAndReadsThemBack) {
  // The day is above 12, so day and month written in the wrong order could not go unnoticed. The
  // single-digit hour shows that hours are not padded while minutes and seconds are.
  const TDateTime day = EncodeDate(2026, 12, 29);
  const TDateTime time = EncodeTime(9, 5, 7, 0);
  const struct {
    const char* name;
    std::function<std::unique_ptr<TFRDriverCommand>()> make;
    std::function<std::unique_ptr<TFRDriverCommand>()> blank;
    std::vector<std::pair<const char*, const char*>> attributes;
  } cases[] = {
      {"sale",
       [] {
         // Amounts are in ten-thousandths and the locale's separator is a comma: 123400 gives
         // "12,34", and 1.5 * 123400 = 185100 gives "18,51". The quotes in the name must survive
         // escaping inside an attribute.
         return std::make_unique<TFRDC_SALE>(2, 123400, 1.5, 185100, "Хлеб \"ржаной\"", 1, 0, 0, 4);
       },
       Blank<TFRDC_SALE>(),
       {{"Price", "12,34"}, {"Quantity", "1,5"}, {"Department", "2"}, {"Str", "Хлеб \"ржаной\""}, {"Summ", "18,51"},
        {"Tax1", "1"}, {"Tax4", "4"}}},
      {"close",
       [&] {
         auto c = std::make_unique<TFRDC_CHEQUECLOSE>();
         c->ResDocumentNumber = 101;
         c->ResKPKNumber = 5001;
         // This number is also split at four decimals, so 50011234 is written as "5001,1234".
         c->ResKPKDocumentResult = 50011234;
         c->ResKPKDate = day;
         c->ResKPKTime = time;
         c->ResEKLZNumber = "0123456789";
         return c;
       },
       Blank<TFRDC_CHEQUECLOSE>(),
       {{"ResDocumentNumber", "101"}, {"ResKPKNumber", "5001"}, {"ResKPKDocumentResult", "5001,1234"},
        {"ResKPKDate", "29.12.2026"}, {"ResKPKTime", "9:05:07"}, {"ResEKLZNumber", "0123456789"}}},
      {"print", [] { return std::make_unique<TFRDC_PRINTSTRING>("Спасибо", true, false); }, Blank<TFRDC_PRINTSTRING>(),
       {{"str", "Спасибо"}, {"UseReceiptRibbon", "True"}, {"UseJournalRibbon", "False"}}},
      {"date and time",
       [&] {
         auto c = std::make_unique<TFRDC_GetDateTime>();
         c->Date = day;
         c->Time = time;
         return c;
       },
       Blank<TFRDC_GetDateTime>(),
       {{"Date", "29.12.2026"}, {"Time", "9:05:07"}}},
      {"set date",
       [&] {
         auto c = std::make_unique<TFRDC_SetDate>();
         // The value carries a time of day as well, and the text keeps both parts.
         c->Date = day + time;
         return c;
       },
       Blank<TFRDC_SetDate>(),
       {{"Date", "29.12.2026 9:05:07"}}},
      {"mode", [] {
         auto c = std::make_unique<TFRDC_ModeInfo>();
         c->Info = "4-Закрытая смена; 0-Бумага есть";
         // An XML parser turns raw line breaks inside an attribute into spaces, so these come back
         // only if they are written as character references.
         c->InfoFull = "ПО ФР:\r\n";
         return c;
       },
       Blank<TFRDC_ModeInfo>(),
       {{"info", "4-Закрытая смена; 0-Бумага есть"}, {"infoFull", "ПО ФР:\r\n"}}},
      {"kind", [] { return std::make_unique<TFRDC_SelectKind>(3); }, Blank<TFRDC_SelectKind>(), {{"kind", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TXMLDocument doc;
    TXMLNode node = doc.Document().AppendElement("cmd");
    c.make()->SaveToXML(node);
    // Only the listed attributes are compared here; the sale's Tax2 and Tax3, for instance, are
    // covered by the byte comparison at the end.
    for (const auto& [name, text] : c.attributes) EXPECT_EQ(Attr(node, name), text) << name;
    // Through the document's bytes, as a file would carry them, into a blank command.
    TXMLDocument copy;
    copy.LoadFromBytes(doc.SaveToBytes());
    std::unique_ptr<TFRDriverCommand> target = c.blank();
    target->LoadFromXML(copy.DocumentElement());
    TXMLDocument again;
    TXMLNode written = again.Document().AppendElement("cmd");
    target->SaveToXML(written);
    // Writing the reloaded command must give the same bytes as the first document, so a field lost
    // or altered in reading shows even when the table does not list it.
    EXPECT_EQ(again.SaveToBytes(), doc.SaveToBytes());
  }
}

TEST_F(FRCommandXMLTest, TheTextsFollowTheLocaleRecord) {
  // The separators are changed after the start, so the texts must be formed from the record at the
  // moment of writing and not from values fixed earlier.
  FormatSettings().DecimalSeparator = '.';
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  FormatSettings().DateSeparator = '-';
  TFRDC_SALE sale(1, 123400, 0.25, 123400, "", 0, 0, 0, 0);
  TXMLNode node = Element();
  sale.SaveToXML(node);
  EXPECT_EQ(Attr(node, "Price"), "12.34");
  EXPECT_EQ(Attr(node, "Quantity"), "0.25");
  TFRDC_GetDateTime when;
  when.Date = EncodeDate(2026, 1, 2);
  // An XML document has one root element, so the second command is appended beneath the first.
  TXMLNode second = doc_.Document().FirstChild().AppendElement("when");
  when.SaveToXML(second);
  EXPECT_EQ(Attr(second, "Date"), "2026-01-02");
  TFRDC_GetDateTime back;
  back.LoadFromXML(second);
  EXPECT_EQ(back.Date, when.Date);
}

TEST_F(FRCommandXMLTest, AMissingOrUnreadableAttributeIsNamed) {
  // The cases are an absent attribute, a text that is not a number and a number too large for 32
  // bits. Each message must name the attribute, and the last two must also quote the value.
  const struct {
    const char* xml;
    const char* message;
  } cases[] = {
      {R"(<c Port="1" Rate="6"/>)", "Нет атрибута \"TimeOut\" у команды фискального регистратора"},
      {R"(<c Port="x" Rate="6" TimeOut="1"/>)", "Неверное значение атрибута \"Port\" команды фискального регистратора: \"x\""},
      {R"(<c Port="99999999999" Rate="6" TimeOut="1"/>)",
       "Неверное значение атрибута \"Port\" команды фискального регистратора: \"99999999999\""},
  };
  for (const auto& c : cases) {
    TXMLDocument doc;
    doc.LoadFromBytes(c.xml);
    TFRDC_Connect connect;
    try {
      connect.LoadFromXML(doc.DocumentElement());
      ADD_FAILURE() << c.xml;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  TXMLDocument doc;
  doc.LoadFromBytes(R"(<c kind="256"/>)");
  TFRDC_SelectKind select;
  // The kind is one byte, so 256 is the first value out of range and would wrap round to 0, the
  // default. The value alone could not reveal that, hence the check for an exception.
  EXPECT_THROW(select.LoadFromXML(doc.DocumentElement()), EQXException);
  EXPECT_EQ(select.Kind, 0);
}

}  // namespace
}  // namespace qx
