// The counters that advance when read, from end to end on the personal store: outside a modifying
// block nothing is written; the immediate counter answers n, n + 1 within one block and leaves
// n + 2; the queued one answers n twice and leaves n + 1; two documents created in one transaction
// take their numbers from the counter, which holds n + 2 after reopening and after a replay of the
// journal.
#include "engine/outgoing/auto_inc_funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tests/store_engine_fixture.h"
#include "engine/tests/sum_func.h"
#include "model/atoms/atoms_path.h"
#include "model/transactions/actions.h"

namespace qx::test {
namespace {

// An action that reads: its body runs as the executing action, so that what the body queues runs
// once it has finished.
class TReadingAction : public TOMDataAction {
public:
  std::function<void()> Body;
  TOMDataActionClass ClassType() const override { return ActionClassOf<TReadingAction>(); }
  static std::string Description() { return "чтение"; }
  void Execute() override { Body(); }
};

class AutoIncStoreTest : public TStoreEngineFixture {
protected:
  void AddTypes() override {
    journal_ = model_.AddType("Журнал", tkcClass, model_.Root());
    counter_ = TEngineModel::AddAttr(journal_, "Последний номер", model_.Std(kIDTNumber));
    number_ = TEngineModel::AddAttr(journal_, "Номер", model_.Std(kIDTNumber));
    // The numbering model: a document refers to its journal and takes its number from the journal's
    // counter through the counter's functional, in the wave that its reference starts.
    document_ = model_.AddType("Документ", tkcClass, model_.Root());
    journal_ref_ = TEngineModel::AddAttr(document_, "Журнал", journal_, PhysicOutside);
    doc_number_ = TEngineModel::AddAttr(document_, "Номер", model_.Std(kIDTNumber));
    doc_number_->SetCalcFunc(TFunctional::Create(TTestSum::StaticClass(), doc_number_, 2));
    readers_ = TEngineModel::AddAttr(journal_, "Документы", model_.Root(), MakeValuePhysic(0, 1, vmOutside, vcSimple));
    TSocket* in = TEngineModel::AddCrossRoute(doc_number_, journal_ref_, counter_, readers_);
    counter_source_ = in->GetS->GetS;
  }
  void StartUnits() override { OutFuncAutoIncInitialize(); }

  void SetNumber(TIDO ido, TAttr& attr, double x) {
    TActionSetAtomValue2 action;
    action.SetObject(TAtomDataAddr::CreateFor(ido));
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(attr.IDA), 0);
    action.SetValue(std::move(path));
    std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateFrom(x);
    action.SetData(atom->RawData(), atom->RawSize());
    EXPECT_TRUE(Engine().ExecuteAction(action));
  }
  // The counter of the object read through the functional, in the session open now.
  template <class F>
  double Take(TIDO ido) {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(ido);
    TOutExec exec;
    exec.Obj = obj.get();
    exec.Attr = counter_;
    exec.SourceRef = std::make_unique<TValRef>(obj->ReadAttr(counter_->IDA, 0));
    auto func = std::unique_ptr<F>(static_cast<F*>(TFunctional::Create(F::StaticClass(), counter_, 0).release()));
    std::unique_ptr<TOutResult> result = func->Calculate(exec);
    return static_cast<double>(ValFloat(TValRef::Val(result->ValueRef.get()), -1));
  }
  double Stored(TIDO ido, TAttr& attr) {
    return InRead<double>([&] {
      return static_cast<double>(ValFloat(TStructVal::CreateByID(ido)->ReadAttr(attr.IDA, 0).get(), -1));
    });
  }
  // The body as one executing action of the modify block open now.
  void InAction(const std::function<void()>& body) {
    TReadingAction reading;
    reading.Body = body;
    engine_data_->Execute(reading, 0);
  }
  TIDO NewCounter(double n) {
    TIDO ido = 0;
    InModify([&] {
      ido = Create(journal_->IDT);
      SetNumber(ido, *counter_, n);
    });
    return ido;
  }

  // A document of the journal, numbered by the wave of its reference; its number.
  double NewDocument(TIDO journal) {
    const TIDO document = Create(document_->IDT);
    TActionSetAtomValue2 action;
    action.SetObject(TAtomDataAddr::CreateFor(document));
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(journal_ref_->IDA), 0);
    action.SetValue(std::move(path));
    std::unique_ptr<TAtomDataAddr> ref = TAtomDataAddr::CreateFor(journal);
    action.SetData(ref->RawData(), ref->RawSize());
    EXPECT_TRUE(Engine().ExecuteAction(action));
    // The number recalculated as a journalled action: a replay runs its wave again.
    TActionRecalc2 recalc;
    recalc.SetObject(TAtomDataAddr::CreateFor(document));
    auto number = std::make_unique<TAtomPath>();
    number->AddStepOf(static_cast<uint32_t>(doc_number_->IDA), 0);
    recalc.SetPath(std::move(number));
    EXPECT_TRUE(Engine().ExecuteAction(recalc));
    documents_.push_back(document);
    return static_cast<double>(ValFloat(TStructVal::CreateByID(document)->ReadAttr(doc_number_->IDA, 0).get(), -1));
  }

