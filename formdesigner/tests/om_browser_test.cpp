// The object-model browser: the class tree in its four groupings, the pages that follow the
// selected class, adding and deleting classes, the grouping and the split positions kept between
// browsers, and the plug-in's action for designers only. Pictures: om_browser_<grouping>.png.
#include "formdesigner/script/om_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/script/var_list_panel.h"
#include "forms/core/entity_icons.h"
#include "forms/design/form_list.h"
#include "forms/tests/designer_fixture.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/class_dialogs.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// Tests the dialog that shows the model's classes as a tree, grouped by inheritance, ownership,
// task or external type, with pages for the selected class. SetUp builds a small model and gives
// its classes tasks; Open then makes a browser in the wanted grouping, and the tests find items by
// class and compare the captions above them. Questions and nested dialogs are answered through the
// browser's Ask and RunDialog callbacks. The tests of stored state and of access rights go through
// the plug-in instead, which makes browsers owned by the session.
class OMBrowserTest : public DesignerFieldsFixture {
public:  // the case tables' steps reach the helpers
  // The browser's plug-in joins those of the base fixture; Plugin finds it in the application only
  // because of this call.
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    ClassBrowserInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables t;
    // "Товар", "Услуга" and "Работа" form one chain of descent and "Фирма" stands apart, so
    // grouping by inheritance and by ownership give different parents for the same class.
    t.Classes = {{"Фирма"}, {"Товар"}, {"Услуга", "Товар"}, {"Работа", "Услуга"}};
    t.Attrs = {{"Фирма", "Название", "строка"}, {"Товар", "Имя", "строка"}};
    t.Relations = {{"Товар", "Фирма", "Фирма", "Товары"}};
    StartWithModel(t, {});
    // The tasks are set on declarations, which exist only once the model has been started. "Фирма"
    // gets none, and that gives the task grouping its folder with the empty name.
    for (const char* name : {"Товар", "Услуга"}) MDecl()->Types->ByID(model_.Type(name)->IDT)->Task = "Склад";
    MDecl()->Types->ByID(model_.Type("Работа")->IDT)->Task = "Цех";
  }
  void TearDown() override {
    // The browser goes before the base fixture takes down what it refers to: the session's
    // variables and the application's main panel.
    browser_.reset();
    DesignerFieldsFixture::TearDown();
  }
  TClassBrowserPlugin* Plugin() const {
    return dynamic_cast<TClassBrowserPlugin*>(app_->FindPlugin(TClassBrowserPlugin::StaticClass()));
  }
  TOMBrowserDialog* Open(uint8_t mode) {
    // The previous browser is destroyed before the next one is made, so two never stand in the
    // main panel at once through this helper.
    browser_.reset();
    {
      TLayoutScope scope;
      // Made without an owner, as browser_ alone is to free it.
      browser_.reset(new TOMBrowserDialog(nullptr));
    }
    // Keeps the tests that use Open from passing their grouping and split positions on to one
    // another.
    browser_->StoreState = false;
    browser_->SetParent(app_->GetMainPanel());
    browser_->VarList = Session()->Variables();
    // Called directly, because most tests need the filled tree and pages but no visible window.
    // The variables are set before it and the grouping is chosen after it.
    browser_->BeforeShow();
    browser_->SetMode(mode);
    return browser_.get();
  }
  int32_t IDT(const std::string& name) const { return model_.Type(name)->IDT; }
  static std::string Caption(TQXCustomTreeItem* item) {
    return item != nullptr ? static_cast<TQXTreeItem*>(item)->Caption() : "<none>";
  }
  // The caption of the item above the class's item; "<top>" at the top level, "<none>" without an
  // item of the class.
  std::string ParentOf(const std::string& cls) const { return ParentOfIn(*browser_, cls); }
  // Takes the browser as a parameter for the test that works with the plug-in's browsers, which
  // are not held in browser_.
  std::string ParentOfIn(const TOMBrowserDialog& browser, const std::string& cls) const {
    TQXCustomTreeItem* item = browser.ItemOfClass(IDT(cls));
    if (item == nullptr) return "<none>";
    return item->GetParentItem() != nullptr ? Caption(item->GetParentItem()) : "<top>";
  }
  void Select(const std::string& cls) {
    TQXCustomTreeItem* item = browser_->ItemOfClass(IDT(cls));
    // A failed assertion leaves only this helper; the test that called it goes on with the old
    // selection.
    ASSERT_NE(item, nullptr) << cls;
    browser_->Tree()->SetSelected(item);
  }
  static Names Captions(TQXTree* tree) {
    Names names;
    for (int32_t i = 0; i < tree->Items()->Count(); ++i) names.push_back(Caption(tree->Items()->GetItem(i)));
    return names;
  }

  std::unique_ptr<TOMBrowserDialog> browser_;
};

