// Creating data objects and their initial values, the current object, automatic creation of
// referenced objects when the block closes, partitions of an object hierarchy, the reserved objects
// of a new database and the system values; and the path operations: the recalculation queue with
// its type filter, recalculating and clearing along a path, and blinking a value.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/incoming_base.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/values/transact_errors.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"

namespace qx {

// A calculation that counts its runs and writes the count.
class TCreationCountingCalc : public TCalcIncomingFunc {
  QX_CLASS(TCreationCountingCalc, TCalcIncomingFunc)
public:
  // Static, so it outlives each test; SetUp sets it back to 0, and without that the expected
  // counts would depend on which tests ran before.
  static inline int32_t Runs = 0;
  // The count goes up before it is written, so the first run stores 1 and the second 2, which lets
  // a test tell from a value which run made it. The cast is unchecked: this calculation may only
  // be set on an attribute whose modifier is a TSingleModifier.
  void Execute(TFullInExec& exec, uint8_t) override {
    ++Runs;
    static_cast<TSingleModifier*>(exec.Modifier())->SetNewValue(test::Number(Runs));
  }
};

namespace test {
namespace {

// SystemValuesAndTypesByNumber gives this to version_. Until then the attribute exists under its
// name but DataVersion() reads 0, so the GUID and not the name identifies it.
constexpr const char* kDataVersionGUID = "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}";

// IDAs of "Узел" (the first six are those of every "Основа").
constexpr int32_t kObject = 3;
// The numbers follow the order of the AddAttr calls in SetUp: base_ takes 3 to 6 after the two
// inherited ones, and node_ goes on from 7 to 12. An attribute inserted in between shifts all that
// come after it, and these constants must move with it.
constexpr int32_t kSuper = 4;
constexpr int32_t kName = 5;
constexpr int32_t kChildren = 6;
constexpr int32_t kLink = 7;
constexpr int32_t kSum = 8;
constexpr int32_t kPart = 9;
constexpr int32_t kUp = 10;
constexpr int32_t kDown = 11;
constexpr int32_t kMark = 12;

// The fixture extends the model of TEngineFixture with a small class tree, in which target_, node_
// and other_ are siblings under base_, and stores the system object under identifier 1. Tests
// create objects either through the creation action, which fills in initial values, or directly in
// the store with Plain, which lets them lay out links by hand.
class ObjectCreationTest : public TEngineFixture {
protected:

  // The function managers come up first, then the model is filled, then the base SetUp runs, and
  // only after it is the system object written to the store. TearDown goes the opposite way.
  void SetUp() override {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    TType* root = model_.Root();
    TType* super = model_.Std(kIDTSuperclass);
    // This must stay the first attribute added to the superclass: the system object's type is
    // written below by the bare number 1.
    model_.AddAttr(super, "Тип", model_.Std(kIDTNumber));
    model_.AddAttr(super, "Удален", model_.Std(kIDTLogic));
    model_.AddAttr(super, "Объект", root, PhysicOutside);
    version_ = model_.AddAttr(super, "Версия данных", model_.Std(14));
    // This structure does not descend from root, so it declares the type, deletion, object and
    // superior attributes itself, in the order that gives them the numbers 1 to 4, the same as in
    // node_.
    part_ = model_.AddType("Часть", tkcStructure, model_.Std(28));
    model_.AddAttr(part_, "Тип", model_.Std(kIDTNumber));
    model_.AddAttr(part_, "Удален", model_.Std(kIDTLogic));
    model_.AddAttr(part_, "Объект", model_.Std(28), PhysicOutside);
    model_.AddAttr(part_, "суперобъект", super, PhysicOutside);
    // The name and the children sit here so that objects of all three sibling types can be walked
    // by the same path, while a filter on node_ still tells them apart.
    base_ = model_.AddType("Основа", tkcClass, root);
    model_.AddAttr(base_, "Объект", model_.Std(28), PhysicOutside);
    model_.AddAttr(base_, "суперобъект", super, PhysicOutside);
    model_.AddAttr(base_, "Имя", model_.Std(kIDTString));
    model_.AddAttr(base_, "Дети", root, MakeValuePhysic(0, 1, vmOutside, vcSimple));
    target_ = model_.AddType("Цель", tkcClass, base_);
    node_ = model_.AddType("Узел", tkcClass, base_);
    other_ = model_.AddType("Прочее", tkcClass, base_);
    link_ = model_.AddAttr(node_, "Связь", target_, PhysicOutside);
    // With this flag a new node_ gets a target_ object of its own at the close of the block,
    // unless the creator has said that it fills the reference itself.
    link_->SetFlag(kAttrIsAutoFill, true);
    sum_ = model_.AddAttr(node_, "Сумма", model_.Std(kIDTNumber));
    // No route leads into this calculation, so creating an object does not run it; the path
    // recalculation does.
    sum_->SetCalcFunc(TFunctional::Create(TCreationCountingCalc::StaticClass(), sum_, 2));
    model_.AddAttr(node_, "Часть", part_, PhysicSingle);
    up_ = model_.AddAttr(node_, "Верх", node_, PhysicOutside);
    down_ = model_.AddAttr(node_, "Низ", node_, MakeValuePhysic(0, 1, vmOutside, vcSimple));
    up_->PairedAttr = down_;
    mark_ = model_.AddAttr(node_, "Метка", model_.Std(kIDTString));
    // The partition test relies on this flag: when a vertex is split, the value of such an
    // attribute goes to the new upper object and leaves the lower one.
    mark_->SetFlag(kAttrIsObjHEntry, true);
    TEngineFixture::SetUp();
    TCreationCountingCalc::Runs = 0;
    // The system object.
    std::unique_ptr<TStructVal> system = TStructVal::CreateNew(super, 1);
    system->WriteAttr(1, 0, Number(kIDTSuperclass).get());
  }
  void TearDown() override {
    TEngineFixture::TearDown();
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }

  // Runs the creation action as the transaction engine does; the new object's identifier.
  TIDO CreateByAction(TType* type, bool creator_fills = false) {
    // CreatorFills has to be set before the action is executed, since it decides whether automatic
    // references are put off for the block's close. The identifier is known only afterwards, when
    // the execution has left it in the action.
    TActionCreateNewObject action;
    action.SetTypeID(type->IDT);
    action.CreatorFills = creator_fills;
    engine_->ExecuteAction(action);
    return static_cast<TIDO>(action.IDO);
  }
  // A missing value, an atom that is no address and a null address all give 0, so 0 stands for
  // "refers to nothing" in the checks.
  static TIDO RefOf(TStructVal& obj, int32_t ida) {
    std::unique_ptr<TCustomVal> value = obj.ReadAttr(ida, 0);
    auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
    return address == nullptr || address->IsNull() ? 0 : address->ObjectID();
  }
  // The last step names the attribute to act on and the steps before it are references to follow:
  // {kChildren, kName} means the name of each child.
  static std::unique_ptr<TAtomPath> Path(std::vector<uint32_t> idas) {
    auto path = std::make_unique<TAtomPath>();
    for (uint32_t ida : idas) path->AddStepOf(ida, 0);
    return path;
  }
  // Objects made directly in the store, with their type.
  std::unique_ptr<TStructVal> Plain(TType* type) { return NewObject(type); }
  // The list is laid out by the physic of down_ but stored in kChildren. This works because SetUp
  // gives both attributes the same MakeValuePhysic arguments; if one changes, the other must too.
  // For {n1, o1} the loop adds o1 and then n1, and the list reads n1, o1.
  void SetChildren(TStructVal& obj, std::vector<TIDO> children) {
    std::unique_ptr<TCustomVal> list = ValueEngine().NewValueByPhysic(model_.Root(), down_->Physic);
    // A keyless list puts a new element first.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      static_cast<TListVal*>(list.get())->Add(nullptr, TAtomDataAddr::CreateFor(*child).get());
    obj.WriteAttr(kChildren, 0, list.get());
  }
  uint8_t State(TStructVal& obj, TAttr* attr) { return StoreOf(*attr).GetState(obj, attr->IDA, 0); }

