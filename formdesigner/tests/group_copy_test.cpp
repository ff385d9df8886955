// The group copy of forms over a model with two levels of classes below the standard one: the marks,
// the dependency analysis, the recording of opened forms, Finish with its questions and the
// refusal of the current configuration, and a form moved between file configurations.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/master_dialog.h"
#include "controls/widgets/small_widgets.h"
#include "formdesigner/scenario/form_group_copy.h"
#include "formdesigner/tests/conf_dialogs_fixture.h"
#include "foundation/components/obj_maker.h"
#include "metaedit/persist/entity_captions.h"
#include "model/om/om_forms.h"
#include "runtime/client/client_app.h"

namespace qx {
namespace {

using test::ConfDialogsFixture;
using test::TModelTables;

// Drives the wizard that copies forms into another configuration, together with the dependency
// search and the history comparison behind it. A test makes forms in a three-class model, opens
// the wizard with OpenWizard, selects tree items and executes the wizard's actions, then reads the
// result back as captions, counts and compared histories. The wizard's questions go through
// Answer: a test puts the replies into answers_ beforehand and finds the texts in asked_. The tree
// is filled when the wizard is shown, so forms, overrides and default forms have to be ready
// before OpenWizard.
class GroupCopyTest : public ConfDialogsFixture {
protected:
  // Each row names a class and then its base, so "Группа" inherits from "Фирма" through "Отдел".
  // The middle class is needed by the case where a form is overridden in "Группа" while "Отдел"
  // merely inherits it.
  TModelTables Tables() const override {
    TModelTables t;
    t.Classes = {{"Фирма"}, {"Отдел", "Фирма"}, {"Группа", "Отдел"}};
    return t;
  }
  // The wizard goes first, while its session still exists. In a test that opened none, or deleted
  // its own, the pointer is null and delete does nothing.
  void TearDown() override {
    // The wizard belongs to the session, which frees it with itself otherwise.
    delete wizard_;
    wizard_ = nullptr;
    ConfDialogsFixture::TearDown();
  }
  // The lookup result is dereferenced unchecked, so the name has to be one of the classes given by
  // Tables.
  static int32_t IDT(const std::string& name) { return MDecl()->Types->FindByName(name)->IDT; }
  // A new form of "Фирма", the top of the test's classes.
  static std::unique_ptr<TOMFormAddr> FirmForm(const std::string& name, uint8_t purpose = fkObject) {
    return NewFormOf(IDT("Фирма"), name, ftClass, purpose);
  }
  // A form's resource that refers to the forms: each address in a record of its own below field 5.
  static PCell RefResource(const std::vector<const TOMFormAddr*>& forms) {
    // Field 1 holds the form's class name and field 5 the references. For two forms the addresses
    // land at 5/1/2 and 5/2/2, since the records are numbered from 1.
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutStr(1, "TCoreTestForm");
    for (size_t i = 0; i < forms.size(); ++i) {
      // Both levels are scope objects: they close in reverse order at the end of each pass, so the
      // next address starts again from the root and not inside the previous record.
      TMakerLevel refs(maker, 5);
      TMakerLevel item(maker, static_cast<int32_t>(i + 1));
      // release() gives up the temporary holder's ownership; otherwise the cell would be freed at
      // the end of the statement while the tree still refers to it.
      maker.PutCell(2, forms[i]->ToCell().release());
    }
    TObjHolder tree(maker.ExtractObj(true));
    return CellPack(tree.get(), ctPacked);
  }
  // The entry of a class for the form of another class (inherited until overridden).
  static std::unique_ptr<TOMFormAddr> EntryIn(const std::string& class_name, const TOMFormAddr& form) {
    // The address keeps the form's GUID and changes only the class, which is how one form has an
    // entry in each class below the one that declares it.
    return TOMFormAddr::CreateFor(IDT(class_name), form.FormGUID);
  }
  // The temporary modifier makes the change within this one statement; no Apply follows, unlike
  // the type modifier in MakeDefaults.
  static void Override(const TOMFormAddr& entry) { TFormModifier::CreateFor(entry)->Override(); }
  // The default forms of "Фирма" and the classes below it: "Карточка" for creating and modifying,
  // "Список" for the rest.
  void MakeDefaults() {
    card_ = FirmForm("Карточка");
    list_ = FirmForm("Список", fkList);
    // The modifier carries a declaration that is edited first and reaches the model with Apply, so
    // all four default slots change together. Two forms fill the four slots, which means that a
    // search through the defaults meets each form twice and still has to list it once.
    std::unique_ptr<TTypeModifier> modifier = TTypeModifier::CreateFor(*OMGlobal()->TypeByID(IDT("Фирма"))->Address());
    modifier->Decl.NewFormGUID = modifier->Decl.EditFormGUID = card_->FormGUID;
    modifier->Decl.ListFormGUID = modifier->Decl.ViewFormGUID = list_->FormGUID;
    modifier->Apply();
  }
  TFormSelectionDialog* OpenWizard() {
    {
      // The layout scope covers the construction alone and ends before the wizard gets its parent
      // and is shown.
      TLayoutScope scope;
      wizard_ = new TFormSelectionDialog(Session());
    }
    // Set before the wizard is shown, so that a question is answered from the test's replies and
    // not by a user. The lambda holds this, so the wizard must not outlive the fixture object.
    wizard_->Ask = [this](const std::string& caption, const std::string& text) { return Answer(caption, text); };
    wizard_->SetParent(Session()->GetApplication()->GetMainPanel());
    wizard_->Show();  // BeforeShow fills the list
    Application->ProcessMessages();
    return wizard_;
  }
  // The item of the form's own entry; fails the test when the list lacks it.
  TQXCustomTreeItem* ItemOf(const TOMFormAddr& address) const {
    // The expectation records a failure without stopping the test, and null is still returned, so
    // callers that use the result at once rely on the item being there.
    TQXCustomTreeItem* item = wizard_->FindFormItem(address);
    EXPECT_NE(item, nullptr) << address.AsText();
    return item;
  }
  // The marked forms: the class item's caption, ".", the form item's caption.
  std::vector<std::string> Marked() const {
    // Reads the marks from the tree, not from the wizard's count, so a test can compare the two.
    // On the way it checks that each marked item shows the mark's picture in its second column.
    std::vector<std::string> marked;
    for (TQXCustomTreeItem* item : wizard_->MarkedItems()) {
      auto* form = static_cast<TQXTreeItem*>(item);
      marked.push_back(static_cast<TQXTreeItem*>(item->GetParentItem())->Caption() + "." + form->Caption());
      EXPECT_EQ(static_cast<TQXItemValue*>(item->GetValue(1))->GetImageContainer(0)->ImageName(), "res>ok");
    }
    return marked;
  }
  // The captions "<class>.<form>" of the listed forms, in the list's order.
  static std::vector<std::string> Captions(const TFormAddrList& list) {
    // Takes the captions from the model and not from the tree: an overriding entry is named after
    // its own class, so "Общая" overridden in "Группа" reads "Группа.Общая".
    std::vector<std::string> captions;
    for (const auto& addr : list) {
      TOMForm* form = OMGlobal()->FormByAddr(*addr);
      captions.push_back(std::string(form->OwnerType->Decl->Name) + "." + form->Decl()->Name);
    }
    return captions;
  }
  std::string CountText() const { return wizard_->CountLabel()->Text()->Text(); }

