// The designer's value sources over the designer's model: their one-line texts, what the
// constructors set, the route slots, applying and deleting inside a structure alteration, and the
// scanners each candidate-route builder configures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "engine/incoming/list_in_funcs.h"
#include "engine/incoming/logic_in_funcs.h"
#include "engine/incoming/num_in_funcs.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "foundation/tests/test_support.h"
#include "modeldesigner/tests/order_totals.h"
#include "modeldesigner/tests/scanner_support.h"

namespace qx::test {
namespace {

// Each test gets a freshly started designer model. The helpers build element addresses and routes
// by type and attribute name, and turn an exception into its text so that a failure can be
// compared.
class ValueSourcesTest : public DesignerModelFixture {
protected:
  void SetUp() override {
    DesignerModelFixture::SetUp();
    StartModel();
  }
  // The address is owned by the returned pointer. Callers pass *Elem(...) straight into a
  // constructor call, so the address object is destroyed at the end of that statement.
  std::unique_ptr<TElemAddr> Elem(const char* type, const char* attr, int32_t element) {
    return TElemAddr::Create(IDT(type), model_.IDA(type, attr), element);
  }
  // Фирма -> Город -> Название, through the atom equality.
  std::unique_ptr<TMetaRoute> CityNameRoute() {
    // CreateTo gives the end attribute and the functional that reads it; the step that leads there
    // is added to Path afterwards. The route tree shows the same route as "Город/Название".
    auto route = TMetaRoute::CreateTo(model_.IDA("Город", "Название"), false, AtomEqual(), 0);
    route->Path.AddNew(model_.IDA("Фирма", "Город"), 0, false, 0, 0, false, 0);
    return route;
  }
  // Only std::exception is caught; anything else escapes and fails the test. The marker returned
  // on success differs from an empty message, so a call that throws without text is not taken for
  // one that succeeded.
  static std::string ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
  static int32_t SocketCount(const TAttr* attr) { return attr->SocketCount(); }
};

TEST_F(ValueSourcesTest, ARouteSourceDescribesItsRoutes) {
  TVSourceRoute source;
  source.CreateStd(*Elem("Фирма", "Название", 0), 1, 2);
  EXPECT_TRUE(source.IsNew());
  EXPECT_EQ(source.Text(), "Src:[nil]");
  source.SetRoute(kRouteMain, CityNameRoute());
  TType* firm = model_.Type("Фирма");
  // The text is taken from MainRoute() because ownership of the route went to the source in
  // SetRoute. The check after it makes sure the comparison is not just between two empty routes.
  const std::string main_text = MetaRouteText(firm, source.MainRoute());
  EXPECT_NE(main_text, "[nil]");
  EXPECT_EQ(source.Text(), "Src:" + main_text);
  EXPECT_EQ(source.MainRouteEnd(), model_.Type("Город"));
  // A far and a near route follow, the near one read from where the main route ends.
  source.SetRoute(kRouteFar, TMetaRoute::CreateTo(model_.IDA("Фирма", "Название"), false, 0, 0));
  source.SetRoute(kRouteNear, TMetaRoute::CreateTo(model_.IDA("Город", "Название"), false, 0, 0));
  // The far route is worded from the source's own type, the near route from Город, where the main
  // route ends. Wording the near route from Фирма would look for its attribute in the wrong type.
  EXPECT_EQ(source.Text(), "Src:" + main_text + " /tgtp:" + MetaRouteText(firm, source.FarRoute()) + " /srcp:" +
                               MetaRouteText(model_.Type("Город"), source.NearRoute()));
  // The second near route is scanned but never stored.
  EXPECT_NE(ErrorOf([&] { source.SetRoute(kRouteNear2, CityNameRoute()); }).find("ADestination"), std::string::npos);
  // Destination 5 is refused with an exception naming the same argument. A slot that merely has
  // nothing to scan gets a null scanner instead, as the connection scanner test shows.
  EXPECT_NE(ErrorOf([&] { source.GetScanner(5, 1, 1, nullptr); }).find("ADestination"), std::string::npos);
}

TEST_F(ValueSourcesTest, AGroupingDescribesItsCreationRule) {
  struct Case {
    bool first, second;
    const char* tail;
  } cases[] = {
      {true, true, "[CAN CREATE]"},
      {true, false, "[CREATION LOCKED]"},
      {false, true, "[CAN CREATE = [nil]]"},
  };
  // The first flag is AutoCreateConst, the second AutoCreate. With the constant on, AutoCreate
  // alone decides between can create and locked. With it off, the tail prints a condition, shown
  // as [nil] because none is set.
  for (const Case& c : cases) {
    TVSourceGrouping source;
    source.CreateNew(*Elem("Фирма", "Город", 0), 2);
    // Both flags start true, so each case has to write both of them rather than rely on what
    // CreateNew left.
    EXPECT_TRUE(source.Grouping().AutoCreateConst && source.Grouping().AutoCreate);
    source.Grouping().AutoCreateConst = c.first;
    source.Grouping().AutoCreate = c.second;
    EXPECT_EQ(source.Text(), std::string("Grouping: [nil] key=[nil]") + c.tail);
  }
  TVSourceDirect direct;
  direct.CreateNew(*Elem("Фирма", "Город", 0), 2);
  EXPECT_EQ(direct.Text(), "direct: [nil]");
  TVSourceFunc func;
  func.CreateStd(*Elem("Фирма", "Название", 0), 1, 2);
  EXPECT_EQ(func.Text(), "внешний источник [Функция не определена]");
  // Until an index is set the text says that the function is undefined. Afterwards the same index
  // picks the declaration in SourceDecls() whose caption is shown.
  func.SetFuncIndex(1);
  EXPECT_EQ(func.Text(), "внешний источник " + FuncManager().SourceDecls().GetItem(1)->Caption);
}

TEST_F(ValueSourcesTest, AStandardConnectionOfTheWholeArrayIsArrayMain) {
  struct Case {
    const char* attr;
    int32_t element;
    bool array_main;
  } cases[] = {{"Квартал", 0, true}, {"Квартал", 2, false}, {"Название", 0, false}};
  // AllElements needs both an array attribute and element 0. Квартал with 0 means the whole array,
  // Квартал with 2 means one element, and Название with 0 is not an array, so only the first case
  // sets the flag.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + std::to_string(c.element));
    TVSourceRoute source;
    // The 3 comes back as ParamIndex and the 1 as the entity's FuncKind. Because the two differ,
    // exchanging the arguments would fail the checks below.
    source.CreateStd(*Elem("Фирма", c.attr, c.element), 3, 1);
    EXPECT_EQ(source.Connection().AllElements, c.array_main);
    EXPECT_EQ(source.ParamIndex(), 3);
    EXPECT_EQ(source.Entity()->FuncKind, 1);
    EXPECT_EQ(source.ElemAddr()->Element(), c.element);
    EXPECT_TRUE(source.StdSource());
  }
}

TEST_F(ValueSourcesTest, ANewSourceIsNotDeletedAndAFailedApplyLeavesTheModelAsItWas) {
  TAttr* name = model_.Attr("Фирма", "Название");
  const int32_t sockets = SocketCount(name);
  TVSourceRoute source;
  source.CreateStd(*Elem("Фирма", "Название", 0), 1, 2);
  EXPECT_EQ(ErrorOf([&] { source.Delete(); }), "Попытка уделения несозданного источника");
  // Deleting a source that was never created must not leave an alteration open, since later
  // changes to the structure would then be nested in it.
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
  // No main route: the connection's own check refuses it inside the alteration.
  const std::string error = ErrorOf([&] { TVSourceCustom::ApplySource(source); });
  EXPECT_NE(error, "(no error)");
  // The exception left ApplySource from inside the alteration, so a depth of 0 shows that it was
  // closed on the failure path too.
  EXPECT_EQ(GetMetaStructAlteration()->AlterationDeep(), 0);
  EXPECT_TRUE(source.IsNew());
  // The attribute is looked up again instead of going through name, so the count does not depend
  // on the old pointer surviving the undone alteration.
  EXPECT_EQ(SocketCount(model_.Attr("Фирма", "Название")), sockets);
}

TEST_F(ValueSourcesTest, EachBuilderConfiguresItsScanner) {
  // One row states what a builder should set on its scanner. MinDepth 1 and AllowLists false are
  // common to all rows, so the check tests them directly.
  struct Expected {
    const char* name;
    int32_t start, target;
    uint8_t shapes;
    int32_t depth;
    bool start_elem, no_subtypes;
    std::vector<int32_t> funcs;      // empty: every outgoing functional
    std::vector<int> kinds;          // the condition lists in use, by kind
  };
  auto check = [&](const Expected& e, TRouteScaner& s) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(s.StartType, e.start);
    EXPECT_EQ(s.TargetType, e.target);
    EXPECT_EQ(s.AcceptedShapes, e.shapes);
    EXPECT_EQ(s.MaxDepth, e.depth);
    EXPECT_EQ(s.MinDepth, 1);
    EXPECT_EQ(s.StartElemFlag, e.start_elem);
    EXPECT_EQ(s.NoSubtypes, e.no_subtypes);
    EXPECT_FALSE(s.AllowLists);
    if (e.funcs.empty()) {
      EXPECT_EQ(s.OutFuncs().Mode, ofmAll);
    } else {
      // A failed ASSERT returns from the lambda only. The index reads and the condition checks for
      // this scanner are skipped, and the test goes on with the next one.
      ASSERT_EQ(s.OutFuncs().Mode, ofmList);
      ASSERT_EQ(s.OutFuncs().Count(), static_cast<int32_t>(e.funcs.size()));
      // GetIndex counts from 1 and the vector from 0, so funcs[0] is compared with GetIndex(1).
      // The order matters: for the grouping source, list_equal has to come before the atom
      // equality.
      for (size_t i = 0; i < e.funcs.size(); ++i) EXPECT_EQ(s.OutFuncs().GetIndex(static_cast<int32_t>(i) + 1), e.funcs[i]);
    }
    // Every kind is visited, so a condition list that should not exist fails as well as a missing
    // one. For the direct source, for example, sckDescend must be null.
    for (int kind = 0; kind < kScanCondKinds; ++kind) {
      const bool used = std::find(e.kinds.begin(), e.kinds.end(), kind) != e.kinds.end();
      EXPECT_EQ(s.Conditions(kind) != nullptr, used) << kind;
    }
  };
  const int32_t firm = IDT("Фирма"), city = IDT("Город");
  const int32_t list_equal = FuncManager().EqualityFuncIndex(true, false);

