// Running scripts as hosts do (the exits at the top are the system tests', which run through
// ExecuteScript): the root context of the factory, the two log lines of a script error (place and
// excerpt, counted in characters), and script values as bytes with the reader's checks of what
// the peer sends.
#include "script/exec/script_exec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/syslog.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atom_registry.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "script/exec/value_streams.h"
#include "script/modules/fiscal_units.h"
#include "script/parser/parser.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

// The system log in a private folder for the length of a test.
class ScriptExecTest : public test::ScriptTest {
protected:
  void SetUp() override {
    folder_ = MakePrivateTempDir("qxscriptexec");
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
  }
  void TearDown() override {
    SysLogShutdown();
    std::filesystem::remove_all(folder_);
  }
  std::string LogName() const { return folder_ + "/test.log"; }
  std::vector<std::string> ScriptLines() { return SysLogChannelLines(LogName(), "Script"); }

  // The message of the EScript the text raises in ExecuteScript with the source text given.
  std::string Fails(const std::string& text, const std::string& source) {
    TValuePtr<> tree = parser_.Parse(root_.get(), text);
    try {
      ExecuteScript(root_.get(), tree.get(), source);
    } catch (const EScript& e) {
      return e.Message();
    }
    return "no error";
  }

  std::string folder_;
};

TEST_F(ScriptExecTest, TheFactoryRegistersTheModulesAndOpensSystemOnly) {
  TFuncUnitMan* units = GetUnitManager(root_.get());
  ASSERT_NE(units, nullptr);
  ASSERT_EQ(root_->Parents().size(), 1u);
  EXPECT_EQ(root_->Parents()[0], units->GetUnit("SYSTEM")->GetContext());
  std::vector<std::string> names;
  units->ListUnits(names);
  EXPECT_EQ(names, (std::vector<std::string>{"DB", "DEBUG", "DIALOGS", "DS", "FILE", "LIST", "REGEXP", "STR",
                                             "SYSTEM"}));
  EXPECT_EQ(Outcome("1 + 2"), "3");
  // The other modules stay closed until a script opens them.
  EXPECT_EQ(FindFunction(root_.get(), "REGEXP::NEW"), nullptr);
  EXPECT_EQ(FindFunction(root_.get(), "STR::FORMAT"), nullptr);
  Outcome("USE REGEXP");
  EXPECT_NE(FindFunction(root_.get(), "REGEXP::NEW"), nullptr);
  Outcome("USE STR");
  EXPECT_NE(FindFunction(root_.get(), "STR::FORMAT"), nullptr);
  EXPECT_EQ(ErrorText([&] { units->GetUnit("NOSUCH"); }), "Неизвестное имя модуля NOSUCH");
  // FR and SHTRIHMFRK come only from the fiscal registers' makers.
  EXPECT_EQ(ErrorText([&] { units->GetUnit("FR"); }), "Неизвестное имя модуля FR");
  EXPECT_EQ(ErrorText([&] { units->GetUnit("SHTRIHMFRK"); }), "Неизвестное имя модуля SHTRIHMFRK");
}

class TMadeFRUnit : public TFuncUnitCustom {
public:
  TMadeFRUnit() : TFuncUnitCustom("FR") {}

protected:
  void RegisterFunctions(TContext*) override {}
};

// The maker the fiscal registers install is asked once per context made, until it is taken back.
TEST_F(ScriptExecTest, TheModuleFRComesFromTheInstalledMaker) {
  static int made = 0;
  made = 0;
  const TFuncUnitMaker before = SetFRUnitMaker([]() -> std::unique_ptr<TFuncUnitCustom> {
    ++made;
    return std::make_unique<TMadeFRUnit>();
  });
  std::unique_ptr<TContext> first = CreateScriptContext();
  std::unique_ptr<TContext> second = CreateScriptContext();
  SetFRUnitMaker(before);
  EXPECT_EQ(made, 2);
  EXPECT_NE(GetUnitManager(first.get())->GetUnit("FR"), GetUnitManager(second.get())->GetUnit("FR"));
  EXPECT_EQ(ErrorText([] { GetUnitManager(CreateScriptContext().get())->GetUnit("fr"); }),
            "Неизвестное имя модуля fr");
}

// What a run gives at the top: the exits' values, else the last statement's.
TEST_F(ScriptExecTest, TheExitsAtTheTopGiveTheScriptsResult) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"$a := 2; RETURN($a + 3)", "5"},
      {"$a := 2; BREAK", "nil"},
      {"$a := 2; CONTINUE; 7", "nil"},
      {"$a := 2; $a * 4", "8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.result) << c.text;
  EXPECT_TRUE(ScriptLines().empty());
}