TEST_F(OMBrowserTest, EachGroupingPlacesTheClassesWhereItSays) {
  // "Работа" shows the difference between the groupings: it stands under "Услуга" by inheritance,
  // directly under the superclass by ownership and in the folder "Цех" by task. The model's own
  // classes don't appear among the external types.
  struct Case {
    uint8_t mode;
    const char* cls;
    const char* parent;
  } cases[] = {
      {kBrowseInheritance, "Работа", "Услуга"},
      {kBrowseInheritance, "Услуга", "Товар"},
      {kBrowseInheritance, "Товар", "Стандартный класс"},
      {kBrowseOwnership, "Товар", "Суперкласс"},
      {kBrowseOwnership, "Работа", "Суперкласс"},
      {kBrowseTasks, "Товар", "Склад"},
      {kBrowseTasks, "Услуга", "Склад"},
      {kBrowseTasks, "Работа", "Цех"},
      {kBrowseTasks, "Фирма", ""},
      {kBrowseExternal, "Товар", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.cls);
    // The cases are sorted by grouping, and a browser is opened only when the grouping changes.
    if (browser_ == nullptr || browser_->Mode() != c.mode) Open(c.mode);
    EXPECT_EQ(ParentOf(c.cls), c.parent);
  }
  Open(kBrowseTasks);
  Names folders = Captions(browser_->Tree());
  // "Товар" and "Услуга" share the task "Склад" and have to share its folder too.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "Склад"), 1) << "one folder per task";
  EXPECT_EQ(std::count(folders.begin(), folders.end(), ""), 1);
  TQXCustomTreeItem* folder = browser_->ItemOfClass(IDT("Товар"))->GetParentItem();
  EXPECT_EQ(static_cast<TQXTreeItem*>(folder)->GetImageContainer()->ImageName(), "folder");
  // A folder carries no entity, and this is what tells it from the item of a class.
  EXPECT_EQ(GetControlEntity(folder), nullptr);
  for (uint8_t mode : {kBrowseInheritance, kBrowseOwnership, kBrowseTasks, kBrowseExternal}) {
    Open(mode);
    browser_->SetBounds(0, 0, 700, 500);
    browser_->Show();
    Application->ProcessMessages();
    EXPECT_TRUE(SaveWindowScreenshot(browser_.get(), TestOutputDir() + "/om_browser_" + std::to_string(mode) + ".png"));
  }
}

TEST_F(OMBrowserTest, ThePagesAndActionsFollowTheSelectedClass) {
  Open(kBrowseTasks);
  // Nothing is selected yet: a class can be added, but there is none to delete.
  EXPECT_TRUE(browser_->AddAction()->Enabled());
  EXPECT_FALSE(browser_->DeleteAction()->Enabled());
  EXPECT_EQ(browser_->AttrPage()->ShowFlags, 7);
  EXPECT_EQ(browser_->RelationPage()->ShowFlags, 27);
  EXPECT_EQ(browser_->VarPage()->VarList, Session()->Variables());
  EXPECT_EQ(browser_->VarPage()->Mode, kVarModeGlobal);

  Select("Товар");
  EXPECT_TRUE(browser_->DeleteAction()->Enabled());
  EXPECT_TRUE(browser_->PropsAction()->Enabled());
  ASSERT_NE(browser_->AttrPage()->TypeAddr(), nullptr);
  EXPECT_EQ(browser_->AttrPage()->TypeAddr()->IDT, IDT("Товар"));
  // The attribute page has to list "Имя" and leave out "Фирма", the relation's end in "Товар", so
  // all its captions are collected for both searches.
  Names plain;
  for (int32_t i = 0; i < browser_->AttrPage()->Tree()->Items()->Count(); ++i)
    plain.push_back(Caption(browser_->AttrPage()->Tree()->Items()->GetItem(i)));
  EXPECT_NE(std::find(plain.begin(), plain.end(), "Имя"), plain.end());
  EXPECT_EQ(std::find(plain.begin(), plain.end(), "Фирма"), plain.end()) << "relation ends on the other page";
  EXPECT_NE(browser_->RelationPage()->Tree()->Items()->Count(), 0);
  ASSERT_NE(browser_->FormPage()->ClassAddr(), nullptr);
  EXPECT_EQ(browser_->FormPage()->ClassAddr()->IDT, IDT("Товар"));

  // Moving from the class to its folder has to clear the pages as well as disable the actions;
  // otherwise they would go on showing "Товар".
  browser_->Tree()->SetSelected(browser_->ItemOfClass(IDT("Товар"))->GetParentItem());
  EXPECT_FALSE(browser_->DeleteAction()->Enabled()) << "a folder is no class";
  EXPECT_FALSE(browser_->PropsAction()->Enabled());
  EXPECT_EQ(browser_->AttrPage()->TypeAddr(), nullptr);
  EXPECT_EQ(browser_->FormPage()->ClassAddr(), nullptr);
}

