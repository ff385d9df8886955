// The scenario grid on a list form of a local designer session over a personal store: the page it
// shows, the keys (Enter, Esc, Down on the last row, typing), the actions' visibility, row copy and
// paste through the clipboard, the designed width of the last column, and its columns' sorting,
// Boolean toggling and search. The columns read their cells from a value source of the tests that
// keeps one text per row.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controls/core/scroll_panel.h"
#include "controls/dialogs/notification.h"
#include "controls/core/image_panel.h"
#include "forms/design/design_forms.h"
#include "forms/design/ds_list_tree.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/design/grid_design.h"
#include "forms/design/std_actions.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "forms/design/form_select.h"
#include "controls/widgets/small_widgets.h"
#include "forms/fields/data_part.h"
#include "runtime/core/class_registries.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "foundation/registry/app_config.h"
#include "platform/ui/test_support.h"
#include "model/atoms/atoms.h"
#include "platform/ui/forms.h"
#include "runtime/client/session_settings.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"

namespace qx::test {
namespace {

// One text per row of the page; sortable and searchable as a test asks.
class TRowsPart : public TDPCustomText {
  QX_CLASS(TRowsPart, TDPCustomText)

public:
  explicit TRowsPart(TComponent* owner) : TDPCustomText(owner) {
    AutoModify = false;
    auto* select = new TDPAction(this);
    select->SetName("Select");
    select->SetSelected(true);
    Actions()->AddAction(select);
  }
  // Keyed by the row of the page, not by the object. Reads go through operator[], so a row that a
  // test left out gets an empty text instead of failing, and a column can be added with no texts
  // at all.
  std::map<int32_t, std::string> Texts;
  // CreateValue makes the value from this class. A test that wants a logical or a number column
  // sets it after AddColumn and then refreshes the grid, so that the cells are drawn from a value
  // of the new kind.
  TAtomClass Kind = TAtomString::Class();
  // These are the answers the part gives to the grid: Editable for CanModify, Sortable for
  // CanSort, Sorted for IsSorted and Found for Search. A test flips one of them to drive the grid
  // down the other path.
  bool Editable = true, Sortable = false, Sorted = false, Found = true;
  int Sorts = 0, FilterClears = 0;
  std::vector<std::string> Searches;

  std::unique_ptr<TAtomVal> CreateValue() override { return std::make_unique<TAtomVal>(Kind->Create()); }
  // Parses the text of the current Row() into the value, so the same part serves each row in turn
  // as the row is switched. While no value has been created there is nothing to fill.
  void RefreshValue() override {
    if (Value() == nullptr) return;
    // A logical value reads any text but "true" as false.
    if (Kind == TAtomLogic::Class())
      Value()->SetText(Texts[Row()] == "true" ? "true" : "false");
    else
      Value()->SetText(Texts[Row()]);
  }
  // Text goes straight to and from Texts at Row(), past the typed value. A test can therefore
  // check what an editor or a paste handed over by reading Texts at that row.
  void GetText(std::string& text) override { text = Texts[Row()]; }
  void SetText(const std::string& text) override { Texts[Row()] = text; }
  bool CanModify() override { return Editable; }
  void GetAddressText(std::string& text) override { text = Address; }
  // The column shows this as its header caption. After changing it a test calls UpdateView on the
  // column, or the header keeps the earlier text.
  std::string Address = "Имя";
  bool AllowsTextInput() override { return true; }
  bool CanSort() override { return Sortable; }
  bool IsSorted() override { return Sorted; }
  // Only counts the call: neither Sorted nor the order of Texts changes, so a test sets Sorted
  // itself when it needs a sorted column.
  void Sort(bool) override { ++Sorts; }
  bool CanSearch() override { return true; }
  // Keeps the text and answers Found without moving the current row, so what follows in a test
  // shows only how the column reacts to the answer.
  bool Search(const std::string& text) override {
    Searches.push_back(text);
    return Found;
  }
  // The part reports a filter at all times, even after ClearFilter, which just counts its calls.
  bool HasFilter() override { return true; }
  void ClearFilter() override { ++FilterClears; }
};

// Records the steps sent; allows those in Allowed.
class TStepsStub : public TGridSelectionSteps {
public:
  std::vector<int32_t> Allowed, Sent;
  bool StepAllowed(int32_t step) override {
    for (int32_t s : Allowed)
      if (s == step) return true;
    return false;
  }
  // Records the step without looking at Allowed, so a step sent although it was not allowed shows
  // up in Sent and fails the comparison.
  void SendStep(int32_t step) override { Sent.push_back(step); }
};

// Товар with four objects and a list form; the grid placed on it with two text columns.
class GridEntityTest : public DesignerFormsFixture {
protected:
  // Reached from the base fixture's SetUp, so the field and grid classes are registered before
  // this fixture makes its model and loads forms that use them.
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    EditableFieldClassesInitialize();
    GridInitialize();
  }
  // The base goes first: the session and application end while the field classes are still
  // registered, and only then are those classes finalized.
  void TearDown() override {
    DesignerFormsFixture::TearDown();
    EditableFieldClassesFinalize();
  }
  // The four objects of Товар are where the row counts of 4 in the tests come from. Камень gets no
  // objects, so its list form gives a grid without rows. The model has to be started before the
  // forms are made, because each form is created for the IDT of a class in it.
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Камень"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "А"}}},
                            {"b", "Товар", {{"Имя", "Б"}}},
                            {"c", "Товар", {{"Имя", "В"}}},
                            {"d", "Товар", {{"Имя", "Г"}}}});
    list_form_ = NewFormOf(model_.Type("Товар")->IDT, "Список", ftClass, fkList);
    empty_form_ = NewFormOf(model_.Type("Камень")->IDT, "Камни", ftClass, fkList);
  }
  // Loads the form anew through the session on each call. The result is null when the loaded
  // entity is not a TDesignForm, and a test that uses it unchecked relies on the plug-ins
  // registered in SetUp.
  TDesignForm* ListForm(bool empty = false) {
    TFormLoadParams params;
    params.SetObjectAddr((empty ? empty_form_ : list_form_)->Clone());
    Session()->LoadForm(params);
    return dynamic_cast<TDesignForm*>(params.Entity);
  }
  // Places the column first and attaches its part afterwards, so UpdateView is needed at the end
  // for the header and cells to follow the part. The part has no owner and is moved into the
  // column; tests reach it again through Part().
  template <class C = TDGridEdit>
  C* AddColumn(TDGrid* grid, std::map<int32_t, std::string> texts = {}) {
    C* column = Place<C>(grid);
    auto part = std::make_unique<TRowsPart>(nullptr);
    part->Texts = std::move(texts);
    part->SetListMode(true);
    column->SetDataPart(std::move(part));
    column->UpdateView();
    return column;
  }
  // Null for a column whose data part is of another class. The tests dereference the result
  // directly, so use it only on columns made by AddColumn.
  static TRowsPart* Part(TDGridColumn* column) { return dynamic_cast<TRowsPart*>(column->DataPart()); }
  // A grid of the given rows' height on a list form in run mode, page size as fits.
  TDGrid* RunGrid(int32_t columns, int32_t height = 300, bool empty = false) {
    // The order matters: run mode first, then the form, the grid with its bounds and its columns,
    // and only then the data. The height decides how many rows fit and so the page size. The form
    // already has the grid that a new list form starts with, so grid_ is a further one beside it.
    Session()->SetDesignMode(false);
    form_ = ListForm(empty);
    grid_ = Place<TDGrid>(form_);
    grid_->GridCtrl()->SetBounds(10, 10, 400, height);
    for (int32_t i = 0; i < columns; ++i) AddColumn(grid_);
    // The mode was switched before this grid existed, so the grid is told of it directly here.
    grid_->ModeChanged();
    form_->StartData();
    // Part of the start runs from posted messages; the row counts the tests check are read after
    // they have been handled.
    Application->ProcessMessages();
    return grid_;
  }
  TClDataSource* Source() { return grid_->Source(); }
  // Calls the grid's handler directly, so neither focus nor the message queue plays a part in the
  // delivery. Effects that the grid posts still need ProcessMessages afterwards.
  void Key(uint16_t key, TShiftState shift = {}) { grid_->HandleKeyDown(key, shift); }
  std::string NotificationTitle() {
    return NotificationWindow() != nullptr ? NotificationWindow()->TitlePanel()->Text()->Text() : std::string();
  }
  std::string NotificationText() {
    return NotificationWindow() != nullptr ? NotificationWindow()->MessagePanel()->Text()->Text() : std::string();
  }

  std::unique_ptr<TOMFormAddr> list_form_, empty_form_;
  // Set by RunGrid or by the test itself. Source() and Key() dereference grid_, so they can be
  // called only after that.
  TDesignForm* form_ = nullptr;
  TDGrid* grid_ = nullptr;
};

