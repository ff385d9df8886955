// The receiving half of the wave end to end: a change of a source reaches the computed attribute
// through a main socket (with the new value in the impulse) or a parameter socket (as an event); the
// parameter walk's order over constant and main sockets and what it takes from each kind of impulse;
// the readiness tests, recalculation and evaluation of a place; and the run-time line of slow
// functionals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/incoming_impulse.h"
#include "engine/data/param_walk.h"
#include "engine/data/route_access.h"
#include "engine/functionals/source_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/sum_func.h"
#include "foundation/registry/global_info.h"
#include "foundation/tests/test_support.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "platform/clock.h"

namespace qx {

// The sum of parameter 1's values; every impulse recomputes it from the walk. Counts its runs and
// moves the test clock by ClockStep on each.
class TWISum : public TTestSum {
  QX_CLASS(TWISum, TTestSum)
public:
  static inline TFakeClock* Clock = nullptr;
  static inline uint32_t ClockStep = 0;

protected:
  void OnRun() override {
    if (Clock != nullptr) Clock->Advance(ClockStep);
  }
};

// Records the texts of the values the walk hands it.
class TWIRecorder : public TAtomIncomingFunc {
  QX_CLASS(TWIRecorder, TAtomIncomingFunc)
public:
  static inline std::vector<std::string> Seen;
  TType* ParamType(int32_t) const override { return ValueType(); }
  void AccumulateParam(TParamAccumRec& rec) override { Seen.push_back(ValueText(rec.Current)); }
};

// Adds one text to its list on every full run.
class TWIListCalc : public TListIncomingFunc {
  QX_CLASS(TWIListCalc, TListIncomingFunc)
public:
  TType* ParamType(int32_t) const override { return ValueType(); }
  void CalcFull(TFullInExec& exec) override {
    const std::unique_ptr<TAtomValue> text = TAtomString::CreateFrom("строка");
    InsertElement(exec, nullptr, text.get());
  }
};

// The source plus the near parameter when one is given.
class TWIPlusNear : public TAtomOutgoingFunc {
  QX_CLASS(TWIPlusNear, TAtomOutgoingFunc)
public:
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override {
    Extended x = ValFloat(TValRef::Val(exec.SourceRef.get()));
    if (HasNear()) x += ValFloat(TValRef::Val(exec.NearRef.get()));
    auto result = std::make_unique<TOutResult>();
    result->ValueRef = std::make_unique<TValRef>(test::Number(static_cast<double>(x)));
    return result;
  }
};

// Refuses a list of more than one element.
class TWIOneElement : public TLimitIncomingFunc {
  QX_CLASS(TWIOneElement, TLimitIncomingFunc)
public:
  bool CheckValue(TLimitValParams& p) override {
    p.ErrorText = "не более одной строки";
    auto* list = dynamic_cast<TListVal*>(p.Modifier->NewValue());
    return list == nullptr || list->Count() <= 1;
  }
};

// A constant of the number the test gives.
class TWIConst : public TSourceFunc {
  QX_CLASS(TWIConst, TSourceFunc)
public:
  double Value = 0;
  std::unique_ptr<TCustomVal> Compute(TStructVal*, TType*) override { return test::Number(Value); }
};

namespace test {
namespace {

class WaveImpulsesTest : public TEngineFixture {
protected:
  void SetUp() override {
    source_ = TEngineModel::AddAttr(model_.Doc(), "Источник", model_.Std(kIDTNumber));
    param_source_ = TEngineModel::AddAttr(model_.Doc(), "Параметр", model_.Std(kIDTNumber));
    total_ = TEngineModel::AddAttr(model_.Doc(), "Итого", model_.Std(kIDTNumber));
    total_->SetCalcFunc(TFunctional::Create(TWISum::StaticClass(), total_, 2));
    // Constant 10 (IDS 1), the source's value (IDS 2), constant 20 (IDS 3), the parameter's (IDS 4).
    AddConstant(10);
    main_in_ = AddIn();
    source_out_ = TEngineModel::AddMain(source_);
    Link(source_out_, source_, main_in_);
    AddConstant(20);
    param_in_ = AddIn();
    param_out_ = TEngineModel::AddParam(param_source_);
    Link(param_out_, param_source_, param_in_);
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
    TWISum::Runs = 0;
    TWIRecorder::Seen.clear();
    doc_ = NewObject();
  }

