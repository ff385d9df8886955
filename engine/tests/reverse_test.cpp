// Reverse execution: writing a value through an outgoing functional, editing a computed sum (the
// reverse socket's source takes the target less the other sources), a chain of computed values
// reversed back to the stored one, the reverse socket chosen by element, a reverse source in a
// not-computed state, and a transfer with a logic lock that refuses to run backwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data/incoming_impulse.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/reverse/reverse.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/sum_func.h"
#include "foundation/tests/test_support.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"

namespace qx {

// The sum of parameter 1; in reverse the parameter must take the edited value less the other
// sources.
class TRVSum : public TTestSum {
  QX_CLASS(TRVSum, TTestSum)
public:
  // The start value is an owned copy of what the modifier is about to store, so the subtractions
  // in ReverseApply work on the copy and leave the edited sum alone. For an edit to 10 with other
  // source 3, this returns 10 and ReverseApply turns it into 7.
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override {
    return TCustomVal::Clone(rec.Modifier->NewValue(), true);
  }
  // Changes the target in place, taking off one other source per call. A sum with a single source
  // has nothing to take off, so the copy from ReverseParam goes on unchanged; the chain test
  // relies on this to carry 9 back two levels.
  void ReverseApply(TReverseApplyRec& rec) override {
    SetValFloat(rec.Target, ValFloat(rec.Target) - ValFloat(rec.Source));
  }
};

// A copy of the list parameter 1, kept up to date element by element.
class TRVListCopy : public TListIncomingFunc {
  QX_CLASS(TRVListCopy, TListIncomingFunc)
public:
  // Static because the functional is created from its class and the tests hold no instance to ask.
  // The count outlives a test, so a test that checks it must zero it first.
  static inline int Inserts = 0;
  TType* ParamType(int32_t) const override { return ValueType(); }
  // Builds the copy from nothing. SetPosition has to come before the key and value are read, since
  // both refer to the list's current position. A source that is nil or not a list ends the loop
  // before its first step and leaves the copy without elements.
  void CalcFull(TFullInExec& exec) override {
    std::unique_ptr<TCustomVal> source = ReadParamExec(exec, 1);
    auto* list = dynamic_cast<TListVal*>(source.get());
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      list->SetPosition(i);
      InsertElement(exec, list->CurrentKey(), list->CurrentValue());
    }
  }
  // The incremental path: it takes key and value from the event and doesn't read the source list
  // again. The counter lets a test tell this path from CalcFull, as both end with the same list.
  void OnInsert(TFullInExec& exec, TListInsertIID& data) override {
    ++Inserts;
    InsertElement(exec, data.Key(), data.Data());
  }
};

namespace test {
namespace {

class ReverseTest : public TEngineFixture {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
  }