TEST_F(GridEntityTest, TheGridShowsThePageAndItsColumnsCellsInRunMode) {
  RunGrid(2);
  ASSERT_EQ(grid_->GetColumnCount(), 2);
  EXPECT_EQ(Source()->Selection().RowCount, 4);
  EXPECT_EQ(grid_->GridCtrl()->RowCount(), 4);
  Part(grid_->GetColumn(0))->Texts = {{0, "x0"}, {1, "x1"}, {2, "x2"}, {3, "x3"}};
  // Changing Texts tells the grid nothing; this call makes it read the cells again. Row 2, for
  // example, then shows "x2".
  grid_->SourceStateChanged();
  for (int32_t row = 0; row < 4; ++row) {
    TGridCell* cell = grid_->GridCtrl()->GetCellObject({0, row});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetText()->Text(), "x" + std::to_string(row));
  }
  EXPECT_TRUE(grid_->GridCtrl()->AutoSizeLast()) << "the last column stretched in run mode";
}

TEST_F(GridEntityTest, TheRightButtonPopsTheContextMenu) {
  RunGrid(2);
  int shown = 0;
  int32_t items = 0;
  // Runs while the menu is open, which is the moment to count its items. The Escape it sends
  // closes the menu again so that the click can finish and the test go on.
  SetPopupMenuShownHandler([&](TCustomControl*) {
    ++shown;
    items = grid_->PopupMenu()->Items()->Count();
    SendKey(VK_ESCAPE);
  });
  struct Case {
    TMouseButton button;
    int shown;
  } cases[] = {{mbRight, 1}, {mbLeft, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button == mbRight ? "right button" : "left button");
    shown = 0;
    SendMouse(grid_->GridCtrl(), maClick, {20, 30}, {}, c.button);
    Application->ProcessMessages();
    EXPECT_EQ(shown, c.shown);
  }
  // The handler refers to local variables of this test, so it has to be removed before they go out
  // of scope.
  SetPopupMenuShownHandler(nullptr);
  EXPECT_GE(items, 15) << "the grid's actions with their separators";
}

