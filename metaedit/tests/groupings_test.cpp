// Groupings: an item's reference to its group found in its store's sorted list of groups by the
// item's group code. The parameter-5 connection with the key as its target parameter, the switch
// of automatic creation on parameter 6, the back connections that give a new group its store (C1)
// and its code (C2), the refusals, and the conversion of groupings of the older layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/tests/test_support.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/tests/catalog_model.h"

namespace qx::testing {
namespace {

class GroupingsTest : public CatalogTest {
protected:
  void SetUp() override {
    CatalogTest::SetUp();
    by_code_ = NewSorting(store_, groups_, code_, 0)->SortAttrLive()->IDA;
  }

  // Товар → Склад → the store's groups by code.
  std::unique_ptr<TMetaRoute> GroupRoute() const {
    auto route = TMetaRoute::CreateTo(by_code_, false, 0, 0);
    route->Path.AddNew(item_store_, 0, false, 0, 0, false, 0);
    return route;
  }

  std::unique_ptr<TGrouping> NewGrouping(bool auto_const, bool auto_create) {
    auto grouping = TVirtualMeta::CreateWithState<TGrouping>(true);
    grouping->Target = TElemAddr::Create(item_->IDT, item_group_, 0);
    grouping->FuncKind = 2;
    grouping->GroupRoute = GroupRoute();
    grouping->KeyRoute = TMetaRoute::CreateTo(item_code_, false, 0, 0);
    grouping->AutoCreateConst = auto_const;
    grouping->AutoCreate = auto_create;
    if (!auto_const) grouping->AutoCreateRoute = TMetaRoute::CreateTo(active_, false, 0, 0);
    return grouping;
  }

  std::unique_ptr<TGrouping> ReadBack(const TGrouping& built) { return TGrouping::CreateFromSocket(*built.SocketAddr); }

  static void ExpectSameRoute(const TMetaRoute* a, const TMetaRoute* b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) return;
    EXPECT_TRUE(a->Last.Equals(b->Last, true));  // a default end functional is filled in
    ASSERT_EQ(a->Path.Count(), b->Path.Count());
    for (int32_t i = 1; i <= a->Path.Count(); ++i) EXPECT_EQ(a->Path.Items(i)->IDA, b->Path.Items(i)->IDA);
  }

