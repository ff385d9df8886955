// The page of the forms of a class in a local designer session over a personal store: goods with a
// card, a report and a list (the card and the list the class's defaults), and services below the
// goods that inherit the three and override the report. The groups and their order, the captions
// with the inherited and overridden marks, the default marks, the actions a selection offers, the
// creation dialog preset with the group's type, deleting the last form of a group, and opening a
// form in run mode.
#include "forms/design/form_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/design/form_dialogs.h"
#include "forms/tests/designer_fixture.h"
#include "model/om/om_forms.h"
#include "platform/exceptions.h"

namespace qx::test {
namespace {

// SetUp builds one model for all the tests, PageOf opens the page of a class, and Shown flattens
// its tree into strings that can be compared. The tests address groups by position, counting on
// the data forms at 0 and the reports at 1 for Товар.
class FormListTest : public DesignerFormsFixture {
protected:
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    // Услуга descends from Товар and so gets its forms by inheritance; Склад stands apart and has
    // none, which gives the empty page.
    tables.Classes = {{"Товар"}, {"Услуга", "Товар"}, {"Склад"}};
    StartWithModel(tables, {});
    const int32_t goods = model_.Type("Товар")->IDT;
    card_ = NewFormOf(goods, "Карточка", ftClass, fkObject);
    report_ = NewFormOf(goods, "Отчет", ftReport, fkObject);
    list_ = NewFormOf(goods, "Список", ftClass, fkList);
    // The card serves both as the new form and as the edit form, so it later carries two marks,
    // "new,edit", while the list carries only "scroll". The GUIDs are set between Load and Apply,
    // on the loaded declaration.
    std::unique_ptr<TTypeModifier> defaults = TTypeModifier::CreateFor(*TOMTypeAddr::CreateFor(goods));
    defaults->Load();
    defaults->Decl.NewFormGUID = card_->FormGUID;
    defaults->Decl.EditFormGUID = card_->FormGUID;
    defaults->Decl.ListFormGUID = list_->FormGUID;
    defaults->Apply();
    // The same form as seen from Услуга is the report's address with the IDT replaced. Changing a
    // clone keeps report_ pointing at the form of Товар, which the deletion test looks up.
    std::unique_ptr<TOMFormAddr> inherited = report_->Clone();
    inherited->IDT = model_.Type("Услуга")->IDT;
    TFormModifier::CreateFor(*inherited)->Override();
    Session()->SetDesignMode(true);
  }
  // The page has no owner, so the returned pointer alone keeps it alive. The class has to be set
  // before LoadValues, which fills the tree from it.
  std::unique_ptr<TOMFormListPanel> PageOf(const std::string& cls) {
    auto page = std::make_unique<TOMFormListPanel>(nullptr);
    SetFormListClass(*page, TOMTypeAddr::CreateFor(model_.Type(cls)->IDT));
    page->SetBounds(0, 0, 500, 300);
    page->LoadValues();
    return page;
  }
  // "group: item [marks], item …" per group, in tree order.
  static std::vector<std::string> Shown(TOMFormListPanel& page) {
    std::vector<std::string> groups;
    TQXTreeItemList* items = page.Tree()->Items();
    for (int32_t g = 0; g < items->Count(); ++g) {
      auto* group = dynamic_cast<TQXTreeItem*>(items->GetItem(g));
      std::string text = group->Caption() + ":";
      for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        auto* item = dynamic_cast<TQXTreeItem*>(group->Children()->GetItem(i));
        // Items are parted by a space only, so "Отчет Отчет за месяц" stands for two forms,
        // "Отчет" and "Отчет за месяц".
        text += " " + item->Caption();
        std::string marks;
        // The marks are the image names in columns 1 to 4, joined by commas. A column without a
        // value, an image or an image name adds nothing, so the text doesn't tell which column a
        // mark came from.
        for (int32_t column = 1; column <= 4; ++column) {
          auto* value = dynamic_cast<TQXItemValue*>(item->GetValue(column));
          if (value != nullptr && value->ImageCount() > 0 && !value->GetImageContainer(0)->ImageName().empty())
            marks += (marks.empty() ? "" : ",") + value->GetImageContainer(0)->ImageName();
        }
        if (!marks.empty()) text += " [" + marks + "]";
      }
      groups.push_back(text);
    }
    return groups;
  }
  // Both indexes count from 0 in tree order; a negative item selects the group itself.
  static void Select(TOMFormListPanel& page, int32_t group, int32_t item) {
    TQXCustomTreeItem* chosen = page.Tree()->Items()->GetItem(group);
    if (item >= 0) chosen = chosen->Children()->GetItem(item);
    page.Tree()->SetSelected(chosen);
  }

  std::unique_ptr<TOMFormAddr> card_;
  std::unique_ptr<TOMFormAddr> report_;
  std::unique_ptr<TOMFormAddr> list_;
};

