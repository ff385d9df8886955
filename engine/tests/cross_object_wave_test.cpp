// Waves between objects: a document's amount reaches the total of every reader that refers to it
// (the readers found through the document's back references), each reader adding the changed
// amount from the impulse to the others read from the store; and whether a reader's source is
// actual while its reference list is empty or filtered by root tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/route_access.h"
#include "engine/impulses/impulses.h"
#include "engine/tests/engine_fixture.h"
#include "foundation/tests/test_support.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"

namespace qx {

// The sum of parameter 1, recomputed on every impulse.
class TCOSum : public TAtomIncomingFunc {
  QX_CLASS(TCOSum, TAtomIncomingFunc)
public:
  static inline int Runs = 0;
  TType* ParamType(int32_t) const override { return ValueType(); }
  void AccumulateParam(TParamAccumRec& rec) override {
    const Extended sum = ValFloat(rec.Accumulated.get()) + ValFloat(rec.Current);
    rec.Accumulated = test::Number(static_cast<double>(sum));
  }
  void CalcFull(TFullInExec& exec) override {
    ++Runs;
    std::unique_ptr<TCustomVal> sum = ReadParamExec(exec, 1);
    exec.SingleModifier()->SetNewValue(sum != nullptr ? std::move(sum) : test::Number(0));
  }
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
};

namespace test {
namespace {

class CrossObjectWaveTest : public TEngineFixture {
protected:
  void SetUp() override {
    amount_ = TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
    back_ = TEngineModel::AddAttr(model_.Doc(), "Читатели", model_.Root(), MakeValuePhysic(0, 1, vmOutside, vcSimple));
    reader_ = model_.AddType("Читатель", tkcClass, model_.Root());
    refs_ = TEngineModel::AddAttr(reader_, "Ссылки", model_.Root(), MakeValuePhysic(0, 1, vmOutside, vcSimple));
    total_ = TEngineModel::AddAttr(reader_, "Итого", model_.Std(kIDTNumber));
    total_->SetCalcFunc(TFunctional::Create(TCOSum::StaticClass(), total_, 2));
    // Reading: the total's socket, over the references, to the documents' amounts.
    source_ = TEngineModel::AddMain(amount_);
    link_ = TEngineModel::AddSocket(refs_, {.Kind = skTrpGet, .Vector = svIn});
    link_->GetS = source_;
    link_->GetA = amount_;
    in_ = TEngineModel::AddSocket(total_, {.Kind = skMain, .Vector = svIn});
    in_->Code1 = 1;
    in_->Code2 = 2;
    in_->GetS = link_;
    in_->GetA = refs_;
    // Changing: the amount's socket, over the back references, to the readers' totals.
    back_link_ = TEngineModel::AddSocket(back_, {.Kind = skTrpSet});
    back_link_->SetS = in_;
    back_link_->SetA = total_;
    source_->SetS = back_link_;
    source_->SetA = back_;
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
    TCOSum::Runs = 0;
  }
  static std::unique_ptr<TInnerListVal> References(const std::vector<TIDO>& idos, TType* entity,
                                                   const std::vector<int32_t>& tags = {}) {
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = entity;
    list->Method = vmOutside;
    for (size_t i = 0; i < idos.size(); ++i) {
      auto address = TAtomDataAddr::CreateFor(idos[i]);
      if (i < tags.size()) address->SetRootTag(tags[i]);
      list->Add(nullptr, address.get());
    }
    return list;
  }

  TAttr* amount_ = nullptr;
  TAttr* back_ = nullptr;
  TType* reader_ = nullptr;
  TAttr* refs_ = nullptr;
  TAttr* total_ = nullptr;
  TSocket* source_ = nullptr;
  TSocket* link_ = nullptr;
  TSocket* in_ = nullptr;
  TSocket* back_link_ = nullptr;
};

TEST_F(CrossObjectWaveTest, AChangedAmountReachesEveryReaderOfTheDocument) {
  std::vector<std::unique_ptr<TStructVal>> docs;
  for (double x : {1.0, 2.0}) {
    docs.push_back(NewObject());
    WriteStoredValue(*docs.back(), amount_->IDA, Number(x).get(), 0);
  }
  // Reader 1 reads both documents, reader 2 only the first.
  std::unique_ptr<TStructVal> both = NewObject(reader_);
  both->WriteAttr(refs_->IDA, 0, References({docs[0]->ObjectID(), docs[1]->ObjectID()}, model_.Doc()).get());
  std::unique_ptr<TStructVal> first = NewObject(reader_);
  first->WriteAttr(refs_->IDA, 0, References({docs[0]->ObjectID()}, model_.Doc()).get());
  docs[0]->WriteAttr(back_->IDA, 0, References({both->ObjectID(), first->ObjectID()}, reader_).get());
  docs[1]->WriteAttr(back_->IDA, 0, References({both->ObjectID()}, reader_).get());

  EXPECT_TRUE(Change(*docs[0], amount_, Number(5)));
  EXPECT_EQ(Read(*both, total_), "7");  // the new 5 from the impulse, the other 2 from the store
  EXPECT_EQ(Read(*first, total_), "5");
  EXPECT_EQ(TCOSum::Runs, 2);
  EXPECT_TRUE(Change(*docs[1], amount_, Number(10)));
  EXPECT_EQ(Read(*both, total_), "15");
  EXPECT_EQ(Read(*first, total_), "5");
  EXPECT_EQ(TCOSum::Runs, 3);
}

TEST_F(CrossObjectWaveTest, ASourceBehindAReferenceIsActualOnlyWhileTheReferenceNamesOne) {
  std::unique_ptr<TStructVal> doc = NewObject();
  std::unique_ptr<TStructVal> reader = NewObject(reader_);
  struct TCase {
    const char* Name;
    std::vector<int32_t> Tags;  // one reference per tag; none: an empty list
    int32_t Filter;
    bool Actual;
  } cases[] = {
      {"no reference", {}, 0, false},
      {"a reference", {0}, 0, true},
      {"a reference under another root tag", {1}, 2, false},
      {"one of them under the filtered tag", {1, 2}, 2, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TIDO> idos(c.Tags.size(), doc->ObjectID());
    reader->WriteAttr(refs_->IDA, 0, References(idos, model_.Doc(), c.Tags).get());
    link_->RootTagFilter = c.Filter;
    EXPECT_EQ(DE().Source_isActual(*reader, *in_, 0), c.Actual);
    EXPECT_EQ(DE().CanCompute(reader.get(), *total_, 2, 0), c.Actual);
  }
}

}  // namespace
}  // namespace test
}  // namespace qx
