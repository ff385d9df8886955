// Connections and the routes of the sources: the chains built along a route and read back, the
// rules a connection keeps against its end functional, the automatic activity and the route text.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/relations.h"
#include "metaedit/constructor/sockets.h"
#include "metaedit/tests/related_model.h"

namespace qx::testing {
namespace {

// Sets a small order and client model on top of the related one, builds connections across the
// single relation between them and checks the sockets they leave. OneStep describes an unwritten
// connection, Apply turns its route into a chain of sockets and fills SocketAddr, and ReadBack
// loads a second object from that address, so expectations on it judge what the model holds and
// not what the first object remembers. Tests that need special rules feed a probe functional whose
// declaration marks are shared between tests and iterations, so they call ResetProbes before
// relying on them.
class ConnectionsTest : public RelatedModelTest {
protected:
  // The order matters: the base builds the model first, the relation needs the keys of both
  // classes, the list's key is derived from the single end, and the client's name needs the client
  // class.
  void SetUp() override {
    RelatedModelTest::SetUp();
    TMetaConstructor& c = Constructor();
    left_ = c.NewTypeCopy("Заказ", tkcClass, StandardClass()->IDT)->LiveType();
    right_ = c.NewTypeCopy("Клиент", tkcClass, StandardClass()->IDT)->LiveType();
    // The attribute returned is the end that lies in left_, which is why the opposite end is then
    // asked for with left_ and single_ and comes out as the list in right_.
    single_ = c.CreateRelationGet(left_->IDT, 0, 0, 0, 0, 1, 0, rkSingle, "заказы", "клиент", right_->IDT)->IDA;
    list_ = c.OppositeAttrID(left_, single_);
    name_ = NewValue(right_, "имя");
  }

  // Makes a string attribute whose calculating functional is the plain copier, chosen before Apply
  // so that both are written together. The key is taken from the attribute that exists after
  // Apply. Names repeat between tests and between owners, but within one test an owner gets a name
  // once.
  int32_t NewValue(TType* owner, const std::string& name, uint8_t physic = PhysicSingle) {
    std::unique_ptr<TVAttr> attr = NewAttr(owner, name, Type(kIDTString), physic);
    // A copy whose class is not built: the chain is not judged against it.
    attr->Props().CalcFunc().Index = FuncManager().IndexOfClassName("TInFunc_AnySimpleEqual", fkIncoming);
    attr->Apply();
    return attr->Attr()->AttrKey();
  }
  static int32_t OutFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }

  // A new connection feeding parameter 1 of the main functional of (Type, IDA) along one step.
  static std::unique_ptr<TConnection> OneStep(const TType* type, int32_t ida, int32_t step_ida, int32_t end_ida,
                                              int32_t out_func) {
    // The state true makes the connection new, not bound to a socket; ReadBack passes false
    // because it attaches to a socket already there.
    auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
    connection->Target = TElemAddr::Create(type->IDT, ida, 0);
    connection->FuncKind = 2;
    connection->ParamNo = 1;
    // CreateTo sets only the end of the route; the step is added to its path below. An out_func of
    // 0 leaves the outgoing functional to be chosen from the source's shape, TOutFunc_AtomEqual
    // for a single value.
    connection->SourceRoute = TMetaRoute::CreateTo(end_ida, false, out_func, 0);
    // After the step's key come the get side's element and PA mark, then the set side's type,
    // element and PA mark. All are left empty here; the route text test fills them with 2, true,
    // left_, 3 and true.
    connection->SourceRoute->Path.AddNew(step_ida, 0, false, 0, 0, false, 0);
    return connection;
  }
  // Works only after made was applied, since the address is taken from its SocketAddr. The address
  // is built again from its three keys and the rest is filled by Reload, so no route of made can
  // leak into the result.
  static std::unique_ptr<TConnection> ReadBack(const TConnection& made) {
    auto bound = TVirtualMeta::CreateWithState<TConnection>(false);
    bound->SocketAddr = TSocketAddr::Create(made.SocketAddr->TypeKey(), made.SocketAddr->AttrKey(),
                                            made.SocketAddr->SocketKey());
    bound->Reload();
    return bound;
  }

