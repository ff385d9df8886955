// The value in force at a date: TOutFunc_ValByEqualOrSmalleKey over a stored list of 100,000 dated
// rates (one every other day, so that half the looked-up dates fall between two keys), next to
// std::map::upper_bound and one step back over the same keys. The list lives in one open modify
// session over the in-memory object service; both sides run in alternating rounds.
#include <benchmark/benchmark.h>

#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/alternate.h"
#include "engine/outgoing/list_out_funcs.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/session/transaction_engine.h"
#include "model/tests/standard_types.h"
#include "model/values/list_values.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

// Builds one list of dated rates twice, as a stored list value and as a std::map, and times the
// same lookups on both. The fixture's constructor sets up the declaration, the object service and
// an open modify session before filling the list, and its destructor takes them down in reverse.
// The benchmark first checks that both sides agree on each day, then times them.
constexpr int kCount = 100000;
constexpr int kLookups = 1000;
constexpr uint32_t kFirstDay = 700000;

class TRatesBench {
public:
  TRatesBench() {
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    attr_.AType = decl_.TypeByID(15);
    attr_.KeyType = decl_.TypeByID(11);
    attr_.Physic = MakeValuePhysic(0, 2, vmInside, vcSimple);
    SetObjService(std::make_unique<TMemoryObjService>());
    engine_ = std::make_unique<TTransactionEngine>();
    engine_->BeginModify();
    auto list = std::make_unique<TOuterListVal>();
    list->Entity = attr_.AType;
    list->KeyType = attr_.KeyType;
    for (int i = 0; i < kCount; ++i) {
      // Keys are two days apart: i = 1 gives day 700002 with rate 1, so a lookup of 700003 must
      // step back to 700002.
      const uint32_t day = kFirstDay + 2 * static_cast<uint32_t>(i);
      list->Add(TAtomDate::CreateFrom(day).get(), TAtomFloat::CreateFrom(i).get());
      rates_[day] = i;
    }
    list_ = std::move(list);
    std::mt19937 random(84);
    // Both bounds are inclusive, so days run from 700000 to 900000. None precedes the first key,
    // and those after the last key, 899998, get the last rate, 99999.
    std::uniform_int_distribution<uint32_t> pick(kFirstDay, kFirstDay + 2 * kCount);
    for (int i = 0; i < kLookups; ++i) days_.push_back(pick(random));
    func_.reset(static_cast<TOutFunc_ValByEqualOrSmalleKey*>(
        TFunctional::Create(TOutFunc_ValByEqualOrSmalleKey::StaticClass(), &attr_, 0).release()));
  }
  ~TRatesBench() {
    // The function and the list go while the session and the object service they were made under
    // still exist.
    func_.reset();
    list_.reset();
    engine_->EndModify(false);
    engine_.reset();
    SetObjService(nullptr);
    // The global pointer is cleared here because decl_ is destroyed only after this body ends.
    SetMDecl(nullptr);
  }

  double Ours(uint32_t day) {
    TOutExec exec;
    exec.Attr = &attr_;
    // Borrowed: list_ keeps ownership, and the same list serves every lookup.
    exec.SourceRef = TValRef::Borrow(list_.get());
    exec.FarRef = std::make_unique<TValRef>(std::make_unique<TAtomVal>(TAtomDate::CreateFrom(day)));
    std::unique_ptr<TOutResult> result = func_->Calculate(exec);
    return static_cast<double>(ValFloat(TValRef::Val(result->ValueRef.get()), -1));
  }
  // upper_bound finds the first key after day, so the entry before it is the one in force; with no
  // such entry the answer is -1.
  double Peer(uint32_t day) const {
    auto at = rates_.upper_bound(day);
    return at == rates_.begin() ? -1 : std::prev(at)->second;
  }

  std::vector<uint32_t> days_;

private:
  TDeclaration decl_;
  TAttr attr_;
  std::unique_ptr<TTransactionEngine> engine_;
  std::unique_ptr<TListVal> list_;
  std::unique_ptr<TOutFunc_ValByEqualOrSmalleKey> func_;
  std::map<uint32_t, double> rates_;
};

void BM_ValueInForceVsMapUpperBound(benchmark::State& state) {
  TRatesBench bench;
  // The rates are whole numbers that a double holds exactly, so comparing with != needs no
  // tolerance.
  for (uint32_t day : bench.days_)
    if (bench.Ours(day) != bench.Peer(day)) state.SkipWithError("the two sides answer differently");
  bench::Alternate(
      state, 9,
      [&] {
        for (uint32_t day : bench.days_) bench::Keep(bench.Ours(day));
        return kLookups;
      },
      [&] {
        for (uint32_t day : bench.days_) bench::Keep(bench.Peer(day));
        return kLookups;
      });
}
BENCHMARK(BM_ValueInForceVsMapUpperBound)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
