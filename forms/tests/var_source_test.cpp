// The variable value source on the list forms of a local designer session: when a variable field
// shows its variable, writing it in both modes and without a current object, its stored address,
// and placing a field for a variable through the plug-in and its dialog.
#include "forms/fields/var_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "forms/design/design_forms.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/ds_select_combo.h"
#include "forms/tests/fields_form.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_vars.h"
#include "runtime/client/design_menus.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/var_list.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Checks a value source bound to a session variable, through edit fields placed on list forms and
// through the plug-in and property page that choose the variable. SetUp builds two classes, a list
// form for each and three variables. The tests then either change the session's variable list and
// read the editor, or write through the field's data part and read the list. The list is shared by
// the whole session, so a changed value reaches a field only once it is announced. Design mode is
// a session setting too: tests that depend on it set it before they open a form.
class VarSourceTest : public FieldsFormFixture {
protected:
  void SetUp() override {
    FieldsFormFixture::SetUp();
    StartDesigner();
    TModelTables tables;
    // Only the first class gets objects below. A list form of the second therefore opens without a
    // current object, which the write test relies on.
    tables.Classes = {{"Товар"}, {"Камень"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    model_.Build(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар", {{"Имя", "Бета"}}}});
    for (const char* cls : {"Товар", "Камень"}) forms_[cls] = NewListForm(cls);
    discount_ = AddVar("Скидка", "Число");
    flag_ = AddVar("Признак", "Логика");
    title_ = AddVar("Заголовок", "строка");
    SetVar(*discount_, "5");
  }
  // A global variable of the model, listed among the session's.
  std::unique_ptr<TOMVarAddr> AddVar(const std::string& name, const std::string& type) {
    auto* var = new TOMGlobalVar;
    var->SetName(name);
    var->SetVarType(OMGlobal()->TypeByID(model_.Type(type)->IDT));
    var->SetValPhys(PhysicSingle);
    var->Commit();
    std::unique_ptr<TOMVarAddr> addr = TOMVarAddr::CreateFor(var->Key);
    // The list gets its own copy and the caller keeps the returned address, so later lookups pass
    // an equal address, not the same object.
    Session()->Variables()->Add(addr->Clone());
    return addr;
  }
  // The session's value of the variable, without announcing it.
  void SetVar(const TOMVarAddr& addr, const std::string& text) {
    // Writes straight into the stored value, past the field and SetChanged, so a field already
    // showing the variable keeps its old text.
    Session()->Variables()->GetValue(&addr)->GetValue()->SetText(text);
  }
  std::string VarText(const TOMVarAddr& addr) {
    return Session()->Variables()->GetValue(&addr)->GetValue()->GetText();
  }
  // A class without a form in the map throws here, so a mistyped name does not open a wrong form.
  TDesignForm* ListForm(const std::string& cls, bool start) { return OpenListForm(*forms_.at(cls), start); }
  TDEditField* PlaceVarField(TDesignForm* form, const TOMVarAddr& addr) {
    auto* field = Place<TDEditField>(form, false);
    field->SetDataPart(TDPVar::CreateFor(addr));
    field->ShowVisual();
    return field;
  }
  // Nil and items of another kind give a marker text, so a failed comparison prints something
  // readable instead of crashing.
  static std::string CaptionOf(TQXCustomTreeItem* item) {
    auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
    return tree_item != nullptr ? tree_item->Caption() : std::string("<no item>");
  }
  // Nil when the field has no data part or one of another kind.
  static TDPVar* Var(TEditableDataFieldCustom* field) { return dynamic_cast<TDPVar*>(field->DataPart()); }
  static std::string Shown(TDEditField* field) { return field->Editor()->Text()->Text(); }

  std::map<std::string, std::unique_ptr<TOMFormAddr>> forms_;
  std::unique_ptr<TOMVarAddr> discount_, flag_, title_;
};

TEST_F(VarSourceTest, TheFieldShowsTheVariableAfterTheFirstSelectionChangeAndEachChangeOfIt) {
  Session()->SetDesignMode(false);
  // Opened without starting its data, so the first StartData in the table below really is the
  // first selection change the field sees.
  TDesignForm* form = ListForm("Товар", false);
  TDEditField* field = PlaceVarField(form, *discount_);
  EXPECT_EQ(Shown(field), "");
  // The steps build on each other and must stay in this order. With 5 shown, 6 is stored but a
  // second selection change leaves 5; announcing this variable shows 7; announcing another one
  // leaves 7 although 8 is stored; the last announcement shows 9.
  struct Step {
    const char* what;
    const char* value;  // the session's new value, not announced
    enum { kSelection, kThisVar, kOtherVar } event;
    const char* shown;
  } steps[] = {
      {"the first selection change", "5", Step::kSelection, "5"},
      {"a later selection change", "6", Step::kSelection, "5"},
      {"this variable changed", "7", Step::kThisVar, "7"},
      {"another variable changed", "8", Step::kOtherVar, "7"},
      {"this variable again", "9", Step::kThisVar, "9"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    SetVar(*discount_, s.value);
    switch (s.event) {
      case Step::kSelection:
        form->StartData();
        break;
      case Step::kThisVar:
        Session()->Variables()->SetChanged(discount_.get());
        break;
      case Step::kOtherVar:
        Session()->Variables()->SetChanged(title_.get());
        break;
    }
    // Queued work runs before the editor is read. This matters for the steps that expect no change
    // too: a late update would otherwise go unnoticed.
    Application->ProcessMessages();
    EXPECT_EQ(Shown(field), s.shown);
  }
}

TEST_F(VarSourceTest, WritingTheVariableNeedsRunModeAndACurrentObject) {
  // The first two rows each break one condition, the mode or the current object, and the last
  // meets both.
  struct Case {
    const char* what;
    bool run;
    const char* cls;
    const char* error;  // nullptr: none; "": the data source's own
    const char* stored;
  } cases[] = {
      {"design mode", false, "Товар", "Не допустима модификация", "5"},
      {"no current object", true, "Камень", "", "5"},
      {"run mode with an object", true, "Товар", nullptr, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the start value back, so 5 after a refusal means the write left the variable alone,
    // whatever an earlier row stored.
    SetVar(*discount_, "5");
    Session()->SetDesignMode(!c.run);
    TDesignForm* form = ListForm(c.cls, true);
    TDEditField* field = PlaceVarField(form, *discount_);
    // The marker stands for "nothing thrown". The row that leaves the message to the data source
    // only requires that the marker was replaced.
    std::string error = "<none>";
    try {
      Var(field)->SetText("12");
    } catch (const Exception& e) {
      error = e.what();
    }
    if (c.error == nullptr)
      EXPECT_EQ(error, "<none>");
    else if (*c.error != 0)
      EXPECT_EQ(error, c.error);
    else
      EXPECT_NE(error, "<none>");
    EXPECT_EQ(VarText(*discount_), c.stored);
    if (c.error == nullptr) {
      // The changed slots are positions in the variable list, so the address is turned into its
      // index first. Nothing in this test calls SetChanged: the mark has to come from the write
      // through the field.
      const std::vector<int32_t>& changed = Session()->Variables()->ChangedSlots();
      EXPECT_NE(std::find(changed.begin(), changed.end(), Session()->Variables()->IndexOf(discount_.get())), changed.end())
          << "marked for the server half";
    }
    Session()->SetDesignMode(true);
  }
}

TEST_F(VarSourceTest, TheValueSourceKeepsItsVariableThroughItsRecord) {
  std::unique_ptr<TDPVar> part = TDPVar::CreateFor(*flag_);
  part->SetTemplate("");
  std::unique_ptr<TCustomDataPart> copy = TCustomDataPart::CloneDataPart(part.get());
  // The clone comes back as the base class, so this cast also proves that the kind of the source
  // survived.
  auto* var = dynamic_cast<TDPVar*>(copy.get());
  ASSERT_NE(var, nullptr);
  ASSERT_NE(var->VarAddr(), nullptr);
  EXPECT_TRUE(var->VarAddr()->Equals(*flag_));
  // The variable was declared as "Логика", and the copy must still give the matching value class.
  EXPECT_EQ(var->ValueClass, TAtomLogic::Class());
  std::string caption;
  var->GetAddressText(caption);
  EXPECT_EQ(caption, "Признак");
  std::string kind;
  // The caption and the property page are looked up by class, without an instance.
  TCustomDataPart::KindCaptionOf(TDPVar::StaticClass(), kind);
  EXPECT_EQ(kind, "Переменная");
  EXPECT_EQ(TCustomDataPart::PropPanelClassOf(TDPVar::StaticClass()), TDPVarPropPanel::StaticClass());
}

TEST_F(VarSourceTest, PlacingNeedsAnOwnSourceAndOffersTheKindsThatSuitTheVariable) {
  Session()->SetDesignMode(true);
  TDesignForm* form = ListForm("Товар", true);
  TVarsPlugin* plugin = TVarsPlugin::Current();
  ASSERT_NE(plugin, nullptr);

  // A dialog that would wait for the user is never shown here.
  plugin->RunDialog = [](TVarPlaceDialog&) { return false; };
  // An entity outside any form has no sources.
  auto* loose = static_cast<TDEditField*>(TCustomScenarioEntity::CreateEntity(TDEditField::StaticClass(), nullptr));
  // Created without a parent, so the session has to be given by hand.
  loose->SetSession(Session());
  Session()->Selection()->SetCurrent(loose);
  // With a dialog that answers false, a PlaceVar that got that far would return without an error.
  // The message therefore shows that the missing source is noticed on its own account.
  std::string error = "<none>";
  try {
    plugin->PlaceVar();
  } catch (const Exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Нет источника данных");
  // Deselected before it is freed, so the selection is not left pointing at a destroyed entity.
  Session()->Selection()->SetCurrent(nullptr);
  TCustomScenarioEntity::FreeEntity(loose);

  struct Case {
    const TOMVarAddr* var;
    std::vector<std::string> kinds;
  } cases[] = {
      {flag_.get(), {"Чекбокс", "Кнопка действия"}},
      {title_.get(), {"Текстовое поле", "Кнопка действия"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetEntityCaption(c.var));
    // The new field takes the selection.
    Session()->Selection()->SetCurrent(form);
    TClass chosen = nullptr;
    // Plays the user: picks a variable, then a kind, and returns true as if OK was pressed. It
    // runs inside PlaceVar, and the kind it notes in chosen is compared with the class of the new
    // field afterwards.
    plugin->RunDialog = [&](TVarPlaceDialog& dialog) {
      EXPECT_EQ(dialog.ChosenSource(), form->DataSource()) << "the form's own source proposed";
      EXPECT_FALSE(dialog.OkAction()->Enabled()) << "no kind chosen yet";
      TQXTreeItemList* vars = dialog.VarBox()->GetItems();
      // Picked by caption, so the test does not depend on the order of the variables in the box.
      for (int32_t i = 0; i < vars->Count(); ++i)
        if (CaptionOf(vars->GetItem(i)) == GetEntityCaption(c.var)) dialog.VarBox()->SetItemIndex(i);
      // Read only after a variable is picked, because the kinds offered depend on it: a logical
      // one gives a checkbox first, a string one a text field.
      std::vector<std::string> kinds;
      for (int32_t i = 0; i < dialog.KindBox()->GetItems()->Count(); ++i)
        kinds.push_back(CaptionOf(dialog.KindBox()->GetItems()->GetItem(i)));
      EXPECT_EQ(kinds, c.kinds);
      dialog.KindBox()->SetItemIndex(0);
      EXPECT_TRUE(dialog.OkAction()->Enabled());
      chosen = dialog.ChosenKind();
      return true;
    };
    TEditableDataFieldCustom* field = plugin->PlaceVar();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->ClassType(), chosen);
    EXPECT_EQ(field->Parent(), form);
    EXPECT_EQ(field->DataSource(), form->DataSource());
    ASSERT_NE(Var(field), nullptr);
    EXPECT_TRUE(Var(field)->VarAddr()->Equals(*c.var));
  }
  // Also replaces the handler that captured the loop's locals by reference; the plug-in outlives
  // them and must not call it again.
  plugin->RunDialog = [](TVarPlaceDialog&) { return false; };
  EXPECT_EQ(plugin->PlaceVar(), nullptr) << "cancelled";
}

TEST_F(VarSourceTest, ThePlaceActionIsOfferedForAContainerWithASource) {
  Session()->SetDesignMode(true);
  TDesignForm* form = ListForm("Товар", true);
  TDEditField* field = PlaceVarField(form, *title_);
  std::unique_ptr<TCustomActionMapper> mapper = TCustomActionMapper::CreateFor(TVarsActionMapper::StaticClass(), Session());
  struct Case {
    const char* what;
    TScenarioEntity* selected;
    bool offered;
  } cases[] = {{"a form with its source", form, true}, {"a field (no container)", field, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the action offered for the form in the first row could still be listed when the
    // field's row expects it to be absent.
    Session()->ContextActions()->Clear();
    Session()->Selection()->SetCurrent(c.selected);
    mapper->MapActions();
    EXPECT_EQ(Session()->ContextActions()->IsShown(TVarsPlugin::Current()->PlaceVarAction()), c.offered);
  }
  Session()->Selection()->SetCurrent(nullptr);
}

TEST_F(VarSourceTest, ThePageChoosesAmongTheSourcesVariables) {
  TDesignForm* form = ListForm("Товар", true);
  TDEditField* field = PlaceVarField(form, *discount_);
  auto* page = new TDPVarPropPanel(nullptr);
  // The page has no owner, so this pointer frees it when the test ends.
  std::unique_ptr<TDPVarPropPanel> owned(page);
  page->SetDataPart(field->DataPart());
  ASSERT_TRUE(page->LoadValues());
  TQXTreeItemList* items = page->VarBox()->GetItems();
  // The box lists the whole variable list of the session, not just the three added by the fixture,
  // hence the comparison with its count.
  EXPECT_EQ(items->Count(), Session()->Variables()->Count());
  // Stops the test before SelectedItem is read when nothing is selected.
  ASSERT_GE(page->VarBox()->GetItemIndex(), 0);
  EXPECT_EQ(CaptionOf(page->VarBox()->SelectedItem()), "Скидка");
  for (int32_t i = 0; i < items->Count(); ++i)
    if (CaptionOf(items->GetItem(i)) == "Заголовок") page->VarBox()->SetItemIndex(i);
  ASSERT_TRUE(page->ApplyChanges());
  EXPECT_TRUE(Var(field)->VarAddr()->Equals(*title_));
  // The change goes from a number to a string variable, so the value class must follow the new
  // address and not stay with the old type.
  EXPECT_EQ(Var(field)->ValueClass, TAtomString::Class());
}

}  // namespace
}  // namespace qx::test
