// The entity property dialog over the forms' entities of a local designer session: the pages each
// entity lists, the common page's data source and hint, the state kept per entity class, a script
// page's text shown at the size the dialog opens with, the source's properties opened from the
// common page, and the command that lists the data sources of a design form or a decoration panel.
#include "formdesigner/placing/entity_prop_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/edit.h"
#include "formdesigner/placing/ds_dialogs.h"
#include "formdesigner/placing/ds_props_dialog.h"
#include "formdesigner/placing/value_source_page.h"
#include "formdesigner/tests/entity_prop_dialog_fixture.h"
#include "forms/design/action_buttons.h"
#include "forms/design/grid_columns.h"
#include "forms/design/grid_design.h"
#include "forms/design/script_button.h"
#include "forms/fields/data_field.h"
#include "forms/fields/data_part_pages.h"
#include "forms/fields/ds_select_combo.h"
#include "forms/fields/script_editor.h"
#include "runtime/client/client_session.h"
#include "runtime/client/design_menus.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {
namespace {

// An entity whose pages are whatever the test lists.
class TListedPagesEntity : public TScenarioEntity {
  QX_CLASS(TListedPagesEntity, TScenarioEntity)

public:
  explicit TListedPagesEntity(TComponent* owner) : TScenarioEntity(owner) {}
  // Appends the list and leaves out the inherited pages, so the dialog is offered exactly what the
  // test wrote, in that order.
  void ListPropPanels(std::vector<TClass>& panels) override { panels.insert(panels.end(), Listed.begin(), Listed.end()); }
  // Must be filled before the dialog is given the entity, which is when the pages are asked for.
  std::vector<TClass> Listed;
};

class EntityPropDialogTest : public EntityPropDialogFixture {};

// Compares whole lists of page classes, so both the filtering and the order count: of the four
// classes listed by the first entity, the first and the third are dropped and the other two keep
// their places.
TEST_F(EntityPropDialogTest, EachEntityGetsThePagesItListsThatAreEntityPagesInItsOrder) {
  // Owned by the form, so the test does not free it.
  auto* listed = new TListedPagesEntity(form_);
  listed->SetParent(form_);
  listed->SetSession(Session());
  // A value source's page and a plain property page are no entity pages.
  listed->Listed = {TDataPartPropPanel::StaticClass(), TSEDSPropPanel::StaticClass(),
                    TQXPropPanelCustom::StaticClass(), TABNotifyPropPanel::StaticClass()};
  // Placed ahead of the table because two rows need it: as an entity and as the parent of the
  // column.
  TDGrid* grid = Place<TDGrid>(form_);
  struct Case {
    const char* name;
    TComponent* entity;
    std::vector<TClass> pages;
  } cases[] = {
      {"listed", listed, {TSEDSPropPanel::StaticClass(), TABNotifyPropPanel::StaticClass()}},
      {"input field",
       Place<TDEditField>(form_),
       {TDEditPropPanel::StaticClass(), TSEDataPartPropPanel::StaticClass(), TSEDSPropPanel::StaticClass(),
        TDataFieldNotifyPropPanel::StaticClass()}},
      {"grid", grid, {TSEDSPropPanel::StaticClass(), TGridPropsPanel::StaticClass(), TGridFormsPanel::StaticClass()}},
      {"grid column",
       Place<TDGridEdit>(grid),
       {TDGridColumnPropPanel::StaticClass(), TSEDataPartPropPanel::StaticClass(), TSEDSPropPanel::StaticClass(),
        TDataFieldNotifyPropPanel::StaticClass(), TGridEditTextPropsPanel::StaticClass()}},
      {"ok button", Place<TDOkButton>(form_), {TSEDSPropPanel::StaticClass(), TABNotifyPropPanel::StaticClass()}},
      {"no entity", firms_, {}},
  };
  // The last row passes a data source, a component that is no scenario entity. It yields no pages,
  // yet the dialog still gets its name and caption.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TSEPropDialog> dialog = DialogOf(c.entity);
    // The name is made from the entity's class, for example "TDGrid_PropDialog" for the grid.
    EXPECT_EQ(dialog->Name(), std::string(ClassTypeOf(c.entity)->ClassName()) + "_PropDialog");
    EXPECT_EQ(dialog->GetCaptionContainer()->Text(), "Свойства сущности");
    EXPECT_EQ(PageClasses(*dialog), c.pages);
    // The cast is unchecked and relies on the dialog keeping entity pages alone, which the
    // comparison above has just tested.
    for (TQXPropPanelCustom* page : Pages(*dialog)) EXPECT_EQ(static_cast<TSEPropPanel*>(page)->Entity(), c.entity);
    // Skipped where there is no common page, as in the row without an entity.
    if (auto* common = PageOf<TSEDSPropPanel>(*dialog)) {
      auto* item = dynamic_cast<TQXTreeItem*>(TQXTreePageControl::PageItem(common));
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Caption(), "Общие свойства");
    }
  }
}

