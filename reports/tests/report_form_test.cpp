// The report form window: its actions, the zoom combo and the tabs of report pages kept in step,
// the status text of a move, and two pictures: the form with a designed page, and that page in
// the middle of a move.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/images/image_manager.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tool_bar.h"
#include "foundation/registry/qx_registry.h"
#include "platform/files.h"
#include "platform/exceptions.h"
#include "platform/ui/canvas.h"
#include "reports/controls/level_panel.h"
#include "reports/controls/report_form.h"
#include "reports/controls/report_page.h"
#include "reports/controls/report_panel.h"

namespace qx {
namespace {

// Runs a report form on a test desktop and checks that its controls and its pages agree. SetUp
// builds the form on top of a temporary registry file, and TearDown takes the layers down in the
// opposite order. Tests add pages through AddPage, then change one side (combo, tab, keys or
// mouse) and read the other. Because the form reacts through events, tests process pending
// messages before they look at focus, bounds or pictures.
class ReportFormTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    // The system store with its default pictures, for the tool bar's buttons.
    CloseRegistryFile();
    dir = MakePrivateTempDir("qxreportform");
    // A failed assertion leaves SetUp, and gtest then skips the test body but still runs TearDown,
    // which must therefore cope with a null report.
    ASSERT_TRUE(OpenRegistryFile(dir + "qx.qxr"));
    RegisterRegistryImageStores();
    report = MakeForm<TQXReportForm>({10, 10, 790, 590});
    report->GetCaptionContainer()->SetText("Отчёт");
    Application->ProcessMessages();
  }
  // A tab and its page, as the report's owner adds them.
  TQXReportPage* AddPage(const std::string& caption) {
    // The tab goes in before its page, and both end up on Tabs, which is also what GetChildHost
    // returns. Tabs and pages pair up by order, so the first AddPage gives tab index 0, the second
    // index 1.
    auto* tab = new TQXTab(report->Tabs);
    tab->Text()->SetText(caption);
    tab->SetParent(report->Tabs);
    auto* page = new TQXReportPage(report);
    page->SetParent(report->GetChildHost());
    return page;
  }
  std::vector<std::string> ComboCaptions() {
    std::vector<std::string> captions;
    report->ZoomCombo->GetItemsAsStrings(captions);
    return captions;
  }

  void TearDown() override {
    // The base fixture goes first, while the registry is still open. The file is closed before its
    // directory is deleted, as this overload of remove_all throws on failure.
    DesktopFixture::TearDown();
    CloseRegistryFile();
    std::filesystem::remove_all(dir);
  }

  // SetUp appends the file name directly, so this must end in a separator; otherwise the file
  // would land beside the directory and outlive remove_all.
  std::string dir;
  // Never deleted by this class, and null until SetUp has passed its assertion.
  TQXReportForm* report = nullptr;
};

TEST_F(ReportFormTest, NewFormHasFourUnboundActionsTenZoomsAndTabsAsItsChildHost) {
  struct Case {
    TQXAction* action;
    const char* caption;
    const char* image;
  } cases[] = {
      {report->NewPage, "Новая страница", "list::::add"},
      {report->InsertPage, "Вставить страницу", "list::::arrows\\down"},
      {report->DeletePage, "Удалить страницу", "list::::delete"},
      {report->PageProperties, "Свойства страницы", "list::::view"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.action, nullptr) << c.caption;
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->ImageName(), c.image);
    // The form brings no handlers of its own: OnExecute stays empty until someone assigns it.
    EXPECT_FALSE(static_cast<bool>(c.action->OnExecute)) << c.caption;
  }
  // Item positions matter as well as texts, since tests select by index: "2000 %" is 0 and "10 %"
  // is 9.
  EXPECT_EQ(ComboCaptions(), (std::vector<std::string>{"2000 %", "1000 %", "500 %", "200 %", "150 %", "100%",
                                                         "75 %", "50 %", "25 %", "10 %"}));
  EXPECT_EQ(report->ZoomCombo->GetText(), "100%");
  EXPECT_EQ(report->ZoomCombo->GetSelectedData(), 100);
  EXPECT_EQ(report->ZoomCombo->Hint(), "Масштаб");
  EXPECT_EQ(report->ZoomCombo->Constraints()->MinWidth(), 100);
  EXPECT_EQ(report->GetChildHost(), report->Tabs);
  EXPECT_TRUE(report->Header()->MaximizeButton()->Visible());
}