  TType* part_ = nullptr;
  TType* base_ = nullptr;
  TType* target_ = nullptr;
  TType* node_ = nullptr;
  TType* other_ = nullptr;
  TAttr* version_ = nullptr;
  TAttr* link_ = nullptr;
  TAttr* sum_ = nullptr;
  TAttr* up_ = nullptr;
  TAttr* down_ = nullptr;
  TAttr* mark_ = nullptr;
};

TEST_F(ObjectCreationTest, ANewObjectGetsItsTypeItsAddressAndTheSystemObjectAsSuperior) {
  const TIDO ido = CreateByAction(node_);
  TStructVal* current = ThreadContext()->TransactObject();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->ObjectID(), ido);
  std::unique_ptr<TStructVal> node = TStructVal::CreateByID(ido);
  EXPECT_EQ(Read(*node, model_.Root()->Attrs->ByID(1)), std::to_string(node_->IDT));
  EXPECT_EQ(RefOf(*node, kObject), ido);
  // 1 is the identifier under which SetUp stored the system object.
  EXPECT_EQ(RefOf(*node, kSuper), 1u);
  // The calculation has no source to compute from: the slot stays made, not computed.
  EXPECT_EQ(State(*node, sum_), 2);
  EXPECT_EQ(TCreationCountingCalc::Runs, 0);
  // The embedded part is initialised as nested: its superior is not set.
  std::unique_ptr<TCustomVal> part = node->ReadAttr(kPart, 0);
  auto* nested = dynamic_cast<TStructVal*>(part.get());
  ASSERT_NE(nested, nullptr);
  // Here 4 is the superior in the numbering of part_, which matches kSuper only because SetUp
  // declares the attributes of part_ in the same order.
  EXPECT_EQ(RefOf(*nested, 4), 0u);
  EXPECT_EQ(Read(*nested, part_->Attrs->ByID(1)), std::to_string(part_->IDT));
  EXPECT_EQ(node_->CreatedCount, 1);
}

// The two cases differ only in CreatorFills. Each looks at the reference twice, inside the
// creating transaction and after it has closed, to show that the linked object is made by the
// close.
TEST_F(ObjectCreationTest, AnAutomaticallyCreatedReferenceIsFilledWhenTheBlockCloses) {
  struct Case {
    bool creator_fills;
    bool filled;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creator_fills);
    const TIDO ido = CreateByAction(node_, c.creator_fills);
    // Not during the creating action.
    EXPECT_EQ(RefOf(*TStructVal::CreateByID(ido), kLink), 0u);
    EXPECT_EQ(ThreadContext()->Block()->Deferred().Count(), c.filled ? 1 : 0);
    // Closing with true keeps the new object and carries out the deferred creation. The object is
    // then looked up again in a read transaction, so the check sees what was stored.
    engine_->EndModify(true);
    engine_->BeginRead();
    const TIDO linked = RefOf(*TStructVal::CreateByID(ido), kLink);
    if (c.filled) {
      ASSERT_NE(linked, 0u);
      EXPECT_EQ(TStructVal::CreateByID(linked)->Type(), target_);
    } else {
      EXPECT_EQ(linked, 0u);
    }
    engine_->EndRead();
    // The next case creates its object in a modifying transaction again.
    engine_->BeginModify();
  }
}

// Each creation makes its object the current one, so after the second the current object is a
// target_. Going back to the first is therefore a move and gives true, while repeating the call
// changes nothing and gives false.
TEST_F(ObjectCreationTest, TheCurrentObjectMovesOnlyToAnotherObject) {
  const TIDO first = CreateByAction(node_);
  const TIDO second = CreateByAction(target_);
  EXPECT_TRUE(DE().SetCurrentObject(TAtomDataAddr::CreateFor(first).get()));
  EXPECT_FALSE(DE().SetCurrentObject(TAtomDataAddr::CreateFor(first).get()));
  EXPECT_EQ(ThreadContext()->TransactObject()->ObjectID(), first);
  EXPECT_TRUE(DE().SetCurrentObject(TAtomDataAddr::CreateFor(second).get()));
}

TEST_F(ObjectCreationTest, PartitionsSplitOnlyBottomVerticesOfTheSameType) {
  // This attribute makes node_ an object hierarchy. target_ has none, which is what the first
  // error case counts on.
  node_->HierarchyAttr = up_;
  std::unique_ptr<TStructVal> top = Plain(node_);
  std::unique_ptr<TStructVal> parent = Plain(node_);
  // The parent gets a superior of its own so that the test can see the new fragment put between
  // the two: top, then the fragment, then the parent.
  parent->WriteAttr(kUp, 0, std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(top->ObjectID())).get());
  parent->WriteAttr(kMark, 0, Text("метка").get());
  std::unique_ptr<TStructVal> inner = Plain(node_);
  std::unique_ptr<TCustomVal> children = ValueEngine().NewValueByPhysic(node_, down_->Physic);
  static_cast<TListVal*>(children.get())->Add(nullptr, TAtomDataAddr::CreateFor(parent->ObjectID()).get());
  // A filled list of lower objects makes this vertex an inner one, so splitting it is refused.
  inner->WriteAttr(kDown, 0, children.get());
  TType* sub_type = model_.AddType("Подузел", tkcClass, node_);
  // The subtype shares the hierarchy attribute, which leaves the type itself as the reason for the
  // refusal below.
  sub_type->HierarchyAttr = up_;
  std::unique_ptr<TStructVal> sub = Plain(sub_type);