TEST_F(GridEntityTest, ActionsShowByTheSourcesRightsTheModesAndDeleteDisabled) {
  RunGrid(1);
  // Paste is expected in the two rows where both modes are internal and hidden in the two where
  // either differs. The third row also shows that modifying by form keeps the modify action
  // visible while creating is off.
  struct Case {
    const char* what;
    TGridModifyMode create, modify;
    bool delete_disabled;
    bool create_visible, modify_visible, delete_visible, paste_visible;
  } cases[] = {
      {"defaults", gmmInternal, gmmInternal, false, true, true, true, true},
      {"delete disabled", gmmInternal, gmmInternal, true, true, true, false, true},
      {"no creating, modifying by form", gmmNone, gmmForm, false, false, true, true, false},
      {"no modifying", gmmInternal, gmmNone, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid_->SetCreateMode(c.create);
    grid_->SetModifyMode(c.modify);
    grid_->SetDeleteDisabled(c.delete_disabled);
    // The setters are followed by an explicit update, since the checks read the visibility that
    // this call works out.
    grid_->UpdateActionVisibility();
    EXPECT_EQ(grid_->GridAction(0)->Visible(), c.create_visible);
    EXPECT_EQ(grid_->GridAction(3)->Visible(), c.modify_visible);
    EXPECT_EQ(grid_->GridAction(6)->Visible(), c.delete_visible);
    EXPECT_EQ(grid_->GridAction(10)->Visible(), c.paste_visible);
    EXPECT_TRUE(grid_->GridAction(9)->Visible()) << "copy row always";
    EXPECT_FALSE(grid_->GridAction(4)->Visible()) << "apply only while modifying";
  }
  EXPECT_EQ(grid_->GridAction(0)->Caption(), "Добавить \"Товар\"");
  // Switching the mode is enough to hide all eleven actions, 0 to 10; no UpdateActionVisibility is
  // called in between.
  Session()->SetDesignMode(true);
  for (int32_t i = 0; i < 11; ++i) EXPECT_FALSE(grid_->GridAction(i)->Visible()) << "design mode hides action " << i;
}

TEST_F(GridEntityTest, EnterRunsShowSubsetElseSelectElseModify) {
  RunGrid(1);
  TStepsStub steps;
  grid_->SelectionSteps = &steps;
  // With steps 0 and 3 both allowed only 3 is sent, with 0 alone 0 is sent, and with none allowed
  // Enter begins a modification. That case stands last because it leaves the modification open,
  // while the cases before it expect none.
  struct Case {
    std::vector<int32_t> allowed;
    std::vector<int32_t> sent;
    bool modifies;
  } cases[] = {{{0, 3}, {3}, false}, {{0}, {0}, false}, {{}, {}, true}};
  for (const Case& c : cases) {
    steps.Allowed = c.allowed;
    steps.Sent.clear();
    // The key acts on the actions as they were last updated, so they are refreshed after Allowed
    // changes and before Enter is pressed.
    grid_->UpdateActionVisibility();
    Key(VK_RETURN);
    EXPECT_EQ(steps.Sent, c.sent);
    EXPECT_EQ(Source()->IsModifying(), c.modifies);
  }
  // The stub lives on this test's stack while the grid lives on until the session ends, so the
  // grid must let go of it here.
  grid_->SelectionSteps = nullptr;
}

TEST_F(GridEntityTest, EscCancelsAnOpenModificationBeforeSteppingBack) {
  RunGrid(1);
  TStepsStub steps;
  // Step 2 is allowed from the start. The first Escape could therefore have stepped back as well,
  // and an empty Sent shows that the open modification came first.
  steps.Allowed = {2};
  grid_->SelectionSteps = &steps;
  Source()->BeginModify(1, nullptr);
  Application->ProcessMessages();
  ASSERT_TRUE(Source()->IsModifying());
  grid_->UpdateActionVisibility();
  Key(VK_ESCAPE);
  EXPECT_FALSE(Source()->IsModifying()) << "the modification cancelled";
  EXPECT_TRUE(steps.Sent.empty()) << "and no step back yet";
  grid_->UpdateActionVisibility();
  Key(VK_ESCAPE);
  EXPECT_EQ(steps.Sent, std::vector<int32_t>{2});
  grid_->SelectionSteps = nullptr;
}

// On a form that a selection setting opened, the setting's source signal enables and focuses the
// grid while the grid's source is the current level and disables it when another level is; the
// signals of other sources leave it as it is. A grid on a form without a setting hears none.
TEST_F(GridEntityTest, TheSelectionSettingEnablesAndFocusesTheGridWhileItsSourceIsTheCurrentLevel) {
  Session()->SetDesignMode(false);
  // The form of the class without objects serves only to supply a second data source, and the
  // plain grid placed on it belongs to a form that has no setting.
  TDesignForm* other_form = ListForm(true);
  TClientSetting* setting = Session()->NewClientSetting();
  form_ = ListForm();
  // The form gets its setting before the grid is placed on it, as it would when the setting itself
  // opened the form.
  form_->SetSetting(setting);
  grid_ = Place<TDGrid>(form_);
  grid_->GridCtrl()->SetBounds(10, 10, 400, 300);
  AddColumn(grid_);
  TDGrid* plain = Place<TDGrid>(other_form);
  plain->GridCtrl()->SetBounds(10, 10, 400, 300);
  grid_->ModeChanged();
  form_->StartData();
  Application->ProcessMessages();
  // Where the focus goes between the signals.
  auto* elsewhere = new TQXEdit(app_->MainForm());
  elsewhere->SetBounds(500, 500, 100, 22);
  elsewhere->SetParent(app_->MainForm());
  Application->ProcessMessages();

  // The cases run in this order and build on each other. A signal of another source changes
  // nothing, so the second case finds the grid still disabled by the first, and the fourth finds
  // it still enabled by the third.
  struct Case {
    const char* what;
    TCustomDataSource* source;
    bool current;
    bool enabled, focused;
  } cases[] = {
      {"its own, another level current", Source(), false, false, false},
      {"another source current", other_form->DataSource(), true, false, false},
      {"its own, current", Source(), true, true, true},
      {"another source not current", other_form->DataSource(), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Focus is taken away before each signal, so a focused grid can only be the work of the signal
    // just sent.
    elsewhere->SetFocus();
    Application->ProcessMessages();
    TSettingSourceState state{c.source, c.current};
    // The signal carries the address of the state as an integer. The state is a local that stays
    // alive until the messages posted by the receivers have been handled.
    setting->SourceSignal().Emit(reinterpret_cast<intptr_t>(&state));
    Application->ProcessMessages();
    EXPECT_EQ(grid_->GridCtrl()->Enabled(), c.enabled);
    EXPECT_EQ(grid_->GridCtrl()->Focused(), c.focused);
    EXPECT_TRUE(plain->GridCtrl()->Enabled()) << "the grid of the form without a setting, over the other source";
  }
  TCustomScenarioEntity::FreeEntity(other_form);
}

TEST_F(GridEntityTest, DownOnTheLastRowMovesThePageByOneRowUntilTheLastPage) {
  // Two rows fit: a page of two out of four.
  RunGrid(1, 20 + 2 * 20 + 10);
  // The height is 20 + 2 * 20 + 10 = 70 pixels, and the last 10 are too few for a third row.
  ASSERT_EQ(Source()->Selection().RowCount, 2);
  ASSERT_EQ(Source()->Selection().TotalCount, 4);
  TQXGridCtrl* ctrl = grid_->GridCtrl();
  ctrl->SetCurrentCell({0, 1});
  Application->ProcessMessages();
  ASSERT_EQ(Source()->Selection().CurrentRow, 1);
  // The page starts at items 0 and 1 with item 1 current. The first move shows items 1 and 2 with
  // 2 current, the second shows 2 and 3 with 3 current, and the third finds no further item and
  // stays at 3. The current row within the page is 1 throughout.
  struct Step {
    int32_t abs_index;  // of the current row afterwards
  } steps[] = {{2}, {3}, {3}};
  for (const Step& s : steps) {
    ctrl->SetCurrentCell({0, 2});  // what Down proposes on the last row
    Application->ProcessMessages();
    EXPECT_EQ(ctrl->CurrentCell().Y, 1) << "the row kept";
    EXPECT_EQ(Source()->Selection().AbsIndex, s.abs_index);
    EXPECT_EQ(grid_->PendingMove(), 0);
  }
  EXPECT_EQ(Source()->Selection().NavFlags & kNavCanForward, 0) << "the last page";
  // The bar shows the page's place in the list.
  TQXCustomScrollBar* bar = ctrl->VertScroll();
  // The range is the total of 4 and the thumb is one page of 2. The position is the first item
  // shown: current item 3 less its row 1 gives 2.
  EXPECT_TRUE(bar->Visible());
  EXPECT_EQ(bar->Max(), 4);
  EXPECT_EQ(bar->PageSize(), 2);
  EXPECT_EQ(bar->Position(), 2);
  // A filtered page (no count) turns the bar into the lever, resting by what lies around it.
  TDSSelection& page = Source()->Selection();
  // The reference is to the source's live selection, so the test imitates a filtered page by
  // writing its fields, without running a filter.
  page.Filtered = true;
  // The lever has a range of 5 and a thumb of 1, which gives the places 0 to 4. It rests at 2 with
  // rows on both sides, at 4 with rows only before, at 0 with rows only after, and is hidden when
  // there are none around the page.
  struct Lever {
    uint8_t nav;
    bool visible;
    int32_t position;
  } levers[] = {{kNavBefore | kNavAfter, true, 2}, {kNavBefore, true, 4}, {kNavAfter, true, 0}, {0, false, 0}};
  for (const Lever& l : levers) {
    page.NavFlags = l.nav;
    grid_->UpdateScrollBar();
    EXPECT_EQ(bar->Visible(), l.visible) << int(l.nav);
    if (!l.visible) continue;
    EXPECT_EQ(bar->Max(), 5);
    EXPECT_EQ(bar->PageSize(), 1);
    EXPECT_EQ(bar->Position(), l.position) << int(l.nav);
  }
  // The thumb released in the middle only refreshes: the page stays where it is.
  page.NavFlags = kNavBefore | kNavAfter;
  grid_->UpdateScrollBar();
  // Copied by value, because page refers to the live selection and would follow a move, making the
  // comparison below meaningless.
  const int32_t abs_index = page.AbsIndex;
  grid_->HandleScroll(SB_ENDSCROLL, 2);
  Application->ProcessMessages();
  EXPECT_EQ(Source()->Selection().AbsIndex, abs_index);
  EXPECT_EQ(Source()->Selection().RowCount, 2);
}

TEST_F(GridEntityTest, TypingSearchesWithoutAModificationAndEditsWithOne) {
  RunGrid(1);
  auto* column = static_cast<TDGridEdit*>(grid_->GetColumn(0));
  Part(column)->Texts = {{0, "зима"}};
  grid_->GridCtrl()->SetCurrentCell({0, 0});
  grid_->UpdateDefaultAction();
  char32_t key = U'ж';
  grid_->HandleKeyPress(key);
  ASSERT_NE(column->Editor(), nullptr) << "the column search opened";
  EXPECT_EQ(column->Editor()->Image()->ImageName(), "view");
  // The editor opens within the key press, but the character reaches it by a message, so its text
  // can be checked only after this.
  Application->ProcessMessages();
  EXPECT_EQ(column->Editor()->Text()->Text(), "ж") << "the key went on into the search";
  EXPECT_FALSE(Source()->IsModifying());
  // The search editor is closed first, so the editor found after the next key press must be a new
  // one.
  column->Editor()->CloseEditor();
  Application->ProcessMessages();
  ASSERT_EQ(column->Editor(), nullptr);
  Source()->BeginModify(1, nullptr);
  Application->ProcessMessages();
  grid_->UpdateDefaultAction();
  // The handler takes the key from a variable, which is set again here so that the second press
  // does not depend on what the first left in it.
  key = U'ж';
  grid_->HandleKeyPress(key);
  ASSERT_NE(column->Editor(), nullptr) << "cell editing began";
  EXPECT_NE(column->Editor()->Image()->ImageName(), "view");
  Application->ProcessMessages();
  EXPECT_EQ(column->Editor()->Text()->Text(), "ж") << "the key replaced the selected value";
  // A cell editor opened by typing has reason 1; one reached by going on from the previous column
  // has 2, as the next test shows.
  EXPECT_EQ(column->EditReason, 1);
  Source()->EndModify(false, false);
  Application->ProcessMessages();
  EXPECT_EQ(column->Editor(), nullptr) << "a cancelled modification closes the editor";
}

TEST_F(GridEntityTest, TheInCellEditorShowsTheValueAndHandsBackWhatWasAccepted) {
  RunGrid(2);
  auto* first = static_cast<TDGridEdit*>(grid_->GetColumn(0));
  auto* second = static_cast<TDGridEdit*>(grid_->GetColumn(1));
  Part(first)->Texts = {{0, "a0"}, {1, "a1"}};
  // The second row is chosen so that the editor must show "a1"; an editor that read row 0 would
  // show "a0".
  grid_->GridCtrl()->SetCurrentCell({0, 1});
  Application->ProcessMessages();
  grid_->BeginInternalEdit();
  ASSERT_TRUE(Source()->IsModifying());
  ASSERT_NE(first->Editor(), nullptr);
  EXPECT_EQ(first->Editor()->Text()->Text(), "a1") << "the current row's value";
  first->Editor()->SetTextSilently("новое");
  first->EditDone(1 | 4);  // accepted, go on
  // The accepted text goes through the part's SetText into row 1, while row 0 keeps its value.
  EXPECT_EQ(Part(first)->Texts[1], "новое");
  EXPECT_EQ(Part(first)->Texts[0], "a0");
  Application->ProcessMessages();
  EXPECT_EQ(grid_->GridCtrl()->CurrentCell().X, 1) << "on to the next editable column";
  EXPECT_NE(second->Editor(), nullptr);
  EXPECT_EQ(second->EditReason, 2);
  Source()->EndModify(false, false);
  Application->ProcessMessages();
}

TEST_F(GridEntityTest, ARowCopiesEscapedAndPastesBackIntoEditableColumns) {
  RunGrid(0);
  TDGridEdit* first = AddColumn(grid_, {{0, "a\tb"}});
  TDGridEdit* second = AddColumn(grid_, {{0, "c\\d"}});
  grid_->SourceStateChanged();
  grid_->GridCtrl()->SetCurrentCell({0, 0});
  grid_->CopyRow();
  // A raw tab separates the columns, so a tab inside a value is written as \09 and a backslash as
  // \5c. Thus "a", tab, "b" becomes a\09b, and c\d becomes c\5cd.
  EXPECT_EQ(Clipboard().AsText(), "a\\09b\tc\\5cd");
  EXPECT_EQ(NotificationTitle(), "Скопировано в буфер обмена");
  // Both cells are emptied, so the texts found after the paste can only have come from the
  // clipboard.
  Part(first)->Texts[0] = "";
  Part(second)->Texts[0] = "";
  grid_->PasteRow();
  EXPECT_EQ(Part(first)->Texts[0], "a\tb");
  EXPECT_EQ(Part(second)->Texts[0], "c\\d");
}

TEST_F(GridEntityTest, ThreeFieldsPastedFromTheSecondLastColumnFillTwoAndDropTheThird) {
  RunGrid(0);
  TDGridEdit* read_only = AddColumn(grid_);
  Part(read_only)->Editable = false;
  TDGridEdit* second_last = AddColumn(grid_);
  TDGridEdit* last = AddColumn(grid_);
  grid_->SourceStateChanged();
  // Pasting begins at the current column. From column 1 of 0 to 2, "one" goes to column 1, "two"
  // to column 2, and "three" has no column left.
  grid_->GridCtrl()->SetCurrentCell({1, 0});
  Clipboard().SetAsText("one\ttwo\tthree");
  grid_->PasteRow();
  EXPECT_EQ(Part(second_last)->Texts[0], "one");
  EXPECT_EQ(Part(last)->Texts[0], "two");
  EXPECT_TRUE(Part(read_only)->Texts[0].empty());
  // A read-only column's field is skipped, not shifted.
  grid_->GridCtrl()->SetCurrentCell({0, 0});
  // Now pasting begins at the read-only column: it uses up "x" without taking it, so "y" and "z"
  // still land in the columns they stand over.
  Clipboard().SetAsText("x\ty\tz");
  grid_->PasteRow();
  EXPECT_TRUE(Part(read_only)->Texts[0].empty());
  EXPECT_EQ(Part(second_last)->Texts[0], "y");
  EXPECT_EQ(Part(last)->Texts[0], "z");
}

TEST_F(GridEntityTest, TheCopyNoticeOfALongTextIsShortenedInTheMiddle) {
  RunGrid(0);
  std::string text;
  // The letters run through the alphabet, so a cut at the wrong place gives a different text and
  // is noticed.
  for (int i = 0; i < 120; ++i) text += static_cast<char>('a' + i % 26);
  AddColumn(grid_, {{0, text}});
  grid_->SourceStateChanged();
  grid_->GridCtrl()->SetCurrentCell({0, 0});
  grid_->CopyRow();
  EXPECT_EQ(NotificationTitle(), "Скопировано в буфер обмена");
  // The notice keeps the first 48 and the last 49 characters around three dots, 100 in all; of the
  // 120 characters the 23 in the middle are dropped.
  EXPECT_EQ(NotificationText(), text.substr(0, 48) + "..." + text.substr(text.size() - 49));
}

TEST_F(GridEntityTest, CopyWithoutACurrentRowSaysThereIsNothingToCopy) {
  RunGrid(1, 300, true);
  ASSERT_EQ(grid_->GridCtrl()->RowCount(), 0);
  std::string text;
  try {
    grid_->GetColumn(0)->GetCopyText(text);
    // Reached only when GetCopyText returned normally; without this the test would pass with no
    // error raised at all.
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Нет данных для копирование в буфер обмена");
  }
}

TEST_F(GridEntityTest, TheDesignedWidthOfTheLastColumnComesBackInDesignMode) {
  Session()->SetDesignMode(true);
  form_ = ListForm();
  grid_ = Place<TDGrid>(form_);
  grid_->GridCtrl()->SetBounds(10, 10, 500, 200);
  AddColumn(grid_);
  AddColumn(grid_);
  Application->ProcessMessages();
  TGridColumn* last = grid_->GridCtrl()->GetColumn(1);
  ASSERT_EQ(last->Width(), 100);
  Session()->SetDesignMode(false);
  // Of the grid's 500 pixels the first column takes its own width and the last one the rest. The
  // bound of 300 leaves room for borders and a scroll bar.
  EXPECT_GT(last->Width(), 300) << "stretched";
  // In run mode the grid remembers the designed width of 100 while the column is stretched. Back
  // in design mode the width returns to the column and the remembered one to 0.
  EXPECT_EQ(grid_->LastColumnWidth(), 100);
  Session()->SetDesignMode(true);
  EXPECT_EQ(last->Width(), 100);
  EXPECT_EQ(grid_->LastColumnWidth(), 0);
}

TEST_F(GridEntityTest, AHeaderClickInvertsTheSortColumnAndSortsByAnother) {
  RunGrid(2);
  TDGridColumn* sorted = grid_->GetColumn(0);
  TDGridColumn* other = grid_->GetColumn(1);
  Part(sorted)->Sortable = Part(other)->Sortable = true;
  Part(sorted)->Sorted = true;
  const bool inverted = Source()->Inverted();
  // A click on the column the list is already sorted by turns the order round at the source and
  // never asks the part to sort again, hence no Sort call on it.
  sorted->HandleHeaderClick();
  EXPECT_NE(Source()->Inverted(), inverted) << "the list inverted";
  EXPECT_EQ(Part(sorted)->Sorts, 0);
  other->HandleHeaderClick();
  EXPECT_EQ(Part(other)->Sorts, 1) << "sorted by the other column";
  // The arrow follows the sort state.
  sorted->SetSortState(2);
  // Only the second column is set here; the first loses its arrow as a result.
  other->SetSortState(1);
  EXPECT_EQ(sorted->SortState(), 0) << "one arrow at a time";
}

TEST_F(GridEntityTest, SpaceFlipsABooleanCell) {
  RunGrid(0);
  // "да" is not "true", so the part reads row 2 as false and the toggle turns it into "true". Row
  // 3 is left untouched.
  auto* check = AddColumn<TDGridCheck>(grid_, {{0, "false"}, {1, "true"}, {2, "да"}, {3, "false"}});
  Part(check)->Kind = TAtomLogic::Class();
  grid_->SourceStateChanged();
  struct Case {
    int32_t row;
    std::string after;
  } cases[] = {{0, "true"}, {1, "false"}, {2, "true"}};
  for (const Case& c : cases) {
    grid_->GridCtrl()->SetCurrentCell({0, c.row});
    Application->ProcessMessages();
    grid_->UpdateDefaultAction();
    check->Toggle();
    EXPECT_EQ(Part(check)->Texts[c.row], c.after) << c.row;
    // The toggle has changed the part's text; the cells are refreshed before the check box picture
    // is compared with it.
    grid_->SourceStateChanged();
    EXPECT_EQ(grid_->GridCtrl()->GetCellObject({0, c.row})->GetImage()->ImageName(),
              c.after == "true" ? "checkbox#1" : "checkbox#0");
  }
  // Space reaches the toggle through the grid's keys while the logical column is current.
  grid_->GridCtrl()->SetCurrentCell({0, 0});
  Application->ProcessMessages();
  grid_->UpdateDefaultAction();
  // The loop left row 0 at "true", so one more flip brings it to "false".
  Key(VK_SPACE);
  EXPECT_EQ(Part(check)->Texts[0], "false");
}

TEST_F(GridEntityTest, AFailedSearchSaysNothingWasFoundAndClearsTheFilter) {
  RunGrid(1);
  auto* column = static_cast<TDGridEdit*>(grid_->GetColumn(0));
  Part(column)->Found = false;
  // Called directly, as the search editor would on Enter, so no editor is needed. The searched
  // text is remembered as the last search even though nothing was found.
  column->SearchDone("Я");
  EXPECT_EQ(Part(column)->Searches, std::vector<std::string>{"Я"});
  EXPECT_EQ(NotificationTitle(), "Поиск");
  EXPECT_EQ(NotificationText(), "Ничего не найдено");
  EXPECT_EQ(Part(column)->FilterClears, 1);
  EXPECT_EQ(column->LastSearch(), "Я");
}

TEST_F(GridEntityTest, ANewListFormStartsWithAGridTenPixelsInsideBoundToItsSource) {
  Session()->SetDesignMode(true);
  TDesignForm* form = ListForm();
  // The form has no stored resource, so what it holds is the content a new list form is given, and
  // the grid is its only child.
  ASSERT_EQ(form->GetChildCount(), 1);
  auto* grid = dynamic_cast<TDGrid*>(form->GetChild(0));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->DataSource(), form->DataSource());
  const TRect inner = RectDeflate(form->Window()->ClientPanel()->GetClientRect(), 10, 10);
  EXPECT_EQ(grid->GridCtrl()->Left(), inner.Left);
  EXPECT_EQ(grid->GridCtrl()->Top(), inner.Top);
  EXPECT_EQ(grid->GridCtrl()->Width(), inner.Right - inner.Left);
  // The window settles its own size after the grid was placed: a pixel either way.
  EXPECT_NEAR(grid->GridCtrl()->Height(), inner.Bottom - inner.Top, 1);
}

TEST_F(GridEntityTest, ANewGridTakesTheUsersStoredRowHeight) {
  {
    // The inner block ends the store before the form is opened, so the grid reads a height that
    // has already been written.
    TConfigStore store(kGridConfigStore);
    store.WriteValue(kGridRowHeightValue, IntCell(27));
  }
  Session()->SetDesignMode(true);
  form_ = ListForm();
  grid_ = Place<TDGrid>(form_);
  EXPECT_EQ(grid_->GridCtrl()->RowHeight(), 27);
  TConfigStore store(kGridConfigStore);
  // Empties the setting again so that grids made later do not start at 27. The check above is an
  // EXPECT, so this runs even when it fails.
  store.WriteValue(kGridRowHeightValue, nullptr);
}

TEST_F(GridEntityTest, PicturesOfAGridWithRowsAndOfItsDesignView) {
  Session()->SetDesignMode(false);
  form_ = ListForm();
  form_->Window()->SetBounds(20, 20, 460, 260);
  // This test takes the grid the list form starts with instead of placing another, so the pictures
  // show a single one.
  grid_ = dynamic_cast<TDGrid*>(form_->GetChild(0));
  ASSERT_NE(grid_, nullptr);
  Application->ProcessMessages();
  grid_->GridCtrl()->SetBoundsRect(RectDeflate(form_->Window()->ClientPanel()->GetClientRect(), 10, 10));
  AddColumn(grid_, {{0, "Альфа"}, {1, "Бета"}, {2, "Гамма"}, {3, "Дельта"}});
  auto* price = AddColumn(grid_, {{0, "12,5"}, {1, "3"}, {2, "0"}, {3, "1 024"}});
  Part(price)->Kind = TAtomFloat::Class();
  Part(price)->Address = "Цена";
  price->UpdateView();
  Part(grid_->GetColumn(0))->Address = "Название";
  grid_->GetColumn(0)->UpdateView();
  Part(price)->Texts = {{0, "12,5"}, {1, "3"}, {2, "0"}, {3, "1024"}};
  AddColumn<TDGridCheck>(grid_, {{0, "true"}, {1, "false"}, {2, "true"}, {3, "false"}});
  Part(grid_->GetColumn(2))->Kind = TAtomLogic::Class();
  grid_->ModeChanged();
  form_->StartData();
  grid_->GridCtrl()->SetCurrentCell({0, 1});
  Application->ProcessMessages();
  ASSERT_EQ(grid_->GridCtrl()->RowCount(), 4);
  EXPECT_TRUE(SaveWindowScreenshot(form_->Window(), TestOutputDir() + "/grid_rows.png"));
  Session()->SetDesignMode(true);
  Application->ProcessMessages();
  // There are only four objects; the rows beyond them exist just for the design view.
  EXPECT_GT(grid_->GridCtrl()->RowCount(), 4) << "empty rows fill the design view";
  EXPECT_EQ(grid_->GridCtrl()->GetColumn(1)->Caption()->Text(), "Цена") << "the header keeps its caption";
  EXPECT_TRUE(SaveWindowScreenshot(form_->Window(), TestOutputDir() + "/grid_design.png"));
}

TEST_F(GridEntityTest, TheDesignerPlacesAGridOnAFormAndMovesItsColumns) {
  Session()->SetDesignMode(true);
  form_ = ListForm();
  TGridPlugin* plugin = TGridPlugin::Current();
  ASSERT_NE(plugin, nullptr);
  // The plug-in's actions depend on the session's selection: the entity is added, made current,
  // and only UpdateContextActions then brings the actions' visibility up to date.
  Session()->Selection()->Add(form_);
  Session()->Selection()->SetCurrent(form_);
  Session()->UpdateContextActions();
  EXPECT_TRUE(plugin->PlaceGridAction()->Visible()) << "offered on a form";
  EXPECT_FALSE(plugin->ColumnMoveLeft()->Visible());
  ASSERT_EQ(plugin->PlaceableSources()->Count(), 1);
  Session()->Selection()->ClickPosition2 = {40, 40};
  // The placing dialog offers the form's list source, selected: finishing takes it.
  TCustomDataSource* offered = nullptr;
  // Stands in for the modal dialog. It opens the source page, notes the source selected there and
  // applies the dialog as the OK button would; the result is false if OK is disabled or applying
  // fails.
  plugin->RunPlaceDialog = [&offered](TGridPlaceDialog& dialog) {
    dialog.ShowPage(dialog.SourcePage());
    offered = dialog.SourceTree()->GetSelectedDS();
    return dialog.OkAction()->Enabled() && dialog.Apply();
  };
  plugin->PlaceGridAction()->Execute();
  EXPECT_EQ(offered, form_->DataSource());
  ASSERT_EQ(form_->GetChildCount(), 2) << "the list form's own grid and the placed one";
  auto* placed = dynamic_cast<TDGrid*>(form_->GetChild(1));
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->DataSource(), form_->DataSource());
  EXPECT_TRUE(placed->GridCtrl()->Visible());
  // Columns a, b, c: b moves left, then right twice (the second time it is last: nothing).
  std::vector<TDGridEdit*> columns;
  for (const char* name : {"a", "b", "c"}) {
    columns.push_back(AddColumn(placed));
    Part(columns.back())->Address = name;
    columns.back()->UpdateView();
  }
  // Gives the order twice: by the form entities under the grid and by the headers of the control.
  // A move has to change both alike, so "bac/bac" is right and "bac/abc" would show them out of
  // step.
  auto order = [&] {
    std::string children, headers;
    for (int i = 0; i < placed->GetChildCount(); ++i)
      children += Part(dynamic_cast<TDGridColumn*>(placed->GetChild(i)))->Address;
    for (int i = 0; i < placed->GetColumnCount(); ++i) headers += placed->GridCtrl()->GetColumn(i)->Caption()->Text();
    return children + "/" + headers;
  };
  ASSERT_EQ(order(), "abc/abc");
  EXPECT_EQ(Session()->Selection()->Current(), placed) << "the new grid is selected";
  // The form and the new grid leave the selection, so the column alone decides which actions are
  // offered.
  Session()->Selection()->Remove(form_);
  Session()->Selection()->Remove(placed);
  Session()->Selection()->Add(columns[1]);
  Session()->Selection()->SetCurrent(columns[1]);
  Session()->UpdateContextActions();
  EXPECT_TRUE(plugin->ColumnMoveLeft()->Visible()) << "offered on a column";
  EXPECT_FALSE(plugin->PlaceGridAction()->Visible());
  // From abc, b moves left to bac; a second move left changes nothing, as b is first. Two moves
  // right give abc and then acb, and the last finds b already at the end.
  struct Step {
    int32_t step;
    const char* order;
  } steps[] = {{-1, "bac/bac"}, {-1, "bac/bac"}, {1, "abc/abc"}, {1, "acb/acb"}, {1, "acb/acb"}};
  for (const Step& s : steps) {
    plugin->MoveSelectedColumn(s.step);
    EXPECT_EQ(order(), s.order);
  }
  Session()->SetDesignMode(false);
  // In acb the column b has room on its left, so an unchanged order shows that the mode stopped
  // the move and not the edge.
  plugin->MoveSelectedColumn(-1);
  EXPECT_EQ(order(), "acb/acb") << "nothing moves in run mode";
}

