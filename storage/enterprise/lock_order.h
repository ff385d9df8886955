// The lock order of the enterprise engine, kept in this one place.
//
//   1. WriteLock  (state table) — held by the one open outermost write session, from its
//                                  constructor to its end;
//   2. MainLock   (state table) — the version ring, every session's counters, the write queue's
//                                  ends, the temporary sessions' lists and lock counts;
//   3. CellLock   (cell table)  — every cell, the spare chains, the DAT and the cache.
//
// A thread takes them in this order and never the reverse; re-entering a lock it already holds is
// allowed (they are recursive). Three waits leave locks and take them back:
//   - a write session that finds the version ring full leaves the MainLock while it waits for a
//     free slot (it keeps the WriteLock: it is the one writer);
//   - an absorption leaves the MainLock while it waits for temporary sessions to close;
//   - a load from the store, and a wait for another thread's load, leave the CellLock (the cell's
//     user count pins it meanwhile).
// Each of these leaves the lock completely, however often the thread had entered it, and enters
// it as often again afterwards: a recursive lock left only once would still be held, and every
// thread that needs it to finish what is waited for would block behind it.
//
// Waits never block without a limit: the WriteLock itself is taken with the WAIT_OPENSESSION
// time-out, so a thread that holds a read session (and so pins a version) and asks for a write
// session while another writer waits for that very version gets error 9 instead of a deadlock.
//
// Debug builds check the order: taking a lock while holding one that comes later in the order, or
// waiting while holding a lock that the awaited thread needs, ends the program with a message on
// stderr.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qx::enterprise {

enum TLockRank : uint8_t { lrWrite = 1, lrMain = 2, lrCell = 3 };

// Reports a violation of the order and aborts (debug builds only).
[[noreturn]] void LockOrderViolation(const char* what);

// A recursive lock with a place in the order.
class TRankedLock {
public:
  explicit TRankedLock(TLockRank rank) : rank_(rank) {}
  TRankedLock(const TRankedLock&) = delete;
  TRankedLock& operator=(const TRankedLock&) = delete;

  void Enter() {
    CheckOrder();
    Acquire();
    Entered();
  }
  // False when the lock did not come free within the time.
  bool TryEnterFor(uint32_t ms);
  void Leave() {
    Leaving();
    Free();
  }
  // Leaves the lock completely and answers how often it was held; EnterAgain takes it as often.
  int LeaveAll() {
    int depth = depth_;
    for (int i = 0; i < depth; ++i) Leave();
    return depth;
  }
  void EnterAgain(int depth) {
    for (int i = 0; i < depth; ++i) Enter();
  }
  // Whether the calling thread holds the lock.
  bool HeldByMe() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  TLockRank Rank() const { return rank_; }

  // Debug check before a thread waits for others: it must hold no lock of this rank or later.
  static void CheckNoneHeldFrom(TLockRank rank);

private:
  void CheckOrder();
  void Entered();
  void Leaving();
  void Acquire();
  void Free();

  const TLockRank rank_;
  // The WriteLock is waited for with a time-out; it is built on a condition variable rather than
  // a timed mutex (whose timed wait the thread checker cannot follow). The others are plain.
  std::recursive_mutex mutex_;
  std::mutex timed_mutex_;
  std::condition_variable timed_free_;
  int timed_depth_ = 0;  // under timed_mutex_
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // changed only by the owner
};

// Holds a ranked lock for its scope.
class TRankedGuard {
public:
  explicit TRankedGuard(TRankedLock& lock) : lock_(lock) { lock_.Enter(); }
  ~TRankedGuard() { lock_.Leave(); }
  TRankedGuard(const TRankedGuard&) = delete;
  TRankedGuard& operator=(const TRankedGuard&) = delete;

private:
  TRankedLock& lock_;
};

// Leaves a lock completely for its scope and takes it back as often.
class TRankedUnlock {
public:
  explicit TRankedUnlock(TRankedLock& lock) : lock_(lock), depth_(lock.LeaveAll()) {}
  ~TRankedUnlock() { lock_.EnterAgain(depth_); }
  TRankedUnlock(const TRankedUnlock&) = delete;
  TRankedUnlock& operator=(const TRankedUnlock&) = delete;

private:
  TRankedLock& lock_;
  int depth_;
};

}  // namespace qx::enterprise