TEST_F(FormListTest, TheFormsShowByTypeWithTheirOriginAndDefaultMarks) {
  struct Case {
    const char* cls;
    std::vector<std::string> shown;
  } cases[] = {
      {"Товар", {"Формы данных: Карточка [new,edit] Список [scroll]", "Отчетные: Отчет"}},
      {"Услуга",
       // The goods' defaults are the goods' own.
       {"Формы данных: Карточка (унаследована) Список (унаследована)",
        "Отчетные: Отчет (переопределена)"}},
      {"Склад", {}},
  };
  // A class without forms must give an empty vector: a group with no forms in it would already
  // show as a string and fail the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    std::unique_ptr<TOMFormListPanel> page = PageOf(c.cls);
    EXPECT_EQ(Shown(*page), c.shown);
  }
}

TEST_F(FormListTest, TheSelectionDecidesTheActionsAndTheCreateCaption) {
  std::unique_ptr<TOMFormListPanel> empty = PageOf("Склад");
  EXPECT_TRUE(empty->CreateAction()->Visible()) << "a class without forms can get one";
  EXPECT_FALSE(empty->EditAction()->Visible());
  EXPECT_EQ(empty->CreateAction()->Caption(), "Создать форму");

  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  struct Case {
    const char* what;
    int32_t group, item;  // item -1: the group itself
    const char* create;
    // True where a form rather than a group is selected; it decides both the three actions'
    // visibility and whether SelectedFormAddr returns an address.
    bool form_actions;
  } cases[] = {
      {"the data forms' group", 0, -1, "Создать дизайнерскую форму", false},
      {"a data form", 0, 1, "Создать дизайнерскую форму", true},
      {"the reports' group", 1, -1, "Создать отчетную форму", false},
  };
  // One page runs through all the cases, so the last one also checks that the form actions hide
  // again when the selection moves from a form to a group.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(*page, c.group, c.item);
    EXPECT_EQ(page->CreateAction()->Caption(), c.create);
    for (TQXAction* action : {page->EditAction(), page->PropsAction(), page->DeleteAction()})
      EXPECT_EQ(action->Visible(), c.form_actions) << action->Caption();
    EXPECT_EQ(page->SelectedFormAddr() != nullptr, c.form_actions);
  }
}

TEST_F(FormListTest, CreatingPresetsTheGroupsTypeAndListsTheNewForm) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  page->SetParent(app_->MainForm());
  page->Show();
  Select(*page, 1, -1);
  uint8_t preset = 0;
  // The callback is registered before Execute because the dialog is modal: it has to be filled in
  // and confirmed while the Execute call below is still running.
  later_->Run([&] {
    auto* dialog = FindModal<TFormCreateDialog>(MainWindow());
    ASSERT_NE(dialog, nullptr);
    // Copied out while the dialog is open, to be compared with the selected group's type
    // afterwards.
    preset = dialog->PresetType;
    dialog->NameEdit()->Text()->SetText("Отчет за месяц");
    dialog->OkAction()->Execute();
  });
  page->CreateAction()->Execute();
  EXPECT_EQ(preset, ftReport);
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Карточка [new,edit] Список [scroll]",
                                                    "Отчетные: Отчет Отчет за месяц"}));
}

TEST_F(FormListTest, DeletingTheLastFormOfAGroupRemovesTheGroup) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  // The only report in the group, so the whole "Отчетные" line has to vanish with it.
  Select(*page, 1, 0);
  page->DeleteAction()->Execute();
  EXPECT_EQ(Shown(*page), (std::vector<std::string>{"Формы данных: Карточка [new,edit] Список [scroll]"}));
  // Either outcome counts as deleted: the model no longer finds the form, or still finds it with
  // the deleted mark.
  EXPECT_TRUE(OMGlobal()->FormByAddr(*report_) == nullptr || OMGlobal()->FormByAddr(*report_)->IsDeleted());
}

TEST_F(FormListTest, EditingOpensTheFormInDesignModeOnly) {
  std::unique_ptr<TOMFormListPanel> page = PageOf("Товар");
  Select(*page, 0, 0);
  Session()->SetDesignMode(false);
  // Stays empty if EditForm doesn't throw, and then the comparison with the message fails.
  std::string error;
  try {
    page->EditForm();
  } catch (const Exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Нельзя открывать форму при исполнении. \rПерейдите в режим редакции");
  EXPECT_EQ(FindOpenFormEntity(*card_), nullptr);
  // The selection is left as it was, so the mode alone makes the difference between the refusal
  // and the opened designer form.
  Session()->SetDesignMode(true);
  page->EditForm();
  EXPECT_NE(dynamic_cast<TDesignObjectForm*>(FindOpenFormEntity(*card_)), nullptr);
}

}  // namespace
}  // namespace qx::test
