// The report entities on a form of a local designer session: panels set up by their type, the
// container kinds inside pages, panels and data lines, decorations and tables as they are placed,
// the table's property page freeing and making its header and footer, the page-property page with
// its paper table and orientation, the selection of a page's items, the print manager's signal, a
// saved and loaded report tree, and a picture of a page in design mode with its property dialog.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/design/design_forms.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/graphic/report_entities.h"
#include "reports/tests/report_session.h"

namespace qx::test {
namespace {

// Keeps the parameters of the signal it hears.
class TPageListener : public TObject {
public:
  // Has the shape the manager's start-of-page signal calls: the sender is ignored and the page
  // number is appended, so the vector keeps both the values and their order.
  void PageStarted(TObject*, intptr_t page) { Pages.push_back(page); }
  std::vector<intptr_t> Pages;
};

// Gives every test here a loaded designer form with one empty report page on it. The tests add
// their own panels, decorations and tables below page_, mostly through the Put helpers.
class ReportEntitiesTest : public ReportSessionFixture {
protected:
  // The base set-up comes first, since NewForm and Load work in the session it prepares. A failed
  // load ends the set-up at the assertion, so the window and the page are not touched through a
  // null form.
  void SetUp() override {
    ReportSessionFixture::SetUp();
    std::unique_ptr<TOMFormAddr> addr = NewForm("Ведомость");
    form_ = Load<TDesignForm>(*addr);
    ASSERT_NE(form_, nullptr);
    form_->Window()->SetBounds(10, 10, 900, 650);
    page_ = Put<TReportPage>(form_);
  }

  // Plain pointers, set anew in SetUp. This class has no tear-down of its own and deletes neither
  // of them.
  TDesignForm* form_ = nullptr;
  TReportPage* page_ = nullptr;
};

// A new page is inspected before anything shows it: its control is already made and is also its
// visual, but it is parked at -10000, -10000. A test that wants to see the page has to give the
// control bounds itself.
TEST_F(ReportEntitiesTest, PageIsAReportDesignContainerOffScreen) {
  ASSERT_NE(page_->PageControl(), nullptr);
  EXPECT_EQ(page_->GetVisual(), page_->PageControl());
  EXPECT_EQ(page_->PageControl()->Left(), -10000);
  EXPECT_EQ(page_->PageControl()->Top(), -10000);
  // The state is masked with both flags and compared with both, so one of them alone would not
  // pass, while other state bits may be set or clear.
  EXPECT_EQ(page_->State() & (StFormShown | StForm), StFormShown | StForm);
  EXPECT_EQ(page_->GetDesignKind(), 3);
  EXPECT_EQ(page_->GetContainerKind(), 2);
  EXPECT_TRUE(page_->PrintDate());
  EXPECT_EQ(TCustomScenarioEntity::GetEntityDesignKind(PutDecor(page_, dtText)), 3);
}

// One table row per panel type. The two marker values, 0xFF for the sides and -1 for the height,
// mean that the type changes nothing there, which is not the same as setting zero: a data line
// really does have 0 sides.
TEST_F(ReportEntitiesTest, PanelsAreSetUpByTheirType) {
  const struct {
    TReportPanelType type;
    uint8_t sides;  // 0xFF: left as a new item has them
    uint8_t align;
    int32_t height;  // -1: left as it was
    bool multi_print;
    const char* caption;
  } cases[] = {
      {rptNone, 0xFF, kAlignNone, -1, false, ""},
      {rptTopRunTitle, 8, kAlignNone, -1, true, "Верхний колонтитул"},
      {rptBottomRunTitle, 2, kAlignNone, -1, true, "Нижний колонтитул"},
      {rptHeader, 8, kAlignTop, 50, false, "Заголовок"},
      {rptMain, 8, kAlignNone, -1, false, "Основная панель"},
      {rptFooter, 2, kAlignBottom, 50, false, "Подвал"},
      {rptLine, 0, kAlignClient, 50, false, "Строка данных"},
      {rptFirstFooter, 8, kAlignNone, -1, false, "Подвал на первой странице"},
  };
  // Taken from a fresh item instead of being written as a number, so the rptNone row keeps testing
  // that nothing was changed even if the default sides are changed later.
  const uint8_t default_sides = TQXReportItem().HandleSides();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    TReportPanel* panel = PutPanel(page_, c.type);
    TQXReportItem* item = panel->Item();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetPage(), page_->PageControl());
    EXPECT_EQ(item->HandleSides(), c.sides == 0xFF ? default_sides : c.sides);
    EXPECT_EQ(item->Align(), c.align);
    // Only the header, the footer and the data line have a height to check, 50. For the other
    // types the comparison is left out instead of tying the test to the height of a new item.
    if (c.height >= 0) {
      EXPECT_EQ(item->BoundsRect().Bottom - item->BoundsRect().Top, c.height);
    }
    EXPECT_EQ(item->MultiPrint, c.multi_print);
    EXPECT_EQ(item->Caption, c.caption);
    ASSERT_NE(panel->Panel(), nullptr);
    // The caption can be read in three places, from the item, from the design panel and from the
    // static lookup by type. The checks from here on, with the item's above, keep them in step.
    EXPECT_EQ(panel->Panel()->PanelType(), c.type);
    EXPECT_EQ(panel->Panel()->TypeCaption, c.caption);
    EXPECT_EQ(TReportPanel::TypeCaption(c.type), c.caption);
    // The panel is removed before the next type is put down, so each row is checked on a page
    // without the panels of the rows before it.
    TCustomScenarioEntity::FreeEntity(panel);
  }
}

