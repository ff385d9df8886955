// The properties window of a configuration and the synchronisation window, over the base and a
// derived configuration of a local designer session: the form lists, copying with the age
// questions, deleting, packing, the states and marks of the synchronisation and the edit histories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/conf_props.h"
#include "formdesigner/scenario/form_sync.h"
#include "formdesigner/scenario/res_conf.h"
#include "formdesigner/tests/conf_dialogs_fixture.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_conf_ops.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "platform/string_list.h"
#include "runtime/client/client_app.h"

namespace qx {
namespace {

using test::ConfDialogsFixture;

class ConfDialogsTest : public ConfDialogsFixture {};

TEST_F(ConfDialogsTest, TheBaseIsNeverWrittenAndANewOneGetsItsOwnFileNumberedWhenTheNameIsTaken) {
  TFRConfiguration* base = Manager()->BaseConfiguration();
  const std::string base_name = base->Name;
  TConfProps* props = Open(base);
  EXPECT_FALSE(props->NameEdit()->Enabled());
  EXPECT_FALSE(props->OwnFileBox()->Enabled());
  EXPECT_TRUE(props->PackAction()->Visible());
  props->NameEdit()->Text()->SetText("Другая");
  EXPECT_TRUE(props->Apply());
  EXPECT_EQ(base->Name, base_name);

  const std::string folder = Manager()->Folder();
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/Отдельная.stg") << "taken";
  {
    TLayoutScope scope;
    props_.reset(new TConfProps(nullptr));
  }
  props_->New = std::make_unique<TFRConfiguration>();
  props_->New->Name = "Новая конфигурация";
  props_->New->GUID = NewGUIDHex();
  props_->New->ParentGUID = base->GUID;
  props_->Configuration = props_->New.get();
  const std::string guid = props_->New->GUID;
  props_->BeforeShow();
  EXPECT_EQ(props_->GetCaptionContainer()->Text(), "Новая конфигурация");
  EXPECT_TRUE(props_->OwnFileBox()->Enabled());
  EXPECT_FALSE(props_->PackAction()->Visible());
  EXPECT_EQ(props_->FormTree()->Items()->Count(), 0);
  props_->NameEdit()->Text()->SetText("Отдельная");
  props_->OwnFileBox()->SetChecked(true);
  EXPECT_TRUE(props_->Apply());
  TFRConfiguration* added = Manager()->FindConfiguration(guid);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Type, kConfOwnStore);
  EXPECT_TRUE(std::filesystem::exists(folder + "/Отдельная_1.stg"));
}

TEST_F(ConfDialogsTest, CopyingSkipsEqualFormsAsksForOlderAndConflictingOnesAndCountsTheCopied) {
  // In the base: "Новая" absent from the target, "Равная" equal, "Старая" older than the target's
  // copy, "Свежая" newer, "Спорная" in conflict.
  std::vector<std::unique_ptr<TOMFormAddr>> forms;
  for (const char* name : {"Новая", "Равная", "Старая", "Свежая", "Спорная"}) {
    forms.push_back(NewForm(name));
    ModelForm(*forms.back())->SaveResource(TreeResource({name}));
  }
  const std::string base = Manager()->BaseConfiguration()->GUID;
  for (size_t i = 1; i < forms.size(); ++i) CopyFormToConfiguration(*Manager(), base, derived_->GUID, KeyOf(*forms[i]), false);
  AddHistoryRecord(derived_->GUID, KeyOf(*forms[2]), "другой");
  AddHistoryRecord(base, KeyOf(*forms[3]), "designer");
  AddHistoryRecord(base, KeyOf(*forms[4]), "designer");
  AddHistoryRecord(derived_->GUID, KeyOf(*forms[4]), "другой");

  TConfProps* props = Open(Manager()->BaseConfiguration());
  EXPECT_EQ(Rows(props->FormTree()), (std::vector<std::string>{"Суперкласс", "  Рабочий стол конструктора", "  Новая",
                                                                  "  Равная", "  Старая", "  Свежая", "  Спорная"}));
  EXPECT_FALSE(props->CopyAction()->Enabled()) << "no form selected";
  for (const char* name : {"Новая", "Равная", "Старая", "Свежая", "Спорная"})
    ItemOf(props->FormTree(), name)->SetItemSelected(true);
  props->UpdateActions();
  EXPECT_TRUE(props->CopyAction()->Enabled());
  EXPECT_TRUE(props->ShowFormAction()->Enabled()) << "the base is current";
  target_ = derived_;
  answers_ = {false, true};  // the older one kept, the conflicting one overwritten
  props->CopyFormsTo();
  EXPECT_EQ(asked_, (std::vector<std::string>{
                        "Копирование: Копируемая форма \"Суперкласс.Старая\" старее. Перезаписать?",
                        "Копирование: Копируемая форма \"Суперкласс.Спорная\" конфликтует с существующей. Перезаписать?"}));
  EXPECT_EQ(Notified(), "Скопировано 3 форм в конфигурацию \"Производная\"");
  const struct {
    size_t form;
    TFormHistoryRelation after;
  } cases[] = {{0, fhrEqual}, {1, fhrEqual}, {2, fhrBNewer}, {3, fhrEqual}, {4, fhrEqual}};
  for (const auto& c : cases)
    EXPECT_EQ(CompareFormHistories(*Manager(), base, derived_->GUID, KeyOf(*forms[c.form])), c.after) << c.form;

  // Everything equal now but the kept one: one question, nothing else counted.
  asked_.clear();
  answers_ = {false};
  props->CopyFormsTo();
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(Notified(), "Скопировано 0 форм в конфигурацию \"Производная\"");

  Manager()->SetCurrent(derived_);
  props->UpdateActions();
  EXPECT_FALSE(props->ShowFormAction()->Enabled()) << "the base is no longer current";
  target_ = derived_;
  try {
    props->CopyFormsTo();
    ADD_FAILURE() << "copied into the current configuration";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Нельзя копировать формы в активную конфигурацию. \r\nСперва переключитесь на другую конфигурацию.");
  }
  Manager()->SetCurrent(Manager()->BaseConfiguration());
}

TEST_F(ConfDialogsTest, DeletingTheLastFormOfAClassRemovesTheClassAndPackingTellsTheShrinkWithTheDecimalComma) {
  std::unique_ptr<TOMFormAddr> one = NewForm("Первая");
  std::unique_ptr<TOMFormAddr> two = NewForm("Вторая");
  ModelForm(*one)->SaveResource(TreeResource({std::string(4000, 'x')}));
  const std::string base = Manager()->BaseConfiguration()->GUID;
  CopyFormToConfiguration(*Manager(), base, derived_->GUID, KeyOf(*one), false);
  CopyFormToConfiguration(*Manager(), base, derived_->GUID, KeyOf(*two), false);
  TConfProps* props = Open(derived_);
  EXPECT_EQ(Rows(props->FormTree()), (std::vector<std::string>{"Суперкласс", "  Первая", "  Вторая"}));

  props->FormTree()->SetSelected(ItemOf(props->FormTree(), "Первая"));
  answers_ = {false};
  props->DeleteForms();
  EXPECT_EQ(asked_.back(), "Удаление из конфигурации: Удаляется 1 форм(а). Продолжить?");
  EXPECT_EQ(Rows(props->FormTree()).size(), 3u) << "No deletes nothing";
  props->DeleteForms();
  EXPECT_EQ(Notified(), "Удалено 1 форм");
  EXPECT_EQ(Rows(props->FormTree()), (std::vector<std::string>{"Суперкласс", "  Вторая"}));
  EXPECT_EQ(LoadFormDecl(*Manager(), derived_->GUID, KeyOf(*one)), nullptr);
  EXPECT_NE(LoadFormDecl(*Manager(), base, KeyOf(*one)), nullptr) << "the base keeps its own";
  props->FormTree()->SetSelected(ItemOf(props->FormTree(), "Вторая"));
  props->DeleteForms();
  EXPECT_EQ(props->FormTree()->Items()->Count(), 0) << "the class item went with its last form";
  EXPECT_FALSE(props->DeleteAction()->Enabled());

  props->PackStore();
  props->PackStore();
  EXPECT_EQ(Notified(), "Размер уменьшился на 0,00 Кб");
}

TEST_F(ConfDialogsTest, TheHistoryNamesTheSessionsLoginOldestFirstAndIsEmptyWithoutOne) {
  std::unique_ptr<TOMFormAddr> saved = NewForm("Сохранённая");
  std::unique_ptr<TOMFormAddr> unsaved = NewForm("Пустая");
  ModelForm(*saved)->SaveResource(TreeResource({"раз"}));
  ModelForm(*saved)->SaveResource(TreeResource({"раз"}));  // the same resource adds no record
  ModelForm(*saved)->SaveResource(TreeResource({"два"}));
  const struct {
    const TOMFormAddr* form;
    std::vector<std::string> authors;
  } cases[] = {{saved.get(), {"designer", "designer"}}, {unsaved.get(), {}}};
  TConfProps* props = Open(Manager()->BaseConfiguration());
  for (const auto& c : cases) {
    TFormHistoryDialog* dialog = nullptr;
    {
      TLayoutScope scope;
      dialog = new TFormHistoryDialog(props);
    }
    dialog->SetAddr(std::make_unique<TFormConfAddr>(KeyOf(*c.form), Manager()->BaseConfiguration()->GUID));
    dialog->BeforeShow();
    std::vector<std::string> authors;
    TQXTreeItemList* rows = dialog->Tree()->Items();
    for (int32_t i = 0; i < rows->Count(); ++i)
      authors.push_back(static_cast<TQXItemValue*>(rows->GetItem(i)->GetValue(1))->GetTextContainer()->Text());
    EXPECT_EQ(authors, c.authors);
    delete dialog;
  }
  props->FormTree()->SetSelected(ItemOf(props->FormTree(), "Сохранённая"));
  props->SetParent(Session()->GetApplication()->GetMainPanel());
  props->Show();
  props->SetBounds(10, 10, 360, 420);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(props, TestOutputDir() + "/conf_props.png"));
}

