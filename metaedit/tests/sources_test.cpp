// Value sources: the kind of source a socket carries, the constant source functional, the two
// connections of a direct reference and its recreation, the walk along a transport chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/constructor/sockets.h"
#include "metaedit/constructor/sources.h"
#include "metaedit/tests/related_model.h"

namespace qx::testing {

namespace {

// The model is a triangle of classes: an order has a deal, a deal has a client, and an order has a
// client of its own. A direct reference fills the order's client along the route order, deal,
// client. Applying it builds two connections: one feeds parameter 2 of the order's client, the
// other, the far rule, feeds parameter 4 of the order's deal. The tests find these sockets by
// parameter number with Feeds, then reopen them through SourceForSocket or Reload and compare the
// stored routes. Other tests cover how a socket's kind decides the source class, the constant
// source, and the step by step walk of a chain.
class SourcesTest : public RelatedModelTest {
protected:
  // The base class sets up first, because Constructor() and StandardClass() are used straight
  // after it.
  void SetUp() override {
    RelatedModelTest::SetUp();
    TMetaConstructor& c = Constructor();
    order_ = c.NewTypeCopy("Заказ", tkcClass, StandardClass()->IDT)->LiveType();
    deal_ = c.NewTypeCopy("Сделка", tkcClass, StandardClass()->IDT)->LiveType();
    client_ = c.NewTypeCopy("Клиент", tkcClass, StandardClass()->IDT)->LiveType();
    // The call returns the end that lies on its first type, here the order's reference to its
    // deal. The other end, the deal's list of orders, is reached with OppositeAttrID.
    order_deal_ = c.CreateRelationGet(order_->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "заказы", "сделка", deal_->IDT)->IDA;
    deal_client_ =
        c.CreateRelationGet(deal_->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "сделки", "клиент", client_->IDT)->IDA;
    order_client_ =
        c.CreateRelationGet(order_->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "заказы клиента", "клиент", client_->IDT)->IDA;
  }

  // The order's client taken from the client of the order's deal.
  std::unique_ptr<TDirect> NewDirect() const {
    // The state true makes a new source, one that Apply builds. The state false, used further
    // down, opens one that already exists and needs a SocketAddr and Reload.
    auto direct = TVirtualMeta::CreateWithState<TDirect>(true);
    direct->Target = TElemAddr::Create(order_->IDT, order_client_, 0);
    // This is the value Feeds looks for in Code2: the socket feeds the attribute's main
    // functional.
    direct->FuncKind = 2;
    // CreateTo sets the attribute the route ends on, and Path holds the steps before it. The route
    // order, deal, client thus has order_deal_ as its one step and deal_client_ as Last.
    direct->Route = TMetaRoute::CreateTo(deal_client_, false, 0, 0);
    direct->Route->Path.AddNew(order_deal_, 0, false, 0, 0, false, 0);
    return direct;
  }
  // The live incoming main sockets of the attribute that feed parameter ParamNo of its main
  // functional.
  static std::vector<int32_t> Feeds(const TType* type, int32_t ida, int32_t param_no) {
    // Socket numbers start at 1. A slot may be empty, and a deleted socket keeps its slot with the
    // Deleted mark, so both have to be filtered out before the kind and parameter are compared.
    std::vector<int32_t> found;
    const TAttr* attr = AttrOfType(type, ida);
    for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      const TSocket* s = SocketAt(type, ida, ids);
      if (s != nullptr && !s->Deleted && s->Kind == skMain && s->Vector == svIn && s->Code2 == 2 &&
          s->Code1 == param_no)
        found.push_back(ids);
    }
    return found;
  }
  // Takes the address of a socket by its number alone; it does not check that the socket exists.
  static std::unique_ptr<TSocketAddr> AddrOf(const TType* type, int32_t ida, int32_t ids) {
    return TSocketAddr::Create(type->IDT, ida, ids);
  }

