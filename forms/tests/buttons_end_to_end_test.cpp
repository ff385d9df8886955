// The form buttons from end to end in a local designer session over a personal store: a list form
// with create, modify and delete buttons and an object form with a name field and OK, apply and
// cancel, laid out in design mode and saved. In run mode, create opens the object form modally,
// typing and OK store the object and put the list on it; modify, typing and cancel change nothing;
// delete on the list removes the current object; each outcome is read from the store after the
// session starts again. An OK that fails on an empty required field keeps the object form and
// its modification; a cancel then leaves no new object, and the list's form is enabled again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/control_interface.h"
#include "controls/core/size_editor.h"
#include "forms/design/modal_form_caller.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/tests/designer_fixture.h"
#include "model/values/values.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/ds_selection.h"

namespace qx::test {
namespace {

class ButtonsEndToEndTest : public DesignerFieldsFixture {
protected:
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар", {{"Имя", "Бета"}}}});
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Список товаров", ftClass, fkList);
    card_ = NewFormOf(model_.Type("Товар")->IDT, "Карточка товара", ftClass, fkObject);
    LayOut();
  }
  std::unique_ptr<TOMAttrAddr> NameAttr() {
    return TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0);
  }
  TDesignForm* Open(const TOMFormAddr& addr) { return Load<TDesignForm>(addr); }
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  // The designer's work: the buttons of both forms, the card's name field (required), saved.
  void LayOut() {
    Session()->SetDesignMode(true);
    TDesignForm* list = Open(*list_);
    Place<TDCreateButton>(list)->Button()->SetBounds(10, 10, 95, 25);
    Place<TDModifyButton>(list)->Button()->SetBounds(110, 10, 95, 25);
    Place<TDDeleteButton>(list)->Button()->SetBounds(210, 10, 95, 25);
    TCustomScenarioEntity::FreeEntity(list);
    TDesignForm* card = Open(*card_);
    auto* name = Place<TDEditField>(card, false);
    name->SetDataPart(TDPAttr::CreateFor(NameAttr()));
    name->ShowVisual();
    name->Editor()->SetBounds(10, 10, 180, 22);
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(NameAttr());
    option->SetMustInit(true);
    Source(card)->AttrOptions().Add(std::move(option));
    Place<TDOkButton>(card)->Button()->SetBounds(10, 50, 70, 25);
    Place<TDApplyButton>(card)->Button()->SetBounds(90, 50, 70, 25);
    Place<TDCancelButton>(card)->Button()->SetBounds(170, 50, 70, 25);
    TCustomScenarioEntity::FreeEntity(card);
    Session()->SetDesignMode(false);
  }
  template <class T>
  static T* Child(TCustomScenarioEntity* form) {
    for (int32_t i = 0; i < form->GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(form->GetChild(i))) return child;
    return nullptr;
  }
  // The list form in run mode with its rows read.
  TDesignForm* OpenList() {
    TDesignForm* list = Open(*list_);
    Source(list)->SetPageSize(20);
    list->StartData();
    return list;
  }
  // The name of the list's current object, read on the server.
  std::string CurrentName(TDesignForm* list) {
    std::unique_ptr<TOMValue> value = Source(list)->QueryValue(*NameAttr(), 0, nullptr);
    return value != nullptr && value->Value() != nullptr ? value->Value()->GetText() : "";
  }
  // The session ended and started again over the same store: the names of the objects, sorted.
  std::vector<std::string> StoredNames() {
    app_->EndSession();
    StartDesigner();
    Session()->SetDesignMode(false);
    TDesignForm* list = OpenList();
    std::vector<std::string> names;
    TClDataSource* source = Source(list);
    for (int32_t row = 0; row < source->Selection().RowCount; ++row) {
      source->SetCurrent(source->Selection().Row(row)->Main->Address.get());
      names.push_back(CurrentName(list));
    }
    std::sort(names.begin(), names.end());
    TCustomScenarioEntity::FreeEntity(list);
    return names;
  }
  TDesignObjectForm* OpenedCard(TDModalFormButton* button) {
    return dynamic_cast<TDesignObjectForm*>(button->Caller()->FormEntity());
  }
  static void TypeName(TDesignObjectForm* card, const std::string& text) {
    Child<TDEditField>(card)->DataPart()->SetText(text);
    Application->ProcessMessages();
  }