TEST_F(ScriptExecTest, AScriptErrorIsLoggedWithItsPlaceAndAnExcerpt) {
  // ERROR('x') ends just before character 120 of a 400-character text; the filler is Cyrillic, so
  // counting bytes instead of characters moves everything.
  auto filler = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) Utf8Append(s, static_cast<char32_t>(U'а' + i % 32));
    return s;
  };
  const std::string head = "$v := '" + filler(99) + "'; ";  // characters 1..109
  const std::string text = head + "ERROR('x')" + "; $w := '" + filler(271) + "'";
  ASSERT_EQ(Utf8Length(head), 109u);
  ASSERT_EQ(Utf8Length(text), 400u);
  EXPECT_EQ(Fails(text, text), "x");
  const std::vector<std::string> lines = ScriptLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Ошибка <col:119,row:1> x");
  EXPECT_EQ(lines[1], "..." + Utf8Copy(text, 70, 50) + "<!>" + Utf8Copy(text, 120, 50) + "...");

  // Without the source text nothing is logged and the same error comes.
  EXPECT_EQ(Fails(text, ""), "x");
  EXPECT_EQ(ScriptLines().size(), 2u);
}

TEST(ScriptErrorPlace, RowsColumnsAndTheExcerptCountCharacters) {
  const struct {
    const char* text;
    int32_t position;
    const char* place;
    const char* excerpt;
  } cases[] = {
      {"ERROR('x')", 1, "Ошибка <col:0,row:1> m", "...<!>ERROR('x')..."},
      {"1;\nERROR('x')", 4, "Ошибка <col:0,row:2> m", "...1;\n<!>ERROR('x')..."},
      {"1;\r\n2;\r\nъъ; ERROR('x')", 13, "Ошибка <col:4,row:3> m", "...1; 2; ъъ; <!>ERROR('x')..."},
      // a position past the end: the whole text before it, the marker at the end
      {"ab", 9, "Ошибка <col:2,row:1> m", "...ab<!>..."},
      // the marker may split a CR LF pair, which then stays
      {"a\r\nb", 3, "Ошибка <col:1,row:1> m", "...a\r<!>\nb..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScriptErrorPlaceLine(c.text, c.position, "m"), c.place) << c.text;
    EXPECT_EQ(ScriptErrorExcerpt(c.text, c.position), c.excerpt) << c.text;
  }
}

// --- value streams ---

TValuePtr<> Logic(bool value) { return MakeValue<TValueAtom>(TAtomLogic::CreateFrom(value)); }
TValuePtr<> Text(const std::string& value) { return MakeValue<TValueAtom>(TAtomString::CreateFrom(value)); }
TValuePtr<> ListOf(std::vector<TValuePtr<>> items) {
  TValuePtr<TValueListSimple> list = MakeValue<TValueListSimple>();
  for (auto& item : items) list->Add(std::move(item));
  return list;
}

std::vector<uint8_t> StreamOf(TValue* value) {
  TCellHolder cell(ScriptValueToBlob(value));
  EXPECT_EQ(CellType(cell.get()), ctNone);
  return CellBytes(cell.get());
}

TValuePtr<> ReadBytes(const std::vector<uint8_t>& bytes) {
  TCellHolder cell(CellCreate(ctNone, bytes.data(), static_cast<int32_t>(bytes.size())));
  return ScriptValueFromBlob(cell.get());
}

// The stream's bytes of an atom cell with the class number and data.
std::vector<uint8_t> AtomBytes(int32_t number, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes(13 + data.size());
  bytes[0] = 1;
  const uint32_t length = static_cast<uint32_t>(8 + data.size());
  PutLE32(&bytes[1], length);
  PutLE32(&bytes[5], length);  // type 0 in the top byte
  PutLE32(&bytes[9], static_cast<uint32_t>(number));
  std::copy(data.begin(), data.end(), bytes.begin() + 13);
  return bytes;
}

TEST(ScriptValueStreams, TheBytesOfNilAtomsAndLists) {
  EXPECT_EQ(StreamOf(nullptr), std::vector<uint8_t>{0});
  // An atom value without an atom means nil.
  TValuePtr<> empty = MakeValue<TValueAtom>(nullptr);
  EXPECT_EQ(StreamOf(empty.get()), std::vector<uint8_t>{0});

  TValuePtr<> list = ListOf({Logic(true), nullptr});
  // The one data byte of true, as the logic atom keeps it.
  TCellHolder true_cell(AtomValueToCell(TAtomLogic::CreateFrom(true).get()));
  ASSERT_EQ(CellSize(true_cell.get()), 9);
  const uint8_t truth = CellBytes(true_cell.get()).back();
  const std::vector<uint8_t> expected = {2, 2, 0, 0, 0, 1, 9, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, truth, 0};
  EXPECT_EQ(StreamOf(list.get()), expected);
  // A text crosses in code page 1251, a byte a character, both ways.
  TValuePtr<> text = Text("Ая");
  EXPECT_EQ(StreamOf(text.get()), AtomBytes(4, {0xC0, 0xFF}));
  EXPECT_EQ(ScriptValueText(ReadBytes(AtomBytes(4, {0xC0, 0xFF})).get()), "Ая");
}

TEST(ScriptValueStreams, NestedListsComeBackAsEqualSimpleLists) {
  TValuePtr<> value = ListOf({Text("корень"), ListOf({ListOf({}), Logic(false), nullptr}), Text("")});
  TValuePtr<> back = ReadBytes(StreamOf(value.get()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ValueText(back.get()), ValueText(value.get()));
  EXPECT_EQ(StreamOf(back.get()), StreamOf(value.get()));
  auto* inner = dynamic_cast<TValueListSimple*>(back->AsListValue()->Item(1));
  ASSERT_NE(inner, nullptr);
  inner->Add(Logic(true));  // an ordinary list: it can be changed
  EXPECT_EQ(inner->Count(), 4);
}

TEST(ScriptValueStreams, WritingRefusesWhatCannotBeReadBack) {
  auto call = MakeValue<TValueFunction>();
  EXPECT_EQ(ErrorText([&] { StreamOf(call.get()); }), "Неизвестный тип значения для сохранения в поток");
  // A list that holds itself, and one nested beyond the limit.
  TValuePtr<TValueListSimple> self = MakeValue<TValueListSimple>();
  self->Add(TValuePtr<>::Share(self.get()));
  EXPECT_EQ(ErrorText([&] { StreamOf(self.get()); }), "Превышена вложенность списков значения");
  self->Delete(0);  // the cycle broken, so that the list is freed
  TValuePtr<> deep = ListOf({});
  for (int32_t i = 1; i < kMaxScriptValueNesting; ++i) deep = ListOf({std::move(deep)});
  EXPECT_EQ(ReadBytes(StreamOf(deep.get()))->AsListValue()->Count(), 1);
  deep = ListOf({std::move(deep)});
  EXPECT_EQ(ErrorText([&] { StreamOf(deep.get()); }), "Превышена вложенность списков значения");
}

TEST(ScriptValueStreams, TheReaderRefusesDamagedStreams) {
  std::vector<uint8_t> deep;
  for (int32_t i = 0; i <= kMaxScriptValueNesting; ++i) deep.insert(deep.end(), {2, 1, 0, 0, 0});
  deep.push_back(0);
  std::vector<uint8_t> header_off = AtomBytes(4, {'a'});
  header_off[5] = 10;  // the header says 10 bytes, CellLen 9
  std::vector<uint8_t> wrong_type = AtomBytes(4, {'a'});
  wrong_type[8] = 8;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"an unknown tag", {3}, "Неизвестный тип загружаемого значения"},
      {"nothing", {}, "Stream read error"},
      {"a count cut short", {2, 1, 0}, "Stream read error"},
      {"more elements than bytes", {2, 5, 0, 0, 0, 0, 0}, "Поток значения поврежден: число элементов 5"},
      {"a negative count", {2, 0xFF, 0xFF, 0xFF, 0xFF}, "Поток значения поврежден: число элементов -1"},
      {"two thousand million elements", {2, 0x00, 0x94, 0x35, 0x77, 0, 0},
       "Поток значения поврежден: число элементов 2000000000"},
      {"an element cut short", {2, 2, 0, 0, 0, 1, 9, 0}, "Stream read error"},
      {"an atom longer than the stream", {1, 200, 0, 0, 0, 200, 0, 0, 0}, "Поток значения поврежден: атом длиннее потока"},
      {"an atom shorter than its head", {1, 4, 0, 0, 0, 4, 0, 0, 0}, "Поток значения поврежден: длина атома 4"},
      {"a header that disagrees", header_off, "Поток значения поврежден: заголовок атома не совпадает с его длиной"},
      {"a cell of another type", wrong_type, "Поток значения поврежден: заголовок атома не совпадает с его длиной"},
      {"an unknown atom class", AtomBytes(77, {}), "Класс атома не зарегистрирован: 77"},
      {"lists nested too deep", deep, "Поток значения поврежден: слишком глубокая вложенность списков"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText([&] { ReadBytes(c.bytes); }), c.error) << c.name;
  EXPECT_EQ(ScriptValueFromBlob(nullptr), nullptr);
  EXPECT_EQ(ScriptValueText(ReadBytes(AtomBytes(4, {'a', 'b'})).get()), "ab");
}

}  // namespace
}  // namespace qx
