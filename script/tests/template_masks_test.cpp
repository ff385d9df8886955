// Templates: the parse of template texts, values laid into string, number and date masks and read
// back, the decimal-separator set given back after every call, keys typed into template fields
// with the caret each leaves, where a caret may stand, and the lock that makes one parse at a time
// of the shared globals. The decimal separator is pinned to ",".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/syslog.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "script/masks/template_masks.h"

namespace qx {
namespace {

constexpr const char* kP = "abc|s5|###|xyz";
constexpr const char* kK = "|s|###-######|";
constexpr const char* kIP = "|s|000\\.000\\.000\\.000|";
constexpr const char* kMoney = "|n|@999 999 999 990.00|";
constexpr const char* kLong = "|d|D MM CY|";
constexpr const char* kMonth = "|d|MM CY|";
constexpr const char* kDate = "|d|D.M.CY|";
constexpr const char* kCode = "|s|000-000|";

class TemplateMasksTest : public ::testing::Test {
protected:
  void SetUp() override { FormatSettings().DecimalSeparator = ','; }
  void TearDown() override { ResetFormatSettings(); }
};

std::string Shown(std::string_view tmpl, std::string_view value) {
  try {
    std::string text;
    ValueToTemplateText(value, tmpl, text);
    return text;
  } catch (const Exception& e) {
    return "error: " + e.Message();
  }
}

// The value, or the error with the value text the failure left.
std::string Read(std::string_view tmpl, std::string_view text) {
  std::string value = "untouched";
  try {
    TemplateToValueText(text, tmpl, value);
    return value;
  } catch (const Exception& e) {
    return "error: " + e.Message() + " / " + value;
  }
}

TEST_F(TemplateMasksTest, TemplateTextsParseIntoPrefixKindWidthMaskAndSuffix) {
  struct TCase {
    const char* text;
    const char* prefix;
    uint8_t kind;
    int32_t width;
    const char* mask;
    const char* suffix;
  };
  const TCase cases[] = {
      {kP, "abc", 0, 5, "###", "xyz"},
      {"", "", 0, 0, "*", ""},                      // the empty text is "|s|*|"
      {"|xs|#|", "", 0, 0, "#", ""},                // one character before the letter is ignored
      {"a|s|1|b|n|9|c", "a|s|1|b", 1, 0, "9", "c"},  // the last template part that fits
      {"|s|a|b|", "", 0, 0, "a|b", ""},             // the mask may hold bars
      {"|n12|@999 990.00|", "", 1, 12, "@999 990.00", ""},
      {kLong, "", 2, 0, "D MM CY", ""},
  };
  for (const TCase& c : cases) {
    TemplateKind(c.text);
    const TTemplateParse parse = LastTemplateParse();
    EXPECT_EQ(parse.Prefix, c.prefix) << c.text;
    EXPECT_EQ(parse.Kind, c.kind) << c.text;
    EXPECT_EQ(parse.Width, c.width) << c.text;
    EXPECT_EQ(parse.Mask, c.mask) << c.text;
    EXPECT_EQ(parse.Suffix, c.suffix) << c.text;
  }
  struct TKindCase {
    const char* text;
    std::string kind;
  };
  const TKindCase kinds[] = {
      {"", "1"},
      {kCode, "1"},
      {kMoney, "2"},
      {kDate, "3"},
      {"|x|9|", "error: Ошибка в синтаксисе шаблона"},
      {"*", "error: Ошибка в синтаксисе шаблона"},  // only the fields take "*" for no template
      {"|s|abc", "error: Ошибка в синтаксисе шаблона"},
      {"|n|99a|", "error: Ошибка в числовом шаблоне"},
      {"|n|9.|", "error: Ошибка в числовом шаблоне"},
      {"|n|#99|", "error: Ошибка в числовом шаблоне"},
  };
  for (const TKindCase& c : kinds) {
    std::string got;
    try {
      got = std::to_string(TemplateKind(c.text));
    } catch (const Exception& e) {
      got = "error: " + e.Message();
    }
    EXPECT_EQ(got, c.kind) << c.text;
  }
}

TEST_F(TemplateMasksTest, ValuesAreLaidIntoTheirMasks) {
  struct TCase {
    const char* tmpl;
    const char* value;
    std::string expected;
  };
  const TCase cases[] = {
      // Strings: literals must be typed, empty mandatory places show as the mask's zeros.
      {kK, "123-456789", "123-456789"},
      {kK, "123456789", "error: Строка не подходит для данного шаблона"},
      {kK, "12", "12-"},  // the rest of the mask is mandatory and empty: nothing shows
      {kIP, "", "000.000.000.000"},
      {kIP, "192.168", "192.168.000.000"},
      {kCode, "123-4567", "123-456"},  // characters beyond the mask are dropped
      {kP, "12", "abc12xyz"},
      {"|s|(*)|", "(любой текст", "(любой текст)"},
      {"|s|(*)|", "любой текст", "error: Строка не подходит для данного шаблона"},
      {"|s|AAa|", "ab", "ab"},
      {"|s|AAa|", "aбв", "aбв"},
      {"|s|AAa|", "aБ", "error: Строка не подходит для данного шаблона"},  // capitals are no letters
      {"|s|A|", "ё", "error: Строка не подходит для данного шаблона"},
      {"|s|9\\|", "5", "5"},  // a backslash at the end: a literal that shows nothing
      // Numbers: digits right to left into the mask, rounded to its decimals, halves to even.
      {kMoney, "1234567", "1 234 567,00"},
      {kMoney, "-5", "-5,00"},
      {kMoney, "1,239", "1,24"},
      {kMoney, "0", "0,00"},
      {kMoney, "0,125", "0,12"},
      {kMoney, "0,375", "0,38"},
      {kMoney, "12,5", "12,50"},
      {kMoney, "999999999999,99", "999 999 999 999,99"},
      {kMoney, "1000000000000", "error: Не удалось перевести из числа в шаблон"},
      {kMoney, "1E20", "error: Не удалось перевести из числа в шаблон"},  // written back as "1E20"
      {kMoney, "abc", "error: Error use FloatToStrF or StrToFloat in template!"},
      {kMoney, "", "error: Error use FloatToStrF or StrToFloat in template!"},
      {"|n|999 999 999 990|", "-5", "5"},  // no sign place: the sign is lost
      {"|n|999|", "2,5", "2"},
      {"|n|999|", "3,5", "4"},
      {"|n|000 000|", "42", "000 042"},
      {"|n|999|", "1234", "error: Не удалось перевести из числа в шаблон"},
      {"|n|@9990.99|", "1,5", "1,5"},  // optional decimals show what the value has
      {"|n|@9990*00|", "1,5", "1*50"},  // width 0: the mask's own separator is written
      {"|n1|@9990*00|", "1,5", "1,50"},  // the designer's templates (width 1) write the locale's
      // Dates: two digits a field, month names genitive beside a day, nominative without.
      {kLong, "5.3.2024", "05 марта 2024"},
      {kMonth, "5.3.2024", "март 2024"},
      {kDate, "5.3.2024", "05.03.2024"},
      {kDate, "", "01.01.0001"},
      {"|d|D.M.CY h:m:s|", "5.3.2024 7:8:9", "05.03.2024 07:08:09"},
      {"|d|h:m|", "14:30", "14:30"},
      {kDate, " ", "error: Ошибка перевода"},
      {kDate, "abc", "error: Ошибка перевода"},
      {"от |d|D.M.CY| г.", "31.12.1999", "от 31.12.1999 г."},
  };
  for (const TCase& c : cases) EXPECT_EQ(Shown(c.tmpl, c.value), c.expected) << c.tmpl << " " << c.value;
}

TEST_F(TemplateMasksTest, TemplatedTextIsReadBackAsValues) {
  struct TCase {
    const char* tmpl;
    const char* text;
    std::string expected;
  };
  const TCase cases[] = {
      {kMoney, "1 234 567,89", "1234567,89"},
      {kMoney, "12,00", "12,"},  // the separator stays without fraction digits
      {kMoney, "000", "0"},
      {kMoney, "", "0"},
      {kMoney, "-1 234,50", "-1234,5"},
      {kMoney, "0,05", ",05"},
      {kMoney, "1.5", "1,5"},  // "." and "," are both read as the separator
      {kMoney, "руб", ""},     // no digit at all and not zeros: nothing
      {kK, "123-456789", "123-456789"},
      {kK, "123456789", "error: Строка не коректна для данного шаблона / 123456789"},
      {kCode, "100-00", "100-00"},  // unfilled places at the end still fit
      {kP, "abc123xyz", "123"},
      {kP, "zzz123zzz", "123"},  // prefix and suffix are cut by their lengths only
      {kDate, "05.03.2024", "5.3.2024 #:#:#"},
      {"|d|D.M.CY h:m:s|", "05.03.2024 07:08:09", "5.3.2024 7:8:9"},
      {"|d|D.M.Y|", "05.03.24", "5.3.#24 #:#:#"},  // a year without its century
      {kDate, "05.xx.2024", "error: Не удалось перевести шаблона в дату / 05.xx.2024"},
      {kDate, "05.03.20", "error: Не удалось перевести шаблона в дату / 05.03.20"},
      {kDate, "05-03-2024", "error: Не удалось перевести шаблона в дату / 05-03-2024"},
      // Month names: the whole word, either table, either case.
      {kLong, "05 марта 2024", "5.3.2024 #:#:#"},
      {kLong, "05 Мая 2024", "5.5.2024 #:#:#"},
      {kMonth, "МАЙ 2024", "#.5.2024 #:#:#"},
      {kMonth, "сентябрь 2024", "#.9.2024 #:#:#"},
      {kMonth, "мартовский 2024", "error: Не удалось перевести шаблона в дату / мартовский 2024"},
      {kMonth, "мар 2024", "error: Не удалось перевести шаблона в дату / мар 2024"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Read(c.tmpl, c.text), c.expected) << c.tmpl << " " << c.text;
}

TEST_F(TemplateMasksTest, EveryCallGivesTheDecimalSeparatorSetBack) {
  // A mask whose separator is "*" adds it to the characters read as a separator, for its own call
  // only: afterwards the money mask reads "12*5" as digits.
  EXPECT_EQ(Read(kMoney, "12*5"), "125");
  EXPECT_EQ(Read("|n|999*99|", "12*5"), "12,5");
  EXPECT_EQ(Read(kMoney, "12*5"), "125");
  EXPECT_EQ(Shown("|n|9*9|", "123"), "error: Не удалось перевести из числа в шаблон");
  EXPECT_EQ(Read(kMoney, "12*5"), "125");
  EXPECT_EQ(Shown("|n|9*9|", "abc"), "error: Error use FloatToStrF or StrToFloat in template!");
  EXPECT_EQ(Read(kMoney, "12*5"), "125");
}

TEST_F(TemplateMasksTest, ABackslashAtTheEndOfAMaskIsLogged) {
  SysLogShutdown();
  const std::string dir = MakePrivateTempDir("qxmask");
  SysLogInit(kSysLogToFile, dir + "/mask.log", "");
  EXPECT_EQ(Shown("|s|9\\|", "5"), "5");
  SysLogShutdown();
  std::ifstream in(dir + "/mask.log");
  int lines = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("QXMask: QXMask error") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
  std::filesystem::remove_all(dir);
}

// One key: the field's text and caret before, and after.
struct TKeyCase {
  const char* tmpl;
  const char* text;
  int32_t caret;
  char32_t key;
  int32_t selected;
  const char* expected_text;
  int32_t expected_caret;
  bool expected_result;
};

void CheckKeys(const TKeyCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TKeyCase& c = cases[i];
    std::u32string text = Utf8ToChars(c.text);
    int32_t caret = c.caret;
    const bool result = TemplateTypeChar(c.tmpl, text, c.key, c.selected, caret);
    const std::string where = std::string(c.tmpl) + " «" + c.text + "» caret " + std::to_string(c.caret) + " key " +
                              std::to_string(static_cast<uint32_t>(c.key)) + " selected " + std::to_string(c.selected);
    EXPECT_EQ(CharsToUtf8(text), c.expected_text) << where;
    EXPECT_EQ(caret, c.expected_caret) << where;
    EXPECT_EQ(result, c.expected_result) << where;
  }
}

constexpr char32_t kBack = 8;
constexpr char32_t kDel = 2;

TEST_F(TemplateMasksTest, NumberFieldsRelayTheirNumberAtEveryKey) {
  const char* const kOptional = "|n1|@999999999990*999999|";
  const TKeyCase cases[] = {
      // Typing into "0,00": the number grows into its mask, the caret stays after the digit.
      {kMoney, "0,00", 1, U'1', 0, "1,00", 2, true},
      {kMoney, "1,00", 2, U'2', 0, "12,00", 3, true},
      {kMoney, "12,00", 3, U'3', 0, "123,00", 4, true},
      {kMoney, "123,00", 4, U'4', 0, "1 234,00", 6, true},
      {kMoney, "1 234,00", 1, U'9', 0, "91 234,00", 2, true},
      {kMoney, "1 234,00", 7, U'5', 0, "1 234,50", 8, true},  // a decimal digit
      // A separator moves the caret after the one there; letters are refused.
      {kMoney, "0,00", 1, U',', 0, "0,00", 3, false},
      {kMoney, "1 234,00", 2, U'.', 0, "1 234,00", 7, false},
      {kMoney, "0,00", 1, U'x', 0, "0,00", 1, false},
      {kMoney, "0,00", 1, U' ', 0, "0,00", 1, false},
      {kMoney, "5,00", 1, U'-', 0, "-5,00", 2, true},
      {kMoney, "-5,00", 1, U'-', 0, "-5,00", 1, false},  // a second sign does not fit
      // No room for another digit: the digit overwrites the next one.
      {"|n|999|", "123", 1, U'9', 0, "923", 2, true},
      {"|n|999|", "123", 4, U'9', 0, "123", 4, false},
      // Backspace and Delete take one digit (the mandatory decimals keep their separator).
      {kMoney, "1 234,00", 6, kBack, 0, "123,00", 4, true},
      {kMoney, "1 234,00", 1, kDel, 0, "234,00", 1, true},
      {kMoney, "1 234,56", 6, kDel, 0, "1 234,60", 7, true},  // past the separator to the 5
      {kMoney, "1,00", 1, kBack, 0, "1,00", 1, false},
      {kMoney, "1 234,00", 1, kDel, 8, "0,00", 2, true},  // the whole text selected
      {kMoney, "1 234,00", 1, U'7', 8, "7,00", 2, true},  // a selection is replaced
      // Optional decimals: typed zeros stay, the separator may go.
      {kOptional, "1,5", 4, U'0', 0, "1,50", 5, true},
      {kOptional, "1,50", 5, kBack, 0, "1,5", 4, true},
      {kOptional, "1,5", 3, kBack, 0, "15", 2, true},
      {kOptional, "15", 2, U'.', 0, "1,5", 3, true},
  };
  CheckKeys(cases, std::size(cases));
}

TEST_F(TemplateMasksTest, DateFieldsOverwriteDigitsAndKeepTheirFieldsInRange) {
  const char* const kTime = "|d|h:m:s|";
  const TKeyCase cases[] = {
      {kDate, "01.01.2024", 1, U'0', 0, "01.01.2024", 2, false},
      {kDate, "01.01.2024", 2, U'4', 0, "04.01.2024", 4, false},  // past the literal "."
      {kDate, "01.01.2024", 1, U'4', 0, "31.01.2024", 2, false},  // 41 is brought to 31
      {kDate, "01.01.2024", 4, U'1', 0, "01.11.2024", 5, false},
      {kDate, "01.11.2024", 5, U'3', 0, "01.12.2024", 7, false},  // month 13 is brought to 12
      {kDate, "01.01.2024", 3, U'1', 0, "01.11.2024", 5, false},  // at a literal: the next digit
      {kDate, "01.01.2024", 11, U'5', 0, "01.01.2024", 11, false},
      {kDate, "01.01.2024", 1, U'x', 0, "01.01.2024", 1, false},
      {kDate, "25.01.2024", 3, kBack, 0, "20.01.2024", 2, false},
      {kDate, "25.01.2024", 1, kDel, 0, "05.01.2024", 2, false},
      {kDate, "05.01.2024", 2, kDel, 0, "01.01.2024", 4, false},  // day 00 is brought to 01
      {kDate, "25.11.2024", 1, kDel, 5, "01.01.2024", 1, false},
      {kDate, "25.11.2024", 1, U'7', 5, "31.01.2024", 2, false},  // zeroed, then typed: 71 is 31
      {kTime, "23:59:59", 1, U'9', 0, "23:59:59", 2, false},
      {kTime, "13:00:00", 4, U'7', 0, "13:59:00", 5, false},
      {kTime, "13:00:00", 7, U'6', 0, "13:00:59", 8, false},
  };
  CheckKeys(cases, std::size(cases));
}

TEST_F(TemplateMasksTest, StringFieldsKeepTheirLiterals) {
  const TKeyCase cases[] = {
      {kCode, "000-000", 1, U'1', 0, "100-000", 2, false},
      {kCode, "100-000", 5, kBack, 0, "10-000", 3, false},  // the digit before the "-"
      // The blanked place stays a place: the next digit fills it.
      {kCode, "10-000", 3, U'5', 0, "105-000", 5, false},
      {kCode, "123-456", 1, kDel, 0, "23-456", 1, false},
      {kCode, "123-456", 5, U'9', 3, "123-9", 6, false},
      {kCode, "123-456", 4, kBack, 0, "12-456", 3, false},
      {kCode, "123-456", 1, kBack, 0, "123-456", 1, false},
      {kCode, "123-456", 8, U'7', 0, "123-456", 8, false},  // the mask is full
      {kCode, "123-4567", 9, U'1', 0, "123-456", 8, false},  // beyond the mask: cut, the caret with it
      {kCode, "12x", 1, U'1', 0, "12x", 1, false},          // text that does not fit: nothing
      {"|s|(*)|", "(ab)", 4, U'c', 0, "(abc)", 5, false},
      {"|s|(*)|", "(abc)", 3, kBack, 0, "(bc)", 2, false},
      {kP, "abc12xyz", 6, U'3', 0, "abc123xyz", 7, false},
      {kP, "abc12xyz", 2, U'3', 0, "abc12xyz", 2, false},  // inside the prefix: nothing
  };
  CheckKeys(cases, std::size(cases));
}

TEST_F(TemplateMasksTest, ACaretStandsWhereSomethingCanBeTyped) {
  struct TCase {
    const char* tmpl;
    const char* text;
    int32_t caret;
    bool expected;
  };
  const TCase cases[] = {
      {kDate, "01.01.2024", 1, true},   {kDate, "01.01.2024", 2, true},  {kDate, "01.01.2024", 3, false},
      {kDate, "01.01.2024", 4, true},   {kDate, "01.01.2024", 11, true}, {kDate, "01.01.2024", 12, false},
      {kDate, "01.01.2024", 0, false},  {kDate, "1.1.2024", 1, false},  // text off its mask
      {"от |d|D.M.CY|", "от 01.01.2024", 2, false},                     // inside the prefix
      {"от |d|D.M.CY|", "от 01.01.2024", 4, true},
      {kLong, "05 марта 2024", 3, false},  {kLong, "05 марта 2024", 5, true},
      {kCode, "100-000", 4, true},  {kMoney, "1 234,00", 2, true},  {kMoney, "1 234,00", 10, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TemplateCheckText(c.tmpl, Utf8ToChars(c.text), c.caret), c.expected)
        << c.tmpl << " «" << c.text << "» " << c.caret;
}

// The parse lives in globals: four threads, each with its own templates, must each get what a run
// alone gives, failures included.
TEST_F(TemplateMasksTest, FourThreadsGetWhatEachGetsAlone) {
  struct TWork {
    const char* tmpl;
    const char* value;
    bool read_back;
  };
  const std::vector<std::vector<TWork>> works = {
      {{kMoney, "1234567,891", false}, {kMoney, "1 234,50", true}, {"|n|999|", "1234", false}},
      {{kLong, "5.3.2024", false}, {kLong, "05 марта 2024", true}, {kDate, " ", false}},
      {{kCode, "12345", false}, {kK, "123456789", true}, {kIP, "10.1", false}},
      {{"|n1|@9990*00|", "-7,5", false}, {"|n|99*9|", "1*5", true}, {kMonth, "1.12.1999", false}},
  };
  auto run = [](const TWork& w) { return w.read_back ? Read(w.tmpl, w.value) : Shown(w.tmpl, w.value); };
  std::vector<std::vector<std::string>> alone(works.size());
  for (size_t t = 0; t < works.size(); ++t)
    for (const TWork& w : works[t]) alone[t].push_back(run(w));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < works.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round)
        for (size_t k = 0; k < works[t].size(); ++k)
          if (run(works[t][k]) != alone[t][k]) ++mismatches;
      std::u32string text = U"0,00";
      int32_t caret = 1;
      for (char32_t key : std::u32string_view(U"1234")) TemplateTypeChar(kMoney, text, key, 0, caret);
      if (text != U"1 234,00") ++mismatches;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(TemplateMasksTest, AnOperationWaitsForTheTemplateLock) {
  std::atomic<bool> done{false};
  TemplateLock().Enter();
  std::thread other([&] {
    std::string text;
    ValueToTemplateText("5", kMoney, text);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  TemplateLock().Leave();
  other.join();
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace qx
