// Tree-page dialogs and wizards: the tree's look with flat and nested pages, which pages take part
// in loading and applying, the banner, the wizard's history with Back and Next, and a picture of
// both dialogs on the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/dialogs/master_dialog.h"
#include "controls/dialogs/tree_page_dialog.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/cells/errors.h"

namespace qx {
namespace {

// Where the page classes of these tests write their calls. Pages are also built from their class
// alone, with just an owner passed in, so the log reaches them through this pointer; TreePageTest
// sets it before each test and clears it afterwards. TLoggingPage skips a null log,
// TLoggingMasterPage does not, so wizard pages may be entered or left only while a TreePageTest is
// set up.
std::vector<std::string>* g_log = nullptr;

// A property page that records when it is loaded or applied. Entries use the caption held at the
// moment of the call, so a page added as "B" logs "load B", not the default set in the
// constructor. Both methods report success, so a refusal seen in a test does not come from the
// page's own result.
class TLoggingPage : public TQXPropPanelCustom {
  QX_CLASS(TLoggingPage, TQXPropPanelCustom)

public:
  explicit TLoggingPage(TComponent* owner) : TQXPropPanelCustom(owner) {
    // A class default, kept when a page is added without a caption; TheControlsParts checks both
    // this and its replacement.
    Caption = "Общие";
    ImageName = "res>ok";
  }
  bool ApplyChanges() override {
    if (g_log != nullptr) g_log->push_back("apply " + Caption);
    return true;
  }
  bool LoadValues() override {
    if (g_log != nullptr) g_log->push_back("load " + Caption);
    return true;
  }
};

class TreePageTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    g_log = &log;
  }
  void TearDown() override {
    g_log = nullptr;
    DialogFixture::TearDown();
  }
  // Belongs to the fixture object, which GoogleTest builds anew for each test, so no entries carry
  // over from one test to the next.
  std::vector<std::string> log;
};

