// The action buttons on the forms of a local designer session over a personal store: what they
// store of their messages and options, their hints, their enabling in run mode, deleting from a
// list form and what the delete question names, the super object kept, and the designer's clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/tests/form_fixture.h"
#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/design/modal_form_caller.h"
#include "forms/design/script_button.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "foundation/components/component_saver.h"
#include "metaedit/persist/form_load_options.h"
#include "model/session/transaction_engine.h"
#include "model/values/values.h"
#include "platform/tests/test_support.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Товар (a, b, c) and Камень; each with an object form and a list form.
class ActionButtonsTest : public DesignerFormsFixture {
protected:
  // The model has to be running before any form is made, because NewClassForm looks the class up
  // in model_. Object c is given no Имя, and Камень has no objects at all, so a list of Товар
  // starts with 3 rows.
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Камень"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар", {{"Имя", "Бета"}}}, {"c", "Товар"}});
    for (const char* cls : {"Товар", "Камень"}) {
      // The address of the object form is dropped: the tests reach that form through the buttons
      // that open it. Only the list form's address is kept, for ListForm.
      NewClassForm(cls, fkObject, std::string("Карточка ") + cls);
      list_forms_[cls] = NewClassForm(cls, fkList, std::string("Список ") + cls);
    }
  }
  std::unique_ptr<TOMFormAddr> NewClassForm(const std::string& cls, uint8_t purpose, const std::string& name) {
    return NewFormOf(model_.Type(cls)->IDT, name, ftClass, purpose);
  }
  // The list form of the class with its rows read.
  TDesignForm* ListForm(const std::string& cls) {
    // Each call loads the form anew, so two calls for Товар give two sources of the same class. A
    // class that SetUp did not register makes at() throw. The page size of 20 is set before the
    // read, so the three rows fit in one page and Rows() can be compared with the number of
    // objects.
    auto* form = Load<TDesignForm>(*list_forms_.at(cls));
    dynamic_cast<TClDataSource*>(form->DataSource())->SetPageSize(20);
    form->StartData();
    return form;
  }
  // The button's record and a button read back from it, on the same form.
  TDActionButton* RoundTrip(TDActionButton* button, TObjMaker& record) {
    // Saves the button, frees it and loads the record again under the same parent. The pointer
    // passed in is dead afterwards; the caller owns the result, which is null when the record
    // gives no action button. The record stays filled, so the caller can look into it with Stored.
    Session()->SaveEntityTree(record, button, 0);
    // Read before the button is freed, as the loaded button needs the same parent.
    TCustomScenarioEntity* parent = button->Parent();
    TCustomScenarioEntity::FreeEntity(button);
    bool failed = false;
    return dynamic_cast<TDActionButton*>(Session()->LoadEntityTree(record, nullptr, failed, 0, parent, parent));
  }
  // Looks only at whether the name is present in the record, whatever its value, so a default that
  // was left out can be told from one that was written.
  static bool Stored(TObjMaker& record, const char* name) {
    TMakerLevel properties(record, 2);
    return TComponentSaver::ReadNamedValue(record, name) != nullptr;
  }
  // The count is that of the last read: after a deletion the form needs StartData() before the new
  // number can be expected here.
  int32_t Rows(TCustomScenarioEntity* form) {
    return dynamic_cast<TClDataSource*>(form->DataSource())->Selection().RowCount;
  }
  // To be called before the click that asks, since the click does not return until its question is
  // answered. The answer is queued first and given while the box is up; box_ then holds the
  // caption and text that were shown.
  void AnswerBoxLater(int32_t result) {
    box_.Result = result;
    later_->Run([this] { box_.Answer(); });
  }

  // By class name, list forms only; owns the addresses that ListForm loads from.
  std::map<std::string, std::unique_ptr<TOMFormAddr>> list_forms_;
  // A member rather than a local, because the queued answer runs after AnswerBoxLater has
  // returned.
  TBoxAnswer box_;
};

