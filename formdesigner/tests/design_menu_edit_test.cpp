// The designer menu editor: a menu tree loaded from the stored configuration over the designer
// actions (vanished entries dropped, new actions at the end), written back (captions and icons only
// where they differ), the moves of its entries, and the page that hands the result to the session.
// Picture: design_menu_edit.png.
#include "formdesigner/script/design_menu_edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/tests/designer_fixture.h"
#include "runtime/core/runtime_types.h"

namespace qx::test {
namespace {

constexpr uint8_t kFormDesigner = 1 << 2;
constexpr uint8_t kReportPage = 1 << 3;

class DesignMenuEditTest : public DesignerFormsFixture {
public:  // the case tables' steps reach the helpers
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    actions_ = new TQXActionList(app_->MainForm());
    // A to D on the form designer's menu, E only on the report page's.
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      auto* action = TDesignAction::CreateAction(app_->MainForm(), 0, [](TObject*) {}, "view", name, name, name,
                                                 name[0] == 'E' ? kReportPage : kFormDesigner);
      actions_->AddAction(action);
    }
    {
      TLayoutScope scope;
      page_.reset(new TDesignMenuEditPanel(nullptr));
    }
    page_->SetParent(app_->MainForm());
    page_->SetBounds(0, 0, 480, 360);
    page_->SetKind(2);
    page_->Actions = actions_;
  }
  void TearDown() override {
    page_.reset();
    DesignerFormsFixture::TearDown();
  }

  // A stored tree from its text: "@N" an entry of action N, any other word a submenu of that
  // caption; "=text" after a word its caption, "[ ... ]" its entries.
  static std::unique_ptr<TDesignMenuItem> Stored(const std::string& text) {
    auto root = std::make_unique<TDesignMenuItem>();
    std::vector<TDesignMenuItem*> stack{root.get()};
    TDesignMenuItem* last = nullptr;
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ') {
        ++i;
      } else if (c == '[') {
        stack.push_back(last);
        ++i;
      } else if (c == ']') {
        stack.pop_back();
        ++i;
      } else {
        size_t end = text.find_first_of(" []", i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        auto item = std::make_unique<TDesignMenuItem>();
        const size_t eq = word.find('=');
        if (eq != std::string::npos) {
          item->Caption = word.substr(eq + 1);
          word.resize(eq);
        }
        if (word[0] == '@')
          item->ActionName = word.substr(1);
        else
          item->Caption = word;
        last = item.get();
        stack.back()->AddChild(std::move(item));
        i = end;
      }
    }
    return root;
  }
  // The stored tree as text, in Stored's notation with "~icon" after a word that has one.
  static std::string StoredText(const TDesignMenuItem& tree) {
    std::string text;
    for (int32_t i = 0; i < tree.Count(); ++i) {
      const TDesignMenuItem& item = *tree.GetChild(i);
      if (!text.empty()) text += ' ';
      if (!item.ActionName.empty()) {
        text += "@" + item.ActionName;
        if (!item.Caption.empty()) text += "=" + item.Caption;
      } else {
        text += item.Caption;
      }
      if (!item.Icon.empty()) text += "~" + item.Icon;
      if (item.Count() > 0) text += "[" + StoredText(item) + "]";
    }
    return text;
  }
  // The tree as it shows: each item's text, its entries in brackets.
  static std::string Shown(TQXTreeItemList* list) {
    std::string text;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      TQXCustomTreeItem* item = list->GetItem(i);
      if (!text.empty()) text += ' ';
      text += TDesignMenuEditPanel::ItemText(item);
      if (item->GetChildCount() > 0) text += "[" + Shown(item->Children()) + "]";
    }
    return text;
  }
  std::string Shown() const { return Shown(page_->Tree()->Items()); }
  TQXCustomTreeItem* ItemOf(const std::string& text) const {
    for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(page_->Tree()->AllItems()))
      if (TDesignMenuEditPanel::ItemText(item) == text) return item;
    return nullptr;
  }
  void Load(const char* stored) {
    page_->SetMenuItem(stored != nullptr ? Stored(stored) : nullptr);
    page_->LoadValues();
  }
  void Select(const std::string& text) {
    TQXCustomTreeItem* item = ItemOf(text);
    ASSERT_NE(item, nullptr) << text;
    page_->Tree()->SetSelected(item);
  }
  std::string Applied() {
    page_->ApplyChanges();
    return page_->MenuItem() != nullptr ? StoredText(*page_->MenuItem()) : "<none>";
  }

  TQXActionList* actions_ = nullptr;  // owned by the main window
  std::unique_ptr<TDesignMenuEditPanel> page_;
};

