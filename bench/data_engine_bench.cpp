// The data engine's waves against a hand-written recomputation in the same program, alternating
// rounds, over a memory object service:
//   Chain        one change of an attribute that feeds a chain of 10 computed attributes of the same
//                object (each main socket's receiver recomputes the next attribute as the previous
//                one plus 1 inside its own modification, whose commit runs the next wave);
//   Dependents   one change of an attribute read by 1,000 objects (the receiver walks the changed
//                object's readers with a set iterator and recomputes each one's total).
// The peer does the same arithmetic with plain reads and writes through the storage methods, with no
// modifications, waves or iterators. Until the receiving half of the wave is built the receivers are
// the engine's main-socket hook; the figures are waves per second (ours_ns: time per wave).
//
// Where a modification's instructions go (callgrind, Release, chain; about 4.2 k in all, the peer
// about 2.6 k per step, before atoms and atom values came from the thread's recycled blocks; since,
// 3.6 k and 1.8 k: each side makes and frees the same two atoms and two values a step, so the
// general allocator's 0.5-0.7 k went from both and the instruction ratio fell from 0.545 to 0.505):
// reading the old value with its state in one visit 0.83 k (the atom's class
// 0.07 k: a type remembers the standard type among its ancestors for the ancestry epoch), attaching
// the record to the value's cell 0.59 k (the cell takes the handle where it lies: entering and
// leaving the place 0.15 k, making the object writable 0.14 k, finding the cell, keeping its old
// bytes), writing the new value 0.62 k (into the same cell, which the attachment left in its own
// block: the modification makes no new cell where the peer makes one), freeing the record, its
// modifier and the two values 0.56 k, the commit's checks (change test, precision, reference
// domain, before-modify functionals, log switches) 0.43 k, the passes over the attribute's sockets
// (taken once per wave) 0.24 k, beginning the record 0.13 k. The peer shares the stored reads and
// writes, so every saving there speeds it as well (the atom's class took 0.3 k off each of its
// reads too); what is left to the engine alone is the record, its modifier, the checks, the passes
// and the attachment's visit of the cell. With 1,000 readers a reader costs about 7.7 k against the
// peer's 4.1 k: the set iterator's step 4.0 k (making the reader's object 1.9 k and freeing it
// 0.75 k, as the peer does; the list element's read 0.56 k and the walk over the reader's main
// socket 0.55 k), the reader's modification 3.6 k, of it the old value's read 0.83 k that the peer
// does not make. The time ratios stay below the instruction ratios, likely because our side's path
// outgrows the first-level instruction cache: cachegrind counts about 4.4 million instruction fetch
// misses in a run of the readers' bench against some 0.46 million data misses. Keeping the wave's
// list of emitting sockets per attribute, built once and reused (no cost for dropping it counted),
// takes about 60 instructions off a modification's 4.3 k (46.9 k to 46.3 k per change through the
// chain) and about 40 off a reader's 7.6 k, and no time the alternating rounds can tell: the walk
// over the sockets is not where a modification's path is long; the record's reads, attachment,
// write and frees are.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/alternate.h"
#include "engine/data/data_engine.h"
#include "engine/data/route_access.h"
#include "engine/tests/engine_model.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/store_methods.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

using test::Number;

constexpr int kChain = 10;
constexpr int kReaders = 1000;

// The model, a memory store, a session with an open write block and the engine.
class TBenchWorld {
public:
  TBenchWorld() : context_(0, false) {
    SetMDecl(&model_.Decl());
    SetObjService(std::make_unique<TMemoryObjService>());
    SetThreadContext(&context_);
    context_.OpenBlock(false);
    engine_.RecordWave = false;
  }
  ~TBenchWorld() {
    context_.CloseBlock(false);
    SetThreadContext(nullptr);
    SetObjService(nullptr);
    SetMDecl(nullptr);
  }
  TBenchWorld(const TBenchWorld&) = delete;
  TBenchWorld& operator=(const TBenchWorld&) = delete;

  // One committed change of a single value.
  void Change(TStructVal& obj, TAttr* attr, double x) {
    std::unique_ptr<TModifyCustom> modify = engine_.BeginModify(&obj, attr, mcValue, 0);
    static_cast<TSingleModifier*>(modify->GetModifier())->SetNewValue(Number(x));
    engine_.EndModify(modify, true);
  }
  std::unique_ptr<TStructVal> NewObject(TType* type) {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateNew(type, 0);
    obj->WriteAttr(1, 0, Number(type->IDT).get());
    return obj;
  }

