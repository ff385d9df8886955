// Choosing the forms a component opens: the form combo (its items, the forbidden and default
// choices, viewing and creating a form), the form-options page over a class hierarchy, and the
// action buttons' two property pages, in a local designer session over a personal store.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/text_container.h"
#include "controls/tests/form_fixture.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/form_select.h"
#include "forms/fields/notifier_pages.h"
#include "forms/tests/form_kinds.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/form_session.h"
#include "metaedit/persist/form_load_options.h"
#include "model/om/om_forms.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Товар with the descendant Книга, and Камень. Товар has an object form, a second object form, a
// list form and a desktop; Книга inherits them and has its own object form.
class FormSelectTest : public DesignerFormsFixture {
protected:
  // The order matters: the classes must be in the running model before NewFormOf can use their
  // ids, since Idt looks them up there. The keys given here are how the tests name the forms
  // later, while the captions are what the combos show. Книга gets one form of its own, so
  // whatever else a combo lists for it comes from Товар.
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Книга", "Товар"}, {"Камень"}};
    StartWithModel(tables, {{"a", "Товар"}, {"b", "Книга"}});
    Session()->SetDesignMode(true);
    forms_["card"] = NewFormOf(Idt("Товар"), "Карточка", ftClass, fkObject);
    forms_["card2"] = NewFormOf(Idt("Товар"), "Паспорт", ftClass, fkObject);
    forms_["list"] = NewFormOf(Idt("Товар"), "Список", ftClass, fkList);
    forms_["desk"] = NewFormOf(Idt("Товар"), "Стол", ftDesktop, fkObject);
    forms_["book"] = NewFormOf(Idt("Книга"), "Книжка", ftClass, fkObject);
  }
  // Looked up in model_ on each call, so it works once StartWithModel has run.
  int32_t Idt(const std::string& cls) { return model_.Type(cls)->IDT; }
  std::unique_ptr<TOMTypeAddr> ClassAddr(const std::string& cls) {
    // Address() stays with the type, so the caller gets a clone of its own. Clone hands out a
    // base-class pointer, hence the release and the downcast, which is unchecked and relies on a
    // type's address being a TOMTypeAddr.
    return std::unique_ptr<TOMTypeAddr>(
        static_cast<TOMTypeAddr*>(OMGlobal()->TypeByID(Idt(cls))->Address()->Clone().release()));
  }
  template <class T>
  T* Make() {
    // The main form is both the constructor argument and the parent. The tests keep the raw
    // pointer and never delete the control.
    auto* control = new T(app_->MainForm());
    control->SetParent(app_->MainForm());
    control->SetBounds(10, 10, 600, 300);
    return control;
  }
  // The combo's items as "a, b, [c]" (the selected one in brackets); with sorted, the forms after
  // the special items in the order of their captions (the model lists them in no set order).
  static std::string Items(TFormSelectCombo* combo, bool sorted = false) {
    // The special items carry brackets in their own captions, so a selected one comes out doubled,
    // as "[[Форма запрещена]]". Single brackets around a special item therefore mean that it is
    // listed but not selected.
    std::vector<std::string> captions;
    TQXTreeItemList* items = combo->Combo()->GetItems();
    for (int32_t i = 0; i < items->Count(); ++i) {
      auto* item = static_cast<TQXTreeItem*>(items->GetItem(i));
      captions.push_back(item == combo->Combo()->SelectedItem() ? "[" + item->Caption() + "]" : item->Caption());
    }
    // Sorting starts at the first caption without a leading bracket, which keeps the special items
    // in front in their own order. A selected form is bracketed too: behind an unselected form it
    // is sorted with the rest, but directly after the special items it is passed over like one of
    // them.
    auto forms = std::find_if(captions.begin(), captions.end(), [](const std::string& c) { return c[0] != '['; });
    if (sorted) std::sort(forms, captions.end());
    std::string text;
    for (const std::string& caption : captions) text += (text.empty() ? "" : ", ") + caption;
    return text;
  }
  // "(none)" stands for a combo with no selected item, which the tests tell apart from the default
  // item being selected.
  static std::string Selected(TFormSelectCombo* combo) {
    auto* item = static_cast<TQXTreeItem*>(combo->Combo()->SelectedItem());
    return item != nullptr ? item->Caption() : "(none)";
  }
  // Needs the whole caption as listed, including a suffix such as "(унаследована)". The assertion
  // leaves this helper alone when the item is missing, so the calling test goes on with the old
  // selection.
  static void Choose(TFormSelectCombo* combo, const std::string& caption) {
    TQXCustomTreeItem* item = combo->Combo()->FindItemByText(caption);
    ASSERT_NE(item, nullptr) << caption;
    combo->Combo()->SetSelected(item);
  }
  // An unknown key throws from at() instead of adding an empty address to the map.
  TDesignForm* OpenForm(const std::string& key) {
    return Load<TDesignForm>(*forms_.at(key));
  }
  // Goes through the session's open forms and compares addresses, so it finds a form whoever
  // opened it. Entries that are not form entities, or have no form address, are passed over.
  bool IsOpen(const std::string& key) {
    for (int32_t i = 0; i < Session()->FormCount(); ++i)
      if (auto* form = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(i)))
        if (form->FormAddr() != nullptr && form->FormAddr()->Equals(*forms_.at(key))) return true;
    return false;
  }

  // The addresses of the forms made in SetUp, owned here for the whole test. An entry remains
  // after its form is deleted from the model, so a key being present does not prove that the form
  // exists.
  std::map<std::string, std::unique_ptr<TOMFormAddr>> forms_;
};

