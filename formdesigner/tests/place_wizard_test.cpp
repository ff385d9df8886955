// The placing wizard: what the field types, the output functions and OK follow, the class
// refinement on the second page, the source combo and the entity tree, and its pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/small_widgets.h"
#include "formdesigner/tests/place_fixture.h"
#include "forms/fields/ds_select_combo.h"
#include "forms/fields/ref_fields.h"
#include "runtime/datasource/data_source.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// Checks how the placing dialog's lists, actions and pages react to what is chosen in its entity
// tree. Most tests build the dialog with WizardFor over an opened client form, choose attributes
// through Select and read the resulting state at once, so the fixture's runner takes no part. One
// test goes through PlaceOn instead, where the runner calls answer_ and then Apply, to see the
// choice reach the placed entity. The form has to be open before the dialog is built, because the
// dialog takes its source list, current source and target from it.
class PlaceWizardTest : public PlaceFixture {
protected:
  // A wizard as the placing command prepares it for the form, shown on its first page.
  std::unique_ptr<TOMDesignPlaceEntityDialog> WizardFor(TDesignForm* form) {
    // Declared outside the inner block so that the dialog outlives the layout scope, which covers
    // the constructor alone and has ended by the time the parent is set.
    std::unique_ptr<TOMDesignPlaceEntityDialog> wizard;
    {
      TLayoutScope scope;
      wizard = std::make_unique<TOMDesignPlaceEntityDialog>(nullptr);
    }
    wizard->SetParent(app_->MainForm());
    // The sources, target and views are handed over before BeforeShow, the same call the fixture's
    // runner makes ahead of answer_. The tests read the page and the tree straight after it.
    wizard->SetDSList(form->GetDataSources(false));
    wizard->DataSource = form->DataSource();
    wizard->TargetEntity = form;
    wizard->Views = StandardPlaceViews();
    wizard->BeforeShow();
    return wizard;
  }
  // Joins the captions in AllItems order, for example "Фирма, Банк". An empty tree gives an empty
  // string, and items that are not TQXTreeItem are skipped.
  static std::string EntityCaptions(TQXTree* tree) {
    std::string text;
    for (TQXCustomTreeItem* item : tree->AllItems())
      if (auto* shown = dynamic_cast<TQXTreeItem*>(item)) text += (text.empty() ? "" : ", ") + shown->Caption();
    return text;
  }
};

TEST_F(PlaceWizardTest, TheFieldTypesAndOkFollowTheChosenAttributes) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMDesignPlaceEntityDialog> wizard = WizardFor(form);
  EXPECT_EQ(wizard->CurrentPage(), wizard->MainPage());
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Клиент", "Имя");
  std::unique_ptr<TOMAttrAddr> born = AttrAddr("Клиент", "Родился");
  std::unique_ptr<TOMAttrAddr> phone2 = AttrAddr("Клиент", "Телефон", 2);
  // The addresses are borrowed from the unique_ptrs above, which must stay alive while the cases
  // run.
  struct TCase {
    const char* name;
    std::vector<const TOMAttrAddr*> selected;
    Names field_types;
    bool ok;
  };
  // A single attribute offers its field types, while several at once offer none and still allow
  // OK. An empty list of types therefore does not by itself mean that OK is disabled.
  const TCase cases[] = {
      {"nothing", {}, {}, false},
      {"one string", {name.get()}, {"Текстовое поле", "Кнопка действия"}, true},
      {"an element of an array", {phone2.get()}, {"Текстовое поле", "Кнопка действия"}, true},
      {"several", {name.get(), born.get(), phone2.get()}, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Select does nothing for an empty list, so the selection is cleared here rather than left to
    // it.
    wizard->EntityTree()->ClearSelection();
    Select(*wizard, c.selected);
    EXPECT_EQ(ListCaptions(wizard->FieldTypeList()), c.field_types);
    EXPECT_EQ(wizard->OkAction()->Enabled(), c.ok);
    EXPECT_EQ(wizard->GetNextPage(), nullptr) << "nothing to refine";
    EXPECT_EQ(wizard->GetSelectedAddrs().size(), c.selected.size());
  }
  // The whole array cannot be chosen, its elements can.
  std::unique_ptr<TOMAttrAddr> phone = AttrAddr("Клиент", "Телефон");
  // The address has element 0, so ItemOf returns the array's own item without expanding it; for
  // element 2 it expands that item on the first pass if needed and looks again.
  TQXCustomTreeItem* array_item = ItemOf(wizard->EntityTree(), *phone);
  ASSERT_NE(array_item, nullptr);
  EXPECT_FALSE(wizard->TreeManager()->OnIsItemEnabled(array_item));
  EXPECT_TRUE(wizard->TreeManager()->OnIsItemEnabled(ItemOf(wizard->EntityTree(), *phone2)));
  // OK takes the chosen field type.
  wizard->EntityTree()->ClearSelection();
  Select(*wizard, {name.get()});
  // Index 1 is the second type listed for a single string in the cases above, so a result of
  // "Кнопка действия" shows that Apply did not just take the first one.
  wizard->FieldTypeList()->SetSelected(wizard->FieldTypeList()->Items()->GetItem(1));
  ASSERT_TRUE(wizard->Apply());
  ASSERT_NE(wizard->ChosenView, nullptr);
  std::string caption;
  wizard->ChosenView->GetCaption(caption);
  EXPECT_EQ(caption, "Кнопка действия");
}