  struct Case {
    TType* type;
    TIDO parent;
    const char* error;
  } cases[] = {
      {target_, parent->ObjectID(), "создание разбиения допустимо только для объектной иерархии"},
      {node_, inner->ObjectID(), "только для нижних объектов"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf<ETransactError>([&] { DE().CreateFragment(c.type->IDT, c.parent, 0); }), c.error);

  EXPECT_EQ(ErrorOf<ETransactError>([&] { DE().CreateFragment(node_->IDT, sub->ObjectID(), 0); }),
            "родительский объект должен строго того же типа");

  // The fragment takes over the parent's old superior and its mark, and the parent now hangs under
  // the fragment with an empty mark. The current object is the parent, not the fragment just made.
  const TIDO made = DE().CreateFragment(node_->IDT, parent->ObjectID(), 0);
  std::unique_ptr<TStructVal> split = TStructVal::CreateByID(made);
  std::unique_ptr<TStructVal> below = TStructVal::CreateByID(parent->ObjectID());
  EXPECT_EQ(RefOf(*split, kUp), top->ObjectID());
  EXPECT_EQ(RefOf(*below, kUp), made);
  EXPECT_EQ(Read(*split, mark_), "метка");
  EXPECT_EQ(Read(*below, mark_), "");
  EXPECT_EQ(ThreadContext()->TransactObject()->ObjectID(), parent->ObjectID());
}

TEST_F(ObjectCreationTest, SystemValuesAndTypesByNumber) {
  EXPECT_EQ(DE().DataVersion(), 0);  // no attribute of that GUID
  version_->GUID = kDataVersionGUID;
  EXPECT_EQ(DE().DataVersion(), 0);  // no value
  // The fraction is cut and not rounded: 7.9 gives version 7. TypeOfNumber below likewise takes
  // 15.4 as type 15.
  DE().SystemObject()->WriteAttr(version_->IDA, 0, Number(7.9).get());
  EXPECT_EQ(DE().DataVersion(), 7);
  EXPECT_EQ(DE().TypeOfNumber(15.4), model_.Std(15));
  EXPECT_EQ(DE().TypeOfNumber(0), nullptr);
  EXPECT_EQ(DE().InternalDataObjectID(), 0u);
}

TEST_F(ObjectCreationTest, ANewDatabaseReservesItsFirstThreeIdentifiers) {
  // Identifier 1 has to be free again, because the reservation starts from it; with the system
  // object kept it would fail as the second call at the end does.
  engine_->EndModify(false);  // the fixture's system object is not kept
  engine_->BeginModify();
  ThreadContext()->SetDataVersion(1);
  const char image[] = "образ";
  DE().Install();  // the metadata actions reach the engine through their seam
  ASSERT_EQ(MetaDataObjects(), static_cast<IMetaDataObjects*>(&DE()));
  // sizeof counts the closing zero byte of the array, so the stored data ends in one and can be
  // read back below as a C string.
  MetaDataObjects()->NewMetaObjects(image, sizeof image);
  std::unique_ptr<HDSPService> meta = HDSPService::CreateByID(2);
  int32_t size = 0;
  const uint8_t* data = meta->ReadData(size);
  ASSERT_EQ(size, static_cast<int32_t>(sizeof image));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "образ");
  EXPECT_EQ(DE().SystemObject()->Type(), model_.Std(kIDTSuperclass));
  EXPECT_NE(HDSPService::CreateByID(3), nullptr);
  // Identifiers already given out: the reservation fails.
  EXPECT_EQ(ErrorOf([&] { DE().NewMetaObjects(image, sizeof image); }), "ошибка при резервировании дескрипторов 1");
}