// Builds one tree that is deep enough to tell a panel's own type from its place. Kind 3 starts at
// the data line and is passed down: the nested panel is of type rptNone, yet it and its decoration
// report 3, while the header, a sibling of the line, stays at 2.
TEST_F(ReportEntitiesTest, ContainerKindsFollowPagesPanelsAndDataLines) {
  TReportPanel* main = PutPanel(page_, rptMain);
  TReportDecor* on_main = PutDecor(main, dtText);
  TReportTable* table = PutTable(main);
  // PutTable leaves a table that already has its data line, so the line is looked up and not
  // added. The header, in contrast, has to be added below.
  TReportPanel* line = table->FindPanel(rptLine);
  ASSERT_NE(line, nullptr);
  TReportDecor* in_line = PutDecor(line, dtFrame);
  TReportPanel* header = table->AddPanel(rptHeader);
  TReportPanel* nested = PutPanel(line, rptNone);
  TReportDecor* in_nested = PutDecor(nested, dtText);
  const struct {
    const char* what;
    TCustomScenarioEntity* entity;
    int kind;
  } cases[] = {
      {"main panel on a page", main, 2},
      {"decoration in a main panel", on_main, 2},
      {"table", table, 2},
      {"data line", line, 3},
      {"decoration in a data line", in_line, 3},
      {"header of a table", header, 2},
      {"panel inside a data line", nested, 3},
      {"decoration deeper in a data line", in_nested, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.entity->GetContainerKind(), c.kind) << c.what;
}

TEST_F(ReportEntitiesTest, DecorationsAreFramesOrTextsAndRefuseLinesAndImages) {
  TReportDecor* frame = PutDecor(page_, dtFrame);
  TQXReportLabel* label = frame->Label();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetPage(), page_->PageControl());
  // The start size of a frame decoration, before any caller sets bounds: 200 by 200 in the corner
  // of its parent.
  EXPECT_EQ(label->BoundsRect(), (TRect{0, 0, 200, 200}));
  EXPECT_FALSE(label->Transparent());
  EXPECT_EQ(label->FrameWidth(), 2);
  EXPECT_TRUE(label->Text()->TextStyle().Contains(tsHorizAlignLeft));

  TReportDecor* text = PutDecor(page_, dtText);
  EXPECT_EQ(text->Label()->Text()->Text(), "Метка");
  EXPECT_TRUE(text->Label()->Text()->TextStyle().Contains(tsVertAlignTop));
  EXPECT_TRUE(text->Label()->Transparent());

  for (TDecorType type : {dtLine, dtImage}) {
    // The count is taken anew for each type, so that a refused decoration which stayed behind as a
    // child would show up as a difference of one.
    const int before = page_->GetChildCount();
    try {
      PutDecor(page_, type);
      ADD_FAILURE() << "a decoration of type " << type << " was made";
    } catch (const EQXException& e) {
      EXPECT_STREQ(e.what(), "Нельзя пока");
    }
    EXPECT_EQ(page_->GetChildCount(), before);
    // The page control is checked besides the entity tree: its two items are the frame and the
    // text made above. A refusal must leave no item there either, even though the exception leaves
    // PutDecor halfway.
    EXPECT_EQ(page_->PageControl()->GetItemCount(), 2);
  }
}