  test::TEngineModel model_;
  TSessionContext context_;
  TDataEngine engine_;
};

void BM_WaveThroughChainOf10(benchmark::State& state) {
  TBenchWorld world;
  std::vector<TAttr*> chain;
  for (int i = 0; i <= kChain; ++i)
    chain.push_back(test::TEngineModel::AddAttr(world.model_.Doc(), "C" + std::to_string(i),
                                                world.model_.Std(kIDTNumber)));
  for (int i = 0; i < kChain; ++i) test::TEngineModel::AddMain(chain[i])->Code1 = i + 1;
  std::unique_ptr<TStructVal> obj = world.NewObject(world.model_.Doc());
  world.engine_.OnMainSocket = [&](TModifyCustom& modify, TSocket& socket, int32_t) {
    TAttr* next = chain[socket.Code1];
    world.Change(*modify.Obj, next, ValFloat(modify.Modifier()->NewValue()) + 1);
  };
  double x = 0;
  constexpr int kChanges = 200;
  bench::Alternate(
      state, 15,
      [&] {
        for (int n = 0; n < kChanges; ++n) world.Change(*obj, chain[0], ++x);
        return kChanges;
      },
      [&] {
        for (int n = 0; n < kChanges; ++n) {
          WriteStoredValue(*obj, chain[0]->IDA, Number(++x).get(), 0);
          for (int i = 1; i <= kChain; ++i) {
            std::unique_ptr<TCustomVal> previous = ReadStoredValue(*obj, chain[i - 1]->IDA, 0);
            WriteStoredValue(*obj, chain[i]->IDA, Number(static_cast<double>(ValFloat(previous.get())) + 1).get(), 0);
          }
        }
        return kChanges;
      });
  bench::Keep(ReadStoredValue(*obj, chain[kChain]->IDA, 0)->GetText());
}
BENCHMARK(BM_WaveThroughChainOf10)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WaveToThousandReaders(benchmark::State& state) {
  TBenchWorld world;
  test::TEngineModel& model = world.model_;
  TAttr* amount = test::TEngineModel::AddAttr(model.Doc(), "Сумма", model.Std(kIDTNumber));
  TAttr* back = test::TEngineModel::AddAttr(model.Doc(), "Читатели", model.Root(),
                                            MakeValuePhysic(0, 1, vmOutside, vcSimple));
  TType* reader_type = model.AddType("Читатель", tkcClass, model.Root());
  TAttr* total = test::TEngineModel::AddAttr(reader_type, "Итого", model.Std(kIDTNumber));
  test::TEngineModel::AddMain(amount);
  TSocket* reader_main = test::TEngineModel::AddSocket(total, {.Kind = skMain, .Vector = svIn});
  TSocket* back_link = test::TEngineModel::AddSocket(back, {.Kind = skTrpSet});
  back_link->SetS = reader_main;
  back_link->SetA = total;

  std::unique_ptr<TStructVal> doc = world.NewObject(model.Doc());
  std::vector<TIDO> readers;
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = model.Root();
  list->Method = vmOutside;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(world.NewObject(reader_type)->ObjectID());
    list->Add(nullptr, TAtomDataAddr::CreateFor(readers.back()).get());
  }
  doc->WriteAttr(back->IDA, 0, list.get());
  list.reset();

  world.engine_.OnMainSocket = [&](TModifyCustom& modify, TSocket&, int32_t) {
    const double x = static_cast<double>(ValFloat(modify.Modifier()->NewValue()));
    TSetIterator it(modify.Obj, 0, back_link, back);
    while (it.Next()) world.Change(*it.CurObj, total, x * 2);
  };
  double x = 0;
  constexpr int kChanges = 3;
  bench::Alternate(
      state, 11,
      [&] {
        for (int n = 0; n < kChanges; ++n) world.Change(*doc, amount, ++x);
        return kChanges;
      },
      [&] {
        for (int n = 0; n < kChanges; ++n) {
          WriteStoredValue(*doc, amount->IDA, Number(++x).get(), 0);
          for (TIDO ido : readers) {
            std::unique_ptr<TStructVal> reader = TStructVal::CreateByID(ido);
            WriteStoredValue(*reader, total->IDA, Number(x * 2).get(), 0);
          }
        }
        return kChanges;
      });
  bench::Keep(x);
}
BENCHMARK(BM_WaveToThousandReaders)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
