// The standard fields on a list form of a local designer session over a personal store: what the
// edit field shows (hidden zeros, the error mark and its colour), Enter in an editor that takes no
// typed text, the editor's action buttons and menu, the combo box's selection, the check box in
// both modes, the action button's action, the kinds that suit a value, and a picture of a form.
#include "forms/fields/data_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/popup_menu.h"
#include "controls/dialogs/template_field.h"
#include "runtime/client/design_menus.h"
#include "controls/widgets/small_widgets.h"
#include "forms/design/design_forms.h"
#include "forms/tests/fields_form.h"
#include "foundation/graphics/colors.h"
#include "platform/exceptions.h"
#include "platform/ui/graphics.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// A value source of a value kind held in memory, with the actions "Select" and "Clear" (each
// records its runs); its text can be made to fail.
class TProbePart : public TDPCustomText {
  QX_CLASS(TProbePart, TDPCustomText)

public:
  // Adds the actions in the order "Select", "Clear". Later tests rely on that order, for the order
  // of the buttons and for the first selected action, so a new action belongs after these two.
  explicit TProbePart(TComponent* owner) : TDPCustomText(owner) {
    for (const char* name : {"Select", "Clear"}) {
      auto* action = new TDPAction(this);
      action->SetName(name);
      action->SetCaption(name);
      // The lambda copies the pointer to the string literal, which lives as long as the program,
      // so the name stays valid after the loop ends. The probe itself is captured by address.
      action->OnExecute = [this, name](TObject*) { Ran.push_back(name); };
      Actions()->AddAction(action);
    }
  }
  // Read when CreateValue runs, so it has to be set before the value is first made. A later change
  // does not touch a value that already exists.
  TAtomClass ValueKind = TAtomString::Class();
  bool TextInput = true;
  // Makes GetText raise. The tests switch it on after the field has been shown, so the failure
  // appears at the next ShowValue.
  bool Fails = false;
  // Names of the actions that ran, in running order. It is not emptied by itself, so a test that
  // reuses one probe for several cases clears it.
  std::vector<std::string> Ran;
  // Counts writes requested by the field. Put goes around ApplyValue, so preparing a value in a
  // test leaves this at zero.
  int Applies = 0;

  std::unique_ptr<TAtomVal> CreateValue() override { return std::make_unique<TAtomVal>(ValueKind->Create()); }
  bool CanModify() override { return true; }
  bool AllowsTextInput() override { return TextInput; }
  // Raises before the base class is asked, so the caller's text is left as it was passed in.
  void GetText(std::string& text) override {
    if (Fails) RaiseError("Значение не читается");
    TDPCustomText::GetText(text);
  }
  // Counts before calling the base, so a write that the base refuses by raising would still be
  // counted.
  void ApplyValue() override {
    ++Applies;
    TDPCustomText::ApplyValue();
  }
  // A fixed address text. The check box test expects to find it as the caption beside the box.
  void GetAddressText(std::string& text) override { text = "Проба"; }
  TDPAction* Action(const char* name) const { return dynamic_cast<TDPAction*>(Actions()->FindByName(name)); }
  // The value as text, without refreshing.
  void Put(const std::string& text) {
    // The value is made on demand, so it must exist before it is cleared or given a text. An empty
    // string clears it, which is why "" means "no value" in the case tables. The field learns
    // nothing of the change until ShowValue is called.
    EnsureValue();
    if (text.empty())
      Value()->Clear();
    else
      Value()->SetText(text);
  }
};

