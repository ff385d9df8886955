// Delivering impulses to the receiving places: switched-off sockets, the initialisation of a value
// that exists, the calculation's mode and commit, the restriction's condition and its error, and
// event impulses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data/incoming_impulse.h"
#include "engine/tests/engine_fixture.h"
#include "foundation/tests/test_support.h"
#include "model/values/transact_errors.h"

namespace qx {

// Writes 1 + the number of runs and records the place, mode and the impulse's phase of each run.
class TImpRecordingCalc : public TCalcIncomingFunc {
  QX_CLASS(TImpRecordingCalc, TCalcIncomingFunc)
public:
  // Static because the functionals are made through TFunctional::Create and handed to the
  // attribute, so a test keeps no pointer to them. The calculation and the initialisation of the
  // fixture both append here.
  static inline std::vector<std::string> Runs;
  void Execute(TFullInExec& exec, uint8_t mode) override {
    // Without an impulse, or with data that is no event, the phase is recorded as -1.
    auto* event = exec.Impulse() == nullptr ? nullptr : dynamic_cast<TUREventIID*>(exec.Impulse()->Data());
    Runs.push_back(Format("place %d mode %d phase %d", exec.Flag(), mode, event == nullptr ? -1 : int(event->Phase())));
    // The run is recorded before its number is taken, so the first run writes 1 and the second 2.
    // The cast is unchecked: this class suits only an attribute with a single modifier.
    static_cast<TSingleModifier*>(exec.Modifier())->SetNewValue(test::Number(static_cast<double>(Runs.size())));
  }
};

class TImpRefusingLimit : public TLimitIncomingFunc {
  QX_CLASS(TImpRefusingLimit, TLimitIncomingFunc)
public:
  bool CheckValue(TLimitValParams&) override { return true; }
  // Refuses as soon as an impulse is present. The text is set in either case, and the raised error
  // carries it after its own prefix.
  bool CheckCondition(TLimitCondParams& p) override {
    p.ErrorText = "условие не выполнено";
    return p.Impulse == nullptr;
  }
};

namespace test {
namespace {

class ImpulsesTest : public TEngineFixture {
protected:
  void SetUp() override {
    value_ = TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
    // The last arguments 2, 1 and 3 are the numbers the sockets below carry in Code2, so a
    // delivery to a place reaches the functional created with that number.
    value_->SetCalcFunc(TFunctional::Create(TImpRecordingCalc::StaticClass(), value_, 2));
    value_->SetInitFunc(TFunctional::Create(TImpRecordingCalc::StaticClass(), value_, 1));
    value_->SetLimitFunc(TFunctional::Create(TImpRefusingLimit::StaticClass(), value_, 3));
    // The place is also the index into sockets_. Slot 0 stays null, so Deliver takes only 1 to 3.
    for (uint8_t place : {1, 2, 3}) {
      TSocket* socket = TEngineModel::AddSocket(value_, {.Kind = skMain, .Vector = svIn});
      socket->Code1 = 1;
      socket->Code2 = place;
      sockets_[place] = socket;
    }
    TEngineFixture::SetUp();
    // The records outlive each fixture. Left uncleared, they would shift the numbers that the next
    // test expects.
    TImpRecordingCalc::Runs.clear();
    doc_ = NewObject();
  }
  void Deliver(uint8_t place, TWavePhase phase = wpReset) {
    // The 5 never shows up in a result, because the calculation writes its run count instead.
    auto value = std::make_unique<TValRef>(Number(5));
    DE().SendEventImpulse(*doc_, *value_, value.get(), *sockets_[place], phase, 0);
  }

  TAttr* value_ = nullptr;
  TSocket* sockets_[4] = {};
  std::unique_ptr<TStructVal> doc_;
};

TEST_F(ImpulsesTest, TheCalculationRunsFullWithoutAValueAndIncrementallyAfter) {
  Deliver(2);
  EXPECT_EQ(Read(*doc_, value_), "1");
  // The first delivery left 1 in the attribute, so this one finds a value and runs in mode 0
  // instead of 1.
  Deliver(2, wpUnset);
  EXPECT_EQ(Read(*doc_, value_), "2");
  EXPECT_EQ(TImpRecordingCalc::Runs,
            (std::vector<std::string>{"place 2 mode 1 phase " + std::to_string(int(wpReset)),
                                      "place 2 mode 0 phase " + std::to_string(int(wpUnset))}));
}

TEST_F(ImpulsesTest, ASwitchedOffSocketDeliversNothing) {
  value_->Sockets->SetMarks(sockets_[2]->IDS, 1);
  Deliver(2);
  EXPECT_TRUE(TImpRecordingCalc::Runs.empty());
  // Switching the socket back on and delivering again shows that the silence came from the mark
  // and not from a missing connection.
  value_->Sockets->SetMarks(sockets_[2]->IDS, 0);
  Deliver(2);
  EXPECT_EQ(TImpRecordingCalc::Runs.size(), 1u);
}

TEST_F(ImpulsesTest, TheInitialisationRunsOnlyForAValueNotThereYet) {
  Deliver(1);
  EXPECT_EQ(Read(*doc_, value_), "1");
  Deliver(1);  // the value exists now
  EXPECT_EQ(TImpRecordingCalc::Runs.size(), 1u);
  // The first 14 characters are just the place and the mode; the phase is left out of the
  // comparison.
  EXPECT_EQ(TImpRecordingCalc::Runs[0].substr(0, 14), "place 1 mode 1");
}

TEST_F(ImpulsesTest, TheRestrictionsConditionRaisesQuietly) {
  try {
    Deliver(3);
    // Reached only if the delivery returned normally. It does not leave the test, so the check
    // after the handler still runs.
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Text(), "Нарушение ограничения значения: условие не выполнено");
    EXPECT_TRUE(IsQuietException(e));
    EXPECT_EQ(e.Attr(), value_);
  }
  EXPECT_TRUE(TImpRecordingCalc::Runs.empty());
}

}  // namespace
}  // namespace test
}  // namespace qx
