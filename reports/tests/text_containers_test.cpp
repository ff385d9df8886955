// What the containers of text reports print: lists over client data sources whose server halves
// the tests script (one report answer a row), the condition container and the XML container around
// lines of labels and fields, and file elements inside them (files read back, by iconv too).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/images/image_manager.h"
#include "forms/fields/data_field.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "model/atoms/atoms.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "reports/controls/report_adapter.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_generation.h"
#include "reports/tests/report_rows.h"
#include "reports/tests/shown_part.h"
#include "reports/tests/written_files.h"
#include "reports/text/print_context.h"
#include "reports/text/quick_print.h"
#include "reports/text/text_fields.h"
#include "reports/text/text_list.h"
#include "reports/text/text_page.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/recording_server.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;
using personal::testing::TWorkFolder;

// Prints text containers in memory or into files, with client data sources whose server side is
// played by server_. A list that starts a report sends dscReportPages; Answer counts the start for
// the slot and posts the slot's rows and the end of the report, and the list prints its children
// as they arrive. rows_ is the input and starts_ the record, both keyed by slot.
class TextContainersTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureDataUnits();
    // Set before NewSource is first called at the end of SetUp, so that the sources join a group
    // that already has its transport.
    group_.SetTransport(&local_.Core);
    ImageManInitialize();
    ReportControlsInitialize();
    ReportGenerationInitialize();
    server_.Answer = [this](TFakeHalf& half, int32_t command, TObjMaker&, TObjMaker*) {
      if (command != dscReportPages) return;
      ++starts_[half.Slot];
      // The row count is looked up when the report starts, so it may be set after the source was
      // created. A source with 3 rows gets the answers 1, 2 and 3 and then the end.
      PostReportRows(local_.Core, half.Slot, rows_[half.Slot], true);
    };
    root_ = ExcludeTrailingPathDelimiter(StartupDir()) + "/text containers";
    // Clears what an interrupted run may have left, since some checks rely on a file not being
    // there.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Created without an owner, so TearDown has to free it.
    form_ = static_cast<TScenarioEntity*>(TCustomScenarioEntity::CreateEntity(TScenarioEntity::StaticClass(), nullptr));
    form_->SetDirectory(std::make_unique<TDSDirectory>());
    form_->Activate();
    // The source for elements whose value a test sets by hand; they need a data source, but their
    // value doesn't depend on its rows.
    fixed_ = NewSource(1);
  }
  void TearDown() override {
    if (NotificationWindow() != nullptr) delete NotificationWindow();
    // The entities hold plain pointers to the sources, so the form goes first, then the sources,
    // and the group loses its transport last.
    TCustomScenarioEntity::FreeEntity(form_);
    sources_.clear();
    group_.SetTransport(nullptr);
    std::error_code error;
    // The overload with an error code doesn't throw, so a file that can't be removed doesn't cut
    // the rest of the teardown short.
    fs::remove_all(root_, error);
    ReportGenerationFinalize();
    ReportControlsFinalize();
    Application->ProcessMessages();
    ImageManFinalize();
  }

  // A list source whose report has rows rows.
  TClDataSource* NewSource(int32_t rows) {
    // The fixture owns the source from here on; the returned pointer holds until TearDown clears
    // the vector.
    sources_.emplace_back(group_.AddSource());
    TClDataSource* source = sources_.back().get();
    source->SetLoopBack(&local_.LoopBack);
    source->SetIsList(true);
    rows_[source->SlotIndex()] = rows;
    return source;
  }
  template <class T>
  T* Put(TScenarioEntity* parent, const std::function<void(T*)>& prepare = nullptr) {
    return static_cast<T*>(PlaceChildEntity(T::StaticClass(), parent, [&](TCustomScenarioEntity* entity) {
      if (prepare) prepare(static_cast<T*>(entity));
    }));
  }
  // A line of labels with these texts.
  TRepTextLine* PutLine(TScenarioEntity* parent, const std::vector<std::string>& texts, bool line_feed = true) {
    // An empty list of texts still places a line, one without labels, which several cases use as a
    // line that prints nothing of its own.
    auto* line = Put<TRepTextLine>(parent, [&](TRepTextLine* l) { l->SetLineFeed(line_feed); });
    for (const std::string& text : texts) Put<TRepTextLabel>(line)->SetText(text);
    return line;
  }
  // A value element or container over a stand-in source showing the value (no value: no source).
  template <class T>
  T* PutShown(TScenarioEntity* parent, std::unique_ptr<TAtomValue> value) {
    // Noted before the value is moved away below. A null value thus means an element without a
    // data part, not a part without a value.
    const bool with_part = value != nullptr;
    T* element = Put<T>(parent, [&](T* e) {
      e->SetDataSource(fixed_);
      if (with_part) e->SetDataPart(std::make_unique<TShownPart>(nullptr));
    });
    // Shown after the element has been placed, so the element is already there when the part takes
    // the value and reports the change.
    if (with_part) static_cast<TShownPart*>(element->DataPart())->Show(std::move(value));
    return element;
  }
  // An element whose text is the prefix and the list source's row.
  template <class T>
  T* PutRowText(TScenarioEntity* parent, TClDataSource* rows, const std::string& prefix) {
    return Put<T>(parent, [&](T* e) {
      e->SetDataSource(rows);
      auto part = std::make_unique<TRowTextPart>(nullptr);
      part->Prefix = prefix;
      // The part asks this source for its AbsIndex whenever its text is wanted, so the text
      // follows the row the list stands on while printing.
      part->Rows = rows;
      e->SetDataPart(std::move(part));
    });
  }
  static std::unique_ptr<TAtomValue> Text(const std::string& text) {
    auto atom = TAtomString::Class()->Create();
    atom->SetText(text);
    return atom;
  }
  // What the entity prints into memory (code page 1251 text back in UTF-8); an error's message.
  static std::string Printed(TCustomScenarioEntity& entity) {
    TTempContext context;
    try {
      if (auto* element = dynamic_cast<IRepTextElement*>(&entity)) element->PrintTo(context);
    } catch (const Exception& e) {
      // Gives the class name alone; text printed before the error is dropped.
      return std::string("error: ") + e.ClassName();
    }
    return Cp1251ToUtf8(context.Text());
  }

  TWorkFolder folder_{{"[common]", "NetworkTimeout=200"}};
  TLocalStart local_;
  // Built on local_.Core, so it has to be declared after local_: members are initialised in the
  // order of declaration.
  TFakeServer server_{local_.Core};
  TDSClGroup group_{nullptr};
  std::vector<std::unique_ptr<TClDataSource>> sources_;
  std::map<int32_t, int32_t> rows_;    // rows of each slot's report
  std::map<int32_t, int32_t> starts_;  // report starts each slot answered
  TScenarioEntity* form_ = nullptr;
  TClDataSource* fixed_ = nullptr;
  std::string root_;
};

