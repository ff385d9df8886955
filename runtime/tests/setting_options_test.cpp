// The route of a reference choice over a started model: its record round trip with unset
// addresses, when a route is usable, finding a step by class with and without ancestors, the
// execution records' neighbours and the attribute path they build.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "model/om/om_global.h"
#include "platform/guid.h"
#include "runtime/client/setting_options.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Regions, their cities and the cities' streets; a capital is a city.
TModelTables RouteTables() {
  TModelTables t;
  // Each entry is a class and its ancestor, with "" for none. Столица descends from Город, which
  // gives the ancestor search a class that has no step of its own in the route.
  t.Classes = {{"Регион", ""}, {"Город", ""}, {"Столица", "Город"}, {"Улица", ""}, {"Заказ", ""}};
  // Each relation gives its first class a reference attribute, so Заказ.Улица, Улица.Город and
  // Город.Регион chain from an order up to a region. The helpers below look these attributes up by
  // class and name.
  t.Relations = {{"Город", "Регион", "Регион", "Города"}, {"Улица", "Город", "Город", "Улицы"},
                 {"Заказ", "Улица", "Улица", "Заказы"}};
  return t;
}

class SettingOptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureDataUnits();
    model_.Start();
    model_.Build(RouteTables(), {});
  }
  void TearDown() override { model_.Stop(); }

  std::unique_ptr<TOMTypeAddr> Class(const std::string& name) {
    // Every call makes a new address owned by the caller. Where a test passes only
    // Class(...).get(), the address lives until the end of that statement.
    return TOMTypeAddr::CreateFor(model_.Type(name)->IDT);
  }
  std::unique_ptr<TOMAttrAddr> Attr(const std::string& type, const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type(type)->IDT, model_.IDA(type, name), 0);
  }
  // A step of the class (empty: no class) reached through the attribute (empty: none).
  static std::unique_ptr<TSettingOption> Step(std::unique_ptr<TOMTypeAddr> cls, std::unique_ptr<TOMAttrAddr> attr) {
    auto option = std::make_unique<TSettingOption>();
    // Either address may be null here, which leaves that part of the step unset.
    option->SetClassAddr(std::move(cls));
    option->SetAttrAddr(std::move(attr));
    return option;
  }
  // The route Улица (from Заказ.Улица), Город (Улица.Город), Регион (Город.Регион).
  std::unique_ptr<TSettingOptions> ThreeSteps() {
    auto options = std::make_unique<TSettingOptions>();
    // The order is the route itself: each step's attribute belongs to the class of the step before
    // it. Tests rely on the indexes 0 Улица, 1 Город, 2 Регион.
    options->AddOption(Step(Class("Улица"), Attr("Заказ", "Улица")));
    options->AddOption(Step(Class("Город"), Attr("Улица", "Город")));
    options->AddOption(Step(Class("Регион"), Attr("Город", "Регион")));
    return options;
  }
  static std::unique_ptr<TSettingOptions> RoundTrip(const TSettingOptions& options) {
    TCellHolder blob(options.SaveToBlob());
    // Loading appends to what is already there, so the record is read into a fresh object to get
    // just the saved steps.
    auto loaded = std::make_unique<TSettingOptions>();
    loaded->LoadFromBlob(blob.get());
    return loaded;
  }

  TModelFixture model_;
};