TEST_F(FormSelectTest, TheComboListsTheClasssFormsByTypeAndKindAndItsChoicesSetAllowed) {
  auto* combo = Make<TFormSelectCombo>();
  EXPECT_EQ(Items(combo), "") << "no class, no items";
  EXPECT_FALSE(combo->CreateAction()->Enabled());
  EXPECT_FALSE(combo->ViewAction()->Enabled());

  combo->FormType = ftClass;
  combo->FormKind = fkObject;
  combo->ShowForbidden = true;
  // The filters are set first and the list is read after the class is given. For Книга the type
  // filter drops Стол, the kind filter drops Список, and three forms remain behind the two special
  // items. None of the items is selected yet.
  combo->SetClass(ClassAddr("Книга"));
  EXPECT_EQ(Items(combo, true), "[Форма запрещена], [Форма по умолчанию], Карточка (унаследована), Книжка, Паспорт (унаследована)")
      << "the inherited forms marked, the list form and the desktop filtered out";
  EXPECT_TRUE(combo->CreateAction()->Enabled());

  // One choice and the state expected after it. The default item is allowed and can be viewed, yet
  // GetSelectedForm gives null for it, so null alone does not tell "forbidden" from "default";
  // Allowed does. The forbidden item comes twice to show that Allowed also falls back from true to
  // false.
  struct Case {
    const char* choose;
    bool allowed;
    bool view;
    bool form;
  } cases[] = {
      {"[Форма запрещена]", false, false, false},
      {"Книжка", true, true, true},
      {"[Форма запрещена]", false, false, false},
      {"[Форма по умолчанию]", true, true, false},
  };
  int changes = 0;
  // Attached after the combo is filled, so the count covers the four choices of the loop and
  // nothing from the setup.
  combo->OnChange = [&](TFormSelectCombo*) { ++changes; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choose);
    Choose(combo, c.choose);
    EXPECT_EQ(combo->Allowed(), c.allowed);
    EXPECT_EQ(combo->ViewAction()->Enabled(), c.view);
    EXPECT_EQ(combo->GetSelectedForm() != nullptr, c.form);
  }
  EXPECT_EQ(changes, 4);

  // With no form given, SelectForm picks between the two special items by the Allowed flag, so the
  // flag has to be set before the call.
  combo->SetAllowed(false);
  combo->SelectForm(nullptr);
  EXPECT_EQ(Selected(combo), "[Форма запрещена]");
  combo->SetAllowed(true);
  combo->SelectForm(nullptr);
  EXPECT_EQ(Selected(combo), "[Форма по умолчанию]");
  // Список is a list form and this combo is filtered to object forms. The selection becomes empty
  // instead of falling back to the default item that was selected just before.
  combo->SelectForm(forms_["list"].get());
  EXPECT_EQ(combo->Combo()->SelectedItem(), nullptr) << "a form not listed selects nothing";
}