TEST_F(ObjectCreationTest, AnEffectiveStartCountsOnTheInternalDataObject) {
  // Run before the type is added, this call shows that a model without internal data is passed
  // over without an error.
  DE().CountEffectiveStart();  // no internal data in the model: nothing
  TType* internal = model_.AddType("_____InternalData", tkcClass, model_.Root());
  internal->GUID = "{378AF85F-127F-438E-B388-60419E7F5BAF}";
  TAttr* number = model_.AddAttr(internal, "Номер эффективного запуска", model_.Std(14));
  number->GUID = "{29753B7C-779B-4A1D-A108-70B0C7CC926A}";
  TAttr* first = model_.AddAttr(internal, "Дата первого запуска", model_.Std(11));
  first->GUID = "{C8F12884-0E92-4792-A573-D1249D4DE140}";
  first->Exactness = 3;  // days, as the system class has it
  // The internal data object is reached through this reference of the system object, so both the
  // attribute and its value are needed before InternalDataObjectID() gives anything but 0.
  TAttr* ref = model_.AddAttr(model_.Std(kIDTSuperclass), "_____InternalData", internal, PhysicOutside);
  ref->GUID = "{FDA7BE1A-D91C-4AEC-B652-A935C811064D}";
  std::unique_ptr<TStructVal> data = Plain(internal);
  DE().SystemObject()->WriteAttr(ref->IDA, 0,
                                 std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(data->ObjectID())).get());
  EXPECT_EQ(DE().InternalDataObjectID(), data->ObjectID());

  // Two starts on different days tell the attributes apart: the number goes up to 2, while the
  // date stays 8.3.2026 and would read 9.3.2026 if each start wrote it.
  TFakeClock clock(EncodeDate(2026, 3, 8));
  SetTestClock(&clock);
  // The quick actions reach the global engine: it takes the fixture's over and frees it at the end.
  SetTransactionEngine(std::unique_ptr<TTransactionEngine>(engine_.release()));
  DE().CountEffectiveStart();
  clock.SetNow(EncodeDate(2026, 3, 9));
  DE().CountEffectiveStart();
  // The clock is a local of this test, so the global pointer to it must be dropped before the test
  // ends.
  SetTestClock(nullptr);
  std::unique_ptr<TStructVal> read = TStructVal::CreateByID(data->ObjectID());
  EXPECT_EQ(Read(*read, number), "2");
  EXPECT_EQ(Read(*read, first), "8.3.2026");  // written by the first start only
  read.reset();
  TransactionEngine()->EndModify(false);
  // The global holder owned the engine since the release above; engine_ is already empty, so it is
  // not freed a second time.
  SetTransactionEngine(nullptr);
}

TEST_F(ObjectCreationTest, AfterNewMetadataTheSystemObjectsAutomaticReferencesAreFilled) {
  TType* super = model_.Std(kIDTSuperclass);
  TAttr* settings = model_.AddAttr(super, "Настройки", target_, PhysicOutside);
  settings->SetFlag(kAttrIsAutoFill, true);
  // The pair makes the difference between the two automatic references: this one is queued and
  // filled, while the other, flagged alike but without a pair, is neither. That is why one
  // deferred action is expected.
  settings->PairedAttr = model_.AddAttr(target_, "Владелец", super, PhysicOutside);
  TAttr* plain = model_.AddAttr(super, "Без обратного", target_, PhysicOutside);
  plain->SetFlag(kAttrIsAutoFill, true);
  DE().OnNewMeta();
  TSessionBlock& block = *ThreadContext()->Block();
  EXPECT_EQ(block.Deferred().Count(), 1);
  DE().ExecutePendingActions(block);  // as the block's close does
  std::unique_ptr<TStructVal> system = DE().SystemObject();
  const TIDO filled = RefOf(*system, settings->IDA);
  ASSERT_NE(filled, 0u);
  EXPECT_EQ(TStructVal::CreateByID(filled)->Type(), target_);
  EXPECT_EQ(RefOf(*system, plain->IDA), 0u);
}

