// The sum of numbers in the data engine's waves: readers total the amounts of the documents they
// refer to, and each change of an amount reaches the totals as an impulse that changes the old
// total in place. An amount that is cleared is a source without a value: the aggregates that walk
// their sources go on past it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/incoming/num_in_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "model/values/list_values.h"

namespace qx::test {
namespace {

class NumInFuncsWaveTest : public TEngineFixture {
protected:
  void SetUp() override {
    amount_ = TEngineModel::AddAttr(model_.Doc(), "Сумма", model_.Std(kIDTNumber));
    back_ = TEngineModel::AddAttr(model_.Doc(), "Читатели", model_.Root(), MakeValuePhysic(0, 1, vmOutside, vcSimple));
    reader_ = model_.AddType("Читатель", tkcClass, model_.Root());
    refs_ = TEngineModel::AddAttr(reader_, "Ссылки", model_.Root(), MakeValuePhysic(0, 1, vmOutside, vcSimple));
    total_ = TEngineModel::AddAttr(reader_, "Итого", model_.Std(kIDTNumber));
    total_->SetCalcFunc(TFunctional::Create(TInFunc_NumAdditive::StaticClass(), total_, 2));
    TEngineModel::AddCrossRoute(total_, refs_, amount_, back_);  // into the "+" parameter
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
  }

  TAttr* amount_ = nullptr;
  TAttr* back_ = nullptr;
  TType* reader_ = nullptr;
  TAttr* refs_ = nullptr;
  TAttr* total_ = nullptr;
};

TEST_F(NumInFuncsWaveTest, EachChangedAmountMovesTheTotalByItsDifference) {
  std::vector<std::unique_ptr<TStructVal>> docs;
  for (int i = 0; i < 2; ++i) docs.push_back(NewObject());
  std::unique_ptr<TStructVal> reader = NewObject(reader_);
  reader->WriteAttr(refs_->IDA, 0, References({docs[0]->ObjectID(), docs[1]->ObjectID()}, model_.Doc()).get());
  for (auto& doc : docs) doc->WriteAttr(back_->IDA, 0, References({reader->ObjectID()}, reader_).get());

  EXPECT_TRUE(Change(*docs[0], amount_, Number(1)));
  EXPECT_EQ(Read(*reader, total_), "1");
  EXPECT_TRUE(Change(*docs[1], amount_, Number(2)));
  EXPECT_EQ(Read(*reader, total_), "3");
  EXPECT_TRUE(Change(*docs[0], amount_, Number(5)));
  EXPECT_EQ(Read(*reader, total_), "7");
  // Amounts keep no decimals: -0,5 is stored as -1.
  EXPECT_TRUE(Change(*docs[1], amount_, Number(-0.5)));
  EXPECT_EQ(Read(*reader, total_), "4");
}

TEST_F(NumInFuncsWaveTest, AClearedAmountIsOneStepOfTheWalkNotItsEnd) {
  struct Row {
    TClass cls;
    std::string by_impulse, full;
  };
  // The cleared amount comes first in the walk, as the impulse's own value.
  const std::vector<Row> rows = {
      {TInFunc_AtomMaximum::StaticClass(), "4", "4"},
      {TInFunc_NumTotalize::StaticClass(), "7", "7"},
      {TInFunc_NumMultiplicative::StaticClass(), "0", "0"},  // a missing amount reads as 0
  };
  for (const Row& row : rows) {
    total_->SetCalcFunc(TFunctional::Create(row.cls, total_, 2));
    std::vector<std::unique_ptr<TStructVal>> docs;
    for (int i = 0; i < 3; ++i) docs.push_back(NewObject());
    std::unique_ptr<TStructVal> reader = NewObject(reader_);
    reader->WriteAttr(refs_->IDA, 0,
                      References({docs[0]->ObjectID(), docs[1]->ObjectID(), docs[2]->ObjectID()}, model_.Doc()).get());
    for (auto& doc : docs) doc->WriteAttr(back_->IDA, 0, References({reader->ObjectID()}, reader_).get());
    for (int i = 0; i < 3; ++i) Change(*docs[static_cast<size_t>(i)], amount_, Number(5 - i));
    EXPECT_TRUE(Change(*docs[0], amount_, nullptr));
    EXPECT_EQ(Read(*reader, total_), row.by_impulse) << row.cls->ClassName();
    std::unique_ptr<TCustomVal> full = DE().EvaluatePlace(*reader, *total_, 0);
    EXPECT_EQ(full == nullptr ? "<nil>" : full->GetText(), row.full) << row.cls->ClassName();
  }
}

}  // namespace
}  // namespace qx::test
