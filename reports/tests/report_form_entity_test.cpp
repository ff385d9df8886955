// The report form entity in a local designer session: its window, actions, menus and own data
// source; the page tabs numbered through adding, inserting and deleting pages; the question before
// a page goes; the window's close request; a report form saved and loaded again; and a picture of
// a report form in design mode with its page-property dialog open.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tool_bar.h"
#include "foundation/components/signals.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_form.h"
#include "reports/graphic/report_generation.h"
#include "reports/tests/report_session.h"

namespace qx::test {
namespace {

// Gives a test one stored report form, loaded into form_. Nothing in this class frees form_, so a
// test that frees the form must load it again into form_ or set form_ to null, as the save test
// and the close test do.
class ReportFormEntityTest : public ReportSessionFixture {
protected:
  void SetUp() override {
    ReportSessionFixture::SetUp();
    addr_ = NewForm("Ведомость остатков", ftReport);
    form_ = Load<TReportForm>(*addr_);
    ASSERT_NE(form_, nullptr);
    ASSERT_NE(form_->Window(), nullptr);
    form_->Window()->SetBounds(10, 10, 960, 640);
  }
  TQXTabControl* Tabs() const { return form_->Window()->Tabs; }
  // The message box runs a modal loop, so the answer has to be queued before the command that
  // opens the box; the posted call then runs inside that loop. The call holds the address of
  // answer, which must therefore stay alive until the call has run.
  void AnswerNextBox(TBoxAnswer& answer, int32_t result) {
    answer.Result = result;
    app_->PostCall(DeferredMethod<&TBoxAnswer::Answer>(&answer));
  }
  // The tabs as "caption:name", the current one starred, once the tabs, their pages and the
  // children agree; else what differs.
  std::string TabsText(const std::vector<std::pair<TReportPage*, std::string>>& names) const {
    // Looks a page up by address alone and does not touch the object, so names may still hold
    // pages that have been freed. A page the test did not list shows as "?" and makes the
    // comparison fail.
    auto name_of = [&](const TCustomScenarioEntity* page) {
      for (const auto& [p, name] : names)
        if (p == page) return name;
      return std::string("?");
    };
    // The tabs, the tab control's pages and the form's children are three separate lists. Their
    // counts are compared first because the loop below uses one index for all three.
    if (Tabs()->GetTabCount() != form_->GetPageCount() || Tabs()->GetPageCount() != form_->GetPageCount())
      return "tabs " + std::to_string(Tabs()->GetTabCount()) + ", pages " + std::to_string(Tabs()->GetPageCount()) +
             ", children " + std::to_string(form_->GetPageCount());
    std::string text;
    for (int i = 0; i < form_->GetPageCount(); ++i) {
      TReportPage* page = form_->GetReportPage(i);
      if (page == nullptr || Tabs()->GetPage(i) != page->PageControl()) return "page " + std::to_string(i) + " not in step";
      if (Tabs()->GetTab(i)->Image()->ImageName() != "list") return "tab " + std::to_string(i) + " without its image";
      if (Tabs()->GetPage(i)->Visible() != (i == form_->GetCurrentPageIndex()))
        return "page " + std::to_string(i) + " shown wrongly";
      text += (i > 0 ? " " : "") + Tabs()->GetTab(i)->Text()->Text() + ":" + name_of(page) +
              (i == form_->GetCurrentPageIndex() ? "*" : "");
    }
    return text;
  }