TEST_F(ConfDialogsTest, TheSynchronisationShowsEachStateByTheFiltersAndMarksTheNewAndNewer) {
  CopyBaseForms();
  std::vector<std::unique_ptr<TOMFormAddr>> forms;
  for (const char* name : {"Без истории", "Новая", "Равная", "Свежая", "Старая", "Спорная", "Вторая спорная"}) {
    forms.push_back(NewForm(name));
    if (forms.size() > 1) ModelForm(*forms.back())->SaveResource(TreeResource({name}));
  }
  const std::string base = Manager()->BaseConfiguration()->GUID;
  for (size_t i = 2; i < forms.size(); ++i) CopyFormToConfiguration(*Manager(), base, derived_->GUID, KeyOf(*forms[i]), false);
  AddHistoryRecord(base, KeyOf(*forms[3]), "designer");
  AddHistoryRecord(derived_->GUID, KeyOf(*forms[4]), "другой");
  for (size_t i : {5u, 6u}) {
    AddHistoryRecord(base, KeyOf(*forms[i]), "designer");
    AddHistoryRecord(derived_->GUID, KeyOf(*forms[i]), "другой");
  }
  TFormSyncDialog* sync = OpenSync();
  const std::vector<std::string> all = {"Без истории question2", "Новая new >",  "Равная equal",
                                        "Свежая up2 >",          "Старая down2_red", "Спорная res>cancel",
                                        "Вторая спорная res>cancel"};
  struct TCase {
    const char* off;  // the filters unchecked, by index
    std::vector<std::string> rows;
  };
  const TCase cases[] = {
      {"", all},
      {"0", {all[0], all[1], all[3], all[4], all[5], all[6]}},
      {"0123", {all[0], all[5], all[6]}},
      {"123", {all[0], all[2], all[5], all[6]}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("off: ") + c.off);
    for (int32_t i = 0; i < 4; ++i) {
      const bool on = std::string(c.off).find(static_cast<char>('0' + i)) == std::string::npos;
      if (sync->FilterAction(i)->Checked() != on) sync->FilterAction(i)->Execute();
    }
    EXPECT_EQ(SyncRows(sync), c.rows);
  }
  for (int32_t i = 0; i < 4; ++i)
    if (!sync->FilterAction(i)->Checked()) sync->FilterAction(i)->Execute();
  ASSERT_EQ(SyncRows(sync), all);
  sync->SetParent(Session()->GetApplication()->GetMainPanel());
  sync->Show();
  sync->SetBounds(10, 10, 560, 360);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(sync, TestOutputDir() + "/form_sync.png"));

  sync->Tree()->SetSelected(ItemOf(sync->Tree(), "Спорная"));
  EXPECT_TRUE(sync->CopyAllAction()->Enabled());
  sync->CopyAllAction()->Execute();
  EXPECT_EQ(SyncRows(sync), (std::vector<std::string>{all[0], all[1], all[2], all[3], all[4], all[5] + " >", all[6] + " >"}));
  sync->Tree()->SetSelected(ItemOf(sync->Tree(), "Новая"));
  sync->CopyAction()->Execute();
  EXPECT_EQ(SyncRows(sync)[1], "Новая new");
  sync->FilterAction(0)->Execute();
  sync->FilterAction(0)->Execute();
  EXPECT_EQ(SyncRows(sync), all) << "a rebuild drops the hand marks";
  sync->Tree()->SetSelected(ItemOf(sync->Tree(), "Суперкласс"));
  sync->UpdateActions();
  for (TQXAction* action : {sync->CompareAction(), sync->CopyAction(), sync->CopyAllAction(), sync->CancelAllAction(),
                            sync->ShowFormAction()})
    EXPECT_FALSE(action->Enabled()) << action->Caption() << " on a class item";

  EXPECT_TRUE(sync->Apply());
  const struct {
    size_t form;
    TFormHistoryRelation after;
  } copied[] = {{0, fhrNoHistory}, {1, fhrEqual}, {3, fhrEqual}, {4, fhrBNewer}, {5, fhrDiffer}};
  for (const auto& c : copied)
    EXPECT_EQ(CompareFormHistories(*Manager(), base, derived_->GUID, KeyOf(*forms[c.form])), c.after) << c.form;
}