TEST_F(OMBrowserTest, DeletingAClassTakesItsSubtreeAwayAfterTheQuestion) {
  Open(kBrowseInheritance);
  std::vector<std::string> asked;
  bool answer = false;
  // The callback refers to the two locals, so changing answer later changes the reply to the next
  // question.
  browser_->Ask = [&](const std::string& caption, const std::string& text) {
    asked.push_back(caption + ": " + text);
    return answer;
  };
  // The IDs are taken while the classes still exist, since their items are looked up again after
  // the deletion.
  const int32_t service = IDT("Услуга");
  const int32_t work = IDT("Работа");
  Select("Услуга");
  browser_->DeleteClass();
  EXPECT_EQ(asked, Names{"Удаление класса: Вы уверены ?"});
  EXPECT_EQ(ParentOf("Работа"), "Услуга") << "No keeps the class";

  answer = true;
  // The refused deletion left "Услуга" selected, so the second call works on the same class.
  browser_->DeleteClass();
  // The deleted class can still be found by its ID and is only flagged, so the groupings have to
  // leave it out themselves.
  EXPECT_TRUE(OMGlobal()->TypeByID(service)->IsDeleted());
  // "Работа" descends from "Услуга", so its item leaves the tree together with the one above it.
  for (int32_t gone : {service, work}) EXPECT_EQ(browser_->ItemOfClass(gone), nullptr) << gone;
  EXPECT_EQ(ParentOf("Товар"), "Стандартный класс");
  for (uint8_t mode : {kBrowseOwnership, kBrowseTasks}) {
    // The same browser is switched, which builds the tree again from the model where the deleted
    // class still has its entry.
    browser_->SetMode(mode);
    EXPECT_EQ(browser_->ItemOfClass(service), nullptr) << "a deleted class shows in no grouping";
    EXPECT_NE(browser_->ItemOfClass(IDT("Товар")), nullptr);
  }
}

