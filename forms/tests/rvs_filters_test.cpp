// The filters of a choice: when a direct filter concerns a level, what it accepts when the path
// cannot be followed, the locker against an empty list, switched-off filters, the texts of every
// filter class and copies that share nothing with their source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/tests/selector_support.h"
#include "foundation/tests/test_support.h"
#include "platform/format.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::test {
namespace {

// Steps are added in the order given, and an empty list gives a path without steps, which one case
// below uses as its call path.
std::unique_ptr<TAtomPath> Steps(const std::vector<TAtomStep>& steps) {
  auto path = std::make_unique<TAtomPath>();
  for (const TAtomStep& step : steps) path->AddStep(step);
  return path;
}

// Without a value the filter holds null, which is enough for IsActive, since that test looks only
// at paths and levels. Enabled is left as constructed, so a caller that needs the filter to work
// or to print as switched on sets it itself.
std::unique_ptr<TRVSFilterDirect> Direct(const std::vector<TAtomStep>& path, std::unique_ptr<TAtomValue> value = {}) {
  auto filter = std::make_unique<TRVSFilterDirect>();
  filter->Path = Steps(path);
  filter->Value = std::move(value);
  return filter;
}

// A direct filter with path (A, 0) concerns level 2 only when the call path starts with (A, 0); a
// path one step long never concerns level 3; level 1 always; level 0 never, which the log tells.
TEST(RVSFilters, ADirectFilterConcernsALevelWhoseCallPathItStartsWith) {
  // The log is restarted into a file in this test's own folder, so the lines read back at the end
  // come only from the cases below.
  personal::testing::TWorkFolder folder;
  SysLogShutdown();
  SysLogInit(kSysLogToFile, folder.Path() + "/test.log", "");
  // The two ids only have to differ from each other.
  constexpr uint32_t kA = 12;
  constexpr uint32_t kB = 14;
  struct TCase {
    std::vector<TAtomStep> Path;
    std::vector<TAtomStep> CallPath;
    int32_t Level;
    bool Active;
  };
  // Level 1 is the starting list, and each step of the call path leads one level on, so a filter
  // needs at least Level - 1 steps, all equal to the call path's first ones. At level 3, {A, B}
  // against the call path {A, A} fails on the second step. {A, 0} against {A, 1} fails too,
  // because both parts of a step are compared.
  const std::vector<TCase> cases = {
      {{{kA, 0}}, {{kA, 0}}, 2, true},
      {{{kA, 0}}, {{kA, 0}, {kB, 0}}, 2, true},
      {{{kA, 0}}, {{kA, 1}}, 2, false},
      {{{kA, 0}}, {{kB, 0}}, 2, false},
      {{{kA, 0}}, {}, 2, false},
      {{{kA, 0}}, {{kA, 0}, {kB, 0}}, 3, false},
      {{{kA, 0}, {kB, 0}}, {{kA, 0}, {kB, 0}}, 3, true},
      {{{kA, 0}, {kB, 0}}, {{kA, 0}, {kA, 0}}, 3, false},
      {{{kA, 0}}, {{kB, 0}}, 1, true},
      {{{kA, 0}}, {{kA, 0}}, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << Steps(c.Path)->GetText() << " in " << Steps(c.CallPath)->GetText()
                                      << " at " << c.Level);
    // The filter is not added to this list, which only supplies the call path and the level that
    // IsActive is given.
    TRVSFilters filters;
    filters.SetCallPath(Steps(c.CallPath));
    filters.CurCallPos = c.Level;
    EXPECT_EQ(Direct(c.Path)->IsActive(filters), c.Active);
  }
  // The whole vector is compared, so the single level 0 case must log exactly one line and the
  // other cases none on this channel.
  EXPECT_EQ(SysLogChannelLines(folder.Path() + "/test.log", "omRefValSelector"),
            std::vector<std::string>{"ERROR: AFilters.CurCallPos = 0, нет вылета только по доброте душевной"});
  SysLogShutdown();
}

TEST(RVSFilters, TextsNameEachFilterWithItsFields) {
  // The filter's DObjType holds the plain address of this object, so it is declared before the
  // filters and outlives them.
  TType street;
  street.Name = "Улица";
  street.IDT = 40;
  auto key = TAtomString::CreateFrom("Север");
  std::vector<std::unique_ptr<TRVSFilterCustom>> filters;
  filters.push_back(Direct({{12, 0}, {14, 2}}, TAtomDataAddr::CreateFor(7)));
  filters.push_back(std::make_unique<TRVSFilterLocker>());
  auto restriction = std::make_unique<TRVSFilterListKeyRestriction>();
  restriction->ListIDA = 9;
  restriction->ListElem = 1;
  restriction->KeyVal = TAtomValue::Clone(key.get());
  restriction->DObjType = &street;
  filters.push_back(std::move(restriction));
  // ListElem is not set here, and the expected text shows it as 0.
  auto restriction2 = std::make_unique<TRVSFilterListKeyRestriction2>();
  restriction2->ListObj = TAtomDataAddr::CreateFor(8);
  restriction2->ListIDA = 9;
  filters.push_back(std::move(restriction2));
  filters.push_back(std::make_unique<TRVSFilterRedefinedReference>());
  auto concrete = std::make_unique<TRVSFilterConcreteObject>();
  concrete->Obj = TAtomDataAddr::CreateFor(5);
  // Equal = false turns the comparison in the text into "<>".
  concrete->Equal = false;
  filters.push_back(std::move(concrete));
  // One filter is then switched off again, so that "(off)" must appear in exactly one text. This
  // vector counts from 0, unlike TRVSFilters::Items, which counts from 1.
  for (auto& filter : filters) filter->Enabled = true;
  filters[4]->Enabled = false;
  std::vector<std::string> texts;
  for (auto& filter : filters) texts.push_back(filter->GetText());
  // The spaces are part of the expected texts: a data address's text ends with one of its own,
  // hence "8 ," in the middle of a line and the two spaces that close the last one.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "TRVSFilterDirect: Path=TAtomPath: /12.0/14.2/, Value=TAtomDataAddr: 7 ",
                       "TRVSFilterLocker: false",
                       "TRVSFilterListKeyRestriction: ListIDA=9, ListElem=1, KeyVal=TAtomString: Север, "
                       "DObjType=Улица(40)",
                       "TRVSFilterListKeyRestriction2: ListObj=TAtomDataAddr: 8 , ListIDA=9, ListElem=0",
                       "TRVSFilterRedefinedReference (off): RedefinedType=nil",
                       "TRVSFilterConcreteObject: Obj <> TAtomDataAddr: 5  ",
                   }));
}