// Checks what the dialog builds by itself, without ever showing it, and then how added pages are
// tied to tree items.
TEST_F(TreePageTest, TheControlsParts) {
  auto* d = MakeDialog<TQXTreePageDialog>({50, 50, 550, 400});
  TQXTreePageControl* c = d->PageControl();
  // New controls go to the current layout, so after construction it has to be the dialog's client
  // area. The same check further down shows that adding pages puts it back.
  EXPECT_EQ(CurrentLayout(), d->ClientLayout());
  EXPECT_EQ(c->Parent(), d->PagePanel());
  EXPECT_EQ(c->Layout()->Parent(), d->PagePanel());
  EXPECT_EQ(c->Layout()->Margin(), 10);
  EXPECT_EQ(c->Tree()->GetItemWidth(), 100);
  EXPECT_EQ(c->PagesPanel()->GetItemWidth(), 200);
  EXPECT_EQ(c->PagesLayout()->Kind(), lkColumn);
  EXPECT_EQ(c->PagesLayout()->Margin(), 0);
  EXPECT_NE(c->Splitter()->Style(), 0);
  // Asserted, not just expected, because the lines below index into the layout.
  ASSERT_EQ(c->OwnLayout()->Count(), 3);
  EXPECT_EQ(c->OwnLayout()->Kind(), lkRow);
  EXPECT_EQ(c->OwnLayout()->GetItem(0).Item, c->Tree());
  EXPECT_EQ(c->OwnLayout()->GetItem(1).Item, c->Splitter());
  TQXImagePanel* banner = c->Banner();
  EXPECT_EQ(banner->Text()->TextStyle().Bits(), 138u);
  EXPECT_FALSE(banner->Transparent());
  EXPECT_EQ(banner->SkinKind(), 2);
  EXPECT_EQ(banner->Sides(), TSkinBoxSides{fsBottom});
  EXPECT_EQ(banner->Color(), static_cast<TColor>(0xE0E0E0));
  EXPECT_EQ(banner->Font()->Size(), 12);
  EXPECT_TRUE(banner->Font()->Style().Contains(fsBold));
  EXPECT_EQ(banner->Constraints()->MinHeight(), 36);
  EXPECT_EQ(banner->Text()->Borders(), (TRect{10, 0, 10, 0}));
  // The splitter is the one control whose state the dialog stores.
  ASSERT_EQ(d->StoredControls().size(), 1u);
  EXPECT_EQ(d->StoredControls()[0], c->Splitter());

  // Pages tie to their items both ways; a class's caption is replaced by a given one.
  TQXPanel* plain = c->AddPage("Простая", "res>info", nullptr);
  EXPECT_FALSE(plain->Visible());
  EXPECT_EQ(plain->Parent(), c->PagesPanel());
  EXPECT_EQ(plain->Layout(), c->PagesLayout());
  auto* item = dynamic_cast<TQXTreeItem*>(TQXTreePageControl::PageItem(plain));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption(), "Простая");
  EXPECT_EQ(TQXTreePageControl::ItemPage(item), plain);
  // Nested under the plain page's item and given no caption, so the tree must show the caption the
  // class sets itself.
  auto* own = c->AddPageOfClass<TLoggingPage>(item);
  auto* renamed = c->AddPageOfClass<TLoggingPage>(nullptr, "Другая");
  EXPECT_EQ(own->Owner(), c);
  EXPECT_EQ(TQXTreePageControl::PageItem(own)->GetParentItem(), item);
  EXPECT_EQ(dynamic_cast<TQXTreeItem*>(TQXTreePageControl::PageItem(own))->Caption(), "Общие");
  EXPECT_EQ(renamed->Caption, "Другая");
  EXPECT_EQ(dynamic_cast<TQXTreeItem*>(TQXTreePageControl::PageItem(renamed))->Caption(), "Другая");
  EXPECT_EQ(CurrentLayout(), d->ClientLayout());
  // The plain panel class is turned down with an exception; the template calls above pass a
  // property page class.
  EXPECT_THROW(c->AddPageOfClass(TQXPanel::StaticClass(), nullptr, ""), EQXException);

  // Selecting shows exactly that page.
  c->Tree()->SetSelected(TQXTreePageControl::PageItem(renamed));
  EXPECT_EQ(c->GetCurrentPage(), renamed);
  EXPECT_TRUE(renamed->Visible());
  EXPECT_FALSE(plain->Visible());
  EXPECT_FALSE(own->Visible());
  // Moves back from the selected third page to the first one in the tree and hides the page left
  // behind.
  c->SelectFirstPage();
  EXPECT_EQ(c->GetCurrentPage(), plain);
  EXPECT_TRUE(plain->Visible());
  EXPECT_FALSE(renamed->Visible());
  delete d;
}

// Walks the selection from nothing to a page, back to nothing and on to another page. The second
// empty step matters: the placeholder text and picture must return after a page has been shown,
// not just stand there at the start.
TEST_F(TreePageTest, TheBannerFollowsTheSelection) {
  auto* d = MakeDialog<TQXTreePageDialog>({50, 50, 550, 400});
  TQXTreePageControl* c = d->PageControl();
  Show(d);
  struct TCase {
    const char* select;  // nullptr: nothing
    const char* text;
    const char* image;
  };
  c->AddPage("Первая", "res>ok", nullptr);
  c->AddPage("Вторая", "res>apply", nullptr);
  const TCase cases[] = {{nullptr, "Страница не выбрана", "res>info"},
                         {"Вторая", "Вторая", "res>apply"},
                         {nullptr, "Страница не выбрана", "res>info"},
                         {"Первая", "Первая", "res>ok"}};
  for (const TCase& s : cases) {
    SCOPED_TRACE(s.text);
    c->Tree()->SetSelected(s.select == nullptr ? nullptr : c->Tree()->FindByCaption(s.select, nullptr));
    EXPECT_EQ(c->Banner()->Text()->Text(), s.text);
    TQXImageContainer* shown = c->Banner()->Image();
    if (s.select != nullptr) {
      // A copy of the item's picture.
      auto* item = dynamic_cast<TQXTreeItem*>(c->Tree()->FirstSelected());
      TQXImageContainer* source = item->GetImageContainer();
      // Both pictures must exist before they are compared: with one of them null, the check that
      // the pointers differ would pass without proving that a copy was made.
      ASSERT_NE(source->Image(), nullptr);
      ASSERT_NE(shown->Image(), nullptr);
      EXPECT_NE(shown->Image(), source->Image());
      EXPECT_EQ(shown->GetImageHeader().Width, source->GetImageHeader().Width);
      EXPECT_EQ(source->ImageName(), s.image);
    } else {
      EXPECT_EQ(shown->ImageName(), s.image);
      EXPECT_NE(shown->Image(), nullptr);
      EXPECT_EQ(c->GetCurrentPage(), nullptr);
      // With nothing selected no page may stay on view, so every control on the pages panel is
      // checked, not only the page selected before.
      for (int i = 0; i < c->PagesPanel()->ControlCount(); ++i) EXPECT_FALSE(c->PagesPanel()->Controls(i)->Visible());
    }
  }
  delete d;
}