TEST_F(GridEntityTest, TheGridPageSetsTheLookAndStoresTheRowHeightForNewGrids) {
  Session()->SetDesignMode(true);
  form_ = ListForm();
  grid_ = Place<TDGrid>(form_);
  std::unique_ptr<std::vector<TClass>> pages = TScenarioEntity::PropPanelsOf(grid_);
  ASSERT_GE(pages->size(), 2u);
  EXPECT_EQ((*pages)[pages->size() - 2], TGridPropsPanel::StaticClass());
  EXPECT_EQ(pages->back(), TGridFormsPanel::StaticClass());
  TGridPropsPanel page(nullptr);
  page.SetEntity(grid_);
  page.LoadValues();
  EXPECT_TRUE(page.HeaderBox()->Checked());
  EXPECT_EQ(page.RowHeightEdit()->Text()->Text(), std::to_string(grid_->GridCtrl()->RowHeight()));
  page.HeaderBox()->SetChecked(false);
  page.SlaveListBox()->SetChecked(true);
  page.RowHeightEdit()->Text()->SetText("31");
  // Applying does two things with the height: it sets this grid to 31 and stores 31 for grids made
  // later, as the placement further down shows.
  page.ApplyChanges();
  EXPECT_FALSE(grid_->GridCtrl()->HeaderVisible());
  EXPECT_EQ(grid_->GridCtrl()->RowHeight(), 31);
  EXPECT_TRUE(grid_->DefineSlaveList());
  EXPECT_EQ(Place<TDGrid>(form_)->GridCtrl()->RowHeight(), 31) << "a new grid takes the stored height";
  page.RowHeightEdit()->Text()->SetText("высокая");
  // A height that is no number raises the conversion error out of ApplyChanges, and the grid keeps
  // its 31.
  EXPECT_THROW(page.ApplyChanges(), EConvertError);
  EXPECT_EQ(grid_->GridCtrl()->RowHeight(), 31);
  TConfigStore store(kGridConfigStore);
  store.WriteValue(kGridRowHeightValue, nullptr);
}