  TSocket* AddIn(int32_t param = 1, uint8_t place = 2) {
    TSocket* socket = TEngineModel::AddSocket(total_, {.Kind = skMain, .Vector = svIn});
    socket->Code1 = param;
    socket->Code2 = place;
    return socket;
  }
  void AddConstant(double value) {
    TSocket* socket = TEngineModel::AddSocket(total_, {.Kind = skConstant, .Vector = svIn});
    socket->Code1 = 1;
    socket->Code2 = 2;
    std::unique_ptr<TFunctional> made = TFunctional::Create(TWIConst::StaticClass(), total_, 0);
    static_cast<TWIConst*>(made.get())->Value = value;
    socket->SetSrcFunc(std::move(made));
  }
  // The route from the emitting socket of attr to the reading socket of the total.
  void Link(TSocket* out, TAttr* attr, TSocket* in) {
    out->SetS = in;
    out->SetA = total_;
    in->GetS = out;
    in->GetA = attr;
  }
  std::vector<std::string> Walk(TIncomingImpulse* impulse = nullptr) {
    TWIRecorder::Seen.clear();
    std::unique_ptr<TFunctional> recorder = TFunctional::Create(TWIRecorder::StaticClass(), total_, 2);
    DE().ReadParam(static_cast<TIncomingFunc&>(*recorder), doc_.get(), total_, 1, impulse, 0);
    return TWIRecorder::Seen;
  }

