#include "storage/enterprise/lock_order.h"

#include <cstdio>
#include <cstdlib>

namespace qx::enterprise {

namespace {

// How often the calling thread holds a lock of each rank (any engine's).
thread_local int held_by_rank[4] = {0, 0, 0, 0};

}  // namespace

void LockOrderViolation(const char* what) {
  std::fprintf(stderr, "Нарушен порядок блокировок: %s\n", what);
  std::abort();
}

void TRankedLock::CheckOrder() {
#ifndef NDEBUG
  if (HeldByMe()) return;  // re-entry
  for (int r = rank_; r <= lrCell; ++r)
    if (held_by_rank[r] > 0) LockOrderViolation("a lock is taken while a later one is held");
#endif
}

void TRankedLock::CheckNoneHeldFrom([[maybe_unused]] TLockRank rank) {
#ifndef NDEBUG
  for (int r = rank; r <= lrCell; ++r)
    if (held_by_rank[r] > 0) LockOrderViolation("a thread waits while holding a lock others need");
#endif
}

void TRankedLock::Acquire() {
  if (rank_ != lrWrite) {
    // The MainLock and the cell lock are held for a few hundred instructions at a time: spinning
    // briefly before sleeping saves the sleep and wake-up of a contended lock.
    for (int i = 0; i < 64; ++i) {
      if (mutex_.try_lock()) return;
      __builtin_ia32_pause();
    }
    mutex_.lock();
    return;
  }
  std::unique_lock lock(timed_mutex_);
  timed_free_.wait(lock, [&] { return timed_depth_ == 0 || HeldByMe(); });
  ++timed_depth_;
}

void TRankedLock::Free() {
  if (rank_ != lrWrite) {
    mutex_.unlock();
    return;
  }
  std::lock_guard lock(timed_mutex_);
  if (--timed_depth_ == 0) timed_free_.notify_one();
}

bool TRankedLock::TryEnterFor(uint32_t ms) {
  CheckOrder();
  if (rank_ != lrWrite) {
    // Only the WriteLock is waited for with a time-out.
    Acquire();
  } else {
    std::unique_lock lock(timed_mutex_);
    if (!timed_free_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return timed_depth_ == 0 || HeldByMe(); }))
      return false;
    ++timed_depth_;
  }
  Entered();
  return true;
}

void TRankedLock::Entered() {
  if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++held_by_rank[rank_];
}

void TRankedLock::Leaving() {
  --held_by_rank[rank_];
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
}

}  // namespace qx::enterprise
