// The attribute value source over the regions, cities and streets of geo_model.h, its data
// source's halves joined in memory: what a typed value writes, what reference mode does with a
// typed text (a search selection that chooses the street), a second selection, masked searches and
// the filter they build (the typed text only ever a constant), and the stored record with its
// older form.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/combo_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/tree_managers.h"
#include "forms/core/entity_icons.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/setting_page.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/fields_support.h"
#include "forms/tests/geo_model.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "platform/exceptions.h"
#include "platform/guid.h"
#include "runtime/client/design_menus.h"
#include "runtime/client/placed_entity.h"
#include "runtime/client/session_settings.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/dataread/seance.h"
#include "runtime/tests/memory_transport.h"

namespace qx::fields_test {
namespace {

using test::FindModal;
using test::TModelFixture;

// Pasted into a formula text, this would compare another attribute that every city passes.
const std::string kInjected = "П\" or %{Население}>=\"";

class AttrSourceTest : public FieldsFixture {
protected:
  void SetUp() override {
    FieldsFixture::SetUp();
    model_.Start();
    test::TModelTables tables = test::GeoTables();
    tables.Attrs.push_back({"Город", "Население", "Число"});
    tables.Attrs.push_back({"Город", "Основан", "Дата"});
    tables.Attrs.push_back({"Город", "Квартал", "Число", PhysicFlagged, 3, {"Первый", "Второй", "Третий"}});
    tables.Sortings.push_back({"Город", "УлицыПоНазванию", "Улицы", "Название"});
    std::vector<test::TObjectRow> objects = test::GeoObjects();
    // A city whose name is what a formula injection would type.
    objects.push_back({"Кавычки", "Город", {{"Название", kInjected + "1"}, {"Регион", "@Московская"}}});
    for (test::TObjectRow& row : objects)
      if (row.Key == "Химки")
        row.Values.insert(row.Values.end(), {{"Квартал[1]", "110"}, {"Квартал[2]", "220"}, {"Квартал[3]", "330"}});
    model_.Build(tables, objects);
    RefValChoiceInitialize();
    // The kind alone: the plug-in and mapper registries outlive a test.
    RegisterDataPartClass<TDPAttr>();
    TMemoryTransport::Join(client_t_, server_t_);
    app_.SetTransport(&client_t_);
    session_->Application = &app_;
    session_->GetDSGroup()->SetTransport(&client_t_);
    session_->SetDesignMode(false);
    runner_ = new TLater(desktop_);
    runner_->SetBounds(0, 0, 1, 1);
    runner_->SetParent(desktop_);
    server_group_.SetTransport(&server_t_);
    server_group_.Seance = &seance_;
    seance_.User = 77;
  }
  void TearDown() override {
    parts_.clear();
    sources_.clear();
    Pump();
    session_.reset();
    Pump();
    RefValChoiceFinalize();
    model_.Stop();
    FieldsFixture::TearDown();
  }

  void Pump() {
    while (client_t_.ProcessMessages() + server_t_.ProcessMessages() > 0) {
    }
    for (const std::string& error : server_t_.LoopErrors) ADD_FAILURE() << error;
    for (const std::string& error : client_t_.LoopErrors) ADD_FAILURE() << error;
    server_t_.LoopErrors.clear();
    client_t_.LoopErrors.clear();
  }
  std::unique_ptr<TOMAttrAddr> Attr(const std::string& type, const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type(type)->IDT, model_.IDA(type, name), 0);
  }
  // A list source of the class, its server half made, standing on the object.
  TClDataSource* Source(const std::string& cls, const std::string& current) {
    sources_.emplace_back(session_->GetDSGroup()->AddSource());
    TClDataSource* source = sources_.back().get();
    source->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type(cls)->IDT));
    source->SetIsList(true);
    source->SetPageSize(20);
    Pump();
    source->SetCurrent(TOMDObjAddr::CreateForObject(model_.Object(current)).get());
    Pump();
    return source;
  }
  TSrvDataSource* ServerHalf(const TCustomDataSource* client) {
    return dynamic_cast<TSrvDataSource*>(server_group_.Source(client->SlotIndex()));
  }
  // A value source on the attribute of the source's class (with the reference's step first when
  // given), activated and read.
  TDPAttr* Part(TClDataSource* source, std::unique_ptr<TOMAttrAddr> attr, TDPAEditMethod method = dpaeDirect) {
    parts_.push_back(std::make_unique<TDPAttr>(nullptr));
    TDPAttr* part = parts_.back().get();
    part->Session = session_.get();
    part->SetAttrAddr(std::move(attr));
    part->SetEditMethod(method);
    part->SetDataSource(source);
    part->Activate();
    source->Refresh();
    Pump();
    return part;
  }
  // The order's street name through a reference path.
  std::unique_ptr<TOMAttrAddr> StreetName() {
    std::unique_ptr<TOMAttrAddr> addr = Attr("Улица", "Название");
    addr->IDT = model_.Type("Заказ")->IDT;
    addr->AddStep(model_.IDA("Заказ", "Улица"), 0);
    return addr;
  }
  std::string Text(TDPAttr& part) {
    std::string text;
    part.GetText(text);
    return text;
  }
  // The server half that the session's next setting will meet.
  TServerSetting* NextServerHalf() {
    auto* half = new TServerSetting(&server_owner_);
    half->Group = &server_group_;
    half->SetSettingId(session_->SettingCounter() + 1);
    half->SetTransport(&server_t_);
    return half;
  }
  // The object the order's street refers to, as stored.
  std::string StoredStreet(TClDataSource* orders) {
    std::unique_ptr<TOMValue> value = orders->QueryValue(*Attr("Заказ", "Улица"), 0, nullptr);
    Pump();
    if (value == nullptr) return "";
    return value->AsText();
  }

  // The item of the dialog's tree (depth first) with the caption; nil when none.
  static TQXCustomTreeItem* ItemCaptioned(const TQXTreeItemList* items, const std::string& caption) {
    for (TQXCustomTreeItem* item = items->Count() > 0 ? items->GetItem(0) : nullptr; item != nullptr;
         item = item->GetNext())
      if (auto* tree_item = dynamic_cast<TQXTreeItem*>(item); tree_item != nullptr && tree_item->Caption() == caption)
        return item;
    return nullptr;
  }
  // The next entity dialog chooses the attribute; its filter word is kept.
  void ChooseInNextEntityDialog(std::shared_ptr<TOMAttrAddr> attr, uint32_t* flags = nullptr) {
    runner_->Run([this, attr, flags] {
      auto* dialog = FindModal<TOMSelectEntityDialog>(desktop_);
      if (dialog == nullptr) return;
      if (flags != nullptr) *flags = dialog->TreeManager()->Flags;
      if (TQXCustomTreeItem* item = FindTreeItemOfEntity(*dialog->Tree(), attr.get())) dialog->Tree()->SetSelected(item);
      dialog->OkAction()->Execute();
    });
  }

  TModelFixture model_;
  TLater* runner_ = nullptr;  // owned by the desktop
  // The application owns its transport.
  TCustomApplication app_{nullptr};
  TMemoryTransport& client_t_ = *new TMemoryTransport(nullptr);
  TMemoryTransport server_t_{nullptr};
  TDSSrvGroup server_group_{nullptr};
  TSCSeance seance_;
  TComponent server_owner_{nullptr};
  std::vector<std::unique_ptr<TClDataSource>> sources_;
  std::vector<std::unique_ptr<TDPAttr>> parts_;
};

