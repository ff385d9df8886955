// The small modules through scripts: STR's formatting with placeholders, joining with a condition
// and the loop's exits, splitting, DOS text, numbers under either decimal separator, templates and
// GUIDs; DEBUG's log line; DATE, which adds nothing; OMPARAMS reading the running functional's
// parameters through the record its host publishes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/syslog.h"
#include "model/values/values.h"
#include "platform/files.h"
#include "foundation/text/string_tools.h"
#include "platform/sysutils.h"
#include "script/modules/debug_unit.h"
#include "script/modules/omparams_unit.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

// Compared whole, so the "error: " in front is part of what a case expects. Unrelated causes end
// in this same text, such as a missing list, a nil element or an unreadable number, so a match
// proves that a script failed, not why.
constexpr const char* kInternal = "error: Внутренняя ошибка скрипта";

class StrUnitTest : public test::ScriptTest {
protected:
  void SetUp() override {
    // Pinned because expected texts depend on it: 2.5 joins as "2,5", and the money template reads
    // "1234,5".
    FormatSettings().DecimalSeparator = ',';
    root_ = Root();
  }
  // NumReadsEitherSeparator leaves "." behind and SetUp leaves ",", so without this reset the
  // setting would leak into whatever test runs next.
  void TearDown() override { ResetFormatSettings(); }

  // The program's root context with the two modules only the script functional's own context has.
  static std::unique_ptr<TContext> Root() {
    std::unique_ptr<TContext> root = CreateScriptContext();
    GetUnitManager(root.get())->AddUnit(std::make_unique<TFuncUnitOMParamsString>());
    GetUnitManager(root.get())->AddUnit(std::make_unique<TFuncUnitDate>());
    return root;
  }

  // The script is written without its USE part, which Check puts in front. The expected text is in
  // Outcome's notation: strings in single quotes, lists in brackets, nil for no value, "error: "
  // before a message.
  struct TCase {
    std::string script;
    std::string expected;
  };
  // The text in uses is glued on as it is, so it must end with its own "; ".
  void Check(std::string_view uses, std::initializer_list<TCase> cases) {
    for (const TCase& c : cases) {
      // A new root for each script keeps variables and opened modules of one case from reaching
      // the next. It also discards whatever a test had put into the old root, which is why the
      // OMPARAMS test, whose record sits there, calls Outcome itself.
      root_ = Root();
      EXPECT_EQ(Outcome(std::string(uses) + c.script), c.expected) << c.script;
    }
  }
};

// Placeholders count from 1. One whose element is absent or cannot become text, even a number too
// long for any index, turns into the error mark and the script goes on; only a LIST that is no
// list fails the script. A "%" followed by neither digits nor another "%" stays as typed.
TEST_F(StrUnitTest, FormatPutsListElementsForPlaceholders) {
  Check("USE STR; ",
        {
            {R"(STR::FORMAT("Hello, %1!", ["World"]))", "'Hello, World!'"},
            {R"(USE LIST; STR::FORMAT("100%%", LIST::NEW()))", "'100%'"},
            {R"(STR::FORMAT("%2", ["a"]))", "'#ошибка#'"},
            {R"(STR::FORMAT("%1%1", ["%1"]))", "'%1%1'"},  // a replacement is not searched again
            {R"(STR::FORMAT("%2 %1", ["a", 5]))", "'5 a'"},
            {R"(STR::FORMAT("%0 %99999999999 %x %", ["a"]))", "'#ошибка# #ошибка# %x %'"},
            {R"(STR::FORMAT("%1 и %%1", ["б"]))", "'б и %1'"},
            {R"(STR::FORMAT("%1%2"))", "'#ошибка##ошибка#'"},  // no list at all
            {R"(STR::FORMAT("%1", [$none]))", "'#ошибка#'"},     // a nil element
            {R"(STR::FORMAT("%1", [[1]]))", "'#ошибка#'"},       // an element that is a list
            {R"(STR::FORMAT("%1", [1 + 2]))", "'3'"},            // elements are evaluated
            {R"(USE LIST; STR::FORMAT("%1", [LIST::GET([1], 5)]))", "'#ошибка#'"},  // even a failing one
            {R"($t := "x"; STR::FORMAT("%1", $t))", kInternal},          // LIST must be a list
        });
}