// The table has an item for the layout and a design panel for its look, and the caption lives in
// the item. It is followed here through binding and unbinding, because SetDataSource has to
// rewrite it both times.
TEST_F(ReportEntitiesTest, TableGrowsHasACaptionAndItsOwnPanels) {
  TReportTable* table = PutTable(page_);
  TQXReportItem* item = table->Item();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->BoundsRect(), (TRect{0, 0, 500, 300}));
  ASSERT_NE(table->Panel(), nullptr);
  EXPECT_EQ(table->Panel()->PanelType(), rptNone);
  EXPECT_EQ(table->Panel()->DesignSides(), 15);
  EXPECT_EQ(table->Panel()->TypeCaption, "Таблица");
  EXPECT_TRUE(item->HasGrowingContent);
  EXPECT_EQ(item->Caption, "Таблица");
  // Only the table is marked as growing; its panels are not.
  EXPECT_FALSE(table->FindPanel(rptLine)->Item()->HasGrowingContent);
  EXPECT_EQ(table->FindPanel(rptHeader), nullptr);
  // The data line's item hangs below the table's item and not directly below the page, so the
  // table's bounds are the frame in which its panels are laid out.
  EXPECT_EQ(table->FindPanel(rptLine)->Item()->GetParentItem(), item);
  // Bound to the form's source: the caption names it; unbound again: the plain caption.
  ASSERT_NE(form_->DataSource(), nullptr);
  table->SetDataSource(form_->DataSource());
  std::string source_caption;
  form_->DataSource()->GetCaption(source_caption);
  // An empty source caption would make the next check compare against a pair of empty quotes and
  // prove little, so it is ruled out first.
  ASSERT_FALSE(source_caption.empty());
  EXPECT_EQ(item->Caption, "Таблица \"" + source_caption + "\"");
  table->SetDataSource(nullptr);
  EXPECT_EQ(item->Caption, "Таблица");
  std::vector<TClass> panels;
  // Only the last entry is checked. The pages that come before the table's own may change without
  // breaking this test.
  table->ListPropPanels(panels);
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels.back(), TRepTablePropPanel::StaticClass());
}

TEST_F(ReportEntitiesTest, TablePageFreesAndMakesTheHeaderAndFooter) {
  TReportTable* table = PutTable(page_);
  TReportPanel* header = table->AddPanel(rptHeader);
  TReportDecor* in_header = PutDecor(header, dtText);
  // The watch has to know both entities while they are alive. After the header is gone its pointer
  // serves only as a key for WasFreed and must not be followed.
  TFreeWatch watch;
  watch.Watch(header);
  watch.Watch(in_header);
  TRepTablePropPanel prop_page(nullptr);
  prop_page.SetEntity(table);
  // Loading copies the state of the table into the boxes; the two checks after it would otherwise
  // see boxes that know nothing of the header added above.
  prop_page.LoadValues();
  EXPECT_TRUE(prop_page.HeaderBox()->Checked());
  EXPECT_FALSE(prop_page.FooterBox()->Checked());

  // "Заголовок включен" unchecked: the header goes with what it holds.
  prop_page.HeaderBox()->SetChecked(false);
  prop_page.FooterBox()->SetChecked(true);
  // The boxes alone change nothing in the table. This one call both frees the header and makes the
  // footer, so removal and creation are tested in the same pass.
  ASSERT_TRUE(prop_page.ApplyChanges());
  EXPECT_TRUE(watch.WasFreed(header));
  EXPECT_TRUE(watch.WasFreed(in_header));
  EXPECT_EQ(table->FindPanel(rptHeader), nullptr);
  TReportPanel* footer = table->FindPanel(rptFooter);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->Item()->Align(), kAlignBottom);
  EXPECT_EQ(footer->Item()->GetParentItem(), table->Item());
  // Header and footer come and go, but the data line has to outlive the change.
  EXPECT_NE(table->FindPanel(rptLine), nullptr);

  // Checked again: a new header, placed and set up; applying twice makes no second one.
  prop_page.LoadValues();
  EXPECT_FALSE(prop_page.HeaderBox()->Checked());
  prop_page.HeaderBox()->SetChecked(true);
  ASSERT_TRUE(prop_page.ApplyChanges());
  // The second call runs without loading again, with the box still checked, so the page has to
  // look at the table itself to see that the header is already there.
  ASSERT_TRUE(prop_page.ApplyChanges());
  TReportPanel* new_header = table->FindPanel(rptHeader);
  ASSERT_NE(new_header, nullptr);
  EXPECT_EQ(new_header->Item()->Caption, "Заголовок");
  EXPECT_EQ(new_header->Item()->Align(), kAlignTop);
  // FindPanel hands back a single panel and could not reveal a duplicate, so the children are
  // counted directly. The cast skips children that are not panels.
  int headers = 0;
  for (int i = 0; i < table->GetChildCount(); ++i) {
    auto* panel = dynamic_cast<TReportPanel*>(table->GetChild(i));
    if (panel != nullptr && panel->PanelType() == rptHeader) ++headers;
  }
  EXPECT_EQ(headers, 1);
}