// The same two pages are added twice, first side by side, then with the second under the first.
// Flat pages give whole-row selection, no lines or buttons and an indent of 0; one nested page is
// enough to turn all of that round, with an indent as wide as an image.
TEST_F(TreePageTest, FlatPagesKeepThePlainListAndNestedPagesShowATree) {
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested);
    auto* d = MakeDialog<TQXTreePageDialog>({50, 50, 550, 400});
    TQXTreePageControl* c = d->PageControl();
    TQXPanel* first = c->AddPage("Первая", "", nullptr);
    c->AddPage("Вторая", "", nested ? TQXTreePageControl::PageItem(first) : nullptr);
    Show(d);
    TQXTree* tree = c->Tree();
    EXPECT_EQ(tree->RowSelect(), !nested);
    EXPECT_EQ(tree->ShowLines(), nested);
    EXPECT_EQ(tree->ShowButtons(), nested);
    EXPECT_EQ(tree->Indent(), nested ? tree->ImageSize() : 0);
    EXPECT_EQ(c->GetCurrentPage(), first);
    // Only the nested pass demands an expanded first item; in the flat pass the item has no
    // children and the check passes either way.
    EXPECT_TRUE(TQXTreePageControl::PageItem(first)->Expanded() || !nested);
    delete d;
  }
}

