// The application options: which pages the dialog shows for which user and in which order, the
// one dialog at a time that its action allows, and the page of the application's actions with its
// grouping by category and its "Исполнить". Picture: app_options_action_list.png.
#include "admin/app_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/desktop_options.h"
#include "admin/screen_shot.h"
#include "admin/toolbars_page.h"
#include "controls/core/actions.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/script/design_menu_edit.h"
#include "forms/tests/designer_fixture.h"
#include "platform/ui/menus.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// Checks the options dialog from three sides: which pages it offers to a designer or a user, how
// its plugin keeps it to a single instance, and how the action page lists and runs actions. The
// helpers turn page and action trees into plain lists of names, so that expectations are written
// as data. The dialog is mostly built directly and filled by BeforeShow without being shown. Page
// classes come from a registry that outlives a session, so the page test empties it for each case.
class AppOptionsTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    AppOptionsInitialize();
  }
  // The reverse of registration: the fixture is taken down first, and the options' registration is
  // undone only when nothing of the session uses it.
  void TearDown() override {
    DesignerFormsFixture::TearDown();
    AppOptionsFinalize();
  }
  TAppOptionsPlugin* Plugin() const {
    return dynamic_cast<TAppOptionsPlugin*>(app_->FindPlugin(TAppOptionsPlugin::StaticClass()));
  }
  // The pages of the dialog as their classes, in the page tree's order.
  static Names PageClasses(TAppOptionsDialog& dialog) {
    // Only top-level items are read. Each is turned into its page, and the page's class name
    // stands for it in the expectations.
    Names names;
    TQXTreeItemList* top = dialog.PageControl()->Tree()->Items();
    for (int32_t i = 0; i < top->Count(); ++i)
      names.push_back(TQXTreePageControl::ItemPage(top->GetItem(i))->ClassName());
    return names;
  }
  // A cell of another type or without a text reads as an empty string, so the callers cannot tell
  // a missing text from an empty one.
  static std::string Text(TQXCustomTreeItem* item, int32_t column) {
    auto* value = dynamic_cast<TQXItemValue*>(item->GetValue(column));
    return value != nullptr && value->TextIfAny() != nullptr ? value->TextIfAny()->Text() : std::string();
  }
  // The top-level items with the caption.
  static std::vector<TQXCustomTreeItem*> TopItems(TQXTree* tree, const std::string& caption) {
    // Returns every match and not just the first, because the tests have to prove that a category
    // text has exactly one item. The empty caption is a valid search too.
    std::vector<TQXCustomTreeItem*> found;
    for (int32_t i = 0; i < tree->Items()->Count(); ++i)
      if (Text(tree->Items()->GetItem(i), 0) == caption) found.push_back(tree->Items()->GetItem(i));
    return found;
  }
  static Names Children(TQXCustomTreeItem* item) {
    Names names;
    for (int32_t i = 0; i < item->GetChildCount(); ++i) names.push_back(Text(item->Children()->GetItem(i), 0));
    return names;
  }
  // The action must not be null: a category's item also answers null and would match. The loop
  // runs over its own copy of the item list.
  static TQXCustomTreeItem* ItemOfAction(TQXTree* tree, TQXCustomAction* action) {
    for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(tree->AllItems()))
      if (TActionListPropPanel::ItemAction(item) == action) return item;
    return nullptr;
  }
};

