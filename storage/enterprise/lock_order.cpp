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

void TRankedLock::Entered() {
  if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++held_by_rank[rank_];
}

void TRankedLock::Leaving() {
  --held_by_rank[rank_];
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
}

}  // namespace qx::enterprise
