// The scenario grid from end to end in a local designer session over a personal store of 100,000
// objects: a folder's items on a list form whose grid shows their number and name. In run mode,
// keys typed into the grid's window page through the list (Page Down a page on, End to the last
// item), a click on a header sorts by its column and a second one inverts the list, typed text
// searches the sorted list, and an in-cell edit of a number reaches the store and shows again after
// the session starts anew. Pictures of each step go to the test output folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/grid_control.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/fields/attr_source.h"
#include "forms/tests/designer_fixture.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/ds_selection.h"

namespace qx::test {
namespace {

constexpr int32_t kItems = 100000;

// Item i (1-based) is numbered i and named so that the names run the other way round.
std::string ItemName(int32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "k%06d", kItems + 1 - i);
  return text;
}
std::string ItemKey(int32_t i) { return "i" + std::to_string(i); }

class GridEndToEndTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    AttrPartInitialize();
    GridInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    const auto started = std::chrono::steady_clock::now();
    TModelTables tables;
    tables.Classes = {{"Папка"}, {"Элемент"}};
    tables.Attrs = {{"Элемент", "Номер", "Число"}, {"Элемент", "Имя", "строка"}};
    tables.Relations = {{"Элемент", "Папка", "Папка", "Элементы"}};
    tables.Sortings = {{"Папка", "ПоИмени", "Элементы", "Имя"}};
    std::vector<TObjectRow> objects{{"f", "Папка"}};
    objects.reserve(kItems + 1);
    for (int32_t i = 1; i <= kItems; ++i)
      objects.push_back({ItemKey(i), "Элемент", {{"Номер", std::to_string(i)}, {"Имя", ItemName(i)}, {"Папка", "@f"}}});
    // One transaction for the whole store.
    StartWithModel(tables, objects);
    std::printf("the store of %d items made in %.1f s\n", kItems,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    list_ = NewFormOf(model_.Type("Элемент")->IDT, "Элементы папки", ftClass, fkList);
    LayOut();
  }
  void TearDown() override {
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
    DesignerFormsFixture::TearDown();
  }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type("Элемент")->IDT, model_.IDA("Элемент", name), 0);
  }
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  static TDGrid* Grid(TCustomScenarioEntity* form) {
    for (int32_t i = 0; i < form->GetChildCount(); ++i)
      if (auto* grid = dynamic_cast<TDGrid*>(form->GetChild(i))) return grid;
    return nullptr;
  }
  TDesignForm* Open() { return Load<TDesignForm>(*list_); }
  // The designer's work: the new list form's grid gets the number and name columns, sorting is
  // allowed by any attribute, and the form is saved.
  void LayOut() {
    Session()->SetDesignMode(true);
    TDesignForm* form = Open();
    ASSERT_NE(form, nullptr);
    TDGrid* grid = Grid(form);
    ASSERT_NE(grid, nullptr) << "a new list form starts with a grid";
    for (const char* name : {"Номер", "Имя"}) {
      auto* column = Place<TDGridEdit>(grid, false);
      column->SetDataPart(TDPAttr::CreateFor(AttrAddr(name)));
      column->ShowVisual();
    }
    Source(form)->SortingProps().SetAllowDynamic(true);
    TCustomScenarioEntity::FreeEntity(form);
    Session()->SetDesignMode(false);
  }
  // The list form in run mode over the folder's items, its window shown and the grid focused.
  TDesignForm* OpenInRunMode() {
    TDesignForm* form = Open();
    if (form == nullptr) return nullptr;
    form->Window()->SetBounds(30, 30, 520, 420);
    TClDataSource* source = Source(form);
    TDSLink* link = source->NewLink();
    link->SetMasterRefAddr(TOMAttrAddr::CreateFor(model_.Type("Папка")->IDT, model_.IDA("Папка", "Элементы"), 0).get());
    link->SetSlaveRefAddr(AttrAddr("Папка").get());
    Application->ProcessMessages();
    std::unique_ptr<TOMDObjAddr> folder = TOMDObjAddr::CreateWithDataAddr(model_.Address("f"));
    source->SetLinkMasterObject(link, folder.get());
      form->StartData();
    Application->ProcessMessages();
      TQXGridCtrl* ctrl = Grid(form)->GridCtrl();
    ctrl->SetFocus();
    Application->ProcessMessages();
    return form;
  }
  // The text of a column's cell in the grid's current row.
  static std::string CurrentText(TDGrid* grid, int32_t column) {
    TQXGridCtrl* ctrl = grid->GridCtrl();
    TGridCell* cell = ctrl->GetCellObject({column, ctrl->CurrentCell().Y});
    return cell != nullptr ? cell->GetText()->Text() : "<no cell>";
  }
  static std::string RowText(TDGrid* grid, int32_t row, int32_t column) {
    TGridCell* cell = grid->GridCtrl()->GetCellObject({column, row});
    return cell != nullptr ? cell->GetText()->Text() : "<no cell>";
  }
  static void Press(uint16_t key, const std::string& text = "") {
    SendKey(key, {}, text);
    Application->ProcessMessages();
  }
  static void Type(const std::string& text) {
    for (char c : text) SendKey(c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 'a' + 'A') : static_cast<uint16_t>(c), {}, std::string(1, c));
    Application->ProcessMessages();
  }
  static void Picture(TDesignForm* form, const std::string& name) {
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(form->Window(), TestOutputDir() + "/" + name + ".png"));
  }

  std::unique_ptr<TOMFormAddr> list_;
};

