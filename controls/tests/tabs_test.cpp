// Tabs and pages: children sorted into tabs and pages, the active page, automatic tabs, removal of
// the active page, the update lock, moving pages, arrow keys between tabs, the strip and the
// stored "Selected" flag.
#include <gtest/gtest.h>

#include "controls/core/size_editor.h"
#include "controls/images/image_manager.h"
#include "controls/widgets/tabs.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// These tests put a real tab control or page control on a shown form, change it through its
// methods, posted keys or the mouse, and read back indices, page visibility, focus and pixels.
// Make hooks the change counter before the control has any child, so the switch caused by the
// first tab or page is counted too. Tabs come either from AddTab, which also makes the page, or
// from pages alone once a panel gets the control as its parent. One test needs no form and checks
// what a single tab writes to a record and reads back.
class TabsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ImageManInitialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, 420, 300);
  }
  // Takes SetUp down in reverse: the form goes first with the controls it owns, the messages left
  // over are pumped, and the image manager is finalised last, after its users are gone.
  void TearDown() override {
    SizeEditors().Clear();
    form.reset();
    Application->ProcessMessages();
    ImageManFinalize();
  }

  // The form owns the control, so tests never delete it. The bounds give a 300 by 200 client, the
  // size the layout test counts with.
  template <class T>
  T* Make() {
    auto* control = new T(form.get());
    control->SetBounds(10, 10, 300, 200);
    control->SetParent(form.get());
    control->OnChange = [this](TObject*) { ++changes; };
    form->Show();
    return control;
  }
  // Setting the parent is what makes the panel a page. The owner stays the form, which matters
  // where a test counts the components of the control.
  TQXCustomPanel* AddPage(TQXTabControl* control) {
    auto* page = new TQXCustomPanel(form.get());
    page->SetParent(control);
    return page;
  }
  // Gives one flag per page in index order, so a comparison also catches two pages shown at once
  // or none.
  static std::vector<bool> Visibility(TQXTabControl* control) {
    std::vector<bool> v;
    for (int32_t i = 0; i < control->GetPageCount(); ++i) v.push_back(control->GetPage(i)->Visible());
    return v;
  }

  std::unique_ptr<TForm> form;
  int changes = 0;
};