  std::unique_ptr<TOMFormAddr> addr_;
  TReportForm* form_ = nullptr;
};

TEST_F(ReportFormEntityTest, WindowActionsMenusAndItsOwnSource) {
  TQXReportForm* window = form_->Window();
  EXPECT_EQ(form_->GetVisual(), window);
  EXPECT_EQ(window->Parent(), Session()->DesktopPanel()->GetChildHost());
  EXPECT_TRUE(window->Visible()) << "shown in design mode";
  EXPECT_EQ(form_->GetReportName(), "Ведомость остатков");
  EXPECT_EQ(window->GetCaptionContainer()->Text(), "Ведомость остатков");
  EXPECT_EQ(form_->GetPageCount(), 0);
  EXPECT_EQ(form_->GetCurrentPageIndex(), -1);
  for (TQXAction* action : {window->NewPage, window->InsertPage, window->DeletePage, window->PageProperties})
    EXPECT_TRUE(static_cast<bool>(action->OnExecute)) << action->Caption();
  EXPECT_EQ(form_->AddReportPageAction()->Caption(), "Отчетную страницу");
  EXPECT_EQ(form_->AddTextPageAction()->Caption(), "Текстовую страницу");
  EXPECT_EQ(form_->AddReportPageAction()->ImageName(), "list:printer");
  EXPECT_EQ(form_->AddTextPageAction()->ImageName(), "list:printer");
  EXPECT_FALSE(form_->AddTextPageAction()->Enabled()) << "no unit registers text pages here";
  const struct {
    TQXPopupMenu* menu;
    std::vector<TBasicAction*> actions;
  } menus[] = {{form_->TabMenu(), {window->InsertPage, window->DeletePage}},
               {form_->AddMenu(), {form_->AddReportPageAction(), form_->AddTextPageAction()}}};
  for (const auto& m : menus) {
    ASSERT_NE(m.menu, nullptr);
    std::vector<TBasicAction*> actions;
    for (int i = 0; i < m.menu->Items()->Count(); ++i) actions.push_back(m.menu->Items()->Items(i)->Action());
    EXPECT_EQ(actions, m.actions);
  }
  // Its own source of the form's class, the main one.
  ASSERT_NE(form_->OwnDataSources(), nullptr);
  ASSERT_EQ(form_->OwnDataSources()->Count(), 1);
  EXPECT_EQ(form_->DataSource(), form_->OwnDataSources()->GetSource(0));
  ASSERT_NE(form_->DataSource()->ClassAddr(), nullptr);
  EXPECT_EQ(form_->DataSource()->ClassAddr()->IDT, OMGlobal()->SuperclassType()->Decl->IDT);
  EXPECT_FALSE(form_->DataSource()->IsList());
  EXPECT_FALSE(form_->QuickPrint());

  // A list report's source is a list; "Новая страница" drops the add menu below its button.
  std::unique_ptr<TOMFormAddr> list_addr =
      NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Список остатков", ftReport, fkList);
  auto* list = Load<TReportForm>(*list_addr);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->DataSource()->IsList());
  std::vector<std::string> offered;
  // Runs when a popup menu is shown. It notes the captions and closes the menu without choosing,
  // so that ExecuteFor below can return and no page is added.
  SetPopupMenuShownHandler([&](TCustomControl*) {
    for (int i = 0; i < form_->AddMenu()->Items()->Count(); ++i)
      offered.push_back(static_cast<TQXMenuItem*>(form_->AddMenu()->Items()->Items(i))->CaptionBox()->Text());
    form_->AddMenu()->CloseMenu();
  });
  TControl* button = window->ToolBar->ControlCount() > 0 ? window->ToolBar->Controls(0) : nullptr;
  ASSERT_NE(button, nullptr);
  window->NewPage->ExecuteFor(button);
  // The handler is shared state and captures offered by reference, so it is removed before the
  // test goes on.
  SetPopupMenuShownHandler(nullptr);
  EXPECT_EQ(offered, (std::vector<std::string>{"Отчетную страницу", "Текстовую страницу"}));
  EXPECT_EQ(form_->GetPageCount(), 0) << "closed without a choice";
  TCustomScenarioEntity::FreeEntity(list);