  TVSourceDirect direct;
  direct.CreateNew(*Elem("Фирма", "Город", 0), 2);
  auto direct_scanner = direct.GetScanner(2, nullptr);
  // The target is Город because that is the type of the attribute being filled, and the depth is
  // the 2 passed to GetScanner.
  check({"direct", firm, city, 168, 2, false, false, {AtomEqual()}, {sckEndAttr, sckDescendElem}}, *direct_scanner);
  EXPECT_EQ(direct_scanner->Conditions(sckEndAttr)->HighIndex(), 2);
  EXPECT_TRUE(direct_scanner->Conditions(sckEndAttr)->Items(1)->Negated);
  EXPECT_TRUE(direct_scanner->Conditions(sckDescendElem)->Items(1)->Negated);
  EXPECT_EQ(dynamic_cast<TOMC_AttrIDA*>(direct_scanner->Conditions(sckEndAttr)->Items(1))->Keys,
            (std::set<int32_t>{2, 3, 4}));

  TVSourceGrouping grouping;
  grouping.CreateNew(*Elem("Фирма", "Город", 0), 2);
  auto source_scanner = grouping.GetSourceScanner(2, nullptr);
  check({"grouping source", firm, city, 184, 2, false, false, {list_equal, AtomEqual()},
         {sckEndAttr, sckDescend, sckDescendElem}},
        *source_scanner);
  EXPECT_EQ(source_scanner->Conditions(sckEndAttr)->HighIndex(), 3);
  EXPECT_FALSE(source_scanner->Conditions(sckEndAttr)->Items(1)->Negated);  // unique keys or single values
  EXPECT_TRUE(source_scanner->Conditions(sckDescend)->Items(1)->Negated);
  // The key route depends on the grouping's source route. None has been set here, so the call
  // throws instead of returning an empty tree.
  EXPECT_EQ(ErrorOf([&] { grouping.GetKeyRouteTree(3, nullptr); }), "источник значения не определен");

