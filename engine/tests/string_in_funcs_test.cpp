// The string and formatting incoming functionals: placeholders with their separators and suffixes,
// joining, overlaying, the text counter, the parts of a text by position, delimiter and regular
// expression, the check value over the stored code page, their declarations and registry positions.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/incoming/formula_limit.h"
#include "engine/incoming/simplest_in_funcs.h"
#include "engine/incoming/string_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/value_physic.h"
#include "platform/files.h"

namespace qx::test {
namespace {

// The sources of each parameter; nullptr stands for a source without a value.
using TSourceTexts = std::map<int32_t, std::vector<const char*>>;

// Runs each string functional against sources set in the shared services_ object and compares its
// answer as text, with "<nil>" standing for no value. A test makes one functional and reuses it
// for all its rows, so a setting left over from one row would show up in the next. The sources are
// therefore cleared and filled again before each run that must not see the earlier ones. Separate
// tests outside the class compare the declarations and registry positions with fixed tables.
class StringInFuncsTest : public InFuncTest {
protected:
  void SetUp() override { Owner(kIDTString); }
  // Replaces all earlier sources. The map hands the parameters over in ascending order however a
  // row writes them, while the texts of one parameter keep their written order, on which the
  // joined results depend. A nullptr becomes a source with no atom, which is a different case from
  // an empty text.
  void Feed(const TSourceTexts& sources) {
    services_.Sources.clear();
    for (const auto& [param, texts] : sources)
      for (const char* text : texts) services_.AddSource(param, text == nullptr ? nullptr : Text(text));
  }
  // The answer of a full run over the sources, or its error text.
  std::string Outcome(TCalcIncomingFunc& func, const TSourceTexts& sources) {
    // The error text takes the place of the answer, so a row can expect either one in the same
    // column. An empty error text means that the run finished.
    Feed(sources);
    std::string result;
    const std::string error = ErrorText([&] { result = Run(func, 1, nullptr); }, "");
    return error.empty() ? result : error;
  }
};

TEST_F(StringInFuncsTest, AFormatReplacesItsPlaceholdersWithTheJoinedValues) {
  struct Row {
    TSourceTexts sources;
    const char* expected;
  };
  // Placeholder #n reads parameter n + 1, since parameter 1 is the format: "#1" takes parameter 2
  // and "#12" parameter 13. At most two digits are read. A separator chosen in the format is
  // followed by a space ("##ж" joins a and b as "aж b"), like the default ", ", but one given
  // among the values is used bare, as in "a|b.". Away from the start "##" is a literal "#", and
  // placeholder 0 yields nothing.
  const Row rows[] = {
      {{{1, {"Параметр ##1=#1"}}, {2, {"5"}}}, "Параметр #1=5"},
      // "##" and one more character at the start choose the separator.
      {{{1, {"##; x=#1"}}, {2, {"a", "b"}}}, " x=a; b"},
      {{{1, {"##ж#1"}}, {2, {"a", "b"}}}, "aж b"},
      {{{1, {"#1"}}, {2, {"a", "", nullptr, "b"}}}, "a, b"},
      // Among the values: "#;#." gives the suffix, "##|" the separator; neither is joined.
      {{{1, {"[#2]"}}, {3, {"#;#.", "##|", "a", "b"}}}, "[a|b.]"},
      {{{1, {"[#2]"}}, {3, {"#;#.", "##|"}}}, "[]"},  // nothing joined: no suffix either
      {{{1, {"a#0b#00c"}}, {2, {"x"}}}, "abc"},
      {{{1, {"#123"}}, {13, {"x"}}, {2, {"y"}}}, "x3"},  // placeholder 12, then "3"
      {{{1, {"a#b#"}}}, "a#b#"},                        // a lone "#" stays
      {{{1, {"#45."}}}, "."},                           // beyond the thirty: no values
      {{{1, {"#1"}}}, ""},
      {{}, ""},
  };
  // One instance serves all rows, so the plain "#1" row after the "ж" row also shows that the
  // default separator is back.
  auto format = MakeFunc<TInFunc_StrFormat>(&attr_);
  for (const Row& row : rows) {
    const char* text = row.sources.count(1) != 0 ? row.sources.at(1)[0] : "(none)";
    EXPECT_EQ(Outcome(*format, row.sources), row.expected) << text;
  }
  // Several sources of the format itself are joined.
  TParamAccumRec rec;
  // The record lives across the loop and carries the accumulated format, while Current only
  // borrows a part that is freed at the end of each pass. The parts are joined with nothing
  // between them: "", "#1" and "-#1" give "#1-#1".
  rec.ParamIndex = 1;
  for (const char* part : {"", "#1", "-#1"}) {
    auto value = Text(part);
    rec.Current = value.get();
    format->AccumulateParam(rec);
  }
  EXPECT_EQ(TextOf(rec.Accumulated.get()), "#1-#1");
}

TEST_F(StringInFuncsTest, ConcatenationUnionAndOverlay) {
  auto concat = MakeFunc<TInFunc_StrConcatenation>(&attr_);
  // Sources are added directly here because Feed can only make texts. The parameters in between
  // have no source and leave no gap in the result.
  services_.AddSource(1, Text("a"));
  services_.AddSource(3, Number(5));  // any atom, in its text form
  services_.AddSource(10, Text("я"));
  EXPECT_EQ(Run(*concat, 1, nullptr), "a5я");

  auto join = MakeFunc<TInFunc_StringUnion>(&attr_);
  // Parameter 1 is the separator, and the sets of strings start at parameter 2. Empty and missing
  // values are skipped before joining, otherwise this row would give "a---b". The next row shows
  // values of different parameters joined in one sequence.
  EXPECT_EQ(Outcome(*join, {{1, {"-"}}, {2, {"a", "", nullptr, "b"}}}), "a-b");
  EXPECT_EQ(Outcome(*join, {{1, {", "}}, {2, {"a"}}, {11, {"b", "c"}}}), "a, b, c");
  EXPECT_EQ(Outcome(*join, {{2, {"", nullptr}}}), "");
  // A changed source recalculates the union in full rather than failing in an impulse handler.
  Feed({{1, {"+"}}, {2, {"a", "c"}}});
  // The sources already hold the state after the change, a and c, while the old answer "a+b" and
  // the change from b to c are passed in beside them.
  EXPECT_EQ(Run(*join, 0, Text("a+b"), Direct(Text("b"), Text("c")), 2), "a+c");

  auto overlay = MakeFunc<TInFunc_StringReduction>(&attr_);
  struct Row {
    TSourceTexts sources;
    const char* expected;
  };
  // The second text covers the end of the first: "00000" keeps its first 5 - 2 = 3 characters and
  // takes "12", giving "00012". A second text that is longer than the first replaces it whole, and
  // when only one text is present it comes through unchanged.
  for (const Row& row : {Row{{{1, {"00000"}}, {2, {"12"}}}, "00012"}, Row{{{1, {"12"}}, {2, {"00000"}}}, "00000"},
                         Row{{{1, {"ааааа"}}, {2, {"бв"}}}, "ааабв"}, Row{{{1, {"abc"}}}, "abc"},
                         Row{{{2, {"abc"}}}, "abc"}, Row{{}, ""}})
    EXPECT_EQ(Outcome(*overlay, row.sources), row.expected);
}

TEST_F(StringInFuncsTest, TheTextCounter) {
  auto counter = MakeFunc<TInFunc_StringAutoInc>(&attr_);
  struct Row {
    const char* previous;  // nullptr: no value
    double width;
    const char* expected;
  };
  // The width is a minimum: 41 + 1 at width 4 gives "0042", while 123 + 1 at width 2 stays "124".
  // Zeros of the previous text are not kept for their own sake, so "0099" becomes "100". A text
  // with anything but digits, even a sign or a leading space, restarts the count at 1, whereas
  // digits too large to read are an error.
  const Row rows[] = {
      {"0041", 4, "0042"}, {"A7", 0, "1"},   {nullptr, 3, "001"}, {"9", 3, "010"}, {"123", 2, "124"},
      {"0099", 2.9, "100"}, {"-5", 0, "1"},  {" 5", 0, "1"},
      // One past the largest 32-bit number is written out, not wrapped round.
      {"2147483647", 0, "2147483648"},
      {"99999999999", 0, "'99999999999' is not a valid integer value"},
  };
  for (const Row& row : rows) {
    services_.Sources.clear();
    services_.AddSource(1, row.previous == nullptr ? nullptr : Text(row.previous));
    services_.AddSource(2, Number(row.width));
    std::string result;
    const std::string error = ErrorText([&] { result = Run(*counter, 1, nullptr); }, "");
    EXPECT_EQ(error.empty() ? result : error, row.expected) << (row.previous == nullptr ? "nil" : row.previous);
  }
}

TEST_F(StringInFuncsTest, PartsOfATextByPositionAndByDelimiter) {
  auto copy = MakeFunc<TInFunc_StrCopy>(&attr_);
  struct CopyRow {
    const char* source;
    double from, count;
    const char* expected;
  };
  // Positions count from 1 and in characters, so 3 and 2 over "привет" give "ив". A count past the
  // end is cut to what is there, but a start outside the text or a count of 0 gives nil. In the
  // halves row 1.5 becomes 2 and 2.5 becomes 3, hence "bcd"; rounding halves to even would give
  // "bc".
  for (const CopyRow& row : {CopyRow{"abcdef", 5, 10, "ef"}, CopyRow{"abcdef", 0, 2, "<nil>"},
                             CopyRow{"abcdef", 2, 0, "<nil>"}, CopyRow{"abcdef", 7, 1, "<nil>"},
                             CopyRow{"abcdef", 1.5, 2.5, "bcd"},  // halves away from zero
                             CopyRow{"привет", 3, 2, "ив"}, CopyRow{"", 1, 1, "<nil>"},
                             CopyRow{"abc", 1, 1e9, "abc"}}) {
    services_.Sources.clear();
    services_.AddSource(1, Text(row.source));
    services_.AddSource(2, Number(row.from));
    services_.AddSource(3, Number(row.count));
    // An old value is passed in so that the nil rows show it being replaced, not left standing.
    EXPECT_EQ(Run(*copy, 1, Text("old")), row.expected) << row.source << " " << row.from;
  }

  auto by_delim = MakeFunc<TInFunc_StrCopyByDelim>(&attr_);
  struct DelimRow {
    const char* source;
    const char* delimiter;
    bool after, last;
    const char* expected;
  };
  // The flag after picks the side of the delimiter, and last picks which occurrence splits the
  // text: "a=b=c" split at the last "=" gives "a=b" before it and "c" after it. A delimiter that
  // is empty or not found gives nil, not the whole text, and so does an empty part, as before the
  // "=" in "=b".
  for (const DelimRow& row : {DelimRow{"a=b=c", "=", false, false, "a"}, DelimRow{"a=b=c", "=", false, true, "a=b"},
                              DelimRow{"a=b=c", "=", true, false, "b=c"}, DelimRow{"a=b=c", "=", true, true, "c"},
                              DelimRow{"a<>b", "<>", true, false, "b"}, DelimRow{"a=b", ";", false, false, "<nil>"},
                              DelimRow{"a=b", "", false, false, "<nil>"}, DelimRow{"=b", "=", false, false, "<nil>"},
                              DelimRow{"", "=", false, false, "<nil>"}}) {
    services_.Sources.clear();
    services_.AddSource(1, Text(row.source));
    services_.AddSource(2, Text(row.delimiter));
    services_.AddSource(3, Logic(row.after));
    services_.AddSource(4, Logic(row.last));
    EXPECT_EQ(Run(*by_delim, 1, nullptr), row.expected) << row.source << " " << row.after << row.last;
  }
  // Missing flags read as false.
  EXPECT_EQ(Outcome(*by_delim, {{1, {"a=b=c"}}, {2, {"="}}}), "a");
  // A text parameter fed by a number is the invalid cast.
  services_.Sources.clear();
  services_.AddSource(1, Number(12));
  EXPECT_EQ(ErrorText([&] { Run(*copy, 1, nullptr); }), "Invalid class typecast");
}

TEST_F(StringInFuncsTest, AGroupOfARegularExpressionMatch) {
  auto regexpr = MakeFunc<TInFunc_RegExpr>(&attr_);
  // The execution record is built by hand because the array cases below need an element index. It
  // points to the modifier, which receives the answer, so the modifier is declared first and read
  // before both go out of scope.
  auto run = [&](const char* text, const char* expression, double group, int32_t element = 0) {
    services_.Sources.clear();
    services_.AddSource(1, Text(text));
    services_.AddSource(2, Text(expression));
    services_.AddSource(3, Number(group));
    TSingleModifier modifier(nullptr, nullptr, nullptr);
    TFullInExec exec(nullptr, nullptr, &modifier, &attr_, element);
    regexpr->Execute(exec, 1);
    return TextOf(modifier.NewValue());
  };
  EXPECT_EQ(run("ab12", "([a-z]+)([0-9]+)", 2), "12");
  EXPECT_EQ(run("ab12", "([a-z]+)([0-9]+)", 0), "ab");  // an ordinary attribute: group 1
  // The group number is cut, not rounded as the positions of the copy are: 2.9 means group 2,
  // while rounding up to 3 would name a group the expression lacks and give nil.
  EXPECT_EQ(run("ab12", "([a-z]+)([0-9]+)", 2.9), "12");
  EXPECT_EQ(run("ab12", "([a-z]+)([0-9]+)", 5), "<nil>");
  EXPECT_EQ(run("ab12", "([a-z]+)(x?)", 2), "<nil>");  // an empty group
  EXPECT_EQ(run("ab12", "z", 0), "<nil>");
  EXPECT_EQ(run("", "a", 0), "<nil>");
  EXPECT_EQ(run("ab12", "", 0), "<nil>");
  EXPECT_EQ(run("щука12", "([а-я]+)", 1), "щука");
  // On an array attribute group 0 means the element being computed.
  attr_.Physic = PhysicFlagged;
  EXPECT_EQ(run("ab12", "([a-z]+)([0-9]+)", 0, 2), "12");
  EXPECT_EQ(run("ab12", "([a-z]+)([0-9]+)", 0, 0), "ab12");
}

TEST_F(StringInFuncsTest, ABadExpressionGivesNilAndIsLoggedOnce) {
  const std::string dir = MakePrivateTempDir("qxsif");
  const std::string log_name = dir + "/strings.log";
  // Any log already open is closed first, so that the lines go to this test's own file, and it is
  // closed again before the directory is removed.
  SysLogShutdown();
  SysLogInit(kSysLogToFile, log_name, "");
  auto regexpr = MakeFunc<TInFunc_RegExpr>(&attr_);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Outcome(*regexpr, {{1, {"ab12"}}, {2, {"([a-z"}}}), "<nil>") << i;
  // Both failures are counted although only the first is written, so the count and the number of
  // log lines differ on purpose.
  EXPECT_EQ(regexpr->ErrorCount(), 2);
  EXPECT_EQ(SysLogChannelLines(log_name, "omInFuncSimplest"),
            std::vector<std::string>{"Регулярное выражение некорректно: ([a-z"});
  // Another instance logs its own first failure.
  auto other = MakeFunc<TInFunc_RegExpr>(&attr_);
  EXPECT_EQ(Outcome(*other, {{1, {"ab12"}}, {2, {"(("}}}), "<nil>");
  EXPECT_EQ(SysLogChannelLines(log_name, "omInFuncSimplest").size(), 2u);
  SysLogShutdown();
  std::filesystem::remove_all(dir);
}

TEST_F(StringInFuncsTest, TheCheckValueIsTakenOverTheStoredCodePage) {
  // Replaces the string owner made in SetUp, because the check value is declared with result type
  // 14 and not with the 10 of the texts.
  Owner(kIDTNumber);
  // The expected numbers fit a sum into which each byte is xored before it is rotated left by one
  // bit. For "abc": 97 doubles to 194, xor 98 is 160 and doubles to 320, xor 99 is 291 and doubles
  // to 582.
  auto crc = MakeFunc<TInFunc_CRC>(&attr_);
  struct Row {
    const char* text;
    const char* expected;
  };
  // "я" is the one byte 0xFF in code page 1251 (its two UTF-8 bytes would give 602).
  for (const Row& row : {Row{"я", "510"}, Row{"abc", "582"}, Row{"", "0"}, Row{"\x01", "2"}})
    EXPECT_EQ(Outcome(*crc, {{1, {row.text}}}), row.expected) << row.text;
  EXPECT_EQ(Outcome(*crc, {}), "0");
  // The 32 bits read as a signed number, and a sum of 0 given as 1.
  std::string text;
  // Each 0xFF enters under a different rotation, and over a full round of 32 every bit is hit
  // eight times and cancels. After 30 characters two rotations are still open, which leaves
  // 0x80000080, or -2147483520 as a signed number.
  for (int i = 0; i < 30; ++i) text += "я";
  EXPECT_EQ(Outcome(*crc, {{1, {text.c_str()}}}), "-2147483520");
  // Two more characters complete the round of 32 and bring the sum to 0. The answer 1 keeps such a
  // text apart from an empty or absent one, which gives 0.
  text += "яя";
  EXPECT_EQ(Outcome(*crc, {{1, {text.c_str()}}}), "1");
}

// --- declarations and positions ---

TEST(StringInFuncsDecl, DeclarationsNameTheirParametersAndResults) {
  // The owner attribute below points to a type held here, so the declaration is made first and
  // outlives it.
  TStandardDeclaration decl;
  struct Row {
    TClass cls;
    std::string caption, sign;
    uint8_t result_idt;
    int32_t params;
    std::string first, last;
    uint8_t last_multi, last_opt1;
    int32_t last_type;  // the IDT of the last parameter's type
    bool bounded;       // a parameter beyond the list is the case error
  };
  // The counts follow from the layouts: 31 is the format and thirty placeholders, and 11 is the
  // separator and ten sets of strings.
  const Row rows[] = {
      {TInFunc_StrFormat::StaticClass(), "Форматирование строки", "str_format", 10, 31, "Строка формата", "#30", 1, 0,
       10, false},
      {TInFunc_StrConcatenation::StaticClass(), "Конкатенация строк", "s+", 10, 10, "Конкатенируемая строка №1",
       "Конкатенируемая строка №10", 0, 0, 9, false},
      {TInFunc_StringUnion::StaticClass(), "Объединение строк в одну с использованием разделителя", "SU", 10, 11,
       "Терминальная строка", "Набор строк №10", 1, 0, 10, false},
      {TInFunc_StringReduction::StaticClass(), "Сведение строк", "Сведение строк", 10, 2, "Сводимая строка №1",
       "Сводимая строка №2", 0, 0, 10, false},
      {TInFunc_StringAutoInc::StaticClass(), "Строковый автоинкремент", "Строковый автоинкремент", 10, 2,
       "Предыдущее значение", "Количество позиций", 0, 0, 14, true},
      {TInFunc_StrCopy::StaticClass(), "Извлечение части строки", "Copy", 10, 3, "Исходная строка",
       "Количество символов", 1, 1, 14, true},
      {TInFunc_StrCopyByDelim::StaticClass(), "Извлечение части строки по разделителю", "DelimCopy", 10, 4,
       "Исходная строка", "взять последний разделитель(false)", 1, 1, 4, true},
      {TInFunc_RegExpr::StaticClass(), "Разбор строки по регулярному выражению", "RegExpr", 10, 3, "Исходная строка",
       "Номер результата (def=1)", 1, 1, 14, true},
      {TInFunc_CRC::StaticClass(), "CRC от строки", "CRC от строки", 14, 1, "Исходная строка", "Исходная строка", 0, 1,
       10, false},
      {TInLimit_TextFormula::StaticClass(), "Текстовая формула", "Формула", 2, 1, "Формула", "Формула", 0, 0, 10, false},
  };
  TAttr owner;
  owner.AType = decl.Type(kIDTString);
  for (const Row& row : rows) {
    const std::string name = row.cls->ClassName();
    std::unique_ptr<TFunctional> f = TFunctional::Create(row.cls, &owner, 2);
    auto& func = static_cast<TIncomingFunc&>(*f);
    std::unique_ptr<TFuncDecl> made = func.CreateDecl();
    auto& in = static_cast<TInFuncDecl&>(*made);
    EXPECT_EQ(in.FuncClass, row.cls) << name;
    EXPECT_EQ(in.Caption, row.caption) << name;
    EXPECT_EQ(in.Sign, row.sign) << name;
    EXPECT_EQ(in.Identifier, "") << name;
    EXPECT_EQ(in.ResultIDT, row.result_idt) << name;
    EXPECT_EQ(in.ResultShapes, kShapesSingleSimple) << name;
    // The count must stop the test on a mismatch, since the last parameter is fetched by this
    // number and dereferenced below.
    ASSERT_EQ(in.Params.Count(), row.params) << name;
    EXPECT_EQ(in.Params.GetItem(1)->Name, row.first) << name;
    const TInParam* last = in.Params.GetItem(row.params);
    EXPECT_EQ(last->Name, row.last) << name;
    EXPECT_EQ(last->ParamMulti, row.last_multi) << name;
    EXPECT_EQ(last->ParamOpt1, row.last_opt1) << name;
    ASSERT_NE(func.ParamType(row.params), nullptr) << name;
    EXPECT_EQ(func.ParamType(row.params)->IDT, row.last_type) << name;
    // The bounded rows declare two to four parameters, so 5 lies beyond each of their lists. A
    // bounded row with five or more would need a higher number here.
    if (row.bounded) {
      EXPECT_EQ(ErrorText([&] { func.ParamType(5); }), "CASE OUT OF RANGE: Param") << name;
    }
  }
  // A constant feeding a concatenation computes its text.
  std::unique_ptr<TFunctional> concat = TFunctional::Create(TInFunc_StrConcatenation::StaticClass(), &owner, 2);
  // In the table the last parameter of this class has type 9, not the string type; ParamTypeEx is
  // the call that answers with the string type.
  EXPECT_EQ(static_cast<TIncomingFunc&>(*concat).ParamTypeEx(3)->IDT, kIDTString);
}

TEST(StringInFuncsUnits, EveryClassHoldsItsRegistryPosition) {
  // The manager is set up before the two calls that bring in the classes looked up below.
  FuncManagerInitialize();
  PlugInFuncSimplestClasses();
  LimitTextFormulaInitialize();
  struct Row {
    int32_t position;
    TClass cls;
  };
  for (const Row& row : {Row{11, TInFunc_StrConcatenation::StaticClass()}, Row{23, TInLimit_TextFormula::StaticClass()},
                         Row{50, TInFunc_StrFormat::StaticClass()}, Row{52, TInFunc_StringUnion::StaticClass()},
                         Row{58, TInFunc_StringReduction::StaticClass()}, Row{59, TInFunc_StringAutoInc::StaticClass()},
                         Row{65, TInFunc_StrCopy::StaticClass()}, Row{68, TInFunc_StrCopyByDelim::StaticClass()},
                         Row{71, TInFunc_RegExpr::StaticClass()}, Row{76, TInFunc_CRC::StaticClass()}})
    EXPECT_EQ(FuncManager().FuncClass(fkIncoming, row.position), row.cls) << row.position;
}

}  // namespace
}  // namespace qx::test