TEST_F(FormSelectTest, ViewingOpensTheChosenOrTheDefaultFormOnlyInDesignMode) {
  auto* combo = Make<TFormSelectCombo>();
  // With the default item chosen there is no form address to open, so the purpose decides: purpose
  // 2 leads to the list form. Type and kind filters are left unset here, which is why the object
  // form Паспорт can be chosen from the same combo below.
  combo->Purpose = 2;
  combo->SetClass(ClassAddr("Товар"));
  Choose(combo, "[Форма по умолчанию]");
  combo->ViewForm();
  EXPECT_TRUE(IsOpen("list")) << "the class's default list form";
  Choose(combo, "Паспорт");
  combo->ViewForm();
  EXPECT_TRUE(IsOpen("card2"));

  auto* none = Make<TFormSelectCombo>();
  none->Purpose = 4;
  none->SetClass(ClassAddr("Камень"));
  // There is no form to look for by address, so the number of open forms is compared instead.
  const int32_t open = Session()->FormCount();
  none->ViewForm();
  EXPECT_EQ(Session()->FormCount(), open) << "purpose 4 has no default form";

  Session()->SetDesignMode(false);
  Choose(combo, "Карточка");
  // Caught by hand because the message text is compared as well. ADD_FAILURE records a failure
  // without throwing, so it does not end up in the handler.
  try {
    combo->ViewForm();
    ADD_FAILURE() << "viewing in run mode";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.Message()), "Нельзя открывать отчетную форму при исполнении. \rПерейдите в режим редакции");
  }
}

// A completed model change refills the combo: the selected form stays chosen while it lives, and a
// deleted one leaves no selection (not the default item).
TEST_F(FormSelectTest, AModelChangeKeepsTheChosenFormAndADeletedOneLeavesNoSelection) {
  auto* combo = Make<TFormSelectCombo>();
  combo->FormType = ftClass;
  combo->SetClass(ClassAddr("Книга"));
  Choose(combo, "Книжка");
  // The steps run in order on one combo: the second starts from the selection that the first must
  // have kept. The first makes an empty change, so a refill alone must not lose the choice.
  struct Step {
    const char* what;
    const char* deleted;  // the form deleted inside the change; nil: none
    const char* selected;
  } steps[] = {{"a change that keeps the form", nullptr, "Книжка"}, {"a change that deletes it", "book", "(none)"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    OMGlobal()->BeginChange();
    if (step.deleted != nullptr) ModelForm(*forms_.at(step.deleted))->Delete();
    OMGlobal()->EndChange();
    EXPECT_EQ(Selected(combo), step.selected);
  }
  EXPECT_EQ(combo->GetSelectedForm(), nullptr);
  EXPECT_EQ(Items(combo, true).find("Книжка"), std::string::npos) << "the deleted form is not listed";
}

TEST_F(FormSelectTest, AFormCreatedThroughTheComboIsListedAndSelectedWithItsKindPresetAndItsTypeLocked) {
  auto* combo = Make<TFormSelectCombo>();
  combo->FormType = ftClass;
  combo->Purpose = 3;
  combo->SetClass(ClassAddr("Камень"));
  bool locked = false;
  uint8_t kind = 0;
  // Handed over before CreateForm, because the dialog has to be answered while that call is still
  // running. It searches the main window's controls for the modal create dialog, notes its state,
  // enters a name and confirms. If no dialog is found, locked stays false and the test fails on
  // it.
  later_->Run([&] {
    TWinControl* window = MainWindow();
    for (int i = 0; window != nullptr && i < window->ControlCount(); ++i)
      if (auto* dialog = dynamic_cast<TFormCreateDialog*>(window->Controls(i)); dialog != nullptr && dialog->Modal()) {
        locked = !dialog->TypeBox()->DropDownEnabled();
        kind = static_cast<uint8_t>(dialog->KindBox()->GetSelectedData());
        dialog->NameEdit()->Text()->SetText("Выбор камня");
        dialog->OkAction()->Execute();
      }
  });
  combo->CreateForm();
  EXPECT_TRUE(locked) << "the type cannot be changed";
  EXPECT_EQ(kind, fkList) << "a select purpose makes a list form";
  ASSERT_NE(combo->GetSelectedForm(), nullptr);
  // The address is resolved through the model, which shows that the form really was created there
  // and not just added to the combo's list.
  TOMForm* created = OMGlobal()->FormByAddr(*combo->GetSelectedForm());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Decl()->Name, "Выбор камня");
  EXPECT_EQ(created->Decl()->FormKind, fkList);
  EXPECT_EQ(created->Decl()->FormType, ftClass);
}