TEST_F(ConfDialogsTest, IdenticalHistoriesWithoutTheEqualFilterListNothingAndOkCopiesNothing) {
  std::unique_ptr<TOMFormAddr> form = NewForm("Равная");
  ModelForm(*form)->SaveResource(TreeResource({"раз"}));
  CopyBaseForms();
  TFormSyncDialog* sync = OpenSync();
  sync->FilterAction(0)->Execute();
  EXPECT_TRUE(SyncRows(sync).empty());
  const std::string base = Manager()->BaseConfiguration()->GUID;
  ModelForm(*form)->SaveResource(TreeResource({"два"}));  // newer in the source now, not marked in the list
  EXPECT_TRUE(sync->Apply());
  EXPECT_EQ(CompareFormHistories(*Manager(), base, derived_->GUID, KeyOf(*form)), fhrANewer);
}

TEST_F(ConfDialogsTest, TheHistoryComparisonPairsTheRecordsAndMarksTheLongerSide) {
  std::unique_ptr<TOMFormAddr> form = NewForm("Форма");
  const std::string base = Manager()->BaseConfiguration()->GUID;
  AddHistoryRecord(base, KeyOf(*form), "designer");
  AddHistoryRecord(base, KeyOf(*form), "designer");
  CopyFormToConfiguration(*Manager(), base, derived_->GUID, KeyOf(*form), false);
  AddHistoryRecord(base, KeyOf(*form), "designer");
  std::unique_ptr<TFormSyncHistoryDialog> history;
  {
    TLayoutScope scope;
    history.reset(new TFormSyncHistoryDialog(nullptr));
  }
  TFormSyncHistoryDialog& dialog = *history;
  dialog.SourceGUID = base;
  dialog.TargetGUID = derived_->GUID;
  dialog.Key = KeyOf(*form);
  dialog.BeforeShow();
  std::vector<std::string> states;
  TQXTreeItemList* items = dialog.Tree()->Items();
  for (int32_t i = 0; i < items->Count(); ++i) {
    auto cell = [&](int32_t c) { return static_cast<TQXItemValue*>(items->GetItem(i)->GetValue(c)); };
    const std::string source = cell(0)->GetTextContainer()->Text();
    const std::string target = cell(2)->GetTextContainer()->Text();
    EXPECT_NE(source.find(" designer"), std::string::npos) << source;
    EXPECT_EQ(target, i < 2 ? source : " ") << i;
    states.push_back(cell(1)->GetImageContainer(0)->ImageName());
  }
  EXPECT_EQ(states, (std::vector<std::string>{"equal", "equal", "up2"}));
}

}  // namespace
}  // namespace qx