// Pages are registered in a scrambled order and must come out sorted by class name, with those the
// current user may not see left out.
TEST_F(AppOptionsTest, TheDialogShowsTheAvailablePagesInClassNameOrder) {
  struct Case {
    const char* what;
    bool designer;
    bool other_pages;
    Names pages;
  } cases[] = {
      {"every page available", true, true,
       {"TActionListPropPanel", "TDesignMenuEditPropPanel", "TDesktopAppOptPanel", "TScreenShotPropPanel",
        "TToolbarsPropPanel"}},
      {"a user: the designer's pages left out", false, true,
       {"TDesktopAppOptPanel", "TScreenShotPropPanel", "TToolbarsPropPanel"}},
      {"a user and only the designer's pages: none", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Page registrations are not tied to a session, so without this reset the third case would
    // still have the pages registered by the first two.
    AppOptionPanelClassesFinalize();
    AppOptionPanelClassesInitialize();
    // Registered out of order: the registry's order is the only one.
    if (c.other_pages) {
      RegisterAppOptionPanelClass<TToolbarsPropPanel>();
      RegisterAppOptionPanelClass<TDesktopAppOptPanel>();
    }
    // This brings in the menu page, the one expected class that the test does not register by
    // name.
    DesignMenuEditInitialize();
    if (c.other_pages) RegisterAppOptionPanelClass<TScreenShotPropPanel>();
    // Registered in every case, the user's included, so its absence there shows that the dialog
    // left it out and not that it was missing from the registry.
    RegisterAppOptionPanelClass<TActionListPropPanel>();
    if (c.designer)
      StartDesigner();
    else
      StartUser();
    std::unique_ptr<TAppOptionsDialog> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new TAppOptionsDialog(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    // Called directly: it fills the page tree, and the test needs no visible window for that.
    dialog->BeforeShow();
    EXPECT_EQ(PageClasses(*dialog), c.pages);
    // The dialog goes before its session ends, and the next case starts with neither.
    dialog.reset();
    app_->EndSession();
  }
}

// The plugin remembers its dialog and keeps its action disabled while that dialog lives, which is
// what makes a second press harmless.
TEST_F(AppOptionsTest, OnlyOneDialogOpensAndTheShortcutIsIdleWhileItLives) {
  StartDesigner();
  TAppOptionsPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->OptionsAction()->Name(), "A373F3C3372C24C33A15817F12858C696");
  EXPECT_EQ(plugin->OptionsAction()->Caption(), "Настройка приложения");
  const TShortCut keys = ShortCut('O', {ssCtrl, ssAlt});
  EXPECT_EQ(plugin->OptionsAction()->ShortCut(), keys);

  // Goes through the application's action list, as a key press would. The result tells whether an
  // action took the shortcut.
  EXPECT_TRUE(app_->GetActionList()->ExecuteShortCut(keys, nullptr));
  TAppOptionsDialog* first = plugin->Dialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Parent(), app_->GetMainPanel());
  EXPECT_FALSE(plugin->OptionsAction()->Enabled());
  EXPECT_FALSE(app_->GetActionList()->ExecuteShortCut(keys, nullptr)) << "the second press does nothing";
  EXPECT_EQ(plugin->Dialog(), first);

  // Deleted from outside, without any call to the plugin, which still has to notice: its pointer
  // becomes null and the action is enabled again.
  delete first;
  EXPECT_EQ(plugin->Dialog(), nullptr);
  EXPECT_TRUE(plugin->OptionsAction()->Enabled());
  EXPECT_TRUE(app_->GetActionList()->ExecuteShortCut(keys, nullptr)) << "a new dialog once the first is gone";
  EXPECT_NE(plugin->Dialog(), nullptr);
}

// Adds four actions in three categories, one of them empty, and opens the dialog on them. Each
// action records that it ran and for which target.
class ActionListTest : public AppOptionsTest {
protected:
  void SetUp() override {
    AppOptionsTest::SetUp();
    ActionManInitialize();
    StartDesigner();
    // The caption is captured by value because the handler runs long after this call has returned.
    // Actions have to be added before the dialog's BeforeShow for the page to list them.
    auto add = [this](const std::string& caption, const std::string& category, TShortCut keys) {
      TQXAction* action = TQXAction::CreateWithShortCut(app_->MainForm(), caption, "view", keys, [this, caption](TObject* sender) {
        ran_.push_back(caption);
        targets_.push_back(static_cast<TQXCustomAction*>(sender)->Target());
      });
      action->SetCategory(category);
      action->SetHint("Подсказка " + caption);
      app_->AddActions({action});
      return action;
    };
    // The order decides the tree: Б appears first, then the empty category, then А. "Третье" comes
    // last and must join the existing Б item. A shortcut of 0 means none.
    first_ = add("Первое", "Проверка-Б", ShortCut('Q', {ssCtrl, ssShift}));
    add("Без категории", "", 0);
    add("Второе", "Проверка-А", 0);
    add("Третье", "Проверка-Б", 0);
    {
      TLayoutScope scope;
      dialog_.reset(new TAppOptionsDialog(nullptr));
    }
    dialog_->SetParent(app_->GetMainPanel());
    dialog_->SetBounds(10, 10, 900, 520);
    dialog_->BeforeShow();
    // The action page comes first by class name. Were another page first, the cast would give
    // null, which is why the tests begin by asserting this pointer.
    page_ = dynamic_cast<TActionListPropPanel*>(TQXTreePageControl::ItemPage(dialog_->PageControl()->Tree()->Items()->GetItem(0)));
  }
  void TearDown() override {
    // page_ belongs to this dialog, and the dialog stands on the application's panel, so it goes
    // before the base's teardown.
    dialog_.reset();
    AppOptionsTest::TearDown();
  }