TEST_F(ReportFormTest, ZoomComboAndTheActivePageFollowEachOther) {
  TQXReportPage* first = AddPage("Страница 1");
  TQXReportPage* second = AddPage("Страница 2");
  second->SetZoom(1.5);
  report->Tabs->SetTabIndex(0);
  // Setting the index from code also reaches the page, but only the active one: the first page
  // gets 10 / 100 = 0.1 while the second keeps 1.5.
  report->ZoomCombo->SetItemIndex(9);  // "10 %"
  EXPECT_DOUBLE_EQ(first->Zoom(), 0.1);
  EXPECT_DOUBLE_EQ(second->Zoom(), 1.5);
  report->Tabs->SetTabIndex(1);
  EXPECT_EQ(report->ZoomCombo->GetText(), "150 %");
  EXPECT_DOUBLE_EQ(second->Zoom(), 1.5) << "syncing the combo sets no zoom";
  EXPECT_TRUE(static_cast<bool>(report->ZoomCombo->OnChange)) << "the handler is back";
  // The detour through tab 0 puts the first page's "10 %" in the combo. Back on tab 1, 0.33
  // matches no item, so that text remains.
  second->SetZoom(0.33);
  report->Tabs->SetTabIndex(0);
  report->Tabs->SetTabIndex(1);
  EXPECT_EQ(report->ZoomCombo->GetText(), "10 %") << "no item for 33 %: the previous one stays";
  // A tab of another kind is no report page.
  auto* tab = new TQXTab(report->Tabs);
  tab->SetParent(report->Tabs);
  auto* plain = new TQXPanel(report);
  plain->SetParent(report->Tabs);
  // Activating the third tab casts its page to a report page, and the failed cast comes out of
  // SetTabIndex. The combo's handler has to be restored on this path too, or later zoom choices
  // would reach no page.
  EXPECT_THROW(report->Tabs->SetTabIndex(2), EInvalidCast);
  EXPECT_TRUE(static_cast<bool>(report->ZoomCombo->OnChange)) << "the handler is back after the error";
}

