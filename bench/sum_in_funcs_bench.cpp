// The built-in sums in the data engine's waves over a memory object service, alternating rounds:
//   OneOfThousandChanged  one of the 1,000 documents a reader totals changes its amount; ours: the
//                         change as a wave, whose impulse moves the old total by the difference
//                         (TInFunc_NumAdditive); peer: the same amount written and the same total
//                         recalculated in full by the engine, walking the 1,000 amounts;
//   SpreadOverThousand    the reader's total (TInFunc_NumTotalize) is edited and spread over the
//                         1,000 amounts by the iterative reverse, each amount written through the
//                         engine with its wave; peer: the same spread computed by hand and written
//                         with plain stored writes.
// Figures: ours_ns and peer_ns per change or per edit, ratio = peer / ours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/alternate.h"
#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/incoming/in_func_common.h"
#include "engine/incoming/num_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_model.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/store_methods.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

using test::Number;

constexpr int kDocs = 1000;

// Readers totalling the amounts of the documents they refer to, over a memory store, in a session
// with an open write block.
class TSumWorld {
public:
  explicit TSumWorld(TClass sum_class) : context_(0, false) {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    test::TEngineModel& model = model_;
    Amount = test::TEngineModel::AddAttr(model.Doc(), "Сумма", model.Std(kIDTNumber));
    Amount->Exactness = 2;
    TAttr* back = test::TEngineModel::AddAttr(model.Doc(), "Читатели", model.Root(),
                                              MakeValuePhysic(0, 1, vmOutside, vcSimple));
    TType* reader_type = model.AddType("Читатель", tkcClass, model.Root());
    TAttr* refs = test::TEngineModel::AddAttr(reader_type, "Ссылки", model.Root(),
                                              MakeValuePhysic(0, 1, vmOutside, vcSimple));
    Total = test::TEngineModel::AddAttr(reader_type, "Итого", model.Std(kIDTNumber));
    Total->SetCalcFunc(TFunctional::Create(sum_class, Total, 2));
    TSocket* in = test::TEngineModel::AddCrossRoute(Total, refs, Amount, back);
    in->SetFlag(kSockReverse, true);
    Total->HasReverseSockets = true;

    SetMDecl(&model_.Decl());
    SetObjService(std::make_unique<TMemoryObjService>());
    SetThreadContext(&context_);
    context_.OpenBlock(false);
    engine_.RecordWave = false;
    SetFuncServices(&engine_);

    Reader = NewObject(reader_type);
    auto docs = std::make_unique<TInnerListVal>();
    docs->Entity = model.Doc();
    docs->Method = vmOutside;
    auto readers = std::make_unique<TInnerListVal>();
    readers->Entity = reader_type;
    readers->Method = vmOutside;
    readers->Add(nullptr, TAtomDataAddr::CreateFor(Reader->ObjectID()).get());
    for (int i = 0; i < kDocs; ++i) {
      Docs.push_back(NewObject(model.Doc()));
      Docs.back()->WriteAttr(back->IDA, 0, readers.get());
      WriteStoredValue(*Docs.back(), Amount->IDA, Number(i % 7 + 1).get(), 0);
      docs->Add(nullptr, TAtomDataAddr::CreateFor(Docs.back()->ObjectID()).get());
    }
    Reader->WriteAttr(refs->IDA, 0, docs.get());
    engine_.RecalcAttr(*Reader, *Total, 0);
  }
  ~TSumWorld() {
    Docs.clear();
    Reader.reset();
    SetFuncServices(nullptr);
    context_.CloseBlock(false);
    SetThreadContext(nullptr);
    SetObjService(nullptr);
    SetMDecl(nullptr);
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }
  TSumWorld(const TSumWorld&) = delete;
  TSumWorld& operator=(const TSumWorld&) = delete;

  std::unique_ptr<TStructVal> NewObject(TType* type) {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateNew(type, 0);
    obj->WriteAttr(1, 0, Number(type->IDT).get());
    return obj;
  }
  void Change(TStructVal& obj, TAttr* attr, double x) {
    std::unique_ptr<TModifyCustom> modify = engine_.BeginModify(&obj, attr, mcValue, 0);
    static_cast<TSingleModifier*>(modify->GetModifier())->SetNewValue(Number(x));
    engine_.EndModify(modify, true);
  }
  // The edited total, written as an action writes it.
  void Edit(double x) {
    std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateFrom(x);
    engine_.SetValue(*Reader, *Total, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  double TotalNow() const { return static_cast<double>(ValFloat(ReadStoredValue(*Reader, Total->IDA, 0).get())); }
  double AmountsNow() const {
    double sum = 0;
    for (const auto& doc : Docs) sum += static_cast<double>(ValFloat(ReadStoredValue(*doc, Amount->IDA, 0).get()));
    return sum;
  }

  test::TEngineModel model_;
  TSessionContext context_;
  TDataEngine engine_;
  TAttr* Amount = nullptr;
  TAttr* Total = nullptr;
  std::unique_ptr<TStructVal> Reader;
  std::vector<std::unique_ptr<TStructVal>> Docs;
};

void BM_OneOfThousandChanged(benchmark::State& state) {
  TSumWorld world(TInFunc_NumAdditive::StaticClass());
  double x = 0;
  constexpr int kChanges = 200;
  bench::Alternate(
      state, 15,
      [&] {
        for (int n = 0; n < kChanges; ++n) world.Change(*world.Docs[static_cast<size_t>(n * 7 % kDocs)], world.Amount, ++x);
        return kChanges;
      },
      [&] {
        for (int n = 0; n < kChanges; ++n) {
          WriteStoredValue(*world.Docs[static_cast<size_t>(n * 7 % kDocs)], world.Amount->IDA, Number(++x).get(), 0);
          world.engine_.RecalcAttr(*world.Reader, *world.Total, 0);
        }
        return kChanges;
      });
  // Both ways keep the total right.
  if (world.TotalNow() != world.AmountsNow()) state.SkipWithError("the total is not the sum of the amounts");
}
BENCHMARK(BM_OneOfThousandChanged)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SpreadOverThousand(benchmark::State& state) {
  TSumWorld world(TInFunc_NumTotalize::StaticClass());
  double edited = world.TotalNow();
  constexpr int kEdits = 5;
  bench::Alternate(
      state, 11,
      [&] {
        for (int n = 0; n < kEdits; ++n) world.Edit(edited += 1000);
        return kEdits;
      },
      [&] {
        for (int n = 0; n < kEdits; ++n) {
          edited += 1000;
          long double old_rest = 0;
          for (const auto& doc : world.Docs) old_rest += ValFloat(ReadStoredValue(*doc, world.Amount->IDA, 0).get());
          long double new_rest = edited;
          for (const auto& doc : world.Docs) {
            const long double old_value = ValFloat(ReadStoredValue(*doc, world.Amount->IDA, 0).get());
            const long double share = old_rest != 0 ? old_value / old_rest : 0;
            const long double element = RoundHalfAway(share * new_rest, world.Amount->Exactness);
            old_rest -= old_value;
            new_rest -= element;
            WriteStoredValue(*doc, world.Amount->IDA, Number(static_cast<double>(element)).get(), 0);
          }
          WriteStoredValue(*world.Reader, world.Total->IDA, Number(edited).get(), 0);
        }
        return kEdits;
      });
  if (world.TotalNow() != edited || std::abs(world.AmountsNow() - edited) > 0.001)
    state.SkipWithError("the spread does not add up to the edited total");
}
BENCHMARK(BM_SpreadOverThousand)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