  std::unique_ptr<TOMFormAddr> list_;
  std::unique_ptr<TOMFormAddr> card_;
  TBoxAnswer box_;
};

TEST_F(ButtonsEndToEndTest, CreateModifyAndDeleteReachTheStoreThroughTheirForms) {
  TDesignForm* list = OpenList();
  ASSERT_EQ(Source(list)->Selection().RowCount, 2);

  // Create: the card opens over a new object; typing and OK store it and the list stands on it.
  Child<TDCreateButton>(list)->HandleClick();
  TDesignObjectForm* card = OpenedCard(Child<TDCreateButton>(list));
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(list->Window()->Enabled()) << "the calling form waits";
  TypeName(card, "Гамма");
  Application->ProcessMessages();
  EXPECT_EQ(SizeEditors().Count(), 0) << "no designer's handles in run mode";
  std::filesystem::create_directories(TestOutputDir());
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/buttons_create.png");
  Child<TDOkButton>(card)->HandleClick();
  Application->ProcessMessages();
  EXPECT_TRUE(list->Window()->Enabled());
  list->StartData();
  EXPECT_EQ(Source(list)->Selection().RowCount, 3);
  EXPECT_EQ(CurrentName(list), "Гамма") << "the list on the new object";
  TCustomScenarioEntity::FreeEntity(list);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Альфа", "Бета", "Гамма"}));

  // Modify, type, cancel: nothing changes.
  list = OpenList();
  TClDataSource* source = Source(list);
  for (int32_t row = 0; row < source->Selection().RowCount && CurrentName(list) != "Гамма"; ++row)
    source->SetCurrent(source->Selection().Row(row)->Main->Address.get());
  ASSERT_EQ(CurrentName(list), "Гамма");
  Child<TDModifyButton>(list)->HandleClick();
  card = OpenedCard(Child<TDModifyButton>(list));
  ASSERT_NE(card, nullptr);
  TDEditField* name = Child<TDEditField>(card);
  EXPECT_EQ(name->Editor()->Text()->Text(), "Гамма") << "the card shows the list's object";
  // The user types over the name and presses cancel before confirming it.
  name->Editor()->SetFocus();
  Application->ProcessMessages();
  name->Editor()->Text()->SetText("Дельта");
  Child<TDCancelButton>(card)->HandleClick();
  Application->ProcessMessages();
  list->StartData();
  EXPECT_EQ(CurrentName(list), "Гамма");
  TCustomScenarioEntity::FreeEntity(list);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Альфа", "Бета", "Гамма"}));

  // Delete on the list, after the question.
  list = OpenList();
  source = Source(list);
  for (int32_t row = 0; row < source->Selection().RowCount && CurrentName(list) != "Гамма"; ++row)
    source->SetCurrent(source->Selection().Row(row)->Main->Address.get());
  box_.Result = mrYes;
  later_->Run([this] { box_.Answer(); });
  Child<TDDeleteButton>(list)->HandleClick();
  EXPECT_NE(box_.Text.find("Удаляется"), std::string::npos);
  list->StartData();
  EXPECT_EQ(source->Selection().RowCount, 2);
  TCustomScenarioEntity::FreeEntity(list);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Альфа", "Бета"}));
}

TEST_F(ButtonsEndToEndTest, AnOkRefusedForAnEmptyRequiredFieldKeepsTheCardAndCancelLeavesNothing) {
  TDesignForm* list = OpenList();
  Child<TDCreateButton>(list)->HandleClick();
  TDesignObjectForm* card = OpenedCard(Child<TDCreateButton>(list));
  ASSERT_NE(card, nullptr);
  TClDataSource* card_source = Source(card);
  std::string error;
  try {
    Child<TDOkButton>(card)->HandleClick();
  } catch (const Exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Применение невозможно:\rПоле \"Имя\" не заполнено");
  Application->ProcessMessages();
  EXPECT_FALSE(card->Closing()) << "the card stays open";
  EXPECT_TRUE(card_source->IsModifying()) << "with its modification";
  EXPECT_FALSE(list->Window()->Enabled());
  Child<TDCancelButton>(card)->HandleClick();
  Application->ProcessMessages();
  EXPECT_TRUE(list->Window()->Enabled()) << "the calling form enabled again once the card closes";
  TCustomScenarioEntity::FreeEntity(list);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Альфа", "Бета"})) << "no new object";
}

}  // namespace
}  // namespace qx::test