TEST_F(GridEntityTest, TheColumnPageComesFirstAndSetsTheTemplateAndTheTextOptions) {
  RunGrid(1);
  auto* column = static_cast<TDGridEdit*>(grid_->GetColumn(0));
  std::unique_ptr<std::vector<TClass>> pages = TScenarioEntity::PropPanelsOf(column);
  ASSERT_FALSE(pages->empty());
  EXPECT_EQ(pages->front(), TDGridColumnPropPanel::StaticClass());
  for (TClass page : *pages) EXPECT_NE(page, TDataFieldPropPanel::StaticClass()) << "replaced";
  TDGridColumnPropPanel page(nullptr);
  page.SetEntity(column);
  page.LoadValues();
  EXPECT_TRUE(page.AutoSelectBox()->Checked()) << "DenyAutoSelect is off";
  EXPECT_FALSE(page.HideZeroBox()->Checked());
  page.HideZeroBox()->SetChecked(true);
  // The box means the opposite of the property: clearing it sets DenyAutoSelect to true.
  page.AutoSelectBox()->SetChecked(false);
  page.ApplyChanges();
  EXPECT_TRUE(column->HideZeroValue());
  EXPECT_TRUE(column->DenyAutoSelect());
  EXPECT_TRUE(column->Template().empty()) << "no template of its own was set";
}