// A copy is of the same classes with the same fields, level and call path, and owns all of them.
TEST(RVSFilters, ACloneCopiesEveryFilterAndSharesNothing) {
  EXPECT_EQ(TRVSFilters::Clone(nullptr), nullptr);
  TType street;
  street.Name = "Улица";
  street.IDT = 40;
  auto filters = std::make_unique<TRVSFilters>();
  filters->CurCallPos = 2;
  filters->SetCallPath(Steps({{12, 0}}));
  filters->Add(Direct({{12, 0}}, TAtomDataAddr::CreateFor(7)));
  auto restriction = std::make_unique<TRVSFilterListKeyRestriction>();
  restriction->KeyVal = TAtomString::CreateFrom("Север");
  restriction->DObjType = &street;
  filters->Add(std::move(restriction));
  filters->Add(std::make_unique<TRVSFilterLocker>());
  // Only the first filter is switched on, so comparing the texts also checks that the copy takes
  // over each filter's on or off state.
  filters->Items(1)->Enabled = true;
  const auto texts = [](const TRVSFilters& list) {
    std::vector<std::string> all;
    for (int32_t i = 1; i <= list.Count(); ++i) all.push_back(list.Items(i)->GetText());
    return all;
  };
  std::unique_ptr<TRVSFilters> copy = TRVSFilters::Clone(filters.get());
  // The texts are kept as strings because the source list is destroyed before the second
  // comparison.
  const std::vector<std::string> before = texts(*filters);
  EXPECT_EQ(texts(*copy), before);
  EXPECT_EQ(copy->CurCallPos, 2);
  EXPECT_EQ(copy->CallPath()->GetText(), "/12.0/");
  // The source goes; the copy keeps its own fields.
  filters.reset();
  EXPECT_EQ(texts(*copy), before);
  // The cast holds because the direct filter was added first and a copy keeps the order and the
  // classes.
  static_cast<TRVSFilterDirect*>(copy->Items(1))->Path->AddStepOf(14, 0);
  EXPECT_EQ(copy->Items(1)->GetText(), "TRVSFilterDirect: Path=TAtomPath: /12.0/14.0/, Value=TAtomDataAddr: 7 ");
}

