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
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/data/incoming_impulse.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/sum_func.h"
#include "foundation/tests/test_support.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"

namespace qx {

// The sum of parameter 1, recomputed on every impulse.
class TCOSum : public TTestSum {
  QX_CLASS(TCOSum, TTestSum)
};

// The sum with an iterative reverse over a list of sources: every source gets its own value plus one.
class TCOSpread : public TCOSum {
  QX_CLASS(TCOSpread, TCOSum)
public:
  static inline int Began = 0;
  static inline int Done = 0;
  void FillDecl(TInFuncDecl& decl) const override {
    TCOSum::FillDecl(decl);
    TInParam* param = decl.Params.AddParam("Слагаемые", "", false, true);
    param->ParamOpt5 = 1;  // iterative reverse
    param->ParamOpt6 = 1;  // with the sources' values
  }
  std::unique_ptr<TCustomVal> ReverseParam(const TReverseParamRec& rec) override {
    return TCustomVal::Clone(rec.Modifier->NewValue(), true);
  }
  void ReverseApply(TReverseApplyRec&) override {}
  void ReverseIterate(TIterativeReverseParams&) override { ++Began; }
  void ReverseIterateDone(TIterativeReverseParams& params) override {
    ++Done;
    params.SetValue(test::Number(static_cast<double>(ValFloat(TValRef::Val(params.Ref1.get())) + 1)));
  }
};

// Iterative memory: each reader gets the running count at which the walk over the source's readers
// reached it.
class TCOCountOut : public TAtomOutgoingFunc {
  QX_CLASS(TCOCountOut, TAtomOutgoingFunc)
public:
  void FillDecl(TOutFuncDecl& decl) const override {
    TAtomOutgoingFunc::FillDecl(decl);
    decl.IterMemory = 1;
  }
  void IterateBegin(TMemIterateParams& params) override {
    params.SetFirst(TCustomVal::Clone(TValRef::Val(params.Refs[0].get())));
  }
  void IterateStep(TMemIterateParams& params) override { params.SetSecond(test::Number(params.Count)); }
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

  // Where the total's parameter comes from: the amount, on the first document the reader names.
  std::unique_ptr<TAtomDataAddr> ref;
  EXPECT_EQ(DE().ParamSourceAttr(first->ObjectID(), total_, ref, 2, 1, 0), amount_);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ObjectID(), docs[0]->ObjectID());
}

TEST_F(CrossObjectWaveTest, ATransferWithIterativeMemoryNumbersTheReaders) {
  std::unique_ptr<TFunctional> made = TFunctional::Create(TCOCountOut::StaticClass(), amount_, 0);
  std::unique_ptr<TFuncDecl> decl = static_cast<TFuncEx&>(*made).CreateDecl();
  static_cast<TFuncEx&>(*made).Decl = decl.get();
  source_->SetOutFunc(std::move(made));
  std::unique_ptr<TStructVal> doc = NewObject();
  std::vector<std::unique_ptr<TStructVal>> readers;
  std::vector<TIDO> ids;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(NewObject(reader_));
    readers.back()->WriteAttr(refs_->IDA, 0, References({doc->ObjectID()}, model_.Doc()).get());
    ids.push_back(readers.back()->ObjectID());
  }
  doc->WriteAttr(back_->IDA, 0, References(ids, reader_).get());
  EXPECT_TRUE(Change(*doc, amount_, Number(5)));
  std::vector<std::string> totals;
  for (auto& reader : readers) totals.push_back(Read(*reader, total_));
  std::sort(totals.begin(), totals.end());
  EXPECT_EQ(totals, (std::vector<std::string>{"1", "2", "3"}));
  source_->SetOutFunc(nullptr);
}

TEST_F(CrossObjectWaveTest, AnIterativeReverseGivesEachSourceBehindTheListItsOwnValue) {
  FuncManagerInitialize();
  OutFuncSimplestInitialize();
  std::unique_ptr<TFunctional> made = TFunctional::Create(TCOSpread::StaticClass(), total_, 2);
  std::unique_ptr<TFuncDecl> decl = static_cast<TFuncEx&>(*made).CreateDecl();
  static_cast<TFuncEx&>(*made).Decl = decl.get();
  total_->SetCalcFunc(std::move(made));
  in_->SetFlag(kSockReverse, true);
  total_->HasReverseSockets = true;
  std::vector<std::unique_ptr<TStructVal>> docs;
  for (double x : {1.0, 2.0}) {
    docs.push_back(NewObject());
    WriteStoredValue(*docs.back(), amount_->IDA, Number(x).get(), 0);
  }
  std::unique_ptr<TStructVal> reader = NewObject(reader_);
  reader->WriteAttr(refs_->IDA, 0, References({docs[0]->ObjectID(), docs[1]->ObjectID()}, model_.Doc()).get());
  for (auto& doc : docs) doc->WriteAttr(back_->IDA, 0, References({reader->ObjectID()}, reader_).get());
  TCOSpread::Began = 0;
  TCOSpread::Done = 0;
  auto edited = Number(100);
  bool changed = false;
  DE().SetValue(*reader, *total_, &changed, 0, 0, nullptr, edited->Atom(), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(TCOSpread::Began, 1);
  EXPECT_EQ(TCOSpread::Done, 2);
  EXPECT_EQ(Read(*docs[0], amount_), "2");
  EXPECT_EQ(Read(*docs[1], amount_), "3");
  EXPECT_EQ(Read(*reader, total_), "100");
  total_->SetCalcFunc(nullptr);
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