TEST_F(PlaceWizardTest, AReferenceToAClassWithDescendantsWaitsForTheClass) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMDesignPlaceEntityDialog> wizard = WizardFor(form);
  std::unique_ptr<TOMAttrAddr> firm = AttrAddr("Клиент", "Фирма");
  // A failed ASSERT inside Select leaves only Select, not the test, so a missing item also shows
  // up in the expectations that follow.
  Select(*wizard, {firm.get()});
  EXPECT_FALSE(ListCaptions(wizard->FieldTypeList()).empty());
  EXPECT_TRUE(wizard->CanRefineClass());
  EXPECT_FALSE(wizard->OkAction()->Enabled()) << "no class chosen yet";
  EXPECT_TRUE(wizard->NextAction()->Enabled());
  wizard->NextAction()->Execute();
  ASSERT_EQ(wizard->CurrentPage(), wizard->ClassPage());
  EXPECT_EQ(EntityCaptions(wizard->ClassTree()), "Фирма, Банк");
  EXPECT_TRUE(wizard->ClassTree()->Items()->GetItem(0)->Expanded());
  EXPECT_TRUE(wizard->OkAction()->Enabled()) << "the first class is selected";
  EXPECT_EQ(wizard->GetRefinedClass(), Class("Фирма"));
  wizard->ClassTree()->ClearSelection();
  EXPECT_FALSE(wizard->OkAction()->Enabled());
  EXPECT_EQ(wizard->GetRefinedClass(), nullptr);
  // Index 1 is "Банк", following the caption order checked above.
  wizard->ClassTree()->SetSelected(wizard->ClassTree()->AllItems().at(1));
  EXPECT_TRUE(wizard->OkAction()->Enabled());
  EXPECT_EQ(wizard->GetRefinedClass(), Class("Банк"));
  // Another attribute forgets the class.
  wizard->BackAction()->Execute();
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Клиент", "Имя");
  wizard->EntityTree()->ClearSelection();
  Select(*wizard, {name.get()});
  EXPECT_FALSE(wizard->CanRefineClass());
  EXPECT_EQ(wizard->GetRefinedClass(), nullptr);
  EXPECT_TRUE(wizard->OkAction()->Enabled());
}

TEST_F(PlaceWizardTest, ThePlacedReferenceButtonShowsTheRefinedClass) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMAttrAddr> firm = AttrAddr("Клиент", "Фирма");
  // The lambda captures locals by reference, which holds because PlaceOn runs it before returning.
  // Opening the class page already selects "Фирма", so "Банк" has to be picked explicitly for the
  // result to differ from the default.
  answer_ = [&](TOMDesignPlaceEntityDialog& wizard) {
    Select(wizard, {firm.get()});
    wizard.NextAction()->Execute();
    wizard.ClassTree()->SetSelected(wizard.ClassTree()->AllItems().at(1));
    return true;
  };
  std::vector<TScenarioEntity*> placed = PlaceOn(form);
  ASSERT_EQ(placed.size(), 1u);
  auto* button = dynamic_cast<TDRefButton*>(placed[0]);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->SuccTypeAddr(), nullptr);
  // The attribute itself refers to "Фирма"; the button must carry the narrower class picked on the
  // second page.
  EXPECT_EQ(button->SuccTypeAddr()->IDT, model_.Type("Банк")->IDT);
}