class DataFieldsTest : public FieldsFormFixture {
protected:
  // The model is built before the list form is made, because NewListForm is given the name of the
  // class "Товар" that the tables define. The base set-up comes first, as the rest works on what
  // it prepares.
  void SetUp() override {
    FieldsFormFixture::SetUp();
    RegisterDataPartClass<TProbePart>();
    StartDesigner();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    model_.Build(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар", {{"Имя", "Бета"}}}});
    list_form_ = NewListForm("Товар");
  }
  TDesignForm* ListForm() { return OpenListForm(*list_form_, true); }
  // A field of the kind on the form with a probe of the value kind, shown.
  template <class T>
  T* PlaceWithProbe(TDesignForm* form, TAtomClass kind) {
    // Places the field first and then replaces its value source with a probe, so every caller can
    // reach the probe through Probe(field).
    T* field = Place<T>(form, false);
    auto part = std::make_unique<TProbePart>(nullptr);
    // Both are set to the same kind: ValueKind decides what CreateValue makes, ValueClass is the
    // source's inherited statement of its kind. They are set before the field receives the source,
    // so it never sees a probe with mismatched kinds.
    part->ValueKind = kind;
    part->ValueClass = kind;
    // The field owns the probe from here on, so tests reach it through the field and never delete
    // it.
    field->SetDataPart(std::move(part));
    field->ShowVisual();
    return field;
  }
  // Gives null when the form's visual is not a custom panel; the drawing test checks for that
  // before using it.
  static TQXCustomPanel* FormPanel(TCustomScenarioEntity* form) {
    return dynamic_cast<TQXCustomPanel*>(form->GetVisual());
  }
  // Gives null for a field whose source is not a probe. The tests use the result unchecked because
  // their fields come from PlaceWithProbe.
  static TProbePart* Probe(TEditableDataFieldCustom* field) { return dynamic_cast<TProbePart*>(field->DataPart()); }
  // Reads the text on the screen and not the value, so a hidden zero is seen as "" and a failed
  // read as the error mark.
  static std::string Shown(TDEditField* field) { return field->Editor()->Text()->Text(); }
  // Ends the editor's editing as Enter does.
  static void PressEnter(TDEditField* field) {
    // The key goes to the focused control, so the focus is set and its messages handled before
    // Enter is sent. The second round of messages lets the end of editing complete before the
    // caller checks it.
    field->Editor()->SetFocus();
    Application->ProcessMessages();
    SendKey(VK_RETURN);
    Application->ProcessMessages();
  }

  // Filled at the end of SetUp. ListForm dereferences it, so it must not be called earlier.
  std::unique_ptr<TOMFormAddr> list_form_;
};

// The text is read three times: before, during and after editing. With value "0" and hiding on the
// sequence is "", "0", "": editing reveals the zero and Enter hides it again. A cleared float goes
// through the same three texts, while 5 is never hidden.
TEST_F(DataFieldsTest, HiddenZerosShowOnlyWhileEditing) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  struct Case {
    const char* what;
    bool hide;
    const char* value;  // "": none
    const char* shown;
    const char* editing;
    const char* after;
  } cases[] = {
      {"a zero, hidden", true, "0", "", "0", ""},
      {"no value, hidden: its text while editing", true, "", "", "0", ""},
      {"a number, hidden zeros", true, "5", "5", "5", "5"},
      {"a zero, shown", false, "0", "0", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* field = PlaceWithProbe<TDEditField>(form, TAtomFloat::Class());
    field->SetHideZeroValue(c.hide);
    Probe(field)->Put(c.value);
    field->ShowValue();
    EXPECT_EQ(Shown(field), c.shown);
    field->BeginEditing(1);
    ASSERT_TRUE(field->Editor()->IsEditing());
    EXPECT_EQ(Shown(field), c.editing);
    PressEnter(field);
    EXPECT_FALSE(field->Editor()->IsEditing());
    EXPECT_EQ(Shown(field), c.after);
    // The form is shared by all cases, so each one removes its field before the next is placed.
    TCustomScenarioEntity::FreeEntity(field);
  }
}

TEST_F(DataFieldsTest, AValueWithoutTextShowsTheMarkOnRedThatIsNeverSaved) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  auto* field = PlaceWithProbe<TDEditField>(form, TAtomString::Class());
  const TColor own = field->Editor()->Color();
  // The editor's colour may be a system colour constant and not plain RGB, so it is resolved
  // before being mixed with red.
  const TColor marked = static_cast<TColor>(BlendColors(ColorToRGB(own), clRed, 40));
  // If both colours were equal, the colour checks below would pass without proving anything.
  ASSERT_NE(own, marked);
  Probe(field)->Fails = true;
  field->ShowValue();
  EXPECT_EQ(Shown(field), "###");
  EXPECT_TRUE(field->ErrorMarked());
  EXPECT_EQ(field->Editor()->Color(), marked);