TEST_F(ActionButtonsTest, MessagesAreStoredOnlyWhenSetAndTheDeleteButtonsDefaultQuestionNever) {
  Session()->SetDesignMode(true);
  TDesignForm* form = ListForm("Товар");
  struct Case {
    const char* what;
    bool delete_button;
    TSNMessage before;  // Kind 255: leave as made
    TSNMessage after;
    // Whether the record holds a ValueChangeNotifier; one message that differs from the button's
    // default is enough to make it true.
    bool stored;
    // For a delete button with an untouched question this is the default question, not an empty
    // message. With only an after-message "Удалено", the notifier is stored and the question still
    // comes back as the default.
    TSNMessage before_loaded;
  } cases[] = {
      {"no messages", false, {}, {}, false, {}},
      {"an after-message", false, {}, {1, "", "Готово"}, true, {}},
      {"delete: question never changed", true, {255, "", ""}, {}, false, TDDeleteButton::DefaultQuestion()},
      {"delete: only an after-message", true, {255, "", ""}, {1, "", "Удалено"}, true, TDDeleteButton::DefaultQuestion()},
      {"delete: question changed", true, {7, "Точно?", "Удалить #?"}, {}, true, {7, "Точно?", "Удалить #?"}},
      {"delete: no message, texts kept", true, {0, "Удаление", "Удаляется"}, {}, true, {0, "Удаление", "Удаляется"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDActionButton* button = c.delete_button ? static_cast<TDActionButton*>(Place<TDDeleteButton>(form))
                                             : static_cast<TDActionButton*>(Place<TDOkButton>(form));
    // Kind 255 is never assigned to a button. It skips this line so that the question the delete
    // button was made with stays; assigning an empty message instead would count as a change. Kind
    // 0 with texts is such a change: it is stored and read back with Kind 0 and both texts.
    if (c.before.Kind != 255) button->Notifier().Before = c.before;
    button->Notifier().After = c.after;
    TObjMaker record = TObjMaker::CreateNew();
    TDActionButton* loaded = RoundTrip(button, record);
    EXPECT_EQ(Stored(record, "ValueChangeNotifier"), c.stored);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Notifier().Before.Kind, c.before_loaded.Kind);
    EXPECT_EQ(loaded->Notifier().Before.Caption, c.before_loaded.Caption);
    EXPECT_EQ(loaded->Notifier().Before.Text, c.before_loaded.Text);
    EXPECT_EQ(loaded->Notifier().After.Text, c.after.Text);
    // RoundTrip has freed the first button, so freeing the loaded one leaves the form without
    // buttons for the next case.
    TCustomScenarioEntity::FreeEntity(loaded);
  }
}

TEST_F(ActionButtonsTest, AHintThatBecomesEmptyIsNoLongerShown) {
  TDesignForm* form = ListForm("Товар");
  TDOkButton* button = Place<TDOkButton>(form);
  button->SetUserHint("Закрыть форму");
  EXPECT_TRUE(button->Button()->ShowHint());
  EXPECT_EQ(button->Button()->Hint(), "Закрыть форму");
  // The hint was shown just before, so this checks the change from shown to hidden and not merely
  // the initial state.
  button->SetUserHint("");
  EXPECT_FALSE(button->Button()->ShowHint());
}

TEST_F(ActionButtonsTest, AModalFormButtonKeepsItsOptionsOnlyForTheSameClass) {
  TDesignForm* goods = ListForm("Товар");
  TDesignForm* stones = ListForm("Камень");
  TDCreateButton* button = Place<TDCreateButton>(goods);
  button->EnsureFormOptions();
  ASSERT_NE(button->FormOptions(), nullptr);
  button->SetDataSource(goods->DataSource());
  // With no source there is no class to compare the next one with, so returning to the very same
  // source does not bring the options back. The check comes after the return and does not tell at
  // which of the two steps they went.
  button->SetDataSource(nullptr);
  button->SetDataSource(goods->DataSource());
  EXPECT_EQ(button->FormOptions(), nullptr) << "no source between: dropped";
  // Made again, since the step before left none; without this the next check would have nothing to
  // keep.
  button->EnsureFormOptions();
  TDesignForm* again = ListForm("Товар");
  button->SetDataSource(again->DataSource());
  EXPECT_NE(button->FormOptions(), nullptr) << "another source of the same class: kept";
  button->SetDataSource(stones->DataSource());
  EXPECT_EQ(button->FormOptions(), nullptr) << "a source of another class: dropped";
}

// The object form a create button opened is cancelled and closes: the button has the focus again.
TEST_F(ActionButtonsTest, AModalFormButtonHasTheFocusAgainWhenItsFormCloses) {
  Session()->SetDesignMode(false);
  TDesignForm* goods = ListForm("Товар");
  TDCreateButton* button = Place<TDCreateButton>(goods);
  button->Button()->SetBounds(10, 10, 70, 25);
  Application->ProcessMessages();
  button->Execute();
  auto* opened = dynamic_cast<TDesignForm*>(button->Caller()->FormEntity());
  ASSERT_NE(opened, nullptr);
  auto* source = dynamic_cast<TClDataSource*>(opened->DataSource());
  ASSERT_NE(source, nullptr);
  // Ends the new object's modification without storing it, before the form is closed.
  source->EndModify(false, false);
  opened->Close();
  // Several rounds, as a message handled in one may post another. The opened form is gone
  // afterwards, so its pointer must not be used below this line.
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  EXPECT_EQ(button->Caller()->FormEntity(), nullptr) << "the form is gone";
  EXPECT_TRUE(button->Button()->Focused());
}

// Only the left button clicks a button: a right click opens the design menu in design mode and
// nothing in run mode, and never opens the button's form. In design mode the first left click
// selects the button and the next one opens its form.
TEST_F(ActionButtonsTest, ARightClickNeverRunsTheButton) {
  // In design mode or run mode, the clicks' buttons, whether the form opened.
  struct Case { const char* what; bool design; std::vector<TMouseButton> clicks; bool opened; };
  const Case cases[] = {
      {"run mode, right", false, {mbRight}, false},
      {"run mode, left", false, {mbLeft}, true},
      {"design mode, right", true, {mbRight}, false},
      {"design mode, right then right", true, {mbRight, mbRight}, false},
      {"design mode, left: selected only", true, {mbLeft}, false},
      {"design mode, left then left", true, {mbLeft, mbLeft}, true},
  };
  int menus = 0;
  SetPopupMenuShownHandler([&](TCustomControl*) {
    ++menus;
    SendKey(VK_ESCAPE);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session()->SetDesignMode(c.design);
    TDesignForm* goods = ListForm("Товар");
    TDCreateButton* button = Place<TDCreateButton>(goods);
    button->SetDataSource(goods->DataSource());
    button->Button()->SetBounds(10, 10, 70, 25);
    Application->ProcessMessages();
    for (TMouseButton mouse : c.clicks) {
      SendMouse(button->Button(), maClick, {5, 5}, {}, mouse);
      Application->ProcessMessages();
    }
    EXPECT_EQ(button->Caller()->FormEntity() != nullptr, c.opened);
    if (auto* opened = dynamic_cast<TDesignForm*>(button->Caller()->FormEntity())) {
      if (auto* source = dynamic_cast<TClDataSource*>(opened->DataSource()); source != nullptr && source->IsModifying())
        source->EndModify(false, false);
      opened->Close();
      for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    }
  }
  SetPopupMenuShownHandler(nullptr);
  EXPECT_GT(menus, 0) << "the design mode's right clicks opened the design menu";
}

TEST_F(ActionButtonsTest, EnablingInRunModeFollowsTheSource) {
  Session()->SetDesignMode(false);
  TDesignForm* form = ListForm("Товар");
  TDApplyButton* apply = Place<TDApplyButton>(form);
  TDOkButton* ok = Place<TDOkButton>(form);
  TDCancelButton* cancel = Place<TDCancelButton>(form);
  TDModifyButton* modify = Place<TDModifyButton>(form);
  EXPECT_FALSE(apply->Button()->Enabled()) << "no modification open";
  EXPECT_TRUE(ok->Button()->Enabled());
  EXPECT_TRUE(cancel->Button()->Enabled());
  EXPECT_TRUE(modify->Button()->Enabled()) << "a current object";
  // Options that forbid modifying Товар.
  modify->EnsureFormOptions();
  modify->FormOptions()->RoleForms().SetAllowed(1, false);
  // Changing the options is followed by this call, in which the button works out its enabling
  // again.
  modify->SourceStateChanged();
  EXPECT_FALSE(modify->Button()->Enabled());
  // No SourceStateChanged() here: the switch of mode itself has to refresh the buttons. The modify
  // button is enabled even though its options still forbid modifying.
  Session()->SetDesignMode(true);
  EXPECT_TRUE(apply->Button()->Enabled()) << "design mode enables every button";
  EXPECT_TRUE(modify->Button()->Enabled());
}

TEST_F(ActionButtonsTest, DeletingFromAListAsksFirstDeletesTheRowAndKeepsTheForm) {
  Session()->SetDesignMode(false);
  TDesignForm* list = ListForm("Товар");
  ASSERT_EQ(Rows(list), 3);
  TDDeleteButton* on_list = Place<TDDeleteButton>(list);
  auto* source = dynamic_cast<TClDataSource*>(list->DataSource());
  // The user picks the first row, as in a grid.
  auto pick_first = [&] {
    // A copy, so that the address handed to SetCurrent does not belong to the source that is
    // changing its current object. Clone() returns a more general pointer, hence the release and
    // the cast before it is owned again.
    std::unique_ptr<TOMDObjAddr> first(static_cast<TOMDObjAddr*>(source->GetCurrentObject()->Clone().release()));
    source->SetCurrent(first.get());
  };
  pick_first();
  // No to the question deletes nothing.
  AnswerBoxLater(mrNo);
  on_list->HandleClick();
  EXPECT_EQ(box_.Caption, "Удаление");
  // Only the start of the text is compared; what follows the opening quote is left open.
  EXPECT_NE(box_.Text.find("Удаляется \""), std::string::npos);
  // Read again before counting, otherwise the old rows would give 3 whether or not something was
  // deleted.
  list->StartData();
  EXPECT_EQ(Rows(list), 3);
  // The rows have been read again since the first pick, so the row is picked anew before the
  // second click.
  pick_first();
  AnswerBoxLater(mrYes);
  on_list->HandleClick();
  list->StartData();
  EXPECT_EQ(Rows(list), 2) << "the row deleted";
  EXPECT_FALSE(list->Closing()) << "a list form stays";
}

TEST_F(ActionButtonsTest, DeletingOnAnObjectFormDeletesItsObjectAndFinishesTheFormWithOk) {
  Session()->SetDesignMode(false);
  TDesignForm* list = ListForm("Товар");
  ASSERT_EQ(Rows(list), 3);
  auto* list_source = dynamic_cast<TClDataSource*>(list->DataSource());
  // Kept for the whole test: it is set as the list's current object and later compared with the
  // object the opened form shows.
  std::unique_ptr<TOMDObjAddr> first(static_cast<TOMDObjAddr*>(list_source->GetCurrentObject()->Clone().release()));
  list_source->SetCurrent(first.get());
  // The object form opened over the list, as the modify button opens it.
  TDModifyButton* modify = Place<TDModifyButton>(list);
  modify->Button()->SetFocus();
  modify->HandleClick();
  auto* card = dynamic_cast<TDesignObjectForm*>(modify->Caller()->FormEntity());
  ASSERT_NE(card, nullptr);
  auto* card_source = dynamic_cast<TClDataSource*>(card->DataSource());
  ASSERT_NE(card_source, nullptr);
  ASSERT_NE(card_source->GetCurrentObject(), nullptr) << "the object form shows the list's current object";
  EXPECT_TRUE(card_source->GetCurrentObject()->Equals(*first));
  TDDeleteButton* on_card = Place<TDDeleteButton>(card);
  AnswerBoxLater(mrYes);
  on_card->HandleClick();
  EXPECT_EQ(box_.Caption, "Удаление");
  // Checked right after the click, with no messages processed in between, while the form can still
  // be asked. A list form in the same situation stays open.
  EXPECT_TRUE(card->Closing()) << "the object form finished with OK";
  list->StartData();
  EXPECT_EQ(Rows(list), 2) << "the object deleted";
}

TEST_F(ActionButtonsTest, TheDesignerPlacesButtonsOnAFormBoundToItsSource) {
  Session()->SetDesignMode(true);
  TDesignForm* form = ListForm("Товар");
  TActionButtonsPlugin* plugin = TActionButtonsPlugin::Current();
  ASSERT_NE(plugin, nullptr);
  // The positions used below depend on this count and order: 3 places the create button and 6, the
  // last, the script button.
  ASSERT_EQ(plugin->PlaceActionCount(), 7);
  Session()->Selection()->Add(form);
  Session()->Selection()->SetCurrent(form);
  // Visibility follows the selection, so it is worked out again after each change of the selection
  // and before the actions are looked at.
  Session()->UpdateContextActions();
  for (int32_t i = 0; i < plugin->PlaceActionCount(); ++i)
    EXPECT_TRUE(plugin->PlaceAction(i)->Visible()) << plugin->PlaceAction(i)->Caption() << ": offered on a form";
  Session()->Selection()->ClickPosition2 = {37, 41};
  plugin->PlaceAction(3)->Execute();  // "Кнопка \"Создать\""
  // After the grid a new list form starts with.
  ASSERT_EQ(form->GetChildCount(), 2);
  // Child 0 is the grid, so the first placed button is child 1 and the script button after it
  // child 2.
  auto* button = dynamic_cast<TDCreateButton*>(form->GetChild(1));
  ASSERT_NE(button, nullptr);
  // The test never sets a source on the button; placing it has to bind it to the form's.
  EXPECT_EQ(button->DataSource(), form->DataSource());
  EXPECT_EQ(button->Button()->Text()->Text(), "Создать");
  EXPECT_TRUE(button->Button()->Visible());
  EXPECT_EQ(plugin->PlaceAction(6)->Caption(), "Кнопка \"Скрипт\"");
  plugin->PlaceAction(6)->Execute();
  ASSERT_EQ(form->GetChildCount(), 3);
  EXPECT_NE(dynamic_cast<TDScriptButton*>(form->GetChild(2)), nullptr) << "the script button";
  // A button itself is no container: nothing to place on it.
  Session()->Selection()->Remove(form);
  // The form was taken out first, so the button is the only entity selected when the actions are
  // updated.
  Session()->Selection()->Add(button);
  Session()->Selection()->SetCurrent(button);
  Session()->UpdateContextActions();
  EXPECT_FALSE(plugin->PlaceAction(0)->Visible());
  EXPECT_TRUE(TStdScenarioActionsPlugin::Current()->EditTextAction()->Visible()) << "its caption edited in place";
  EXPECT_TRUE(TStdScenarioActionsPlugin::Current()->CreateLabelAction()->Visible());
}

// The delete question names the current object by its class's caption attribute: the object-name
// attribute the class declares, else its first plain string attribute; an object of a class with
// neither is asked about by an empty name.
TEST_F(ActionButtonsTest, TheDeleteQuestionNamesTheCurrentObject) {
  Session()->SetDesignMode(false);
  TAttr* name = model_.Type("Товар")->FindAttrByName("Имя");
  struct Case {
    const char* what;
    TAttr* name_attr;
    bool name_is_string;
    const char* asked;
  } cases[] = {
      {"the declared object-name attribute", name, true, "Удаляется \"Альфа\".\r\nПродолжить?"},
      {"none declared: the string attribute", nullptr, true, "Удаляется \"Альфа\".\r\nПродолжить?"},
      {"no string attribute either", nullptr, false, "Удаляется \"\".\r\nПродолжить?"},
  };
  TType* const string_type = name->AType;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_.Type("Товар")->NameAttr = c.name_attr;
    name->AType = c.name_is_string ? string_type : MDecl()->Types->NumberType();
    TDesignForm* list = ListForm("Товар");
    TDDeleteButton* button = Place<TDDeleteButton>(list);
    AnswerBoxLater(mrNo);
    button->HandleClick();
    EXPECT_EQ(box_.Text, c.asked);
    TCustomScenarioEntity::FreeEntity(list);
  }
  name->AType = string_type;
  model_.Type("Товар")->NameAttr = nullptr;
}

// A desktop's own source shows the super object, which holds the extent of every class: a delete
// button bound to it is refused with a message, and the super object and the objects stay.
TEST_F(ActionButtonsTest, TheSuperObjectIsNotDeleted) {
  Session()->SetDesignMode(true);
  std::unique_ptr<TOMFormAddr> desktop_addr = NewForm("Стол", ftDesktop);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  TDDeleteButton* button = Place<TDDeleteButton>(desktop);
  Session()->SetDesignMode(false);
  desktop->StartData();
  auto* source = dynamic_cast<TClDataSource*>(desktop->DataSource());
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->GetCurrentObject(), nullptr);
  const uint32_t super_object = source->GetCurrentObject()->HeldDataAddr()->ObjectID();
  ASSERT_TRUE(model_.IsSuperObject(source->GetCurrentObject()->HeldDataAddr()));
  AnswerBoxLater(mrYes);
  EXPECT_EQ(RaisedText<Exception>([&] { button->HandleClick(); }), "Суперобъект не может быть удален");
  {
    TReadBlock read;
    std::unique_ptr<TCustomVal> flag = TStructVal::CreateByID(super_object)->ReadAttr(2, 0);
    const auto* deleted = dynamic_cast<const TAtomLogic*>(ValAtom(flag.get()));
    EXPECT_TRUE(deleted == nullptr || deleted->IsNull() || !deleted->Value()) << "the super object is not deleted";
  }
  EXPECT_EQ(Rows(ListForm("Товар")), 3);
}

}  // namespace
}  // namespace qx::test