TEST_F(AttrSourceTest, AnUnchangedValueIsNotWrittenAgainAChangedOneIs) {
  TClDataSource* cities = Source("Город", "Химки");
  TDPAttr* name = Part(cities, Attr("Город", "Название"));
  EXPECT_EQ(Text(*name), "Химки");
  struct Case {
    const char* text;
    bool written;
  };
  for (const Case& c : std::vector<Case>{{"Химки", false}, {"Химки-2", true}}) {
    SCOPED_TRACE(c.text);
    name->SetText(c.text);
    Pump();
    EXPECT_EQ(cities->IsModifying(), c.written);
    if (c.written) {
      cities->EndModify(true, false);
      Pump();
      EXPECT_EQ(Text(*name), c.text);
    }
  }
}

// A number typed into the field of one element of an array attribute is stored in that element
// alone and shows as typed once the edit is applied and read back; the fields of the other elements
// keep their values. The cases run in order on one city.
TEST_F(AttrSourceTest, ANumberTypedIntoAnArrayElementIsStoredInThatElement) {
  TClDataSource* cities = Source("Город", "Химки");
  const int32_t idt = model_.Type("Город")->IDT;
  const int32_t ida = model_.IDA("Город", "Квартал");
  TDPAttr* fields[3];
  for (int32_t element = 1; element <= 3; ++element)
    fields[element - 1] = Part(cities, TOMAttrAddr::CreateFor(idt, ida, element));
  struct Case {
    int32_t element;
    const char* typed;
    const char* stored;  // the three elements read back, as their fields show them
  };
  const Case cases[] = {
      {2, "42", "110 42 330"},
      {1, "7", "7 42 330"},
      {3, "-15", "7 42 -15"},
      {2, "330", "7 330 -15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.element) + " typed " + c.typed);
    TDPAttr* typed_into = fields[c.element - 1];
    typed_into->SetText(c.typed);
    Pump();
    ASSERT_TRUE(cities->IsModifying());
    cities->EndModify(true, false);
    Pump();
    cities->Refresh();
    Pump();
    EXPECT_EQ(Text(*typed_into), c.typed);
    EXPECT_EQ(Text(*fields[0]) + " " + Text(*fields[1]) + " " + Text(*fields[2]), c.stored);
  }
}

// A typed date is stored cut to the attribute's exactness: the day for a date attribute made with
// its type's exactness, as the designer's attribute dialog makes one; an attribute left at the
// century keeps only that, whatever day was typed. The cases run in order on one city, each typed
// value differing from the one stored before it.
TEST_F(AttrSourceTest, ATypedDateIsStoredCutToTheAttributesExactness) {
  TClDataSource* cities = Source("Город", "Химки");
  TDPAttr* founded = Part(cities, Attr("Город", "Основан"));
  TAttr* attr = model_.Attr("Город", "Основан");
  struct Case {
    const char* typed;
    int16_t exactness;
    const char* stored;
  };
  const Case cases[] = {
      {"01.02.2020", 0, "1.1.2001"},  // the century
      {"01.02.2020", 1, "1.1.2020"},  // the year
      {"01.02.2020", 2, "1.2.2020"},  // the month
      {"29.02.2024", 3, "29.2.2024"},
      {"15.4", 3, "15.4.2024"},  // the year the stored date had
      {"01.02.2020", 3, "1.2.2020"},
      {"3.11.1999", MDecl()->Types->DateType()->Exactness, "3.11.1999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " at exactness " + std::to_string(c.exactness));
    attr->Exactness = c.exactness;
    cities->BeginModify(1, nullptr);
    Pump();
    founded->SetText(c.typed);
    Pump();
    cities->EndModify(true, true);
    Pump();
    cities->Refresh();
    Pump();
    EXPECT_EQ(Text(*founded), c.stored);
  }
}

// A date that was never set shows no text, on a stored city and on a new one whose name alone was
// typed; the day number 0 of a set date would read "1.1.1".
TEST_F(AttrSourceTest, ADateNeverSetShowsNoText) {
  for (const bool created : {false, true}) {
    SCOPED_TRACE(created ? "a new city" : "a stored city");
    TClDataSource* cities = Source("Город", "Химки");
    TDPAttr* name = Part(cities, Attr("Город", "Название"));
    TDPAttr* founded = Part(cities, Attr("Город", "Основан"));
    if (created) {
      cities->BeginModify(2, TOMTypeAddr::CreateFor(model_.Type("Город")->IDT).get());
      Pump();
      name->SetText("Новый");
      Pump();
      ASSERT_TRUE(cities->IsModifying());
    }
    EXPECT_EQ(Text(*founded), "");
    if (created) cities->EndModify(false, false);
    Pump();
  }
}

// In reference mode an empty text is not skipped as unchanged: a reference that must be filled
// (no option says otherwise) starts a plain selection; one that need not be is cleared.
TEST_F(AttrSourceTest, AnEmptyValueInReferenceModeSelectsOrClears) {
  TClDataSource* orders = Source("Заказ", "НаТверской");
  TDPAttr* street = Part(orders, StreetName(), dpaeFindAndSelect);
  EXPECT_THROW(street->SetText(""), EAbort);
  ASSERT_NE(street->Selection(), nullptr);
  // Given up before any server half answered; the value source lets go of it.
  delete street->Selection();
  EXPECT_EQ(street->Selection(), nullptr);
  Pump();
  parts_.clear();
  orders->EndModify(false, false);
  Pump();

  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(Attr("Заказ", "Улица"));
  option->SetMustInit(false);
  orders->AttrOptions().Add(std::move(option));
  orders->FlushAttrOptions();
  street = Part(orders, StreetName(), dpaeFindAndSelect);
  ASSERT_TRUE(street->IsRefEditMode());
  EXPECT_EQ(Text(*street), "Тверская");
  street->SetText("");
  Pump();
  ASSERT_TRUE(orders->IsModifying());
  orders->EndModify(true, false);
  Pump();
  EXPECT_EQ(Text(*street), "");
  EXPECT_EQ(street->Selection(), nullptr);
}

// A typed text starts a search selection instead of being written, and the edit ends silently; an
// exact name chooses the street at once.
TEST_F(AttrSourceTest, ATypedTextInReferenceModeSearchesAndChooses) {
  TClDataSource* orders = Source("Заказ", "НаТверской");
  TDPAttr* street = Part(orders, StreetName(), dpaeFindAndSelect);
  NextServerHalf();
  bool silent = false;
  try {
    street->SetText("Арбат");
  } catch (const EAbort&) {
    silent = true;
  }
  EXPECT_TRUE(silent);
  ASSERT_NE(street->Selection(), nullptr);
  Pump();
  // Chosen, written into the order's modification, the selection over.
  EXPECT_EQ(street->Selection(), nullptr);
  ASSERT_TRUE(orders->IsModifying());
  orders->EndModify(true, false);
  Pump();
  EXPECT_EQ(Text(*street), "Арбат");
}

TEST_F(AttrSourceTest, ASecondSelectionWhileOneRunsIsRefused) {
  TClDataSource* orders = Source("Заказ", "НаТверской");
  TDPAttr* street = Part(orders, StreetName(), dpaeFindAndSelect);
  NextServerHalf();
  street->StartSelection(*street->EditRefAddr(), nullptr, nullptr);
  ASSERT_NE(street->Selection(), nullptr);  // running until the server half answers
  try {
    street->StartSelection(*street->EditRefAddr(), nullptr, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Процесс выбора уже запущен");
  }
}

TEST_F(AttrSourceTest, AMaskedSearchFiltersOnlyTextAttributes) {
  TClDataSource* cities = Source("Город", "Москва");
  TDPAttr* people = Part(cities, Attr("Город", "Население"));
  try {
    people->Search("1*");
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Фильтрация возможна только в текстовых полях");
  }
  EXPECT_FALSE(people->HasFilter());
}

// The typed text is the filter's string constant whatever it holds: a quote and an operand in it
// change nothing of the tree, and only the field's own attribute is read.
TEST_F(AttrSourceTest, AMaskedSearchTextIsOnlyEverAConstant) {
  TClDataSource* cities = Source("Город", "Москва");
  TDPAttr* name = Part(cities, Attr("Город", "Название"));
  const std::string text = kInjected + "*";
  EXPECT_TRUE(name->Search(text));
  Pump();
  ASSERT_TRUE(name->HasFilter());
  const TCustomFormulaItem* root = name->OwnFilter()->Root();
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->IsOperator);
  EXPECT_EQ(std::string(root->Op->Name), ">=");
  const auto* left = dynamic_cast<const TDataFormulaItem*>(root->Left());
  const auto* right = dynamic_cast<const TDataFormulaItem*>(root->Right());
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_TRUE(CustomValuesEqual(left->Addr(), Attr("Город", "Название").get()));
  EXPECT_EQ(right->Addr(), nullptr);
  ASSERT_NE(right->Value(), nullptr);
  EXPECT_EQ(right->Value()->GetText(), text);
  // Through the server half: only the name that starts with the whole text.
  std::vector<std::string> listed;
  for (int32_t i = 0; i < cities->Selection().RowCount; ++i)
    listed.push_back(model_.KeyOf(cities->Selection().Row(i)->Main->Address->HeldDataAddr()));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Кавычки"}));
  // A second search replaces the formula in the same entry; an empty text removes it.
  EXPECT_TRUE(name->Search("Х*"));
  Pump();
  EXPECT_EQ(cities->Filters().size(), 1u);
  EXPECT_TRUE(name->Search(""));
  Pump();
  EXPECT_FALSE(name->HasFilter());
}

TEST_F(AttrSourceTest, AnOlderRecordsCanSelectRefGivesTheEditMethod) {
  struct Case {
    int32_t can_select_ref;
    TDPAEditMethod method;
  };
  for (const Case& c : std::vector<Case>{{1, dpaeFindAndSelect}, {0, dpaeDirect}, {7, dpaeFindAndSelect}}) {
    SCOPED_TRACE(c.can_select_ref);
    TDPAttr stored(nullptr);
    stored.SetAttrAddr(StreetName());
    stored.SetEditMethod(dpaeSelect);
    TObjMaker maker = TObjMaker::CreateNew();
    stored.SaveToMaker(maker);
    TComponentSaver::WriteNamedValue(maker, "CanSelectRef", IntCell(c.can_select_ref));
    TDPAttr loaded(nullptr);
    loaded.Loading = true;
    loaded.LoadFromMaker(maker);
    loaded.Loading = false;
    EXPECT_EQ(loaded.EditMethod(), c.method);
    EXPECT_TRUE(CustomValuesEqual(loaded.AttrAddr(), stored.AttrAddr()));
  }
}

TEST_F(AttrSourceTest, ChangingTheEditedReferenceDropsTheRouteWithAWarning) {
  const auto log_text = [this] {
    std::ifstream in(model_.LogName(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string warning = "Внимание! Настройка сеттинга сброшена из-за изменения атрибута.";
  TDPAttr part(nullptr);
  part.SetAttrAddr(Attr("Заказ", "Улица"));
  part.SetSelectOptions(DefaultSettingOptions(*Attr("Заказ", "Улица")));
  // The same address again, then another valid one.
  part.SetEditRefAddr(Attr("Заказ", "Улица"));
  EXPECT_NE(part.SelectOptions(), nullptr);
  EXPECT_EQ(log_text().find(warning), std::string::npos);
  part.SetEditRefAddr(Attr("Заказ", "Город"));
  EXPECT_EQ(part.SelectOptions(), nullptr);
  EXPECT_NE(log_text().find(warning), std::string::npos);
  // From none to an address: kept.
  TDPAttr fresh(nullptr);
  fresh.SetSelectOptions(DefaultSettingOptions(*Attr("Заказ", "Улица")));
  fresh.SetEditRefAddr(Attr("Заказ", "Город"));
  EXPECT_NE(fresh.SelectOptions(), nullptr);
}

// The designer is offered the route of a reference choice only on a field that chooses a reference.
TEST_F(AttrSourceTest, TheRouteActionIsOfferedOnFieldsThatChooseAReference) {
  TDPAttrPlugin plugin(&app_);
  auto mapper = TCustomActionMapper::CreateFor(TDPAttrActionMapper::StaticClass(), session_.get());
  struct Case {
    const char* name;
    TDPAEditMethod method;
    bool offered;
  };
  for (const Case& c : std::vector<Case>{{"typed", dpaeDirect, false},
                                         {"chosen", dpaeSelect, true},
                                         {"searched and chosen", dpaeFindAndSelect, true}}) {
    SCOPED_TRACE(c.name);
    TTestField* field = MakeField();
    auto part = std::make_unique<TDPAttr>(nullptr);
    part->SetAttrAddr(StreetName());
    part->SetEditMethod(c.method);
    field->SetDataPart(std::move(part));
    session_->Selection()->Add(field);
    session_->ContextActions()->Clear();
    mapper->MapActions();
    EXPECT_EQ(session_->ContextActions()->IsShown(plugin.RefSettingAction()), c.offered);
    session_->Selection()->Remove(field);
    delete field;
  }
  EXPECT_EQ(plugin.RefSettingAction()->Name(), "RefSettingAction");
  EXPECT_EQ(plugin.RefSettingAction()->Caption(), "Сценарий выбора ссылки");
}

// The designer's page: what its permission boxes show for each edit method, and what ticking them
// makes of the value source.
TEST_F(AttrSourceTest, ThePageShowsAndSetsWhetherValuesAreTypedOrChosen) {
  struct Load {
    TDPEditMode mode;
    TDPAEditMethod method;
    bool typed, chosen;
  };
  for (const Load& c : std::vector<Load>{{dpemAuto, dpaeDirect, true, false},
                                         {dpemAuto, dpaeSelect, false, true},
                                         {dpemAuto, dpaeFindAndSelect, true, true},
                                         {dpemAlwaysOff, dpaeFindAndSelect, false, false}}) {
    SCOPED_TRACE(::testing::Message() << int(c.mode) << " " << int(c.method));
    TDPAttr part(nullptr);
    part.SetAttrAddr(StreetName());
    part.SetEditMode(c.mode);
    part.SetEditMethod(c.method);
    TDPAttrPropPanel page(nullptr);
    page.SetDataPart(&part);
    EXPECT_FALSE(page.EditBox()->Visible());
    EXPECT_EQ(page.AllowEditBox()->Checked(), c.typed);
    EXPECT_EQ(page.AllowSelectBox()->Checked(), c.chosen);
    page.SetDataPart(nullptr);
  }
  struct Apply {
    bool typed, chosen;
    TDPEditMode mode;
    TDPAEditMethod method;
  };
  for (const Apply& c : std::vector<Apply>{{true, false, dpemAuto, dpaeDirect},
                                           {false, true, dpemAuto, dpaeSelect},
                                           {true, true, dpemAuto, dpaeFindAndSelect},
                                           {false, false, dpemAlwaysOff, dpaeFindAndSelect}}) {
    SCOPED_TRACE(::testing::Message() << c.typed << " " << c.chosen);
    TDPAttr part(nullptr);
    part.SetAttrAddr(StreetName());
    part.SetEditMethod(dpaeFindAndSelect);
    TDPAttrPropPanel page(nullptr);
    page.SetDataPart(&part);
    page.AllowEditBox()->SetChecked(c.typed);
    page.AllowSelectBox()->SetChecked(c.chosen);
    page.AutoApplyBox()->SetChecked(true);
    page.ApplyChanges();
    EXPECT_EQ(part.EditMode(), c.mode);
    EXPECT_EQ(part.EditMethod(), c.method);  // neither ticked: unchanged
    EXPECT_TRUE(part.AutoApply());
    page.SetDataPart(nullptr);
  }
  // The page of a field that types and chooses, as the designer sees it.
  {
    TDPAttr part(nullptr);
    part.SetAttrAddr(StreetName());
    part.SetEditMethod(dpaeFindAndSelect);
    part.SetAutoApply(true);
    TDPAttrPropPanel page(nullptr);
    page.SetParent(desktop_);
    page.SetBounds(10, 10, 460, 300);
    page.SetDataPart(&part);
    page.TQXCustomPanel::SetVisible(true);
    Application->ProcessMessages();
    EXPECT_TRUE(SaveWindowScreenshot(desktop_, TestOutputDir() + "/attr_prop_panel.png"));
    page.SetDataPart(nullptr);
  }
  // Without a reference there is nothing to choose: the box is not shown.
  TDPAttr plain(nullptr);
  plain.SetAttrAddr(Attr("Город", "Название"));
  TDPAttrPropPanel page(nullptr);
  page.SetDataPart(&plain);
  EXPECT_FALSE(page.AllowSelectBox()->Visible());
  page.SetDataPart(nullptr);
  std::string caption;
  TCustomDataPart::KindCaptionOf(TDPAttr::StaticClass(), caption);
  EXPECT_EQ(caption, "Атрибут");
  EXPECT_EQ(TCustomDataPart::PropPanelClassOf(TDPAttr::StaticClass()), TDPAttrPropPanel::StaticClass());
}

// The reference a value source edits follows from its attribute: a single reference is its own, a
// path through one edits that reference, anything else none.
TEST_F(AttrSourceTest, TheEditedReferenceIsTheSingleReferenceOnTheWay) {
  struct Case {
    const char* name;
    std::unique_ptr<TOMAttrAddr> attr;
    std::unique_ptr<TOMAttrAddr> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"a reference", Attr("Заказ", "Улица"), Attr("Заказ", "Улица")});
  cases.push_back({"through a reference", StreetName(), Attr("Заказ", "Улица")});
  cases.push_back({"a text", Attr("Город", "Название"), nullptr});
  cases.push_back({"a list", Attr("Город", "Улицы"), nullptr});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDPAttr part(nullptr);
    part.SetAttrAddr(std::move(c.attr));
    EXPECT_TRUE(CustomValuesEqual(part.EditRefAddr(), c.expected.get())) << CustomValueText(part.EditRefAddr());
    part.SetEditMethod(dpaeSelect);
    EXPECT_EQ(part.IsRefEditMode(), c.expected != nullptr);
    EXPECT_EQ(part.DefaultAction != nullptr, c.expected != nullptr);
  }
}

// With an outgoing functional the value is the functional's result: its class, and a template of
// the attribute's only when it suits that result.
TEST_F(AttrSourceTest, TheValueAndTheTemplateFollowTheOutgoingFunctional) {
  TAttr* population = model_.Attr("Город", "Население");
  ASSERT_NE(population, nullptr);
  const std::string saved = population->IOMask;
  const TAtomClass number = MDecl()->Types->FindByName("Число")->AtomClass;
  const TAtomClass string = MDecl()->Types->FindByName("строка")->AtomClass;
  struct TCase {
    const char* name;
    const char* functional;  // nil: none
    const char* mask;
    TAtomClass value_class;
    bool template_kept;
  };
  const TCase cases[] = {
      {"the number itself", nullptr, "|n|@999 990.00|", number, true},
      {"the number in words", "TOutFunc_NumInWords", "|n|@999 990.00|", string, false},
      {"a string template on the words", "TOutFunc_NumInWords", "|s|000-000|", string, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    population->IOMask = c.mask;
    TDPAttr part(nullptr);
    part.SetAttrAddr(Attr("Город", "Население"));
    part.SetOutFunc(c.functional != nullptr ? FuncManager().IndexOfClassName(c.functional, fkOutgoing) : 0);
    EXPECT_EQ(part.ValueClass, c.value_class);
    std::unique_ptr<TAtomVal> value = part.CreateValue();
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->Atom(), nullptr);
    EXPECT_EQ(value->Atom()->ClassType(), c.value_class);
    std::string text;
    part.GetTemplate(text);
    EXPECT_EQ(text, c.template_kept ? std::string(c.mask) : std::string());
  }
  population->IOMask = saved;
}

// A multi-valued attribute without a functional reads the list's last element.
TEST_F(AttrSourceTest, AListAttributeShowsItsLastElement) {
  TDPAttr part(nullptr);
  part.SetAttrAddr(Attr("Город", "Улицы"));
  part.Initialize();
  EXPECT_EQ(part.OutFunc(), FuncManager().IndexOfClassName("TOutFunc_ListLastElement", fkOutgoing));
  EXPECT_NE(part.OutFunc(), 0);
  // Read through the server half: the last street of the city's list.
  TClDataSource* cities = Source("Город", "Москва");
  TDPAttr* last = Part(cities, Attr("Город", "Улицы"));
  last->Initialize();
  cities->Refresh();
  Pump();
  ASSERT_NE(last->GetValue(), nullptr);
  ASSERT_NE(last->GetValue()->Atom(), nullptr);
  EXPECT_EQ(model_.KeyOf(dynamic_cast<const TAtomDataAddr*>(last->GetValue()->Atom())), "Арбат");
}

// The page's attribute and reference come from the entity dialog over the data source's class; a
// chosen attribute brings the reference derived for it and starts without a functional; nothing
// reaches the value source before the page applies.
TEST_F(AttrSourceTest, ThePageChoosesTheAttributeAndTheReferenceInTheEntityDialog) {
  TClDataSource* orders = Source("Заказ", "НаТверской");
  TDPAttr* part = Part(orders, StreetName(), dpaeSelect);
  TDPAttrPropPanel page(nullptr);
  page.SetDataPart(part);
  EXPECT_EQ(page.AttrField()->Text()->Text(), GetEntityCaption(StreetName().get()));
  EXPECT_EQ(page.RefField()->Text()->Text(), GetEntityCaption(Attr("Заказ", "Улица").get()));

  ChooseInNextEntityDialog(Attr("Заказ", "Город"));
  page.ChooseAttr();
  EXPECT_TRUE(CustomValuesEqual(page.EditedAttr(), Attr("Заказ", "Город").get()));
  EXPECT_TRUE(CustomValuesEqual(page.EditedRef(), Attr("Заказ", "Город").get())) << "a reference edits itself";
  EXPECT_EQ(page.AttrField()->Text()->Text(), GetEntityCaption(Attr("Заказ", "Город").get()));
  EXPECT_EQ(page.FuncBox()->GetSelectedData(), 0);
  EXPECT_TRUE(CustomValuesEqual(part->AttrAddr(), StreetName().get())) << "not applied yet";

  uint32_t flags = 0;
  ChooseInNextEntityDialog(Attr("Заказ", "Регион"), &flags);
  page.ChooseRef();
  EXPECT_EQ(flags, 0x8D1D0u) << "the dialog offers references";
  EXPECT_TRUE(CustomValuesEqual(page.EditedRef(), Attr("Заказ", "Регион").get()));

  // A cancelled dialog keeps what the page had.
  runner_->Run([this] {
    if (auto* dialog = FindModal<TOMSelectEntityDialog>(desktop_)) dialog->CancelAction()->Execute();
  });
  page.ChooseAttr();
  EXPECT_TRUE(CustomValuesEqual(page.EditedAttr(), Attr("Заказ", "Город").get()));

  page.ApplyChanges();
  EXPECT_TRUE(CustomValuesEqual(part->AttrAddr(), Attr("Заказ", "Город").get()));
  EXPECT_TRUE(CustomValuesEqual(part->EditRefAddr(), Attr("Заказ", "Регион").get()));
  EXPECT_EQ(part->EditMethod(), dpaeSelect);
  page.SetDataPart(nullptr);

  // Without a class on the data source there is nothing to choose from.
  TDPAttr loose(nullptr);
  loose.SetAttrAddr(StreetName());
  TDPAttrPropPanel bare(nullptr);
  bare.SetDataPart(&loose);
  for (auto choose : {&TDPAttrPropPanel::ChooseAttr, &TDPAttrPropPanel::ChooseRef}) {
    try {
      (bare.*choose)();
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_STREQ(e.what(), "В источнике данных не назначен класс");
    }
  }
  bare.SetDataPart(nullptr);
}

// The functionals offered are those whose result the owning field can show; a parameter field
// shows for a plain value parameter, captioned with its name and type; its text becomes a packed
// value of that type on apply, stored and shown again; another functional clears the texts.
TEST_F(AttrSourceTest, ThePageOffersTheFunctionalsAndReadsTheirParameters) {
  TClDataSource* cities = Source("Город", "Москва");
  const auto captions = [](TDPAttrPropPanel& page) {
    std::vector<std::string> list;
    TQXTreeItemList* items = page.FuncBox()->GetItems();
    for (int32_t i = 0; i < items->Count(); ++i) list.push_back(static_cast<TQXTreeItem*>(items->GetItem(i))->Caption());
    return list;
  };
  const auto offered = [](const std::vector<std::string>& list, const std::string& caption) {
    return std::find(list.begin(), list.end(), caption) != list.end();
  };
  {
    // A field that shows only texts: a number's functional into words stays, "+1" goes.
    TTestField* field = MakeField();
    auto owned = std::make_unique<TDPAttr>(nullptr);
    owned->Session = session_.get();
    owned->SetAttrAddr(Attr("Город", "Население"));
    TDPAttr* people = owned.get();
    field->SetDataPart(std::move(owned));
    people->SetDataSource(cities);
    TDPAttrPropPanel page(nullptr);
    page.SetDataPart(people);
    const std::vector<std::string> list = captions(page);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "[Нет функции]");
    EXPECT_TRUE(offered(list, "Прописью"));
    EXPECT_FALSE(offered(list, "+1"));
    page.SetDataPart(nullptr);
    delete field;
  }
  TDPAttr* name = Part(cities, Attr("Город", "Название"));
  TDPAttrPropPanel page(nullptr);
  page.SetDataPart(name);
  const std::vector<std::string> list = captions(page);
  EXPECT_TRUE(offered(list, "+1") == false) << "a number's functional on a text";
  const TType* number = MDecl()->Types->ByID(14);
  ASSERT_NE(number, nullptr);
  struct Case {
    const char* functional;
    bool near, far;
  };
  for (const Case& c : std::vector<Case>{{"Равно", false, false},
                                         {"Равно с ключом", true, false},
                                         {"Равно с блокировкой по номеру элемента массива", true, true}}) {
    SCOPED_TRACE(c.functional);
    ASSERT_TRUE(offered(list, c.functional));
    page.NearParamEdit()->Text()->SetText("stale");
    page.FuncBox()->SetSelected(ItemCaptioned(page.FuncBox()->GetItems(), c.functional));
    EXPECT_EQ(page.NearParamEdit()->Visible(), c.near);
    EXPECT_EQ(page.FarParamEdit()->Visible(), c.far);
    EXPECT_EQ(page.NearParamEdit()->Text()->Text(), "") << "a change of functional clears the texts";
  }
  EXPECT_EQ(GetControlLabel(page.NearParamEdit())->Text()->Text(), "Номер элемента массива (" + number->Name + ")");
  page.NearParamEdit()->Text()->SetText("2");
  page.FarParamEdit()->Text()->SetText("3");
  page.ApplyChanges();
  const int32_t by_elem = static_cast<int32_t>(page.FuncBox()->GetSelectedData());
  EXPECT_EQ(name->OutFunc(), by_elem);
  ASSERT_NE(name->Context().OutFuncNearParam(), nullptr);
  ASSERT_NE(name->Context().OutFuncFarParam(), nullptr);
  EXPECT_EQ(name->Context().OutFuncNearParam()->TypeId, 14);
  EXPECT_EQ(ValText(name->Context().OutFuncNearParam()->Value()), "2");
  EXPECT_TRUE(name->Context().OutFuncNearParam()->HasPacked());

  // Stored and read back, the page shows them again.
  TObjMaker maker = TObjMaker::CreateNew();
  name->SaveToMaker(maker);
  TDPAttr loaded(nullptr);
  loaded.Session = session_.get();
  loaded.Loading = true;
  loaded.LoadFromMaker(maker);
  loaded.Loading = false;
  loaded.SetDataSource(cities);
  TDPAttrPropPanel again(nullptr);
  again.SetDataPart(&loaded);
  EXPECT_EQ(again.FuncBox()->GetSelectedData(), by_elem);
  EXPECT_EQ(again.NearParamEdit()->Text()->Text(), "2");
  EXPECT_EQ(again.FarParamEdit()->Text()->Text(), "3");
  // A functional without parameters drops them.
  again.FuncBox()->SetSelected(ItemCaptioned(again.FuncBox()->GetItems(), "Равно"));
  again.ApplyChanges();
  EXPECT_EQ(loaded.Context().OutFuncNearParam(), nullptr);
  EXPECT_EQ(loaded.Context().OutFuncFarParam(), nullptr);
  again.SetDataPart(nullptr);
  page.SetDataPart(nullptr);
}

// The route page over the order's city: the city itself and the attributes that feed it (the
// street and the branch) are the roots; each level shows the classes its direct references reach.
// A form choice that shows what the page gives it and chooses what the test says.
class TFakeFormChoice : public ISettingFormChoice {
public:
  TFakeFormChoice() : control_(CreateInLayout<TQXPanel>()) {}
  TQXCustomPanel* Control() const override { return control_; }
  void SetClass(std::unique_ptr<TOMTypeAddr> class_addr) override { Class = std::move(class_addr); }
  void SelectForm(const TOMFormAddr* form_addr) override { Shown = form_addr != nullptr ? form_addr->Clone() : nullptr; }
  const TOMFormAddr* GetSelectedForm() const override { return Shown.get(); }
  TQXAction* ViewAction() const override { return nullptr; }
  // The user picks a form.
  void Pick(std::unique_ptr<TOMFormAddr> form) {
    Shown = std::move(form);
    if (OnChange) OnChange();
  }
  std::unique_ptr<TOMTypeAddr> Class;
  std::unique_ptr<TOMFormAddr> Shown;

private:
  TQXCustomPanel* control_;
};

class SettingPageTest : public AttrSourceTest {
protected:
  void SetUp() override {
    AttrSourceTest::SetUp();
    SetSettingFormChoiceMaker([](const std::string&) { return std::make_unique<TFakeFormChoice>(); });
  }
  void TearDown() override {
    SetSettingFormChoiceMaker(nullptr);
    AttrSourceTest::TearDown();
  }
  static TFakeFormChoice& Choice(TSettingPropPanel& page) { return *static_cast<TFakeFormChoice*>(page.FormChoice()); }
  // The captions of the tree, an item's children in brackets after it.
  static std::string Shape(const TQXTreeItemList* items) {
    std::string text;
    for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
      auto* item = static_cast<TQXTreeItem*>(items->GetItem(i));
      if (!text.empty()) text += " ";
      text += item->Caption();
      if (item->Children() != nullptr && item->Children()->Count() > 0) text += "(" + Shape(item->Children()) + ")";
    }
    return text;
  }
  static std::vector<std::string> Classes(const TSettingOptions* route) {
    std::vector<std::string> list;
    for (int32_t i = 0; route != nullptr && i < route->Count(); ++i)
      list.push_back(MDecl()->Types->ByID(route->GetOption(i)->ClassAddr()->IDT)->Name);
    return list;
  }
  std::unique_ptr<TSettingPropPanel> Page(std::unique_ptr<TSettingOptions> options) {
    auto page = std::make_unique<TSettingPropPanel>(nullptr);
    page->SetOptions(std::move(options));
    page->SetAttrAddr(Attr("Заказ", "Город"));
    page->LoadValues();
    return page;
  }
};

TEST_F(SettingPageTest, TheTreeShowsTheClassesReachableToTheDepth) {
  std::unique_ptr<TSettingPropPanel> page = Page(nullptr);
  struct Case {
    int depth;
    const char* shape;
  };
  for (const Case& c : std::vector<Case>{{3, "Город(Регион) Улица(Город(Регион)) Филиал(Город(Регион))"},
                                         {2, "Город(Регион) Улица(Город) Филиал(Город)"},
                                         {1, "Город Улица Филиал"}}) {
    SCOPED_TRACE(c.depth);
    page->DepthEdit()->SetValue(c.depth);
    EXPECT_EQ(Shape(page->Tree()->Items()), c.shape);
  }
  EXPECT_EQ(page->DepthEdit()->MaxValue, 10);
  EXPECT_EQ(page->Caption, "Сценарий выбора ссылки");
}

// The route is the ticked path, read depth first; a stored step is kept only for its own class at
// its level; an unticked step hides the ticked ones below it.
TEST_F(SettingPageTest, TheTickedRouteIsWhatApplies) {
  // The default route ticks the city at level 0: the city root keeps it, the street root does not.
  std::unique_ptr<TSettingPropPanel> page = Page(DefaultSettingOptions(*Attr("Заказ", "Город")));
  TQXCustomTreeItem* city = ItemCaptioned(page->Tree()->Items(), "Город");
  TQXCustomTreeItem* street = ItemCaptioned(page->Tree()->Items(), "Улица");
  ASSERT_NE(city, nullptr);
  ASSERT_NE(street, nullptr);
  EXPECT_TRUE(TSettingPropPanel::StepOf(city)->Checked);
  EXPECT_FALSE(TSettingPropPanel::StepOf(street)->Checked) << "another class at that level";
  EXPECT_EQ(TSettingPropPanel::StepOf(street)->FormCount(), 0);
  EXPECT_EQ(page->Tree()->GetSelected(), city) << "the first item selected";
  EXPECT_TRUE(page->RouteAction()->Enabled());
  ASSERT_NE(page->FormChoice(), nullptr);
  EXPECT_TRUE(page->FormChoice()->Control()->Enabled());
  ASSERT_NE(Choice(*page).Class, nullptr);
  EXPECT_EQ(Choice(*page).Class->IDT, model_.Type("Город")->IDT) << "the selected step's class";

  // A form picked for the street's step becomes its first form, with the step's class; selecting
  // the step again shows it.
  page->Tree()->SetSelected(street);
  EXPECT_EQ(Choice(*page).Shown, nullptr) << "a step without forms";
  const std::unique_ptr<TOMFormAddr> form = TOMFormAddr::CreateFor(model_.Type("Улица")->IDT, NewGUID());
  Choice(*page).Pick(form->Clone());
  ASSERT_EQ(TSettingPropPanel::StepOf(street)->FormCount(), 1);
  EXPECT_TRUE(CustomValuesEqual(TSettingPropPanel::StepOf(street)->GetForm(0)->FormAddr(), form.get()));
  EXPECT_EQ(TSettingPropPanel::StepOf(street)->GetForm(0)->ClassAddr()->IDT, model_.Type("Улица")->IDT);
  page->Tree()->SetSelected(city);
  page->Tree()->SetSelected(street);
  EXPECT_TRUE(CustomValuesEqual(Choice(*page).Shown.get(), form.get()));

  // The street's city's region, through the tree's action.
  TQXCustomTreeItem* region = street->Children()->GetItem(0)->Children()->GetItem(0);
  page->Tree()->SetSelected(region);
  page->RouteAction()->Execute();
  EXPECT_FALSE(TSettingPropPanel::StepOf(city)->Checked);
  EXPECT_EQ(page->Options()->Count(), 1) << "nothing written before apply";
  page->SetParent(desktop_);
  page->SetBounds(10, 10, 560, 320);
  page->TQXCustomPanel::SetVisible(true);
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(desktop_, TestOutputDir() + "/setting_page.png"));
  page->ApplyChanges();
  EXPECT_EQ(Classes(page->Options()), (std::vector<std::string>{"Улица", "Город", "Регион"}));
  ASSERT_EQ(page->Options()->GetOption(0)->FormCount(), 1) << "the street's form goes with its step";
  const std::vector<std::pair<std::string, std::string>> reached{{"Заказ", "Улица"}, {"Улица", "Город"}, {"Город", "Регион"}};
  for (int32_t i = 0; i < page->Options()->Count(); ++i)
    EXPECT_TRUE(CustomValuesEqual(page->Options()->GetOption(i)->AttrAddr(),
                                  Attr(reached[i].first, reached[i].second).get()))
        << i;

  // Reloaded over its own route, the path is ticked again; unticking the middle step cuts the rest.
  std::unique_ptr<TSettingPropPanel> reloaded = Page(TSettingOptions::Clone(page->Options()));
  street = ItemCaptioned(reloaded->Tree()->Items(), "Улица");
  TQXCustomTreeItem* middle = street->Children()->GetItem(0);
  EXPECT_TRUE(TSettingPropPanel::StepOf(middle->Children()->GetItem(0))->Checked);
  TSettingPropPanel::StepOf(middle)->Checked = false;
  reloaded->ApplyChanges();
  EXPECT_EQ(Classes(reloaded->Options()), (std::vector<std::string>{"Улица"}));
  TSettingPropPanel::StepOf(street)->Checked = false;
  reloaded->ApplyChanges();
  EXPECT_EQ(reloaded->Options()->Count(), 0) << "no route ticked: an empty route";
}