  TAttr* Number(const std::string& name) { return TEngineModel::AddAttr(model_.Doc(), name, model_.Std(kIDTNumber)); }
  // total := the sum of the sources; the first source's socket is the reverse one.
  std::vector<TSocket*> MakeSum(TAttr* total, const std::vector<TAttr*>& sources) {
    // The 2 given here is the same number that goes into Code2 of the incoming sockets below.
    // Code1 is the number of the parameter the socket feeds, here 1 for each source, so several
    // sockets supply one parameter.
    total->SetCalcFunc(TFunctional::Create(TRVSum::StaticClass(), total, 2));
    std::vector<TSocket*> ins;
    for (TAttr* source : sources) {
      // Each source gets a pair of sockets joined in both directions: SetS and SetA lead from the
      // source to the total, GetS and GetA lead from the total back to the source. A change of a
      // source needs the first pair of links; reading the sources and reversing into them needs
      // the second.
      TSocket* in = TEngineModel::AddSocket(total, {.Kind = skMain, .Vector = svIn});
      in->Code1 = 1;
      in->Code2 = 2;
      TSocket* out = TEngineModel::AddMain(source);
      out->SetOutFunc(TFunctional::Create(TOutFunc_AtomEqual::StaticClass(), source, 0));
      out->SetS = in;
      out->SetA = total;
      in->GetS = out;
      in->GetA = source;
      ins.push_back(in);
    }
    // The list of sources must not be empty, because front() of an empty vector is undefined. The
    // order matters too: the first source takes the reversed value and the later ones are
    // subtracted from it.
    ins.front()->SetFlag(kSockReverse, true);
    total->HasReverseSockets = true;
    return ins;
  }
  // Writes the value through the attribute's equality, as an action does.
  bool Set(TStructVal& obj, TAttr* attr, double x) {
    // SetValue reports through this variable whether the write changed something, so it starts as
    // false. The fourth argument of the call picks the outgoing functional, with 0 for plain
    // equality; the negation test passes a registered index there.
    bool changed = false;
    auto value = test::Number(x);
    DE().SetValue(obj, *attr, &changed, 0, 0, nullptr, value->Atom(), 0);
    return changed;
  }
};

// Worked through: 2 + 3 gives 5. The edit to 10 stores 10 - 3 = 7 in Б and the sum is 10 again.
// Setting В to 4 then gives 7 + 4 = 11, which shows that the reversed 7 is an ordinary stored
// value for later sums.
TEST_F(ReverseTest, EditingAComputedSumWritesTheTargetLessTheOtherSourceIntoTheReverseSource) {
  TAttr* b = Number("Б");
  TAttr* c = Number("В");
  TAttr* a = Number("А");
  MakeSum(a, {b, c});
  std::unique_ptr<TStructVal> doc = NewObject();
  Set(*doc, b, 2);
  Set(*doc, c, 3);
  EXPECT_EQ(Read(*doc, a), "5");
  // Taken after the first writes, so the later comparison covers just the edit of the sum.
  // Comparing the value of В alone would miss a write that stored the same 3 again.
  const int32_t c_modifications = c->StatCount1;
  EXPECT_TRUE(Set(*doc, a, 10));
  EXPECT_EQ(Read(*doc, a), "10");
  EXPECT_EQ(Read(*doc, b), "7");
  EXPECT_EQ(Read(*doc, c), "3");
  EXPECT_EQ(c->StatCount1, c_modifications);  // the other source is not written
  // A change of the other source afterwards computes as usual.
  Set(*doc, c, 4);
  EXPECT_EQ(Read(*doc, a), "11");
  EXPECT_EQ(ThreadContext()->LoopTrap(), 0);
}

// А sums Б and Б sums В, each with one source. The edit of А to 9 sends 9 to Б, which is itself
// computed, so its own reverse socket passes 9 on to В. Each link subtracts nothing.
TEST_F(ReverseTest, AChainOfComputedValuesIsReversedBackToTheStoredOne) {
  TAttr* c = Number("В");
  TAttr* b = Number("Б");
  TAttr* a = Number("А");
  MakeSum(b, {c});
  MakeSum(a, {b});
  std::unique_ptr<TStructVal> doc = NewObject();
  Set(*doc, c, 1);
  EXPECT_EQ(Read(*doc, a), "1");
  EXPECT_TRUE(Set(*doc, a, 9));
  EXPECT_EQ(Read(*doc, a), "9");
  EXPECT_EQ(Read(*doc, b), "9");
  EXPECT_EQ(Read(*doc, c), "9");
  // Writing the value it has runs nothing.
  EXPECT_FALSE(Set(*doc, a, 9));
}

TEST_F(ReverseTest, AnElementBoundReverseSocketWinsForItsElement) {
  TAttr* slots = TEngineModel::AddAttr(model_.Doc(), "Ячейки", model_.Std(kIDTNumber),
                                       MakeValuePhysic(1, 0, vmInside, vcSimple));
  slots->ElementCount = 3;
  TSocket* plain = TEngineModel::AddSocket(slots, {.Kind = skMain, .Vector = svIn});
  TSocket* other = TEngineModel::AddSocket(slots, {.Kind = skMain, .Vector = svIn});
  // Added after the two unbound sockets, so a search that stopped at the first flagged socket
  // would return plain for element 2 and fail the first case.
  TSocket* bound = TEngineModel::AddSocket(slots, {.Kind = skMain, .Vector = svIn, .Element = 2});
  struct TCase {
    int32_t Element;
    TSocket* Expected;
  } cases[] = {{2, bound}, {1, plain}, {3, plain}};
  // Three incoming sockets exist at this point but none has the reverse flag, and the answer is
  // nullptr. Being an incoming main socket is not enough to be chosen.
  EXPECT_EQ(TDataEngine::ReverseSocketOf(*slots, 1), nullptr);
  plain->SetFlag(kSockReverse, true);
  bound->SetFlag(kSockReverse, true);
  for (const TCase& c : cases) EXPECT_EQ(TDataEngine::ReverseSocketOf(*slots, c.Element), c.Expected) << c.Element;
  // Without elements the first one found is taken.
  TAttr* single = Number("Одно");
  TSocket* first = TEngineModel::AddSocket(single, {.Kind = skMain, .Vector = svIn});
  TSocket* second = TEngineModel::AddSocket(single, {.Kind = skMain, .Vector = svIn});
  first->SetFlag(kSockReverse, true);
  second->SetFlag(kSockReverse, true);
  EXPECT_EQ(TDataEngine::ReverseSocketOf(*single, 0), first);
  (void)other;
}

TEST_F(ReverseTest, AReverseSourceInANotComputedStateRefusesTheEdit) {
  TAttr* b = Number("Б");
  TAttr* a = Number("А");
  TAttr* z = Number("Ж");
  std::vector<TSocket*> ins = MakeSum(a, {b});
  // The reverse socket's own (far) value is read through a parameter socket of Ж.
  TSocket* z_param = TEngineModel::AddParam(z);
  // These two links give the reverse socket a near parameter, read from Ж through a skParam
  // socket. It is this read, not the state of Б, that makes the edit below fail.
  ins.front()->GetCtxS = z_param;
  ins.front()->GetCtxA = z;
  std::unique_ptr<TStructVal> doc = NewObject();
  Set(*doc, b, 2);
  // Ж is in the middle of its set pass, where a parameter reader sees nothing.
  std::unique_ptr<TModifyCustom> pending = DE().BeginModify(doc.get(), z, mcValue, 0);
  // The phase is set by hand to stop the modifier in the middle of its work. In wpSet a parameter
  // reader gets no value and the not-actual flag, as the table in ReaderViewTable lists.
  // AttachToValue then ties the modifier to the value that readers look up.
  pending->GetModifier()->Phase = wpSet;
  pending->AttachToValue();
  try {
    Set(*doc, a, 10);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Text(), "реверс не смог отработать, так как реверсный источник находится в деотработанном состоянии");
    // The refusal counts as a quiet exception and names the edited attribute А, not the source Б
    // or the unready Ж.
    EXPECT_TRUE(IsQuietException(e));
    EXPECT_EQ(e.Attr(), a);
  }
  // The caught exception belongs to the edit of А and does not end the modifier of Ж, so it is
  // ended here by hand before the values are read. Both must still be 2, as the refused edit may
  // leave neither half written.
  DE().EndModify(pending, false);
  EXPECT_EQ(Read(*doc, a), "2");
  EXPECT_EQ(Read(*doc, b), "2");
}