// Works in two units: the page control holds hundredths of a centimetre, the edits show
// centimetres. A width of 1000 is shown as 10.0. The three parts follow one page through a free
// size, a paper from the list in landscape, and loading into a second property page.
TEST_F(ReportEntitiesTest, PagePropertiesPaperTableAndLandscape) {
  TReportPagePropPanel prop_page(nullptr);
  prop_page.SetPage(page_);
  page_->PageControl()->SetPageSize(1000, 1500);  // no paper of the table
  // The print space is a rectangle, not four margins. Right margin: 1000 - 870 = 130, shown as
  // 1.3; bottom margin: 1500 - 1360 = 140, shown as 1.4. Four different values make swapped edits
  // visible.
  page_->PageControl()->SetPrintSpace({110, 120, 870, 1360});
  prop_page.LoadValues();
  EXPECT_EQ(prop_page.PaperCombo()->GetItemIndex(), 0);  // "Другой"
  EXPECT_TRUE(prop_page.WidthEdit()->Enabled());
  EXPECT_DOUBLE_EQ(prop_page.WidthEdit()->Value(), 10.0);
  EXPECT_DOUBLE_EQ(prop_page.HeightEdit()->Value(), 15.0);
  // Top, left, right, bottom in centimetres.
  EXPECT_DOUBLE_EQ(prop_page.MarginEdit(0)->Value(), 1.2);
  EXPECT_DOUBLE_EQ(prop_page.MarginEdit(1)->Value(), 1.1);
  EXPECT_DOUBLE_EQ(prop_page.MarginEdit(2)->Value(), 1.3);
  EXPECT_DOUBLE_EQ(prop_page.MarginEdit(3)->Value(), 1.4);
  EXPECT_TRUE(prop_page.PortraitButton()->Checked());

  // "A4 (21 x 29,8 см)": 21 and 29,8 shown, the size edits disabled.
  prop_page.PaperCombo()->SetItemIndex(2);
  // The data of the entry equals 2980 * 10000 + 2100, the height and width of the sample page
  // checked below.
  EXPECT_EQ(prop_page.PaperCombo()->GetSelectedData(), 29802100);
  EXPECT_DOUBLE_EQ(prop_page.WidthEdit()->Value(), 21.0);
  EXPECT_DOUBLE_EQ(prop_page.HeightEdit()->Value(), 29.8);
  EXPECT_FALSE(prop_page.WidthEdit()->Enabled());
  EXPECT_FALSE(prop_page.HeightEdit()->Enabled());
  EXPECT_EQ(prop_page.SamplePage()->PageSize(), (TSize{2100, 2980}));
  // A change of paper keeps the margins and moves the far edges of the print space: the right one
  // to 2100 - 130 = 1970, the bottom one to 2980 - 140 = 2840. Keeping the old rectangle would
  // leave huge margins on the larger sheet.
  EXPECT_EQ(prop_page.SamplePage()->PrintSpace(), (TRect{110, 120, 2100 - 130, 2980 - 140}));

  // Landscape: stored as 2980 x 2100 while the edits still show the portrait size.
  prop_page.LandscapeButton()->SetChecked(true);
  EXPECT_FALSE(prop_page.PortraitButton()->Checked());
  EXPECT_DOUBLE_EQ(prop_page.WidthEdit()->Value(), 21.0);
  EXPECT_DOUBLE_EQ(prop_page.HeightEdit()->Value(), 29.8);
  prop_page.PrintDateBox()->SetChecked(false);
  // Until here the choices were made on the sample page; applying carries size, orientation, print
  // space and the date flag over to the real page.
  ASSERT_TRUE(prop_page.ApplyChanges());
  TQXReportPageCustom* control = page_->PageControl();
  EXPECT_EQ(control->Orientation(), 1);
  EXPECT_EQ(control->PageSize(), (TSize{2980, 2100}));
  EXPECT_EQ(control->PrintSpace(), prop_page.SamplePage()->PrintSpace());
  EXPECT_FALSE(page_->PrintDate());

  // Loaded again: the landscape page shows its portrait size, A4 selected, the edits disabled.
  TReportPagePropPanel again(nullptr);
  again.SetPage(page_);
  again.LoadValues();
  EXPECT_TRUE(again.LandscapeButton()->Checked());
  // The stored size is 2980 by 2100, so the paper is found only if the sides are swapped back for
  // a landscape page before they are compared with the list.
  EXPECT_EQ(again.PaperCombo()->GetItemIndex(), 2);
  EXPECT_DOUBLE_EQ(again.WidthEdit()->Value(), 21.0);
  EXPECT_DOUBLE_EQ(again.HeightEdit()->Value(), 29.8);
  EXPECT_FALSE(again.WidthEdit()->Enabled());
  EXPECT_FALSE(again.PrintDateBox()->Checked());
  // "Другой" gives the edits back.
  again.PaperCombo()->SetItemIndex(0);
  EXPECT_TRUE(again.WidthEdit()->Enabled());
  EXPECT_TRUE(again.HeightEdit()->Enabled());
}