  // Editing clears the mark; it comes back after the edit.
  field->BeginEditing(1);
  // The probe still cannot give its text, so the editor opens empty; the mark itself must not
  // become text that the user edits.
  EXPECT_EQ(Shown(field), "");
  EXPECT_EQ(field->Editor()->Color(), own);
  PressEnter(field);
  EXPECT_EQ(Shown(field), "###");
  EXPECT_EQ(field->Editor()->Color(), marked);

  // The stored field has the editor's own colour, and the shown one keeps its mark.
  TObjMaker record = TObjMaker::CreateNew();
  Session()->SaveEntityTree(record, field, 0);
  // Saving leaves the editor in its own colour, and it takes the next ShowValue to colour it
  // again. A comparison with the marked colour straight after saving would fail.
  EXPECT_EQ(field->Editor()->Color(), own);
  field->ShowValue();
  EXPECT_EQ(field->Editor()->Color(), marked);
  // Switching the mode is enough to remove the colour; no ShowValue is called in between.
  Session()->SetDesignMode(true);
  EXPECT_EQ(field->Editor()->Color(), own) << "design mode shows no mark";
  bool failed = false;
  // The record was taken from a field that was showing the mark, so finding the plain colour in
  // the loaded editor proves that the mark did not get into the record.
  auto* loaded = dynamic_cast<TDEditField*>(Session()->LoadEntityTree(record, nullptr, failed, 0, form, form));
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(failed);
  EXPECT_EQ(loaded->Editor()->Color(), own);

  // A text that can be had again clears the mark.
  Session()->SetDesignMode(false);
  // Shows the mark once more in run mode, so that the successful read below really has something
  // to clear.
  Probe(field)->Fails = true;
  field->ShowValue();
  Probe(field)->Fails = false;
  Probe(field)->Put("Годен");
  field->ShowValue();
  EXPECT_EQ(Shown(field), "Годен");
  EXPECT_FALSE(field->ErrorMarked());
  EXPECT_EQ(field->Editor()->Color(), own);
}

// Enter runs the default action only where the editor takes no typed text and a default action is
// set. Of the three cases just the first records a run; the other two must leave Ran empty.
TEST_F(DataFieldsTest, EnterInAnEditorWithoutTypedTextRunsTheDefaultActionAndADeferredOneMovesOn) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  auto* first = PlaceWithProbe<TDEditField>(form, TAtomString::Class());
  auto* second = PlaceWithProbe<TDEditField>(form, TAtomString::Class());
  struct Case {
    const char* what;
    bool text_input;
    bool has_default;
    std::vector<std::string> ran;
  } cases[] = {
      {"no typed text, a default action", false, true, {"Select"}},
      {"typed text", true, true, {}},
      {"no default action", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TProbePart* part = Probe(first);
    // One probe serves all the cases, so runs recorded by an earlier case would otherwise count in
    // this one.
    part->Ran.clear();
    part->TextInput = c.text_input;
    part->DefaultAction = c.has_default ? part->Action("Select") : nullptr;
    // The probe's flag is a plain member and tells nobody of its change, so the field is asked to
    // update before the editor's read-only option is checked.
    first->UpdateView();
    EXPECT_EQ(first->Editor()->GetOption(poReadOnly), !c.text_input);
    first->Editor()->SetFocus();
    Application->ProcessMessages();
    SendKey(VK_RETURN);
    Application->ProcessMessages();
    // Where the first Enter opened the editor, a second one closes it, so the next case does not
    // start in the middle of an edit.
    if (first->Editor()->IsEditing()) PressEnter(first);
    EXPECT_EQ(part->Ran, c.ran);
  }

  // A deferred default action: the form is disabled meanwhile; success moves to the next field.
  TProbePart* part = Probe(first);
  part->TextInput = false;
  TDPAction* select = part->Action("Select");
  select->Deferred = true;
  part->DefaultAction = select;
  first->Editor()->SetFocus();
  Application->ProcessMessages();
  // The start and the end of the deferred action are reported by hand, so the test controls the
  // time between them. Forwarding the start to the field is what lets it disable the form.
  part->OnActionStarted = [first](TDPAction* action) { first->HandleActionStarted(action); };
  part->ActionStarted(select);
  SendKey(VK_RETURN);
  EXPECT_FALSE(FormPanel(form)->GetEnabled());
  // Passing true reports success. The form is enabled again at once, but the move to the next
  // field is checked only after the waiting messages have been handled.
  part->ActionFinished(select, true);
  EXPECT_TRUE(FormPanel(form)->GetEnabled());
  Application->ProcessMessages();
  EXPECT_TRUE(second->Editor()->IsEditing()) << "the next field edits";
}