// The designer's action opens "TSettingDialog" over a copy of the field's usable route, else the
// reference's default route; Ok stores a copy of the page's route, Cancel nothing.
TEST_F(SettingPageTest, TheRouteDialogEditsACopyOfTheFieldsRoute) {
  TDPAttrPlugin plugin(&app_);
  TDPAttr part(nullptr);
  part.Session = session_.get();
  part.SetAttrAddr(Attr("Заказ", "Город"));
  part.SetEditMethod(dpaeSelect);
  ASSERT_TRUE(part.IsRefEditMode());
  struct Seen {
    std::string name;
    std::vector<std::string> loaded;
    const TSettingOptions* shown = nullptr;
  } seen;
  const auto tick_street = [&](bool ok) {
    runner_->Run([&, ok] {
      auto* dialog = FindModal<TQXPropHostDialog>(desktop_);
      if (dialog == nullptr) return;
      auto* page = dynamic_cast<TSettingPropPanel*>(dialog->PropPanel());
      if (page == nullptr) return;
      seen.name = dialog->Name();
      seen.loaded = Classes(page->Options());
      seen.shown = page->Options();
      page->Tree()->SetSelected(ItemCaptioned(page->Tree()->Items(), "Улица"));
      page->ChooseRoute();
      (ok ? page->OkAction() : page->CancelAction())->Execute();
    });
  };
  tick_street(true);
  plugin.ConfigureSelection(part);
  EXPECT_EQ(seen.name, "TSettingDialog");
  EXPECT_EQ(seen.loaded, (std::vector<std::string>{"Город"})) << "the default route";
  ASSERT_NE(part.SelectOptions(), nullptr);
  EXPECT_EQ(Classes(part.SelectOptions()), (std::vector<std::string>{"Улица"}));
  EXPECT_TRUE(part.SelectOptions()->IsUsable());

  // The stored route is what the page starts from, as a copy; Cancel keeps it.
  const TSettingOptions* stored = part.SelectOptions();
  // In design mode the field's own Select action opens the same dialog.
  session_->SetDesignMode(true);
  part.UpdateActions();
  ASSERT_TRUE(part.Action("Select")->Visible());
  tick_street(false);
  part.Action("Select")->Execute();
  session_->SetDesignMode(false);
  EXPECT_EQ(seen.loaded, (std::vector<std::string>{"Улица"}));
  EXPECT_NE(seen.shown, stored);
  EXPECT_EQ(part.SelectOptions(), stored);
  EXPECT_EQ(Classes(part.SelectOptions()), (std::vector<std::string>{"Улица"}));
}

}  // namespace
}  // namespace qx::fields_test