// Three property pages in tree order A, B, C; the case hides B and may disable an Apply action.
TEST_F(TreePageTest, OnlyVisiblePagesLoadApplyAndBlock) {
  struct TCase {
    const char* name;
    bool hide_b;
    const char* disabled;  // the page whose Apply action is disabled, or nullptr
    bool hidden_action;    // hide the action instead of disabling it
    // Apply is expected to throw; applies is then empty, because no page may be applied at all.
    bool refused;
    std::vector<std::string> loads;
    // With C disabled this stays empty although A and B come first and are enabled: every visible
    // page is asked before the first one is applied, so a refusal leaves nothing half done.
    std::vector<std::string> applies;
  };
  const TCase cases[] = {
      {"all visible", false, nullptr, false, false, {"load A", "load B", "load C"}, {"apply A", "apply B", "apply C"}},
      {"B hidden and disabled", true, "B", false, false, {"load A", "load C"}, {"apply A", "apply C"}},
      {"C disabled", false, "C", false, true, {"load A", "load B", "load C"}, {}},
      {"C action hidden", false, "C", true, true, {"load A", "load B", "load C"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* d = MakeDialog<TQXTreePageDialog>({50, 50, 550, 400});
    TQXTreePageControl* pc = d->PageControl();
    std::vector<TLoggingPage*> pages;
    for (const char* caption : {"A", "B", "C"}) pages.push_back(pc->AddPageOfClass<TLoggingPage>(nullptr, caption));
    // Done before Show, since the pages load when the dialog is shown and a page hidden later
    // would already be in the log.
    if (c.hide_b) pc->SetPageVisible(pages[1], false);
    EXPECT_EQ(pc->IsPageVisible(pages[1]), !c.hide_b);
    if (c.disabled != nullptr) {
      // The page name doubles as an index: 'C' - 'A' is 2, the third page added. This holds only
      // while the captions are single letters in the order of adding.
      TQXAction* action = pages[c.disabled[0] - 'A']->ApplyAction();
      if (c.hidden_action)
        action->SetVisible(false);
      else
        action->SetEnabled(false);
    }
    // Drops whatever adding the pages may have logged, so that the comparison covers Show alone.
    log.clear();
    Show(d);
    EXPECT_EQ(log, c.loads);
    log.clear();
    if (c.refused) {
      try {
        d->ApplyAction()->Execute();
        // Reached only if Execute returns normally. An exception of another type is not caught
        // here and fails the test by itself.
        ADD_FAILURE() << "no refusal";
      } catch (const EQXException& e) {
        EXPECT_EQ(e.Message(), "Применение пока запрещено");
      }
      EXPECT_EQ(log, c.applies);
    } else {
      d->ApplyAction()->Execute();
      // Apply reloads the content afterwards.
      std::vector<std::string> expected = c.applies;
      // For the case with B hidden this gives apply A, apply C, load A, load C: all applying comes
      // before any reloading.
      expected.insert(expected.end(), c.loads.begin(), c.loads.end());
      EXPECT_EQ(log, expected);
    }
    // Apply keeps the dialog open, whether it went through or was refused.
    EXPECT_TRUE(d->Visible());
    delete d;
  }
}

// --- wizard ---

class TLoggingMasterPage : public TQXMasterPage {
  QX_CLASS(TLoggingMasterPage, TQXMasterPage)

public:
  explicit TLoggingMasterPage(TComponent* owner) : TQXMasterPage(owner) {}
  void PageEnter() override { g_log->push_back("enter " + Caption); }
  void PageLeave() override { g_log->push_back("leave " + Caption); }
};

// A wizard that walks a fixed list of pages. AddStep fills the list and GetNextPage, which the
// base wizard consults for Next, reads it; going back needs nothing here, as the base class keeps
// the history.
class TStepsWizard : public TQXMasterDialog {
  QX_CLASS(TStepsWizard, TQXMasterDialog)

public:
  explicit TStepsWizard(TComponent* owner) : TQXMasterDialog(owner) {}
  // Finds the current page in the list and returns the one after it. With steps p1, p2, p3: no
  // current page gives p1, p1 gives p2, and p3 gives null, which leaves Next disabled. An empty
  // list also gives null, so steps[0] is never read from it.
  TQXMasterPage* GetNextPage() override {
    if (steps.empty()) return nullptr;
    if (CurrentPage() == nullptr) return steps[0];
    auto it = std::find(steps.begin(), steps.end(), CurrentPage());
    // The test for end() has to come first, because moving an iterator past end() is undefined.
    return it == steps.end() || it + 1 == steps.end() ? nullptr : *(it + 1);
  }
  // Creates a page owned by the wizard and appends it, so the order of the calls is the order Next
  // follows. Caption and image are set before the page is handed to the wizard.
  TQXMasterPage* AddStep(const std::string& caption, const std::string& image) {
    auto* page = new TLoggingMasterPage(this);
    page->Caption = caption;
    page->ImageName = image;
    AddExistingPage(page);
    steps.push_back(page);
    return page;
  }
  std::vector<TQXMasterPage*> steps;
};

// Checks the base wizard's actions, button row and banner, then shows it without any override of
// GetNextPage.
TEST_F(TreePageTest, WizardParts) {
  auto* w = MakeDialog<TQXMasterDialog>({50, 50, 500, 380});
  EXPECT_EQ(w->GetCaptionContainer()->Text(), "Мастер");
  EXPECT_EQ(w->GetIconContainer()->ImageName(), "new");
  struct TCase {
    TQXAction* action;
    const char* caption;
    const char* hint;
    const char* image;
  };
  const TCase cases[] = {{w->BackAction(), "Назад", "Предыдущая страница", "left"},
                         {w->NextAction(), "Вперед", "Следующая страница", "right"},
                         {w->NextOrFinishAction(), "Далее", "Далее", "right"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->Hint(), c.hint);
    EXPECT_EQ(c.action->ImageName(), c.image);
    EXPECT_EQ(c.action->Category(), "");
  }
  // Back, Next, the filler, then the standard buttons.
  TQXLayout* row = w->ButtonLayout();
  EXPECT_EQ(row->GetItem(0).Item, w->BackButton());
  EXPECT_EQ(row->GetItem(1).Item, w->NextButton());
  EXPECT_NE(dynamic_cast<TQXLayout*>(row->GetItem(2).Item), nullptr);
  EXPECT_EQ(row->GetItem(3).Item, w->OkButton());
  EXPECT_EQ(w->BackButton()->Action(), w->BackAction());
  TQXImagePanel* banner = w->Banner();
  EXPECT_EQ(banner->Text()->Text(), "Мастер");
  EXPECT_EQ(banner->Text()->TextStyle().Bits(), 74u);
  EXPECT_EQ(banner->TextAlign(), itaLeft);
  EXPECT_EQ(banner->Constraints()->MinHeight(), 40);
  EXPECT_EQ(banner->Font()->Color(), clWhite);
  TQXMasterPage* page = w->AddPage("Шаг", "res>ok");
  EXPECT_EQ(page->Owner(), w);
  EXPECT_EQ(page->Parent(), w->PageControl());
  EXPECT_EQ(page->NextAction, w->NextAction());
  // A page can be built with no owner and then carries the default caption.
  EXPECT_EQ(TQXMasterPage(nullptr).Caption, "Страница");

  // The base wizard has no next page: nothing is entered, Back and Next stay hidden.
  Show(w);
  EXPECT_EQ(w->CurrentPage(), nullptr);
  EXPECT_FALSE(w->BackButton()->Visible());
  EXPECT_FALSE(w->NextButton()->Visible());
  EXPECT_EQ(w->PageControl()->GetActivePage(), nullptr);
  delete w;
}

// Plays one session of Next and Back over three steps. Next adds the page being left to the
// history; Back takes the last entry off and returns to it without recording the page it leaves.
TEST_F(TreePageTest, WizardHistoryWithBackAndNext) {
  auto* w = MakeDialog<TStepsWizard>({50, 50, 500, 380});
  TQXMasterPage* p1 = w->AddStep("Первый", "res>ok");
  TQXMasterPage* p2 = w->AddStep("Второй", "res>apply");
  TQXMasterPage* p3 = w->AddStep("Третий", "res>cancel");
  enum TStep { kShow, kNext, kBack };
  struct TCase {
    TStep step;
    TQXMasterPage* current;
    std::vector<TQXMasterPage*> history;
    bool back_enabled, next_enabled;
    std::vector<std::string> log;
  };
  // Each row starts from the state the row before left, so rows cannot be reordered or run alone.
  // In the last one Back runs with an empty history: the page stays p1 and nothing is entered or
  // left.
  const TCase cases[] = {
      {kShow, p1, {}, false, true, {"enter Первый"}},
      {kNext, p2, {p1}, true, true, {"leave Первый", "enter Второй"}},
      {kNext, p3, {p1, p2}, true, false, {"leave Второй", "enter Третий"}},
      {kBack, p2, {p1}, true, true, {"leave Третий", "enter Второй"}},
      {kBack, p1, {}, false, true, {"leave Второй", "enter Первый"}},
      {kBack, p1, {}, false, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.current->Caption + " after step " + std::to_string(c.step));
    log.clear();
    if (c.step == kShow)
      Show(w);
    else
      (c.step == kNext ? w->NextButton() : w->BackButton())->Action()->Execute();
    EXPECT_EQ(w->CurrentPage(), c.current);
    EXPECT_EQ(w->History(), c.history);
    EXPECT_EQ(w->PageControl()->GetActivePage(), c.current);
    EXPECT_TRUE(c.current->Visible());
    EXPECT_EQ(w->Banner()->Text()->Text(), c.current->Caption);
    EXPECT_EQ(w->Banner()->Image()->ImageName(), c.current->ImageName);
    EXPECT_TRUE(w->BackButton()->Visible());
    EXPECT_TRUE(w->NextButton()->Visible());
    EXPECT_EQ(w->BackAction()->Enabled(), c.back_enabled);
    EXPECT_EQ(w->NextAction()->Enabled(), c.next_enabled);
    EXPECT_EQ(log, c.log);
  }
  delete w;
}

TEST_F(TreePageTest, NextOrFinishGoesOnThenFinishes) {
  auto* w = MakeDialog<TStepsWizard>({50, 50, 500, 380});
  w->AddStep("Первый", "res>ok");
  TQXMasterPage* last = w->AddStep("Второй", "res>ok");
  // Stays -1 if the queued steps never run, which tells that failure apart from a wrong state,
  // stored as 0.
  int on_last = -1;
  // Queued before ShowModal, which does not return until the wizard is finished. The first Execute
  // must move to the last page with the modal result still 0; the second, finding no next page,
  // ends the dialog with 1. The locals captured by reference outlive the steps, since ShowModal is
  // still running then.
  later->Run([&] {
    w->NextOrFinishAction()->Execute();
    on_last = w->CurrentPage() == last && w->ModalResult() == 0;
    w->NextOrFinishAction()->Execute();
  });
  EXPECT_EQ(w->ShowModal(), 1);
  EXPECT_EQ(on_last, 1);
  delete w;
}

// One picture: a tree-page dialog with nested pages on the left, a wizard on its second page on
// the right.
TEST_F(TreePageTest, PictureOfATreePageDialogAndAWizard) {
  // This dialog ends at x 410 and the wizard starts at 420, so neither covers the other in the
  // picture.
  auto* d = MakeDialog<TQXTreePageDialog>({10, 10, 410, 330});
  d->SetPosition(4);
  d->GetCaptionContainer()->SetText("Параметры");
  TQXTreePageControl* c = d->PageControl();
  auto* general = c->AddPageOfClass<TLoggingPage>(nullptr, "Общие");
  // Uses the page's own layout if it has one and opens a column otherwise; the controls created
  // next then land on this page.
  SetCurrentLayout(general->OwnLayout() != nullptr ? general->OwnLayout() : OpenLayout(general, lkColumn, 10, -1));
  CreateEdit("Имя", 0)->SetTextSilently("Склад");
  CreateCheckBox("Показывать итоги", nullptr)->SetChecked(true);
  CreateSpinEdit("Строк", 0)->SetValue(25);
  auto* view = c->AddPageOfClass<TLoggingPage>(TQXTreePageControl::PageItem(general), "Вид");
  view->ImageName = "res>apply";
  c->AddPageOfClass<TLoggingPage>(TQXTreePageControl::PageItem(general), "Печать");
  c->AddPage("Доступ", "res>info", nullptr);
  // Leaves the page's layout again, as the controls made for it are complete.
  SetCurrentLayout(d->ClientLayout());
  Show(d);

  auto* w = MakeDialog<TStepsWizard>({420, 40, 770, 340});
  w->SetPosition(4);
  w->AddStep("Выбор источника", "res>ok");
  TQXMasterPage* second = w->AddStep("Параметры загрузки", "res>apply");
  w->AddStep("Готово", "res>ok");
  SetCurrentLayout(OpenLayout(second, lkColumn, 10, -1));
  CreateEdit("Файл", 1)->SetTextSilently("/data/import.csv");
  CreateComboBox("Кодировка", 0, nullptr)->Text()->SetText("UTF-8");
  SetCurrentLayout(w->ClientLayout());
  Show(w);
  // Show enters the first step, so one Next brings up the page filled in above.
  w->NextAction()->Execute();
  Application->ProcessMessages();
  ASSERT_EQ(w->CurrentPage(), second);
  // Repaints once the page change has been processed, then lets the messages run, so that the
  // screenshot shows the finished state.
  host->Repaint();
  Application->ProcessMessages();
  ASSERT_TRUE(SaveWindowScreenshot(host.get(), TestOutputDir() + "/tree_page_dialog_and_wizard.png"));
  delete w;
  delete d;
}

}  // namespace
}  // namespace qx