TEST_F(TextContainersTest, TheXMLContainerWrapsItsContentInTheTagOfItsValue) {
  struct TCase {
    const char* what;
    const char* value;  // nullptr: no value source
    // The outer list has an entry a line, the inner one an entry a label. {} is no line at all,
    // {{}} one line without labels; skip-when-empty tells the two apart.
    std::vector<std::vector<std::string>> lines;
    bool multiline = false, first = true, last = true, skip = false;
    const char* indent = "  ";
    std::string expected;
  };
  // The tag's value is split at its first space: "тег a=\"1\" b='2'" opens with the whole text and
  // closes with "тег" alone. On a single line the content's own line breaks are dropped, so "ab"
  // and "c" become "abc"; in multi-line mode each content line keeps its break and gets the
  // indent.
  const TCase cases[] = {
      {"a tag, a space and attributes around three letters", "тег a=\"1\" b='2'", {{"абв"}},
       false, true, true, false, "  ", "<тег a=\"1\" b='2'>абв</тег>\r\n"},
      {"multi-line", "тег a=\"1\" b='2'", {{"абв"}}, true, true, true, false, "  ",
       "<тег a=\"1\" b='2'>\r\n  абв\r\n</тег>\r\n"},
      {"a name without attributes, two lines run together", "row", {{"a", "b"}, {"c"}}, false, true, true, false,
       "  ", "<row>abc</row>\r\n"},
      {"multi-line with an indent of its own", "row", {{"a"}, {"b"}}, true, true, true, false, "--",
       "<row>\r\n--a\r\n--b\r\n</row>\r\n"},
      {"skip-when-empty with nothing printed", "row", {}, false, true, true, true, "  ", ""},
      {"skip-when-empty with an empty line printed is not empty", "row", {{}}, false, true, true, true, "  ",
       "<row></row>\r\n"},
      {"without skipping: the tags around nothing", "row", {}, false, true, true, false, "  ", "<row></row>\r\n"},
      {"multi-line around nothing", "row", {}, true, true, true, false, "  ", "<row>\r\n</row>\r\n"},
      {"without the first tag", "row", {{"a"}}, false, false, true, false, "  ", "a</row>\r\n"},
      {"without the last tag", "row", {{"a"}}, true, true, false, false, "  ", "<row>\r\n  a\r\n"},
      {"without a value source", nullptr, {{"a"}}, false, true, true, false, "  ", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto* xml = PutShown<TRepTextXMLContainer>(form_, c.value != nullptr ? Text(c.value) : nullptr);
    xml->SetMultiline(c.multiline);
    xml->SetFirstTagEnabled(c.first);
    xml->SetLastTagEnabled(c.last);
    xml->SetSkipEmpty(c.skip);
    xml->SetIndent(c.indent);
    for (const auto& line : c.lines) PutLine(xml, line);
    EXPECT_EQ(Printed(*xml), c.expected);
    TCustomScenarioEntity::FreeEntity(xml);
  }
}

TEST_F(TextContainersTest, TheConditionContainerPassesItsContentOnOnlyForTrue) {
  struct TCase {
    const char* what;
    std::unique_ptr<TAtomValue> value;
    // Kept apart from the value because the two nulls differ: without a value source the content
    // is printed, while a source that has no value suppresses it. PutShown can't express the
    // second, so the container is put together by hand here.
    bool with_part;
    std::string expected;
  };
  TCase cases[] = {
      {"no value source", nullptr, false, "да\r\n"},
      {"true", TAtomLogic::CreateFrom(true), true, "да\r\n"},
      {"false", TAtomLogic::CreateFrom(false), true, ""},
      {"no current value", nullptr, true, ""},
      {"a string", Text("true"), true, "error: EInvalidCast"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto* condition = Put<TRepTextBoolContainer>(form_, [&](TRepTextBoolContainer* e) {
      e->SetDataSource(fixed_);
      if (c.with_part) e->SetDataPart(std::make_unique<TShownPart>(nullptr));
    });
    if (c.with_part) static_cast<TShownPart*>(condition->DataPart())->Show(std::move(c.value));
    PutLine(condition, {"да"});
    // A list inside runs its report pass whether or not the text is passed on.
    TClDataSource* rows = NewSource(2);
    auto* list = Put<TRepTextList>(condition, [&](TRepTextList* l) { l->SetDataSource(rows); });
    // No labels and no line feed: the list adds nothing to the expected text, and only its report
    // pass can be noticed.
    PutLine(list, {}, false);
    EXPECT_EQ(Printed(*condition), c.expected);
    // The string ends the print with an exception, so the count of starts is not checked for that
    // case.
    if (std::string(c.what) != "a string") {
      EXPECT_EQ(starts_[rows->SlotIndex()], 1);
    }
    TCustomScenarioEntity::FreeEntity(condition);
  }
}

TEST_F(TextContainersTest, AFileElementInsideAContainerOnlyChangesTheCodePageOfTheRestOfIt) {
  const std::string outer = root_ + "/outer.txt";
  for (uint8_t outer_encoding : {kTextEncodingWindows, kTextEncodingDos})
    for (bool xml : {false, true}) {
      SCOPED_TRACE(xml ? "XML container" : "condition container");
      SCOPED_TRACE(static_cast<int>(outer_encoding));
      TScenarioEntity* container =
          xml ? static_cast<TScenarioEntity*>(PutShown<TRepTextXMLContainer>(form_, Text("x")))
              : PutShown<TRepTextBoolContainer>(form_, nullptr);
      PutLine(container, {"до"});
      TRepTextLine* line = PutLine(container, {});
      // The field sits between the two outer lines, so "до" is printed before the code page
      // changes, and "ёжик" and "после" after it.
      PutShown<TRepTextFileField>(line, Text(root_ + "/inner"))->SetEncoding(kTextEncodingDos);
      Put<TRepTextLabel>(line)->SetText("ёжик");
      PutLine(container, {"после"});
      {
        TRTPrintContext context;
        context.SetFileName(outer);
        context.SetEncoding(outer_encoding);
        context.Print(Utf8ToCp1251("снаружи\r\n"));
        dynamic_cast<IRepTextElement*>(container)->PrintTo(context);
        context.Print(Utf8ToCp1251("\r\nдальше"));
        EXPECT_EQ(context.FileName(), outer) << "the outer file stays";
        EXPECT_EQ(context.Encoding(), outer_encoding) << "and its code page";
        EXPECT_FALSE(context.Finish()) << "quick print is off";
      }
      EXPECT_FALSE(fs::exists(root_ + "/inner.txt")) << "no file for the inner name";
      // Single-line XML runs the content's lines together. The rest of the container after the file
      // element is code page 866, then converted by the outer context once more.
      auto outer_bytes = [&](const std::string& cp1251) {
        return outer_encoding == kTextEncodingDos ? StrToOem(cp1251) : cp1251;
      };
      const std::string before = outer_bytes(Utf8ToCp1251(xml ? "снаружи\r\n<x>до" : "снаружи\r\nдо\r\n"));
      const std::string rest = xml ? "ёжикпосле" : "ёжик\r\nпосле\r\n";
      // In the XML case the closing tag brings its own line break, and the text printed after the
      // container starts with another, hence two in a row.
      const std::string after = outer_bytes(Utf8ToCp1251(xml ? "</x>\r\n\r\nдальше" : "\r\nдальше"));
      // The rest is converted once by the file element's code page and, with a DOS outer file, a
      // second time by outer_bytes.
      const std::string rest_bytes = outer_bytes(StrToOem(Utf8ToCp1251(rest)));
      const std::string written = ReadAll(outer);
      EXPECT_EQ(written, before + rest_bytes + after);
      // With a Windows outer file the rest is converted just once and so is plain code page 866;
      // after the second conversion such a reader would not give the text back.
      if (outer_encoding == kTextEncodingWindows) {
        // The inner part read by a real CP866 reader.
        const std::string inner_part = root_ + "/inner_part";
        // The start is capped at the file's length because substr throws beyond it; a file that is
        // too short then fails the comparison instead. The stream is a temporary, so it is closed
        // at the end of this statement, before Iconv reads the file.
        std::ofstream(inner_part, std::ios::binary)
            << written.substr(std::min(before.size(), written.size()), rest_bytes.size());
        EXPECT_EQ(Iconv("CP866", inner_part), rest);
      }
      if (NotificationWindow() != nullptr) delete NotificationWindow();
      TCustomScenarioEntity::FreeEntity(container);
    }
}

TEST_F(TextContainersTest, AListPrintsItsChildrenOncePerRowOfItsOwnPass) {
  TClDataSource* three = NewSource(3);
  auto* list = Put<TRepTextList>(form_, [&](TRepTextList* l) { l->SetDataSource(three); });
  TRepTextLine* line = PutLine(list, {"№"});
  PutRowText<TRepTextField>(line, three, "строка ");
  // The line is printed anew for each row: at AbsIndex 1 the label gives "№" and the field "строка
  // 1", and so on up to 3.
  EXPECT_EQ(Printed(*list), "№строка 1\r\n№строка 2\r\n№строка 3\r\n");
  EXPECT_EQ(starts_[three->SlotIndex()], 1);
  EXPECT_EQ(Printed(*list), "№строка 1\r\n№строка 2\r\n№строка 3\r\n") << "each print a new pass";
  EXPECT_EQ(starts_[three->SlotIndex()], 2);

  // A detail linked statically to its master starts no pass of its own.
  TClDataSource* detail = NewSource(3);
  auto* link = new TDSLink();
  link->SetSlave(detail);
  link->SetMaster(three);
  // The fixed master index is what makes the link static. The detail has three rows to give, so
  // the empty print below comes from the pass not being started, not from a lack of rows.
  link->SetStaticMasterIndex(3);
  auto* detail_list = Put<TRepTextList>(form_, [&](TRepTextList* l) { l->SetDataSource(detail); });
  PutLine(detail_list, {"деталь"});
  EXPECT_EQ(Printed(*detail_list), "") << "no rows come without a pass";
  EXPECT_EQ(starts_[detail->SlotIndex()], 0);

  auto* bare = Put<TRepTextList>(form_);
  PutLine(bare, {"ничего"});
  EXPECT_EQ(Printed(*bare), "") << "no source, nothing";
}

// "\r\n" counts as one break, while "\n\r" counts as two, which gives "a\n\rb" an empty line in
// the middle. A break ends a line and doesn't open another: "a\r\n" is one line, "\r\n\r\n" two
// empty ones, and an empty text has none.
TEST_F(TextContainersTest, ContentLinesEndAtEachKindOfBreak) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace qx::test