TEST_F(SettingOptionsTest, ARouteComesBackFromItsRecordWithItsFormsAndFlags) {
  std::unique_ptr<TSettingOptions> options = ThreeSteps();
  TSettingOption* first = options->GetOption(0);
  first->Checked = true;
  first->Flag = true;
  // Two forms with descending indexes, so a load that sorted or reversed them would fail the
  // comparison by position below. NewGUID gives each form an address of its own.
  for (int32_t index : {2, 0}) {
    auto form = std::make_unique<TSettingForm>();
    form->SetClassAddr(Class("Улица"));
    form->SetFormAddr(TOMFormAddr::CreateFor(model_.Type("Улица")->IDT, NewGUID()));
    form->DSIndex = index;
    first->AddForm(std::move(form));
  }
  std::unique_ptr<TSettingOptions> loaded = RoundTrip(*options);
  // An assertion rather than an expectation, because the loop below dereferences the steps by
  // index. The form count is checked the same way.
  ASSERT_EQ(loaded->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TSettingOption* was = options->GetOption(i);
    const TSettingOption* got = loaded->GetOption(i);
    EXPECT_TRUE(CustomValuesEqual(got->ClassAddr(), was->ClassAddr()));
    EXPECT_TRUE(CustomValuesEqual(got->AttrAddr(), was->AttrAddr()));
    EXPECT_EQ(got->Checked, was->Checked);
    EXPECT_EQ(got->Flag, was->Flag);
    ASSERT_EQ(got->FormCount(), was->FormCount());
    for (int32_t f = 0; f < got->FormCount(); ++f) {
      EXPECT_TRUE(CustomValuesEqual(got->GetForm(f)->FormAddr(), was->GetForm(f)->FormAddr()));
      EXPECT_TRUE(CustomValuesEqual(got->GetForm(f)->ClassAddr(), was->GetForm(f)->ClassAddr()));
      EXPECT_EQ(got->GetForm(f)->DSIndex, was->GetForm(f)->DSIndex);
    }
  }
  EXPECT_TRUE(loaded->IsUsable());
  // Loading appends; a copy is deep.
  loaded->LoadFromBlob(TCellHolder(options->SaveToBlob()).get());
  // The three steps loaded before plus the same three again.
  EXPECT_EQ(loaded->Count(), 6);
  std::unique_ptr<TSettingOptions> copy = TSettingOptions::Clone(options.get());
  // The source is changed after cloning. Had the copy shared its steps, its class address would
  // now be unset as well.
  options->GetOption(0)->SetClassAddr(nullptr);
  EXPECT_TRUE(IsValidAddr(copy->GetOption(0)->ClassAddr()));
  EXPECT_EQ(TSettingOptions::Clone(nullptr), nullptr);
}