TEST_F(ObjectCreationTest, TheCurrentUsersTypeAndVariablesComeFromTheUsersClass) {
  EXPECT_EQ(DE().UserRefType(), nullptr);
  EXPECT_EQ(DE().UserVarsIDA(), 0);
  TType* users = model_.AddType("_____Users", tkcClass, model_.Root());
  users->GUID = kUsersClassGUID;
  model_.AddAttr(users, "_____name", model_.Std(kIDTString));
  model_.AddAttr(users, "_____localvars", target_, PhysicSingle)->GUID = kUserVarsAttrGUID;
  EXPECT_EQ(DE().UserRefType(), users);
  // Root supplies attributes 1 and 2, the name takes 3, and the variables come out as 4.
  EXPECT_EQ(DE().UserVarsIDA(), 4);
}

// --- path operations ---

TEST_F(ObjectCreationTest, TheQueueFollowsReferencesAndFiltersOnlyTheLastStep) {
  std::unique_ptr<TStructVal> n1 = Plain(node_);
  std::unique_ptr<TStructVal> n2 = Plain(node_);
  std::unique_ptr<TStructVal> o1 = Plain(other_);
  std::unique_ptr<TStructVal> start = Plain(node_);
  std::unique_ptr<TStructVal> empty = Plain(node_);
  SetChildren(*start, {n1->ObjectID(), o1->ObjectID()});
  // n2 can be reached only through o1, which is not a node_. The case with two child steps and the
  // filter on node_ still finds it; a filter applied at each step would stop at o1 and queue
  // nothing.
  SetChildren(*o1, {n2->ObjectID()});
  struct Case {
    TStructVal* from;
    std::vector<uint32_t> path;
    int32_t idt;
    std::vector<TIDO> queued;
  } cases[] = {
      {start.get(), {kChildren, kName}, 0, {n1->ObjectID(), o1->ObjectID()}},
      {start.get(), {kChildren, kName}, node_->IDT, {n1->ObjectID()}},
      {start.get(), {kChildren, kChildren, kName}, node_->IDT, {n2->ObjectID()}},
      {start.get(), {kName}, 0, {start->ObjectID()}},
      {empty.get(), {kChildren, kName}, 0, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TRecalcQueue> queue =
        DE().CollectRecalcElems(*TAtomDataAddr::CreateFor(c.from->ObjectID()), *Path(c.path), c.idt);
    std::vector<TIDO> queued;
    // Queue elements are numbered from 1, so the loop runs up to and including Count().
    for (int32_t i = 1; i <= queue->Count(); ++i) {
      queued.push_back(queue->Elem(i)->Addr->ObjectID());
      EXPECT_EQ(queue->Elem(i)->IDA, kName);
    }
    // The vectors are compared in order, so this also holds the queue to the order of the children
    // list.
    EXPECT_EQ(queued, c.queued) << c.path.size() << " " << c.idt;
  }
}

TEST_F(ObjectCreationTest, RecalculatingAndClearingAlongAPath) {
  std::unique_ptr<TStructVal> n1 = Plain(node_);
  std::unique_ptr<TStructVal> n2 = Plain(node_);
  std::unique_ptr<TStructVal> start = Plain(node_);
  std::unique_ptr<TStructVal> empty = Plain(node_);
  SetChildren(*start, {n1->ObjectID(), n2->ObjectID()});
  for (TStructVal* obj : {n1.get(), n2.get()}) obj->WriteAttr(kName, 0, Text("имя").get());

  // An empty first step: nothing to do.
  DE().RecalcAlongPath(TAtomDataAddr::CreateFor(empty->ObjectID()).get(), Path({kChildren, kSum}).get(), 0);
  EXPECT_EQ(TCreationCountingCalc::Runs, 0);
  DE().RecalcAlongPath(TAtomDataAddr::CreateFor(start->ObjectID()).get(), Path({kChildren, kSum}).get(), 0);
  EXPECT_EQ(TCreationCountingCalc::Runs, 2);
  // The second child holds 2, the number of its run, so the children were calculated one by one in
  // list order. The type argument 0 means no filter.
  EXPECT_EQ(Read(*TStructVal::CreateByID(n2->ObjectID()), sum_), "2");

  DE().ClearAlongPath(TAtomDataAddr::CreateFor(start->ObjectID()).get(), Path({kChildren, kName}).get(), 0);
  // Each object is created anew by its identifier, so the check reads the store and not the
  // instances that wrote the names.
  for (TStructVal* obj : {n1.get(), n2.get()}) EXPECT_TRUE(TStructVal::CreateByID(obj->ObjectID())->IsAttrEmpty(kName, 0));
}

TEST_F(ObjectCreationTest, BlinkingGivesTheSameValueBackAndNothingWithoutAValue) {
  std::unique_ptr<TStructVal> node = Plain(node_);
  const auto address = TAtomDataAddr::CreateFor(node->ObjectID());
  EXPECT_FALSE(DE().BlinkValue(address.get(), Path({kName}).get()));
  node->WriteAttr(kName, 0, Text("имя").get());
  EXPECT_TRUE(DE().BlinkValue(address.get(), Path({kName}).get()));
  EXPECT_EQ(Read(*TStructVal::CreateByID(node->ObjectID()), node_->Attrs->ByID(kName)), "имя");
  // Clearing from the transaction object: done once, then there is nothing to clear.
  DE().SetCurrentObject(address.get());
  // No address is passed: the path starts from the current object, which is why SetCurrentObject
  // has to come first.
  EXPECT_TRUE(DE().ClearValue(Path({kName}).get(), 2));
  EXPECT_FALSE(DE().ClearValue(Path({kName}).get(), 2));
}

TEST_F(ObjectCreationTest, BlinkingOverAPendingModifierRaises) {
  std::unique_ptr<TStructVal> node = Plain(node_);
  node->WriteAttr(kName, 0, Text("имя").get());
  TAttr* name = node_->Attrs->ByID(kName);
  std::unique_ptr<TModifyCustom> pending = DE().BeginModify(node.get(), name, mcValue, 0);
  // The modifier is attached and left open, so the value is in the middle of a change when the
  // blink below tries to reinitialise it.
  pending->AttachToValue();
  // Caught by hand because the attribute carried by the error and its not being a quiet exception
  // are checked along with the text.
  try {
    DE().BlinkValue(TAtomDataAddr::CreateFor(node->ObjectID()).get(), Path({kName}).get());
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Text(), "Реинициализация над модификатором");
    EXPECT_EQ(e.Attr(), name);
    EXPECT_FALSE(IsQuietException(e));
  }
  // The failed blink leaves the pending modifier in place, so the test has to end it itself.
  DE().EndModify(pending, false);
}

