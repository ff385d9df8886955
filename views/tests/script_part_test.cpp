// The script value source in a grid column of a list form over a personal store: what the server
// half computes for each row reaches the row's cell (the row's own object, errors, results that
// are no atom), a script changed on the source's page shows after the next page, the stored script
// comes back after the form is saved and opened again, and the address the designer sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/widgets/small_widgets.h"
#include "forms/fields/script_editor.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "runtime/datasource/ds_columns.h"
#include "script/modules/virtual_fs.h"
#include "views/tests/fields_grid.h"

namespace qx::test {
namespace {

class ScriptPartTest : public FieldsGridFixture {
protected:
  // The grid's script column's texts, row by row, against the names of the rows' goods.
  std::vector<std::string> ColumnTexts(TDGrid* grid, int32_t column) {
    std::vector<std::string> texts;
    for (int32_t row = 0; row < grid->GridCtrl()->RowCount(); ++row) texts.push_back(CellText(grid, row, column));
    return texts;
  }
  std::vector<std::string> Names(TDesignForm* form) {
    std::vector<std::string> names;
    for (int32_t row = 0; row < Source(form)->Selection().RowCount; ++row) names.push_back(NameOfRow(form, row));
    return names;
  }
};

TEST_F(ScriptPartTest, EachRowShowsWhatTheServerHalfComputedForItsObject) {
  const auto repeated = [](const std::string& text) { return std::vector<std::string>(5, text); };
  const struct {
    const char* what;
    std::string script;
    // Empty: each row its own good's name.
    std::vector<std::string> expected;
  } cases[] = {
      {"empty script", "", repeated("")},
      {"the attribute of the row's object", GetScript("Имя"), {}},
      {"a syntax error", "RETURN((", repeated("### ошибка вычисления")},
      {"an error while running", "ERROR('сбой')", repeated("### ошибка вычисления")},
      {"a result that is no atom", "RETURN([1, 2])", repeated("")},
      {"an atom of its own", "RETURN(6 * 7)", repeated("42")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDesignForm* form = Open(false);
    ASSERT_NE(form, nullptr);
    TDGrid* grid = Grid(form);
    ASSERT_NE(grid, nullptr);
    auto* column = AddColumn(grid, ScriptPart(c.script));
    auto* part = dynamic_cast<TDPCalcExt*>(column->DataPart());
    ASSERT_NE(part->Context(), nullptr) << "made with the data source";
    EXPECT_EQ(part->Context()->ScriptText(), c.script);
    EXPECT_EQ(part->Context()->Source(), form->DataSource());
    Run(form);
    EXPECT_EQ(Source(form)->Selection().RowCount, 5);
    EXPECT_EQ(ColumnTexts(grid, column->GridColumn()->GetIndex()), c.expected.empty() ? Names(form) : c.expected);
    // The current row reads through the value the part follows.
    part->SetCurrentRow(true);
    std::string text;
    part->GetText(text);
    const int32_t current = Source(form)->Selection().CurrentRow;
    EXPECT_EQ(text, c.expected.empty() ? NameOfRow(form, current) : c.expected[0]);
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
  }
}

TEST_F(ScriptPartTest, TheColumnFollowsTheDataSourceAndGoesWithThePart) {
  TDesignForm* form = Open(false);
  TDGrid* grid = Grid(form);
  auto* column = AddColumn(grid, ScriptPart("RETURN(1)"));
  auto* part = dynamic_cast<TDPCalcExt*>(column->DataPart());
  TAttrSelectionContext* first = part->Context();
  ASSERT_NE(first, nullptr);
  const int32_t index = first->Index;
  EXPECT_GT(index, 0) << "in the source's column list";
  EXPECT_EQ(Source(form)->ASCList().Item(index - 1), first);
  part->SetDataSource(nullptr);
  EXPECT_EQ(part->Context(), nullptr);
  EXPECT_EQ(Source(form)->ASCList().Item(index - 1), nullptr) << "left the list with the source";
  part->SetDataSource(Source(form));
  ASSERT_NE(part->Context(), nullptr);
  EXPECT_EQ(part->Context()->ScriptText(), "RETURN(1)");
  const int32_t again = part->Context()->Index;
  column->SetDataPart(nullptr);
  EXPECT_EQ(Source(form)->ASCList().Item(again - 1), nullptr) << "freed with the part";
  TCustomScenarioEntity::FreeEntity(form);
}

// The designer changes the script on the source's page: the page's file "local:\main.qxl" holds
// the script, its text is changed and applied, and the grid shows the new result once the source's
// next page arrives.
TEST_F(ScriptPartTest, AScriptChangedOnThePageShowsAfterTheNextPage) {
  TDesignForm* form = Open(false);
  TDGrid* grid = Grid(form);
  auto* column = AddColumn(grid, ScriptPart("RETURN('старый')"));
  auto* part = dynamic_cast<TDPCalcExt*>(column->DataPart());
  Run(form);
  const int32_t at = column->GridColumn()->GetIndex();
  ASSERT_EQ(CellText(grid, 0, at), "старый");

  TDPCalcExtPropPanel page(nullptr);
  EXPECT_FALSE(page.ShowEditOptions()) << "the value is never edited";
  page.SetDataPart(part);
  ASSERT_NE(page.FileSystem(), nullptr);
  EXPECT_EQ(CellToStr(page.FileSystem()->ReadFile("local:\\main.qxl").get()), "RETURN('старый')");
  ASSERT_EQ(page.Editor()->OpenCount(), 1);
  EXPECT_EQ(page.Editor()->OpenPath(0), "local:\\main.qxl");
  ASSERT_NE(page.Editor()->CurrentPage(), nullptr);
  EXPECT_EQ(page.Editor()->CurrentPage()->Text()->Text(), "RETURN('старый')");
  EXPECT_NE(page.Editor()->Context, nullptr) << "a script context of its own while the page edits";
  page.Editor()->CurrentPage()->SetTextSilently(GetScript("Имя"));
  ASSERT_TRUE(page.ApplyChanges());
  EXPECT_EQ(part->Script(), GetScript("Имя"));
  EXPECT_EQ(part->Context()->ScriptText(), GetScript("Имя"));
  EXPECT_EQ(page.Editor()->Context, nullptr) << "freed when applied";
  EXPECT_EQ(CellText(grid, 0, at), "старый") << "until the next page";

  Source(form)->Refresh();
  Application->ProcessMessages();
  for (int32_t row = 0; row < 5; ++row) EXPECT_EQ(CellText(grid, row, at), NameOfRow(form, row)) << row;

  // Loaded again, the page shows the script the part has now.
  page.LoadValues();
  EXPECT_EQ(page.Editor()->CurrentPage()->Text()->Text(), GetScript("Имя"));
  TCustomScenarioEntity::FreeEntity(form);
}

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST_F(ScriptPartTest, TheAddressIsTheScriptOnOneLineCutToAHundredCharacters) {
  std::string long_script;
  while (long_script.size() < 300) long_script += "RETURN(1);\r\n";
  long_script.resize(300);
  std::string joined = long_script;
  for (size_t at; (at = joined.find("\r\n")) != std::string::npos;) joined.erase(at, 2);
  const struct {
    std::string script;
    std::string address;
  } cases[] = {
      {"", ""},
      {"RETURN(1)", "RETURN(1)"},
      {"USE DB;\r\nRETURN(2)", "USE DB;RETURN(2)"},
      // Only the pair goes.
      {"a\nb\rc", "a\nb\rc"},
      {"Привет,\r\nмир", "Привет,мир"},
      {long_script, joined.substr(0, 97) + "..."},
      {std::string(100, 'x'), std::string(100, 'x')},
      // Characters, not bytes.
      {Repeat("ж", 40) + Repeat("ы", 70), Repeat("ж", 40) + Repeat("ы", 57) + "..."},
  };
  for (const auto& c : cases) {
    TDPCalcExt part(nullptr);
    part.SetScript(c.script);
    std::string address;
    part.GetAddressText(address);
    EXPECT_EQ(address, c.address) << c.script;
  }
}

TEST_F(ScriptPartTest, TheScriptIsStoredOnlyWhenThereIsOne) {
  for (const std::string script : {"", "RETURN($__CUROBJECT)"}) {
    TDPCalcExt part(nullptr);
    part.SetScript(script);
    TObjMaker bag = TObjMaker::CreateNew();
    part.SaveToMaker(bag);
    PCell stored = TComponentSaver::ReadNamedValue(bag, "Script");
    EXPECT_EQ(stored != nullptr, !script.empty()) << script;
    TDPCalcExt loaded(nullptr);
    loaded.SetScript("прежний");
    loaded.LoadFromMaker(bag);
    EXPECT_EQ(loaded.Script(), script);
  }
}

// A grid with a script column saved and opened again in run mode: the loaded script reaches the
// column that the part makes when it is bound, and the rows show it.
TEST_F(ScriptPartTest, ASavedScriptColumnShowsItsValuesWhenTheFormOpensAgain) {
  TDesignForm* design = Open(true);
  ASSERT_NE(design, nullptr);
  AddColumn(Grid(design), ScriptPart(GetScript("Цена")));
  SaveAndClose(design);

  TDesignForm* form = Open(false);
  ASSERT_NE(form, nullptr);
  TDGrid* grid = Grid(form);
  ASSERT_EQ(grid->GetColumnCount(), 1);
  auto* part = dynamic_cast<TDPCalcExt*>(grid->GetColumn(0)->DataPart());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Script(), GetScript("Цена"));
  ASSERT_NE(part->Context(), nullptr);
  EXPECT_EQ(part->Context()->ScriptText(), GetScript("Цена"));
  Run(form);
  for (int32_t row = 0; row < 5; ++row) {
    const std::string key = model_.KeyOf(Source(form)->Selection().Row(row)->Main->Address->HeldDataAddr());
    EXPECT_EQ(CellText(grid, row, 0), StoredValue(key, "Товар", "Цена")) << key;
  }
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