TEST_F(DesignMenuEditTest, LoadingPlacesStoredEntriesDropsVanishedOnesAndAppendsNewActions) {
  struct Case {
    const char* what;
    const char* stored;  // nil: no stored tree
    const char* shown;
  } cases[] = {
      {"no stored tree: the kind's actions in list order", nullptr, "A B C D"},
      {"stored order and nesting; an action not mentioned at the end", "@D S[@B] @A", "D S[B] A C"},
      {"a vanished action and one of another kind dropped with their entries", "@D @X[@B] @E[@A] S[@C]", "D S[C] A B"},
      {"a stored caption replaces the action's", "@B=Второе @A", "Второе A C D"},
      {"an empty stored tree", "", "A B C D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.stored);
    EXPECT_EQ(Shown(), c.shown);
    ASSERT_NE(page_->Tree()->GetSelected(), nullptr);
    EXPECT_EQ(page_->Tree()->GetSelected(), page_->Tree()->Items()->GetItem(0)) << "the first item selected";
  }
}

TEST_F(DesignMenuEditTest, ApplyingStoresCaptionsAndIconsOnlyWhereTheyDiffer) {
  struct Case {
    const char* what;
    std::function<void(DesignMenuEditTest&)> edit;
    const char* stored;
  } cases[] = {
      {"unchanged: the names only", [](DesignMenuEditTest&) {}, "@A @B @C @D"},
      {"renamed", [](DesignMenuEditTest& t) { t.Select("A"); t.page_->SetSelectedText("Новое"); }, "@A=Новое @B @C @D"},
      {"renamed to the action's own caption",
       [](DesignMenuEditTest& t) { t.Select("A"); t.page_->SetSelectedText("Новое"); t.page_->SetSelectedText("A"); },
       "@A @B @C @D"},
      {"renamed and a new image, then the default",
       [](DesignMenuEditTest& t) {
         t.Select("B");
         t.page_->SetSelectedText("Новое");
         t.page_->SetSelectedImage("edit");
         t.page_->RestoreDefault();
       },
       "@A @B @C @D"},
      {"a new image", [](DesignMenuEditTest& t) { t.Select("C"); t.page_->SetSelectedImage("edit"); }, "@A @B @C~edit @D"},
      {"a submenu and a separator keep their texts and images",
       [](DesignMenuEditTest& t) {
         t.Select("B");
         t.page_->Nest();
         t.Select("C");
         t.page_->InsertSeparator();
       },
       "@A Подменю~list2[@B] - @C @D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(nullptr);
    c.edit(*this);
    EXPECT_EQ(Applied(), c.stored);
  }
}

TEST_F(DesignMenuEditTest, TheEditAndTheImageSelectorFollowTheSelection) {
  Load("@A=Первое S[@B]");
  Select("Первое");
  EXPECT_EQ(page_->TextEdit()->Text()->Text(), "Первое");
  EXPECT_TRUE(page_->TextEdit()->Enabled());
  EXPECT_TRUE(page_->DefaultAction()->Enabled());
  EXPECT_FALSE(page_->DeleteAction()->Enabled()) << "an action's entry is never deleted";
  // Typing renames the entry.
  page_->TextEdit()->Text()->SetText("Иное");
  EXPECT_EQ(TDesignMenuEditPanel::ItemText(page_->Tree()->GetSelected()), "Иное");
  page_->RestoreDefault();
  EXPECT_EQ(page_->TextEdit()->Text()->Text(), "A");

  Select("S");
  EXPECT_TRUE(page_->DeleteAction()->Enabled());
  EXPECT_FALSE(page_->DefaultAction()->Enabled());
  page_->Tree()->ClearSelection();
  EXPECT_EQ(page_->TextEdit()->Text()->Text(), "");
  EXPECT_FALSE(page_->TextEdit()->Enabled());
  for (TQXAction* action : {page_->UpAction(), page_->DownAction(), page_->NestAction(), page_->DeleteAction()})
    EXPECT_FALSE(action->Enabled()) << action->Caption();
  page_->InsertSeparator();
  EXPECT_EQ(Shown(), "A S[B] C D -") << "with nothing selected the line goes at the end";
  EXPECT_EQ(TDesignMenuEditPanel::ItemText(page_->Tree()->GetSelected()), "-");
}

TEST_F(DesignMenuEditTest, MovesNestingAndDeletingRearrangeTheTree) {
  struct Case {
    const char* what;
    const char* stored;
    const char* selected;
    void (TDesignMenuEditPanel::*edit)();
    const char* shown;
    const char* selected_after;
  } cases[] = {
      {"up swaps", "@A @B @C @D", "B", &TDesignMenuEditPanel::MoveUp, "B A C D", "B"},
      {"up into the end of the submenu above", "@A S[@B] @C @D", "C", &TDesignMenuEditPanel::MoveUp, "A S[B C] D", "C"},
      {"up from the top of a submenu goes before it", "@A S[@B @C] @D", "B", &TDesignMenuEditPanel::MoveUp,
       "A B S[C] D", "B"},
      {"up on the first entry does nothing", "@A @B @C @D", "A", &TDesignMenuEditPanel::MoveUp, "A B C D", "A"},
      {"down swaps", "@A @B @C @D", "A", &TDesignMenuEditPanel::MoveDown, "B A C D", "A"},
      {"down into the start of the submenu below", "@A S[@B] @C @D", "A", &TDesignMenuEditPanel::MoveDown,
       "S[A B] C D", "A"},
      {"down from the end of a submenu goes after it", "@A S[@B @C] @D", "C", &TDesignMenuEditPanel::MoveDown,
       "A S[B] C D", "C"},
      {"down from the end of a nested submenu goes after the first ancestor that is not last",
       "S[@A T[@B]] @C @D", "B", &TDesignMenuEditPanel::MoveDown, "S[A T] B C D", "B"},
      {"down on the last entry of the last submenu does nothing", "@A S[@B T[@C @D]]", "D",
       &TDesignMenuEditPanel::MoveDown, "A S[B T[C D]]", "D"},
      {"nest puts a submenu in the entry's place", "@A @B @C @D", "B", &TDesignMenuEditPanel::Nest,
       "A Подменю[B] C D", "B"},
      {"deleting a submenu keeps its entries in order in its place", "@A S[@B T[@C] @D]", "S",
       &TDesignMenuEditPanel::DeleteSelected, "A B T[C] D", "B"},
      {"deleting an action's entry does nothing", "@A @B @C @D", "B", &TDesignMenuEditPanel::DeleteSelected,
       "A B C D", "B"},
      {"a separator goes before the selected entry", "@A S[@B @C] @D", "C", &TDesignMenuEditPanel::InsertSeparator,
       "A S[B - C] D", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.stored);
    Select(c.selected);
    (page_.get()->*c.edit)();
    EXPECT_EQ(Shown(), c.shown);
    TQXCustomTreeItem* selected = page_->Tree()->GetSelected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(TDesignMenuEditPanel::ItemText(selected), c.selected_after);
    for (TQXCustomTreeItem* parent = selected->GetParentItem(); parent != nullptr; parent = parent->GetParentItem())
      EXPECT_TRUE(parent->Expanded()) << "the selected entry stays visible";
  }
}

TEST_F(DesignMenuEditTest, TheOptionPageHandsTheMenusToTheSessionOnlyOnApply) {
  struct Case {
    const char* what;
    bool designer;
  } cases[] = {{"the designer", true}, {"a user", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.designer)
      StartDesigner();
    else
      StartUser();
    EXPECT_EQ(TDesignMenuEditPropPanel::IsAvailable(), c.designer);
    app_->EndSession();
  }
  EXPECT_FALSE(TDesignMenuEditPropPanel::IsAvailable()) << "no session";

  StartDesigner();
  auto* mine = TDesignAction::CreateAction(Session(), 0, [](TObject*) {}, "view", "Моё", "Моё", "MyDesignAction",
                                           kFormDesigner);
  Session()->AddAction(mine);
  auto config = std::make_unique<TDesignMenuConfig>();
  config->SetItem(2, Stored("Папка[@MyDesignAction]"));
  config->SetItem(3, Stored("@MyDesignAction"));
  Session()->SetDesignMenuConfig(std::move(config));
  std::unique_ptr<TDesignMenuEditPropPanel> options;
  {
    TLayoutScope scope;
    options.reset(new TDesignMenuEditPropPanel(nullptr));
  }
  options->SetParent(app_->MainForm());
  options->SetBounds(0, 0, 520, 420);
  ASSERT_EQ(options->Tabs()->GetTabCount(), 4);
  const char* captions[] = {"Конструктор", "Исполнение", "Отчёт", "Текстовый отчёт"};
  for (int32_t kind = 1; kind <= 4; ++kind) {
    EXPECT_EQ(options->Tabs()->GetTab(kind - 1)->Text()->Text(), captions[kind - 1]);
    EXPECT_EQ(options->MenuPage(kind)->Kind(), kind);
  }
  options->LoadValues();
  TDesignMenuEditPanel* form_menu = options->MenuPage(2);
  TQXCustomTreeItem* folder = form_menu->Tree()->Items()->GetItem(0);
  EXPECT_EQ(TDesignMenuEditPanel::ItemText(folder), "Папка");
  ASSERT_EQ(folder->GetChildCount(), 1);
  form_menu->Tree()->SetSelected(folder->Children()->GetItem(0));
  form_menu->MoveUp();
  EXPECT_EQ(TDesignMenuEditPanel::ItemText(form_menu->Tree()->Items()->GetItem(0)), "Моё");
  EXPECT_EQ(StoredText(*Session()->DesignMenuConfig()->GetItem(2)), "Папка[@MyDesignAction]") << "not before Apply";

  options->ApplyChanges();
  const std::string applied = StoredText(*Session()->DesignMenuConfig()->GetItem(2));
  EXPECT_EQ(applied.rfind("@MyDesignAction Папка @", 0), 0u) << applied;
  EXPECT_EQ(StoredText(*Session()->DesignMenuConfig()->GetItem(3)).find("MyDesignAction"), std::string::npos)
      << "an action of another kind dropped";
  EXPECT_TRUE(Session()->MenusInvalid());
  EXPECT_NE(Session()->DesignMenuConfig(), options->WorkingConfig()) << "the session holds its own copy";
}

TEST_F(DesignMenuEditTest, PictureOfAMenuWithANestedSubmenu) {
  StartDesigner();
  std::unique_ptr<TDesignMenuEditPropPanel> options;
  {
    TLayoutScope scope;
    options.reset(new TDesignMenuEditPropPanel(nullptr));
  }
  options->SetParent(app_->MainForm());
  options->SetBounds(0, 0, 520, 420);
  options->LoadValues();
  options->Tabs()->SetTabIndex(1);
  TDesignMenuEditPanel* form_menu = options->MenuPage(2);
  form_menu->Actions = actions_;
  form_menu->SetMenuItem(Stored("@A Вставка[@B @C=Третье] @D"));
  form_menu->LoadValues();
  page_->Tree()->ClearSelection();
  form_menu->Tree()->SetSelected(form_menu->Tree()->Items()->GetItem(1)->Children()->GetItem(1));
  options->Show();
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(options.get(), TestOutputDir() + "/design_menu_edit.png"));
}

}  // namespace
}  // namespace qx::test
