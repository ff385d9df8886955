// The work area's optimizer: one small step per callback, each under the work area's lock, so that
// reads and writes go on between steps. A run packs one target bank: its live records slide towards
// its start over holes and dead records, then live records of banks that deserve dissolving fill its
// gaps and its free end; a source bank whose clusters are all dead is truncated.
#include <algorithm>
#include <cstdlib>

#include "foundation/cells/errors.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "storage/standard/work_area.h"

namespace qx::enterprise {

// --- TIterateTread ---

TIterateTread::TIterateTread(std::function<void()> callback) : callback_(std::move(callback)) {
  SetName("Оптимизатор базы данных");
  SetPriority(tpIdle);
}

TIterateTread::~TIterateTread() {
  // The stop flags are set before the event, so the loop wakes up to find them; the join then
  // keeps the members alive until Execute has returned.
  if (Started() && !Finished()) {
    stop_ = true;
    Terminate();
    wake_.SetEvent();
    WaitFor();
  }
}

void TIterateTread::Execute() {
  // Signals idle on every way out, including the breaks that skip the SetEvent at the loop's end
  // and the exception after a failed wait; otherwise a caller of WaitIdle could hang.
  struct TIdleOnExit {
    TEvent& idle;
    ~TIdleOnExit() { idle.SetEvent(); }
  } idle_on_exit{no_work_state_};
  for (;;) {
    if (wake_.WaitFor(INFINITE) != wrSignaled) RaiseError("Оптимизатор: ожидание пробуждения не удалось");
    no_work_state_.ResetEvent();
    if (Terminated() || stop_) break;
    // A step that throws never reaches WakeOptimizer in StepCallback, so after the log entry the
    // thread sleeps until something else wakes it.
    try {
      callback_();
    } catch (const std::exception& e) {
      StoreLog().Write(std::string("Ошибка оптимизатора: ") + e.what());
    }
    if (Terminated() || stop_) break;
    no_work_state_.SetEvent();
  }
}

// A wake that arrives while the callback runs is kept by the event, so the next wait returns at
// once. StepCallback chains its steps this way.
void TIterateTread::Wake() {
  Resume();
  wake_.SetEvent();
}

void TIterateTread::WaitIdle() {
  if (no_work_state_.WaitFor(INFINITE) != wrSignaled) RaiseCaseError("NoWorkState.WaitFor(INFINITE)");
}

// Must not be called from the callback: WaitIdle would then wait for the caller's own step to end.
void TIterateTread::StopThread() {
  if (Terminated() || stop_ || !Started()) return;
  WaitIdle();
  stop_ = true;
  wake_.SetEvent();
  WaitFor();
}

// --- Optimizer operations of the work area ---

void TQxsWorkArea::StartOptimizer() {
  TLockGuard guard(lock_);
  if (optimizer_) return;
  optimizer_ = std::make_unique<TIterateTread>([this] { StepCallback(); });
  optimizer_->SetPriority(tpLower);
  StepLimit = 0;
  move_count_ = 0;
  // The first step blocks on lock_ until this method returns, so it finds the counters reset and
  // optimizer_ set.
  optimizer_->Resume();
  optimizer_->Wake();
}

void TQxsWorkArea::StopOptimizer() {
  // Taken out under the lock, stopped outside it: the running step needs the lock to finish.
  std::unique_ptr<TIterateTread> thread;
  {
    TLockGuard guard(lock_);
    // With optimizer_ empty, WakeOptimizer does nothing, so the running step cannot chain another
    // one and the wait below comes to an end.
    thread = std::move(optimizer_);
  }
  if (!thread) return;
  thread->WaitIdle();
  thread->StopThread();
}

bool TQxsWorkArea::OptimizerRunning() {
  TLockGuard guard(lock_);
  return optimizer_ != nullptr;
}

bool TQxsWorkArea::OptimizerBusy() {
  TLockGuard guard(lock_);
  return optimizer_ != nullptr && optimizer_->Busy();
}

void TQxsWorkArea::WakeOptimizer() {
  TLockGuard guard(lock_);
  if (optimizer_) optimizer_->Wake();
}

void TQxsWorkArea::StepCallback() {
  // A false Step ends the chain until the next outside wake. StepLimit bounds calls of Move, and 0
  // means no bound: with a limit of 3, the step that makes the third move sets no new wake.
  if (optimizer_allowed_ && Step() && (StepLimit == 0 || move_count_ < StepLimit)) WakeOptimizer();
}

// Step reaches this with lock_ already held, so lock_ has to be re-entrant.
bool TQxsWorkArea::NeedsPacking(uint32_t bank) {
  TLockGuard guard(lock_);
  if (bank == 0 || bank == hot_bank_) return false;
  const auto n = static_cast<double>(objects_->BankCount());
  if (n == 0) return false;
  const double dead = map_table_.Get(bank);
  // The tolerated share of dead clusters grows with the bank number, so low banks are packed
  // sooner. With 5 banks, bank 1 qualifies above 0.05 and bank 5 above 0.05 + 4 * 0.25 / 5 = 0.25.
  return dead / Communicator()->DataClustersPerBank() > 0.05 + (bank - 1) * 0.25 / n;
}

bool TQxsWorkArea::AllFree(uint32_t bank) {
  TLockGuard guard(lock_);
  TQXStoreBank& b = objects_->Bank(static_cast<int>(bank));
  return b.BodySize() == 0 || int64_t{map_table_.Get(bank)} == b.UsedClusters();
}

bool TQxsWorkArea::CanDissolve(uint32_t bank) {
  TLockGuard guard(lock_);
  return bank != hot_bank_ && objects_->Bank(static_cast<int>(bank)).BodySize() != 0 && !AllFree(bank) &&
         NeedsPacking(bank);
}

void TQxsWorkArea::FreeBank(uint32_t bank) {
  TLockGuard guard(lock_);
  objects_->Bank(static_cast<int>(bank)).SetBodySize(0);
  map_table_.Set(bank, 0);
  // A target bank that lost its body is filled again from its start.
  if (target_.bank == bank) target_ = TOptimizerCursor{bank, 0, false};
}

void TQxsWorkArea::RecountDead(uint32_t bank) {
  // The map's counts decide what is truncated: a count that a damaged map brought in must not cost
  // live records, so a bank is counted from its records before it is given up or left.
  TQxsCommunicator& comm = *Communicator();
  TQXStoreBank& b = objects_->Bank(static_cast<int>(bank));
  const int64_t clusters = b.BodyClusters();
  int64_t live = 0;
  for (uint32_t at = 1; at <= clusters;) {
    TRecordPrefix prefix;
    try {
      if (!objects_->ReadPrefixAt(static_cast<int>(bank), at, prefix)) break;
    } catch (const EQXException&) {
      break;
    }
    const uint32_t span = Span(prefix);
    if (IsLive(prefix, comm.GlobalCluster(bank, at))) live += comm.RunInBank(at, span);
    at += span;
  }
  // If the map says 100 dead of 100 used but 70 are live, the count becomes 30, AllFree turns
  // false and the bank keeps its body. The clamp stops a negative difference from wrapping in the
  // unsigned count.
  const auto dead = static_cast<uint32_t>(std::max<int64_t>(0, b.UsedClusters() - live));
  if (dead == map_table_.Get(bank)) return;
  StoreLog().Write(Format("Внимание! Карта банка %d: мертвых кластеров %d, по записям %d", static_cast<int32_t>(bank),
                          static_cast<int32_t>(map_table_.Get(bank)), static_cast<int32_t>(dead)));
  map_table_.Set(bank, dead);
}

bool TQxsWorkArea::IsLive(const TRecordPrefix& prefix, uint32_t global) const {
  if (TQxsCommunicator::IsHole(prefix) || prefix.ObjID == 0) return false;
  // A record is live only where the index points. Moving the index entry is therefore enough to
  // make the old copy dead, without touching its bytes.
  return index_.Get(prefix.ObjID) == global;
}

uint32_t TQxsWorkArea::Span(const TRecordPrefix& prefix) const {
  // At least 1, so that a walk over prefixes advances even when a prefix yields no clusters.
  return std::max<uint32_t>(1, static_cast<uint32_t>(Communicator()->PrefixClusters(prefix)));
}

// The cursors are the whole state between steps: choose a target, find its gap, choose a source,
// find a live record, move it. The order of the tests matters, since each one relies on those
// above having failed.
bool TQxsWorkArea::Step() {
  TLockGuard guard(lock_);
  if (!optimizer_allowed_) return false;
  if (target_.bank == 0) return PickTarget();
  if (!target_.ready) return FindGap();
  if (source_.bank == 0) return PickSource();
  if (source_.ready) {
    Move();
    ++move_count_;
    MarkModified();
    if (move_count_ % 1000 == 0) StoreLog().Write(Format("Перемещений объектов %d раз", move_count_));
    return true;
  }
  return FindSource();
}

bool TQxsWorkArea::PickTarget() {
  source_ = TOptimizerCursor{};
  target_.ready = false;
  const auto count = static_cast<uint32_t>(objects_->BankCount());
  for (uint32_t i = 1; i <= count; ++i) {
    if (NeedsPacking(i)) {
      target_ = TOptimizerCursor{i, 0, false};
      // The bank is its own first source, which slides its records together before PickSource
      // brings in other banks.
      source_.bank = i;
      StoreLog().Write("Упаковка банка -> " + IntToStr(static_cast<int64_t>(i)));
      return true;
    }
  }
  target_ = TOptimizerCursor{};
  source_ = TOptimizerCursor{};
  return false;
}

bool TQxsWorkArea::FindGap() {
  TQxsCommunicator& comm = *Communicator();
  if (target_.cluster == 0) target_.cluster = 1;
  if (target_.cluster > comm.DataClustersPerBank()) {
    // The bank is done; it is not taken again unless its records say so.
    RecountDead(target_.bank);
    target_ = TOptimizerCursor{};
    return true;
  }
  TRecordPrefix prefix;
  if (!objects_->ReadPrefixAt(static_cast<int>(target_.bank), target_.cluster, prefix)) {
    target_.ready = true;  // behind the body's end: records are appended here
    return true;
  }
  // Examines one record per step; a hole or a dead record becomes the place to write to.
  if (IsLive(prefix, comm.GlobalCluster(target_.bank, target_.cluster)))
    target_.cluster += Span(prefix);
  else
    target_.ready = true;
  return true;
}

bool TQxsWorkArea::PickSource() {
  source_.ready = false;
  const auto count = static_cast<uint32_t>(objects_->BankCount());
  for (uint32_t i = 1; i <= count; ++i) {
    if (i != target_.bank && CanDissolve(i)) {
      source_ = TOptimizerCursor{i, 0, false};
      StoreLog().Write("Расформирование банка -> " + IntToStr(static_cast<int64_t>(i)));
      return true;
    }
  }
  source_ = TOptimizerCursor{};
  // The target cursor stays as it is, so a later wake resumes here with the same gap.
  return false;
}

bool TQxsWorkArea::FindSource() {
  TQxsCommunicator& comm = *Communicator();
  if (AllFree(source_.bank)) RecountDead(source_.bank);
  if (AllFree(source_.bank)) {
    FreeBank(source_.bank);
    source_ = TOptimizerCursor{};
    return true;
  }
  if (source_.cluster == 0) source_.cluster = 1;
  if (source_.bank == target_.bank &&
      comm.GlobalCluster(target_.bank, target_.cluster) > comm.GlobalCluster(source_.bank, source_.cluster)) {
    // Inside one bank the source never lies before the target.
    source_.cluster = target_.cluster;
    source_.ready = false;
  }
  TRecordPrefix prefix;
  if (!objects_->ReadPrefixAt(static_cast<int>(source_.bank), source_.cluster, prefix)) {
    if (AllFree(source_.bank)) RecountDead(source_.bank);
    if (AllFree(source_.bank)) FreeBank(source_.bank);
    // The source is used up; with its bank at 0, the next step goes to PickSource.
    source_ = TOptimizerCursor{};
    return true;
  }
  if (IsLive(prefix, comm.GlobalCluster(source_.bank, source_.cluster)))
    source_.ready = true;
  else
    source_.cluster += Span(prefix);
  return true;
}

void TQxsWorkArea::Move() {
  TQxsCommunicator& comm = *Communicator();
  TRecordPrefix prefix;
  bool read = false;
  try {
    read = objects_->ReadPrefixAt(static_cast<int>(source_.bank), source_.cluster, prefix);
  } catch (const EQXException&) {
    read = false;
  }
  if (!read) RaiseError("Не удалось прочесть заголовок объекта");
  const uint32_t source_global = comm.GlobalCluster(source_.bank, source_.cluster);
  const uint32_t needed = Span(prefix);
  // The lock was free between FindSource and this step, so a write may have replaced the record
  // meanwhile. The target stays ready and the search goes on behind it.
  if (!IsLive(prefix, source_global)) {
    StoreLog().Write("Внимание! Очень редкая ситуация: поток записи выхватил объект у потока упаковки");
    source_.cluster += needed;
    source_.ready = false;
    return;
  }
  TQXStoreBank& target_bank = objects_->Bank(static_cast<int>(target_.bank));
  const bool appending = !target_bank.HasCluster(target_.cluster);
  // Read in full before anything is written, because source and target may overlap when a record
  // slides within its bank.
  TObjHolder blob(objects_->ReadObjAt(static_cast<int>(source_.bank), source_.cluster));
  uint32_t remainder = 0;
  if (!appending) {
    uint32_t sum = 0;
    uint32_t at = target_.cluster;
    // Adds up the old records the write will cover, which may include the source itself. With the
    // target at 3, a hole of 2 and a source at 5 spanning 5, the sum is 7 and the remainder 2.
    while (sum < needed) {
      TRecordPrefix gap;
      if (!objects_->ReadPrefixAt(static_cast<int>(target_.bank), at, gap)) break;
      const uint32_t clusters = Span(gap);
      sum += clusters;
      at += clusters;
    }
    if (sum > needed) remainder = sum - needed;
  }
  const int64_t before = objects_->UsedClusters(static_cast<int>(target_.bank));
  objects_->WriteObjAt(static_cast<int>(target_.bank), target_.cluster, prefix.ObjID, blob.get());
  // Follows the write, so an exception from WriteObjAt leaves the index unchanged.
  index_.Set(prefix.ObjID, comm.GlobalCluster(target_.bank, target_.cluster));
  records_.Relocate(prefix.ObjID, comm.GlobalCluster(target_.bank, target_.cluster));
  const auto growth = static_cast<uint32_t>(objects_->UsedClusters(static_cast<int>(target_.bank)) - before);
  // Must precede the target's update, as both may be the same bank. In the example above the dead
  // count goes 2, 7, 2; the other way round, the clamp would give 0 and then 5.
  map_table_.Set(source_.bank, map_table_.Get(source_.bank) + comm.RunInBank(source_.cluster, needed));
  if (!appending) {
    const uint32_t r = comm.RunInBank(target_.cluster, needed);
    const uint32_t was = map_table_.Get(target_.bank);
    // Clusters by which the body grew were not dead before. Writing 5 over a dead tail of 3 grows
    // it by 2, so 3 are taken off.
    if (r != 0) map_table_.Set(target_.bank, was > r - growth ? was - (r - growth) : 0);
  }
  target_.cluster += needed;
  target_.ready = false;
  // Without this hole, a walk by spans would land in the middle of an old record. In the example,
  // the record fills 3 to 7 and the hole covers 8 and 9.
  if (remainder != 0)
    objects_->WritePrefixAt(static_cast<int>(target_.bank), target_.cluster, TQxsCommunicator::MakeHole(remainder));
  source_.cluster += needed;
  source_.ready = false;
}

}  // namespace qx::enterprise