  std::unique_ptr<TAppOptionsDialog> dialog_;
  TActionListPropPanel* page_ = nullptr;
  TQXAction* first_ = nullptr;
  std::vector<std::string> ran_;
  // Runs in step with ran_: entry i is the target that the action named in ran_[i] was run for.
  std::vector<TObject*> targets_;
};

TEST_F(ActionListTest, ActionsAreGroupedUnderOneItemPerCategoryText) {
  ASSERT_NE(page_, nullptr);
  TQXTree* tree = page_->Tree();
  struct Case {
    const char* category;
    Names mine;  // our actions under the category's item, in list order
  } cases[] = {
      {"Проверка-Б", {"Первое", "Третье"}},
      {"Проверка-А", {"Второе"}},
      {"", {"Без категории"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    std::vector<TQXCustomTreeItem*> items = TopItems(tree, c.category);
    ASSERT_EQ(items.size(), 1u) << "one item per category text";
    // A category's item carries no action, and that is how the page tells it from an action's
    // item.
    EXPECT_EQ(TActionListPropPanel::ItemAction(items[0]), nullptr);
    Names mine;
    // The application has actions of its own, which may share a category with these, above all the
    // empty one. Filtering by name leaves only those added in SetUp.
    for (const std::string& name : Children(items[0]))
      if (name == "Первое" || name == "Второе" || name == "Третье" || name == "Без категории") mine.push_back(name);
    EXPECT_EQ(mine, c.mine);
    EXPECT_TRUE(items[0]->Expanded());
  }
  // A new category's item goes at the end, when its first action comes.
  EXPECT_LT(TopItems(tree, "Проверка-Б")[0]->GetIndex(), TopItems(tree, "Проверка-А")[0]->GetIndex());
  // А was the last new category to appear, so its item is the last in the tree, although an action
  // for Б was added after it.
  EXPECT_EQ(TopItems(tree, "Проверка-А")[0]->GetIndex(), tree->Items()->Count() - 1);

  TQXCustomTreeItem* item = ItemOfAction(tree, first_);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Text(item, 1), ShortCutToText(ShortCut('Q', {ssCtrl, ssShift})));
  EXPECT_FALSE(Text(item, 1).empty());
  EXPECT_EQ(Text(item, 2), "Подсказка Первое");
  EXPECT_EQ(Text(TopItems(tree, "Проверка-Б")[0]->Children()->GetItem(1), 1), "") << "no shortcut, no text";
  // The options action lists itself too.
  EXPECT_EQ(TopItems(tree, "Системные").size(), 1u);
}

TEST_F(ActionListTest, RunRunsTheSelectedActionForItsItemAndIsOffOnACategory) {
  ASSERT_NE(page_, nullptr);
  TQXTree* tree = page_->Tree();
  tree->SetSelected(TopItems(tree, "Проверка-Б")[0]);
  EXPECT_FALSE(page_->RunAction()->Enabled());
  // Executing the disabled action must do nothing. The empty ran_ below checks this apart from the
  // Enabled flag.
  page_->RunAction()->Execute();
  EXPECT_TRUE(ran_.empty());

  TQXCustomTreeItem* item = ItemOfAction(tree, first_);
  tree->SetSelected(item);
  EXPECT_TRUE(page_->RunAction()->Enabled());
  // Double click and Enter share the button's action, so a rule about when it may run holds for
  // all three ways.
  EXPECT_EQ(tree->DblClickAction, page_->RunAction());
  EXPECT_EQ(tree->EnterAction, page_->RunAction());
  page_->RunAction()->Execute();
  EXPECT_EQ(ran_, Names{"Первое"});
  ASSERT_EQ(targets_.size(), 1u);
  // The action is run for the tree item it was chosen on, and it sees that item as its target.
  EXPECT_EQ(targets_[0], item);

  dialog_->Show();
  // The item is looked up again instead of reusing the pointer from above, so the selection holds
  // even if showing the dialog refills the tree.
  tree->SetSelected(ItemOfAction(tree, first_));
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(dialog_.get(), TestOutputDir() + "/app_options_action_list.png"));
}

}  // namespace
}  // namespace qx::test
