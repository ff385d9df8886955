// The choice of an order's street from end to end, over a real store: where the choice starts with
// and without a street chosen, the lists a user walks through down the regions and cities and back
// up, and how a branch, which fixes the order's city, restricts every level to what the model
// allows, with the filters in force listed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/tests/selector_support.h"
#include "platform/format.h"

namespace qx::test {
namespace {

class SelectorEndToEndTest : public SelectorTest {
protected:
  void SetUp() override {
    SelectorTest::SetUp();
    Build(GeoTables(), GeoObjects());
  }
};

TEST_F(SelectorEndToEndTest, ANewOrderWalksDownFromTheRegionsAndBackUp) {
  std::unique_ptr<TRefValSelector> selector = Street("Новый");
  ASSERT_TRUE(Begin(*selector));
  const std::vector<std::string> regions{"Московская", "Ленинградская"};
  EXPECT_EQ(View(*selector), (TLevelView{3, "*", regions, regions, ""}));
  EXPECT_TRUE(Texts(selector->Filters()).empty());

  ASSERT_TRUE(Select(*selector, "Московская", 3));
  const std::vector<std::string> cities{"Москва", "Химки"};
  EXPECT_EQ(View(*selector), (TLevelView{2, "Московская", cities, cities, ""}));
  ASSERT_TRUE(Select(*selector, "Москва", 2));
  const std::vector<std::string> streets{"Тверская", "Арбат"};
  EXPECT_EQ(View(*selector), (TLevelView{1, "Москва", streets, streets, ""}));

  // Back up from a street: its city's region's cities, the cursor on the city.
  ASSERT_TRUE(Up(*selector, "Арбат", 1));
  EXPECT_EQ(View(*selector), (TLevelView{2, "Московская", cities, cities, "Москва"}));
  // A street is the final choice.
  ASSERT_TRUE(Select(*selector, "Химки", 2));
  EXPECT_FALSE(Select(*selector, "Ленинградка", 1));
  EXPECT_EQ(selector->CurPos(), 0);
}

TEST_F(SelectorEndToEndTest, AnOrderWithAStreetStartsAtItsCitysStreets) {
  std::unique_ptr<TRefValSelector> selector = Street("НаТверской");
  ASSERT_TRUE(Begin(*selector));
  const std::vector<std::string> streets{"Тверская", "Арбат"};
  EXPECT_EQ(View(*selector), (TLevelView{1, "Москва", streets, streets, ""}));
  // Nothing fixes the city: the street is free.
  EXPECT_TRUE(Texts(selector->Filters()).empty());
  ASSERT_TRUE(Up(*selector, "Тверская", 1));
  const std::vector<std::string> cities{"Москва", "Химки"};
  EXPECT_EQ(View(*selector), (TLevelView{2, "Московская", cities, cities, "Москва"}));
  ASSERT_TRUE(Up(*selector, "Химки", 2));
  const std::vector<std::string> regions{"Московская", "Ленинградская"};
  EXPECT_EQ(View(*selector), (TLevelView{3, "*", regions, regions, "Московская"}));
  EXPECT_FALSE(Up(*selector, "Московская", 3));
}

// The branch fixes the order's city, and with it the region: the choice starts at the branch city's
// streets, and at every level only what agrees with the branch passes.
TEST_F(SelectorEndToEndTest, ABranchFixesTheCityAndEveryLevelFollowsIt) {
  for (const char* order : {"ОтФилиала", "ФилиалИУлица"}) {
    SCOPED_TRACE(order);
    std::unique_ptr<TRefValSelector> selector = Street(order);
    ASSERT_TRUE(Begin(*selector));
    const std::vector<std::string> streets{"Тверская", "Арбат"};
    EXPECT_EQ(View(*selector), (TLevelView{1, "Москва", streets, streets, ""}));
    const std::string city_step = Format("/%d.0/", M().IDA("Улица", "Город"));
    const std::string region_step = Format("%d.0/", M().IDA("Город", "Регион"));
    EXPECT_EQ(Texts(selector->Filters()),
              (std::vector<std::string>{
                  Format("TRVSFilterDirect: Path=TAtomPath: %s, Value=TAtomDataAddr: %u ", city_step,
                         M().Object("Москва")),
                  Format("TRVSFilterDirect: Path=TAtomPath: %s%s, Value=TAtomDataAddr: %u ", city_step, region_step,
                         M().Object("Московская")),
              }));

    ASSERT_TRUE(Up(*selector, "Тверская", 1));
    EXPECT_EQ(View(*selector), (TLevelView{2, "Московская", {"Москва", "Химки"}, {"Москва"}, "Москва"}));
    ASSERT_TRUE(Up(*selector, "Москва", 2));
    EXPECT_EQ(View(*selector),
              (TLevelView{3, "*", {"Московская", "Ленинградская"}, {"Московская"}, "Московская"}));
    // Above the streets only the region's filter concerns the level.
    EXPECT_EQ(selector->Filters()->Items(1)->GetText().rfind("TRVSFilterDirect (off): ", 0), 0u);

    ASSERT_TRUE(Select(*selector, "Московская", 3));
    EXPECT_EQ(View(*selector), (TLevelView{2, "Московская", {"Москва", "Химки"}, {"Москва"}, ""}));
    ASSERT_TRUE(Select(*selector, "Москва", 2));
    EXPECT_EQ(View(*selector), (TLevelView{1, "Москва", streets, streets, ""}));
  }
}

}  // namespace
}  // namespace qx::test
