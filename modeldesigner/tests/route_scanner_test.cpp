// The route scanner over the designer's model with the registry's own outgoing functionals: the
// depth bounds and their markers, the elements of arrays and the whole-array rule, the candidate
// set, the conditions and their lists, cycles, the path restriction, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "foundation/cells/errors.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "modeldesigner/tests/scanner_support.h"

namespace qx::test {
namespace {

using Lines = std::multiset<std::string>;

class RouteScannerTest : public DesignerModelFixture {
protected:
  void SetUp() override {
    DesignerModelFixture::SetUp();
    StartModel();
  }
  // A scanner from the class to any type of any shape, only the atom equality a candidate.
  std::unique_ptr<TRouteScaner> Scanner(const std::string& start, int32_t max_depth) {
    auto scanner = std::make_unique<TRouteScaner>();
    scanner->StartType = IDT(start);
    scanner->TargetType = 1;
    scanner->AcceptedShapes = 252;
    scanner->MaxDepth = max_depth;
    scanner->OutFuncs().Mode = ofmList;
    scanner->OutFuncs().Add(AtomEqual());
    return scanner;
  }
  Lines Scan(TRouteScaner& scanner, const std::string& start) {
    std::unique_ptr<TMetaRouteTree> tree = scanner.ScanTree();
    EXPECT_EQ(scanner.Tree(), nullptr);  // handed over
    return Routes(*tree, model_.Type(start));
  }
  // Only the attribute of the class at the first level.
  static void OnlyAttr(TRouteScaner& scanner, int32_t idt, int32_t ida) {
    scanner.AddCondition(sckFirstLevel, std::make_unique<TOMC_AttrIsEqual>(TAttrAddr::CreateFromKeys(idt, ida)),
                         cndAnd, false);
  }
};

TEST_F(RouteScannerTest, TheDepthBoundEndsEachReferenceInADepthMarker) {
  struct Case {
    int32_t max_depth;
    Lines present;
    Lines absent;
  } cases[] = {
      // Only the start class's own attributes end routes; each reference is a step holding only
      // a depth marker.
      {1, {"Название", "Квартал[1]", "Город/#", "Адрес/#", "суперобъект/#"}, {"Город/Название", "Адрес/Улица"}},
      // One level deeper: the referenced classes' ends, and markers below their references.
      {2, {"Название", "Город/Название", "Адрес/Улица", "Адрес/Владелец/#", "Город/суперобъект/#"},
       {"Город/#", "Адрес/#", "Адрес/Владелец/Название"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_depth);
    auto scanner = Scanner("Фирма", c.max_depth);
    Lines routes = Scan(*scanner, "Фирма");
    for (const std::string& line : c.present) EXPECT_EQ(routes.count(line), 1u) << line;
    for (const std::string& line : c.absent) EXPECT_EQ(routes.count(line), 0u) << line;
    // Lists are not passed without AllowLists; every step leads somewhere.
    for (const std::string& line : routes) {
      EXPECT_EQ(line.find("Сотрудники/"), std::string::npos) << line;
      EXPECT_NE(line.back(), '/') << line;
    }
  }
}

TEST_F(RouteScannerTest, AnArrayEndsInItsElementsAndAsAWholeOnlyWhereThatIsAllowed) {
  const int32_t ida = model_.IDA("Фирма", "Квартал");
  struct Case {
    const char* name;
    bool start_elem_flag, allow_lists, no_elements, negate_array_main;
    Lines expected;
  } cases[] = {
      {"plain", false, false, false, false, {"Квартал[1]", "Квартал[2]", "Квартал[3]"}},
      {"element flag", true, false, false, false, {"Квартал(PA)", "Квартал[1]", "Квартал[2]", "Квартал[3]"}},
      {"lists allowed", false, true, false, false, {"Квартал(PA)", "Квартал[1]", "Квартал[2]", "Квартал[3]"}},
      {"no elements", false, false, true, false, {"Квартал[1]", "Квартал[2]", "Квартал[3]"}},
      {"no elements, element flag", true, false, true, false, {"Квартал(PA)", "Квартал[1]", "Квартал[2]", "Квартал[3]"}},
      {"whole array refused", true, true, false, true, {"Квартал[1]", "Квартал[2]", "Квартал[3]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scanner = Scanner("Фирма", 1);
    scanner->StartElemFlag = c.start_elem_flag;
    scanner->AllowLists = c.allow_lists;
    scanner->NoElements = c.no_elements;
    OnlyAttr(*scanner, IDT("Фирма"), ida);
    if (c.negate_array_main)
      scanner->AddCondition(sckEndElem, std::make_unique<TOMC_ElemIsArrayMain>(), cndAnd, true);
    EXPECT_EQ(Scan(*scanner, "Фирма"), c.expected);
  }
}

TEST_F(RouteScannerTest, TheCandidateSetDecidesTheFunctionalsAtTheEnds) {
  auto collect = [](const TMetaRouteTree& node, std::set<int32_t>& funcs, auto& self) -> void {
    for (int32_t i = 1; i <= node.ChildCount(); ++i) {
      if (const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(node.Child(i)->Unit())) {
        if (end->IDA != 0) funcs.insert(end->OutFunc);
      } else {
        self(*node.Child(i), funcs, self);
      }
    }
  };
  // Only the equality: exactly it at every end.
  auto only = Scanner("Фирма", 2);
  std::set<int32_t> funcs;
  collect(*only->ScanTree(), funcs, collect);
  EXPECT_EQ(funcs, std::set<int32_t>{AtomEqual()});
  // Every functional of the registry: more of them, the equality among them, none of the class
  // bases or placeholder positions.
  auto all = Scanner("Фирма", 1);
  all->OutFuncs().Mode = ofmAll;
  funcs.clear();
  collect(*all->ScanTree(), funcs, collect);
  EXPECT_GT(funcs.size(), 1u);
  EXPECT_EQ(funcs.count(AtomEqual()), 1u);
  for (int32_t index : funcs) {
    const auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(index));
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(OutFuncScanFlags(*decl) & 5, 0) << decl->RegName;
  }
  // None at all.
  auto none = Scanner("Фирма", 1);
  none->OutFuncs().Mode = ofmNone;
  Lines routes = Scan(*none, "Фирма");
  for (const std::string& line : routes) EXPECT_EQ(line.back(), '#') << line;
}

TEST_F(RouteScannerTest, AClassThatReferencesItselfEndsAtTheDepthBound) {
  auto scanner = Scanner("Отдел", 3);
  Lines routes = Scan(*scanner, "Отдел");
  const std::string parent = AttrLabel(model_.Attr("Отдел", "Родитель"));
  // Three classes visited, then the marker; the reference itself ends at depth 3.
  EXPECT_EQ(routes.count(parent + "/" + parent + "/" + parent + "/#"), 1u);
  EXPECT_EQ(routes.count(parent + "/" + parent + "/" + parent), 1u);
  for (const std::string& line : routes) EXPECT_LE(std::count(line.begin(), line.end(), '/'), 3) << line;
}

TEST_F(RouteScannerTest, ConditionsOfEachListAndThePathRestrictionNarrowTheSearch) {
  const int32_t firm = IDT("Фирма");
  // No descent but through the embedding.
  auto embedding = Scanner("Фирма", 2);
  embedding->AddCondition(sckDescend, std::make_unique<TOMC_AttrIsEmbedding>(), cndAnd, false);
  Lines routes = Scan(*embedding, "Фирма");
  EXPECT_EQ(routes.count("Адрес/Улица"), 1u);
  EXPECT_EQ(routes.count("Город/Название"), 0u);
  // No route ends at the system attributes; conditions of one kind must all hold.
  auto system = Scanner("Фирма", 1);
  system->AddCondition(sckEndAttr, TOMC_AttrIDA::CreateFromKeys(1, 2, 3, 4), cndAnd, true);
  system->AddCondition(sckEndAttr, std::make_unique<TOMC_AttrIsEqual>(TAttrAddr::CreateFromKeys(firm, model_.IDA("Фирма", "Название"))), cndAnd, true);
  routes = Scan(*system, "Фирма");
  for (const char* gone : {"Тип", "Удален", "Объект", "суперобъект", "Название"}) EXPECT_EQ(routes.count(gone), 0u) << gone;
  EXPECT_EQ(routes.count("Квартал[1]"), 1u);
  // A path of one step through Адрес, counterpart element 0: only that descent.
  auto path = Scanner("Фирма", 2);
  path->Path = std::make_unique<TAtomPath>();
  path->Path->AddStepOf(static_cast<uint32_t>(model_.IDA("Фирма", "Адрес")), 0);
  routes = Scan(*path, "Фирма");
  EXPECT_EQ(routes.count("Адрес/Улица"), 1u);
  EXPECT_EQ(routes.count("Город/Название"), 0u);
  EXPECT_EQ(routes.count("Название"), 1u);  // route ends at the first level stay
}

TEST_F(RouteScannerTest, KeysSetsListsAndTheirErrors) {
  EXPECT_EQ(TOMC_AttrIDA::CreateFromKeys(2, 0, 4, 3)->Keys, (std::set<int32_t>{2, 3, 4}));
  const int32_t keys[] = {0, 7, 7, 5};
  EXPECT_EQ(TOMC_AttrIDA::CreateFromArray(keys)->Keys, (std::set<int32_t>{5, 7}));

  TRouteScaner scanner;
  EXPECT_EQ(scanner.OutFuncs().Mode, ofmAll);
  EXPECT_EQ(scanner.OutFuncs().Count(), FuncManager().OutgoingDecls().Count());
  for (int kind : {8, -1}) {
    try {
      scanner.AddCondition(kind, std::make_unique<TOMC_AttrIsList>(), cndAnd, false);
      ADD_FAILURE() << kind;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("AKind"), std::string::npos) << e.what();
    }
  }
  scanner.AddCondition(sckDescend, std::make_unique<TOMC_AttrIsList>(), cndAnd, true);
  scanner.AddCondition(sckDescend, std::make_unique<TOMC_AttrIsEmbedding>(), cndOr, false);
  ASSERT_NE(scanner.Conditions(sckDescend), nullptr);
  EXPECT_EQ(scanner.Conditions(sckDescend)->HighIndex(), 2);
  EXPECT_EQ(scanner.Conditions(sckDescend)->Operation, cndAnd);  // the first use decides the mode
  EXPECT_TRUE(scanner.Conditions(sckDescend)->Items(1)->Negated);
  EXPECT_EQ(scanner.Conditions(sckEndAttr), nullptr);

  TOutFuncSet set;
  set.Mode = ofmNone;
  EXPECT_EQ(set.Count(), 0);
  try {
    set.GetIndex(1);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Mode = ofmNone");
  }
  set.Mode = 7;
  EXPECT_THROW(set.Count(), std::exception);
  set.Mode = ofmList;
  set.Add(AtomEqual());
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.GetDecl(1)->RegIndex, AtomEqual());
}

TEST_F(RouteScannerTest, TheAddressConditionsAnswerForTheModel) {
  const int32_t firm = IDT("Фирма");
  auto addr = [&](const char* name, int32_t element) { return TElemAddr::Create(firm, model_.IDA("Фирма", name), element); };
  TOMC_AttrIsList is_list;
  TOMC_AttrIsUniqueKey_ListOnly unique;
  TOMC_AttrIsEmbedding embedding;
  TOMC_ElemIsArrayMain array_main;
  TOMC_AttrIsEqual same(TAttrAddr::CreateFromKeys(firm, model_.IDA("Фирма", "Квартал")));
  EXPECT_TRUE(is_list.Check(addr("Телефоны", 0).get()));
  EXPECT_FALSE(is_list.Check(addr("Название", 0).get()));
  EXPECT_TRUE(unique.Check(addr("Название", 0).get()));
  EXPECT_FALSE(unique.Check(addr("Телефоны", 0).get()));
  EXPECT_TRUE(embedding.Check(addr("Адрес", 0).get()));
  EXPECT_FALSE(embedding.Check(addr("Город", 0).get()));
  EXPECT_TRUE(array_main.Check(addr("Квартал", 0).get()));
  EXPECT_FALSE(array_main.Check(addr("Квартал", 2).get()));
  EXPECT_FALSE(array_main.Check(addr("Название", 0).get()));
  EXPECT_TRUE(same.Check(addr("Квартал", 2).get()));  // the element is not compared
  EXPECT_FALSE(same.Check(addr("Название", 0).get()));
  TOMC_AttrIsEqual copy;
  copy.Assign(same);
  EXPECT_TRUE(copy.Check(addr("Квартал", 0).get()));
  TObject other;
  EXPECT_FALSE(same.Check(&other));
  EXPECT_FALSE(array_main.Check(TAttrAddr::CreateFromKeys(firm, model_.IDA("Фирма", "Квартал")).get()));
}

// The designer's model with a subclass of Фирма that has an attribute of its own.
class RouteScannerSubtypesTest : public DesignerModelFixture {
protected:
  void SetUp() override {
    DesignerModelFixture::SetUp();
    TModelTables tables = DesignerModelTables();
    tables.Classes.push_back({"Филиал", "Фирма"});
    tables.Attrs.push_back({"Филиал", "Код", "строка"});
    StartModel(tables);
  }
};

TEST_F(RouteScannerSubtypesTest, AStepIntoAClassAddsTheStepsIntoItsDescendantsUnlessTold) {
  for (bool no_subtypes : {false, true}) {
    SCOPED_TRACE(no_subtypes);
    TRouteScaner scanner;
    scanner.StartType = IDT("Сотрудник");
    scanner.TargetType = 1;
    scanner.AcceptedShapes = 252;
    scanner.MaxDepth = 2;
    scanner.NoSubtypes = no_subtypes;
    scanner.OutFuncs().Mode = ofmList;
    scanner.OutFuncs().Add(AtomEqual());
    Lines routes = Routes(*scanner.ScanTree(), model_.Type("Сотрудник"));
    EXPECT_EQ(routes.count("Фирма/Название"), 1u);
    EXPECT_EQ(routes.count("Фирма as Филиал/Код"), no_subtypes ? 0u : 1u);
    EXPECT_EQ(routes.count("Фирма as Филиал/Название"), no_subtypes ? 0u : 1u);
    EXPECT_EQ(routes.count("Фирма/Код"), 0u);
  }
}

}  // namespace
}  // namespace qx::test