  TType* order_ = nullptr;
  TType* deal_ = nullptr;
  TType* client_ = nullptr;
  int32_t order_deal_ = 0;    // the order's deal
  int32_t deal_client_ = 0;   // the deal's client
  int32_t order_client_ = 0;  // the order's client, a TInFunc_Direct
};

// The choice rests on three things: the socket's kind, its direction, and for an incoming main
// socket the parameter number together with the attribute's main functional.
TEST_F(SourcesTest, TheSocketTellsWhichKindOfSourceItCarries) {
  TMetaConstructor& c = Constructor();
  struct TCase {
    const char* What;
    uint8_t Kind;
    uint8_t Vector;
    int32_t ParamNo;
    TClass Opened;  // nil: refused
  };
  // The first three rows differ in the parameter number alone: on the same attribute 5 opens a
  // grouping, 2 a direct reference and 1 an ordinary connection.
  const TCase cases[] = {
      {"parameter 5 of TInFunc_Direct", skMain, svIn, 5, TGrouping::StaticClass()},
      {"parameter 2 of TInFunc_Direct", skMain, svIn, 2, TDirect::StaticClass()},
      {"parameter 1 of TInFunc_Direct", skMain, svIn, 1, TConnection::StaticClass()},
      {"a constant socket", skConstant, svIn, 1, constructor::TSourceFunc::StaticClass()},
      {"an outgoing main socket", skMain, svOut, 1, nullptr},
      {"a get transport", skTrpGet, svOut, 0, nullptr},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.What);
    // A bare socket with no chain behind it is enough here, because the class of the source is
    // read off the socket and its attribute. Sockets of earlier rows stay on the attribute, so the
    // number is taken from the call and not assumed.
    const int32_t ids =
        c.CreateSocketSlot(order_->IDT, order_client_, *NewSocketProps(k.Kind, k.Vector, 2, k.ParamNo))->SocketKey();
    if (k.Opened == nullptr) {
      ExpectQX([&] { c.SourceForSocket(*AddrOf(order_, order_client_, ids)); }, "сокет не является сокетом источника");
      continue;
    }
    std::unique_ptr<TCustomSource> source = c.SourceForSocket(*AddrOf(order_, order_client_, ids));
    // This compares the exact class. A cast would also accept a descendant and could hide a wrong
    // choice.
    EXPECT_EQ(ClassTypeOf(source.get()), k.Opened);
    EXPECT_FALSE(source->IsNew);
    EXPECT_EQ(source->SocketAddr->SocketKey(), ids);
    EXPECT_EQ(source->Target->AttrKey(), order_client_);
  }
  // On an attribute whose main functional is another, parameter 2 is an ordinary connection.
  const int32_t on_list = c.CreateSocketSlot(deal_->IDT, c.OppositeAttrID(order_, order_deal_),
                                             *NewSocketProps(skMain, svIn, 2, 2))
                              ->SocketKey();
  EXPECT_EQ(ClassTypeOf(c.SourceForSocket(*AddrOf(deal_, c.OppositeAttrID(order_, order_deal_), on_list)).get()),
            TConnection::StaticClass());
}

TEST_F(SourcesTest, AConstantSourceHoldsItsFunctionalWithItsDefaultsAndReadsBack) {
  TMetaConstructor& c = Constructor();
  std::unique_ptr<TVAttr> fed = NewAttr(order_, "код", Type(kIDTString));
  // A copy whose class is not built: the constant is not judged against it.
  fed->Props().CalcFunc().Index = FuncManager().IndexOfClassName("TInFunc_AnySimpleEqual", fkIncoming);
  fed->Apply();
  const int32_t ida = fed->Attr()->AttrKey();
  // A constant needs no route: its target, functional kind and parameter number say what it feeds,
  // and its functional supplies the value.
  auto constant = TVirtualMeta::CreateWithState<constructor::TSourceFunc>(true);
  const int32_t index = FuncManager().IndexOfClassName("TAtomConstSourceFunc", fkSource);
  ASSERT_NE(index, 0);
  // Choosing the functional brings its parameter list with it, here one value that starts as empty
  // text. The value is therefore set after this call.
  constant->SetFuncIndex(index);
  ASSERT_EQ(constant->Func().Count(), 1);
  EXPECT_EQ(constant->Func().Values(1)->GetText(), "");
  constant->Func().Values(1)->SetText("семь");
  constant->Target = TElemAddr::Create(order_->IDT, ida, 0);
  constant->FuncKind = 2;
  constant->ParamNo = 1;
  constant->Apply();
  // Apply fills in SocketAddr, and everything below finds the new socket through it.
  ASSERT_NE(constant->SocketAddr, nullptr);
  const TSocket* socket = constant->LiveSocket();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->Kind, skConstant);
  EXPECT_EQ(socket->Vector, svIn);
  EXPECT_FALSE(socket->Flag(kSocketSBit));

  // Reading through a newly opened source shows that the text and the numbers were stored in the
  // socket, not just kept in the object that wrote them.
  std::unique_ptr<TCustomSource> opened = c.SourceForSocket(*constant->SocketAddr);
  auto* read = dynamic_cast<constructor::TSourceFunc*>(opened.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Func().Index, index);
  ASSERT_EQ(read->Func().Count(), 1);
  EXPECT_EQ(read->Func().Values(1)->GetText(), "семь");
  EXPECT_EQ(read->ParamNo, 1);
  EXPECT_EQ(read->FuncKind, 2);

  // Deletion marks the socket and leaves it in its slot, which is why SocketAt can still return it
  // to be checked.
  c.DeleteSourceAt(*constant->SocketAddr);
  EXPECT_TRUE(SocketAt(order_, ida, constant->SocketAddr->SocketKey())->Deleted);
}