  TVSourceGrouping array_grouping;
  array_grouping.CreateNew(*Elem("Фирма", "Квартал", 0), 2);
  auto array_scanner = array_grouping.GetSourceScanner(2, nullptr);
  // For the whole of Квартал the scan may start from whole arrays, which the grouping for the
  // single value Город did not allow.
  EXPECT_TRUE(array_scanner->StartElemFlag);
  EXPECT_EQ(array_scanner->Conditions(sckDescendElem), nullptr);  // the whole of an array attribute

  // This builder takes no depth argument, and the row expects depth 1. The target type is that of
  // the attribute passed in, here a string.
  auto open_param = OpenParamScanner(model_.Type("Фирма"), true, *model_.Attr("Фирма", "Название"));
  check({"open parameter", firm, IDT("строка"), 168, 1, true, true,
         {FuncManager().IndexOfClassName("TOutFunc_AtomEqual", fkOutgoing)}, {sckEndAttr}},
        *open_param);
  EXPECT_EQ(dynamic_cast<TOMC_AttrIDA*>(open_param->Conditions(sckEndAttr)->Items(1))->Keys, (std::set<int32_t>{1, 3}));

  std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(model_.Type("Фирма"), model_.IDA("Фирма", "По имени"));
  ASSERT_NE(sorting, nullptr);
  // The sorting belongs to an attribute of Фирма but orders workers, so its key and filter
  // scanners start from Сотрудник.
  const int32_t worker = IDT("Сотрудник");
  // The empty functional list stands for the ofmAll mode. The scanner is a temporary that lives
  // until check returns, which is long enough because check keeps no reference to it.
  check({"sorting key", worker, 1, 172, 1, false, false, {}, {sckEndElem, sckDescend}}, *SortingKeyScanner(*sorting, 1));
  check({"sorting filter", worker, 4, 168, 1, false, false, {}, {sckEndElem, sckDescend}},
        *SortingFilterScanner(*sorting, 1));
  // The key candidates of the sorting: Сотрудник's own values, none of a whole array.
  std::multiset<std::string> keys = Routes(*SortingKeyRouteTree(*sorting, 1), model_.Type("Сотрудник"));
  // The set may hold the same route text for several candidates, so at least one is asked for, not
  // exactly one.
  EXPECT_GE(keys.count("Имя"), 1u);
}

