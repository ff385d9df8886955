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

#include "controls/widgets/small_widgets.h"
#include "forms/fields/attr_source.h"
#include "forms/tests/fields_support.h"
#include "forms/tests/geo_model.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "platform/exceptions.h"
#include "runtime/client/design_menus.h"
#include "runtime/client/placed_entity.h"
#include "runtime/client/session_settings.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/dataread/seance.h"
#include "runtime/tests/memory_transport.h"

namespace qx::fields_test {
namespace {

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
    tables.Sortings.push_back({"Город", "УлицыПоНазванию", "Улицы", "Название"});
    std::vector<test::TObjectRow> objects = test::GeoObjects();
    // A city whose name is what a formula injection would type.
    objects.push_back({"Кавычки", "Город", {{"Название", kInjected + "1"}, {"Регион", "@Московская"}}});
    model_.Build(tables, objects);
    RefValChoiceInitialize();
    // The kind alone: the plug-in and mapper registries outlive a test.
    RegisterDataPartClass<TDPAttr>();
    TMemoryTransport::Join(client_t_, server_t_);
    app_.SetTransport(&client_t_);
    session_->Application = &app_;
    session_->GetDSGroup()->SetTransport(&client_t_);
    session_->SetDesignMode(false);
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

  TModelFixture model_;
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
    page.SetBounds(10, 10, 460, 150);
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

}  // namespace
}  // namespace qx::fields_test