TEST_F(FormSelectTest, TheOptionsPageEditsTheNodeOfTheSelectedClassAtOnce) {
  auto* page = Make<TFormLoadOptPanel>();
  // A class without subclasses: no tree, the combos edit the root.
  std::unique_ptr<TFormLoadOptions> stone = TFormLoadOptions::CreateForClass(*ClassAddr("Камень"));
  // The page works on the caller's object and the test keeps ownership, so the options must
  // outlive their use by the page. That is also why SelectedNode can be compared by pointer.
  page->Options = stone.get();
  page->Purposes = kPurposeModify;
  page->LoadValues();
  EXPECT_FALSE(page->ClassTree()->Visible());
  EXPECT_FALSE(page->PurposeCombo(0)->Visible()) << "only the modify row is shown";
  EXPECT_TRUE(page->PurposeCombo(1)->Visible());
  EXPECT_EQ(page->SelectedNode(), stone.get());

  std::unique_ptr<TFormLoadOptions> goods = TFormLoadOptions::CreateForClass(*ClassAddr("Товар"));
  // Set before LoadValues so that the create row, index 0, has a stored state to show. The modify
  // row is left alone and shows the default item.
  goods->RoleForms().SetAllowed(0, false);
  page->Options = goods.get();
  page->Purposes = kPurposeCreate | kPurposeModify | kPurposeList | kPurposeSelect;
  page->LoadValues();
  EXPECT_TRUE(page->ClassTree()->Visible());
  ASSERT_EQ(page->ClassTree()->Items()->Count(), 1);
  EXPECT_EQ(static_cast<TQXTreeItem*>(page->ClassTree()->GetSelected())->Caption(), "Товар");
  EXPECT_EQ(Selected(page->PurposeCombo(0)), "[Форма запрещена]") << "the stored state shown";
  EXPECT_EQ(Selected(page->PurposeCombo(1)), "[Форма по умолчанию]");

  // The subclass's node.
  TQXCustomTreeItem* book_item = page->ClassTree()->Items()->GetItem(0)->Children()->GetItem(0);
  // Selecting a tree item switches the node that the purpose combos edit. Книга is the one
  // subclass of Товар, so its item and its options node are both child 0.
  page->ClassTree()->SetSelected(book_item);
  TFormLoadOptions* book = goods->Children(0);
  ASSERT_EQ(page->SelectedNode(), book);
  // The purpose serves as index both for the page's combos and for the node's RoleForms. Row by
  // row, modifying goes from Книжка to forbidden, which also clears the stored form, and then to
  // the default, which allows it again with no form stored.
  struct Case {
    int32_t purpose;
    const char* choose;
    bool allowed;
    const char* form;  // the stored form's name, or empty for none
  } cases[] = {
      {1, "Книжка", true, "Книжка"},
      {1, "[Форма запрещена]", false, ""},
      {1, "[Форма по умолчанию]", true, ""},
      {2, "Список (унаследована)", true, "Список"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choose);
    // No apply call follows: the choice must already be in the node when the next lines read it.
    Choose(page->PurposeCombo(c.purpose), c.choose);
    EXPECT_EQ(book->RoleForms().IsAllowed(c.purpose), c.allowed);
    const TOMFormAddr* stored = book->RoleForms().GetForm(c.purpose);
    // A form seen in the subclass is the subclass's entity of the same form.
    TOMForm* form = stored != nullptr ? OMGlobal()->FormByAddr(*stored) : nullptr;
    EXPECT_EQ(form != nullptr ? form->Decl()->Name : "", c.form);
  }
  EXPECT_FALSE(goods->RoleForms().IsAllowed(0)) << "the root untouched";
  // Purpose 2 was set to Список on the subclass's node, and the root must not have taken it over.
  EXPECT_FALSE(goods->RoleForms().IsSet(2));
}