TEST_F(ValueSourcesTest, TheConnectionScannerFollowsTheRouteSlot) {
  TVSourceRoute source;
  source.CreateStd(*Elem("Фирма", "Название", 0), 1, 2);
  auto main = source.GetScanner(kRouteMain, 2, 1, nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->StartType, IDT("Фирма"));
  // A main route may end in a functional that takes parameters, because the other slots exist to
  // supply them. The scanners for near parameters have this switched off.
  EXPECT_TRUE(main->AllowParamFuncs);
  EXPECT_EQ(main->MaxDepth, 2);
  // Parameter routes need a main route, then a functional at its end that declares them.
  for (int destination : {kRouteNear, kRouteNear2, kRouteFar}) EXPECT_EQ(source.GetScanner(destination, 1, 1, nullptr), nullptr);
  source.SetRoute(kRouteMain, CityNameRoute());
  // CityNameRoute ends in the atom equality, which declares no parameters, so all three slots stay
  // without a scanner even with a main route set.
  for (int destination : {kRouteNear, kRouteNear2, kRouteFar}) EXPECT_EQ(source.GetScanner(destination, 1, 1, nullptr), nullptr);
  // With no scanner for the slot there is no tree either; the result is null, not an empty tree.
  EXPECT_EQ(source.GetRouteTree(kRouteNear, 1, 1, nullptr), nullptr);
  // The main scan finds the route set above.
  std::unique_ptr<TMetaRouteTree> tree = source.GetRouteTree(kRouteMain, 2, 1, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_GE(Routes(*tree, model_.Type("Фирма")).count("Город/Название"), 1u);
}

TEST_F(ValueSourcesTest, ParameterRoutesStartWhereTheirFunctionalSaysAndLogWhyThereAreNone) {
  auto index_of = [](const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); };
  // The far parameter's query of the functional made for the attribute at the main route's end.
  auto query = [&](const char* func, TAttr* attr, int32_t& idt, uint8_t& shapes) {
    std::unique_ptr<TFunctional> made = FuncManager().CreateFunc(fkOutgoing, index_of(func), 0, attr);
    auto* out = dynamic_cast<TOutgoingFunc*>(made.get());
    TOutParamInfo info;
    out->FarParamInfo(0, info);
    // An explicit type number wins, then the number of the parameter's type, then 1. Shapes left
    // at 0 become 252. A functional that fills in nothing therefore gives 1 and 252.
    idt = info.IDT != 0 ? info.IDT : info.ParamType != nullptr ? info.ParamType->IDT : 1;
    shapes = info.Shapes != 0 ? info.Shapes : 252;
  };
  // Near parameters: from the type where the main route ends (Город), whole arrays allowed there
  // for the first one only.
  TVSourceRoute near;
  near.CreateStd(*Elem("Фирма", "Название", 0), 1, 2);
  auto main = CityNameRoute();
  // The functional is replaced while the route is still held here, since the move into SetRoute
  // leaves main empty. It is this functional that makes the near slots available.
  main->Last.OutFunc = index_of("TOutFunc_EqualWithKeyAndLogicLocker");
  near.SetRoute(kRouteMain, std::move(main));
  auto first = near.GetScanner(kRouteNear, 1, 1, nullptr);
  auto second = near.GetScanner(kRouteNear2, 1, 1, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The key (the first near parameter) is any single value, the locker (the second) a single
  // logical value.
  EXPECT_EQ(first->TargetType, 1);
  EXPECT_EQ(first->AcceptedShapes, 172);
  EXPECT_EQ(second->TargetType, 4);
  EXPECT_EQ(second->AcceptedShapes, 168);
  for (TRouteScaner* s : {first.get(), second.get()}) {
    EXPECT_EQ(s->StartType, IDT("Город"));
    EXPECT_FALSE(s->AllowLists);
    EXPECT_FALSE(s->AllowParamFuncs);
  }
  EXPECT_TRUE(first->StartElemFlag);
  EXPECT_FALSE(second->StartElemFlag);
  // This functional declares near parameters but no far one. The refusal writes the first of the
  // log lines compared at the end.
  EXPECT_EQ(near.GetScanner(kRouteFar, 1, 1, nullptr), nullptr);
  // A far parameter: from the source's own class.
  TVSourceRoute far;
  far.CreateStd(*Elem("Фирма", "Название", 0), 1, 2);
  far.SetRoute(kRouteMain, TMetaRoute::CreateTo(model_.IDA("Фирма", "Телефоны"), false, index_of("TOutFunc_FAR"), 0));
  auto far_scanner = far.GetScanner(kRouteFar, 2, 1, nullptr);
  ASSERT_NE(far_scanner, nullptr);
  int32_t idt = 0;
  uint8_t shapes = 0;
  // The expected type and shapes are asked of the functional itself, so the test checks that the
  // scanner passes them on and does not fix their values.
  query("TOutFunc_FAR", model_.Attr("Фирма", "Телефоны"), idt, shapes);
  EXPECT_EQ(far_scanner->StartType, IDT("Фирма"));
  EXPECT_EQ(far_scanner->TargetType, idt);
  EXPECT_EQ(far_scanner->AcceptedShapes, shapes);
  EXPECT_EQ(far_scanner->MaxDepth, 2);
  EXPECT_EQ(far.GetScanner(kRouteNear, 1, 1, nullptr), nullptr);
  // No main route at all.
  TVSourceRoute bare;
  bare.CreateStd(*Elem("Фирма", "Название", 0), 1, 2);
  EXPECT_EQ(bare.GetScanner(kRouteNear2, 1, 1, nullptr), nullptr);
  // The three lines match the three refused calls in order: far on near, near on far, and near2 on
  // bare. Moving those calls changes the expected order, and the successful scans must add nothing
  // to this channel.
  EXPECT_EQ(SysLogChannelLines(LogFile(), "omSourceManager"),
            (std::vector<std::string>{"функционалу не требуется определения дальнего параметра",
                                      "функционалу не требуется определения ближнего параметра",
                                      "Основной маршрут не определен"}));
}

// Same base as the fixture above, but the model starts with the tables of orders, their lines and
// clients.
class ListSumTest : public DesignerModelFixture {
protected:
  void SetUp() override {
    DesignerModelFixture::SetUp();
    StartModel(OrderTotalTables());
  }
};

TEST_F(ListSumTest, AListOnTheWayIsOfferedToParametersThatTakeSeveralValues) {
  struct Case {
    TClass func;
    const char* attr;
    bool by_reference, by_list;
  } cases[] = {
      // One value: no list may lie on its way.
      {TInFunc_AnySimpleEqual::StaticClass(), "Итого", true, false},
      {TInFunc_AnySimpleEqualWithoutUnset::StaticClass(), "Итого", true, false},
      // Several values: each line gives one.
      {TInFunc_NumTotalize::StaticClass(), "Итого", true, true},
      {TInFunc_NumAdditive::StaticClass(), "Итого", true, true},
      {TInFunc_AtomMaximum::StaticClass(), "Итого", true, true},
      // A list of values.
      {TInFunc_ListOfValues::StaticClass(), "Суммы", true, true},
  };
  // Both routes looked for have two steps, matching the depth of 2. Клиент/Скидка goes through a
  // single reference and is always offered; Строки/Сумма passes a list and is offered only where
  // several values are accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func->ClassName());
    std::unique_ptr<TVSourceRoute> source = OrderSourceOf(model_, c.attr, c.func);
    std::unique_ptr<TMetaRouteTree> tree = source->GetRouteTree(kRouteMain, 2, 1, nullptr);
    ASSERT_NE(tree, nullptr);
    const std::multiset<std::string> routes = Routes(*tree, model_.Type("Заказ"));
    EXPECT_EQ(routes.count("Клиент/Скидка") != 0, c.by_reference);
    EXPECT_EQ(routes.count("Строки/Сумма") != 0, c.by_list);
  }
}