TEST_F(ReportEntitiesTest, SelectingAnItemSelectsItsEntity) {
  TReportDecor* decor = PutDecor(page_, dtText);
  decor->Label()->SetSelected(true);
  EXPECT_EQ(Session()->Selection()->Current(), decor);
  // Clearing the item's selection has to reach the session too. The test asks only that the
  // decoration is no longer current, not what takes its place.
  decor->Label()->SetSelected(false);
  EXPECT_NE(Session()->Selection()->Current(), decor);
}

TEST_F(ReportEntitiesTest, PrintManagerSignalsEveryPage) {
  TReportPrintManager manager;
  SetReportPrintManager(&manager);
  EXPECT_EQ(ReportPrintManager(), &manager);
  TPageListener listener;
  // Connected before the first page starts, since the listener can record only what is signalled
  // afterwards. The expected 1, 2 shows that the number passes through unchanged.
  manager.PageStartSignal().Connect(SignalMethod<&TPageListener::PageStarted>(&listener));
  manager.PageStarted(1);
  manager.PageStarted(2);
  EXPECT_EQ(listener.Pages, (std::vector<intptr_t>{1, 2}));
  EXPECT_NE(dynamic_cast<IReportPrintPart*>(PutDecor(page_, dtText)), nullptr);
  // A decoration can be asked for a print part, yet a plain text has none to give; callers have to
  // expect null here.
  EXPECT_EQ(dynamic_cast<IReportPrintPart*>(PutDecor(page_, dtText))->GetPrintPart(), nullptr);
}

