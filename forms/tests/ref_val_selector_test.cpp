// Where a choice starts and how it moves: a reference behind a list of the prime object, the start
// at the top or lower where the holder's values fix upper levels, at the current value, moved
// down by a direct filter shorter than the call path, and by the scenario rules; moves into and
// out of object hierarchies, the end of a move at level 1 and at the top; the answers of the
// availability tests, which move nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/tests/selector_support.h"

namespace qx::test {
namespace {

const std::vector<std::string> kRegions{"Московская", "Ленинградская"};
const std::vector<std::string> kMoscowRegionCities{"Москва", "Химки"};
const std::vector<std::string> kMoscowStreets{"Тверская", "Арбат"};
const std::vector<std::string> kAllStreets{"Тверская", "Арбат", "Ленинградка", "Невский"};

std::vector<TObjectRow> With(std::vector<TObjectRow> rows, const std::vector<TObjectRow>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The geo model whose orders have no region: nothing of the order names a region.
TModelTables WithoutOrderRegion() {
  TModelTables tables = GeoTables();
  std::erase_if(tables.Relations, [](const TRelationRow& r) { return r.From == "Заказ" && r.Name == "Регион"; });
  std::erase_if(tables.Directs, [](const TDirectRow& r) { return r.Target == "Регион"; });
  return tables;
}
std::vector<TObjectRow> ObjectsWithoutOrderRegion() {
  std::vector<TObjectRow> rows = GeoObjects();
  for (TObjectRow& row : rows)
    if (row.Class == "Заказ") std::erase_if(row.Values, [](const auto& value) { return value.first == "Регион"; });
  return rows;
}

class SelectorStartTest : public SelectorTest {};

// The reference sits in the rows of a list of the prime object: the choice starts at that list, no
// filters; the move from a row goes to the row's reference; the choice at level 1 is final and
// touches no step of the path.
TEST_F(SelectorStartTest, AReferenceBehindAListStartsAtThePrimeObjectsOwnList) {
  TModelTables tables;
  tables.Classes = {{"Товар"}, {"Накладная"}, {"Строка"}};
  tables.Relations = {{"Строка", "Накладная", "Накладная", "Строки"}, {"Строка", "Товар", "Товар"}};
  Build(tables, {{"Гвозди", "Товар"}, {"Н1", "Накладная"}, {"С1", "Строка", {{"Накладная", "@Н1"}}}});
  auto selector = std::make_unique<TRefValSelector>(M().Address("Н1"), M().Path("Накладная", {"Строки", "Товар"}),
                                                    std::make_unique<TAtomPath>(), true);
  ASSERT_TRUE(Begin(*selector));
  EXPECT_EQ(View(*selector), (TLevelView{2, "Н1", {"С1"}, {"С1"}, ""}));
  EXPECT_EQ(selector->Filters(), nullptr);

  struct TCase {
    int32_t Level;
    bool Answer;
    int32_t NewLevel;
    bool HasPath;
  };
  for (const TCase& c : {TCase{2, true, 1, true}, TCase{1, false, 0, false}}) {
    SCOPED_TRACE(c.Level);
    EXPECT_EQ(Select(*selector, "С1", c.Level), c.Answer);
    EXPECT_EQ(selector->CurPos(), c.NewLevel);
    EXPECT_EQ(M().KeyOf(selector->CurOA()), "С1");
    ASSERT_EQ(selector->CurPath() != nullptr, c.HasPath);
    if (c.HasPath) {
      EXPECT_EQ(selector->CurPath()->GetText(), M().Path("Строка", {"Товар"})->GetText());
    }
  }
  EXPECT_FALSE(TRVSFilters::HasFilters(selector->Filters()));
  // Nothing leads up from such a list.
  TReadBlock read;
  EXPECT_FALSE(selector->Up_Avail(*M().Address("С1"), 1));
}

TEST_F(SelectorStartTest, TheChoiceStartsAtTheTopAtTheValueOrWhereTheHolderFixesUpperLevels) {
  Build(GeoTables(), With(GeoObjects(), {{"ВРегионе", "Заказ", {{"Регион", "@Московская"}}}}));
  struct TCase {
    const char* Order;
    bool Direction;
    bool CallPath;
    bool Answer;
    TLevelView View;
  };
  const std::vector<TCase> cases = {
      {"Новый", true, true, true, {3, "*", kRegions, kRegions, ""}},
      {"Новый", false, true, true, {3, "*", kRegions, kRegions, ""}},
      // The holder's region (and then its city) names the upper object of a level.
      {"ВРегионе", true, true, true, {2, "Московская", kMoscowRegionCities, kMoscowRegionCities, ""}},
      {"НаТверской", false, true, true, {1, "Москва", kMoscowStreets, kMoscowStreets, ""}},
      // At the current value: its upper object's list.
      {"НаТверской", true, true, true, {1, "Москва", kMoscowStreets, kMoscowStreets, ""}},
      // Without a call path: every street, the cursor on the current one.
      {"НаТверской", true, false, false, {1, "*", kAllStreets, kAllStreets, "Тверская"}},
      {"НаТверской", false, false, true, {1, "*", kAllStreets, kAllStreets, ""}},
      {"Новый", true, false, true, {1, "*", kAllStreets, kAllStreets, ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Order << " direction " << c.Direction << " call path " << c.CallPath);
    std::unique_ptr<TRefValSelector> selector =
        Selector(c.Order, "Заказ", {"Улица"}, "Улица", c.CallPath ? std::vector<std::string>{"Город", "Регион"}
                                                                    : std::vector<std::string>{},
                 c.Direction);
    EXPECT_EQ(Begin(*selector), c.Answer);
    EXPECT_EQ(View(*selector), c.View);
  }
}

// The branch fixes the city, whose filter is one step long: with nothing of the order naming a
// region, the start moves from the top down to the streets, every street listed and those of the
// branch's city accepted.
TEST_F(SelectorStartTest, ADirectFilterShorterThanTheCallPathMovesTheStartDown) {
  Build(WithoutOrderRegion(), ObjectsWithoutOrderRegion());
  std::unique_ptr<TRefValSelector> selector = Street("ОтФилиала");
  ASSERT_TRUE(Begin(*selector));
  EXPECT_EQ(View(*selector), (TLevelView{1, "*", kAllStreets, kMoscowStreets, ""}));
  EXPECT_EQ(Kinds(selector->Filters()), std::vector<std::string>{"TRVSFilterDirect"});
  // Without the branch nothing is fixed and the choice starts at the top.
  selector = Street("Новый");
  ASSERT_TRUE(Begin(*selector));
  EXPECT_EQ(View(*selector), (TLevelView{3, "*", kRegions, kRegions, ""}));
}

// A scenario rule binds the street to the list of streets of the order's city, or to the order's
// own list: the choice starts at that list, the cursor on the current street, and Exec_Begin
// answers false; a rule whose source is empty leaves the usual start.
TEST_F(SelectorStartTest, AScenarioRuleStartsAtTheListItBindsTheChoiceTo) {
  struct TCase {
    const char* Name;
    TRuleRow Rule;
    const char* Order;
    bool Answer;
    TLevelView View;
  };
  const std::vector<TCase> cases = {
      {"the city's streets", {"Заказ", "Улица", "Город", "Улицы"}, "НаТверской", false,
       {1, "Москва", kMoscowStreets, kMoscowStreets, "Тверская"}},
      {"no city yet", {"Заказ", "Улица", "Город", "Улицы"}, "Новый", true, {3, "*", kRegions, kRegions, ""}},
      {"the order's own list", {"Заказ", "Улица", "Допустимые"}, "НаТверской", false,
       {1, "НаТверской", {"Тверская", "Невский"}, {"Тверская", "Невский"}, "Тверская"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TModelTables tables = GeoTables();
    tables.Attrs.push_back({"Заказ", "Допустимые", "Улица", PhysicMulti2Outside});
    tables.Rules = {c.Rule};
    std::vector<TObjectRow> objects = GeoObjects();
    for (TObjectRow& row : objects)
      if (row.Key == "НаТверской") row.Values.push_back({"Допустимые", "@Невский @Тверская"});
    Build(tables, objects);
    std::unique_ptr<TRefValSelector> selector = Street(c.Order);
    EXPECT_EQ(Begin(*selector), c.Answer);
    EXPECT_EQ(View(*selector), c.View);
  }
}

class SelectorMoveTest : public SelectorTest {
protected:
  // The geo model with object hierarchies: Москва > Зеленоград > Крюково among the cities,
  // Тверская > Тверская-Ямская among the streets.
  void SetUp() override {
    SelectorTest::SetUp();
    TModelTables tables = GeoTables();
    tables.Relations.push_back({"Город", "Входит", "Город", "Районы", rkInternal});
    tables.Relations.push_back({"Улица", "Часть", "Улица", "Участки", rkInternal});
    Build(tables, With(GeoObjects(), {
                                         {"Зеленоград", "Город", {{"Регион", "@Московская"}, {"Входит", "@Москва"}}},
                                         {"Крюково", "Город", {{"Регион", "@Московская"}, {"Входит", "@Зеленоград"}}},
                                         {"Тверская-Ямская", "Улица", {{"Город", "@Москва"}, {"Часть", "@Тверская"}}},
                                     }));
  }
};

TEST_F(SelectorMoveTest, MovesWalkTheLevelsAndTheObjectHierarchies) {
  const std::vector<std::string> cities{"Москва", "Химки", "Зеленоград", "Крюково"};
  const std::vector<std::string> all_cities{"Москва", "Химки", "Питер", "Зеленоград", "Крюково"};
  const std::vector<std::string> moscow{"Тверская", "Арбат", "Тверская-Ямская"};
  struct TCase {
    const char* Name;
    bool Up;
    const char* Object;
    int32_t Level;
    bool Hierarchies;
    bool Answer;
    TLevelView View;
  };
  const std::vector<TCase> cases = {
      {"into a city's districts", false, "Москва", 2, true, true, {2, "Москва", {"Зеленоград"}, {"Зеленоград"}, ""}},
      {"a city without districts", false, "Химки", 2, true, true, {1, "Химки", {"Ленинградка"}, {"Ленинградка"}, ""}},
      {"hierarchies off", false, "Москва", 2, false, true, {1, "Москва", moscow, moscow, ""}},
      {"into a street's parts", false, "Тверская", 1, true, true,
       {1, "Тверская", {"Тверская-Ямская"}, {"Тверская-Ямская"}, ""}},
      {"a street is final", false, "Арбат", 1, true, false, {0, "Арбат", {}, {}, ""}},
      {"up to the parent's siblings", true, "Крюково", 2, true, true,
       {2, "Москва", {"Зеленоград"}, {"Зеленоград"}, "Зеленоград"}},
      // The parent is a root at the call path's last level: every object of the class.
      {"up to the roots at the top level", true, "Зеленоград", 2, true, true, {2, "*", all_cities, all_cities, "Москва"}},
      // Below the last level: the level's list under the parent's upper object.
      {"up to the roots below the top", true, "Тверская-Ямская", 1, true, true, {1, "Москва", moscow, moscow, "Тверская"}},
      {"up a level", true, "Зеленоград", 2, false, true, {3, "*", kRegions, kRegions, "Московская"}},
      {"up from a street", true, "Арбат", 1, true, true, {2, "Московская", cities, cities, "Москва"}},
      {"nothing above the top", true, "Московская", 3, true, false, {0, "", {}, {}, ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TRefValSelector> selector = Street("Новый");
    selector->ObjHierAvail = c.Hierarchies;
    ASSERT_TRUE(Begin(*selector));
    bool avail = false;
    {
      TReadBlock read;
      avail = c.Up ? selector->Up_Avail(*M().Address(c.Object), c.Level)
                   : selector->Select_Avail(*M().Address(c.Object), c.Level);
    }
    // The availability test answers as the move will and moves nothing.
    EXPECT_EQ(avail, c.Answer);
    EXPECT_EQ(View(*selector), (TLevelView{3, "*", kRegions, kRegions, ""}));
    EXPECT_EQ(c.Up ? Up(*selector, c.Object, c.Level) : Select(*selector, c.Object, c.Level), c.Answer);
    EXPECT_EQ(View(*selector), c.View);
  }
}

}  // namespace
}  // namespace qx::test