  TType* left_ = nullptr;
  TType* right_ = nullptr;
  int32_t single_ = 0;  // the order's client
  int32_t list_ = 0;    // the client's orders
  int32_t name_ = 0;    // the client's name
};

// Goes over the same relation from both sides. From the order, the step single_ has a list
// opposite and counts as 1 active step; from the client, the step list_ counts as 0. The activity
// stays 0 in both cases, so a zero step count does not make a connection passive.
TEST_F(ConnectionsTest, AOneStepConnectionCountsItsActiveStepByTheRelationEndItCrosses) {
  struct TCase {
    const char* What;
    bool FromLeft;  // through the order's single client, else through the client's list of orders
    int32_t ActiveSteps;
  };
  const TCase cases[] = {{"a single whose opposite is a list", true, 1}, {"a list", false, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TType* owner = c.FromLeft ? left_ : right_;
    TType* far = c.FromLeft ? right_ : left_;
    const int32_t copy = NewValue(owner, "копия");
    // The source must lie in the class the step leads to: the client's name when starting from the
    // order, a fresh attribute of the order when starting from the client.
    const int32_t end = c.FromLeft ? name_ : NewValue(far, "номер");
    std::unique_ptr<TConnection> made = OneStep(owner, copy, c.FromLeft ? single_ : list_, end, 0);
    made->SourceRoute->ActiveSteps = 5;  // set by the rule, whatever was asked
    made->Apply();
    EXPECT_EQ(made->SourceRoute->ActiveSteps, c.ActiveSteps);
    EXPECT_EQ(made->Activity, 0);
    // The chain reads back as the route it was built from.
    std::unique_ptr<TConnection> bound = ReadBack(*made);
    ASSERT_NE(bound->SourceRoute, nullptr);
    ASSERT_EQ(bound->SourceRoute->Path.Count(), 1);
    EXPECT_EQ(bound->SourceRoute->Path.Items(1)->IDA, c.FromLeft ? single_ : list_);
    // OneStep never names the back end, so this value is derived from the relation: crossing
    // single_ gives list_, and crossing list_ gives single_.
    EXPECT_EQ(bound->SourceRoute->Path.Items(1)->BackIDA, c.FromLeft ? list_ : single_);
    EXPECT_EQ(bound->SourceRoute->ActiveSteps, c.ActiveSteps);
    EXPECT_EQ(bound->SourceRoute->Last.IDA, end);
    EXPECT_EQ(bound->SourceRoute->Last.OutFunc, OutFunc("TOutFunc_AtomEqual"));  // the default for a single
    EXPECT_EQ(bound->Activity, 0);
    EXPECT_EQ(bound->ParamNo, 1);
    EXPECT_EQ(bound->FuncKind, 2);
    EXPECT_EQ(bound->TargetParamRoute, nullptr);
    EXPECT_EQ(bound->SourceParamRoute, nullptr);
  }
}

// An array of references is neither a single value nor a list: the rule logs it and leaves the
// route's active steps as they were asked.
TEST_F(ConnectionsTest, AStepThroughAnArrayOfReferencesIsLoggedAndLeftAlone) {
  const int32_t array = Constructor()
                            .CreateRelationGet(left_->IDT, 0, 0, 0, 0, 3, 0, rkEnumeration, "перечни", "перечень",
                                               right_->IDT)
                            ->IDA;
  // Guards the premise: if the relation's end were not physical, the test would no longer exercise
  // the case of an array.
  ASSERT_TRUE(left_->Attrs->ByID(array)->PhysicFlag());
  const int32_t copy = NewValue(left_, "копия");
  std::unique_ptr<TConnection> made = OneStep(left_, copy, array, name_, 0);
  made->SourceRoute->ActiveSteps = 5;
  // The log may already hold lines from building the model. Its size is taken first so that the
  // growth check proves the last line came from this Apply.
  const size_t before = ConstructorLog().size();
  made->Apply();
  EXPECT_EQ(made->SourceRoute->ActiveSteps, 5);
  const std::vector<std::string> log = ConstructorLog();
  ASSERT_GT(log.size(), before);
  EXPECT_EQ(log.back(), "TMetaConstructor.Connection_Transport_Auto_Activity... транспортный атрибут не распознан");
}

// The source ends of a connection: the attribute its route reaches and the class it is in, the
// source parameter's attribute from there, and the outgoing functional the route names or the
// standard equality of the source's shape.
TEST_F(ConnectionsTest, TheSourceAttributeItsParameterAndItsOutgoingFunctional) {
  // The parameter attribute belongs to right_, because the source parameter's route starts from
  // the class the source route reaches and not from the target's class.
  const int32_t copy = NewValue(left_, "копия");
  const int32_t code = NewValue(right_, "код");
  struct TCase {
    const char* What;
    int32_t OutFunc;  // asked in the route; 0: none
    bool WithParam;
    const char* Made;
  };
  const TCase cases[] = {{"the standard equality of a single", 0, false, "TOutFunc_AtomEqual"},
                         {"the one the route names", OutFunc("TOutFunc_AtomEqualContext"), true,
                          "TOutFunc_AtomEqualContext"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The connection is never applied here: the source, its parameter and the outgoing functional
    // are all resolved from the routes alone.
    std::unique_ptr<TConnection> connection = OneStep(left_, copy, single_, name_, c.OutFunc);
    if (c.WithParam) connection->SourceParamRoute = TMetaRoute::CreateTo(code, false, 0, 0);
    TType* source_class = nullptr;
    const TAttr* source = connection->SourceAttr(source_class);
    EXPECT_EQ(source_class, right_);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->IDA, name_);
    TType* param_class = nullptr;
    const TAttr* param = connection->SourceParamAttr(param_class);
    // A missing attribute is read as 0, so one line serves both rows: 0 without a parameter route,
    // the key of the code with one.
    EXPECT_EQ(param == nullptr ? 0 : param->IDA, c.WithParam ? code : 0);
    EXPECT_EQ(param_class, c.WithParam ? right_ : nullptr);
    std::unique_ptr<TFunctional> out = connection->OutFunc();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(StoredFuncName(out.get()), c.Made);
  }
  // Without a source route there is no source end.
  auto empty = TVirtualMeta::CreateWithState<TConnection>(true);
  empty->Target = TElemAddr::Create(left_->IDT, copy, 0);
  // Starts as a real class on purpose: finding null afterwards proves that SourceAttr clears the
  // out parameter when there is no source route, rather than leaving it as it was.
  TType* none = left_;
  EXPECT_EQ(empty->SourceAttr(none), nullptr);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(empty->OutFunc(), nullptr);
}

TEST_F(ConnectionsTest, AConnectionFeedingADynamicAttributeIsPassiveAndItsChainUnmarked) {
  const int32_t copy = NewValue(left_, "копия");
  // The mark has to be set before Apply, because the activity is decided while the chain is being
  // built. The same connection to an unmarked copy gets activity 0.
  Constructor().SetContextMark(left_->IDT, copy, 1);
  std::unique_ptr<TConnection> made = OneStep(left_, copy, single_, name_, 0);
  made->Apply();
  EXPECT_EQ(made->Activity, 2);
  const TSocket* target = made->SocketAddr->ResolveSocket();
  ASSERT_NE(target, nullptr);
  // Walks from the fed socket towards the source. A transit get socket leads on to the next one,
  // while a socket of another kind is checked and ends the walk. With one step that is the get
  // socket on single_ and then the end socket on name_.
  for (const TSocket* s = target->GetS; s != nullptr; s = s->Kind == skTrpGet ? s->GetS : nullptr) {
    EXPECT_FALSE(s->Flag(kSocketUBit) || s->Flag(kSocketRBit) || s->Flag(kSocketSBit)) << s->Kind;
    // The set side of a step is not on the GetS path; it is reached sideways through SetS and must
    // have lost its U mark too.
    if (s->SetS != nullptr && s->SetS->Kind == skTrpSet) {
      EXPECT_FALSE(s->SetS->Flag(kSocketUBit));
    }
  }
  EXPECT_EQ(ReadBack(*made)->Activity, 2);
}

TEST_F(ConnectionsTest, TheRoutesMustAgreeWithTheEndFunctionalsParameters) {
  const int32_t copy = NewValue(left_, "копия");
  struct TCase {
    uint8_t NearParam;
    bool GiveSourceParam;
    const char* Text;
  };
  const TCase cases[] = {
      {2, false, "праметр источника необходим, но не задан"},
      {0, true, "праметр источника НЕ нужен, но задан"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The near parameter's mark decides the rule: with 2 a connection without a source parameter
    // is refused, with 0 one that gives it is refused.
    ProbeOutDecl().NearParam = c.NearParam;
    std::unique_ptr<TConnection> connection = OneStep(left_, copy, single_, name_, EditTestFuncs().ProbeOut);
    if (c.GiveSourceParam) connection->SourceParamRoute = TMetaRoute::CreateTo(name_, false, 0, 0);
    ExpectRefused([&] { connection->Apply(); }, c.Text);
    // A refused Apply must leave the connection new, so that the caller can correct it and apply
    // the same object again, as is done with not_active below.
    EXPECT_TRUE(connection->IsNew);
  }
  // Clears the NearParam left by the loop, so that the next refusal can come only from the marks
  // set after it.
  ResetProbes();
  // An end functional that serves no active connection, unless the parameter may be fed so.
  TAttr* probed = AddAttr(left_, "проба", Type(kIDTString));
  std::unique_ptr<TAttrProps> calc = AttrProps(left_, probed->IDA);
  // Slot 2 is the functional that OneStep feeds through FuncKind 2. With the probe there instead
  // of the copier, the marks of ProbeParam take part in the judgement.
  calc->SetFuncIndex(2, EditTestFuncs().Probe);
  Alt().SetAttrProps(left_->IDT, probed->IDA, *calc);
  ProbeOutDecl().NoActive = 1;
  std::unique_ptr<TConnection> not_active = OneStep(left_, probed->IDA, single_, name_, EditTestFuncs().ProbeOut);
  ExpectRefused([&] { not_active->Apply(); }, "в активном соединении задан параметр, который не может быть активным");
  // The same object is refused first and accepted now; only this mark has changed, which shows
  // that a parameter capable of active feeding overrides NoActive of the end functional.
  ProbeParam().ActiveCapable = 1;
  EXPECT_NO_THROW(not_active->Apply());
  ResetProbes();
  auto empty = TVirtualMeta::CreateWithState<TConnection>(true);
  empty->Target = TElemAddr::Create(left_->IDT, copy, 0);
  ExpectRefused([&] { empty->Apply(); }, "Источник значения(ий) не задан");
  // Through an attribute that is no reference an active connection cannot go.
  std::unique_ptr<TConnection> half = OneStep(left_, copy, NewValue(left_, "текст"), name_, 0);
  ExpectRefused([&] { half->Apply(); }, "невозможно строить активное соединение через полуссылку");
}

TEST_F(ConnectionsTest, ABoundConnectionIsNotRebuiltInPlace) {
  const int32_t copy = NewValue(left_, "копия");
  std::unique_ptr<TConnection> made = OneStep(left_, copy, single_, name_, 0);
  made->Apply();
  std::unique_ptr<TConnection> bound = ReadBack(*made);
  bound->SourceRoute->Path.Items(1)->GetNumber = 1;
  // The changed element no longer matches the stored chain. Apply would answer that by making the
  // connection anew, so Write is called directly below to reach the refusal.
  EXPECT_FALSE(bound->SupportsModify());
  // Written in place, the chain's step is not the route's.
  ExpectRefused([&] { bound->Write(); }, "Неподдерживаемая модификация соединения.");
}

TEST_F(ConnectionsTest, ABoundConnectionReadBackUnchangedIsRebuiltOnItsOwnSockets) {
  const int32_t copy = NewValue(left_, "копия");
  std::unique_ptr<TConnection> made = OneStep(left_, copy, single_, name_, 0);
  made->Apply();
  // These are the four attributes a one-step chain touches: the fed one, both ends of the crossed
  // relation and the source. A rebuild that left extra sockets behind would show in one of the
  // counts.
  const int32_t sockets[] = {AttrOfType(left_, copy)->SocketCount(), AttrOfType(left_, single_)->SocketCount(),
                             AttrOfType(right_, list_)->SocketCount(), AttrOfType(right_, name_)->SocketCount()};
  std::unique_ptr<TConnection> bound = ReadBack(*made);
  EXPECT_TRUE(bound->SupportsModify());
  EXPECT_FALSE(bound->IsBaseRefConnection());
  const std::string before = ModelDigest();
  bound->Apply();
  EXPECT_EQ(bound->SocketAddr->SocketKey(), made->SocketAddr->SocketKey());
  EXPECT_EQ(ModelDigest(), before);
  const int32_t after[] = {AttrOfType(left_, copy)->SocketCount(), AttrOfType(left_, single_)->SocketCount(),
                           AttrOfType(right_, list_)->SocketCount(), AttrOfType(right_, name_)->SocketCount()};
  for (size_t i = 0; i < std::size(sockets); ++i) EXPECT_EQ(after[i], sockets[i]) << i;
  // A new end functional is written into the kept end socket.
  bound = ReadBack(*made);
  // Unlike a new source attribute, which forces a new chain, a new outgoing functional keeps the
  // chain in place. That is why the source's socket count at index 3 must stay the same after
  // Apply.
  bound->SourceRoute->Last.OutFunc = EditTestFuncs().ProbeOut;
  EXPECT_TRUE(bound->SupportsModify());
  bound->Apply();
  EXPECT_EQ(ReadBack(*made)->SourceRoute->Last.OutFunc, EditTestFuncs().ProbeOut);
  EXPECT_EQ(AttrOfType(right_, name_)->SocketCount(), sockets[3]);
}

// Takes the relations already in the model, one per kind, and applies their connections again from
// both ends. The digest must not move, and the pair mark must match the kind's row both in the
// connection and on its socket.
TEST_F(ConnectionsTest, EveryBackConnectionOfTheModelsRelationsIsKeptWhenAppliedAgain) {
  TMetaConstructor& c = Constructor();
  for (uint8_t kind = rkSingle; kind <= rkSingleInv; ++kind) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int32_t base = related_[kind];
    const std::pair<TType*, int32_t> ends[] = {{person_, base}, {firm_, c.OppositeAttrID(person_, base)}};
    int fed = 0;
    for (const auto& [type, ida] : ends) {
      const TAttr* attr = AttrOfType(type, ida);
      for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        const TSocket* s = SocketAt(type, ida, ids);
        // Keeps live main incoming sockets that feed functional 2. Deleted sockets still hold
        // their numbers, so the scan over 1 to SocketCount has to step over them.
        if (s == nullptr || s->Deleted || s->Kind != skMain || s->Vector != svIn || s->Code2 != 2) continue;
        ++fed;
        std::unique_ptr<TCustomSource> source = c.SourceForSocket(*TSocketAddr::Create(type->IDT, ida, ids));
        auto* connection = dynamic_cast<TConnection*>(source.get());
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->PairMark, RelKindRow(kind).BothConnected);
        EXPECT_TRUE(connection->SupportsModify());
        const std::string before = ModelDigest();
        connection->Apply();
        EXPECT_EQ(ModelDigest(), before);
        EXPECT_EQ(SocketAt(type, ida, ids)->Flag(kSocketPairBit), RelKindRow(kind).BothConnected);
      }
    }
    // Keeps the loop from passing without having checked anything: a relation connected both ways
    // must show two fed sockets, another kind exactly one.
    EXPECT_EQ(fed, RelKindRow(kind).BothConnected ? 2 : 1);
  }
}