TEST_F(EntityPropDialogTest, AnotherEntityReplacesThePagesOfTheFirst) {
  TDGrid* grid = Place<TDGrid>(form_);
  TDOkButton* button = Place<TDOkButton>(form_);
  std::unique_ptr<TSEPropDialog> dialog = DialogOf(grid);
  // The second entity goes into the same dialog. Pages of the grid left behind would show in the
  // class list, and a stale name would tie the dialog to the wrong class.
  dialog->SetEntity(button);
  EXPECT_EQ(dialog->Name(), "TDOkButton_PropDialog");
  EXPECT_EQ(PageClasses(*dialog), (std::vector<TClass>{TSEDSPropPanel::StaticClass(), TABNotifyPropPanel::StaticClass()}));
  EXPECT_EQ(PageOf<TSEDSPropPanel>(*dialog)->Entity(), button);
  dialog->BeforeShow();
  // The button's first listed page becomes the current one.
  EXPECT_EQ(dialog->PageControl()->GetCurrentPage(), PageOf<TSEDSPropPanel>(*dialog));
}

// One field goes through all three choices, each with a new dialog, so every round starts from
// what the one before it applied.
TEST_F(EntityPropDialogTest, TheCommonPageBindsTheChosenSourceAndTheHint) {
  TDEditField* field = Place<TDEditField>(form_);
  field->SetUserHint("Старая подсказка");
  struct Choice {
    const char* name;
    TCustomDataSource* chosen;  // nil: nothing selected
    std::string hint;
  } choices[] = {{"the firms' source", firms_, "Новая подсказка"},
                 {"the form's own source again", form_->DataSource(), ""},
                 {"nothing selected", nullptr, "Без источника"}};
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.name);
    // Read before anything is applied: the form's source in the first round, the firms' in the
    // second and the form's again in the third.
    TCustomDataSource* bound = field->DataSource();
    std::unique_ptr<TSEPropDialog> dialog = DialogOf(field);
    dialog->BeforeShow();
    TSEDSPropPanel* page = PageOf<TSEDSPropPanel>(*dialog);
    ASSERT_NE(page, nullptr);
    // Every source of the form's directory, the bound one selected, the hint shown.
    EXPECT_EQ(page->SourceCombo()->SourceCount(), 2);
    // The page must show the present binding, or applying it untouched would change the field.
    EXPECT_EQ(page->SourceCombo()->GetSelectedDS(), bound);
    EXPECT_EQ(page->HintEdit()->Text()->Text(), field->UserHint());
    // A null choice is made by clearing the combo's index, which is how an empty selection looks
    // to the page.
    if (c.chosen != nullptr)
      page->SourceCombo()->SelectDS(c.chosen);
    else
      page->SourceCombo()->SetItemIndex(-1);
    page->HintEdit()->Text()->SetText(c.hint);
    ASSERT_TRUE(dialog->Apply());
    // With nothing selected this expects null: applying an empty choice unbinds the field instead
    // of keeping the old source.
    EXPECT_EQ(field->DataSource(), c.chosen);
    // The second round has an empty hint, so an empty text must overwrite the old one and not be
    // taken as unchanged.
    EXPECT_EQ(field->UserHint(), c.hint);
  }
}