  // Loaded in run mode, a report shows no design window.
  Session()->SetDesignMode(false);
  // The mode is switched before loading because the test is about a form loaded in run mode; the
  // form that SetUp loaded stays open meanwhile.
  auto* run = Load<TReportForm>(*list_addr);
  ASSERT_NE(run, nullptr);
  ASSERT_NE(run->Window(), nullptr);
  EXPECT_FALSE(run->Window()->Visible());
  TCustomScenarioEntity::FreeEntity(run);
  Session()->SetDesignMode(true);
}

TEST_F(ReportFormEntityTest, TabsAreNumberedThroughAddingInsertingAndDeleting) {
  TReportPage* a = form_->AddReportPage();
  TReportPage* b = form_->AddReportPage();
  std::vector<std::pair<TReportPage*, std::string>> names{{a, "A"}, {b, "B"}};
  EXPECT_EQ(TabsText(names), "1:A 2:B*") << "the last added is selected";

  // Inserted before the current tab, selected, the entity moved to the same place.
  Tabs()->SetTabIndex(0);
  // With A current at index 0, C takes index 0 and A and B move to 1 and 2, so the captions have
  // to be numbered anew.
  TReportPage* c = form_->InsertReportPage();
  names.push_back({c, "C"});
  EXPECT_EQ(TabsText(names), "1:C* 2:A 3:B");
  EXPECT_EQ(c->GetChildIndex(), 0);
  Tabs()->SetTabIndex(2);
  TReportPage* d = form_->InsertReportPage();
  names.push_back({d, "D"});
  EXPECT_EQ(TabsText(names), "1:C 2:A 3:D* 4:B");

  // Deleted from the middle and at the end: the tabs renumbered, the next page shown.
  TBoxAnswer yes;
  AnswerNextBox(yes, mrYes);
  // D at index 2 is deleted; B slides down from 3 to 2 and becomes the current page. names still
  // holds D's old address, which is merely compared; no page is added afterwards that could be
  // given the same address.
  form_->DeletePage(nullptr);
  EXPECT_EQ(yes.Shown, 1);
  EXPECT_EQ(TabsText(names), "1:C 2:A 3:B*");
  // B is now the last tab. Deleting it leaves nothing at index 2, so the selection falls back to A
  // at index 1.
  Tabs()->SetTabIndex(2);
  AnswerNextBox(yes, mrYes);
  form_->DeletePage(nullptr);
  EXPECT_EQ(TabsText(names), "1:C 2:A*");

  // The tab menu's commands work on the tab that was right-clicked.
  std::vector<TBasicAction*> offered;
  SetPopupMenuShownHandler([&](TCustomControl*) {
    for (int i = 0; i < form_->TabMenu()->Items()->Count(); ++i)
      offered.push_back(form_->TabMenu()->Items()->Items(i)->Action());
    form_->TabMenu()->CloseMenu();
  });
  Application->ProcessMessages();
  TQXTab* first = Tabs()->GetTab(0);
  // The right click lands on C while A is current. The check after it expects the star on C, so
  // the click must select the tab as well as open the menu; that way the menu's commands act on
  // the clicked tab.
  SendMouse(first, maClick, {first->Width() / 2, first->Height() / 2}, {}, mbRight);
  Application->ProcessMessages();
  SetPopupMenuShownHandler(nullptr);
  EXPECT_EQ(offered, (std::vector<TBasicAction*>{form_->Window()->InsertPage, form_->Window()->DeletePage}));
  EXPECT_EQ(TabsText(names), "1:C* 2:A");
}

TEST_F(ReportFormEntityTest, DeletingAPageAsksFirst) {
  const struct {
    const char* name;
    int32_t answer;
    int pages_left;
  } cases[] = {{"No", mrNo, 2}, {"Yes", mrYes, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    while (form_->GetPageCount() < 2) form_->AddReportPage();
    TReportPage* current = form_->GetReportPage(form_->GetCurrentPageIndex());
    ASSERT_NE(current, nullptr);
    TFreeWatch watch;
    watch.Watch(current);
    TBoxAnswer answer;
    AnswerNextBox(answer, c.answer);
    form_->Window()->DeletePage->Execute();
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(answer.Caption, "Удаление страницы");
    EXPECT_EQ(answer.Text, "Продолжить ?");
    EXPECT_EQ(form_->GetPageCount(), c.pages_left);
    EXPECT_EQ(Tabs()->GetTabCount(), c.pages_left);
    EXPECT_EQ(watch.WasFreed(current), c.answer == mrYes);
  }
  // Without pages nothing is asked.
  while (form_->GetPageCount() > 0) TCustomScenarioEntity::FreeEntity(form_->GetChild(0));
  TBoxAnswer unasked;
  AnswerNextBox(unasked, mrYes);
  form_->DeletePage(nullptr);
  // Handles the queued answer while unasked still exists. With no box open it must leave Shown at
  // 0.
  Application->ProcessMessages();
  EXPECT_EQ(unasked.Shown, 0);
  EXPECT_EQ(Tabs()->GetTabCount(), 0);
}

TEST_F(ReportFormEntityTest, TheWindowNeverClosesItselfTheFormGoesLater) {
  const struct {
    const char* name;
    bool run_mode;
    bool load_errors;
    int32_t answer;  // 0: no question expected
    bool freed;
  } cases[] = {
      {"design mode", false, false, 0, true},
      {"design mode after load errors, Cancel", false, true, mrCancel, false},
      {"design mode after load errors, No", false, true, mrNo, true},
      {"run mode after load errors", true, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case takes the form SetUp loaded, later ones load a new one from addr_. form_ is
    // cleared at once, since the case may free the form and nothing else should use the old
    // pointer.
    TReportForm* form = form_ != nullptr ? form_ : Load<TReportForm>(*addr_);
    form_ = nullptr;
    ASSERT_NE(form, nullptr);
    Session()->SetDesignMode(!c.run_mode);
    form->SetLoadErrors(c.load_errors);
    TFreeWatch watch;
    watch.Watch(form);
    TBoxAnswer answer;
    AnswerNextBox(answer, c.answer);
    TQXReportForm* window = form->Window();
    window->Close();
    // Close is running on the form's own window; freeing the form inside that call could destroy
    // the window while its method is still at work. The next line reads form->Window(), which also
    // needs the form to be alive here.
    EXPECT_FALSE(watch.WasFreed(form)) << "not from inside the close";
    EXPECT_EQ(form->Window(), window);
    // Message handling lets the deferred part of the close finish, so the number of questions and
    // the fate of the form can be checked only from here on.
    Application->ProcessMessages();
    EXPECT_EQ(answer.Shown, c.answer != 0 ? 1 : 0);
    EXPECT_EQ(watch.WasFreed(form), c.freed);
    // After Cancel the form lives on, so the test frees it itself and the next case can load the
    // stored form again.
    if (!c.freed) TCustomScenarioEntity::FreeEntity(form);
    Session()->SetDesignMode(true);
  }
}

TEST_F(ReportFormEntityTest, FormSavedAndLoadedKeepsPagesPanelsTypesTablesAndItems) {
  TReportPage* first = form_->AddReportPage();
  first->SetPrintDate(false);
  first->PageControl()->SetOrientation(1);
  first->PageControl()->SetPageSize(2980, 2100);
  // The print space leaves 150 at the left and right (2980 - 2830) and 100 at the top and bottom
  // (2100 - 2000). It is 2680 wide, which is the width given to the main panel below.
  first->PageControl()->SetPrintSpace({150, 100, 2830, 2000});
  TReportPanel* title = PutPanel(first, rptTopRunTitle);
  TypeText(PutDecor(title, dtText), "Склад № 3");
  TReportPanel* main = PutPanel(first, rptMain);
  main->Item()->SetBoundsRect({0, 0, 2680, 1200});
  TReportTable* table = PutTable(main);
  table->Item()->SetBoundsRect({20, 100, 2600, 1100});
  table->AddPanel(rptHeader);
  table->AddPanel(rptFooter);
  TReportDecor* column = PutDecor(table->FindPanel(rptHeader), dtFrame);
  TypeText(column, "Наименование");
  column->Label()->SetFrameColor(0x00FF00);
  // This test adds just a header and a footer itself; it counts on the line panel already being
  // there after PutTable.
  PutDecor(table->FindPanel(rptLine), dtText);
  TypeText(PutDecor(table->FindPanel(rptFooter), dtText), "Итого");
  TReportPage* second = form_->AddReportPage();
  PutPanel(second, rptFirstFooter);
  PutPanel(second, rptBottomRunTitle);
  const std::string original = DescribeTree(form_);
  // Guards the comparison below: a description without the table could match before and after the
  // loading and prove nothing.
  ASSERT_NE(original.find("TReportTable"), std::string::npos) << original;

  form_->StoreResource();
  // The old form is freed before the load, so what is compared next comes from the stored resource
  // and not from objects still in memory.
  TCustomScenarioEntity::FreeEntity(form_);
  form_ = Load<TReportForm>(*addr_);
  ASSERT_NE(form_, nullptr);
  EXPECT_FALSE(form_->LoadErrors());
  EXPECT_EQ(DescribeTree(form_), original);
  EXPECT_EQ(TabsText({{form_->GetReportPage(0), "A"}, {form_->GetReportPage(1), "B"}}), "1:A* 2:B")
      << "numbered, the first selected";
  ASSERT_EQ(form_->OwnDataSources()->Count(), 1) << "the stored source, no second one";
  EXPECT_EQ(form_->DataSource(), form_->OwnDataSources()->GetSource(0));
  // The items came back onto the pages' controls.
  EXPECT_EQ(form_->GetReportPage(0)->PageControl()->GetItemCount(), 2);
}

// Answers the page-property dialog from inside its modal loop: A4, landscape, a picture, Ok.
struct TPropertyDialogAnswer : TObject {
  // Runs from the message queue while PageProperties waits in the dialog. It finds the dialog
  // among the desktop's children, fills it in, takes the picture and presses Ok. If it meets no
  // modal property dialog, Shown stays false and the test fails on that.
  void Answer() {
    TWinControl* host = Session->DesktopPanel()->GetChildHost();
    for (int i = 0; host != nullptr && i < host->ControlCount(); ++i) {
      auto* dialog = dynamic_cast<TQXPropHostDialog*>(host->Controls(i));
      if (dialog == nullptr || !dialog->Modal()) continue;
      Page = dynamic_cast<TReportPagePropPanel*>(dialog->PropPanel());
      if (Page == nullptr) return;
      Shown = true;
      PageOfPanel = Page->Page();
      // Moved to x = 560, to the right of the form window that the test places at 5, 5, 540, 720,
      // so that the picture shows both without overlap.
      dialog->SetBounds(560, 20, 420, 640);
      // The paper is picked by its position in the list. With another order of papers the test
      // would no longer get its 2980 x 2100.
      Page->PaperCombo()->SetItemIndex(2);
      Page->LandscapeButton()->SetChecked(true);
      Application->ProcessMessages();
      TBitmap pixels;
      Grabbed = GrabWindowPixels(Session->DesktopPanel(), pixels) && pixels.SaveToPngFile(Path);
      // Comes last, since Ok ends the dialog and the picture above needs it open.
      Page->OkAction()->Execute();
    }
  }
  TClientSession* Session = nullptr;
  std::string Path;
  bool Shown = false;
  bool Grabbed = false;
  TReportPagePropPanel* Page = nullptr;
  TReportPage* PageOfPanel = nullptr;
};

TEST_F(ReportFormEntityTest, PictureOfAReportFormWithTwoPagesAndThePagePropertyDialog) {
  form_->Window()->SetBounds(5, 5, 540, 720);
  TReportPage* page = form_->AddReportPage();
  form_->AddReportPage();
  // Adding the second page made it current. The first is selected again because the dialog opens
  // for the current page, and the test expects page there.
  Tabs()->SetTabIndex(0);
  page->PageControl()->SetZoom(0.5);
  form_->Window()->SyncZoomCombo();
  TReportPanel* main = PutPanel(page, rptMain);
  main->Item()->SetBoundsRect({0, 0, 1900, 1500});
  TReportDecor* title = PutDecor(main, dtText);
  title->Label()->Text()->SetText("Ведомость остатков");
  title->Label()->SetBoundsRect({50, 30, 1200, 120});
  TReportTable* table = PutTable(main);
  table->Item()->SetBoundsRect({50, 200, 1800, 1100});
  TReportPanel* header = table->AddPanel(rptHeader);
  TReportPanel* footer = table->AddPanel(rptFooter);
  TReportDecor* column = PutDecor(header, dtFrame);
  column->Label()->SetBoundsRect({0, 0, 700, 50});
  column->Label()->Text()->SetText("Наименование");
  TReportDecor* cell = PutDecor(table->FindPanel(rptLine), dtText);
  cell->Label()->SetBoundsRect({0, 0, 700, 50});
  cell->Label()->Text()->SetText("Товар");
  PutDecor(footer, dtText)->Label()->Text()->SetText("Итого");
  page->PageControl()->ArrangeAll();
  Application->ProcessMessages();

  // "Свойства страницы" from its tool-bar button: the dialog opens modally on the current page.
  TPropertyDialogAnswer answer;
  answer.Session = Session();
  answer.Path = TestOutputDir() + "/report_form_design.png";
  app_->PostCall(DeferredMethod<&TPropertyDialogAnswer::Answer>(&answer));
  TQXToolBar* bar = form_->Window()->ToolBar;
  ASSERT_GE(bar->ControlCount(), 4);
  form_->Window()->PageProperties->ExecuteFor(bar->Controls(3));
  EXPECT_TRUE(answer.Shown);
  EXPECT_TRUE(answer.Grabbed) << answer.Path;
  EXPECT_EQ(answer.PageOfPanel, page);
  EXPECT_EQ(page->PageControl()->Orientation(), 1);
  EXPECT_EQ(page->PageControl()->PageSize(), (TSize{2980, 2100}));
  EXPECT_EQ(Tabs()->GetTabCount(), 2);
}

// Hears the page-number signal and notes whether the desktop was disabled.
class TRunWatch : public TObject {
public:
  // Once true the flag stays true, so one signal during which the desktop is disabled is enough.
  // Desktop is read without a null check and must be set before the signal is connected.
  void Heard(TObject*, intptr_t) { DesktopDisabled = DesktopDisabled || !Desktop->Enabled(); }
  TControl* Desktop = nullptr;
  bool DesktopDisabled = false;
};

TEST_F(ReportFormEntityTest, RunWritesTheReportFileAndHandsItToTheViewer) {
  ReportGenerationInitialize();
  TReportPage* page = form_->AddReportPage();
  page->PageControl()->SetPageSize(1000, 1000);
  page->PageControl()->SetPrintSpace({100, 100, 900, 900});
  TReportPanel* main = PutPanel(page, rptMain);
  TypeText(PutDecor(main, dtText), "Остаток на складе");
  // The viewer: records $0 and its arguments, one a line.
  const std::string viewer = PathCombine(GetStartupDir(), "printlens.exe");
  const std::string args = PathCombine(GetStartupDir(), "args.txt");
  {
    std::ofstream out(viewer, std::ios::trunc);
    // The script fills args.tmp and then renames it, so the wait below, which looks for args.txt,
    // cannot find a half-written file.
    out << "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$(dirname \"$0\")/args.tmp\"\n"
           "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n";
  }
  std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
  TRunWatch watch;
  watch.Desktop = Session()->DesktopPanel();
  std::unique_ptr<TSignalConnections> connections(TSignalConnections::CreateFor(&watch));
  connections->Connect(&PageNumberSignal(), SignalMethod<&TRunWatch::Heard>(&watch));
  form_->SetQuickPrint(true);
  form_->Run();
  EXPECT_TRUE(watch.DesktopDisabled);
  EXPECT_TRUE(Session()->DesktopPanel()->Enabled());
  EXPECT_EQ(ReportPrintManager(), nullptr);
  const std::string file = PathCombine(PathCombine(GetStartupDir(), "reports"), "отчет_'Ведомость остатков'.pln");
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is in Windows-1251, so the expected UTF-8 texts are converted first. Position 0 means
  // that the name stands at the very start of the file.
  EXPECT_EQ(text.rfind(Utf8ToCp1251("; Ведомость остатков\r\n"), 0), 0u) << "the report's name";
  EXPECT_NE(text.find(Utf8ToCp1251("\"Остаток на складе\"")), std::string::npos);
  // The viewer is a process of its own, so the test waits for its result: at most 400 steps of 25
  // ms, or 10 seconds.
  for (int i = 0; i < 400 && !FileExists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::vector<std::string> lines;
  std::ifstream recorded(args);
  for (std::string line; std::getline(recorded, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{viewer, "-q", file}));
  // Disconnects before watch goes out of scope and before generation is ended.
  connections.reset();
  ReportGenerationFinalize();
}

}  // namespace
}  // namespace qx::test