TEST_F(PlaceWizardTest, TheSourceComboAndASourceWithoutAClass) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  // Added before WizardFor, since the dialog receives its source list there. With the form's own
  // source this makes the two counted below.
  TCustomDataSource* classless = form->AddDataSource(true);
  ASSERT_NE(classless, nullptr);
  classless->SetName("Без класса");
  std::unique_ptr<TOMDesignPlaceEntityDialog> wizard = WizardFor(form);
  EXPECT_EQ(wizard->SourceCombo()->SourceCount(), 2);
  EXPECT_EQ(wizard->SourceCombo()->GetSelectedDS(), form->DataSource());
  EXPECT_NE(EntityCaptions(wizard->EntityTree()), "");
  wizard->SourceCombo()->SelectDS(classless);
  // The test calls the change handler itself after SelectDS, and only then expects the dialog's
  // source and tree to have followed.
  wizard->SourceCombo()->OnChange(wizard->SourceCombo());
  EXPECT_EQ(wizard->DataSource, classless);
  EXPECT_EQ(wizard->EntityTree()->Items()->Count(), 0);
  EXPECT_FALSE(wizard->OkAction()->Enabled());
  wizard->SourceCombo()->SelectDS(form->DataSource());
  wizard->SourceCombo()->OnChange(wizard->SourceCombo());
  EXPECT_GT(wizard->EntityTree()->Items()->Count(), 0);
}

TEST_F(PlaceWizardTest, WithoutExtraTheOutputFunctionIsNone) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMDesignPlaceEntityDialog> wizard = WizardFor(form);
  std::unique_ptr<TOMAttrAddr> name = AttrAddr("Клиент", "Имя");
  EXPECT_FALSE(wizard->ExtraCheck()->Checked());
  EXPECT_EQ(wizard->TreeManager()->Flags, kPlaceEntityTreeFlags);
  Select(*wizard, {name.get()});
  EXPECT_EQ(wizard->OutFunc, 0);
  // Visibility is checked on the list's parent panel, not on the list itself.
  EXPECT_FALSE(static_cast<TQXCustomPanel*>(wizard->OutFuncList()->Parent())->Visible());
  wizard->ExtraCheck()->SetChecked(true);
  EXPECT_EQ(wizard->TreeManager()->Flags, kPlaceEntityTreeFlags | kTmSuperclassLinks);
  EXPECT_EQ(wizard->EntityTree()->GetSelectionCount(), 0) << "the tree filled anew";
  // Toggling the check refilled the tree and dropped the selection, so the attribute is selected
  // again before the functions are read.
  Select(*wizard, {name.get()});
  Names funcs = ListCaptions(wizard->OutFuncList());
  ASSERT_FALSE(funcs.empty());
  EXPECT_EQ(funcs.front(), "[Нет функции]");
  EXPECT_EQ(wizard->OutFunc, 0);
  // The first entry stands for no function and gives 0; a non-zero value is expected only if the
  // attribute offers a further entry.
  if (funcs.size() > 1) {
    wizard->OutFuncList()->SetSelected(wizard->OutFuncList()->Items()->GetItem(1));
    EXPECT_NE(wizard->OutFunc, 0) << funcs[1];
  }
  wizard->ExtraCheck()->SetChecked(false);
  Select(*wizard, {name.get()});
  // If a function was picked above, this shows that it does not survive switching the extra
  // options off.
  EXPECT_EQ(wizard->OutFunc, 0);
}

// The pictures are not compared with anything: the test fails only if a step, the grab or the
// saving fails. The extra options stay on for both pages.
TEST_F(PlaceWizardTest, PicturesOfBothPages) {
  TDesignForm* form = OpenForm(*client_form_addr_);
  std::unique_ptr<TOMDesignPlaceEntityDialog> wizard = WizardFor(form);
  wizard->SetBounds(20, 20, 640, 480);
  wizard->Show();
  wizard->ExtraCheck()->SetChecked(true);
  std::unique_ptr<TOMAttrAddr> born = AttrAddr("Клиент", "Родился");
  Select(*wizard, {born.get()});
  Picture(wizard.get(), "place_wizard_1_main.png");
  std::unique_ptr<TOMAttrAddr> firm = AttrAddr("Клиент", "Фирма");
  wizard->EntityTree()->ClearSelection();
  Select(*wizard, {firm.get()});
  wizard->NextAction()->Execute();
  Picture(wizard.get(), "place_wizard_2_class.png");
}

}  // namespace
}  // namespace qx::test