TEST_F(EntityPropDialogTest, TheDialogsStateIsKeptPerEntityClass) {
  TDGrid* grid = Place<TDGrid>(form_);
  TDEditField* field = Place<TDEditField>(form_);
  // Opens a new dialog for the entity and returns the size it opened with, measured before any
  // resizing. A width of 0 leaves the size alone.
  auto shown_size = [this](TComponent* entity, int32_t width, int32_t height) {
    std::unique_ptr<TSEPropDialog> dialog = DialogOf(entity);
    dialog->SetVisible(true);
    Application->ProcessMessages();
    const TSize size{dialog->Width(), dialog->Height()};
    // Resized while still visible, so that the new size is in force when the dialog is hidden and
    // then destroyed at the end of the call.
    if (width > 0) dialog->SetBounds(dialog->Left(), dialog->Top(), width, height);
    dialog->SetVisible(false);
    return size;
  };
  const TSize first = shown_size(grid, 640, 480);
  // If the dialog opened 640 wide anyway, the last checks would prove nothing.
  ASSERT_NE(first.cx, 640);
  // The grid's size stays with the grid's dialog: the field's opens as it would.
  const TSize field_size = shown_size(field, 0, 0);
  EXPECT_EQ(field_size.cx, first.cx);
  EXPECT_EQ(field_size.cy, first.cy);
  const TSize again = shown_size(grid, 0, 0);
  // This is a new dialog object, so 640 by 480 can come only from the state kept for the grid's
  // class.
  EXPECT_EQ(again.cx, 640);
  EXPECT_EQ(again.cy, 480);
}

// A control's rectangle on the screen.
TRect ScreenRect(TControl* control) {
  // Taking the origin to screen coordinates lets controls with different parents be compared; the
  // right and bottom edges are the origin plus the size.
  const TPoint origin = control->ClientToScreen({0, 0});
  return {origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
}

TEST_F(EntityPropDialogTest, AScriptButtonsTextShowsBesideItsFileListsAsTheDialogOpens) {
  TDScriptButton* button = Place<TDScriptButton>(form_);
  std::unique_ptr<TSEPropDialog> dialog = DialogOf(button);
  // The dialog has to be visible and its messages handled before measuring, as the rectangles
  // depend on the finished layout.
  dialog->SetVisible(true);
  Application->ProcessMessages();
  auto* page = PageOf<TScriptPropPanel>(*dialog);
  ASSERT_NE(page, nullptr);
  // The script page must be current from the start, without a click in the page list.
  ASSERT_EQ(dialog->PageControl()->GetCurrentPage(), page);
  TScriptTextPanel* text = page->Editor()->CurrentPage();
  ASSERT_NE(text, nullptr) << "the main script is shown";
  const TRect shown = ScreenRect(dialog.get());
  const TRect lists = ScreenRect(page->Editor()->Tabs());
  const TRect editor = ScreenRect(text->Editor());
  // The text lies inside the dialog, right of the file lists, wide enough for a line of 40
  // characters of its fixed font (about 8 pixels each); the page list takes the smaller part.
  EXPECT_GE(editor.Left, lists.Right);
  EXPECT_LE(editor.Right, shown.Right);
  EXPECT_LE(editor.Bottom, shown.Bottom);
  // 40 characters times 8 pixels gives 320.
  EXPECT_GE(editor.Right - editor.Left, 320);
  EXPECT_LT(dialog->PageControl()->Tree()->Width(), page->Width());
  dialog->SetVisible(false);
}

// The properties window stays open beside the running code, so this test needs no delayed callback
// to close it.
TEST_F(EntityPropDialogTest, TheSourcesPropertiesOpenWithoutWaitingOwnedByTheSession) {
  TDEditField* field = Place<TDEditField>(form_);
  std::unique_ptr<TSEPropDialog> dialog = DialogOf(field);
  dialog->BeforeShow();
  TSEDSPropPanel* page = PageOf<TSEDSPropPanel>(*dialog);
  page->SourceCombo()->SetItemIndex(-1);
  // An empty selection gives no window and no error.
  EXPECT_EQ(page->ShowSource(), nullptr) << "nothing selected";
  page->SourceCombo()->SelectDS(firms_);
  auto* shown = dynamic_cast<TDSPropsDialog*>(page->ShowSource());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Source, firms_);
  EXPECT_EQ(shown->Owner(), Session());
  // Not modal, so ShowSource returns while the window is still on the screen.
  EXPECT_FALSE(shown->Modal());
  EXPECT_TRUE(shown->Visible());
  EXPECT_EQ(shown->NameEdit()->Text()->Text(), "Фирмы");
  // Closing hides it; the session frees it.
  shown->Close();
  // Lets the messages posted by closing run before the window's state is read.
  Application->ProcessMessages();
  EXPECT_FALSE(shown->Visible());
  // The combo still points at the firms' source, but Apply was not called, so the field keeps the
  // form's.
  EXPECT_EQ(field->DataSource(), form_->DataSource()) << "the page applied nothing";
}