// Which routes the server half may run as they are; any other falls back to the attribute's own.
TEST_F(SettingOptionsTest, ARouteIsUsableOnlyWithLiveClassesAndAttributesAtEveryStep) {
  // The last two cases mark the model's own attribute and class as deleted and leave the route
  // untouched, so these pointers are kept to set the marks and take them back.
  TAttr* street_city = model_.Attr("Улица", "Город");
  TType* region = model_.Type("Регион");
  struct Case {
    const char* name;
    std::function<void(TSettingOptions&)> spoil;
    bool usable;
  };
  // The untouched route comes first as the baseline; each other case breaks one thing in a route
  // that is otherwise usable.
  const std::vector<Case> cases = {
      {"whole", [](TSettingOptions&) {}, true},
      {"no steps", [](TSettingOptions& o) { o.Assign(TSettingOptions()); }, false},
      {"a step without a class", [](TSettingOptions& o) { o.GetOption(1)->SetClassAddr(nullptr); }, false},
      {"a class of no type", [](TSettingOptions& o) { o.GetOption(2)->SetClassAddr(TOMTypeAddr::CreateFor(99999)); },
       false},
      {"a step without an attribute", [](TSettingOptions& o) { o.GetOption(2)->SetAttrAddr(nullptr); }, false},
      {"an attribute the class lacks",
       [this](TSettingOptions& o) { o.GetOption(0)->SetAttrAddr(TOMAttrAddr::CreateFor(model_.Type("Заказ")->IDT, 999, 0)); },
       false},
      {"a deleted attribute", [street_city](TSettingOptions&) { street_city->Deleted = true; }, false},
      {"a deleted class", [region](TSettingOptions&) { region->Deleted = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TSettingOptions> options = ThreeSteps();
    c.spoil(*options);
    EXPECT_EQ(options->IsUsable(), c.usable);
    // Through its record too: what is not valid is not stored and stays unset.
    EXPECT_EQ(RoundTrip(*options)->IsUsable(), c.usable);
    // The model is shared by all cases while the route is rebuilt for each. Without this reset a
    // deleted attribute would make later routes unusable too, whatever their own case did.
    street_city->Deleted = false;
    region->Deleted = false;
  }
}

TEST_F(SettingOptionsTest, AStepWithoutAValidClassIsSavedWithoutItsClassField) {
  std::unique_ptr<TSettingOptions> options = ThreeSteps();
  // An address object that exists but names no class, unlike the null address used in the cases
  // above.
  options->GetOption(1)->SetClassAddr(std::make_unique<TOMTypeAddr>());
  TCellHolder blob(options->SaveToBlob());
  TObjMaker maker(blob.get(), false);
  {
    // Levels in the record count from 1, so level 2 is GetOption(1). The braces close this level
    // before the next one is opened; otherwise the second would be nested in the first.
    TMakerLevel step(maker, 2);
    EXPECT_EQ(maker.GetCell(1), nullptr);
    EXPECT_NE(maker.GetCell(3), nullptr);
  }
  {
    TMakerLevel step(maker, 1);
    EXPECT_NE(maker.GetCell(1), nullptr);
  }
  std::unique_ptr<TSettingOptions> loaded = RoundTrip(*options);
  // The invalid address comes back as null, not as an empty address object.
  EXPECT_EQ(loaded->GetOption(1)->ClassAddr(), nullptr);
  EXPECT_FALSE(loaded->IsUsable());
}

TEST_F(SettingOptionsTest, TheDefaultRouteIsOneTickedStepOfTheAttributesValueClass) {
  std::unique_ptr<TSettingOptions> options = DefaultSettingOptions(*Attr("Заказ", "Улица"));
  ASSERT_EQ(options->Count(), 1);
  EXPECT_TRUE(CustomValuesEqual(options->GetOption(0)->ClassAddr(), Class("Улица").get()));
  EXPECT_TRUE(CustomValuesEqual(options->GetOption(0)->AttrAddr(), Attr("Заказ", "Улица").get()));
  EXPECT_TRUE(options->GetOption(0)->Checked);
  EXPECT_EQ(options->GetOption(0)->FormCount(), 0);
  EXPECT_TRUE(options->IsUsable());
}

TEST_F(SettingOptionsTest, FindOptionTakesAnAncestorsStepOnlyWhenAllowed) {
  std::unique_ptr<TSettingOptions> options = ThreeSteps();
  struct Case {
    const char* cls;
    bool allow_ancestor;
    int32_t expected;  // the step's index, -1 none
  };
  // Столица has no step, so it is found only through its ancestor Город, at index 1. Заказ has
  // neither a step nor an ancestor with one, so allowing ancestors does not help.
  for (const Case& c : std::vector<Case>{{"Город", false, 1},
                                         {"Город", true, 1},
                                         {"Столица", false, -1},
                                         {"Столица", true, 1},
                                         {"Заказ", true, -1}}) {
    SCOPED_TRACE(std::string(c.cls) + (c.allow_ancestor ? " with ancestors" : ""));
    TSettingOption* found = options->FindOption(*Class(c.cls), c.allow_ancestor);
    // Compares pointers: the result is the route's own step, not a copy of it.
    EXPECT_EQ(found, c.expected < 0 ? nullptr : options->GetOption(c.expected));
  }
}

TEST_F(SettingOptionsTest, TheExecutionRecordsKnowTheirNeighboursAndBuildTheCallPath) {
  TSettingExecRecs recs;
  // The route is a temporary that is gone after this line, so everything read from the records
  // below has to outlive it.
  recs.LoadFromOptions(*ThreeSteps());
  ASSERT_EQ(recs.Count(), 3);
  EXPECT_EQ(recs.First()->Prior(), nullptr);
  EXPECT_EQ(recs.Get(2)->Next(), nullptr);
  EXPECT_EQ(recs.Get(2)->NextAttr(), nullptr);
  EXPECT_EQ(recs.Get(1)->Next(), recs.Get(2));
  EXPECT_EQ(recs.Get(1)->Prior(), recs.First());
  EXPECT_EQ(recs.Get(1)->Index(), 1);
  // An index just past either end gives null instead of an error.
  EXPECT_EQ(recs.Get(3), nullptr);
  EXPECT_EQ(recs.Get(-1), nullptr);

  // The steps after the first: the street's city, the city's region.
  std::unique_ptr<TAtomPath> path = recs.BuildAttrPath();
  // The first step's attribute, Заказ.Улица, is left out: the path starts at Улица and takes two
  // steps, Город and then Регион.
  EXPECT_EQ(path->PathText(), model_.Path("Улица", {"Город", "Регион"})->PathText());

  // Reloading replaces the records; one step gives an empty path.
  auto single = std::make_unique<TSettingOptions>();
  single->AddOption(Step(Class("Улица"), Attr("Заказ", "Улица")));
  recs.LoadFromOptions(*single);
  EXPECT_EQ(recs.Count(), 1);
  EXPECT_EQ(recs.BuildAttrPath()->StepCount(), 0);
}

TEST_F(SettingOptionsTest, AStepReachedByAPathAddressCannotJoinTheCallPath) {
  std::unique_ptr<TSettingOptions> options = ThreeSteps();
  std::unique_ptr<TOMAttrAddr> with_path = Attr("Улица", "Город");
  // The extra step turns a plain attribute address into one with a path. It only has to be
  // present; it need not lead anywhere sensible.
  with_path->AddStep(model_.IDA("Заказ", "Улица"), 0);
  options->GetOption(2)->SetAttrAddr(std::move(with_path));
  TSettingExecRecs recs;
  // Loading accepts such an address. This call stands outside the try block, so the error is
  // expected from building the path alone.
  recs.LoadFromOptions(*options);
  try {
    recs.BuildAttrPath();
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Недопустимый адрес с путями");
    EXPECT_FALSE(e.Quiet);
  }
}

}  // namespace
}  // namespace qx::test