// The added objects break the path from street to region at different places: one street has no
// city, while the other has a city that has no region.
class RVSFiltersStoreTest : public SelectorTest {
protected:
  void SetUp() override {
    SelectorTest::SetUp();
    std::vector<TObjectRow> objects = GeoObjects();
    objects.push_back({"Безгородняя", "Улица"});
    objects.push_back({"Ничейный", "Город"});
    objects.push_back({"Окраина", "Улица", {{"Город", "@Ничейный"}}});
    Build(GeoTables(), objects);
  }
};

// Followed from the list's level, a street must reach the region; a street or a city where the
// path cannot be followed passes.
TEST_F(RVSFiltersStoreTest, ADirectFilterAcceptsWhereItsPathCannotBeFollowed) {
  TRVSFilters filters;
  filters.SetCallPath(M().Path("Улица", {"Город", "Регион"}));
  // The filter's path equals the whole call path, so it has something to check at each of the
  // three levels: streets, cities and regions.
  filters.Add(Direct({{static_cast<uint32_t>(M().IDA("Улица", "Город")), 0},
                      {static_cast<uint32_t>(M().IDA("Город", "Регион")), 0}},
                     M().Address("Московская")));
  filters.Items(1)->Enabled = true;
  struct TCase {
    int32_t Level;
    std::vector<std::string> Candidates;
    std::vector<std::string> Accepted;
  };
  // From level 1 both steps are followed: "Невский" arrives at another region and is refused,
  // "Безгородняя" stops at the first step and "Окраина" at the second, so both pass. From level 2
  // only the step from city to region remains. At level 3 no step is left, and the candidate
  // itself is compared with the value.
  const std::vector<TCase> cases = {
      {1, {"Тверская", "Невский", "Безгородняя", "Окраина"}, {"Тверская", "Безгородняя", "Окраина"}},
      {2, {"Москва", "Питер", "Ничейный"}, {"Москва", "Ничейный"}},
      {3, {"Московская", "Ленинградская"}, {"Московская"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Level);
    filters.CurCallPos = c.Level;
    EXPECT_EQ(Accepted(&filters, c.Candidates), c.Accepted);
  }
}

// A locker refuses everything; a list without filters, or with its filters switched off, accepts
// everything.
TEST_F(RVSFiltersStoreTest, ALockerRefusesEveryCandidateAndAnEmptyListAcceptsThemAll) {
  const std::vector<std::string> cities{"Москва", "Химки", "Питер"};
  TRVSFilters filters;
  filters.CurCallPos = 1;
  EXPECT_EQ(Accepted(&filters, cities), cities);
  filters.Add(std::make_unique<TRVSFilterLocker>());
  // Adding the locker changes nothing yet, because a filter takes part only once Enabled is set.
  EXPECT_EQ(Accepted(&filters, cities), cities);
  // IsActive only answers whether the filter concerns the current level. Its answer has to be
  // stored in Enabled before the list acts on it.
  filters.Items(1)->Enabled = filters.Items(1)->IsActive(filters);
  EXPECT_EQ(Accepted(&filters, cities), std::vector<std::string>{});
  auto only = std::make_unique<TRVSFilterConcreteObject>();
  only->Obj = M().Address("Химки");
  only->Enabled = true;
  // A fresh list is needed, since the locker switched on in the first one would refuse "Химки" as
  // well.
  TRVSFilters just_one;
  just_one.Add(std::move(only));
  EXPECT_EQ(Accepted(&just_one, cities), std::vector<std::string>{"Химки"});
}

}  // namespace
}  // namespace qx::test
