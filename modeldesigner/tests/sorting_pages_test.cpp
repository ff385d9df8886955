// The sorting pages over the designer's model: the list of a list attribute's sortings and its
// actions, deletion without a question, the presets turned into routes (or refused when reached
// through a path), the relation filter of a relation of several elements, new and edited sortings
// written in one change, a refused one that changes nothing, and the page's picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/tests/test_support.h"
#include "metaedit/constructor/sortings.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "modeldesigner/dialogs/sorting_pages.h"
#include "modeldesigner/tests/source_dialogs_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

// The pages run without a dialog around them, directly on the main form. ListPage returns a page
// already loaded, while NewPage leaves loading to the test, because the base attribute and the
// presets have to be set first.
class SortingPagesTest : public SourceDialogFixture {
protected:
  // Сотрудник and Маршрут get attributes to order by; Сотрудник a logic one to filter by.
  TModelTables Tables() const override {
    // Works on a copy of the common tables, so the added attributes exist for these tests alone.
    TModelTables t = DesignerModelTables();
    t.Attrs.push_back({"Сотрудник", "Табельный", "Число"});
    t.Attrs.push_back({"Сотрудник", "Активен", "Логика"});
    t.Attrs.push_back({"Маршрут", "Номер", "Число"});
    return t;
  }
  TOMSortingsPanel* ListPage(const char* type, const char* attr) {
    TOMSortingsPanel* page;
    {
      // Covers just the construction and ends before the page gets its parent and bounds.
      TLayoutScope scope;
      // The main form is the owner, so the tests never delete the pages they make.
      page = new TOMSortingsPanel(app_->MainForm());
    }
    page->SetParent(app_->MainForm());
    page->SetBounds(0, 0, 360, 200);
    page->SetAttrAddr(TOMAttrAddr::CreateFor(IDT(type), model_.IDA(type, attr), 0));
    // An EXPECT, since gtest's ASSERT macros return without a value and can't be used in a
    // function that returns a page.
    EXPECT_TRUE(page->LoadValues());
    return page;
  }
  TOMSortingPropPanel* NewPage() {
    TOMSortingPropPanel* page;
    {
      TLayoutScope scope;
      page = new TOMSortingPropPanel(app_->MainForm());
    }
    page->SetParent(app_->MainForm());
    page->SetBounds(0, 0, 460, 220);
    return page;
  }
  // elem picks one element of a relation that has several; 0 picks none.
  std::unique_ptr<TOMAttrAddr> Attr(const char* type, const char* attr, int32_t elem = 0) {
    return TOMAttrAddr::CreateFor(IDT(type), model_.IDA(type, attr), elem);
  }
  static Names Items(const TQXTree& tree) {
    Names names;
    for (int32_t i = 0; i < tree.Items()->Count(); ++i) names.push_back(Caption(tree.Items()->GetItem(i)));
    return names;
  }
  TAttr* SortingNamed(const char* type, const std::string& name) {
    TType* owner = model_.Type(type);
    // Ids run from 1 and may have gaps, so a null is skipped. Deleted attributes are skipped as
    // well, which makes a deleted sorting count as gone. Null means that there is no such sorting.
    for (int32_t ida = 1; ida <= owner->AttrCount(); ++ida) {
      TAttr* attr = owner->Attrs->ByID(ida);
      if (attr != nullptr && !attr->Deleted && attr->Name == name) return attr;
    }
    return nullptr;
  }
};

TEST_F(SortingPagesTest, TheListShowsTheSortingsOfItsAttributeAndEnablesByTheSelection) {
  // This list attribute has no sortings: adding is possible, but there is nothing to delete or
  // edit.
  TOMSortingsPanel* empty = ListPage("Город", "Фирмы");
  EXPECT_EQ(empty->Tree()->Items()->Count(), 0);
  EXPECT_TRUE(empty->AddAction()->Enabled());
  EXPECT_FALSE(empty->DeleteAction()->Enabled());
  EXPECT_FALSE(empty->ModifyAction()->Enabled());

  TOMSortingsPanel* page = ListPage("Фирма", "Сотрудники");
  ASSERT_EQ(Items(*page->Tree()), (Names{"По имени"}));
  page->Tree()->ClearSelection();
  // Called by hand after clearing the selection; when an item is selected below, the actions
  // follow without it.
  page->UpdateActions();
  EXPECT_FALSE(page->DeleteAction()->Enabled());
  page->Tree()->SetSelected(page->Tree()->Items()->GetItem(0));
  EXPECT_TRUE(page->DeleteAction()->Enabled());
  EXPECT_TRUE(page->ModifyAction()->Enabled());
  EXPECT_EQ(page->AddAction()->Caption(), "Добавить сортировку");
}