TEST_F(DataFieldsTest, TheEditorShowsTheSelectedActionsAsButtonsOrAsOneMenu) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  auto* field = PlaceWithProbe<TDEditField>(form, TAtomString::Class());
  TProbePart* part = Probe(field);
  // Collects the action of each visible right-hand button from left index to right. A button
  // without an action gives a null entry, which is how the menu's own button is recognised below.
  auto visible_buttons = [field] {
    std::vector<TBasicAction*> actions;
    for (int32_t i = 0; i < field->Editor()->RightButtonCount(); ++i)
      if (TQXButton* button = field->Editor()->GetRightButton(i); button != nullptr && button->Visible())
        actions.push_back(button->Action());
    return actions;
  };
  // Buttons and menu treat the flags differently. With "Select" hidden there is one button but
  // still two menu items; with it disabled there are two buttons but one menu item. An action that
  // is not selected appears in neither.
  struct Case {
    const char* what;
    bool select_selected, select_visible, select_enabled, clear_selected;
    size_t buttons;  // action buttons shown
    size_t menu_items;
  } cases[] = {
      {"none selected", false, true, true, false, 0, 0},
      {"both selected", true, true, true, true, 2, 2},
      {"a hidden one", true, false, true, true, 1, 2},
      {"a disabled one", true, true, false, true, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    part->Action("Select")->SetSelected(c.select_selected);
    part->Action("Select")->SetVisible(c.select_visible);
    part->Action("Select")->SetEnabled(c.select_enabled);
    part->Action("Clear")->SetSelected(c.clear_selected);
    // The previous case left the menu on, so the field is put back to separate buttons before they
    // are counted.
    field->SetShowPopupMenu(false);
    EXPECT_EQ(visible_buttons().size(), c.buttons);
    if (c.buttons == 2) {
      EXPECT_EQ(visible_buttons()[0], part->Action("Select")) << "in list order";
      EXPECT_EQ(visible_buttons()[1], part->Action("Clear"));
    }
    field->SetShowPopupMenu(true);
    // The single menu button replaces the action buttons and is there even when no action is
    // selected and the menu has no items.
    ASSERT_EQ(visible_buttons().size(), 1u);
    EXPECT_EQ(visible_buttons()[0], nullptr) << "the menu's own button";
    EXPECT_EQ(field->Editor()->GetRightButton(0)->Hint(), "Выпадающее меню с действиями");
    EXPECT_EQ(static_cast<size_t>(field->BuildActionMenu()->Items()->Count()), c.menu_items);
  }
}