TEST_F(ConnectionsTest, ABoundConnectionWhoseRouteChangedIsMadeAnew) {
  const int32_t copy = NewValue(left_, "копия");
  const int32_t code = NewValue(right_, "код");
  std::unique_ptr<TConnection> made = OneStep(left_, copy, single_, name_, 0);
  made->Apply();
  // Remembered before Apply, because the rebuilt connection moves its own address to a new socket.
  const int32_t old_ids = made->SocketAddr->SocketKey();
  std::unique_ptr<TConnection> bound = ReadBack(*made);
  bound->SourceRoute->Last.IDA = code;
  bound->Apply();
  // The replaced socket is only marked deleted and can still be found by its old number. The read
  // back below therefore starts from bound, since made still points to the old socket.
  EXPECT_TRUE(SocketAt(left_, copy, old_ids)->Deleted);
  EXPECT_NE(bound->SocketAddr->SocketKey(), old_ids);
  EXPECT_EQ(ReadBack(*bound)->SourceRoute->Last.IDA, code);
}

TEST_F(ConnectionsTest, ASecondSourceParameterIsNotReadBackSoItsConnectionCannotBeModified) {
  const int32_t copy = NewValue(left_, "копия");
  const int32_t code = NewValue(right_, "код");
  std::unique_ptr<TConnection> made = OneStep(left_, copy, single_, name_, 0);
  made->SecondParamRoute = TMetaRoute::CreateTo(code, false, 0, 0);
  made->Apply();
  // Looks at the source end of the chain directly: the second parameter is stored there, although
  // Reload does not bring it back as a route. The route then says less than the chain, and
  // modifying in place is refused.
  std::unique_ptr<TVSocket> source = Constructor().SourceSocketOf(left_->IDT, copy, made->SocketAddr->SocketKey());
  EXPECT_EQ(source->Props().GetCtxA2, code);
  std::unique_ptr<TConnection> bound = ReadBack(*made);
  EXPECT_EQ(bound->SecondParamRoute, nullptr);
  EXPECT_FALSE(bound->SupportsModify());
  // Given again as the chain holds it (with the end functional the chain got), it can.
  bound->SecondParamRoute = TMetaRoute::CreateTo(code, false, OutFunc("TOutFunc_AtomEqual"), 0);
  EXPECT_TRUE(bound->SupportsModify());
}