TEST_F(SortingPagesTest, DeletingRemovesTheSortingAtOnceWithoutAQuestion) {
  TOMSortingsPanel* page = ListPage("Фирма", "Сотрудники");
  page->Tree()->SetSelected(page->Tree()->Items()->GetItem(0));
  int asked = 0;
  // Counts each dialog and agrees to it, so an unexpected question would show up in asked and not
  // block the test.
  Answer([&](TQXCustomDialog&) {
    ++asked;
    return true;
  });
  page->DeleteAction()->Execute();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(page->Tree()->Items()->Count(), 0);
  // Depth 0 means that the change opened for the deletion has been closed again.
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(SortingNamed("Фирма", "По имени"), nullptr);
  // The selection went with the item, so the action turns itself off.
  EXPECT_FALSE(page->DeleteAction()->Enabled());
}

TEST_F(SortingPagesTest, PresetsBecomeRoutesAmongTheDirectCandidatesOnly) {
  struct Case {
    const char* what;
    const char* key;      // an attribute of Сотрудник; nil none
    const char* filter;   // the same
    int32_t element;      // of the filter preset
    bool key_found;
    bool filter_found;
  };
  // The second case names element 2, which the list attribute doesn't have. Its filter is the same
  // attribute as in the first case, so the element alone makes the difference.
  const std::vector<Case> cases = {
      {"key and filter", "Табельный", "Активен", 0, true, true},
      {"no key, a filter of an element the attribute lacks", nullptr, "Активен", 2, false, false},
      {"a key without a filter", "Имя", nullptr, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOMSortingPropPanel* page = NewPage();
    // The base attribute and both presets are set before LoadValues, which is where presets are
    // looked up among the candidates and turned into routes.
    page->SetBaseAttr(Attr("Фирма", "Сотрудники"));
    if (c.key != nullptr) page->SetKeyPreset(Attr("Сотрудник", c.key));
    if (c.filter != nullptr) page->SetFilterPreset(Attr("Сотрудник", c.filter, c.element));
    ASSERT_TRUE(page->LoadValues());
    // Returns the page's own sorting by reference, so it shows what loading put there. A preset
    // that found no candidate leaves its route null, and the field reads [nil].
    TSorting& sorting = page->EnsureSorting();
    EXPECT_EQ(sorting.KeyRoute != nullptr, c.key_found);
    EXPECT_EQ(sorting.LockerRoute != nullptr, c.filter_found);
    if (!c.key_found) {
      EXPECT_EQ(page->KeyField()->Text()->Text(), "[nil]");
    }
    if (!c.filter_found) {
      EXPECT_EQ(page->FilterField()->Text()->Text(), "[nil]");
    }
    if (c.key_found) {
      // The route must lead to the model's own attribute object, not just to one with the same
      // name.
      EXPECT_EQ(sorting.KeyAttr(), model_.Attr("Сотрудник", c.key));
      EXPECT_NE(page->KeyField()->Text()->Text().find(c.key), std::string::npos);
    }
    EXPECT_EQ(page->BaseField()->Text()->Text().find("Сотрудник") != std::string::npos, true);
  }
  // A preset reached through a path is refused.
  TOMSortingPropPanel* page = NewPage();
  page->SetBaseAttr(Attr("Фирма", "Сотрудники"));
  std::unique_ptr<TOMAttrAddr> through = Attr("Фирма", "Название");
  // The added step makes the address lead through another class, so it is no longer a direct
  // attribute of the element class.
  through->NewStep() = {model_.IDA("Сотрудник", "Фирма"), 0};
  page->SetKeyPreset(std::move(through));
  // The setter accepts the address; the refusal comes when the page is loaded.
  ExpectQX([&] { page->LoadValues(); }, "Допустимы только атрибуты собственного класса");
}

TEST_F(SortingPagesTest, TheRelationFilterShowsOnlyForARelationOfSeveralElements) {
  // Without a key the sorting's check refuses after the page has filled it in; the page keeps
  // its sorting, so what it wrote there shows.
  // Multiplicity 1: no combo, the sorting's relation filter stays.
  TOMSortingPropPanel* single = NewPage();
  single->SetBaseAttr(Attr("Фирма", "Сотрудники"));
  ASSERT_TRUE(single->LoadValues());
  EXPECT_FALSE(single->RelationFilterCombo()->Visible());
  // 7 is a marker, and the hidden combo is then made to offer and select 3. If applying copied the
  // combo, the marker would turn into 3.
  single->EnsureSorting().ListElement = 7;
  single->RelationFilterCombo()->AddItem("x", "", 3);
  single->RelationFilterCombo()->SelectByData(3);
  // There is no key yet, so the check throws, but only after the page has written its values into
  // the sorting.
  EXPECT_ANY_THROW(single->ApplyChanges());
  EXPECT_EQ(single->EnsureSorting().ListElement, 7);

  // The transfer's list end has multiplicity 2: no filtering, then its two elements.
  TOMSortingPropPanel* page = NewPage();
  page->SetBaseAttr(Attr("Город", "Маршруты"));
  ASSERT_TRUE(page->LoadValues());
  EXPECT_TRUE(page->RelationFilterCombo()->Visible());
  Names texts;
  page->RelationFilterCombo()->GetItemsAsStrings(texts);
  // The entries carry 0, 1 and 2 as their data, so the text without filtering goes with 0, the
  // value selected at first.
  EXPECT_EQ(texts, (Names{"[ Без фильтрации ]", "<1>", "<2>"}));
  EXPECT_EQ(page->RelationFilterCombo()->GetSelectedData(), 0);
  page->RelationFilterCombo()->SelectByData(2);
  EXPECT_ANY_THROW(page->ApplyChanges());
  // A refused apply must close the change it opened, or the depth would stay above 0 for whatever
  // comes next.
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(page->EnsureSorting().ListElement, 2);
  // With a key it is written.
  page->SetKeyPreset(Attr("Маршрут", "Номер"));
  // Loading the same page again takes in the key and keeps the sorting, so the element chosen
  // before is still selected.
  ASSERT_TRUE(page->LoadValues());
  EXPECT_EQ(page->RelationFilterCombo()->GetSelectedData(), 2) << "the sorting's filter selected";
  ASSERT_TRUE(page->ApplyChanges());
  TAttr* made = FindSortingAttr(model_.Type("Город"), model_.Attr("Город", "Маршруты"), nullptr,
                                model_.Attr("Маршрут", "Номер"));
  ASSERT_NE(made, nullptr);
  // Read back from the model, not from the page, so it shows that the value was really stored.
  EXPECT_EQ(TSorting::CreateFromAttr(model_.Type("Город"), made->IDA)->ListElement, 2)
      << "the filter reaches the sorting's connection";
}

TEST_F(SortingPagesTest, ASortingIsWrittenNewOrEditedAndARefusalChangesNothing) {
  TOMSortingPropPanel* page = NewPage();
  page->SetBaseAttr(Attr("Фирма", "Сотрудники"));
  page->SetKeyPreset(Attr("Сотрудник", "Табельный"));
  ASSERT_TRUE(page->LoadValues());
  // Filled in by loading, before anyone types a name.
  EXPECT_FALSE(page->NameEdit()->Text()->Text().empty()) << "a proposed name";
  page->NameEdit()->Text()->SetText("По табельному");
  page->UniqueBox()->SetChecked(true);
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  TAttr* made = SortingNamed("Фирма", "По табельному");
  ASSERT_NE(made, nullptr);
  // Finding it by list and key gives the same attribute as finding it by name, so there is just
  // one sorting and it is tied to the right route.
  EXPECT_EQ(FindSortingAttr(model_.Type("Фирма"), model_.Attr("Фирма", "Сотрудники"), nullptr,
                            model_.Attr("Сотрудник", "Табельный")),
            made);
  // A new list page reads the model again; the new sorting comes after the existing one.
  EXPECT_EQ(Items(*ListPage("Фирма", "Сотрудники")->Tree()), (Names{"По имени", "По табельному"}));

  // Edited through its own attribute: name and uniqueness.
  TOMSortingPropPanel* edit = NewPage();
  // Addressed by the sorting's own attribute and not by the list attribute, which is what makes
  // the page edit a sorting and not create one.
  edit->SetAttrAddr(TOMAttrAddr::CreateFor(IDT("Фирма"), made->IDA, 0));
  ASSERT_TRUE(edit->LoadValues());
  EXPECT_EQ(edit->NameEdit()->Text()->Text(), "По табельному");
  EXPECT_TRUE(edit->UniqueBox()->Checked());
  EXPECT_NE(edit->KeyField()->Text()->Text().find("Табельный"), std::string::npos);
  edit->NameEdit()->Text()->SetText("Табель");
  edit->UniqueBox()->SetChecked(false);
  ASSERT_TRUE(edit->ApplyChanges());
  // Looked up by the new name, as the edit may change the model's attribute; made is not used
  // again.
  TAttr* edited = SortingNamed("Фирма", "Табель");
  ASSERT_NE(edited, nullptr);
  // Rebuilt from the model, so the cleared box must have reached the stored sorting.
  EXPECT_FALSE(TSorting::CreateFromAttr(model_.Type("Фирма"), edited->IDA)->UMark);

  // Neither key nor filter: the sorting's check refuses, the change is cancelled.
  TOMSortingPropPanel* refused = NewPage();
  refused->SetBaseAttr(Attr("Фирма", "Сотрудники"));
  ASSERT_TRUE(refused->LoadValues());
  refused->NameEdit()->Text()->SetText("Пустая");
  // The whole model as text, so a change left behind anywhere in it would be seen, not just a
  // sorting called by this name.
  const std::string before = ModelText();
  EXPECT_ANY_THROW(refused->ApplyChanges());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  EXPECT_EQ(ModelText(), before);
}

TEST_F(SortingPagesTest, TheKeyButtonOffersTheElementClassesCandidatesAndKeepsTheChoice) {
  TOMSortingPropPanel* page = NewPage();
  page->SetBaseAttr(Attr("Фирма", "Сотрудники"));
  ASSERT_TRUE(page->LoadValues());
  int32_t start_class = 0;
  bool has_candidates = false;
  Answer([&](TQXCustomDialog& dialog) {
    // A cast to a reference throws if any other dialog comes up, so a wrong one can't pass
    // unnoticed.
    auto& routes = dynamic_cast<TOMRouteTreeDialog&>(dialog);
    start_class = routes.StartClass;
    has_candidates = routes.RouteTree() != nullptr && routes.RouteTree()->ChildCount() > 0;
    // Cancels the dialog. What the test wants to know has been copied out, as the dialog is not
    // used after it closes.
    return false;
  });
  page->KeyClick();
  // The tree starts at the class of the list's elements, not at the class that owns the list.
  EXPECT_EQ(start_class, IDT("Сотрудник"));
  EXPECT_TRUE(has_candidates);
  EXPECT_EQ(page->EnsureSorting().KeyRoute, nullptr) << "cancelled: no route";
  EXPECT_EQ(page->KeyField()->Text()->Text(), "[nil]");
}

TEST_F(SortingPagesTest, TheSortingPagesPicture) {
  TOMSortingPropPanel* page = NewPage();
  // A relation of two elements, so the picture includes the relation filter, which stays hidden
  // for a single one.
  page->SetBaseAttr(Attr("Город", "Маршруты"));
  page->SetKeyPreset(Attr("Маршрут", "Номер"));
  ASSERT_TRUE(page->LoadValues());
  EXPECT_TRUE(SaveWindowScreenshot(page, TestOutputDir() + "/sorting_page.png"));
  TOMSortingsPanel* list = ListPage("Фирма", "Сотрудники");
  EXPECT_TRUE(SaveWindowScreenshot(list, TestOutputDir() + "/sortings_list.png"));
}

}  // namespace
}  // namespace qx::test