TEST_F(SourcesTest, ADirectReferenceBuildsItsConnectionAndTheFarRuleBackConnection) {
  TMetaConstructor& c = Constructor();
  std::unique_ptr<TDirect> direct = NewDirect();
  direct->Apply();
  ASSERT_NE(direct->SocketAddr, nullptr);
  // Comparing whole vectors also proves that there is exactly one such socket, and that it is the
  // one the source reports.
  EXPECT_EQ(Feeds(order_, order_client_, 2), std::vector<int32_t>{direct->SocketAddr->SocketKey()});

  // The direct connection: the route as given, every step active.
  std::unique_ptr<TCustomSource> opened = c.SourceForSocket(*direct->SocketAddr);
  auto* read = dynamic_cast<TDirect*>(opened.get());
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->Route, nullptr);
  // One step, not two: deal_client_ is the route's Last and does not count as part of Path.
  // ActiveSteps below is 1 for the same reason.
  ASSERT_EQ(read->Route->Path.Count(), 1);
  EXPECT_EQ(read->Route->Path.Items(1)->IDA, order_deal_);
  EXPECT_EQ(read->Route->Last.IDA, deal_client_);
  EXPECT_EQ(read->Route->ActiveSteps, 1);

  // The far rule: the order's deal is offered among the deals of the order's client.
  const std::vector<int32_t> far = Feeds(order_, order_deal_, 4);
  // The far rule sits on the order's deal, not on the attribute the direct reference was applied
  // to. SocketAddr does not lead to it, so it is looked up by parameter 4.
  ASSERT_EQ(far.size(), 1u);
  std::unique_ptr<TCustomSource> far_opened = c.SourceForSocket(*AddrOf(order_, order_deal_, far[0]));
  auto* rule = dynamic_cast<TConnection*>(far_opened.get());
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->Activity, 2);
  ASSERT_NE(rule->SourceRoute, nullptr);
  ASSERT_EQ(rule->SourceRoute->Path.Count(), 1);
  // The rule's route runs the other way round the triangle: from the order through order_client_
  // to its client, then to that client's list of deals. The last part is the opposite end of
  // deal_client_.
  const TInterimMetaRouteUnit& step = *rule->SourceRoute->Path.Items(1);
  EXPECT_EQ(step.IDA, order_client_);
  EXPECT_EQ(step.GetType, 0);  // the two ends point at the same class
  EXPECT_EQ(step.SetType, 0);  // the client's list points back at orders
  EXPECT_EQ(rule->SourceRoute->Last.IDA, c.OppositeAttrID(deal_, deal_client_));
  EXPECT_EQ(rule->SourceRoute->Last.Element, 0);
}

