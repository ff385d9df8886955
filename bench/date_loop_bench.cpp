// The date functionals against their peers in the same program, alternating rounds:
//   RebuildAYearOfDays  a schedule's last date moves (by a day, to and fro), so its date loop deletes
//                       the year of days it made and makes the new year, each day referred back to
//                       the schedule and given its date, over a memory object service; peer: the same
//                       deletions, creations and writes issued one by one as actions by the caller;
//   ShiftADate          the date shift's full calculation of a date moved by 1 year, 2 months and 10
//                       days, its parameters read from stand-in sources; peer: the same moves with
//                       the standard library's calendar (std::chrono::year_month_day).
// Figures: ours_ns and peer_ns per object deleted or made, per shift; ratio = peer / ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/incoming/time_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/store/storage_methods.h"
#include "engine/tests/fake_services.h"
#include "engine/tests/schedule_model.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

using test::TScheduleModel;

class TLoopWorld {
public:
  TLoopWorld() : schedule_(model_), context_(0, false) {
    schedule_.DailyLoop();
    SetMDecl(&model_.Decl());
    SetObjService(std::make_unique<TMemoryObjService>());
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    IncomingTimeFunctionalsInitialize();
    StoreFunctionalInitialize();
    engine_.Install();
    SetThreadContext(&context_);
    context_.OpenBlock(false);
    Looped = Create(schedule_.Schedule->IDT);
    Run(*TScheduleModel::SetDateAction(Looped, *schedule_.First, "01.01.2027"));
    ByHand = Create(schedule_.Schedule->IDT);
  }
  ~TLoopWorld() {
    context_.CloseBlock(false);
    SetThreadContext(nullptr);
    StoreFunctionalFinalize();
    SetObjService(nullptr);
    SetMDecl(nullptr);
  }
  TLoopWorld(const TLoopWorld&) = delete;
  TLoopWorld& operator=(const TLoopWorld&) = delete;

  void Run(TCustomTransactionAction& action) { engine_.ExecuteAction(action, kExecCollect); }
  TIDO Create(int32_t idt) {
    TActionCreateNewObject create;
    create.SetTypeID(idt);
    Run(create);
    return static_cast<TIDO>(create.IDO);
  }
  std::vector<TIDO> Days(TIDO schedule) { return test::Listed(schedule, *schedule_.Days); }
  // The loop rebuilds: the objects deleted and made.
  int Loop(const std::string& last) {
    const size_t before = Days(Looped).size();
    Run(*TScheduleModel::SetDateAction(Looped, *schedule_.Last, last));
    return static_cast<int>(before + Days(Looped).size());
  }
  // The same actions by hand for the days from first before last.
  int Rebuild(uint32_t first, uint32_t last) {
    const std::vector<TIDO> old_days = Days(ByHand);
    for (TIDO day : old_days) {
      TActionDObjDelete deletion;
      deletion.SetAddress(TAtomDataAddr::CreateFor(day));
      Run(deletion);
    }
    const std::unique_ptr<TAtomDataAddr> owner = TAtomDataAddr::CreateFor(ByHand);
    for (uint32_t day = first; day < last; ++day) {
      std::unique_ptr<TStructVal> saved = context_.ExtractTransactObject();
      Create(schedule_.Day->IDT);
      TActionSetAtomValue link;
      auto path = std::make_unique<TAtomPath>();
      path->AddStepOf(static_cast<uint32_t>(schedule_.DaySchedule->IDA), 0);
      link.SetValue(std::move(path));
      link.SetData(owner->RawData(), owner->RawSize());
      Run(link);
      TActionSetAtomValue date;
      path = std::make_unique<TAtomPath>();
      path->AddStepOf(static_cast<uint32_t>(schedule_.DayDate->IDA), 0);
      date.SetValue(std::move(path));
      const std::unique_ptr<TAtomDate> atom = TAtomDate::CreateFrom(day);
      date.SetData(atom->RawData(), atom->RawSize());
      Run(date);
      context_.SetTransactObject(std::move(saved));
    }
    return static_cast<int>(old_days.size() + (last - first));
  }

  test::TEngineModel model_;
  TScheduleModel schedule_;
  TSessionContext context_;
  TDataEngine engine_;
  TIDO Looped = 0;
  TIDO ByHand = 0;
};

void BM_RebuildAYearOfDays(benchmark::State& state) {
  TLoopWorld world;
  namespace te = time_engine;
  const uint32_t first = te::PackedDateToDayNumber(te::EncodeDate(2027, 1, 1));
  const uint32_t lasts[] = {te::PackedDateToDayNumber(te::EncodeDate(2028, 1, 1)),
                            te::PackedDateToDayNumber(te::EncodeDate(2028, 1, 2))};
  const std::string last_texts[] = {"01.01.2028", "02.01.2028"};
  int ours_round = 0, peer_round = 0;
  bench::Alternate(
      state, 9, [&] { return world.Loop(last_texts[ours_round++ % 2]); },
      [&] { return world.Rebuild(first, lasts[peer_round++ % 2]); });
  bench::Keep(world.Days(world.Looped).size() + world.Days(world.ByHand).size());
}
BENCHMARK(BM_RebuildAYearOfDays)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ShiftADate(benchmark::State& state) {
  test::TStandardDeclaration decl;
  test::TFakeFuncServices services;
  TAttr owner;
  owner.AType = decl.Type(kIDTDate);
  owner.Physic = PhysicSingle;
  std::unique_ptr<TFunctional> shift = TFunctional::Create(TInFunc_DataShift::StaticClass(), &owner, 2);
  constexpr int kShifts = 2000;
  namespace te = time_engine;
  const uint32_t base = te::PackedDateToDayNumber(te::EncodeDate(2006, 1, 15));
  services.AddSource(1, std::make_unique<TAtomVal>(TAtomDate::CreateFrom(base)));
  services.AddSource(2, test::Number(1));
  services.AddSource(3, test::Number(2));
  services.AddSource(4, test::Number(10));
  uint64_t ours_sum = 0, peer_sum = 0;
  bench::Alternate(
      state, 15,
      [&] {
        for (int n = 0; n < kShifts; ++n) {
          SetValDate(services.Sources[1][0].get(), base + static_cast<uint32_t>(n % 300));
          TSingleModifier modifier(nullptr, nullptr, nullptr);
          TFullInExec exec(nullptr, nullptr, &modifier, &owner, 0);
          static_cast<TInFunc_DataShift&>(*shift).Execute(exec, 1);
          ours_sum += ValDate(modifier.NewValue());
        }
        return kShifts;
      },
      [&] {
        using namespace std::chrono;
        for (int n = 0; n < kShifts; ++n) {
          const year_month_day date{sys_days{year{2006} / January / 15} + days{n % 300}};
          const year_month_day moved = date + years{1} + months{2};
          peer_sum += static_cast<uint64_t>((sys_days{moved} + days{10}).time_since_epoch().count());
        }
        return kShifts;
      });
  bench::Keep(ours_sum + peer_sum);
}
BENCHMARK(BM_ShiftADate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