// COND is run for each element with $CUR set to it. The separator depends on text already
// gathered, not on position: ["", "a"] gives "a", but ["a", ""] gives "a,". CONTINUE inside COND
// drops just that element, while BREAK keeps what was joined before it, so stopping at "b" returns
// "a".
TEST_F(StrUnitTest, JoinTakesTheElementsCondAccepts) {
  Check("USE STR; ",
        {
            {R"(STR::JOIN(["a", "b", "c"], ", "))", "'a, b, c'"},
            {R"(STR::JOIN(["", "a"], ","))", "'a'"},  // no separator before the first text
            {R"(STR::JOIN(["a", ""], ","))", "'a,'"},
            {R"(STR::JOIN(["a", "b", "c"], ", ", $CUR <> "b"))", "'a, c'"},
            {R"(STR::JOIN([1, 2.5], "-"))", "'1-2,5'"},
            {R"(STR::JOIN(["a", "b", "c"], "", (IF $CUR = "b" THEN CONTINUE; TRUE)))", "'ac'"},
            {R"(STR::JOIN(["a", "b", "c"], "", (IF $CUR = "b" THEN BREAK; TRUE)))", "'a'"},
            {R"(STR::JOIN(["a", "b"], ","); $CUR)", "nil"},  // CUR lives in the join's own context
            {R"(STR::JOIN(DELIM: ","))", kInternal},        // no list
            {R"(STR::JOIN(["a", [1]], ","))", kInternal},   // a list is no text
            {R"(STR::JOIN(["a", $none], ","))", kInternal},
        });
}

// Delimiters are matched from the left without overlap: in "a---b" the first two dashes are the
// cut and the third stays with "b". A FALSE third argument drops empty parts, which turns the
// single empty part of "" into an empty list. An empty delimiter cuts nothing.
TEST_F(StrUnitTest, SplitCutsAtEveryDelimiter) {
  Check("USE STR; ",
        {
            {R"(STR::SPLIT("a---b", "--"))", "['a', '-b']"},
            {R"(STR::SPLIT("a;;b", ";"))", "['a', '', 'b']"},
            {R"(STR::SPLIT("a;;b", ";", FALSE))", "['a', 'b']"},
            {R"(STR::SPLIT("", ";"))", "['']"},
            {R"(STR::SPLIT("", ";", FALSE))", "[]"},
            {R"(STR::SPLIT("a;b", ""))", "['a;b']"},
            {R"(STR::SPLIT(";а;б;", ";"))", "['', 'а', 'б', '']"},
            {R"(STR::SPLIT("a;b", ";", "yes"))", "error: Недопустимый тип параметра"},
        });
}

// The comparison is made inside the script, so the expected "true" does not change with the
// separator; a printed 3.5 would. A space also counts as the separator, hence "1 5" is 1.5, and a
// second separator makes the text unreadable.
TEST_F(StrUnitTest, NumReadsEitherSeparator) {
  for (const char separator : {',', '.'}) {
    FormatSettings().DecimalSeparator = separator;
    Check("USE STR; ",
          {
              {R"(STR::NUM("3,5") = 3.5)", "true"},
              {R"(STR::NUM("3.5") = 3.5)", "true"},
              {R"(STR::NUM("1 5") = 1.5)", "true"},
              {R"(STR::NUM("") = 0)", "true"},
              {R"(STR::NUM("-12") = -12)", "true"},
              {R"(STR::NUM("abc"))", kInternal},
              {R"(STR::NUM("1,5,5"))", kInternal},
          });
  }
}