// A direct reference cannot be changed in place. Applying an opened one deletes both of its
// connections and builds them again, so socket numbers noted earlier no longer name the live
// sockets.
TEST_F(SourcesTest, ABoundDirectReferenceAppliedIsMadeAnew) {
  std::unique_ptr<TDirect> direct = NewDirect();
  direct->Apply();
  // Both numbers are copied now, because Apply will replace the address and the sockets they come
  // from.
  const int32_t old_direct = direct->SocketAddr->SocketKey();
  const int32_t old_far = Feeds(order_, order_deal_, 4).at(0);
  std::unique_ptr<TCustomSource> opened = Constructor().SourceForSocket(*direct->SocketAddr);
  EXPECT_FALSE(opened->SupportsModify());
  EXPECT_TRUE(opened->SupportsRecreate());
  opened->Apply();
  EXPECT_FALSE(opened->IsNew);
  EXPECT_TRUE(SocketAt(order_, order_client_, old_direct)->Deleted);
  EXPECT_TRUE(SocketAt(order_, order_deal_, old_far)->Deleted);
  const std::vector<int32_t> rebuilt = Feeds(order_, order_client_, 2);
  ASSERT_EQ(rebuilt.size(), 1u);
  // The deleted socket still occupies its old slot, so the rebuilt one has another number, and the
  // source's own SocketAddr has to follow it.
  EXPECT_NE(rebuilt[0], old_direct);
  EXPECT_EQ(rebuilt[0], opened->SocketAddr->SocketKey());
  const std::vector<int32_t> far = Feeds(order_, order_deal_, 4);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_NE(far[0], old_far);
  // Built in place it is refused.
  auto in_place = TVirtualMeta::CreateWithState<TDirect>(false);
  // Build is called directly here. Apply on such a source takes the way of recreation seen above,
  // while Build on one that is not new has nothing it can modify and throws.
  in_place->SocketAddr = AddrOf(order_, order_client_, rebuilt[0]);
  in_place->Reload();
  ExpectQX([&] { in_place->Build(); }, "модификация не поддерживается");
}

// An embedding at the start of the route moves the far rule: it lands on the first step after the
// embeddings, and its own route must first climb back out of them.
TEST_F(SourcesTest, TheFarRuleWalksBackTheEmbeddingsTheRouteStartsWith) {
  TMetaConstructor& c = Constructor();
  // The order's lines (an embedding), each line with its deal.
  TType* line = c.NewTypeCopy("Строка", tkcClass, StandardClass()->IDT)->LiveType();
  const int32_t lines = c.CreateRelationGet(order_->IDT, 0, 0, 0, 0, 3, 0, rkEmbedding, "заказ", "строки", line->IDT)->IDA;
  const int32_t line_order = c.OppositeAttrID(order_, lines);
  const int32_t line_deal = c.CreateRelationGet(line->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "строки", "сделка", deal_->IDT)->IDA;
  std::unique_ptr<TDirect> direct = NewDirect();
  direct->Route = TMetaRoute::CreateTo(deal_client_, false, 0, 0);
  // The whole route is order, lines, deal, client. The lines step carries the number 1 on one
  // side; on the way back the same number has to appear on the other side, as SetNumber.
  direct->Route->Path.AddNew(lines, 1, false, 0, 0, false, 0);
  direct->Route->Path.AddNew(line_deal, 0, false, 0, 0, false, 0);
  direct->Apply();
  // The rule restricts the line's deal, going back to the order and on to its client.
  const std::vector<int32_t> far = Feeds(line, line_deal, 4);
  // The search is made on the line class, because the restricted reference, the line's deal,
  // belongs to it and not to the order.
  ASSERT_EQ(far.size(), 1u);
  auto rule = TVirtualMeta::CreateWithState<TConnection>(false);
  rule->SocketAddr = AddrOf(line, line_deal, far[0]);
  rule->Reload();
  // The path has two steps: line_order climbs from the line to its order, and order_client_ goes
  // on to the client. Last is then the client's list of deals, as in the case without embeddings.
  ASSERT_EQ(rule->SourceRoute->Path.Count(), 2);
  const TInterimMetaRouteUnit& back = *rule->SourceRoute->Path.Items(1);
  EXPECT_EQ(back.IDA, line_order);
  EXPECT_EQ(back.SetNumber, 1);  // the sides exchanged
  EXPECT_EQ(back.GetNumber, 0);
  EXPECT_EQ(rule->SourceRoute->Path.Items(2)->IDA, order_client_);
  EXPECT_EQ(rule->SourceRoute->Last.IDA, c.OppositeAttrID(deal_, deal_client_));

  // A route of embeddings alone leaves the rule nothing to restrict.
  std::unique_ptr<TDirect> none = NewDirect();
  // The only step in this path is the embedding itself. No reference is left after it to carry the
  // rule, so Apply throws while building the derived connection.
  none->Route = TMetaRoute::CreateTo(line_order, false, 0, 0);
  none->Route->Path.AddNew(lines, 1, false, 0, 0, false, 0);
  ExpectQX([&] { none->Apply(); }, "цель для построения производного FAR_RULE соединения не найдена");
}