TEST_F(ObjectCreationTest, ADumpedValueGoesToTheLogAndAPasswordDoesNot) {
  std::unique_ptr<TStructVal> node = Plain(node_);
  node->WriteAttr(kName, 0, Text("секрет").get());
  node->WriteAttr(kMark, 0, Text("видно").get());
  // The GUID alone turns the ordinary name attribute into a password; its value is then kept out
  // of the log although it is dumped by the same call as the mark.
  node_->Attrs->ByID(kName)->GUID = kPasswordAttrGUID;
  DE().DumpValue(node->ObjectID(), kMark, 0);
  DE().DumpValue(node->ObjectID(), kName, 0);
  DE().DumpValue(9999, kName, 0);  // no such object: logged, not raised
  const std::vector<std::string> log = LogTexts("omDataEngine");
  // The lines are joined so that the checks do not depend on which log line carries which part;
  // the whole text is also shown when one fails.
  const std::string all = [&] {
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    return text;
  }();
  EXPECT_NE(all.find("видно"), std::string::npos) << all;
  EXPECT_NE(all.find("Attr = Метка"), std::string::npos) << all;
  EXPECT_EQ(all.find("секрет"), std::string::npos) << all;
  EXPECT_NE(all.find("Объект по IDO=9999 не получен"), std::string::npos) << all;
}

}  // namespace
}  // namespace test
}  // namespace qx