TEST_F(ReverseTest, ALockedTransferRefusesToRunBackwards) {
  TAttr* b = Number("Б");
  TAttr* a = Number("А");
  TAttr* lock = TEngineModel::AddAttr(model_.Doc(), "Замок", model_.Std(kIDTLogic));
  std::vector<TSocket*> ins = MakeSum(a, {b});
  // The source's transfer is locked by the logic value of Замок (its near parameter).
  TSocket* source_out = ins.front()->GetS;
  // Replaces the plain equality that MakeSum put on this socket. The lock value is supplied
  // through the near parameter links set next.
  source_out->SetOutFunc(TFunctional::Create(TOutFunc_EqualWithLogicLocker::StaticClass(), b, 0));
  source_out->GetCtxS = TEngineModel::AddMain(lock);
  source_out->GetCtxA = lock;
  std::unique_ptr<TStructVal> doc = NewObject();
  Set(*doc, b, 2);
  // True lets the transfer through and false blocks it, so the edit to 5 reaches Б and the later
  // edit to 8 throws. After the refusal both attributes must still hold 5: the sum may not keep 8
  // when its source could not follow.
  Change(*doc, lock, Logic(true));
  EXPECT_TRUE(Set(*doc, a, 5));
  EXPECT_EQ(Read(*doc, b), "5");
  Change(*doc, lock, Logic(false));
  EXPECT_EQ(ErrorOf([&] { Set(*doc, a, 8); }),
            "реверс не может отработать в данное значение, так как передача блокирована логическим значением");
  EXPECT_EQ(Read(*doc, b), "5");
  EXPECT_EQ(Read(*doc, a), "5");
}

