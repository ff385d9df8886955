// Transit triggers: when a reference on a dependency's route changes, the receiver behind it first
// loses what the old reference led to and then gets what the new one leads to; a reference hidden by
// an unlink re-feeds nothing; the reference seen from its other side (the readers' back references)
// re-feeds the reader it names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tests/engine_fixture.h"
#include "foundation/tests/test_support.h"
#include "model/values/store_methods.h"

namespace qx {

// Records every value impulse as "<phase> <value>" and keeps its old value.
class TTTRecorder : public TAtomIncomingFunc {
  QX_CLASS(TTTRecorder, TAtomIncomingFunc)
public:
  static inline std::vector<std::string> Seen;
  TType* ParamType(int32_t) const override { return ValueType(); }
  void CalcFull(TFullInExec& exec) override {
    Seen.push_back("full");
    exec.SingleModifier()->SetNewValue(TCustomVal::Clone(exec.SingleModifier()->OldValue()));
  }
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID& data) override {
    Seen.push_back(std::string(WavePhaseName(data.Phase())) + " " + ValText(TValRef::Val(data.Ref1.get())));
    exec.SingleModifier()->SetNewValue(TCustomVal::Clone(exec.SingleModifier()->OldValue()));
  }
};

namespace test {
namespace {

class TransitTriggerTest : public TEngineFixture {
protected:
  void SetUp() override {
    amount_ = TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
    back_ = TEngineModel::AddAttr(model_.Doc(), "Читатели", model_.Root(), MakeValuePhysic(0, 1, vmOutside, vcSimple));
    reader_ = model_.AddType("Читатель", tkcClass, model_.Root());
    ref_ = TEngineModel::AddAttr(reader_, "Документ", model_.Doc(), PhysicOutside);
    total_ = TEngineModel::AddAttr(reader_, "Итого", model_.Std(kIDTNumber));
    total_->SetCalcFunc(TFunctional::Create(TTTRecorder::StaticClass(), total_, 2));
    // The total reads the amount of the document its reference names.
    source_ = TEngineModel::AddMain(amount_);
    link_ = TEngineModel::AddSocket(ref_, {.Kind = skTrpGet, .Vector = svIn});
    link_->GetS = source_;
    link_->GetA = amount_;
    in_ = TEngineModel::AddSocket(total_, {.Kind = skMain, .Vector = svIn});
    in_->Code1 = 1;
    in_->Code2 = 2;
    in_->GetS = link_;
    in_->GetA = ref_;
    // The reference's trigger: back to the total, forward to the amount.
    trigger_ = TEngineModel::AddSocket(ref_, {.Kind = skTrpGet, .OnUnset = true, .OnReset = true});
    trigger_->SetS = in_;
    trigger_->SetA = total_;
    trigger_->GetS = source_;
    trigger_->GetA = amount_;
    // The documents' back references: a change of the readers they name re-feeds those readers.
    back_trigger_ = TEngineModel::AddSocket(back_, {.Kind = skTrpSet, .OnUnset = true, .OnReset = true});
    back_trigger_->SetS = in_;
    back_trigger_->SetA = total_;
    back_trigger_->GetS = source_;
    back_trigger_->GetA = amount_;
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
    TTTRecorder::Seen.clear();
  }
  std::unique_ptr<TStructVal> Doc(double amount) {
    std::unique_ptr<TStructVal> doc = NewObject();
    WriteStoredValue(*doc, amount_->IDA, Number(amount).get(), 0);
    return doc;
  }
  std::unique_ptr<TStructVal> Reader(const TStructVal* doc) {
    std::unique_ptr<TStructVal> reader = NewObject(reader_);
    if (doc != nullptr) reader->WriteAttr(ref_->IDA, 0, Ref(*doc).get());
    WriteStoredValue(*reader, total_->IDA, Number(0).get(), 0);  // a stored total takes impulses
    return reader;
  }
  static std::unique_ptr<TAtomVal> Ref(const TStructVal& obj) {
    return std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(obj.ObjectID()));
  }

  TAttr* amount_ = nullptr;
  TAttr* back_ = nullptr;
  TType* reader_ = nullptr;
  TAttr* ref_ = nullptr;
  TAttr* total_ = nullptr;
  TSocket* source_ = nullptr;
  TSocket* link_ = nullptr;
  TSocket* in_ = nullptr;
  TSocket* trigger_ = nullptr;
  TSocket* back_trigger_ = nullptr;
};

TEST_F(TransitTriggerTest, TheReceiverLosesTheOldValuesThenGetsTheNewOnes) {
  std::unique_ptr<TStructVal> first = Doc(5);
  std::unique_ptr<TStructVal> second = Doc(7);
  std::unique_ptr<TStructVal> reader = Reader(first.get());
  struct TCase {
    const char* Name;
    const TStructVal* To;
    std::vector<std::string> Seen;
  };
  const std::vector<TCase> cases = {
      {"to another document", second.get(), {"wpUnset 5", "wpReset 7"}},
      {"to none", nullptr, {"wpUnset 7"}},
      {"from none", first.get(), {"wpReset 5"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTTRecorder::Seen.clear();
    auto to = c.To == nullptr ? std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(0)) : Ref(*c.To);
    EXPECT_TRUE(Change(*reader, ref_, std::move(to)));
    EXPECT_EQ(TTTRecorder::Seen, c.Seen);
  }
}

TEST_F(TransitTriggerTest, AHiddenReferenceReFeedsNothing) {
  std::unique_ptr<TStructVal> first = Doc(5);
  std::unique_ptr<TStructVal> second = Doc(7);
  std::unique_ptr<TStructVal> reader = Reader(first.get());
  // Hiding is itself a change its transit sockets see: the receiver loses the document.
  DE().SetValueState(*reader, *ref_, dsHidden, 0);
  EXPECT_EQ(TTTRecorder::Seen, (std::vector<std::string>{"wpUnset 5"}));
  TTTRecorder::Seen.clear();
  EXPECT_TRUE(Change(*reader, ref_, Ref(*second)));
  EXPECT_TRUE(TTTRecorder::Seen.empty());
}

TEST_F(TransitTriggerTest, ADocumentNamingANewReaderReFeedsThatReader) {
  std::unique_ptr<TStructVal> doc = Doc(5);
  std::unique_ptr<TStructVal> reader = Reader(doc.get());
  std::unique_ptr<TModifyCustom> modify = DE().BeginModify(doc.get(), back_, mcValue, 0);
  auto* list = static_cast<TListModifier*>(modify->GetModifier());
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(reader->ObjectID());
  list->List()->Add(nullptr, address.get());
  list->Kind = lmkInsert;
  list->SetData(address->Clone());
  list->Changed = true;
  DE().EndModify(modify, true);
  EXPECT_EQ(TTTRecorder::Seen, (std::vector<std::string>{"wpReset 5"}));
}

}  // namespace
}  // namespace test
}  // namespace qx