TEST_F(DataFieldsTest, TheComboSelectsTheItemEqualToTheValueOrNone) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  auto* field = PlaceWithProbe<TDComboField>(form, TAtomLogic::Class());
  ASSERT_EQ(field->ItemTexts().size(), 2u);
  // An item of -1 means that nothing is selected. The values below -1 are not indexes: they tell
  // the loop to look the item up by the value's text, and any such number would do.
  struct Case {
    const char* value;  // "": none
    int32_t item;
  } cases[] = {{"", -1}, {"true", -2}, {"false", -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Probe(field)->Put(c.value);
    field->ShowValue();
    int32_t expected = c.item;
    if (expected < -1) {
      // Comparing with the value's own text keeps the test free of the wording and order of the
      // items. For "true" the marker -2 becomes the index of the item with that text; if none
      // matches, expected stays -1 and the assertion below stops the test.
      const std::string text = Probe(field)->Value()->GetText();
      expected = -1;
      for (size_t i = 0; i < field->ItemTexts().size(); ++i)
        if (field->ItemTexts()[i] == text) expected = static_cast<int32_t>(i);
      ASSERT_GE(expected, 0);
    }
    EXPECT_EQ(field->Combo()->GetItemIndex(), expected);
    // The field and its probe are shared by the cases, so zero here covers every ShowValue so far.
    EXPECT_EQ(Probe(field)->Applies, 0) << "showing writes nothing";
  }
  // Choosing another item writes its value.
  Probe(field)->Put("");
  field->ShowValue();
  // With the value cleared nothing is selected, so index 1 is a real change. Setting the index
  // from code counts as a choice and writes the value once.
  field->Combo()->SetItemIndex(1);
  EXPECT_EQ(Probe(field)->Applies, 1);
  EXPECT_EQ(Probe(field)->Value()->GetText(), field->ItemTexts()[1]);
}

// The same click is sent in both modes. In design mode the box stays unchecked and nothing is
// applied; in run mode it becomes checked with exactly one write.
TEST_F(DataFieldsTest, ACheckBoxChangesOnlyInRunMode) {
  struct Case {
    bool run;
    bool checked_after;
    int applies;
  } cases[] = {{false, false, 0}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run ? "run mode" : "design mode");
    Session()->SetDesignMode(!c.run);
    TDesignForm* form = ListForm();
    auto* field = PlaceWithProbe<TDCheckField>(form, TAtomLogic::Class());
    Probe(field)->Put("false");
    field->ShowValue();
    EXPECT_EQ(field->CheckBox()->Text()->Text(), "Проба");
    SendMouse(field->CheckBox(), maClick, {5, 5});
    Application->ProcessMessages();
    EXPECT_EQ(field->CheckBox()->Checked(), c.checked_after);
    EXPECT_EQ(Probe(field)->Applies, c.applies);
    if (c.run) {
      // Compared with the text of the true atom, so the test does not depend on how that value is
      // worded.
      EXPECT_EQ(Probe(field)->Value()->GetText(), AtomTrue()->GetText());
    }
  }
}

// One field is taken through a chain of states, each built on the one before, so the order of the
// steps matters. Every change of an action's flags is followed by UpdateView, where the field
// chooses its action again.
TEST_F(DataFieldsTest, AnActionButtonRunsItsFirstSelectedActionAndKeepsItWithoutOne) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  auto* field = PlaceWithProbe<TFieldActionButton>(form, TAtomString::Class());
  TProbePart* part = Probe(field);
  EXPECT_EQ(field->ChosenAction(), nullptr);
  EXPECT_FALSE(field->Button()->Enabled()) << "no action in run mode";
  part->Action("Clear")->SetSelected(true);
  field->UpdateView();
  EXPECT_EQ(field->ChosenAction(), part->Action("Clear"));
  EXPECT_EQ(field->Button()->Text()->Text(), "Clear");
  // "Select" is selected after "Clear" but stands before it in the list, which shows that list
  // order decides and not the order of selecting.
  part->Action("Select")->SetSelected(true);
  field->UpdateView();
  EXPECT_EQ(field->ChosenAction(), part->Action("Select")) << "the first selected";
  // With nothing selected the field keeps its last choice, so the button remains usable and the
  // click below runs "Select".
  part->Action("Select")->SetSelected(false);
  part->Action("Clear")->SetSelected(false);
  field->UpdateView();
  EXPECT_EQ(field->ChosenAction(), part->Action("Select")) << "kept without a selected one";
  SendMouse(field->Button(), maClick, {5, 5});
  Application->ProcessMessages();
  EXPECT_EQ(part->Ran, std::vector<std::string>{"Select"});
  part->Action("Select")->SetEnabled(false);
  field->UpdateView();
  EXPECT_FALSE(field->Button()->Enabled());
  // Calls the handler directly, past the disabled button, so the field itself has to refuse the
  // action. The count stays at the one run from the earlier click.
  field->Clicked();
  EXPECT_EQ(part->Ran.size(), 1u) << "a disabled action does not run";
}