TEST_F(ConnectionsTest, TheBaseReferenceConnectionIsNeitherModifiedNorMadeAnew) {
  const TSocket* main = Constructor().MainRefSocket(right_, list_);
  ASSERT_NE(main, nullptr);
  auto bound = TVirtualMeta::CreateWithState<TConnection>(false);
  bound->SocketAddr = TSocketAddr::Create(right_->IDT, list_, main->IDS);
  bound->Reload();
  EXPECT_TRUE(bound->IsBaseRefConnection());
  EXPECT_FALSE(bound->SupportsRecreate());
  EXPECT_EQ(bound->GetStdDetails(), " базовое ссылочное соединение");
  // This change rules out modification in place, so Apply has to fall back on making the
  // connection anew, which a base reference connection does not support. The refusal comes from
  // that second way.
  bound->SourceRoute->Last.Element = 1;
  const TAttr* list = AttrOfType(right_, list_);
  const std::string description = "TConnection Цель: " + right_->Name + "(" + std::to_string(right_->IDT) + ")." +
                                  list->FullName() + "(" + std::to_string(list_) + ")  базовое ссылочное соединение";
  ExpectRefused([&] { bound->Apply(); }, "Попытка удалить источник, не поддерживающий пересоздание. " + description);
}

TEST_F(ConnectionsTest, TheFedParametersMarksShapeTheActivityAndTheChainsMarks) {
  struct TCase {
    const char* What;
    // A pointer to member lets one loop switch on a different mark of the parameter in each row.
    uint8_t TInParam::*Mark;
    uint8_t Activity;
    bool GetU, GetR, EndS;
  };
  // A passive parameter clears all three marks and gives activity 2. Refusing U leaves R on the
  // get socket and S on the end socket. Refusing R leaves only U, and the end socket loses S along
  // with it.
  const TCase cases[] = {
      {"a passive parameter", &TInParam::Passive, 2, false, false, false},
      {"a parameter refusing U", &TInParam::RefusesU, 0, false, true, true},
      {"a parameter refusing R", &TInParam::RefusesR, 0, true, false, false},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.What);
    // The marks are shared, so without the reset the second row would still carry Passive from the
    // first and come out with activity 2.
    ResetProbes();
    ProbeParam().*k.Mark = 1;
    TAttr* fed = AddAttr(left_, std::string("проба ") + k.What, Type(kIDTString));
    std::unique_ptr<TAttrProps> calc = AttrProps(left_, fed->IDA);
    calc->SetFuncIndex(2, EditTestFuncs().Probe);
    Alt().SetAttrProps(left_->IDT, fed->IDA, *calc);
    // Judged against the probe: the end delivers what the probe takes.
    std::unique_ptr<TConnection> made = OneStep(left_, fed->IDA, single_, name_, EditTestFuncs().ProbeOut);
    made->SourceRoute->ActiveSteps = 1;  // the probe is no copy: the rule leaves the count as given
    made->Apply();
    EXPECT_EQ(made->Activity, k.Activity);
    // From the fed socket the first GetS is the step's get socket on single_, and the GetS of that
    // one is the end socket on name_.
    const TSocket* get = made->LiveSocket()->GetS;
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->Flag(kSocketUBit), k.GetU);
    EXPECT_EQ(get->Flag(kSocketRBit), k.GetR);
    ASSERT_NE(get->GetS, nullptr);
    EXPECT_EQ(get->GetS->Flag(kSocketSBit), k.EndS);
  }
}