  int32_t by_code_ = 0;  // Склад's sorting of its groups by "Код"
};

TEST_F(GroupingsTest, WithParameterSixAbsentCreationIsOnAndBothBackConnectionsAreBuilt) {
  std::unique_ptr<TGrouping> made = NewGrouping(true, true);
  made->Apply();
  EXPECT_EQ(made->AutoCreateSocket(), 0);
  std::unique_ptr<TGrouping> read = ReadBack(*made);
  EXPECT_TRUE(read->AutoCreateConst);
  EXPECT_TRUE(read->AutoCreate);
  EXPECT_EQ(read->AutoCreateRoute, nullptr);
  ExpectSameRoute(read->KeyRoute.get(), made->KeyRoute.get());
  ASSERT_NE(read->GroupRoute, nullptr);
  EXPECT_EQ(read->GroupRoute->Last.IDA, by_code_);
  EXPECT_EQ(read->GroupRoute->Last.OutFunc, OutFunc("TOutFunc_FAR"));
  EXPECT_EQ(read->GroupRoute->ActiveSteps, 1);
  EXPECT_EQ(read->GroupKeyAttr(), Attr(group_, code_));
  TAttr* end = nullptr;
  EXPECT_EQ(read->GroupEnd(end), store_);
  EXPECT_EQ(end, Attr(store_, by_code_));

  // C1 gives a new group its store, read from the item over the group's list of items.
  const TSocket* c1 = FirstFed(Attr(group_, group_store_), 3);
  ASSERT_NE(c1, nullptr);
  std::unique_ptr<TMetaRoute> c1_route = Constructor().RouteOnLink(group_->IDT, *c1, 0);
  ASSERT_EQ(c1_route->Path.Count(), 1);
  EXPECT_EQ(c1_route->Path.Items(1)->IDA, group_items_);
  EXPECT_EQ(c1_route->Last.IDA, item_store_);
  // C2 gives it the item's code, and the plain key takes the value back.
  const TAttr* code = Attr(group_, code_);
  EXPECT_EQ(FuncRegIndex(code->CalcFunc()), InFunc("TInFunc_AtomBack"));
  const TSocket* c2 = FirstFed(code, 1);
  ASSERT_NE(c2, nullptr);
  std::unique_ptr<TMetaRoute> c2_route = Constructor().RouteOnLink(group_->IDT, *c2, 0);
  ASSERT_EQ(c2_route->Path.Count(), 1);
  EXPECT_EQ(c2_route->Path.Items(1)->IDA, group_items_);
  EXPECT_EQ(c2_route->Last.IDA, item_code_);
  Commit();
}

TEST_F(GroupingsTest, WithCreationOffTheFalseConstantFeedsParameterSixAndNoBackConnectionIsBuilt) {
  const int32_t code_func = FuncRegIndex(Attr(group_, code_)->CalcFunc());
  std::unique_ptr<TGrouping> made = NewGrouping(true, false);
  made->Apply();
  const TSocket* switch_socket = SocketOfAttr(Attr(item_, item_group_), made->AutoCreateSocket());
  ASSERT_NE(switch_socket, nullptr);
  EXPECT_TRUE(switch_socket->IsConstant());
  const auto* source = dynamic_cast<const TFuncEx*>(switch_socket->SrcFunc());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(StoredFuncClassName(source), "TAtomConstSourceFunc");
  EXPECT_EQ(source->GetProperty(1)->GetText(), AtomFalse()->GetText());
  std::unique_ptr<TGrouping> read = ReadBack(*made);
  EXPECT_TRUE(read->AutoCreateConst);
  EXPECT_FALSE(read->AutoCreate);
  EXPECT_EQ(CountFed(Attr(group_, group_store_), 3), 0);
  EXPECT_EQ(CountFed(Attr(group_, code_), 1), 0);
  EXPECT_EQ(FuncRegIndex(Attr(group_, code_)->CalcFunc()), code_func);
  Commit();
}

TEST_F(GroupingsTest, ASwitchConnectionIsReadBackAsItsRoute) {
  std::unique_ptr<TGrouping> made = NewGrouping(false, false);
  made->Apply();
  std::unique_ptr<TGrouping> read = ReadBack(*made);
  EXPECT_FALSE(read->AutoCreateConst);
  ASSERT_NE(read->AutoCreateRoute, nullptr);
  EXPECT_EQ(read->AutoCreateRoute->Last.IDA, active_);
  EXPECT_EQ(CountFed(Attr(group_, group_store_), 3), 1);
}

TEST_F(GroupingsTest, AComputedKeyRefusesAutomaticCreation) {
  std::unique_ptr<TVAttr> code = BoundAttr(group_, code_);
  code->Props().CalcFunc().Index = InFunc("TInFunc_StrFormat");
  code->Apply();
  ExpectRefused([&] { NewGrouping(true, true)->Apply(); },
                "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый атрибут. Варианты: "
                "снимите функционал / постройте группировку без автосоздания / измените схему метаданных");
  // Without automatic creation the key is not touched.
  NewGrouping(true, false)->Apply();
  EXPECT_EQ(FuncRegIndex(Attr(group_, code_)->CalcFunc()), InFunc("TInFunc_StrFormat"));
}

TEST_F(GroupingsTest, BoundAndOldGroupingsDoNotBuild) {
  std::unique_ptr<TGrouping> made = NewGrouping(true, false);
  made->Apply();
  std::unique_ptr<TGrouping> bound = ReadBack(*made);
  ExpectQX([&] { bound->Build(); }, "пока модификация не допустима");
  std::unique_ptr<TGroupingVersion_Zero> old = TGroupingVersion_Zero::CreateFromSocket(*made->SocketAddr);
  ExpectQX([&] { old->Build(); }, "старая версия, создание не поддерживается");
}

TEST_F(GroupingsTest, ABoundGroupingIsNeverModifiedButDeletedAndBuiltAnew) {
  std::unique_ptr<TGrouping> made = NewGrouping(true, true);
  made->Apply();
  const int32_t old_ids = made->SocketAddr->SocketKey();
  std::unique_ptr<TGrouping> bound = ReadBack(*made);
  EXPECT_FALSE(bound->SupportsModify());
  EXPECT_TRUE(bound->SupportsRecreate());
  bound->AutoCreate = false;
  bound->Apply();
  const TAttr* target = Attr(item_, item_group_);
  const TSocket* old_socket = SocketOfAttr(target, old_ids);
  EXPECT_TRUE(old_socket == nullptr || old_socket->Deleted);
  ASSERT_EQ(CountFed(target, 5), 1);
  EXPECT_NE(FirstFed(target, 5)->IDS, old_ids);
  std::unique_ptr<TGrouping> read = ReadBack(*bound);
  EXPECT_FALSE(read->AutoCreate);
  ExpectSameRoute(read->GroupRoute.get(), made->GroupRoute.get());
  ExpectSameRoute(read->KeyRoute.get(), made->KeyRoute.get());
  // The old back connections went with the old grouping; without creation none is built again.
  EXPECT_EQ(CountFed(Attr(group_, group_store_), 3), 0);
  Commit();
}

TEST_F(GroupingsTest, AGroupRouteWithoutAStepOtherThanEmbeddingsHasNoSourceForTheBackConnection) {
  // The store's main group, found among the store's own groups: the route has no step at all.
  int32_t main_of = 0;
  const int32_t main_group = Relate(store_, group_, "Главная группа", "Главная для", main_of);
  auto grouping = TVirtualMeta::CreateWithState<TGrouping>(true);
  grouping->Target = TElemAddr::Create(store_->IDT, main_group, 0);
  grouping->GroupRoute = TMetaRoute::CreateTo(by_code_, false, 0, 0);
  grouping->KeyRoute = TMetaRoute::CreateTo(store_->ObjectAttr()->IDA, false, 0, 0);
  ExpectRefused([&] { grouping->Apply(); }, "источник значения для Back соединения не найден");
}

TEST_F(GroupingsTest, AVersionZeroGroupingIsConvertedOnceWithTheSameRoutes) {
  // The older layout: the group route on parameter 5, the key route on a connection of its own on
  // parameter 7.
  auto group = TVirtualMeta::CreateWithState<TConnection>(true);
  group->JudgeCompatibility = false;
  group->Target = TElemAddr::Create(item_->IDT, item_group_, 0);
  group->ParamNo = 5;
  group->Activity = 1;
  group->SourceRoute = GroupRoute();
  group->Apply();
  auto key = TVirtualMeta::CreateWithState<TConnection>(true);
  key->JudgeCompatibility = false;
  key->Target = TElemAddr::Create(item_->IDT, item_group_, 0);
  key->ParamNo = 7;
  key->Activity = 2;
  key->SourceRoute = TMetaRoute::CreateTo(item_code_, false, 0, 0);
  key->Apply();
  std::unique_ptr<TGroupingVersion_Zero> old = TGroupingVersion_Zero::CreateFromSocket(*group->SocketAddr);
  ASSERT_NE(old->KeyRoute, nullptr);
  EXPECT_EQ(old->KeyRoute->Last.IDA, item_code_);

  ConvertVersionZeroGroupings();
  ConvertVersionZeroGroupings();
  const TAttr* target = Attr(item_, item_group_);
  EXPECT_TRUE(group->LiveSocket() == nullptr || group->LiveSocket()->Deleted);
  ASSERT_EQ(CountFed(target, 5), 1);
  TSocket* converted = FirstFed(target, 5);
  std::unique_ptr<TGrouping> read =
      TGrouping::CreateFromSocket(*TSocketAddr::Create(item_->IDT, item_group_, converted->IDS));
  ExpectSameRoute(read->GroupRoute.get(), old->GroupRoute.get());
  ExpectSameRoute(read->KeyRoute.get(), old->KeyRoute.get());
  EXPECT_TRUE(read->AutoCreate);
  EXPECT_EQ(CountFed(Attr(group_, group_store_), 3), 1);
  Commit();
}

}  // namespace
}  // namespace qx::testing