TEST_F(FormSelectTest, TheButtonsPagesEditTheMessagesTheOptionsAndModal) {
  TDesignForm* form = OpenForm("list");
  ASSERT_NE(form, nullptr);
  TDModifyButton* modify = Place<TDModifyButton>(form, false);
  std::vector<TClass> pages;
  modify->ListPropPanels(pages);
  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(pages.front(), TButtonsFormPanel::StaticClass()) << "the forms page first";
  EXPECT_EQ(pages.back(), TABNotifyPropPanel::StaticClass());

  auto* forms_page = Make<TButtonsFormPanel>();
  // The entity is given first, then LoadValues reads it into the page. The button's form options
  // are expected to exist from then on, which the lines below rely on.
  forms_page->SetEntity(modify);
  ASSERT_TRUE(forms_page->LoadValues());
  ASSERT_NE(modify->FormOptions(), nullptr) << "options made for the source's class";
  EXPECT_TRUE(forms_page->ModalBox()->Checked());
  EXPECT_FALSE(forms_page->OptionsPage()->PurposeCombo(0)->Visible()) << "a modify button shows modifying only";
  EXPECT_TRUE(forms_page->OptionsPage()->PurposeCombo(1)->Visible());
  Choose(forms_page->OptionsPage()->PurposeCombo(1), "Паспорт");
  forms_page->ModalBox()->SetChecked(false);
  // The modal flag and the chosen form are read back from the button after this call, unlike the
  // options page on its own, which is checked without any apply.
  ASSERT_TRUE(forms_page->ApplyChanges());
  EXPECT_FALSE(modify->Modal());
  const TOMFormAddr* chosen = modify->FormOptions()->RoleForms().GetForm(1);
  EXPECT_TRUE(chosen != nullptr && chosen->Equals(*forms_["card2"]));
  ASSERT_TRUE(SaveWindowScreenshot(forms_page, TestOutputDir() + "/buttons_form_page.png"));

  auto* notify_page = Make<TABNotifyPropPanel>();
  notify_page->SetEntity(modify);
  // Changed after SetEntity but before LoadValues, so the page must show the button's text as it
  // is at loading time.
  modify->Notifier().After = {1, "", "Готово"};
  ASSERT_TRUE(notify_page->LoadValues());
  EXPECT_EQ(notify_page->NotifierPage()->AfterPage()->TextEdit()->Text()->Text(), "Готово");
  notify_page->NotifierPage()->AfterPage()->TextEdit()->Text()->SetText("Изменено");
  ASSERT_TRUE(notify_page->ApplyChanges());
  EXPECT_EQ(modify->Notifier().After.Text, "Изменено");
  EXPECT_EQ(notify_page->Caption, "Настройка оповещения пользователя");
}

}  // namespace
}  // namespace qx::test