TEST_F(ConnectionsTest, AnAdditiveAnalyticReadsAnotherThroughItsOwnOutgoingFunctional) {
  const int32_t additive = FuncManager().IndexOfClassName("TInFunc_AdditiveAnalytic", fkIncoming);
  // Adds a string attribute and puts the given functional into slot 2, the one OneStep feeds, so
  // that both ends of the connection can be given a chosen kind of calculation.
  const auto with_main = [&](TType* type, const char* name, int32_t func) {
    TAttr* attr = AddAttr(type, name, Type(kIDTString));
    std::unique_ptr<TAttrProps> calc = AttrProps(type, attr->IDA);
    calc->SetFuncIndex(2, func);
    Alt().SetAttrProps(type->IDT, attr->IDA, *calc);
    return attr->IDA;
  };
  const int32_t fed = with_main(left_, "аналитика", additive);
  struct TCase {
    const char* What;
    int32_t SourceFunc;
    int32_t EndFunc;
  };
  const TCase cases[] = {
      {"from an additive analytic", additive, OutFunc("TOutFunc_AdditiveAnalytic")},
      {"from another attribute", EditTestFuncs().Calc, 0},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.What);
    const int32_t source = with_main(right_, k.What, k.SourceFunc);
    std::unique_ptr<TConnection> connection = OneStep(left_, fed, single_, source, 0);
    bool changed = false;
    // AdjustActivity is called by itself, without Apply, so the functional it picks is seen in the
    // route before any chain exists. Only an additive source feeding an additive target gets one;
    // otherwise the 0 stays for the later default.
    connection->AdjustActivity(changed);
    EXPECT_EQ(connection->SourceRoute->Last.OutFunc, k.EndFunc);
    EXPECT_TRUE(changed);  // the active-step count of the single step is set either way
  }
}