// The tree is filled with values that differ from those of new entities, because a property lost
// on the way would otherwise come back as its default and go unnoticed. The page, for example,
// prints the date unless told not to.
TEST_F(ReportEntitiesTest, ReportTreeSavedAndLoadedKeepsPagesPanelsTypesAndItems) {
  page_->SetPrintDate(false);
  page_->PageControl()->SetOrientation(1);
  TReportPanel* main = PutPanel(page_, rptMain);
  main->Item()->SetBoundsRect({0, 0, 1800, 900});
  TReportDecor* caption = PutDecor(main, dtText);
  caption->Label()->Text()->SetText("Итоги за месяц");
  caption->Label()->SetBoundsRect({10, 10, 600, 60});
  PutDecor(main, dtText);  // keeps its first text
  TReportTable* table = PutTable(main);
  table->Item()->SetBoundsRect({0, 100, 1500, 700});
  table->AddPanel(rptHeader);
  table->AddPanel(rptFooter);
  TReportDecor* frame = PutDecor(table->FindPanel(rptLine), dtFrame);
  frame->Label()->SetFrameColor(0x0000FF);
  TReportPage* second = Put<TReportPage>(form_);
  PutPanel(second, rptTopRunTitle);

  TObjMaker record = TObjMaker::CreateNew();
  Session()->SaveEntityTree(record, form_, 0);
  bool failed = false;
  // Loads a second tree next to the first one, so that both can be described side by side. The
  // failure flag is checked besides the pointer, as a returned tree alone does not say that the
  // load went well.
  TCustomScenarioEntity* copy = Session()->LoadEntityTree(record, nullptr, failed, 0, Session(), nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(failed);

  const std::string original = DescribeTree(form_);
  // Guards the comparison after it: two descriptions that both lack the tree's contents would be
  // equal as well.
  EXPECT_NE(original.find("TReportTable"), std::string::npos) << original;
  EXPECT_EQ(DescribeTree(copy), original);
  // The copy was loaded without a parent, so the test frees it itself.
  TCustomScenarioEntity::FreeEntity(copy);
}

TEST_F(ReportEntitiesTest, PictureOfAPageInDesignModeAndItsPropertyDialog) {
  // The page shown in the form's client area, as the report form shows its current tab.
  TQXReportPageCustom* control = page_->PageControl();
  control->SetBounds(0, 0, 860, 600);
  control->SetZoom(0.4);
  // The qualified name runs the base panel's own version of the call and passes by any override in
  // the page control.
  control->TQXCustomPanel::SetVisible(true);
  TReportPanel* main = PutPanel(page_, rptMain);
  main->Item()->SetBoundsRect({100, 100, 2000, 1400});
  TReportDecor* title = PutDecor(main, dtText);
  title->Label()->Text()->SetText("Ведомость остатков");
  title->Label()->SetBoundsRect({50, 30, 1200, 120});
  TReportTable* table = PutTable(main);
  table->Item()->SetBoundsRect({50, 200, 1800, 900});
  TReportPanel* header = table->AddPanel(rptHeader);
  table->AddPanel(rptFooter);
  TReportDecor* column = PutDecor(header, dtFrame);
  column->Label()->SetBoundsRect({0, 0, 600, 50});
  column->Label()->Text()->SetText("Наименование");
  TReportDecor* cell = PutDecor(table->FindPanel(rptLine), dtText);
  cell->Label()->SetBoundsRect({0, 0, 600, 50});
  // Arranging comes before the picture and before the bounds are measured, since the fixed table
  // size has to be shared out among header, data line and footer first.
  control->ArrangeAll();
  control->ClientPanel()->Invalidate();
  // Lets the pending repaint run; grabbing the pixels earlier could catch the panel before the
  // page has been drawn.
  Application->ProcessMessages();
  TBitmap page_pixels;
  ASSERT_TRUE(GrabWindowPixels(control->ClientPanel(), page_pixels));
  const std::string page_path = TestOutputDir() + "/report_entities_page.png";
  EXPECT_TRUE(page_pixels.SaveToPngFile(page_path)) << page_path;
  // The data line fills the room between header and footer.
  const TRect line = table->FindPanel(rptLine)->Item()->BoundsRect();
  EXPECT_EQ(line.Top, 50);
  // The table is 900 - 200 = 700 high. The header takes 0 to 50 and the footer the last 50, which
  // leaves 50 to 650 for the line.
  EXPECT_EQ(line.Bottom, 700 - 50);

  // The page-property dialog with the A4 landscape sample page, in the form's parent.
  auto* dialog = new TQXPropHostDialog(form_->Window());
  auto* prop_page = new TReportPagePropPanel(dialog);
  // The page has to be known before the dialog becomes visible, because that is the moment when
  // its values are read.
  prop_page->SetPage(page_);
  dialog->SetPropPanel(prop_page);
  dialog->SetBounds(440, 20, 420, 640);
  dialog->SetParent(form_->Window()->Parent());
  dialog->TQXCustomPanel::SetVisible(true);  // loads the page's values
  Application->ProcessMessages();
  // Chosen only after the dialog has loaded, or loading would overwrite the choices with the
  // page's own values. ApplyChanges is not called, so the real page keeps its size and only the
  // sample page changes.
  prop_page->PaperCombo()->SetItemIndex(2);
  prop_page->LandscapeButton()->SetChecked(true);
  Application->ProcessMessages();
  TBitmap dialog_pixels;
  ASSERT_TRUE(GrabWindowPixels(dialog, dialog_pixels));
  const std::string dialog_path = TestOutputDir() + "/report_page_properties.png";
  EXPECT_TRUE(dialog_pixels.SaveToPngFile(dialog_path)) << dialog_path;
  EXPECT_EQ(prop_page->SamplePage()->PageSize(), (TSize{2980, 2100}));
  // Deleted within the test, while the form whose parent it shares still exists. prop_page was
  // made on the dialog and is not used after this point.
  delete dialog;
}

}  // namespace
}  // namespace qx::test