// First checks for which selections the command is offered, then runs it on the decoration panel.
TEST_F(EntityPropDialogTest, TheSourceListIsOfferedForDesignFormsAndPanelsAndRunsForTheSelection) {
  auto* plugin = dynamic_cast<TDSPropsPlugin*>(app_->FindPlugin(TDSPropsPlugin::StaticClass()));
  ASSERT_NE(plugin, nullptr);
  TDesignAction* action = plugin->ShowDSPropsAction();
  EXPECT_EQ(action->Caption(), "Предоставляемые источники данных");
  // The mask is 4 + 8 + 16 = 28, the same kinds as for the placing command.
  EXPECT_EQ(action->EntityKinds, 1 << 2 | 1 << 3 | 1 << 4);
  EXPECT_NE(Session()->Actions()->FindByName("ShowDSProps"), nullptr);
  auto* panel = Place<TDecorPanel>(form_);
  struct Case {
    const char* name;
    TScenarioEntity* selected;
    bool offered;
  } cases[] = {{"design form", form_, true},
               {"decoration panel", panel, true},
               {"input field", Place<TDEditField>(form_), false},
               {"grid", Place<TDGrid>(form_), false}};
  // The field and the grid have data sources too, so having one is not enough for the command to
  // be offered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session()->Selection()->SetCurrent(c.selected);
    Session()->UpdateContextActions();
    EXPECT_EQ(Session()->ContextActions()->IsShown(action), c.offered);
  }
  Session()->Selection()->SetCurrent(panel);
  Session()->UpdateContextActions();
  TCustomScenarioEntity* listed = nullptr;
  // Starts at -1, so a callback that did not find the dialog cannot be mistaken for an empty list.
  int rows = -1;
  // Queued before the command is executed, because Execute does not return while the list dialog
  // is open; the callback runs in the meantime.
  later_->Run([&] {
    auto* list = FindModal<TDSListDialog>(app_->MainForm());
    if (list == nullptr) return;
    // Copied out here, since the dialog may be gone once Execute returns.
    listed = list->Entity;
    rows = list->Tree()->Items()->Count();
    // Ends the modal run, which lets Execute return to the test.
    list->SetModalResult(2);
  });
  action->Execute();
  EXPECT_EQ(listed, panel);
  // The form's own source and the firms' one: the panel shows the directory of the form it stands
  // on.
  EXPECT_EQ(rows, 2) << "every source of the form's directory";
}

}  // namespace
}  // namespace qx::test
