// The tool-bar page over the session's own bars: which tools are available and where they stand
// in the tree, putting tools on a bar and taking them off, and making, editing and deleting bars.
// Picture: toolbars_page.png (the page with two bars).
#include "admin/toolbars_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin/app_options.h"
#include "controls/core/actions.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/tests/designer_fixture.h"
#include "runtime/client/session_toolbars.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

std::string Caption(TQXCustomTreeItem* item) {
  auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
  return tree_item != nullptr ? tree_item->Caption() : std::string();
}

// The captions from the top of the tree down to the item.
Names PathOf(TQXCustomTreeItem* item) {
  Names path;
  for (TQXCustomTreeItem* at = item; at != nullptr; at = at->GetParentItem()) path.insert(path.begin(), Caption(at));
  return path;
}

class ToolbarsPageTest : public DesignerFormsFixture {
protected:
  void SetUp() override {
    AppOptionPanelClassesInitialize();
    DesignerFormsFixture::SetUp();
    StartDesigner();
    later_ = new TLater(app_->MainForm());
    later_->SetBounds(0, 0, 1, 1);
    later_->SetParent(app_->MainForm());
    holder_ = std::make_unique<TComponent>(nullptr);
    nested_ = TQXAction::CreateCategorized(holder_.get(), "Отчёты \\ Продажи", "Выручка", "", "", [](TObject*) {});
    bare_ = TQXAction::CreateCategorized(holder_.get(), "", "Без места", "", "", [](TObject*) {});
    Session()->AddToolbarActions({nested_, bare_});
    page_ = std::make_unique<TToolbarsPropPanel>(nullptr);
    page_->SetParent(app_->GetMainPanel());
    page_->SetBounds(0, 0, 700, 420);
    ASSERT_TRUE(page_->LoadValues());
  }
  void TearDown() override {
    page_.reset();
    holder_.reset();
    DesignerFormsFixture::TearDown();
    AppOptionPanelClassesFinalize();
  }
  TSCToolbarManager* Manager() const { return Session()->ToolbarManager(); }
  TSCTBTool* ToolOf(TQXAction* action) const {
    for (int i = 0; i < Manager()->ToolCount(); ++i)
      if (auto* tool = dynamic_cast<TActionTool*>(Manager()->GetTool(i)); tool != nullptr && tool->Action() == action)
        return tool;
    return nullptr;
  }
  TSCTBTool* Spacer() const { return TSCTBTool::FindTool(Manager()->Tools(), kSpacerToolId); }
  // The available items that carry the tool.
  std::vector<TQXCustomTreeItem*> ItemsOf(TSCTBTool* tool) const {
    std::vector<TQXCustomTreeItem*> found;
    for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(page_->AvailableTree()->AllItems()))
      if (TToolbarsPropPanel::ItemTool(item) == tool) found.push_back(item);
    return found;
  }
  Names BarCaptions() const {
    Names names;
    TQXTree* tree = page_->ToolbarTree();
    for (int i = 0; i < tree->Items()->Count(); ++i) names.push_back(Caption(tree->Items()->GetItem(i)));
    return names;
  }
  // A bar through the page's "add" with the dialog answered by the handler.
  void AddBar(const std::string& name, bool confirm) {
    later_->Run([this, name, confirm] {
      auto* shown = FindModal<TToolbarPropDialog>(app_->MainForm());
      if (shown == nullptr) return;
      shown->NameEdit()->Text()->SetText(name);
      if (confirm)
        shown->OkAction()->Execute();
      else
        shown->SetModalResult(2);
    });
    page_->AddBarAction()->Execute();
  }
  void Put(TSCTBTool* tool) {
    std::vector<TQXCustomTreeItem*> items = ItemsOf(tool);
    ASSERT_FALSE(items.empty());
    page_->AvailableTree()->SetSelected(items[0]);
    ASSERT_TRUE(page_->AddToBarAction()->Enabled());
    page_->AddToBarAction()->Execute();
  }

  std::unique_ptr<TComponent> holder_;
  TQXAction* nested_ = nullptr;
  TQXAction* bare_ = nullptr;
  std::unique_ptr<TToolbarsPropPanel> page_;
};