TEST_F(GridEndToEndTest, KeysHeaderClicksSearchAndAnInCellEditOverAHundredThousandObjects) {
  TDesignForm* form = OpenInRunMode();
  ASSERT_NE(form, nullptr);
  TDGrid* grid = Grid(form);
  TClDataSource* source = Source(form);
  TDSSelection& page = source->Selection();
  const int32_t rows = grid->RowsThatFit();
  ASSERT_GT(rows, 5);
  ASSERT_EQ(page.TotalCount, kItems);
  ASSERT_EQ(page.RowCount, rows) << "the page is as many rows as fit";
  EXPECT_EQ(RowText(grid, 0, 0), "1");
  EXPECT_EQ(RowText(grid, 0, 1), ItemName(1));
  Picture(form, "grid_e2e_first_page");

  // Page Down: the current item one page on.
  Press(VK_NEXT);
  EXPECT_EQ(page.AbsIndex, rows) << "one page on";
  EXPECT_EQ(CurrentText(grid, 0), std::to_string(rows + 1));
  EXPECT_EQ(grid->GridCtrl()->VertScroll()->Position(), page.AbsIndex - page.CurrentRow);
  Picture(form, "grid_e2e_page_down");

  // End: the last item, on the last page.
  Press(VK_END);
  EXPECT_EQ(page.AbsIndex, kItems - 1);
  EXPECT_EQ(CurrentText(grid, 0), std::to_string(kItems));
  EXPECT_EQ(page.NavFlags & kNavCanForward, 0) << "nothing after it";
  EXPECT_EQ(grid->GridCtrl()->VertScroll()->Position(), kItems - page.RowCount);
  // Down on the last row of the last page moves nothing.
  Press(VK_DOWN);
  EXPECT_EQ(page.AbsIndex, kItems - 1);
  Picture(form, "grid_e2e_end");

  // A click on the name's header sorts by name: the names run against the numbers.
  TDGridColumn* name_column = grid->GetColumn(1);
  TGridColumn* header = name_column->GridColumn();
  SendMouse(header, maClick, {header->Width() / 2, header->Height() / 2});
  Application->ProcessMessages();
  EXPECT_EQ(name_column->SortState(), 1);
  Press(VK_HOME);
  EXPECT_EQ(page.AbsIndex, 0);
  EXPECT_EQ(RowText(grid, 0, 1), ItemName(kItems));
  EXPECT_EQ(RowText(grid, 0, 0), std::to_string(kItems));
  Picture(form, "grid_e2e_sorted_by_name");

  // Typing searches the name column: the search editor opens with the first key, Enter searches.
  // The middle item's name is the half of the count; in the list sorted by name it stands before
  // the half.
  const int32_t middle = kItems / 2 + 1;
  const std::string wanted = ItemName(middle);
  grid->GridCtrl()->SetCurrentCell({1, grid->GridCtrl()->CurrentCell().Y});
  Application->ProcessMessages();
  Type(wanted);
  auto* name_edit = static_cast<TDGridEdit*>(name_column);
  ASSERT_NE(name_edit->Editor(), nullptr) << "the search editor";
  EXPECT_EQ(name_edit->Editor()->Text()->Text(), wanted);
  Picture(form, "grid_e2e_search_typed");
  Press(VK_RETURN, "\r");
  EXPECT_EQ(name_edit->Editor(), nullptr);
  EXPECT_EQ(name_edit->LastSearch(), wanted);
  EXPECT_EQ(CurrentText(grid, 1), wanted);
  EXPECT_EQ(CurrentText(grid, 0), std::to_string(middle));
  EXPECT_EQ(page.AbsIndex, kItems - middle);
  Picture(form, "grid_e2e_found");

  // In the number's cell Enter opens the in-cell editor (a modification begins); the typed number
  // and Enter go on to the name, whose Enter ends the row: the modification is applied.
  grid->GridCtrl()->SetCurrentCell({0, grid->GridCtrl()->CurrentCell().Y});
  Application->ProcessMessages();
  auto* number_edit = static_cast<TDGridEdit*>(grid->GetColumn(0));
  Press(VK_RETURN, "\r");
  ASSERT_TRUE(source->IsModifying());
  ASSERT_NE(number_edit->Editor(), nullptr) << "the in-cell editor";
  EXPECT_EQ(number_edit->Editor()->Text()->Text(), std::to_string(middle)) << "the value, all selected";
  Type("777777");
  Picture(form, "grid_e2e_editing");
  Press(VK_RETURN, "\r");
  Application->ProcessMessages();
  EXPECT_EQ(grid->GridCtrl()->CurrentCell().X, 1) << "on to the name";
  ASSERT_NE(name_edit->Editor(), nullptr);
  EXPECT_TRUE(source->IsModifying());
  Press(VK_RETURN, "\r");
  Application->ProcessMessages();
  EXPECT_FALSE(source->IsModifying()) << "the last editable column ends the modification";
  EXPECT_EQ(CurrentText(grid, 0), "777777");
  EXPECT_EQ(CurrentText(grid, 1), wanted);

  // A second click on the sort column (away from the first, or it would be a double click)
  // inverts the list: the largest name first.
  SendMouse(header, maClick, {header->Width() / 2 + 20, header->Height() / 2});
  Application->ProcessMessages();
  EXPECT_EQ(name_column->SortState(), 2);
  Press(VK_HOME);
  EXPECT_EQ(RowText(grid, 0, 1), ItemName(1));
  EXPECT_EQ(RowText(grid, 1, 1), ItemName(2));
  Picture(form, "grid_e2e_inverted");
  TCustomScenarioEntity::FreeEntity(form);

  // A new session over the same store: the edited item shows its new name.
  app_->EndSession();
  // The stored metadata binds every socket the model's relation and sorting wired: a message box
  // at the start (the warning of unbound links) fails the test instead of waiting for a user.
  SetMessageBoxResponder([](const std::string& text, const std::string&, uint32_t) {
    ADD_FAILURE() << "a message box at the start: " << text;
    return mrOk;
  });
  StartDesigner();
  SetMessageBoxResponder(nullptr);
  Session()->SetDesignMode(false);
  form = OpenInRunMode();
  ASSERT_NE(form, nullptr);
  grid = Grid(form);
  source = Source(form);
  std::unique_ptr<TOMDObjAddr> edited = TOMDObjAddr::CreateWithDataAddr(model_.Address(ItemKey(middle)));
  source->SetCurrent(edited.get());
  Application->ProcessMessages();
  EXPECT_EQ(CurrentText(grid, 0), "777777") << "the edit stored";
  EXPECT_EQ(CurrentText(grid, 1), wanted);
  Picture(form, "grid_e2e_after_restart");
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