// A digit with no place in the mask is an error ("123" into 99), while unfilled mandatory places
// show as zeros: "12" into 000-000 gives "120-000".
TEST_F(StrUnitTest, TemplateDosToWinAndGuid) {
  Check("USE STR; ",
        {
            {R"(STR::TEMPLATE("|n|@999 999 999 990.00|", "1234,5"))", "'1 234,50'"},
            {R"(STR::TEMPLATE(TEMPL: "|d|D MM CY|", STR: "5.3.2024"))", "'05 марта 2024'"},
            {R"(STR::TEMPLATE("*", "x"))", kInternal},  // "*" is no template here
            {R"(STR::TEMPLATE("|n|99|", "123"))", kInternal},
            {R"(STR::TEMPLATE("|s|000-000|", "12"))", "'120-000'"},
            // DOS letters: "Привет" in code page 866 read as the code page 1251 bytes they are.
            {R"(STR::DOSTOWIN("ЏаЁўҐв"))", "'Привет'"},
            {R"(STR::DOSTOWIN("abc 123"))", "'abc 123'"},
            {R"(STR::DOSTOWIN())", "''"},
        });
  // GUIDs differ from run to run, so Check's fixed texts cannot serve; the form and the difference
  // between two runs are tested instead.
  std::vector<std::string> guids;
  for (int i = 0; i < 2; ++i) {
    TValuePtr<> guid = Run("USE STR; STR::GUID()");
    guids.push_back(ScriptValueText(guid.get()));
    EXPECT_TRUE(RegExprMatch(guids.back(), "^[0-9A-F]{32}$")) << guids.back();
  }
  EXPECT_NE(guids[0], guids[1]);
}

TEST_F(StrUnitTest, DeclaredTypesAreThoseTheParserChecks) {
  struct TTypeCase {
    const char* unit;
    const char* function;
    const char* param;  // empty: the result
    const char* type;
  };
  // Each expected type is the kind's number, a space and the class name, so a kind without a class
  // ends in a space, as in "2 ". NUM answers with its string type even for a parameter called
  // ANYTHING, whereas SPLIT gives "0 " for OTHER.
  const TTypeCase cases[] = {
      {"STR", "FORMAT", "STR", "1 TAtomString"},      {"STR", "FORMAT", "LIST", "2 "},
      {"STR", "FORMAT", "", "1 TAtomString"},         {"STR", "JOIN", "COND", "1 TAtomLogic"},
      {"STR", "SPLIT", "", "2 TAtomString"},          {"STR", "SPLIT", "OTHER", "0 "},
      {"STR", "DOSTOWIN", "", "7 "},                  {"STR", "NUM", "ANYTHING", "1 TAtomString"},
      {"STR", "NUM", "", "7 "},                       {"STR", "TEMPLATE", "TEMPL", "1 TAtomString"},
      {"STR", "GUID", "", "1 TAtomString"},           {"DEBUG", "SYSLOG", "MSG", "1 TAtomString"},
      {"DEBUG", "SYSLOG", "MODULE", "0 "},            {"DEBUG", "SYSLOG", "", "0 "},
      {"OMPARAMS", "PARAMSTR1", "", "7 "},            {"OMPARAMS", "PARAMLOGIC20", "", "7 "},
      {"OMPARAMS", "PARAMLOGIC21", "", "no function"}, {"DATE", "ANY", "", "no function"},
  };
  for (const TTypeCase& c : cases)
    EXPECT_EQ(test::DeclaredType(root_.get(), c.unit, c.function, c.param), c.type)
        << c.unit << "::" << c.function << " " << c.param;
  std::vector<std::string> names;
  ListFunctions(GetUnitManager(root_.get())->GetUnit("STR")->GetContext(), names);
  // FORMAT, JOIN, SPLIT, DOSTOWIN, NUM, TEMPLATE and GUID; a function added to STR must raise this
  // count.
  EXPECT_EQ(names.size(), 7u);
  names.clear();
  ListFunctions(GetUnitManager(root_.get())->GetUnit("DATE")->GetContext(), names);
  EXPECT_TRUE(names.empty());
  // A module without functions must still open.
  EXPECT_EQ(Outcome("USE DATE; 1"), "1");
}

