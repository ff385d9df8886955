// The filters the model's rules give and whether a reference may be chosen (asked directly and
// through the server half's seam): transfer references, accordances, narrowed references, unique
// keyed lists on either side of a relation, values fixed by other inputs (with the bound on input
// chains and the fixing count) or further downstream, scenario rules, circles of direct
// dependencies, the direct sources of a reference, and the dump before an error passes on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/tests/selector_support.h"
#include "foundation/tests/test_support.h"
#include "platform/format.h"
#include "runtime/dataread/ref_choice.h"

namespace qx::test {
namespace {

std::vector<TObjectRow> With(std::vector<TObjectRow> rows, const std::vector<TObjectRow>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

class SelectorRulesTest : public SelectorTest {
protected:
  // The filters of the object's reference, built in a read block, with the objects they accept.
  struct TBuilt {
    std::vector<std::string> Kinds;
    std::vector<std::string> Accepted;
  };
  TBuilt Filters(TRefValSelector& selector, const std::vector<std::string>& candidates) {
    {
      TReadBlock read;
      selector.BuildFilters();
      selector.Filters()->CurCallPos = 1;
      for (int32_t i = 1; i <= selector.Filters()->Count(); ++i)
        selector.Filters()->Items(i)->Enabled = selector.Filters()->Items(i)->IsActive(*selector.Filters());
    }
    return {Kinds(selector.Filters()), Accepted(selector.Filters(), candidates)};
  }
  std::string Address(const std::string& key) { return Format("TAtomDataAddr: %u ", M().Object(key)); }
};

// A transfer reference's two elements never name one object; without an element there is nothing
// to compare with, which the log tells.
TEST_F(SelectorRulesTest, ATransferReferenceExcludesWhatItsOtherElementHolds) {
  TModelTables tables;
  tables.Classes = {{"Склад"}, {"Перевозка"}};
  tables.Relations = {{"Перевозка", "Пункт", "Склад", "Перевозки", rkTransfer, false, 2}};
  Build(tables, {{"А", "Склад"}, {"Б", "Склад"}, {"В", "Склад"}, {"Рейс", "Перевозка", {{"Пункт[1]", "@А"}, {"Пункт[2]", "@Б"}}}});
  struct TCase {
    const char* Element;
    std::vector<std::string> Texts;
    std::vector<std::string> Accepted;
  };
  const std::vector<TCase> cases = {
      {"Пункт[1]", {"TRVSFilterConcreteObject: Obj <> " + Address("Б") + " "}, {"А", "В"}},
      {"Пункт[2]", {"TRVSFilterConcreteObject: Obj <> " + Address("А") + " "}, {"Б", "В"}},
      {"Пункт", {}, {"А", "Б", "В"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Element);
    std::unique_ptr<TRefValSelector> selector = Selector("Рейс", "Перевозка", {c.Element}, "Склад", {});
    EXPECT_EQ(Filters(*selector, {"А", "Б", "В"}).Accepted, c.Accepted);
    EXPECT_EQ(Texts(selector->Filters()), c.Texts);
  }
  EXPECT_EQ(SysLogChannelLines(M().LogName(), "omRefValSelector"),
            std::vector<std::string>{"ссылка передаточная, а элемент не указан !!!"});
}

// An accordance in direction 0 takes only counterparts not yet taken, and its choice starts at
// the top even at a current value; a narrowed reference takes only its narrowed type.
TEST_F(SelectorRulesTest, AccordancesAndNarrowedReferencesRestrictTheCandidates) {
  TModelTables tables;
  tables.Classes = {{"Паспорт"}, {"Человек"}, {"Улица"}, {"Проспект", "Улица"}, {"Доставка"}};
  tables.Relations = {{"Человек", "Паспорт", "Паспорт", "Владелец", rkAccordance, true},
                      {"Доставка", "Куда", "Улица", "", rkSingle, false, 0, {"Проспект"}}};
  Build(tables, {{"П1", "Паспорт"}, {"П2", "Паспорт"}, {"Иванов", "Человек", {{"Паспорт", "@П1"}}},
                 {"Петров", "Человек"}, {"Тихая", "Улица"}, {"Мира", "Проспект"}, {"Курьер", "Доставка"}});
  struct TCase {
    const char* Holder;
    const char* Type;
    const char* Ref;
    std::vector<std::string> Candidates;
    std::vector<std::string> Kinds;
    std::vector<std::string> Accepted;
  };
  const std::vector<TCase> cases = {
      {"Петров", "Человек", "Паспорт", {"П1", "П2"}, {"TRVSFilterDirect"}, {"П2"}},
      {"Иванов", "Человек", "Паспорт", {"П1", "П2"}, {"TRVSFilterDirect"}, {"П2"}},
      {"Курьер", "Доставка", "Куда", {"Тихая", "Мира"}, {"TRVSFilterRedefinedReference"}, {"Мира"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Holder);
    std::unique_ptr<TRefValSelector> selector = Selector(c.Holder, c.Type, {c.Ref}, "", {});
    const TBuilt built = Filters(*selector, c.Candidates);
    EXPECT_EQ(built.Kinds, c.Kinds);
    EXPECT_EQ(built.Accepted, c.Accepted);
  }
  std::unique_ptr<TRefValSelector> selector = Selector("Иванов", "Человек", {"Паспорт"}, "", {});
  ASSERT_TRUE(Begin(*selector));
  EXPECT_EQ(View(*selector), (TLevelView{1, "*", {"П1", "П2"}, {"П2"}, ""}));
  std::unique_ptr<TRefValSelector> courier = Selector("Курьер", "Доставка", {"Куда"}, "", {});
  Filters(*courier, {});
  EXPECT_EQ(Texts(courier->Filters()),
            std::vector<std::string>{Format("TRVSFilterRedefinedReference: RedefinedType=Проспект(%d)",
                                            M().Type("Проспект")->IDT)});
}

// Unique sortings over a relation keep a key once: the employee's department may not get a second
// holder of one position (the department's sorting by position, reached through the department
// reference), nor may a position get a second employee of one department (the position's sorting
// by department). A key socket bound to another element than the one chosen restricts only that
// element's choice.
TEST_F(SelectorRulesTest, UniqueKeyedListsOnEitherSideRefuseAKeyTakenAlready) {
  struct TCase {
    const char* Name;
    std::vector<TSortingRow> Sortings;
    int32_t Elements;
    const char* Ref;
    std::vector<std::string> Kinds;
    std::vector<std::string> Accepted;
  };
  const std::vector<TCase> cases = {
      {"the position's sorting", {{"Должность", "ПоОтделу", "Сотрудники", "Отдел"}}, 0, "Должность",
       {"TRVSFilterListKeyRestriction"}, {"Кладовщик", "Главбух"}},
      {"the department's sorting", {{"Отдел", "ПоДолжности", "Сотрудники", "Должность"}}, 0, "Должность",
       {"TRVSFilterListKeyRestriction2"}, {"Кладовщик", "Главбух"}},
      {"a key of element 1, element 1 chosen", {{"Отдел", "ПоДолжности", "Сотрудники", "Должность", true, 1}}, 2,
       "Должность[1]", {"TRVSFilterListKeyRestriction2"}, {"Кладовщик", "Главбух"}},
      {"a key of element 1, element 2 chosen", {{"Отдел", "ПоДолжности", "Сотрудники", "Должность", true, 1}}, 2,
       "Должность[2]", {}, {"Кассир", "Кладовщик", "Главбух"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TModelTables tables;
    tables.Classes = {{"Отдел"}, {"Должность"}, {"Сотрудник"}};
    // With elements: a main and a second job, each a department and a position.
    tables.Relations = {{"Сотрудник", "Отдел", "Отдел", "Сотрудники", rkSingle, false, c.Elements},
                        {"Сотрудник", "Должность", "Должность", "Сотрудники", rkSingle, false, c.Elements}};
    tables.Sortings = c.Sortings;
    const std::string job = c.Elements == 0 ? "" : "[1]";
    std::vector<std::pair<std::string, std::string>> newcomer{{"Отдел" + job, "@Бухгалтерия"}};
    if (c.Elements != 0) newcomer.push_back({"Отдел[2]", "@Бухгалтерия"});
    Build(tables, {{"Бухгалтерия", "Отдел"},
                   {"Склад", "Отдел"},
                   {"Кассир", "Должность"},
                   {"Кладовщик", "Должность"},
                   {"Главбух", "Должность"},
                   {"Иванов", "Сотрудник", {{"Отдел" + job, "@Бухгалтерия"}, {"Должность" + job, "@Кассир"}}},
                   {"Петров", "Сотрудник", {{"Отдел" + job, "@Склад"}, {"Должность" + job, "@Кладовщик"}}},
                   {"Новенький", "Сотрудник", newcomer}});
    std::unique_ptr<TRefValSelector> selector = Selector("Новенький", "Сотрудник", {c.Ref}, "", {});
    const TBuilt built = Filters(*selector, {"Кассир", "Кладовщик", "Главбух"});
    EXPECT_EQ(built.Kinds, c.Kinds);
    EXPECT_EQ(built.Accepted, c.Accepted);
  }
}

// The reference may not be chosen when the model gives its value: another input of its functional
// gives one (the order's city from its street or branch), a value fixed downstream is there already
// (the street's city, which an order of the street with a branch copies), a scenario rule refuses
// the type of its source, or the holder cannot be reached.
TEST_F(SelectorRulesTest, CanChooseIsFalseWhereTheModelGivesTheValue) {
  TModelTables tables = GeoTables();
  tables.Rules = {{"Заказ", "Улица", "Город", "Улицы", "Регион"}};
  Build(tables, With(GeoObjects(), {{"Безгородняя", "Улица"},
                                    {"НаБезгородней", "Заказ",
                                     {{"Филиал", "@ФилиалМосква"}, {"Улица", "@Безгородняя"}, {"Город", "@Москва"}}}}));
  struct TCase {
    const char* Name;
    const char* Holder;
    const char* Type;
    std::vector<std::string> Ref;
    bool Answer;
  };
  const std::vector<TCase> cases = {
      {"a city nothing gives", "Новый", "Заказ", {"Город"}, true},
      {"the city of the branch", "ОтФилиала", "Заказ", {"Город"}, false},
      {"the city of the street", "НаТверской", "Заказ", {"Город"}, false},
      {"a street's city an order fixes", "Арбат", "Улица", {"Город"}, false},
      {"an empty street's city an order fixes", "Безгородняя", "Улица", {"Город"}, true},
      {"the rule takes regions, the source is a city", "НаТверской", "Заказ", {"Улица"}, false},
      {"the rule's source is empty and free", "Новый", "Заказ", {"Улица"}, true},
      {"through the branch, no branch", "Новый", "Заказ", {"Филиал", "Город"}, false},
      // An order of the branch has a street of the branch's city, which fixes it.
      {"the branch's city", "ОтФилиала", "Заказ", {"Филиал", "Город"}, false},
      {"the street's city, no order with a branch", "НаТверской", "Заказ", {"Улица", "Город"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto selector = std::make_unique<TRefValSelector>();
    selector->SetPrimeObjAddr(M().Address(c.Holder));
    selector->SetPrimeRefPath(M().Path(c.Type, c.Ref));
    EXPECT_EQ(CanChoose(*selector), c.Answer);
  }
  // The server half asks through its seam and gets the selector's answers; without the selector
  // installed nothing is choosable.
  RefValChoiceInitialize();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("through the seam: ") + c.Name);
    TReadBlock read;
    EXPECT_EQ(RefCanChoose(*M().Address(c.Holder), *M().Path(c.Type, c.Ref)), c.Answer);
  }
  RefValChoiceFinalize();
  {
    TReadBlock read;
    EXPECT_FALSE(RefCanChoose(*M().Address("Новый"), *M().Path("Заказ", {"Город"})));
  }
  // A value fixed downstream is the only candidate; a reference that may not be chosen has none.
  std::unique_ptr<TRefValSelector> selector = Selector("Безгородняя", "Улица", {"Город"}, "", {});
  EXPECT_EQ(Filters(*selector, {"Москва", "Химки"}).Accepted, std::vector<std::string>{"Москва"});
  EXPECT_EQ(Texts(selector->Filters()), std::vector<std::string>{"TRVSFilterConcreteObject: Obj = " + Address("Москва") + " "});
  selector = Selector("ОтФилиала", "Заказ", {"Город"}, "", {});
  EXPECT_EQ(Filters(*selector, {"Москва", "Химки"}).Accepted, std::vector<std::string>{});
  EXPECT_EQ(Texts(selector->Filters()), std::vector<std::string>{"TRVSFilterLocker: false"});
}

// How many inputs give a value, and how deep a chain of empty inputs is followed: a value 15
// attributes down the chain fixes, one more does not.
TEST_F(SelectorRulesTest, AValueIsFixedByAsManyInputsAsAskedWithinFifteenLevels) {
  TModelTables tables = GeoTables();
  tables.Classes.push_back({"Цепь"});
  for (int i = 1; i <= 17; ++i) {
    tables.Relations.push_back({"Цепь", Format("А%d", i), "Город"});
    if (i > 1) tables.Directs.push_back({"Цепь", Format("А%d", i - 1), {Format("А%d", i)}});
  }
  Build(tables, With(GeoObjects(), {{"До16", "Цепь", {{"А16", "@Химки"}}}, {"До17", "Цепь", {{"А17", "@Химки"}}}}));
  struct TCase {
    const char* Holder;
    const char* Type;
    const char* Attr;
    int32_t Count;
    std::string Answer;
    std::string Fixing;  // when fixed: the object an input's value named
  };
  const std::vector<TCase> cases = {
      {"ФилиалИУлица", "Заказ", "Город", 1, "true", "Москва"},
      {"ФилиалИУлица", "Заказ", "Город", 2, "true", "Москва"},
      {"ОтФилиала", "Заказ", "Город", 1, "true", "Москва"},
      {"ОтФилиала", "Заказ", "Город", 2, "false", ""},
      {"Новый", "Заказ", "Город", 1, "false", ""},
      // The value lies deeper than the first input: fixed, but by no object named here.
      {"До16", "Цепь", "А1", 1, "true", ""},
      {"До17", "Цепь", "А1", 1, "false", ""},
      {"Новый", "Заказ", "Город", 0, "not (AFixByCount in [1, 2])", ""},
      {"Новый", "Заказ", "Город", 3, "not (AFixByCount in [1, 2])", ""},
  };
  TRefValSelector selector;
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Holder << " " << c.Attr << " " << c.Count);
    TReadBlock read;
    std::unique_ptr<TStructVal> holder = TStructVal::CreateByID(M().Object(c.Holder));
    TIDO fixing = 0;
    std::string answer;
    const std::string error = ErrorOf([&] {
      answer = selector.IsFixedByInputs(c.Count, *holder, M().IDA(c.Type, c.Attr), 0, &fixing, nullptr, 2, 0) ? "true"
                                                                                                               : "false";
    });
    EXPECT_EQ(error == "no error" ? answer : error, c.Answer);
    if (answer == "true") {
      EXPECT_EQ(M().KeyOf(TAtomDataAddr::CreateFor(fixing).get()), c.Fixing);
    }
  }
}

// Direct dependencies that run in a circle: two attributes of one object copying each other, and
// a street that follows the city's main street while the city follows the street. Every question
// gets an answer.
TEST_F(SelectorRulesTest, CircularDirectDependenciesEndWithAnAnswer) {
  TModelTables tables = GeoTables();
  tables.Classes.push_back({"Петля"});
  tables.Relations.push_back({"Петля", "Икс", "Город"});
  tables.Relations.push_back({"Петля", "Игрек", "Город"});
  tables.Directs.push_back({"Петля", "Икс", {"Игрек"}});
  tables.Directs.push_back({"Петля", "Игрек", {"Икс"}});
  tables.Relations.push_back({"Город", "Главная", "Улица"});
  tables.Directs.push_back({"Заказ", "Улица", {"Город", "Главная"}});
  Build(tables, With(GeoObjects(), {{"Кольцо", "Петля", {{"Икс", "@Москва"}, {"Игрек", "@Москва"}}},
                                    {"Пустое", "Петля"}}));
  {
    TReadBlock read;
    TRefValSelector selector;
    for (const char* holder : {"Кольцо", "Пустое"}) {
      std::unique_ptr<TStructVal> loop = TStructVal::CreateByID(M().Object(holder));
      EXPECT_FALSE(selector.IsFixedDownstream(*loop, M().IDA("Петля", "Икс"), 0, nullptr)) << holder;
    }
  }
  // Each copies the other's value: fixed, so not to be chosen.
  std::unique_ptr<TRefValSelector> loop = Selector("Кольцо", "Петля", {"Икс"}, "", {});
  EXPECT_FALSE(Begin(*loop));
  EXPECT_EQ(Kinds(loop->Filters()), std::vector<std::string>{"TRVSFilterLocker"});
  loop = Selector("Пустое", "Петля", {"Икс"}, "", {});
  EXPECT_TRUE(Begin(*loop));
  EXPECT_EQ(Kinds(loop->Filters()), std::vector<std::string>{});
  // The branch still fixes the city and the region; the street met again on the circle adds
  // nothing.
  std::unique_ptr<TRefValSelector> street = Street("ОтФилиала");
  ASSERT_TRUE(Begin(*street));
  EXPECT_EQ(Kinds(street->Filters()), (std::vector<std::string>{"TRVSFilterDirect", "TRVSFilterDirect"}));
  EXPECT_EQ(View(*street), (TLevelView{1, "Москва", {"Тверская", "Арбат"}, {"Тверская", "Арбат"}, ""}));
}

// The attributes a reference depends on through direct-reference functionals, transitively, each
// once: the order's region on its city and through it on the street and the branch.
TEST_F(SelectorRulesTest, DirectSourcesListEveryAttributeOnceFollowingTheDependencies) {
  TModelTables tables = GeoTables();
  tables.Relations.push_back({"Город", "Главная", "Улица"});
  tables.Directs.push_back({"Заказ", "Улица", {"Город", "Главная"}});
  Build(tables, GeoObjects());
  const auto sources = [&](const char* attr) {
    std::vector<std::string> texts;
    for (const auto& path : TRefValSelector::DirectSources(M().Type("Заказ")->IDT, M().IDA("Заказ", attr), 0))
      texts.push_back(path->GetText());
    return texts;
  };
  const auto step = [&](const char* attr) { return Format("/%d.0/", M().IDA("Заказ", attr)); };
  EXPECT_EQ(sources("Регион"), (std::vector<std::string>{step("Город"), step("Улица"), step("Филиал")}));
  // The street and the city depend on each other: the walk ends where it began.
  EXPECT_EQ(sources("Улица"), (std::vector<std::string>{step("Город"), step("Улица"), step("Филиал")}));
  EXPECT_EQ(sources("Филиал"), std::vector<std::string>{});
}

// A reference fixed downstream by a chain of inputs that names no object cannot be filtered: the
// error passes on after the selector's state is written to its log channel.
TEST_F(SelectorRulesTest, AnErrorPassesOnAfterTheSelectorsStateIsDumped) {
  TModelTables tables = GeoTables();
  tables.Classes.push_back({"Узел"});
  for (const char* name : {"Икс", "Игрек", "Зет", "Вэ"}) tables.Relations.push_back({"Узел", name, "Город"});
  tables.Directs = {{"Узел", "Игрек", {"Икс"}}, {"Узел", "Игрек", {"Зет"}}, {"Узел", "Зет", {"Вэ"}}};
  Build(tables, With(GeoObjects(), {{"У1", "Узел", {{"Вэ", "@Химки"}}}}));
  std::unique_ptr<TRefValSelector> selector = Selector("У1", "Узел", {"Икс"}, "", {}, false);
  EXPECT_EQ(ErrorOf([&] { Begin(*selector); }), "FixedIDO = ni");
  EXPECT_EQ(SysLogChannelLines(M().LogName(), "omRefValSelector"),
            (std::vector<std::string>{"================ TRefValSelector ======================= ", "Exec_Begin",
                                      Format("PrimeObjAddr: %u ", M().Object("У1")),
                                      "PrimeRefPath: " + M().Path("Узел", {"Икс"})->GetText(), "CallPath: ",
                                      "Direction: 0", "ObjHierAvail: 1"}));
  // A move's error names the object and the level.
  auto broken = std::make_unique<TAtomPath>();
  broken->AddStepOf(999, 0);
  TRefValSelector missing(M().Address("Новый"), std::move(broken), std::make_unique<TAtomPath>(), true);
  TReadBlock read;
  EXPECT_EQ(ErrorOf([&] { missing.Select_Exec(*M().Address("Москва"), 2); }),
            Format("Атрибут IDA=999 отсутствует в типе Заказ"));
  const std::vector<std::string> lines = SysLogChannelLines(M().LogName(), "omRefValSelector");
  EXPECT_NE(std::find(lines.begin(), lines.end(), Format("Select_Exec ACurOA=%u  ACurPos=2", M().Object("Москва"))),
            lines.end());
}

}  // namespace
}  // namespace qx::test