TEST_F(ConnectionsTest, TheRouteTextListsTheStepsAndTheEndAfterTheSeparator) {
  TMetaConstructor& c = Constructor();
  const std::string sep = "  «-  ";
  const std::string probe_caption = FuncManager().OutgoingDecls().GetItem(EditTestFuncs().ProbeOut)->Caption;
  const std::string x = AttrOfType(a_, x_)->FullName();
  struct TCase {
    std::unique_ptr<TMetaRoute> Route;
    std::string Text;
  };
  auto stepped = TMetaRoute::CreateTo(name_, false, OutFunc("TOutFunc_AtomEqualContext"), 0);
  stepped->Path.AddNew(single_, 2, true, left_->IDT, 3, true, 0);
  // The standard equalities leave no trace in the text, while another functional adds its caption.
  // The element and the PA mark come before it, as in [2](PA)(caption).
  TCase cases[] = {
      {TMetaRoute::CreateTo(x_, false, OutFunc("TOutFunc_AtomEqual"), 0), sep + x},
      {TMetaRoute::CreateTo(x_, true, EditTestFuncs().ProbeOut, 2), sep + x + "[2](PA)(" + probe_caption + ")"},
      {TMetaRoute::CreateTo(x_, false, OutFunc("TOutFunc_ListEqual"), 0), sep + x},
  };
  for (const TCase& tc : cases) EXPECT_EQ(c.RouteText(a_, tc.Route.get()), tc.Text);
  EXPECT_EQ(c.RouteText(a_, nullptr), "[nil]");
  // A step's elements and marks; a set side that comes back to the type it left is no transition.
  EXPECT_EQ(c.RouteText(left_, stepped.get()), sep + AttrOfType(left_, single_)->FullName() + "[g2][s3](GPA)(SPA)" +
                                                    sep + AttrOfType(right_, name_)->FullName());
  // The step leaves left_, so a set type of left_ printed nothing above. With right_ the set side
  // ends in another class and the transition has to be named.
  stepped->Path.Items(1)->SetType = right_->IDT;
  EXPECT_NE(c.RouteText(left_, stepped.get()).find("[set mst переход на ... Клиент]"), std::string::npos);
  TAttr* end = nullptr;
  // Resolving follows the get side only: with the set type now changed to right_, the route still
  // ends at the client's name in the client's class.
  EXPECT_EQ(c.ResolveRoute(left_, *stepped, end), right_);
  EXPECT_EQ(end, AttrOfType(right_, name_));
  EXPECT_FALSE(c.RouteHasHalfLink(left_, *stepped));
}

}  // namespace
}  // namespace qx::testing