TEST_F(ListSumTest, ATotalOverTheLinesFollowsEveryChangeOfThem) {
  // The total must be connected before any data is written. If that fails, the test stops here, as
  // the sums below would mean nothing.
  ASSERT_TRUE(SumOrderLines(model_));
  model_.Write({{"o1", "Заказ"},
                {"o2", "Заказ"},
                {"l1", "Строка", {{"Заказ", "@o1"}, {"Сумма", "2"}}},
                {"l2", "Строка", {{"Заказ", "@o1"}, {"Сумма", "3"}}}});
  EXPECT_EQ(model_.Text("o1", "Итого"), "5");
  // Changing a line replaces its share instead of adding to it: 2 + 10 = 12, not 5 + 10 = 15.
  model_.Set("l2", "Сумма", "10");
  EXPECT_EQ(model_.Text("o1", "Итого"), "12");
  model_.Write({{"l3", "Строка", {{"Заказ", "@o1"}, {"Сумма", "1"}}}});
  EXPECT_EQ(model_.Text("o1", "Итого"), "13");
  // A line moved to another order leaves one total and joins the other.
  model_.Set("l1", "Заказ", "@o2");
  // The order held 2 + 10 + 1 = 13. The line moved away carries 2, which leaves 11 here and gives
  // the second order, until now without lines, a total of 2.
  EXPECT_EQ(model_.Text("o1", "Итого"), "11");
  EXPECT_EQ(model_.Text("o2", "Итого"), "2");
}

}  // namespace
}  // namespace qx::test