TEST_F(DataFieldsTest, TheKindsThatSuitAValueOnAForm) {
  TDesignForm* form = ListForm();
  // The physic value takes part in the choice: a string with 0 suits an edit field and an action
  // button, the same string with 0x04 only the action button.
  struct Case {
    const char* what;
    TAtomClass cls;
    uint8_t physic;
    std::vector<TClass> kinds;
  } cases[] = {
      {"logic", TAtomLogic::Class(), 0, {TDCheckField::StaticClass(), TFieldActionButton::StaticClass()}},
      {"string", TAtomString::Class(), 0, {TDEditField::StaticClass(), TFieldActionButton::StaticClass()}},
      {"date", TAtomDate::Class(), 0, {TDEditField::StaticClass(), TFieldActionButton::StaticClass()}},
      {"day of week", TAtomDayOfWeek::Class(), 0, {TDComboField::StaticClass(), TFieldActionButton::StaticClass()}},
      {"a list of strings", TAtomString::Class(), 0x04, {TFieldActionButton::StaticClass()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFieldValueInfo info;
    info.AtomClass = c.cls;
    info.Physic = c.physic;
    std::unique_ptr<std::vector<TClass>> kinds = TEditableDataFieldCustom::ListApplicableFieldKinds(info, form);
    // Vectors compare element by element, so the order of the offered kinds is checked along with
    // their presence.
    EXPECT_EQ(*kinds, c.kinds);
    // Nowhere outside a form of the designer.
    EXPECT_TRUE(TEditableDataFieldCustom::ListApplicableFieldKinds(info, nullptr)->empty());
  }
}

TEST_F(DataFieldsTest, TheEditorsPageEditsTheFieldsFlagsAndTakesThePlaceOfTheBasePage) {
  TDesignForm* form = ListForm();
  auto* field = PlaceWithProbe<TDEditField>(form, TAtomFloat::Class());
  std::vector<TClass> pages;
  field->ListPropPanels(pages);
  // The editor's page must be in the list and the general data field page must not, otherwise the
  // user would get two pages for one field.
  EXPECT_NE(std::find(pages.begin(), pages.end(), TDEditPropPanel::StaticClass()), pages.end());
  EXPECT_EQ(std::find(pages.begin(), pages.end(), TDataFieldPropPanel::StaticClass()), pages.end());
  struct Case {
    bool hide, deny, popup;
  } cases[] = {{false, false, false}, {true, true, true}, {true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hide << c.deny << c.popup);
    // Every flag starts as the opposite of the wanted one, so a page that failed to write a flag
    // would be noticed. For {true, false, true} the field starts with hide off, deny on and popup
    // off, and ApplyChanges has to turn all three round.
    field->SetHideZeroValue(!c.hide);
    field->SetDenyAutoSelect(!c.deny);
    field->SetShowPopupMenu(!c.popup);
    TDEditPropPanel page(nullptr);
    EXPECT_EQ(page.Caption, "Редактор");
    page.SetEntity(field);
    ASSERT_TRUE(page.LoadValues());
    EXPECT_EQ(page.HideZeroBox()->Checked(), !c.hide);
    EXPECT_EQ(page.AutoSelectBox()->Checked(), c.deny) << "the inverse of DenyAutoSelect";
    // The probe's value is a float, and the template box follows that kind.
    EXPECT_EQ(page.TemplateBox()->Kind(), kTemplateNumber);
    page.HideZeroBox()->SetChecked(c.hide);
    page.AutoSelectBox()->SetChecked(!c.deny);
    page.PopupMenuBox()->SetChecked(c.popup);
    ASSERT_TRUE(page.ApplyChanges());
    EXPECT_EQ(field->HideZeroValue(), c.hide);
    EXPECT_EQ(field->DenyAutoSelect(), c.deny);
    EXPECT_EQ(field->ShowPopupMenu(), c.popup);
    EXPECT_EQ(field->Editor()->SelectAllOnEdit, !c.deny);
    // Applying the page without touching the template must not store one in the field.
    EXPECT_EQ(field->Template(), "") << "no own template";
  }
}

TEST_F(DataFieldsTest, TheMapperOffersTheLabelAndTextActionsByKind) {
  Session()->SetDesignMode(true);
  TDesignForm* form = ListForm();
  // The standard scenario actions, as the session holds them.
  for (const char* name : {"EditTextAction", "CreateLabelAction"}) {
    // The session becomes the owner and also lists the action, so the lookup by name below can
    // find it.
    auto* action = new TQXAction(Session());
    action->SetName(name);
    Session()->AddAction(action);
  }
  auto* check = PlaceWithProbe<TDCheckField>(form, TAtomLogic::Class());
  auto* edit = PlaceWithProbe<TDEditField>(form, TAtomString::Class());
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateFor(TDataFieldsActionMapper::StaticClass(), Session());
  // Both actions suit a check box, an edit field gets only the label action, and the form itself
  // gets neither.
  struct Case {
    const char* what;
    TScenarioEntity* selected;
    bool edit_text, create_label;
  } cases[] = {{"a check box", check, true, true}, {"an edit", edit, false, true}, {"the form", form, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so an action shown for the previous selection cannot pass as a result
    // of this one.
    Session()->ContextActions()->Clear();
    // The selection has to be in place before MapActions, whose result is expected to differ with
    // it.
    Session()->Selection()->SetCurrent(c.selected);
    mapper->MapActions();
    auto shown = [this](const char* name) {
      return Session()->ContextActions()->IsShown(dynamic_cast<TQXCustomAction*>(Session()->Actions()->FindByName(name)));
    };
    EXPECT_EQ(shown("EditTextAction"), c.edit_text);
    EXPECT_EQ(shown("CreateLabelAction"), c.create_label);
  }
  // Leaves no entity of the form selected when the test ends.
  Session()->Selection()->SetCurrent(nullptr);
}

TEST_F(DataFieldsTest, AFormWithTheFourKindsIsDrawn) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm();
  auto* edit = PlaceWithProbe<TDEditField>(form, TAtomString::Class());
  Probe(edit)->Action("Select")->SetSelected(true);
  Probe(edit)->Put("Альфа");
  // Two separate refreshes: UpdateView brings in the newly selected action's button, ShowValue the
  // text that Put stored.
  edit->UpdateView();
  edit->ShowValue();
  auto* marked = PlaceWithProbe<TDEditField>(form, TAtomString::Class());
  Probe(marked)->Fails = true;
  marked->ShowValue();
  auto* combo = PlaceWithProbe<TDComboField>(form, TAtomDayOfWeek::Class());
  // Takes the third item's own text, so the combo must find index 2, as checked below. With fewer
  // than three items at() throws instead of reading past the end.
  Probe(combo)->Put(combo->ItemTexts().at(2));
  combo->ShowValue();
  auto* check = PlaceWithProbe<TDCheckField>(form, TAtomLogic::Class());
  Probe(check)->Put("true");
  check->ShowValue();
  auto* button = PlaceWithProbe<TFieldActionButton>(form, TAtomString::Class());
  Probe(button)->Action("Select")->SetSelected(true);
  button->UpdateView();
  // The controls are stacked without overlapping: they span 40 to 62, 80 to 102, 120 to 145, 160
  // to 180 and 200 to 230, so each kind can be seen whole in the picture.
  edit->Editor()->SetBounds(20, 40, 200, 22);
  marked->Editor()->SetBounds(20, 80, 200, 22);
  combo->Combo()->SetBounds(20, 120, 200, 25);
  check->CheckBox()->SetBounds(20, 160, 200, 20);
  button->Button()->SetBounds(20, 200, 80, 30);
  Application->ProcessMessages();
  EXPECT_EQ(check->CheckBox()->Checked(), true);
  EXPECT_EQ(combo->Combo()->GetItemIndex(), 2);
  TWinControl* window = FormPanel(form);
  ASSERT_NE(window, nullptr);
  // Checks that the picture could be saved; its content is not compared with anything.
  EXPECT_TRUE(SaveWindowScreenshot(window, TestOutputDir() + "/data_fields.png"));
}

}  // namespace
}  // namespace qx::test