TEST_F(GridEntityTest, TheFirstEnterOnALogicalCellEntersItAndTheSecondMovesOn) {
  RunGrid(0);
  auto* check = AddColumn<TDGridCheck>(grid_, {{0, "true"}, {1, "true"}, {2, "true"}, {3, "true"}});
  Part(check)->Kind = TAtomLogic::Class();
  TDGridEdit* next = AddColumn(grid_);
  grid_->SourceStateChanged();
  grid_->GridCtrl()->SetCurrentCell({0, 0});
  Application->ProcessMessages();
  Source()->BeginModify(1, nullptr);
  Application->ProcessMessages();
  // Reason 3 leaves the column unarmed. With reason 1 the first call arms it and stays in the
  // cell, and the second disarms it and goes on to the next column, whose editor opens.
  check->BeginEditing(3);  // the first column of a new row never arms
  EXPECT_FALSE(check->Armed());
  check->BeginEditing(1);
  EXPECT_TRUE(check->Armed());
  EXPECT_EQ(grid_->GridCtrl()->CurrentCell().X, 0) << "entered only";
  check->BeginEditing(1);
  EXPECT_FALSE(check->Armed());
  EXPECT_EQ(grid_->GridCtrl()->CurrentCell().X, 1) << "moved on";
  EXPECT_NE(next->Editor(), nullptr);
  Source()->EndModify(false, false);
  Application->ProcessMessages();
}