  TAttr* source_ = nullptr;
  TAttr* param_source_ = nullptr;
  TAttr* total_ = nullptr;
  TSocket* main_in_ = nullptr;
  TSocket* source_out_ = nullptr;
  TSocket* param_in_ = nullptr;
  TSocket* param_out_ = nullptr;
  std::unique_ptr<TStructVal> doc_;
};

TEST_F(WaveImpulsesTest, ConstantsAndRoutesAreWalkedInSocketOrder) {
  WriteStoredValue(*doc_, source_->IDA, Number(5).get(), 0);
  WriteStoredValue(*doc_, param_source_->IDA, Number(7).get(), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"10", "5", "20", "7"}));
}

TEST_F(WaveImpulsesTest, TheImpulsesSocketGivesTheImpulsesValueAndAWithdrawnSourceNothing) {
  WriteStoredValue(*doc_, source_->IDA, Number(5).get(), 0);
  WriteStoredValue(*doc_, param_source_->IDA, Number(7).get(), 0);
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TInImpulseData>()> Payload;
    std::vector<std::string> Seen;
  };
  auto ref = [](double x) { return std::make_unique<TValRef>(Number(x)); };
  const TCase cases[] = {
      {"event: the stored value", [] { return std::make_unique<TUREventIID>(wpReset); }, {"10", "5", "20", "7"}},
      {"direct: the new derived value",
       [&] { return std::make_unique<TDirectIID>(ref(5), nullptr, ref(8)); },
       {"10", "8", "20", "7"}},
      {"reset data: its value", [&] { return std::make_unique<TURDataIID>(wpReset, ref(9), nullptr); },
       {"10", "9", "20", "7"}},
      {"withdrawn: nothing, not even the stored value",
       [&] { return std::make_unique<TURDataIID>(wpUnset, ref(5), nullptr); },
       {"10", "20", "7"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFullIncomingImpulse impulse(doc_.get(), *main_in_, 0, nullptr);
    impulse.SetData(c.Payload());
    EXPECT_EQ(Walk(&impulse), c.Seen);
  }
}

TEST_F(WaveImpulsesTest, ChangesOfTheSourcesReachTheTotalThroughMainAndParameterSockets) {
  EXPECT_TRUE(Change(*doc_, source_, Number(5)));
  EXPECT_EQ(Read(*doc_, total_), "35");  // computed in full: there was no value
  EXPECT_TRUE(Change(*doc_, source_, Number(6)));
  EXPECT_EQ(Read(*doc_, total_), "36");
  EXPECT_TRUE(Change(*doc_, param_source_, Number(4)));
  EXPECT_EQ(Read(*doc_, total_), "40");
  // Withdrawn (wpUnset) and put back (wpReset): two event impulses, the last one sees the value.
  EXPECT_EQ(TWISum::Runs, 4);
  // An equal value runs no wave.
  EXPECT_FALSE(Change(*doc_, source_, Number(6)));
  EXPECT_EQ(TWISum::Runs, 4);
}

TEST_F(WaveImpulsesTest, ASocketSwitchedOffInTheTypeDeliversNothing) {
  Change(*doc_, source_, Number(5));
  total_->Sockets->SetMarks(main_in_->IDS, 1);
  Change(*doc_, source_, Number(9));
  EXPECT_EQ(Read(*doc_, total_), "35");
  total_->Sockets->SetMarks(main_in_->IDS, 0);
  Change(*doc_, source_, Number(8));
  EXPECT_EQ(Read(*doc_, total_), "38");
}

TEST_F(WaveImpulsesTest, AnInitialisationIsNotRunForAValueThatExists) {
  // The total's sum sits in the initialisation place now.
  total_->SetInitFunc(TFunctional::Create(TWISum::StaticClass(), total_, 1));
  total_->SetCalcFunc(nullptr);
  for (TSocket* socket : {main_in_, param_in_}) socket->Code2 = 1;
  for (int32_t ids : {1, 3}) total_->Sockets->ByID(ids)->Code2 = 1;
  Change(*doc_, source_, Number(5));
  EXPECT_EQ(Read(*doc_, total_), "35");
  Change(*doc_, source_, Number(6));
  EXPECT_EQ(Read(*doc_, total_), "35");
  EXPECT_EQ(TWISum::Runs, 1);
}

TEST_F(WaveImpulsesTest, ReadinessFollowsTheSocketsOfThePlace) {
  struct TCase {
    const char* Name;
    uint8_t Place;
    int32_t Element;
    bool CanCompute;
  } cases[] = {
      {"calculation", 2, 0, true},
      {"initialisation: no functional", 1, 0, false},
      {"restriction: no functional", 3, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DE().CanCompute(doc_.get(), *total_, c.Place, c.Element), c.CanCompute);
    EXPECT_EQ(DE().CanCompute(nullptr, *total_, c.Place, c.Element), c.CanCompute);
  }
  // Sockets bound to another element do not count.
  for (int32_t ids = 1; ids <= total_->SocketCount(); ++ids) total_->Sockets->ByID(ids)->Element = 3;
  EXPECT_FALSE(DE().CanCompute(doc_.get(), *total_, 2, 1));
  EXPECT_TRUE(DE().CanCompute(doc_.get(), *total_, 2, 3));
}

TEST_F(WaveImpulsesTest, RecalculationAndEvaluationOfAPlace) {
  WriteStoredValue(*doc_, source_->IDA, Number(1).get(), 0);
  WriteStoredValue(*doc_, param_source_->IDA, Number(2).get(), 0);
  std::unique_ptr<TCustomVal> evaluated = DE().EvaluatePlace(*doc_, *total_, 0);
  ASSERT_NE(evaluated, nullptr);
  EXPECT_EQ(evaluated->GetText(), "33");
  EXPECT_EQ(doc_->AttrValueState(total_->IDA, 0), dkNone);  // nothing stored
  EXPECT_TRUE(DE().RecalcAttr(*doc_, *total_, 0));
  EXPECT_EQ(Read(*doc_, total_), "33");
  WriteStoredValue(*doc_, source_->IDA, Number(4).get(), 0);
  EXPECT_TRUE(DE().RecalcAttr(*doc_, *total_, 0));
  EXPECT_EQ(Read(*doc_, total_), "36");
  // An attribute with nothing to compute it.
  EXPECT_FALSE(DE().RecalcAttr(*doc_, *source_, 0));
  EXPECT_EQ(DE().EvaluatePlace(*doc_, *source_, 0), nullptr);
}

TEST_F(WaveImpulsesTest, AListElementAddedByAFunctionalWavesElementWiseUnlessOnlyEvaluated) {
  TAttr* lines = TEngineModel::AddAttr(model_.Doc(), "Строки", model_.Std(kIDTString), PhysicMulti1);
  lines->SetCalcFunc(TFunctional::Create(TWIListCalc::StaticClass(), lines, 2));
  TSocket* feed = TEngineModel::AddSocket(lines, {.Kind = skConstant, .Vector = svIn});
  feed->Code1 = 1;
  feed->Code2 = 2;
  TEngineModel::AddSocket(lines, {.OnSet = true, .ListElemWise = true});
  lines->HasListElemSockets = true;
  std::unique_ptr<TStructVal> doc = NewObject();
  DE().WaveCalls.clear();
  std::unique_ptr<TCustomVal> evaluated = DE().EvaluatePlace(*doc, *lines, 0);
  ASSERT_NE(evaluated, nullptr);
  EXPECT_EQ(static_cast<TListVal*>(evaluated.get())->Count(), 1);
  EXPECT_TRUE(DE().WaveCalls.empty());
  EXPECT_TRUE(DE().RecalcAttr(*doc, *lines, 0));
  EXPECT_EQ(DE().WaveCalls, (std::vector<std::string>{"main 2 el=0"}));
  std::unique_ptr<TCustomVal> stored = doc->ReadAttr(lines->IDA, 0);
  ASSERT_NE(dynamic_cast<TListVal*>(stored.get()), nullptr);
  EXPECT_EQ(static_cast<TListVal*>(stored.get())->Count(), 1);
}

TEST_F(WaveImpulsesTest, EachAnnouncedListElementIsCheckedByTheRestriction) {
  TAttr* lines = TEngineModel::AddAttr(model_.Doc(), "Строки", model_.Std(kIDTString), PhysicMulti1);
  lines->SetCalcFunc(TFunctional::Create(TWIListCalc::StaticClass(), lines, 2));
  lines->SetLimitFunc(TFunctional::Create(TWIOneElement::StaticClass(), lines, 3));
  TSocket* feed = TEngineModel::AddSocket(lines, {.Kind = skConstant, .Vector = svIn});
  feed->Code1 = 1;
  feed->Code2 = 2;
  std::unique_ptr<TStructVal> doc = NewObject();
  EXPECT_TRUE(DE().RecalcAttr(*doc, *lines, 0));
  // The second element is refused as it is announced; the stored list keeps one.
  try {
    DE().RecalcAttr(*doc, *lines, 0);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Text(), "Нарушение ограничения значения: не более одной строки");
    EXPECT_TRUE(IsQuietException(e));
  }
  std::unique_ptr<TCustomVal> stored = doc->ReadAttr(lines->IDA, 0);
  ASSERT_NE(dynamic_cast<TListVal*>(stored.get()), nullptr);
  EXPECT_EQ(static_cast<TListVal*>(stored.get())->Count(), 1);
}

TEST_F(WaveImpulsesTest, TheEngineAnswersWhetherAComputedValueMayBeSetByHand) {
  DE().Install();
  EXPECT_EQ(&FuncServices(), static_cast<IFuncServices*>(&DE()));
  IOMEditability& editability = DE();
  struct TCase {
    const char* Name;
    bool Reverse;
    int32_t Kind;
    bool Editable;
  } cases[] = {
      {"computed, no reverse socket", false, 2, false},
      {"computed, a reverse socket", true, 2, true},
      {"kind 0 asks for an active source", true, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    main_in_->SetFlag(kSockReverse, c.Reverse);
    EXPECT_EQ(editability.IsEditable(total_, c.Kind, 0), c.Editable);
    EXPECT_EQ(DE().IsEditable(doc_.get(), *total_, c.Kind, 0), c.Editable);
  }
  // A source that does not emit on set is no active source for kinds 0 and 1.
  source_out_->SetFlag(kSockEmitOnSet, false);
  EXPECT_TRUE(editability.IsEditable(total_, 0, 0));  // nothing qualifies
  // Nothing to compute: editable.
  EXPECT_TRUE(editability.IsEditable(source_, 2, 0));
}

TEST_F(WaveImpulsesTest, AParameterFeedingATransfersNearValueReachesItsReaders) {
  // Сумма2 reads Икс through a transfer that adds Добавка, Икс's near parameter.
  TAttr* x = TEngineModel::AddAttr(model_.Doc(), "Икс", model_.Std(kIDTNumber));
  TAttr* addend = TEngineModel::AddAttr(model_.Doc(), "Добавка", model_.Std(kIDTNumber));
  TAttr* sum = TEngineModel::AddAttr(model_.Doc(), "Сумма2", model_.Std(kIDTNumber));
  sum->SetCalcFunc(TFunctional::Create(TWISum::StaticClass(), sum, 2));
  TSocket* x_out = TEngineModel::AddMain(x);
  x_out->SetOutFunc(TFunctional::Create(TWIPlusNear::StaticClass(), x, 0));
  TSocket* sum_in = TEngineModel::AddSocket(sum, {.Kind = skMain, .Vector = svIn});
  sum_in->Code1 = 1;
  sum_in->Code2 = 2;
  sum_in->GetS = x_out;
  sum_in->GetA = x;
  x_out->SetS = sum_in;
  x_out->SetA = sum;
  TSocket* addend_out = TEngineModel::AddParam(addend);
  addend_out->SetS = x_out;
  addend_out->SetA = x;
  x_out->GetCtxS = addend_out;
  x_out->GetCtxA = addend;
  std::unique_ptr<TStructVal> doc = NewObject();
  Change(*doc, addend, Number(10));
  EXPECT_EQ(Read(*doc, sum), "10");  // Икс has no value yet: the transfer gives the addend alone
  Change(*doc, x, Number(3));
  EXPECT_EQ(Read(*doc, sum), "13");
  TWISum::Runs = 0;
  Change(*doc, addend, Number(20));
  EXPECT_EQ(Read(*doc, sum), "23");
  // Withdrawn with the old addend, then given with the new one.
  EXPECT_EQ(TWISum::Runs, 2);
}

TEST_F(WaveImpulsesTest, TheRunTimeIsLoggedOnlyWhenLongerThanConfigured) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  struct TCase {
    int32_t Limit;
    uint32_t Took;
    bool Logged;
  } cases[] = {{5, 5, false}, {5, 6, true}, {0, 100, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Limit) + "/" + std::to_string(c.Took));
    folder_->WriteConfig({"[object_service]", "ArchiveDeep=0", "[debug]", "LogInFuncCalcTime=" + std::to_string(c.Limit)});
    DoneGlobalInfo();
    TWISum::Clock = &clock;
    TWISum::ClockStep = c.Took;
    const size_t before = LogTexts("omDataEngine").size();
    Change(*doc_, source_, Number(static_cast<double>(c.Took + c.Limit)));
    TWISum::Clock = nullptr;
    const std::vector<std::string> lines = LogTexts("omDataEngine");
    ASSERT_EQ(lines.size() - before, c.Logged ? 1u : 0u);
    if (c.Logged) {
      EXPECT_NE(lines.back().find("Функционал исполнялся " + std::to_string(c.Took) + " ms. Obj: "), std::string::npos)
          << lines.back();
      EXPECT_NE(lines.back().find("Attr: Итого  Func:TWISum"), std::string::npos) << lines.back();
    }
  }
  DoneGlobalInfo();
}

}  // namespace
}  // namespace test
}  // namespace qx