namespace qx::testing {
TEST_F(ConnectionsTest, AConnectionFromLooseValuesReadsBackAsGiven) {
  TMetaConstructor& c = Constructor();
  const int32_t code = NewValue(right_, "код");
  struct TCase {
    const char* What;
    bool Constant;  // the constant-context variant
    uint8_t FuncKind;
    bool WithParams;
  };
  const TCase cases[] = {{"a connection with both parameter routes", false, 2, true},
                         {"a constant-context connection", true, 4, false}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.What);
    const int32_t copy = NewValue(right_, std::string("копия ") + (k.Constant ? "к" : "о"));
    const int32_t out_func = OutFunc("TOutFunc_AtomEqual");
    // For the ordinary connection this is the plain parameter number 1; for the constant-context
    // one it is the UID of the code attribute, and it has to read back unchanged as ParamNo.
    const int32_t param_no = k.Constant ? static_cast<int32_t>(AttrOfType(right_, code)->UID) : 1;
    if (k.Constant) {
      // Feeding no functional, the parameter number names the context attribute by its entity number.
      ASSERT_NO_THROW(c.CreateConstantContextConnection(right_->IDT, false, out_func, 0, name_, false, param_no, 0,
                                                        copy));
    } else {
      ASSERT_NO_THROW(c.CreateConnection(0, right_->IDT, 2, TMetaRoute::CreateTo(code, false, 0, 0),
                                         TMetaRoute::CreateTo(code, false, 0, 0), false, out_func, 0, name_, false,
                                         1, 0, copy));
    }
    TSocket* fed = nullptr;
    const TAttr* attr = AttrOfType(right_, copy);
    // The creating calls give no connection back here, so the fed socket is searched for on the
    // new attribute: the first main incoming one whose Code2 equals the kind of functional, 2 or
    // 4. The null check stands first so that the search stops at the match.
    for (TSocket* s = nullptr; fed == nullptr && attr->NextSocket(s, 0);)
      if (s->Kind == skMain && s->Vector == svIn && s->Code2 == k.FuncKind) fed = s;
    ASSERT_NE(fed, nullptr);
    auto bound = TVirtualMeta::CreateWithState<TConnection>(false);
    bound->SocketAddr = TSocketAddr::Create(right_->IDT, copy, fed->IDS);
    bound->Reload();
    EXPECT_EQ(bound->FuncKind, k.FuncKind);
    EXPECT_EQ(bound->ParamNo, param_no);
    ASSERT_NE(bound->SourceRoute, nullptr);
    // The source lies in the same class as the target, so the route has no steps and consists of
    // its end alone.
    EXPECT_EQ(bound->SourceRoute->Path.Count(), 0);
    EXPECT_EQ(bound->SourceRoute->Last.IDA, name_);
    EXPECT_EQ(bound->SourceRoute->Last.OutFunc, out_func);
    EXPECT_EQ(bound->Activity, k.Constant ? 2 : 0);
    EXPECT_EQ(bound->TargetParamRoute != nullptr, k.WithParams);
    EXPECT_EQ(bound->SourceParamRoute != nullptr, k.WithParams);
    if (k.WithParams) {
      EXPECT_EQ(bound->TargetParamRoute->Last.IDA, code);
      EXPECT_EQ(bound->SourceParamRoute->Last.IDA, code);
    }
  }
}