TEST_F(GridEntityTest, TheFormsPageSetsTheModesThePathAndDeletingAndTheMapperOffersTheTextCommands) {
  Session()->SetDesignMode(true);
  form_ = ListForm();
  grid_ = Place<TDGrid>(form_);
  TGridFormsPanel page(nullptr);
  page.SetEntity(grid_);
  ASSERT_TRUE(page.LoadValues());
  EXPECT_EQ(page.CreateModeBox()->GetSelectedData(), gmmInternal);
  EXPECT_TRUE(page.DeleteBox()->Checked());
  ASSERT_NE(grid_->FormOptions(), nullptr) << "made for the source's class";
  EXPECT_EQ(page.OptionsPage()->Options, grid_->FormOptions());
  // The path button chooses when no path is set and clears the one set.
  int chosen = 0;
  // Replaces the path dialog: it counts the calls, checks that the page asks for the class of the
  // grid's source, and answers with the address of that class's name attribute.
  page.ChoosePath = [&](TComponent*, const TOMTypeAddr& cls) {
    ++chosen;
    EXPECT_EQ(cls.IDT, model_.Type("Товар")->IDT);
    return TOMAttrAddr::CreateFor(cls.IDT, model_.IDA("Товар", "Имя"), 0);
  };
  page.PathButtonClick();
  ASSERT_NE(page.ChosenPath(), nullptr);
  EXPECT_EQ(page.PathField()->GetButton()->Image()->ImageName(), "res>cancel");
  page.CreateModeBox()->SelectByData(gmmForm);
  page.ModifyModeBox()->SelectByData(gmmNone);
  page.DeleteBox()->SetChecked(false);
  // The boxes and the path button change only the page; the grid's modes, path and delete setting
  // follow here.
  ASSERT_TRUE(page.ApplyChanges());
  EXPECT_EQ(grid_->CreateMode(), gmmForm);
  EXPECT_EQ(grid_->ModifyMode(), gmmNone);
  EXPECT_TRUE(grid_->DeleteDisabled());
  ASSERT_NE(grid_->ModifyPath(), nullptr);
  // Comparing pointers shows that the page and the grid hold separate addresses, so clearing the
  // page's path later cannot touch the grid's until it is applied.
  EXPECT_NE(grid_->ModifyPath(), page.ChosenPath()) << "the grid keeps a copy";
  {
    // The path is stored with the grid and read back.
    TObjMaker maker = TObjMaker::CreateNew();
    grid_->SaveToMaker(maker);
    // The grid read back has no parent form, so nothing else would free it; it is released at the
    // end of the block.
    auto* loaded = static_cast<TDGrid*>(TCustomScenarioEntity::CreateEntity(TDGrid::StaticClass(), nullptr));
    loaded->LoadFromMaker(maker);
    ASSERT_NE(loaded->ModifyPath(), nullptr);
    EXPECT_TRUE(loaded->ModifyPath()->Equals(*grid_->ModifyPath()));
    TCustomScenarioEntity::FreeEntity(loaded);
  }
  // A path is set at this point, so the click clears it and does not ask ChoosePath. The grid
  // itself loses its path only with the next ApplyChanges.
  page.PathButtonClick();
  EXPECT_EQ(page.ChosenPath(), nullptr);
  EXPECT_EQ(page.PathField()->GetButton()->Image()->ImageName(), "view");
  EXPECT_EQ(chosen, 1) << "clearing asks nothing";
  page.ApplyChanges();
  EXPECT_EQ(grid_->ModifyPath(), nullptr);
  // A source without a class has no path to choose.
  grid_->SetDataSource(nullptr);
  try {
    page.PathButtonClick();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "В источнике данных не назначен класс");
  }
  // The page had no path, so the click was about to choose one; the missing class raised the error
  // before ChoosePath was called.
  EXPECT_EQ(chosen, 1);
  // The mapper: a grid is offered a label, a column the caption editor besides the moves.
  TDGridEdit* column = AddColumn(grid_);
  TStdScenarioActionsPlugin* std_actions = TStdScenarioActionsPlugin::Current();
  ASSERT_NE(std_actions, nullptr);
  struct Case {
    TScenarioEntity* selected;
    bool edit_text, create_label;
  } cases[] = {{grid_, false, true}, {column, true, false}};
  for (const Case& c : cases) {
    // Both entities are removed first, so exactly one is selected in each round, whatever the
    // round before left.
    for (const Case& other : cases) Session()->Selection()->Remove(other.selected);
    Session()->Selection()->Add(c.selected);
    Session()->Selection()->SetCurrent(c.selected);
    Session()->UpdateContextActions();
    EXPECT_EQ(std_actions->EditTextAction()->Visible(), c.edit_text) << c.selected->ClassName();
    if (c.create_label) {
      EXPECT_TRUE(std_actions->CreateLabelAction()->Visible()) << c.selected->ClassName();
    }
  }
  // The caption editor opens over the column's header and its text becomes the header's.
  std_actions->EditTextAction()->Execute();
  ASSERT_NE(CaptionEditor(), nullptr);
  // With the whole caption selected the inserted text replaces it instead of being added to it.
  CaptionEditor()->Text()->SelectAll();
  CaptionEditor()->Text()->InsertText("Наименование");
  CaptionEditor()->Accept();
  Application->ProcessMessages();
  EXPECT_EQ(column->GridColumn()->Caption()->Text(), "Наименование");
  column->UpdateView();
  EXPECT_EQ(column->GridColumn()->Caption()->Text(), "Наименование") << "a caption edited by hand stays";
  // Keys on the header: a typed character opens the caption editor and goes on into it; Enter
  // opens it too.
  char32_t typed = U'Ц';
  column->HandleHeaderChar(typed);
  // The character is set to zero, which marks it as used up; the editor receives it by a message
  // and shows it only after ProcessMessages.
  EXPECT_EQ(typed, 0u);
  ASSERT_NE(CaptionEditor(), nullptr);
  Application->ProcessMessages();
  EXPECT_EQ(CaptionEditor()->Text()->Text(), "Ц") << "the character replaced the selected caption";
  CaptionEditor()->CloseEditor();
  Application->ProcessMessages();
  uint16_t enter = VK_RETURN;
  column->HandleHeaderKey(enter);
  EXPECT_EQ(enter, 0);
  ASSERT_NE(CaptionEditor(), nullptr);
  CaptionEditor()->CloseEditor();
  Application->ProcessMessages();
  EXPECT_EQ(column->GridColumn()->Caption()->Text(), "Наименование") << "closed without accepting";
}