TEST_F(StrUnitTest, SysLogWritesOnTheNamedChannel) {
  // Ends any log already open, so that the one started below writes to this test's own file.
  SysLogShutdown();
  const std::string dir = MakePrivateTempDir("qxsyslog");
  SysLogInit(kSysLogToFile, dir + "/script.log", "");
  Check("USE DEBUG; ", {
                           {"DEBUG::SYSLOG()", "nil"},
                           {R"(DEBUG::SYSLOG("только текст"))", "nil"},
                           {R"(DEBUG::SYSLOG("готово", "Расчёт"))", "nil"},
                           {R"(DEBUG::SYSLOG(MODULE: "Расчёт"))", "nil"},
                       });
  // The log is closed before its file is read back.
  SysLogShutdown();
  std::vector<std::string> lines;
  std::ifstream in(dir + "/script.log");
  for (std::string line; std::getline(in, line);) {
    // Only what follows the first "] " is compared. A line without that mark is kept whole, so it
    // shows up as a mismatch instead of vanishing.
    const size_t head = line.find("] ");
    lines.push_back(head == std::string::npos ? line : line.substr(head + 2));
  }
  // One line per script, in the order run. The message is the first argument and the channel the
  // second; each has its own filler when left out.
  const std::vector<std::string> expected = {"no module: no message", "no module: только текст",
                                             "Расчёт: готово", "Расчёт: no message"};
  EXPECT_EQ(lines, expected);
  std::filesystem::remove_all(dir);
}

// A value that is no atom cell.
class TNotAnAtom : public TCustomVal {
public:
  // Empty bodies suffice: the test needs only a value of another class, never its contents.
  void LoadFromPoint(std::unique_ptr<THDSPoint>&, bool) override {}
  void SaveTo(THDSPoint&) const override {}

protected:
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TNotAnAtom>(); }
};

// The script functional's parameters as a host publishes them: 7 (the first number) is 42, 17 (the
// first truth) has no source, 2 (the first string) is «текст», 21 is no atom cell.
class TParamsFixture : public TScriptGetParamRec {
public:
  // Keeps a reference to the test's local vector, while the record itself is owned by root_, which
  // outlives the test body. Nothing may read a parameter once that body has ended.
  explicit TParamsFixture(std::vector<int32_t>& reads) : reads_(reads) {}
  std::unique_ptr<TCustomVal> ReadParamExec(int32_t index) override {
    // Noted before the answer is chosen, so reads that yield nothing are recorded too.
    reads_.push_back(index);
    if (index == 2) return std::make_unique<TAtomVal>(TAtomString::CreateFrom("текст"));
    if (index == 7) return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(42));
    if (index == 21) return std::make_unique<TNotAnAtom>();
    // A truth under a number that a date function reads: ParamDate11 must return it unchanged as
    // true.
    if (index == 12) return std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(true));
    return nullptr;
  }

private:
  std::vector<int32_t>& reads_;
};

// The index read is the number in the function's name plus one: PARAMSTR1 reads 2, PARAMLOGIC20
// reads 21. A null answer becomes nil, but a value that is no atom cell fails the script after it
// has been read.
TEST_F(StrUnitTest, OMParamsReadTheFunctionalsParameterAfterItsNumber) {
  std::vector<int32_t> reads;
  // Without the record no function has its parameters.
  EXPECT_EQ(Outcome("USE OMPARAMS; PARAMSTR1()"), kInternal);
  // Put into the same root whose call has just failed, so the record alone makes the difference.
  root_->SetItem(kOMParamsItem, std::make_unique<TParamsFixture>(reads), true);
  struct TReadCase {
    const char* script;
    std::string expected;
    int32_t read;
  };
  const TReadCase cases[] = {
      {"PARAMSTR1()", "'текст'", 2},
      {"OMPARAMS::PARAMNUM6()", "42", 7},
      {"paramnum6() + 1", "43", 7},  // any case
      {"ParamDate11()", "true", 12},
      {"PARAMLOGIC16()", "nil", 17},
      {"PARAMSTR5()", "nil", 6},
      {"PARAMLOGIC20()", kInternal, 21},
  };
  for (const TReadCase& c : cases) {
    reads.clear();
    EXPECT_EQ(Outcome(std::string("USE OMPARAMS; ") + c.script), c.expected) << c.script;
    // The braces build a one-element vector, so this checks both the index and that it was read
    // exactly once, even within "paramnum6() + 1".
    EXPECT_EQ(reads, std::vector<int32_t>{c.read}) << c.script;
  }
}

}  // namespace
}  // namespace qx