  // Filled by MakeDefaults alone and null in tests that don't call it.
  std::unique_ptr<TOMFormAddr> card_;
  std::unique_ptr<TOMFormAddr> list_;
  TFormSelectionDialog* wizard_ = nullptr;
};

TEST_F(GroupCopyTest, OneSelectedItemInvertsItsMarkWhicheverActionAndSeveralAreSetOrCleared) {
  std::unique_ptr<TOMFormAddr> one = FirmForm("Первая");
  std::unique_ptr<TOMFormAddr> two = FirmForm("Вторая");
  std::unique_ptr<TOMFormAddr> own = NewFormOf(IDT("Отдел"), "Своя", ftClass, fkObject);
  // Overridden before the wizard opens, because the item captions tell an inherited entry from an
  // overridden one and are built when the list is filled.
  Override(*EntryIn("Группа", *two));
  TFormSelectionDialog* wizard = OpenWizard();
  EXPECT_EQ(wizard->CurrentPage(), wizard->FormsPage());
  EXPECT_EQ(CountText(), "Ничего не выделено");
  // Every class lists its ancestors' forms too; an entry that only inherits says so.
  TQXCustomTreeItem* inherited = ItemOf(*EntryIn("Отдел", *one));
  EXPECT_EQ(static_cast<TQXTreeItem*>(inherited)->Caption(), "Первая (унаследована)");
  EXPECT_EQ(static_cast<TQXTreeItem*>(ItemOf(*EntryIn("Группа", *two)))->Caption(), "Вторая (переопределена)");
  EXPECT_EQ(static_cast<TQXTreeItem*>(ItemOf(*own))->Caption(), "Своя");

  TQXTree* tree = wizard->FormTree();
  // The first item is a class. The dependency action needs a form and is off here, while marking
  // stays available.
  tree->SetSelected(tree->Items()->GetItem(0));
  EXPECT_FALSE(wizard->DependenciesAction()->Enabled()) << "on a class item";
  EXPECT_TRUE(wizard->MarkAction()->Enabled());
  struct TStep {
    std::vector<const TOMFormAddr*> selected;
    TQXAction* action;
    std::vector<std::string> marked;
    const char* count;
  };
  // The steps share one wizard, and each starts from the marks left by the one before, so their
  // order matters. With a single form selected, Unmark marks "Первая" and Mark then clears it
  // again. With two selected, Mark sets both and repeating it changes nothing; the last Unmark
  // clears "Вторая", leaves the unmarked "Своя" as it was and keeps "Первая".
  const TStep steps[] = {
      {{one.get()}, wizard->UnmarkAction(), {"Фирма.Первая"}, "Выделено 1 форм(а)"},
      {{one.get()}, wizard->MarkAction(), {}, "Ничего не выделено"},
      {{one.get(), two.get()}, wizard->MarkAction(), {"Фирма.Первая", "Фирма.Вторая"}, "Выделено 2 форм(а)"},
      {{one.get(), two.get()}, wizard->MarkAction(), {"Фирма.Первая", "Фирма.Вторая"}, "Выделено 2 форм(а)"},
      {{two.get(), own.get()}, wizard->UnmarkAction(), {"Фирма.Первая"}, "Выделено 1 форм(а)"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.action->Caption() + " on " + std::to_string(step.selected.size()));
    // SetSelected starts a new selection and SetItemSelected adds to it, so the first form has to
    // go through SetSelected; otherwise the forms of the previous step would take part in this
    // one.
    tree->SetSelected(ItemOf(*step.selected[0]));
    for (size_t i = 1; i < step.selected.size(); ++i) ItemOf(*step.selected[i])->SetItemSelected(true);
    EXPECT_TRUE(wizard->DependenciesAction()->Enabled());
    step.action->Execute();
    EXPECT_EQ(Marked(), step.marked);
    EXPECT_EQ(CountText(), step.count);
  }

  // Finish only on the target page, which leaves the current configuration (the base) out.
  EXPECT_FALSE(wizard->OkAction()->Enabled());
  // The window gets a fixed size and its pending messages are handled before the picture is taken,
  // so that the layout has settled.
  wizard->SetBounds(10, 10, 800, 600);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(wizard, TestOutputDir() + "/group_copy_forms.png"));
  wizard->NextAction()->Execute();
  EXPECT_EQ(wizard->CurrentPage(), wizard->TargetPage());
  EXPECT_TRUE(wizard->OkAction()->Enabled());
  EXPECT_FALSE(wizard->NextAction()->Enabled());
  EXPECT_EQ(Rows(wizard->TargetPage()->ConfTree()), (std::vector<std::string>{"Производная"}));
  // The single row is already selected on entering the page, so Finish can be used without a
  // click.
  EXPECT_EQ(wizard->TargetPage()->SelectedConfiguration(), derived_);
  wizard->BackAction()->Execute();
  EXPECT_FALSE(wizard->OkAction()->Enabled());
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Фирма.Первая"})) << "the marks outlive the pages";
}

TEST_F(GroupCopyTest, DependenciesFollowOverridesAndReferencesEachFormOnceAndTakeTheDefaultForms) {
  // The defaults are made first and so stand first among the forms of "Фирма", which the order of
  // the marks expected at the end depends on.
  MakeDefaults();
  std::unique_ptr<TOMFormAddr> lonely = FirmForm("Одинокая");
  std::unique_ptr<TOMFormAddr> self = FirmForm("Сама на себя");
  std::unique_ptr<TOMFormAddr> ping = FirmForm("Туда");
  std::unique_ptr<TOMFormAddr> pong = FirmForm("Обратно");
  std::unique_ptr<TOMFormAddr> base_form = FirmForm("Общая");
  std::unique_ptr<TOMFormAddr> from_list = FirmForm("Из списка");
  std::unique_ptr<TOMFormAddr> stranger = FirmForm("Чужая");
  ModelForm(*self)->SaveResource(RefResource({self.get()}));
  ModelForm(*ping)->SaveResource(RefResource({pong.get()}));
  // The same reference is given twice, and together with the one above it closes a loop: the
  // search has to stop at forms it has already listed.
  ModelForm(*pong)->SaveResource(RefResource({ping.get(), ping.get()}));
  ModelForm(*list_)->SaveResource(RefResource({from_list.get()}));
  // "Общая" overridden two classes down only ("Отдел" inherits it), referring to "Туда" there.
  const std::unique_ptr<TOMFormAddr> deep = EntryIn("Группа", *base_form);
  // The override comes before the save, so the reference to "Туда" belongs to the entry in
  // "Группа", and "Общая" in "Фирма" refers to nothing by itself.
  Override(*deep);
  ModelForm(*deep)->SaveResource(RefResource({ping.get()}));
  const std::unique_ptr<TOMFormAddr> firm_entry = EntryIn("Отдел", *base_form);

  // The lists are compared with their order. From "Общая" the search takes the form itself, then
  // its override in "Группа", then "Туда" which that override refers to, then "Обратно" which
  // "Туда" leads to. "Отдел" appears in none of them, because its entry only inherits.
  const struct {
    const char* name;
    const TOMFormAddr* start;
    std::vector<std::string> listed;
  } cases[] = {
      {"refers to nothing", lonely.get(), {"Фирма.Одинокая"}},
      {"refers to itself", self.get(), {"Фирма.Сама на себя"}},
      {"mutual", ping.get(), {"Фирма.Туда", "Фирма.Обратно"}},
      {"an override below an inheriting class", base_form.get(),
       {"Фирма.Общая", "Группа.Общая", "Фирма.Туда", "Фирма.Обратно"}},
      {"an inherited entry stands for its declaring form", firm_entry.get(),
       {"Фирма.Общая", "Группа.Общая", "Фирма.Туда", "Фирма.Обратно"}},
      {"the override leads back to what it overrides", deep.get(),
       {"Группа.Общая", "Фирма.Общая", "Фирма.Туда", "Фирма.Обратно"}},
  };
  for (const auto& c : cases) {
    TFormAddrList list;
    AddFormWithDependencies(ModelForm(*c.start), list);
    EXPECT_EQ(Captions(list), c.listed) << c.name;
  }
  TFormAddrList none;
  // A null form is accepted and adds nothing, so the list stays empty and looking up an address in
  // it gives -1.
  AddFormWithDependencies(nullptr, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(IndexOfAddr(none, *lonely), -1);

  // From the wizard: the defaults of every class and what they lead to come with any form.
  TFormSelectionDialog* wizard = OpenWizard();
  // "Одинокая" refers to nothing, so the other marks can come only from the default forms.
  wizard->FormTree()->SetSelected(ItemOf(*lonely));
  wizard->DependenciesAction()->Execute();
  // The marks stand in the order of the tree, not of the search: the defaults come before
  // "Одинокая", from which the search started. "Из списка" is there because the default "Список"
  // refers to it.
  EXPECT_EQ(Marked(),
            (std::vector<std::string>{"Фирма.Карточка", "Фирма.Список", "Фирма.Одинокая", "Фирма.Из списка"}));
  EXPECT_EQ(CountText(), "Выделено 4 форм(а)");
  // The form has to be listed for its missing mark to mean something. The null test comes first
  // and keeps IsMarked from being called without an item.
  EXPECT_EQ(wizard->FindFormItem(*stranger) != nullptr && !TFormSelectionDialog::IsMarked(ItemOf(*stranger)), true);
}

TEST_F(GroupCopyTest, RecordingMarksTheDeclaringFormOfEachFormOpenedWhileChecked) {
  std::unique_ptr<TOMFormAddr> form = FirmForm("Открываемая");
  ModelForm(*form)->SaveResource(TreeResource({"поле"}));
  std::unique_ptr<TOMFormAddr> entry = EntryIn("Отдел", *form);
  TFormSelectionDialog* wizard = OpenWizard();
  // Loaded once before recording starts, to show that opening a form alone marks nothing.
  ASSERT_NE(Load(*entry), nullptr);
  EXPECT_TRUE(Marked().empty()) << "not recording";
  wizard->RecordAction()->Execute();
  EXPECT_TRUE(wizard->RecordAction()->Checked());
  // The form is opened through the entry of "Отдел", yet the mark and the selection go to the item
  // in "Фирма", where it is declared. The inherited entry stays unmarked.
  ASSERT_NE(Load(*entry), nullptr);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Фирма.Открываемая"}));
  EXPECT_EQ(wizard->FormTree()->GetSelected(), ItemOf(*form));
  EXPECT_FALSE(TFormSelectionDialog::IsMarked(ItemOf(*entry)));
  EXPECT_EQ(CountText(), "Выделено 1 форм(а)");
  wizard->RecordAction()->Execute();
  EXPECT_FALSE(wizard->RecordAction()->Checked());
}

TEST_F(GroupCopyTest, FinishRefusesTheCurrentConfigurationCopiesTheRestAndLeavesNothingToAskOnClose) {
  std::unique_ptr<TOMFormAddr> fresh = FirmForm("Новая");
  std::unique_ptr<TOMFormAddr> equal = FirmForm("Равная");
  std::unique_ptr<TOMFormAddr> disputed = FirmForm("Спорная");
  // Each resource holds the form's own address as text, so the three forms differ in content.
  for (const TOMFormAddr* form : {fresh.get(), equal.get(), disputed.get()})
    ModelForm(*form)->SaveResource(TreeResource({form->AsText()}));
  const std::string base = Manager()->BaseConfiguration()->GUID;
  // "Равная" and "Спорная" now exist in both configurations with equal histories, and "Новая" only
  // in the base.
  CopyFormToConfiguration(*Manager(), base, derived_->GUID, KeyOf(*equal), false);
  CopyFormToConfiguration(*Manager(), base, derived_->GUID, KeyOf(*disputed), false);
  // One record by a different user on each side makes the histories part: neither continues the
  // other, which is the conflict Finish has to ask about.
  AddHistoryRecord(base, KeyOf(*disputed), "designer");
  AddHistoryRecord(derived_->GUID, KeyOf(*disputed), "другой");

  TFormSelectionDialog* wizard = OpenWizard();
  for (const TOMFormAddr* form : {fresh.get(), equal.get(), disputed.get()}) ItemOf(*form)->SetItemSelected(true);
  wizard->MarkAction()->Execute();
  ASSERT_EQ(wizard->Count(), 3);
  // Starts as true, so the false checked below can come only from CanClose acting on the answer
  // No.
  bool allow = true;
  answers_ = {false};
  wizard->CanClose(allow);
  EXPECT_FALSE(allow);
  EXPECT_EQ(asked_, (std::vector<std::string>{"Закрытие формы: Есть выделенные формы. Продолжить?"}));

  // The current configuration is not on the target page; chosen anyway, Finish refuses it.
  wizard->NextAction()->Execute();
  // Fills the page's tree again without leaving out the current configuration, so that the base
  // can be selected at all.
  FillConfigurationTree(wizard->TargetPage()->ConfTree());
  wizard->TargetPage()->ConfTree()->SetSelected(
      FindConfigurationItem(wizard->TargetPage()->ConfTree(), Manager()->BaseConfiguration()));
  // The failure line is reached only when Apply returns; an exception skips it and leads to the
  // comparison of the message.
  try {
    wizard->Apply();
    ADD_FAILURE() << "copied into the current configuration";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Нельзя копировать формы в активную конфигурацию. \r\nСперва переключитесь на другую конфигурацию.");
  }
  EXPECT_EQ(wizard->Count(), 3) << "a refused Finish keeps the marks counted";

  // Entering the page again replaces the full tree with the usual one, where the derived
  // configuration is selected.
  wizard->TargetPage()->PageEnter();
  ASSERT_EQ(wizard->TargetPage()->SelectedConfiguration(), derived_);
  // The question asked on closing is dropped, so that asked_ holds just what this Finish asks.
  asked_.clear();
  answers_ = {true};
  EXPECT_TRUE(wizard->Apply());
  EXPECT_EQ(asked_, (std::vector<std::string>{
                        "Копирование: Копируемая форма \"Фирма.Спорная\" конфликтует с существующей. Перезаписать?"}));
  // Two are counted: "Новая", and "Спорная" after the answer Yes.
  EXPECT_EQ(Notified(), "Скопировано 2 форм в конфигурацию \"Производная\"") << "the equal one is not counted";
  for (const TOMFormAddr* form : {fresh.get(), equal.get(), disputed.get()})
    EXPECT_EQ(CompareFormHistories(*Manager(), base, derived_->GUID, KeyOf(*form)), fhrEqual) << form->AsText();
  // With the successful Finish the marks no longer stand in the way: closing asks nothing and
  // leaves allow as it was.
  asked_.clear();
  allow = true;
  wizard->CanClose(allow);
  EXPECT_TRUE(allow);
  EXPECT_TRUE(asked_.empty());
}

// A derived configuration with a store file of its own, current while the designer works in it.
TEST_F(GroupCopyTest, AFormChangedInAFileConfigurationGoesToTheBaseWithItsHistoryAndConflictsAfterChangesInBoth) {
  std::unique_ptr<TOMFormAddr> form = FirmForm("Переносимая");
  ModelForm(*form)->SaveResource(TreeResource({"было"}));
  const std::string base = Manager()->BaseConfiguration()->GUID;
  auto own = std::make_unique<TFRConfiguration>();
  own->Name = "Своя";
  own->GUID = NewGUIDHex();
  own->ParentGUID = base;
  own->Type = kConfOwnStore;
  // The manager takes over the configuration and own is empty afterwards, so the returned pointer
  // is the one to use from here on.
  TFRConfiguration* file_conf = Manager()->AddConfiguration(std::move(own));
  const std::string own_guid = file_conf->GUID;
  const std::string file = Manager()->Folder() + "/Своя.stg";
  // The store file is named after the configuration and exists as soon as the configuration is
  // added, before any form is copied into it.
  ASSERT_TRUE(std::filesystem::exists(file));

  // The form taken into the file configuration, made current, and changed there.
  CopyFormToConfiguration(*Manager(), base, own_guid, KeyOf(*form), false);
  // The order counts: the form is copied while the base is current, then the configuration is
  // switched, the form reloaded from it, and only then changed. The save thus goes to the file
  // configuration and the base keeps "было".
  Manager()->SetCurrent(file_conf);
  ModelForm(*form)->ReloadInCurrentConfiguration();
  // The long text gives the form a noticeable size in the store file, which the packing at the end
  // has to win back.
  ModelForm(*form)->SaveResource(TreeResource({"стало", std::string(6000, 'x')}));
  EXPECT_EQ(CompareFormHistories(*Manager(), own_guid, base, KeyOf(*form)), fhrANewer);

  // Runs the whole wizard once and deletes it. OpenWizard overwrites wizard_ without freeing the
  // old one, so the second run needs this.
  const auto copy_to_base = [&] {
    TFormSelectionDialog* wizard = OpenWizard();
    wizard->FormTree()->SetSelected(ItemOf(*form));
    wizard->MarkAction()->Execute();
    wizard->NextAction()->Execute();
    // Now the file configuration is the current one and is left out, while the base is offered
    // with "Производная" indented below it.
    EXPECT_EQ(Rows(wizard->TargetPage()->ConfTree()), (std::vector<std::string>{"Базовая конфигурация", "  Производная"}));
    wizard->TargetPage()->ConfTree()->SetSelected(
        FindConfigurationItem(wizard->TargetPage()->ConfTree(), Manager()->BaseConfiguration()));
    EXPECT_TRUE(wizard->Apply());
    delete wizard_;
    wizard_ = nullptr;
  };
  copy_to_base();
  // A history that is newer on one side only is copied without a question.
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(Notified(), "Скопировано 1 форм в конфигурацию \"Базовая конфигурация\"");
  EXPECT_EQ(CompareFormHistories(*Manager(), own_guid, base, KeyOf(*form)), fhrEqual);
  std::unique_ptr<TFormHistory> history = LoadFormHistory(*Manager(), base, KeyOf(*form));
  ASSERT_NE(history, nullptr);
  // One record comes from the save in the base and one from the save in the file configuration, so
  // the copy brought the history along with the content.
  ASSERT_EQ(history->Count(), 2);
  EXPECT_EQ(history->Items.back().UserName, "designer");
  TCellHolder in_base(Manager()->ReadEntry(fekRes, KeyOf(*form), base));
  // Searching backwards from position 0 tests the beginning of the text, as the long filler
  // follows it.
  EXPECT_EQ(ResourceText(in_base.get()).rfind("TCoreTestForm: стало", 0), 0u);

  // A second change on both sides: in conflict, asked about, kept on No.
  ModelForm(*form)->SaveResource(TreeResource({"снова"}));
  // The file configuration has just gained a record through its save, and this adds another to the
  // base, so both have moved on from the equal state.
  AddHistoryRecord(base, KeyOf(*form), "другой");
  EXPECT_EQ(CompareFormHistories(*Manager(), own_guid, base, KeyOf(*form)), fhrDiffer);
  answers_ = {false};
  copy_to_base();
  EXPECT_EQ(asked_, (std::vector<std::string>{"Копирование: Копируемая форма \"Фирма.Переносимая\" конфликтует с "
                                              "существующей. Перезаписать?"}));
  // After No nothing is copied, yet Finish still succeeds and reports zero forms; the histories
  // stay in conflict.
  EXPECT_EQ(Notified(), "Скопировано 0 форм в конфигурацию \"Базовая конфигурация\"");
  EXPECT_EQ(CompareFormHistories(*Manager(), own_guid, base, KeyOf(*form)), fhrDiffer);

  // Deleted from the file configuration, the form's space comes back when its store is packed.
  Manager()->SetCurrent(Manager()->BaseConfiguration());
  ModelForm(*form)->ReloadInCurrentConfiguration();
  TConfProps* props = Open(file_conf);
  // The fixture's ItemOf, which searches a tree by caption, is hidden by this class's own ItemOf
  // and has to be named with its class.
  props->FormTree()->SetSelected(ConfDialogsFixture::ItemOf(props->FormTree(), "Переносимая"));
  answers_ = {true};
  props->DeleteForms();
  // Measured after the deletion and before the packing, so the difference in size comes from the
  // packing alone.
  const auto before = std::filesystem::file_size(file);
  props->PackStore();
  EXPECT_LT(std::filesystem::file_size(file), before);
  EXPECT_EQ(Notified().rfind("Размер уменьшился на ", 0), 0u);
  EXPECT_NE(Notified(), "Размер уменьшился на 0,00 Кб");
}

}  // namespace
}  // namespace qx