TEST_F(GridEntityTest, ATextColumnsOwnTextOptionsReplaceTheCellsStyleAndAreStoredAndEditedOnTheirPage) {
  RunGrid(0);
  TDGridEdit* column = AddColumn(grid_, {{0, "1,5"}, {1, "2"}, {2, "3"}, {3, "4"}});
  Part(column)->Kind = TAtomFloat::Class();
  grid_->SourceStateChanged();
  // The pointer is kept for the whole test: each SourceStateChanged restyles the same cell, and
  // the checks read the result through it.
  TQXTextContainer* cell = grid_->GridCtrl()->GetCellObject({0, 0})->GetText();
  EXPECT_TRUE(cell->TextStyle().Contains(tsHorizAlignRight)) << "a number stands right without options of its own";
  // Options of its own: left, with wide borders.
  column->TextOpts()->SetTextStyle(TTextStyle{tsHorizAlignLeft, tsVertAlignTop});
  column->TextOpts()->SetBorders({9, 1, 9, 1});
  // The flags tell which of the column's options replace the cell's. Here they are the style and
  // the borders, so the font is still the cell's until the font flag is added below.
  column->TextOpts()->SetModifyFlags(kTextModifyStyle | kTextModifyBorders);
  grid_->SourceStateChanged();
  EXPECT_TRUE(cell->TextStyle().Contains(tsHorizAlignLeft));
  EXPECT_FALSE(cell->TextStyle().Contains(tsHorizAlignRight));
  EXPECT_EQ(cell->Borders().Left, 9);
  // A font of its own: every cell gets a copy of it, which follows it.
  {
    TFont font;
    font.SetSize(14);
    TQXTextContainer with_font;
    with_font.SetFont(&font);
    with_font.SetTextStyle(column->TextOpts()->TextStyle());
    with_font.SetBorders(column->TextOpts()->Borders());
    with_font.SetModifyFlags(column->TextOpts()->ModifyFlags() | kTextModifyFont);
    // Assign hands the column the whole set of options, so the style, borders and flags it already
    // had were copied in beside the font; otherwise the left border of 9 would not survive.
    column->TextOpts()->Assign(&with_font);
    with_font.SetFont(nullptr);
  }
  grid_->SourceStateChanged();
  ASSERT_NE(cell->Font(), nullptr);
  EXPECT_NE(cell->Font(), column->TextOpts()->Font()) << "a copy of the cell's own";
  EXPECT_EQ(cell->Font()->Size(), 14);
  EXPECT_EQ(cell->Borders().Left, 9) << "the rest stays the column's";
  // The cell has its own copy of the font, so a new size on the column's font reaches it only with
  // the next refresh.
  column->TextOpts()->Font()->SetSize(9);
  grid_->SourceStateChanged();
  EXPECT_EQ(cell->Font()->Size(), 9);
  // The column's record carries them as "TextOpts".
  TObjMaker maker = TObjMaker::CreateNew();
  column->SaveToMaker(maker);
  PCell stored = TComponentSaver::ReadNamedValue(maker, "TextOpts");
  ASSERT_NE(stored, nullptr);
  TQXTextContainer copy;
  copy.LoadFromCell(stored);
  EXPECT_EQ(copy.Borders().Left, 9);
  EXPECT_TRUE(copy.TextStyle().Contains(tsVertAlignTop));
  // The page "Свойства текста" comes last and hands the sample's options back.
  std::unique_ptr<std::vector<TClass>> pages = TScenarioEntity::PropPanelsOf(column);
  ASSERT_FALSE(pages->empty());
  EXPECT_EQ(pages->back(), TGridEditTextPropsPanel::StaticClass());
  TGridEditTextPropsPanel page(nullptr);
  page.SetEntity(column);
  page.LoadValues();
  EXPECT_EQ(page.Sample()->Text()->Borders().Left, 9);
  // Changes only the sample on the page. The column takes the borders over in ApplyChanges, with
  // the borders flag still set so that they go on replacing the cell's.
  page.Sample()->Text()->SetBorders({2, 0, 2, 0});
  page.ApplyChanges();
  EXPECT_EQ(column->TextOpts()->Borders().Left, 2);
  EXPECT_NE(column->TextOpts()->ModifyFlags() & kTextModifyBorders, 0);
}

}  // namespace
}  // namespace qx::test