TEST_F(ToolbarsPageTest, ToolsStandUnderTheirCategoryPathAndOnlyFreeOnesAreAvailable) {
  struct Case {
    const char* what;
    TSCTBTool* tool;
    Names path;
  } cases[] = {
      {"one backslash: two levels", ToolOf(nested_), {"Отчёты", "Продажи", "Выручка"}},
      {"no category", ToolOf(bare_), {"[Без категории]", "Без места"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.tool, nullptr);
    std::vector<TQXCustomTreeItem*> items = ItemsOf(c.tool);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(PathOf(items[0]), c.path);
    EXPECT_EQ(dynamic_cast<TQXTreeItem*>(items[0]->GetParentItem())->GetImageContainer()->ImageName(), "res>folder");
  }
  // The spacer always is offered.
  EXPECT_EQ(ItemsOf(Spacer()).size(), 1u);
}

TEST_F(ToolbarsPageTest, PuttingAndRemovingTools) {
  AddBar("Вторая", true);
  ASSERT_EQ(Manager()->ToolbarCount(), 2);
  TSCToolbar* second = Manager()->GetToolbar(1);
  ASSERT_EQ(page_->ChosenToolbar(), second);

  struct Case {
    const char* what;
    TSCTBTool* tool;
    int times;
    bool stays_available;
  } cases[] = {
      {"a spacer: still available, on the bar twice", Spacer(), 2, true},
      {"an action tool: leaves the list", ToolOf(nested_), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = second->LinkCount();
    for (int i = 0; i < c.times; ++i) Put(c.tool);
    EXPECT_EQ(second->LinkCount(), before + c.times);
    EXPECT_EQ(ItemsOf(c.tool).empty(), !c.stays_available);
    // The new link's item is the last one, selected.
    TQXCustomTreeItem* last = page_->ToolbarTree()->Items()->GetItem(page_->ToolbarTree()->Items()->Count() - 1);
    EXPECT_EQ(TToolbarsPropPanel::ItemLink(last), second->GetLink(second->LinkCount() - 1));
    EXPECT_EQ(page_->ToolbarTree()->GetSelected(), last);
  }
  // A spacer also goes on another bar.
  page_->ToolbarCombo()->SetItemIndex(0);
  page_->FillToolbarTree();
  const int first_links = Manager()->GetToolbar(0)->LinkCount();
  Put(Spacer());
  EXPECT_EQ(Manager()->GetToolbar(0)->LinkCount(), first_links + 1);
  EXPECT_EQ(Spacer()->LinkCount(), 3);

  // The action tool taken off comes back under its path, selected.
  page_->ToolbarCombo()->SetItemIndex(1);
  page_->FillToolbarTree();
  EXPECT_EQ(BarCaptions().back(), "Выручка");
  TQXTree* bar_tree = page_->ToolbarTree();
  bar_tree->SetSelected(bar_tree->Items()->GetItem(bar_tree->Items()->Count() - 1));
  ASSERT_TRUE(page_->RemoveFromBarAction()->Enabled());
  page_->RemoveFromBarAction()->Execute();
  EXPECT_EQ(ToolOf(nested_)->LinkCount(), 0);
  std::vector<TQXCustomTreeItem*> back = ItemsOf(ToolOf(nested_));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(PathOf(back[0]), (Names{"Отчёты", "Продажи", "Выручка"}));
  EXPECT_EQ(page_->AvailableTree()->GetSelected(), back[0]);
  EXPECT_EQ(BarCaptions().size(), 2u);  // the two spacers
  EXPECT_EQ(second->LinkCount(), 2);
}

TEST_F(ToolbarsPageTest, BarsMadeEditedCancelledAndDeletedToTheLast) {
  // Cancelled: nothing made.
  AddBar("Отменённая", false);
  EXPECT_EQ(Manager()->ToolbarCount(), 1);
  EXPECT_EQ(page_->ToolbarCombo()->GetItems()->Count(), 1);

  AddBar("Новая", true);
  ASSERT_EQ(Manager()->ToolbarCount(), 2);
  EXPECT_EQ(Manager()->GetToolbar(1)->Caption, "Новая");
  EXPECT_EQ(page_->ToolbarCombo()->GetItemIndex(), 1);
  EXPECT_EQ(page_->ToolbarCombo()->GetText(), "Новая");
  Put(ToolOf(bare_));

  // Edited: renamed, the same entry chosen again.
  later_->Run([this] {
    auto* shown = FindModal<TToolbarPropDialog>(app_->MainForm());
    if (shown == nullptr) return;
    EXPECT_EQ(shown->NameEdit()->Text()->Text(), "Новая");
    shown->NameEdit()->Text()->SetText("Своя");
    shown->AutoHideCheck()->SetChecked(true);
    shown->OkAction()->Execute();
  });
  page_->EditBarAction()->Execute();
  EXPECT_EQ(Manager()->GetToolbar(1)->Caption, "Своя");
  EXPECT_TRUE(Manager()->GetToolbar(1)->AutoHide);
  EXPECT_EQ(page_->ToolbarCombo()->GetItemIndex(), 1);

  page_->Show();
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(page_.get(), TestOutputDir() + "/toolbars_page.png"));

  // Deleted after the question, one after the other: the tool of a deleted bar is free again.
  struct Case {
    const char* what;
    int index_after;
  } cases[] = {{"the second: the first chosen", 0}, {"the last: nothing left", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBoxAnswer box;
    box.Result = mrYes;
    later_->Run([&box] { box.Answer(); });
    page_->DeleteBarAction()->Execute();
    EXPECT_EQ(box.Shown, 1);
    EXPECT_EQ(box.Caption, "Удаление панели");
    EXPECT_EQ(box.Text, "Продолжить?");
    EXPECT_EQ(page_->ToolbarCombo()->GetItemIndex(), c.index_after);
  }
  EXPECT_EQ(Manager()->ToolbarCount(), 0);
  EXPECT_EQ(page_->ToolbarCombo()->GetItems()->Count(), 0);
  EXPECT_EQ(page_->ToolbarTree()->Items()->Count(), 0);
  EXPECT_FALSE(page_->EditBarAction()->Enabled());
  EXPECT_FALSE(page_->DeleteBarAction()->Enabled());
  EXPECT_FALSE(page_->AddToBarAction()->Enabled());
  EXPECT_TRUE(page_->AddBarAction()->Enabled());
  EXPECT_EQ(ItemsOf(ToolOf(bare_)).size(), 1u);
}

}  // namespace
}  // namespace qx::test