TEST_F(SourcesTest, TheFarRulesFirstStepTurnsToTheNarrowerEndAndBackToTheTargetsClass) {
  TMetaConstructor& c = Constructor();
  TType* urgent = c.NewTypeCopy("Заказ срочный", tkcClass, order_->IDT)->LiveType();
  TType* vip = c.NewTypeCopy("Клиент важный", tkcClass, client_->IDT)->LiveType();
  // This relation joins the deal to the narrower client class, so its opposite end, the list of
  // deals, is declared on vip and not on client_.
  const int32_t deal_vip =
      c.CreateRelationGet(deal_->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "сделки важного", "важный", vip->IDT)->IDA;
  std::unique_ptr<TDirect> direct = NewDirect();
  // The target is the inherited client attribute, but addressed on the narrower order class. The
  // rule is therefore looked up on urgent below, not on order_.
  direct->Target = TElemAddr::Create(urgent->IDT, order_client_, 0);
  direct->Route = TMetaRoute::CreateTo(deal_vip, false, 0, 0);
  direct->Route->Path.AddNew(order_deal_, 0, false, 0, 0, false, 0);
  direct->Apply();
  const std::vector<int32_t> far = Feeds(urgent, order_deal_, 4);
  ASSERT_EQ(far.size(), 1u);
  auto rule = TVirtualMeta::CreateWithState<TConnection>(false);
  rule->SocketAddr = AddrOf(urgent, order_deal_, far[0]);
  rule->Reload();
  ASSERT_EQ(rule->SourceRoute->Path.Count(), 1);
  // The step's attribute joins order_ and client_, while the rule needs vip at one end and starts
  // from urgent at the other. Both types differ from the declared ones and are written out; where
  // they agree, as in the plain triangle, both stay 0.
  const TInterimMetaRouteUnit& step = *rule->SourceRoute->Path.Items(1);
  EXPECT_EQ(step.GetType, vip->IDT);     // the important client's deals are in the narrower class
  EXPECT_EQ(step.SetType, urgent->IDT);  // the client's list holds orders, not urgent ones
  EXPECT_EQ(rule->SourceRoute->Last.IDA, c.OppositeAttrID(deal_, deal_vip));
}

TEST_F(SourcesTest, FollowChainReportsEachStepsSocketsAndStopsAtTheSource) {
  TMetaConstructor& c = Constructor();
  std::unique_ptr<TDirect> direct = NewDirect();
  direct->Apply();
  const TSocket* target = direct->LiveSocket();
  ASSERT_NE(target->GetS, nullptr);
  // The target socket's GetS link leads to the first socket of the chain, which lies on
  // order_deal_. That number is where the walk begins.
  const int32_t first = target->GetS->IDS;
  // The route has a single step before its source. Asking for 1 returns that step; asking for 2
  // from the same socket, as below, runs on to the value's source and throws.
  TChainStep step = c.FollowChain(order_->IDT, order_deal_, 1, first);
  ASSERT_NE(step.Unit, nullptr);
  EXPECT_EQ(step.Unit->IDA, order_deal_);
  EXPECT_EQ(step.Get->SocketKey(), first);
  ASSERT_NE(step.Set, nullptr);
  // A step spans a relation, so its two sockets lie on different types: Get on the order's
  // reference, Set on the opposite list in the deal.
  EXPECT_EQ(step.Set->TypeKey(), deal_->IDT);
  EXPECT_EQ(step.Set->AttrKey(), c.OppositeAttrID(order_, order_deal_));
  EXPECT_TRUE(step.Active);
  ExpectQX([&] { c.FollowChain(order_->IDT, order_deal_, 2, first); },
           "Алгоритмическая ошибка ... функция добралась до источника значения");
  // The source socket: the deal's client, with the chain's default functional.
  std::unique_ptr<TVSocket> source = c.SourceSocketOf(order_->IDT, order_client_, direct->SocketAddr->SocketKey());
  // The source lies on the attribute the route ends on, the deal's client, although the search was
  // started from the order's.
  EXPECT_EQ(source->SocketAddr()->TypeKey(), deal_->IDT);
  EXPECT_EQ(source->SocketAddr()->AttrKey(), deal_client_);
  EXPECT_EQ(source->Props().Kind, skMain);
  EXPECT_EQ(source->Props().OutFunc().Index, FuncManager().IndexOfClassName("TOutFunc_AtomEqual", fkOutgoing));
}

}  // namespace
}  // namespace qx::testing