  TType* journal_ = nullptr;
  TAttr* counter_ = nullptr;
  TAttr* number_ = nullptr;
  TType* document_ = nullptr;
  TAttr* journal_ref_ = nullptr;
  TAttr* doc_number_ = nullptr;
  TAttr* readers_ = nullptr;  // left empty: a new number reaches no document
  TSocket* counter_source_ = nullptr;  // the counter's end of the documents' route
  std::vector<TIDO> documents_;
};

TEST_F(AutoIncStoreTest, ReadsWriteOnlyInAModifyingBlockAtOnceOrAfterTheAction) {
  struct Row {
    const char* name;
    bool modifying, queued;
    std::vector<double> answers;
    double stored;
  };
  for (const Row& row : {Row{"immediate, reading", false, false, {5, 5}, 5}, Row{"queued, reading", false, true, {5, 5}, 5},
                         Row{"immediate", true, false, {5, 6}, 7}, Row{"queued", true, true, {5, 5}, 6}}) {
    SCOPED_TRACE(row.name);
    const TIDO counter = NewCounter(5);
    std::vector<double> answers;
    auto take_twice = [&] {
      for (int i = 0; i < 2; ++i)
        answers.push_back(row.queued ? Take<TOutFunc_NumberAutoInc>(counter) : Take<TOutFunc_NumberAutoInc2>(counter));
      return 0;
    };
    if (row.modifying)
      InModify([&] { InAction([&] { take_twice(); }); });
    else
      InRead<int>(take_twice);
    EXPECT_EQ(answers, row.answers);
    EXPECT_EQ(Stored(counter, *counter_), row.stored);
  }
}

TEST_F(AutoIncStoreTest, TwoDocumentsOfOneTransactionTakeConsecutiveNumbers) {
  const TIDO counter = NewCounter(5);
  std::vector<TIDO> documents;
  InModify([&] {
    for (int i = 0; i < 2; ++i) {
      const TIDO document = Create(journal_->IDT);
      SetNumber(document, *number_, Take<TOutFunc_NumberAutoInc2>(counter));
      documents.push_back(document);
    }
  });
  Reopen();
  EXPECT_EQ(Stored(documents[0], *number_), 5);
  EXPECT_EQ(Stored(documents[1], *number_), 6);
  EXPECT_EQ(Stored(counter, *counter_), 7);
  ReplayJournal();
  EXPECT_EQ(Stored(counter, *counter_), 7);
  EXPECT_EQ(Stored(documents[1], *number_), 6);

  // The queued writes are journalled as well.
  InModify([&] { InAction([&] { Take<TOutFunc_NumberAutoInc>(counter); }); });
  ReplayJournal();
  EXPECT_EQ(Stored(counter, *counter_), 8);
}

// A replay of the journal re-runs the waves of the actions it replays, the numbering wave among
// them, while the journal also holds the counter's writes: the replayed store must hold each number
// and the counter exactly as the sessions left them, for either counter.
TEST_F(AutoIncStoreTest, AReplayedNumberingWaveTakesEachNumberOnce) {
  for (TClass counter_class : {TOutFunc_NumberAutoInc2::StaticClass(), TOutFunc_NumberAutoInc::StaticClass()}) {
    SCOPED_TRACE(counter_class->ClassName());
    counter_source_->SetOutFunc(TFunctional::Create(counter_class, counter_, 0));
    documents_.clear();
    const TIDO journal = NewCounter(5);
    std::vector<double> numbers;
    InModify([&] {
      for (int i = 0; i < 2; ++i) numbers.push_back(NewDocument(journal));
    });
    InModify([&] { numbers.push_back(NewDocument(journal)); });
    EXPECT_EQ(numbers, (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(Stored(journal, *counter_), 8);
    ReplayJournal();
    EXPECT_EQ(Stored(journal, *counter_), 8);
    std::vector<double> replayed;
    for (TIDO document : documents_) replayed.push_back(Stored(document, *doc_number_));
    EXPECT_EQ(replayed, numbers);
  }
}

}  // namespace
}  // namespace qx::test
