// The input/output template and hide-zero properties of fields: which fields offer them, the
// template read from the field and its value source and written only to fields of its kind, the
// value's equality without the inherited template, its cell through another property, the
// editors over the template field, and the hide-zero flag on each kind of field.
#include <gtest/gtest.h>

#include "controls/dialogs/template_field.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "formdesigner/tests/designer_props_fixture.h"
#include "foundation/cells/errors.h"
#include "reports/text/text_fields.h"

namespace qx::test {
namespace {

// Tests two properties the designer offers for fields, the input/output template and the hide-zero
// flag, from the property down to the component it writes to. Most tests place real fields over
// model attributes and ask the property manager for their properties; two make the template
// property on its own to look at how its value is compared, saved and loaded. A template value has
// three parts, the template, its kind and the inherited template, and the last one takes no part
// in equality. Several tests follow from that rule.
const std::string kStringTemplate = "|s|###-######|";
const std::string kNumberTemplate = "|n2|@999 999 999 990*00|";

// Fills all three parts, so a test can vary one and hold the others. The kind is given apart from
// the template text and is not derived from it.
TCIOTemplValue ValueOf(const std::string& templ, uint8_t kind, const std::string& inherited) {
  TCIOTemplValue value;
  value.Template = templ;
  value.Kind = kind;
  value.Inherited = inherited;
  return value;
}

class IOTemplatePropTest : public DesignerPropsFixture {
protected:
  TReportField* ReportFieldOver(const std::string& attr) {
    TReportPage* page = ReportPage();
    // Without a page there is nothing to put the field on. Null goes back, and both callers assert
    // on it before using the field.
    if (page == nullptr) return nullptr;
    // A report field stands in a band, so a main band is put on the page first and the field into
    // that band.
    auto* band = Put<TReportPanel>(page, [](TReportPanel* panel) { panel->SetPanelType(rptMain); });
    return Put<TReportField>(band, [&](TReportField* field) {
      field->SetSession(Session());
      field->SetDataSource(page->DataSource());
      field->SetDataPart(TDPAttr::CreateFor(AttrOf(attr)));
    });
  }
};

TEST_F(IOTemplatePropTest, TheTemplateNeedsAValueSourceAndHideZeroATextKind) {
  TDGrid* grid = Place<TDGrid>(form_);
  // A text report's field, made as its report loads one.
  auto* text_field = static_cast<TRepTextField*>(TCustomScenarioEntity::CreateEntity(TRepTextField::StaticClass(), nullptr));
  // The data part gives this field its value source, without which it would not be offered a
  // template.
  text_field->SetDataPart(TDPAttr::CreateFor(AttrOf("Имя")));
  // The two properties are decided independently: an input field without a value source has
  // hide-zero and no template, a grid check column has a template and no hide-zero, and a label
  // has neither.
  struct Case {
    const char* name;
    TObject* component;
    bool templ;
    bool hide_zero;
  } cases[] = {
      {"an input field without a value source", FieldOver<TDEditField>(form_, ""), false, true},
      {"an input field over a string", FieldOver<TDEditField>(form_, "Имя"), true, true},
      {"a grid edit column", FieldOver<TDGridEdit>(grid, "Имя"), true, true},
      {"a grid check column", FieldOver<TDGridCheck>(grid, "Имя"), true, false},
      {"a report field", ReportFieldOver("Цена"), true, true},
      {"a text report's field", text_field, true, true},
      {"a label", Place<TDecorLabel>(form_), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.component, nullptr);
    std::unique_ptr<TPropList> props = PropMan()->PropsForComponent(c.component);
    EXPECT_EQ(props->FindProp(kIOTemplPropId) != nullptr, c.templ);
    EXPECT_EQ(props->FindProp(kHideZeroPropId) != nullptr, c.hide_zero);
  }
  // The text field was created by the test itself and stands on no form, so it is freed here,
  // through the counterpart of the call that created it.
  TCustomScenarioEntity::FreeEntity(text_field);
}

TEST_F(IOTemplatePropTest, TheValueComesFromTheFieldAndItsValueSource) {
  auto* name = FieldOver<TDEditField>(form_, "Имя");
  auto* price = FieldOver<TDEditField>(form_, "Цена");
  // Only the string field gets a template. The number field shows that the kind comes from the
  // value source even when the template is empty.
  name->SetTemplate(kStringTemplate);
  struct Case {
    const char* name;
    TDEditField* field;
    std::string templ;
    uint8_t kind;
  } cases[] = {{"a string field with its own template", name, kStringTemplate, kTemplateString},
               {"a number field with none", price, "", kTemplateNumber}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* prop = PropOf<TCPropIOTempl>(c.field, kIOTemplPropId);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Value().Template, c.templ);
    EXPECT_EQ(prop->Value().Kind, c.kind);
    // The expected inherited template is asked from the field's own data part, which fills the
    // string passed to it, so the test needs no fixed text for it.
    std::string offered;
    c.field->DataPart()->GetTemplate(offered);
    EXPECT_EQ(prop->Value().Inherited, offered);
    EXPECT_EQ(prop->Caption, "Шаблон ввода/вывода");
    EXPECT_EQ(prop->Category, "Общие");
  }
}

TEST_F(IOTemplatePropTest, ATemplateIsWrittenOnlyToTheFieldsOfItsKind) {
  auto* name = FieldOver<TDEditField>(form_, "Имя");
  auto* price = FieldOver<TDEditField>(form_, "Цена");
  // The first selected field decides the kind. With the number field first, the number template
  // goes to "Цена" and "Имя" keeps its empty one; with the string field first it is the other way
  // round.
  struct Case {
    const char* name;
    std::vector<TObject*> selected;  // the first one's value is edited
    std::string templ;
    std::string name_after;
    std::string price_after;
  } cases[] = {
      {"a string template for a string and a number field", {name, price}, kStringTemplate, kStringTemplate, ""},
      {"a number template for a number and a string field", {price, name}, kNumberTemplate, "", kNumberTemplate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both templates are emptied, so that a value left by the previous case can't pass for one
    // written now.
    name->SetTemplate("");
    price->SetTemplate("");
    std::unique_ptr<TSelectionProps> selection = PropMan()->SelectionProps(c.selected);
    ASSERT_NE(selection->FirstProps(), nullptr);
    // The values are read before the edit, so the property knows the kind of the first field when
    // the new template is put in.
    selection->ReadAll();
    auto* prop = dynamic_cast<TCPropIOTempl*>(selection->FirstProps()->FindProp(kIOTemplPropId));
    ASSERT_NE(prop, nullptr);
    prop->SetTemplateText(c.templ);
    // Setting the text changes the property's value; Changed then carries it to the selected
    // fields, which is where the kind is checked.
    prop->Changed();
    EXPECT_EQ(name->Template(), c.name_after);
    EXPECT_EQ(price->Template(), c.price_after);
  }
}

TEST_F(IOTemplatePropTest, TheInheritedTemplateIsNoPartOfTheValue) {
  std::unique_ptr<TCPropIOTempl> prop(TComPropCustom::CreateNamed<TCPropIOTempl>(kIOTemplPropId, "", "", ""));
  // The editor is made before the first value is set, so its field shows which of the later
  // changes were passed on to it.
  std::unique_ptr<TListPropEditor> editor(prop->MakeListEditor());
  auto* field = static_cast<TIOTemplListEditor*>(editor.get())->Field();
  prop->SetValue(ValueOf("", kTemplateString, "|s|###-######|"));
  // The field shows the bare mask: "|s|###-######|" gives "###-######".
  EXPECT_EQ(field->InheritedMask(), "###-######");
  // Only Inherited differs: the same value, the editor not told.
  prop->SetValue(ValueOf("", kTemplateString, "|s|000\\.000\\.000\\.000|"));
  // SetValue compares first and drops a value that counts as the same, so the property keeps even
  // the old inherited template.
  EXPECT_EQ(prop->Value().Inherited, "|s|###-######|");
  EXPECT_EQ(field->InheritedMask(), "###-######");
  // Equality looks at the template and the kind. The template is compared with letter case, so
  // "|s|*|" and "|S|*|" differ.
  EXPECT_TRUE(ValueOf("|s|*|", 1, "a").SameAs(ValueOf("|s|*|", 1, "b")));
  EXPECT_FALSE(ValueOf("|s|*|", 1, "a").SameAs(ValueOf("|S|*|", 1, "a")));
  EXPECT_FALSE(ValueOf("|s|*|", 1, "a").SameAs(ValueOf("|s|*|", 2, "a")));
  // Another template reaches the editor.
  prop->SetValue(ValueOf("|s|*|", kTemplateString, ""));
  EXPECT_EQ(field->OwnMask(), "*");
  EXPECT_TRUE(field->Check()->Checked());
}

TEST_F(IOTemplatePropTest, ASavedValueLoadsIntoAnotherPropertyWithoutTheInheritedTemplate) {
  std::unique_ptr<TCPropIOTempl> saved(TComPropCustom::CreateNamed<TCPropIOTempl>(kIOTemplPropId, "", "", ""));
  saved->SetValue(ValueOf(kStringTemplate, kTemplateString, "|s|*|"));
  // The holder keeps the saved cell alive for the whole loop, as the cases below only borrow its
  // pointer.
  TCellHolder cell(saved->SaveValue());
  // Saving leaves the inherited template out, so loading over other values empties it. Loading
  // equal values changes nothing, and the property keeps the inherited template it had. A null
  // cell resets all parts, with kind 0.
  struct Case {
    const char* name;
    PCell cell;
    TCIOTemplValue before;
    TCIOTemplValue after;
  } cases[] = {
      {"other values", cell.get(), ValueOf(kNumberTemplate, kTemplateNumber, "|n1|0|"),
       ValueOf(kStringTemplate, kTemplateString, "")},
      {"the same values", cell.get(), ValueOf(kStringTemplate, kTemplateString, "|s|###-######|"),
       ValueOf(kStringTemplate, kTemplateString, "|s|###-######|")},
      {"no cell", nullptr, ValueOf(kStringTemplate, kTemplateString, "|s|*|"), ValueOf("", 0, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TCPropIOTempl> other(TComPropCustom::CreateNamed<TCPropIOTempl>(kIOTemplPropId, "", "", ""));
    other->SetValue(c.before);
    other->LoadValue(c.cell);
    EXPECT_EQ(other->Value().Template, c.after.Template);
    EXPECT_EQ(other->Value().Kind, c.after.Kind);
    EXPECT_EQ(other->Value().Inherited, c.after.Inherited);
  }
  // A cell that is no record of a template.
  std::unique_ptr<TCPropIOTempl> other(TComPropCustom::CreateNamed<TCPropIOTempl>(kIOTemplPropId, "", "", ""));
  TCellHolder text(StrCell("|s|*|"));
  // The cell is refused with an exception, and the new property's template is still empty
  // afterwards.
  EXPECT_THROW(other->LoadValue(text.get()), Exception);
  EXPECT_EQ(other->Value().Template, "");
}

TEST_F(IOTemplatePropTest, TheToolBarEditorWritesTheUsersTemplateAndBlanksWhenDisabled) {
  auto* name = FieldOver<TDEditField>(form_, "Имя");
  auto* prop = PropOf<TCPropIOTempl>(name, kIOTemplPropId);
  ASSERT_NE(prop, nullptr);
  std::unique_ptr<TTBPropEditor> editor(prop->MakeToolbarEditor());
  TTemplateField* field = static_cast<TIOTemplTBEditor*>(editor.get())->Field();
  // Shown as a placed tool shows its property's value.
  prop->NotifyEditors();
  EXPECT_EQ(field->Kind(), kTemplateString);
  EXPECT_GE(field->Constraints()->MinWidth(), 200);
  // The user turns the own template on and types a mask.
  field->Check()->SetChecked(true);
  field->Combo()->Text()->SetText("###-######");
  // The text was set from code, so the edit's change handler is called by hand to stand for the
  // user's typing; that is what brings the mask to the property.
  field->Combo()->TQXEdit::OnChange(field->Combo());
  // The typed mask comes back as a full template with the prefix of its kind: "###-######" becomes
  // "|s|###-######|".
  EXPECT_EQ(prop->Value().Template, kStringTemplate);
  EXPECT_EQ(name->Template(), kStringTemplate);

  // Disabling blanks what the editor shows. The check on the placed field makes sure that this
  // blank is not taken for an edit and written.
  prop->SetEnabled(false);
  EXPECT_FALSE(field->Enabled());
  EXPECT_EQ(field->OwnMask(), "");
  EXPECT_EQ(field->InheritedMask(), "");
  EXPECT_EQ(name->Template(), kStringTemplate) << "disabling writes nothing";
}

TEST_F(IOTemplatePropTest, HideZeroReachesEachKindOfField) {
  TDGrid* grid = Place<TDGrid>(form_);
  auto* field = FieldOver<TDEditField>(form_, "Цена");
  auto* column = FieldOver<TDGridEdit>(grid, "Цена");
  TReportField* report = ReportFieldOver("Цена");
  ASSERT_NE(report, nullptr);
  // The three components have different types, so each case brings its own way to read the flag
  // from the component.
  struct Case {
    const char* name;
    TObject* component;
    std::function<bool()> hidden;
  } cases[] = {{"an input field", field, [&] { return field->HideZeroValue(); }},
               {"a grid edit column", column, [&] { return column->HideZeroValue(); }},
               {"a report field", report, [&] { return report->HideZeroValue(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On comes first and off second, so the false has to be written over a true and can't be just
    // the initial state.
    for (bool on : {true, false}) {
      auto* flag = PropOf<TCPropBoolean>(c.component, kHideZeroPropId);
      ASSERT_NE(flag, nullptr);
      EXPECT_EQ(flag->Caption, "Скрыть нули");
      EXPECT_EQ(flag->Image, "hide_zero");
      flag->Value = on;
      Write(flag);
      EXPECT_EQ(c.hidden(), on);
      // The property is fetched anew, so the value is read back from the component and not from
      // the object that has just been edited.
      EXPECT_EQ(PropOf<TCPropBoolean>(c.component, kHideZeroPropId)->Value, on);
    }
  }
}

}  // namespace
}  // namespace qx::test
