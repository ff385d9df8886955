// The data-source property of placed entities: which entities have it, the combo's sources for the
// session's selection (one form's directory, none across forms, an extra item for a source from
// elsewhere), the question before a bound source is replaced, and the disabled property.
#include <gtest/gtest.h>

#include "formdesigner/tests/designer_props_fixture.h"
#include "metaedit/persist/entity_captions.h"

namespace qx::test {
namespace {

// The modal results of a message box's Yes and No.
constexpr int32_t kYes = 6;
constexpr int32_t kNo = 7;
// The test compares the whole string with asked_, so the parts on both sides of the bar have to
// match exactly. An empty asked_ stands for no question at all.
constexpr const char* kQuestion = "Смена источника данных|Будут сброшены настройки атрибутов. Продолжить?";

// The helpers read a combo only through SourceCount and SourceAt. The tests can therefore compare
// its contents as source pointers, without relying on captions or fixed item positions.
class DSSelectPropTest : public DesignerPropsFixture {
protected:
  // Sources come back in item order, so comparing the result with an expected vector checks the
  // order and any duplicates as well as membership.
  static std::vector<TCustomDataSource*> Sources(const TSelectDSCombo& combo) {
    std::vector<TCustomDataSource*> sources;
    for (int32_t i = 0; i < combo.SourceCount(); ++i) sources.push_back(combo.SourceAt(i));
    return sources;
  }
  // The index of the source's item; -1 when none.
  static int32_t ItemOf(const TSelectDSCombo& combo, const TCustomDataSource* source) {
    for (int32_t i = 0; i < combo.SourceCount(); ++i)
      if (combo.SourceAt(i) == source) return i;
    return -1;
  }
};

// The property's source has to be the one its entity holds. The constructor label is the
// counterexample: it is placed on the same form as the plain label, yet has no such property.
TEST_F(DSSelectPropTest, EveryDesignedEntityHasThePropertyOutsideTheClassConstructor) {
  struct Case {
    const char* name;
    TScenarioEntity* entity;
    bool offered;
  } cases[] = {{"an input field", FieldOver<TDEditField>(form_, "Имя"), true},
               {"a label", Place<TDecorLabel>(form_), true},
               {"a label in the class constructor", Place<TConstructorLabel>(form_), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* prop = PropOf<TCPropDSSelect>(c.entity, kDSSelectPropId);
    EXPECT_EQ(prop != nullptr, c.offered);
    // The row that expects no property ends here, because the checks below dereference it.
    if (prop == nullptr) continue;
    EXPECT_EQ(prop->Caption, "Источник данных");
    EXPECT_EQ(prop->Category, "Источники данных");
    EXPECT_EQ(prop->Source(), c.entity->DataSource());
    // The property gives no cell to save, for the field and the plain label alike.
    TCellHolder cell(prop->SaveValue());
    EXPECT_EQ(cell.get(), nullptr);
  }
}

// The expected lists put the form's own source first and others_ second. A selection spanning two
// forms gives an empty list, not the union of both directories.
TEST_F(DSSelectPropTest, TheComboListsTheDirectoryTheSelectionShares) {
  auto* name = FieldOver<TDEditField>(form_, "Имя");
  auto* code = FieldOver<TDEditField>(form_, "Код");
  TDesignForm* other_form = Load<TDesignForm>(*NewFormOf(model_.Type("Товар")->IDT, "Другая", ftClass, fkObject));
  ASSERT_NE(other_form, nullptr);
  auto* elsewhere = FieldOver<TDEditField>(other_form, "Имя");
  struct Case {
    const char* name;
    std::initializer_list<TScenarioEntity*> selected;
    std::vector<TCustomDataSource*> sources;
  } cases[] = {
      {"two fields of one form", {name, code}, {form_->DataSource(), others_}},
      {"fields of two forms", {name, elsewhere}, {}},
      {"nothing selected", {}, {}},
      {"the other form's field", {elsewhere}, {other_form->DataSource()}},
  };
  // One combo serves all the rows, so each Fill has to replace the previous list: the two sources
  // of the first row must be gone when the second expects none.
  TSelectDSCombo combo(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.selected);
    combo.Fill();
    EXPECT_EQ(Sources(combo), c.sources);
    // Filling only lists the sources; it selects none, even when the selected fields have one.
    EXPECT_EQ(combo.GetSelectedSource(), nullptr);
    for (int32_t i = 0; i < combo.SourceCount(); ++i) {
      auto* item = dynamic_cast<TQXTreeItem*>(combo.GetItems()->GetItem(i));
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Caption(), GetEntityCaption(combo.SourceAt(i)));
    }
  }
  // The form is freed only after the loop, since the last row uses its field and its source.
  TCustomScenarioEntity::FreeEntity(other_form);
}

// The extra item comes after the directory's own: with two sources there, a foreign one makes
// three. The following null row expects two again, so the extra item must not outlive the source
// it was added for.
TEST_F(DSSelectPropTest, ASourceFromElsewhereIsShownAsAnExtraItem) {
  auto* name = FieldOver<TDEditField>(form_, "Имя");
  TDesignForm* other_form = Load<TDesignForm>(*NewFormOf(model_.Type("Товар")->IDT, "Другая", ftClass, fkObject));
  ASSERT_NE(other_form, nullptr);
  Select({name});
  TSelectDSCombo combo(nullptr);
  struct Case {
    const char* name;
    TCustomDataSource* shown;
    std::vector<TCustomDataSource*> sources;
    bool props_enabled;
  } cases[] = {
      {"a source of the directory", others_, {form_->DataSource(), others_}, true},
      {"a source of another form", other_form->DataSource(), {form_->DataSource(), others_, other_form->DataSource()},
       true},
      {"no source", nullptr, {form_->DataSource(), others_}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No Fill comes before this call, so ShowSource has to bring the list up to date itself as
    // well as select the source.
    combo.ShowSource(c.shown);
    EXPECT_EQ(Sources(combo), c.sources);
    EXPECT_EQ(combo.GetSelectedSource(), c.shown);
    EXPECT_EQ(combo.PropsAction()->Enabled(), c.props_enabled);
  }
  TCustomScenarioEntity::FreeEntity(other_form);
}

// The question depends on the field already having a source, not on the choice differing from it:
// going from none to others_ asks nothing, while going from the form's source to others_ does.
TEST_F(DSSelectPropTest, ReplacingABoundSourceAsksFirst) {
  struct Case {
    const char* name;
    bool bound;      // the field starts on the form's source, else on none
    int32_t answer;  // of the question, when one is asked
    std::string asked;
    bool moved;  // the field ends on the other source
  } cases[] = {
      {"the first source of a field", false, kYes, "", true},
      {"another source, confirmed", true, kYes, kQuestion, true},
      {"another source, declined", true, kNo, kQuestion, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* field = FieldOver<TDEditField>(form_, "Имя");
    TCustomDataSource* before = c.bound ? form_->DataSource() : nullptr;
    field->SetDataSource(before);
    // The field is selected before the editor is made because the combo takes its sources from the
    // session's selection.
    Select({field});
    auto* prop = PropOf<TCPropDSSelect>(field, kDSSelectPropId);
    ASSERT_NE(prop, nullptr);
    std::unique_ptr<TListPropEditor> editor(prop->MakeListEditor());
    TSelectDSCombo* combo = static_cast<TDSSelectListEditor*>(editor.get())->Combo();
    EXPECT_EQ(combo->GetSelectedSource(), before);
    // Clearing here, after the setup, means that asked_ holds only what the choice below brings
    // up.
    asked_.clear();
    AnswerBox(c.answer);
    if (c.moved) {
      combo->SetItemIndex(ItemOf(*combo, others_));
    } else {
      // Declining leaves SetItemIndex by way of EAbort, so code that sets the index must expect
      // the exception.
      EXPECT_THROW(combo->SetItemIndex(ItemOf(*combo, others_)), EAbort);
    }
    Application->ProcessMessages();
    EXPECT_EQ(asked_, c.asked);
    EXPECT_EQ(field->DataSource(), c.moved ? others_ : before);
    EXPECT_EQ(prop->Source(), field->DataSource());
    // Field, property and combo have to agree in the end. In the declined row others_ was picked
    // in the combo, which must therefore be back on the form's source.
    EXPECT_EQ(combo->GetSelectedSource(), field->DataSource());
  }
}

TEST_F(DSSelectPropTest, ADisabledPropertyHoldsNoSourceAndWritesNothing) {
  auto* field = FieldOver<TDEditField>(form_, "Имя");
  Select({field});
  auto* prop = PropOf<TCPropDSSelect>(field, kDSSelectPropId);
  ASSERT_NE(prop, nullptr);
  std::unique_ptr<TTBPropEditor> editor(prop->MakeToolbarEditor());
  // The toolbar editor's combo is read only after this notification, whereas the list editor's
  // combo above shows the source as soon as it is made.
  prop->NotifyEditors();
  TSelectDSCombo* combo = static_cast<TDSSelectTBEditor*>(editor.get())->Combo();
  EXPECT_EQ(combo->GetSelectedSource(), form_->DataSource());
  EXPECT_GE(combo->Constraints()->MinWidth(), 200);
  EXPECT_EQ(combo->Hint(), "Источник данных");

  // Disabling empties what the property and its combo show, but the field keeps its binding. A
  // null from Source() therefore does not prove that the entity has no source.
  prop->SetEnabled(false);
  EXPECT_EQ(prop->Source(), nullptr);
  EXPECT_EQ(field->DataSource(), form_->DataSource());
  EXPECT_FALSE(combo->Enabled());
  EXPECT_EQ(combo->GetSelectedSource(), nullptr);
  // A choice in the disabled combo goes nowhere; so does a Changed of the empty property.
  combo->SetItemIndex(ItemOf(*combo, others_));
  // The property's source is null at this point, so writing it through would unbind the field; the
  // check below rules that out.
  prop->Changed();
  EXPECT_EQ(field->DataSource(), form_->DataSource());
}

// The field is bound to others_ and never rebound, so the property must stop reporting the source
// once it is deleted instead of returning a stale pointer.
TEST_F(DSSelectPropTest, AFreedSourceLeavesThePropertyWithNone) {
  auto* field = FieldOver<TDEditField>(form_, "Имя");
  field->SetDataSource(others_);
  auto* prop = PropOf<TCPropDSSelect>(field, kDSSelectPropId);
  ASSERT_EQ(prop->Source(), others_);
  // The second source deleted, as the data-source list deletes one.
  delete others_;
  // others_ belongs to the fixture, so it is reset to keep later code from using the deleted
  // source.
  others_ = nullptr;
  EXPECT_EQ(prop->Source(), nullptr);
}

}  // namespace
}  // namespace qx::test