TEST_F(OMBrowserTest, ANewClassShowsWhereItsGroupingPutsIt) {
  // The selection decides what the dialog is given. With "Товар" selected, the inheritance
  // grouping asks for kind 2 and places the new class below it, while the task grouping asks for
  // kind 3 and uses only the task "Склад" of that class.
  struct Case {
    const char* what;
    uint8_t mode;
    const char* selected;  // a class, "folder:<task>" or nil
    int32_t kind;          // the creation kind the dialog gets
    const char* task;      // the task the dialog proposes (nil: its own stored one)
    const char* typed;     // the task the designer types over it (nil: none)
    const char* parent;    // where the new class shows
  } cases[] = {
      {"inheritance: a descendant of the selected class", kBrowseInheritance, "Товар", 2, "Склад", nullptr, "Товар"},
      {"ownership: under the Superclass", kBrowseOwnership, nullptr, 3, nullptr, nullptr, "Суперкласс"},
      {"tasks: the selected folder's task", kBrowseTasks, "folder:Цех", 3, "Цех", nullptr, "Цех"},
      {"tasks: the selected class's task", kBrowseTasks, "Товар", 3, "Склад", nullptr, "Склад"},
      {"tasks: no task, the folder with the empty name", kBrowseTasks, "Фирма", 3, nullptr, "", ""},
      {"external types: the tree filled anew, without it", kBrowseExternal, nullptr, 3, nullptr, nullptr, "<none>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.mode);
    const std::string selected = c.selected != nullptr ? c.selected : "";
    // A folder has no class ID to search by, so it is reached through "Работа", the class that
    // stands in "Цех". The text after "folder:" only makes the case readable.
    if (selected.rfind("folder:", 0) == 0)
      browser_->Tree()->SetSelected(browser_->ItemOfClass(IDT("Работа"))->GetParentItem());
    else if (!selected.empty())
      Select(selected);
    // The cases add to one model, so the counter gives each new class a name of its own, by which
    // it is found afterwards.
    const std::string name = "Новый " + std::to_string(++n);
    // Takes the place of running the dialog: it receives the one AddClass has prepared, fills it
    // in as a designer would and returns whether it was accepted.
    browser_->RunDialog = [&](TQXCustomDialog& dialog) {
      auto* create = dynamic_cast<TOMClassCreateDialog*>(&dialog);
      EXPECT_NE(create, nullptr);
      if (create == nullptr) return false;
      EXPECT_EQ(create->CreateKind, c.kind);
      // The dialog is never shown here, so its preparation is called by hand. The proposed task is
      // checked after that and before a typed one replaces it.
      create->BeforeShow();
      if (c.task != nullptr) {
        EXPECT_EQ(create->TaskCombo()->GetText(), c.task);
      }
      // An empty typed text differs from null: it clears the proposed task, and the new class
      // lands in the folder with the empty name.
      if (c.typed != nullptr) create->TaskCombo()->Text()->SetText(c.typed);
      create->NameEdit()->Text()->SetText(name);
      return create->Apply();
    };
    browser_->AddClass();
    TType* created = MDecl()->Types->FindByName(name);
    ASSERT_NE(created, nullptr);
    TQXCustomTreeItem* item = browser_->ItemOfClass(created->IDT);
    if (std::string(c.parent) == "<none>") {
      EXPECT_EQ(item, nullptr);
      // Among the external types the new class has no item, so there is no parent or selection to
      // compare.
      continue;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetParentItem() != nullptr ? Caption(item->GetParentItem()) : "<top>", c.parent);
    EXPECT_EQ(browser_->Tree()->GetSelected(), item);
  }
}

TEST_F(OMBrowserTest, TheGroupingAndTheSplitsCarryOverToTheNextBrowser) {
  // The plug-in's browser is used because Open turns the storing of state off.
  TOMBrowserDialog* first = Plugin()->ShowBrowser();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Owner(), Session());
  EXPECT_EQ(first->Parent(), app_->GetMainPanel());
  EXPECT_EQ(first->VarList, Session()->Variables());
  first->ModeCombo()->SelectByData(kBrowseOwnership);
  EXPECT_EQ(first->Mode(), kBrowseOwnership) << "the combo switches the grouping";
  EXPECT_EQ(ParentOfIn(*first, "Товар"), "Суперкласс");
  first->Spacer()->SetPositionInt(3500);
  first->AttrSpacer()->SetPositionInt(6000);
  // The positions are read back after being set, and the next browser is compared with these
  // values, so any rounding by the splitter doesn't matter.
  const int32_t spacer = first->Spacer()->GetPositionInt();
  const int32_t attr_spacer = first->AttrSpacer()->GetPositionInt();
  // The first browser is gone before the second is made, so what the second one shows has to come
  // from the stored state.
  delete first;

  TOMBrowserDialog* second = Plugin()->ShowBrowser();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Mode(), kBrowseOwnership);
  EXPECT_EQ(second->ModeCombo()->GetSelectedData(), kBrowseOwnership);
  EXPECT_EQ(ParentOfIn(*second, "Товар"), "Суперкласс");
  EXPECT_EQ(second->Spacer()->GetPositionInt(), spacer);
  EXPECT_EQ(second->AttrSpacer()->GetPositionInt(), attr_spacer);
  delete second;
}

TEST_F(OMBrowserTest, OnlyADesignerGetsTheBrowser) {
  struct Case {
    const char* what;
    bool designer;
  } cases[] = {{"a user", false}, {"the designer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.designer) {
      // The session of the user from the case before is ended before the designer's begins.
      app_->EndSession();
      StartDesigner();
    } else {
      StartUser();
    }
    TQXAction* action = Plugin()->BrowserAction();
    EXPECT_EQ(action->Caption(), "Список классов");
    EXPECT_EQ(action->ShortCut(), ShortCut('B', {ssCtrl}));
    EXPECT_EQ(action->Enabled(), c.designer);
    // The shortcut has to agree with the action's state: it reports true when the action was run,
    // which for the user must not happen.
    EXPECT_EQ(app_->GetActionList()->ExecuteShortCut(ShortCut('B', {ssCtrl}), nullptr), c.designer);
  }
  // Once the session has ended the action is disabled again, although the designer had it enabled
  // a moment before.
  app_->EndSession();
  EXPECT_FALSE(Plugin()->BrowserAction()->Enabled()) << "no session";
}

}  // namespace
}  // namespace qx::test