TEST_F(ReportFormTest, MovingShowsTheRectangleInTheStatusTextUntilTheEnd) {
  TQXReportPage* page = AddPage("Страница 1");
  Application->ProcessMessages();
  page->SetScale(1, 1);
  auto* item = new TQXReportItem();
  item->SetBoundsRect({300, 300, 500, 400});
  item->Properties()->SetParent(page);
  item->SetSelected(true);
  page->ClientPanel()->Invalidate();
  Application->ProcessMessages();
  const TRect s = page->GetItemScreenRect(item);
  // The centre lies under no handle, so the drag moves the item instead of resizing it.
  const TPoint from{(s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2};
  ASSERT_TRUE(page->StartMove(from));
  page->DragMove({from.X + 20, from.Y + 10});
  // At scale 1 a pixel is a unit: 300 + 20, 300 + 10, 500 + 20, 400 + 10, followed by the
  // unchanged size.
  EXPECT_EQ(report->StatusText(), "320, 310, 520, 410 (200-100)");
  // With false as the second argument the drop is kept, and the item takes the rectangle last
  // shown.
  page->EndMove({from.X + 20, from.Y + 10}, false);
  EXPECT_EQ(report->StatusText(), "");
  EXPECT_EQ(item->BoundsRect(), (TRect{320, 310, 520, 410}));
}

TEST_F(ReportFormTest, ArrowKeysNudgeTheSelectedItemAndKeepTheFocusOnThePage) {
  TQXReportPage* page = AddPage("Страница 1");
  page->SetScale(1, 1);
  Application->ProcessMessages();
  auto* item = new TQXReportItem();
  item->SetBoundsRect({300, 300, 500, 400});
  item->Properties()->SetParent(page);
  item->SetSelected(true);
  page->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(page->Focused());
  // The cases share one item, so each expected rectangle starts from the one before. Shift+Left
  // pulls only the right edge back, from 505 to 500.
  struct Case {
    uint16_t key;
    TShiftState shift;
    TRect expected;
  } cases[] = {
      {VK_RIGHT, {}, {305, 300, 505, 400}},
      {VK_DOWN, {}, {305, 305, 505, 405}},
      {VK_LEFT, {ssShift}, {305, 305, 500, 405}},
      {VK_UP, {}, {305, 300, 500, 400}},
  };
  for (const auto& c : cases) {
    SendKey(c.key, c.shift);
    Application->ProcessMessages();
    EXPECT_EQ(item->BoundsRect(), c.expected) << c.key;
    // Arrow keys can also move the focus between controls, so each press must be used up by the
    // page.
    EXPECT_TRUE(page->Focused()) << "key " << c.key << " left the focus on the page";
  }
}

TEST_F(ReportFormTest, FormWithADesignedPagePicturedAndMidMove) {
  TQXReportPage* page = AddPage("Страница 1");
  AddPage("Страница 2");
  report->Tabs->SetTabIndex(0);
  page->SetZoom(0.75);
  // The zoom was set on the page from code, so the combo is brought into step explicitly.
  report->SyncZoomCombo();
  // Inserted from the bottom of a page to its top, so the picture tells placement by type from
  // placement by insertion.
  const struct {
    TReportPanelType type;
    const char* caption;
    int32_t height;
  } panels[] = {
      {rptFooter, "Подвал", 200},
      {rptMain, "Основная панель", 700},
      {rptTopRunTitle, "Заголовок прогона", 250},
      {rptHeader, "Шапка", 200},
  };
  TQXReportPanel* main = nullptr;
  for (const auto& p : panels) {
    auto* panel = new TQXReportPanel();
    panel->SetBoundsRect({0, 0, 100, p.height});
    panel->SetPanelType(p.type);
    panel->TypeCaption = p.caption;
    panel->Caption = p.caption;
    panel->Properties()->SetParent(page);
    if (p.type == rptMain) main = panel;
  }
  ASSERT_NE(main, nullptr);
  auto* group = new TQXReportItem();
  group->SetBoundsRect({100, 100, 1100, 600});
  group->SetColor(0xD8F0D8);
  group->Caption = "Группа";
  group->Properties()->SetParent(main);
  auto* field = new TQXReportItem();
  // Bounds are relative to the parent: inside the main panel this field starts at (200, 200).
  field->SetBoundsRect({100, 100, 600, 300});
  field->SetColor(0xC0E0FF);
  field->SetFrameWidth(1);
  field->Caption = "Поле";
  field->Properties()->SetParent(group);
  field->SetSelected(true);
  auto* other = new TQXReportItem();
  other->SetBoundsRect({1300, 100, 1800, 400});
  other->SetFrameWidth(1);
  other->Properties()->SetParent(main);
  Application->ProcessMessages();
  ASSERT_EQ(page->LevelPanel()->Columns().size(), 3u);
  EXPECT_EQ(report->ZoomCombo->GetText(), "75 %");

  TBitmap pixels;
  // The form and the two panels are invalidated one by one, as invalidating a window need not
  // repaint its children.
  report->Invalidate();
  page->ClientPanel()->Invalidate();
  page->LevelPanel()->Invalidate();
  ASSERT_TRUE(GrabWindowPixels(report, pixels));
  const std::string designed = TestOutputDir() + "/report_form_designed.png";
  // The picture is compared with nothing; it is there to be looked at, and only a failed save
  // fails the test.
  EXPECT_TRUE(pixels.SaveToPngFile(designed)) << designed;

  // Mid-move: the selected field and the other item dragged together.
  other->SetSelected(true);
  page->ClientPanel()->Invalidate();
  Application->ProcessMessages();
  const TRect s = page->GetItemScreenRect(field);
  const TPoint from{(s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2};
  // Goes through the window's mouse events, where the status text test calls StartMove, DragMove
  // and EndMove itself. ssLeft marks the button as still held during the moves.
  SendMouse(page->ClientPanel(), maDown, from);
  SendMouse(page->ClientPanel(), maMove, {from.X + 10, from.Y + 5}, {ssLeft});
  SendMouse(page->ClientPanel(), maMove, {from.X + 45, from.Y + 30}, {ssLeft});
  // A mover exists only during the drag: it is there now and gone after the button is released.
  ASSERT_NE(page->Mover(), nullptr);
  EXPECT_NE(report->StatusText(), "");
  ASSERT_TRUE(GrabWindowPixels(report, pixels));
  const std::string moving = TestOutputDir() + "/report_form_moving.png";
  EXPECT_TRUE(pixels.SaveToPngFile(moving)) << moving;
  SendMouse(page->ClientPanel(), maUp, {from.X + 45, from.Y + 30});
  EXPECT_EQ(page->Mover(), nullptr);
  // At zoom 0.75 pixels and units differ, so only the fact of the move is checked, not the
  // distance.
  EXPECT_NE(field->BoundsRect(), (TRect{100, 100, 600, 300}));
}

}  // namespace
}  // namespace qx