TEST_F(TabsTest, FirstChildBecomesActiveAndChildrenAreSorted) {
  auto* tabs = Make<TQXTabControl>();
  TQXTab* a = tabs->AddTab("Общие", "");
  EXPECT_EQ(tabs->TabIndex(), 0);
  // Going from no active tab to tab 0 counts as a change. The next two tabs leave the active one
  // alone, so MakeActive below brings the count to 2.
  EXPECT_EQ(changes, 1);
  TQXTab* b = tabs->AddTab("Доступ", "");
  TQXTab* c = tabs->AddTab("Журнал", "");
  EXPECT_EQ(tabs->GetTabCount(), 3);
  EXPECT_EQ(tabs->GetPageCount(), 3);
  EXPECT_EQ(Visibility(tabs), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(a->IsActive());
  EXPECT_TRUE(a->TabStop());
  EXPECT_FALSE(b->TabStop());
  EXPECT_EQ(c->GetIndex(), 2);
  EXPECT_EQ(c->GetPage(), tabs->GetPage(2));
  c->MakeActive();
  EXPECT_EQ(Visibility(tabs), (std::vector<bool>{false, false, true}));
  // The mask picks the selected bit out of the skin state, whose other bits may differ.
  EXPECT_EQ(c->SkinState() & kSkinSelected, kSkinSelected);
  EXPECT_EQ(a->SkinState() & kSkinSelected, 0);
  EXPECT_EQ(changes, 2);
  // A tab control without automatic tabs keeps its tabs when a page goes.
  delete tabs->GetPage(0);
  EXPECT_EQ(tabs->GetTabCount(), 3);
  // The index keeps counting tabs: two pages are left, but with three tabs it stays at 2.
  EXPECT_EQ(tabs->TabIndex(), 2);
}

TEST_F(TabsTest, StripTabsAndPagesAreLaidOut) {
  auto* tabs = Make<TQXTabControl>();
  tabs->AddTab("Один", "res>info");
  for (const char* caption : {"Два", "Три"}) tabs->AddTab(caption, "");
  Application->ProcessMessages();
  // Pages made for tabs are plain client panels.
  auto* page = dynamic_cast<TQXPanel*>(tabs->GetPage(0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->FrameWidth(), 0);
  EXPECT_EQ(page->Color(), 15790320);
  // Tabs start 2 pixels in and follow each other without a gap, so x carries the right edge of one
  // tab to the left edge of the next.
  int32_t x = 2;
  int32_t sum = 2;
  for (int32_t i = 0; i < 3; ++i) {
    TQXTab* tab = tabs->GetTab(i);
    EXPECT_EQ(tab->Left(), x) << i;
    EXPECT_EQ(tab->Top(), 2);
    EXPECT_EQ(tab->Width(), tab->GetMinSize().cx);
    EXPECT_GT(tab->Width(), 8);
    x += tab->Width();
    sum += tab->GetMinSize().cx;
  }
  EXPECT_EQ(tabs->StripHeight(), 22);
  EXPECT_EQ(tabs->TabsRect(), (TRect{0, 0, 300, 22}));
  // The 22 pixel strip is cut off the top of the 200 pixel height, and the pages get the rest.
  EXPECT_EQ(tabs->PagesRect(), (TRect{0, 22, 300, 200}));
  EXPECT_EQ(tabs->GetPage(0)->BoundsRect(), tabs->GetInnerRect());
  EXPECT_GE(tabs->GetContentExtent().cx, sum);
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(form.get(), pixels));
  EXPECT_TRUE(pixels.SaveToPngFile(TestOutputDir() + "/tabs.png"));
  // The first tab's picture (a blue sign) stands left of its caption.
  TQXTab* first = tabs->GetTab(0);
  const TRect image = first->ImageRect();
  ASSERT_GT(image.Right - image.Left, 0);
  EXPECT_LE(image.Right, first->TextRect().Left);
  int blue = 0;
  for (int py = image.Top; py < image.Bottom; ++py)
    for (int px = image.Left; px < image.Right; ++px) {
      // ImageRect is relative to the tab but the grab is relative to the form, so both offsets are
      // added: with the control at 10 and the tab at 2, column 0 of the tab is column 12 of the
      // picture.
      const uint32_t c =
          ColorToRGB(pixels.Canvas()->Pixel(first->Left() + tabs->Left() + px, first->Top() + tabs->Top() + py));
      // Greys and white have equal red and blue, so they can't pass both limits; only clearly blue
      // pixels count.
      if (GetBValue(c) > 150 && GetRValue(c) < 100) ++blue;
    }
  EXPECT_GT(blue, 10);
}

TEST_F(TabsTest, PageControlRemovingTheActiveLastPage) {
  auto* pages = Make<TQXPageControl>();
  for (int i = 0; i < 3; ++i) AddPage(pages);
  EXPECT_EQ(pages->GetTabCount(), 3);
  // A page control keeps a tab for each page but gives the strip no height.
  EXPECT_EQ(pages->StripHeight(), 0);
  pages->SetTabIndex(2);
  // Adding the first page and setting the index have already reported changes; from here only the
  // removal counts.
  changes = 0;
  delete pages->GetPage(2);
  // Index 2 no longer exists, so the last remaining page takes over, without a call to OnChange.
  EXPECT_EQ(pages->TabIndex(), 1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Visibility(pages), (std::vector<bool>{false, true}));
  EXPECT_EQ(pages->GetActivePage(), pages->GetPage(1));
}

TEST_F(TabsTest, AutomaticTabsFollowThePages) {
  auto* tabs = Make<TQXTabControl>();
  // Set before the first page is added, so that each page below brings its own tab.
  tabs->SetAutoCreateTabs(true);
  std::vector<TControl*> inserted;
  tabs->OnControlInserted = [&](TObject*, TControl* c) { inserted.push_back(c); };
  TQXCustomPanel* first = AddPage(tabs);
  TQXCustomPanel* middle = AddPage(tabs);
  AddPage(tabs);
  ASSERT_EQ(tabs->GetTabCount(), 3);
  EXPECT_EQ(inserted.size(), 6u);  // each page and its tab
  EXPECT_EQ(tabs->GetActivePage(), first);
  TQXTab* first_tab = tabs->GetTab(0);
  TQXTab* last_tab = tabs->GetTab(2);
  // The pages belong to the form, so this count holds the tabs but not the pages. Deleting a page
  // can lower it only through the tab that goes with it.
  const int owned = tabs->ComponentCount();
  delete middle;
  // The middle tab is freed (it leaves its owner), the others stay.
  EXPECT_EQ(tabs->ComponentCount(), owned - 1);
  ASSERT_EQ(tabs->GetTabCount(), 2);
  EXPECT_EQ(tabs->GetTab(0), first_tab);
  EXPECT_EQ(tabs->GetTab(1), last_tab);
  EXPECT_EQ(tabs->TabIndex(), 0);
  EXPECT_EQ(tabs->GetActivePage(), first);
}

TEST_F(TabsTest, SwitchInsideTheUpdateLockShowsAtTheEnd) {
  auto* tabs = Make<TQXTabControl>();
  tabs->AddTab("А", "");
  tabs->AddTab("Б", "");
  tabs->BeginUpdate();
  tabs->SetTabIndex(1);
  // The index is already 1, but the pages on show change only when the lock is released.
  EXPECT_EQ(Visibility(tabs), (std::vector<bool>{true, false}));
  tabs->EndUpdate();
  EXPECT_EQ(Visibility(tabs), (std::vector<bool>{false, true}));
}

TEST_F(TabsTest, MovingThePageTakesItsTabAndTheActiveIndex) {
  auto* tabs = Make<TQXTabControl>();
  TQXTab* a = tabs->AddTab("А", "");
  TQXTab* b = tabs->AddTab("Б", "");
  TQXTab* c = tabs->AddTab("В", "");
  TControl* page_a = tabs->GetPage(0);
  // Moving from 0 to 2 shifts the others down by one: a, b, c becomes b, c, a. The active index
  // goes with the page, from 0 to 2, instead of staying on the place.
  tabs->MovePage(page_a, 2);
  EXPECT_EQ(tabs->GetPage(2), page_a);
  EXPECT_EQ(tabs->GetTab(2), a);
  EXPECT_EQ(tabs->GetTab(0), b);
  EXPECT_EQ(tabs->GetTab(1), c);
  EXPECT_EQ(tabs->TabIndex(), 2);
  EXPECT_TRUE(a->IsActive());
}

TEST_F(TabsTest, ArrowKeysWrapAroundTheTabs) {
  auto* tabs = Make<TQXTabControl>();
  TQXTab* first = tabs->AddTab("Первая", "");
  tabs->AddTab("Вторая", "");
  TQXTab* last = tabs->AddTab("Третья", "");
  uint16_t parent_key = 0;
  // Records keys that reach the tab control itself, showing that an arrow pressed in a focused tab
  // is passed on to its parent.
  tabs->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { parent_key = key; };
  first->SetFocus();
  ASSERT_EQ(GetFocus(), first->Handle());
  SendKey(VK_LEFT);
  EXPECT_EQ(GetFocus(), last->Handle());
  EXPECT_TRUE(last->IsActive());  // the focus makes it active
  EXPECT_EQ(parent_key, VK_LEFT);
  SendKey(VK_RIGHT);
  EXPECT_EQ(GetFocus(), first->Handle());
  EXPECT_TRUE(first->IsActive());
  // A click focuses the tab, which switches the page.
  SendMouse(tabs->GetTab(1), maClick, {5, 5});
  EXPECT_TRUE(tabs->GetTab(1)->IsActive());
  EXPECT_EQ(tabs->GetActivePage(), tabs->GetPage(1));
}

TEST_F(TabsTest, SelectedIsStoredOnlyWhenSet) {
  TQXTab tab(nullptr);
  // The modify flags decide what the text and the image save; without them the caption and picture
  // would be missing from the records.
  tab.Text()->SetModifyFlags(kTextModifyText);
  tab.Text()->SetText("Журнал");
  tab.Image()->SetModifyFlags(kImageModifyImage);
  tab.Image()->SetImageName("res>folder");
  TObjMaker plain = TObjMaker::CreateNew();
  tab.SaveToRecord(plain);
  tab.SetSelected(true);
  TObjMaker marked = TObjMaker::CreateNew();
  tab.SaveToRecord(marked);
  TQXTab back(nullptr);
  back.LoadFromRecord(marked);
  EXPECT_TRUE(back.Selected());
  // Caption and picture are kept with the tab.
  EXPECT_EQ(back.Text()->Text(), "Журнал");
  EXPECT_FALSE(back.Image()->IsEmpty());
  // Loaded over a tab that is already selected: a record without the value must reset the flag,
  // not leave it as it was.
  back.LoadFromRecord(plain);
  EXPECT_FALSE(back.Selected());
  EXPECT_EQ(TComponentSaver(plain).ReadValue("Selected"), nullptr);
  EXPECT_NE(TComponentSaver(marked).ReadValue("Selected"), nullptr);
}

}  // namespace
}  // namespace qx