namespace {

TEST_F(ConnectionsTest, AClassNameAttributeKeysEveryListOfTheClassesObjects) {
  TMetaConstructor& c = Constructor();
  std::unique_ptr<TVAttr> number = NewAttr(left_, "номер", Type(kIDTString));
  number->Apply();
  const int32_t number_ida = number->Attr()->AttrKey();
  // The subclass is made before the class gets its name attribute, so naming has to reach lists
  // that already exist, including the one that holds objects of the subclass.
  TType* sub = c.NewTypeCopy("Заказ срочный", tkcClass, left_->IDT)->LiveType();
  std::unique_ptr<TVType> named = TVType::CreateForIDT(left_->IDT, true);
  named->Props().PrimaryAttr = number_ida;
  named->Apply();

  // The client's list of orders, the Superclass's list of orders and that of the subclass.
  const int32_t orders_in_superclass = c.OppositeAttrID(left_, 4);
  int32_t subs_in_superclass = 0;
  // The subclass's list in the Superclass is found by its value type, as no key for it is at hand.
  // If there is none the variable stays 0, and the check at the head of the loop below stops the
  // test.
  for (int32_t ida = 1; ida <= Superclass()->AttrCount(); ++ida)
    if (const TAttr* a = AttrOfType(Superclass(), ida); a != nullptr && a->ValueType() == sub) subs_in_superclass = ida;
  struct TCase {
    TType* Holder;
    int32_t List;
  };
  const TCase cases[] = {{right_, list_}, {Superclass(), orders_in_superclass}, {Superclass(), subs_in_superclass}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Holder->Name + " " + std::to_string(k.List));
    ASSERT_NE(k.List, 0);
    std::unique_ptr<TVAttr> list = BoundAttr(k.Holder, k.List);
    // The list's key takes the type of the name attribute, a string here, and the checks below
    // show that the key's value is read from that attribute of the listed object.
    EXPECT_EQ(TTypeAddr::ResolveType(list->Props().KeyType()), Type(kIDTString));
    const TSocket* main = c.MainRefSocket(k.Holder, k.List);
    ASSERT_NE(main, nullptr);
    auto source = TVirtualMeta::CreateWithState<TConnection>(false);
    source->SocketAddr = TSocketAddr::Create(k.Holder->IDT, k.List, main->IDS);
    source->Reload();
    // A keyed list's connection carries a source parameter: a route without steps to the name
    // attribute. Its outgoing functional is the context form of equality, not the plain
    // TOutFunc_AtomEqual.
    ASSERT_NE(source->SourceParamRoute, nullptr);
    EXPECT_EQ(source->SourceParamRoute->Path.Count(), 0);
    EXPECT_EQ(source->SourceParamRoute->Last.IDA, number_ida);
    EXPECT_EQ(source->SourceRoute->Last.OutFunc, OutFunc("TOutFunc_AtomEqualContext"));
    // The list still finds its other end.
    EXPECT_NE(c.OppositeAttrID(k.Holder, k.List), 0);
  }
  // Applying the name again changes nothing.
  const std::string before = ModelDigest();
  c.SetClassNameAttr(left_, number_ida);
  EXPECT_EQ(ModelDigest(), before);
  // Nor does applying a keyed list's connection again: its parameter's socket is kept.
  const int32_t name_sockets = AttrOfType(left_, number_ida)->SocketCount();
  std::unique_ptr<TCustomSource> keyed =
      c.SourceForSocket(*TSocketAddr::Create(right_->IDT, list_, c.MainRefSocket(right_, list_)->IDS));
  // This is the connection of the list's main reference socket, the one that cannot be made anew.
  // Applying it again therefore depends on the parameter it reads back matching the stored chain.
  EXPECT_TRUE(keyed->SupportsModify());
  keyed->Apply();
  EXPECT_EQ(AttrOfType(left_, number_ida)->SocketCount(), name_sockets);
  EXPECT_EQ(ModelDigest(), before);
}

}  // namespace
}  // namespace qx::testing