TEST_F(ReverseTest, TheNegationStoresTheOppositeOfTheEditedValue) {
  TAttr* flag = TEngineModel::AddAttr(model_.Doc(), "Флаг", model_.Std(kIDTLogic));
  const int32_t negation = FuncManager().IndexOfClass(TOutFunc_LogicNot::StaticClass(), fkOutgoing);
  // A result of 0 means the class was not found. SetValue would take that 0 as plain equality and
  // store true, so the test stops here instead of failing later for a misleading reason.
  ASSERT_NE(negation, 0);
  std::unique_ptr<TStructVal> doc = NewObject();
  auto truth = Logic(true);
  bool changed = false;
  DE().SetValue(*doc, *flag, &changed, negation, 0, nullptr, truth->Atom(), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(ValLogic(doc->ReadAttr(flag->IDA, 0).get(), true), false);
}

TEST_F(ReverseTest, ARawValueIsWrittenAtAPathOfTheCurrentObjectOrOfAnAddress) {
  TAttr* b = Number("Б");
  TAttr* c = Number("В");
  TAttr* a = Number("А");
  MakeSum(a, {b, c});
  std::unique_ptr<TStructVal> doc = NewObject();
  // The path below has just an attribute step and names no object, so SetAtomValue takes the
  // object from the thread's transaction. SetAtomValueOf further down gets the object by its
  // address instead.
  ThreadContext()->SetTransactObject(doc->Copy());
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(a->IDA), 0);
  const std::unique_ptr<TAtomFloat> six = TAtomFloat::CreateFrom(6);
  bool changed = false;
  DataEngine().SetAtomValue(path.get(), six->DataPointer(), six->DataSize(), 0, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Read(*doc, a), "6");
  EXPECT_EQ(Read(*doc, b), "6");  // reversed into the reverse socket's source
  auto c_path = std::make_unique<TAtomPath>();
  c_path->AddStepOf(static_cast<uint32_t>(c->IDA), 0);
  changed = false;
  // Б already holds 6 from the reversed write, so 6 in В makes the sum 12. The flag is set back to
  // false before each call, so that a true left over from the last write can't pass for a new
  // result.
  DataEngine().SetAtomValueOf(doc->Address(), c_path.get(), six->DataPointer(), six->DataSize(), changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Read(*doc, a), "12");
  // The same value again changes nothing and sends no wave.
  DE().WaveCalls.clear();
  changed = false;
  DataEngine().SetAtomValueOf(doc->Address(), c_path.get(), six->DataPointer(), six->DataSize(), changed);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(DE().WaveCalls.empty());
}

TEST_F(ReverseTest, AnInsertedListElementReachesACopyElementByElement) {
  TAttr* lines = TEngineModel::AddAttr(model_.Doc(), "Строки", model_.Std(kIDTString), PhysicMulti1);
  TAttr* copy = TEngineModel::AddAttr(model_.Doc(), "Копия", model_.Std(kIDTString), PhysicMulti1);
  copy->SetCalcFunc(TFunctional::Create(TRVListCopy::StaticClass(), copy, 2));
  // The socket is marked to pass list changes on by element, and the attribute has its own mark
  // that such sockets exist. Both are set here by hand.
  TSocket* out = TEngineModel::AddSocket(lines, {.OnSet = true, .ListElemWise = true});
  lines->HasListElemSockets = true;
  TSocket* in = TEngineModel::AddSocket(copy, {.Kind = skMain, .Vector = svIn});
  in->Code1 = 1;
  in->Code2 = 2;
  in->GetS = out;
  in->GetA = lines;
  out->SetS = in;
  out->SetA = copy;
  std::unique_ptr<TStructVal> doc = NewObject();
  ThreadContext()->SetTransactObject(doc->Copy());
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(lines->IDA), 0);
  // Zeroed before the first insertion. The first element makes the copy through CalcFull, which
  // doesn't count, and the second arrives through OnInsert, so two elements leave the counter at
  // 1.
  TRVListCopy::Inserts = 0;
  for (const std::string text : {"первая", "вторая"})
    DE().ListInsert(path.get(), nullptr, 0, text.data(), static_cast<int32_t>(text.size()));
  std::unique_ptr<TCustomVal> value = doc->ReadAttr(copy->IDA, 0);
  auto* items = dynamic_cast<TListVal*>(value.get());
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Count(), 2);
  EXPECT_EQ(TRVListCopy::Inserts, 1);  // the first one made the copy in full
}

TEST_F(ReverseTest, ListElementsAreInsertedAndDeletedAtAPath) {
  TAttr* list = TEngineModel::AddAttr(model_.Doc(), "Строки", model_.Std(kIDTString), PhysicMulti1);
  std::unique_ptr<TStructVal> doc = NewObject();
  ThreadContext()->SetTransactObject(doc->Copy());
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(list->IDA), 0);
  const std::string first = "первая";
  DE().ListInsert(path.get(), nullptr, 0, first.data(), static_cast<int32_t>(first.size()));
  std::unique_ptr<TCustomVal> value = doc->ReadAttr(list->IDA, 0);
  auto* items = dynamic_cast<TListVal*>(value.get());
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Count(), 1);
  const std::string absent = "нет";
  // Deleting text that is not in the list raises an error rather than passing silently. The check
  // looks for part of the message, so words around it may differ.
  EXPECT_NE(ErrorOf([&] { DE().ListDelete(path.get(), nullptr, 0, absent.data(), static_cast<int32_t>(absent.size())); })
                .find("Элемент списка не найден"),
            std::string::npos);
  DE().ListDelete(path.get(), nullptr, 0, first.data(), static_cast<int32_t>(first.size()));
  // Assigning to value destroys the list that items points to, so items must be cast again before
  // use. An emptied list still reads as a list with a count of 0, not as a missing value.
  value = doc->ReadAttr(list->IDA, 0);
  items = dynamic_cast<TListVal*>(value.get());
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Count(), 0);
}

}  // namespace
}  // namespace test
}  // namespace qx
