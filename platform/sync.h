// Locks and events with the semantics of the system's original platform: critical sections are
// recursive (code relies on re-entering a lock it holds), events are manual- or auto-reset with
// a time-out in milliseconds. Counters shared between threads are std::atomic; the Interlocked*
// helpers give the old platform's return values over them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/object.h"

namespace qx {

// Wait without a time-out.
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

enum TWaitResult { wrSignaled, wrTimeout };

// A recursive lock: the thread that holds it may enter it again and must leave it as often.
class TCriticalSection : public TObject {
public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  // The class library's other names for Enter and Leave.
  void Acquire() { Enter(); }
  void Release() { Leave(); }

private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for its scope.
class TLockGuard {
public:
  explicit TLockGuard(TCriticalSection& section) : section_(section) { section_.Enter(); }
  ~TLockGuard() { section_.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TCriticalSection& section_;
};

// Enters a lock that is to stay held past the scope that takes it, for a later call (a Close, a
// destructor) to leave: until Keep, leaving the scope leaves the lock too, so that a failure between
// the entry and the point where the owner takes charge of the lock gives it back. Any lock with
// Enter and Leave. With std::adopt_lock it takes charge of an entry the caller has made already (a
// timed entry).
template <class Lock>
class TLockUntilKept {
public:
  explicit TLockUntilKept(Lock& lock) : lock_(&lock) { lock_->Enter(); }
  TLockUntilKept(Lock& lock, std::adopt_lock_t) : lock_(&lock) {}
  ~TLockUntilKept() {
    if (lock_ != nullptr) lock_->Leave();
  }
  TLockUntilKept(const TLockUntilKept&) = delete;
  TLockUntilKept& operator=(const TLockUntilKept&) = delete;

  // The lock stays held when the scope is left.
  void Keep() { lock_ = nullptr; }

private:
  Lock* lock_;
};

// A manual-reset event stays signalled until ResetEvent and releases every waiter; an auto-reset
// event releases exactly one waiter per SetEvent and is then unsignalled again (when nobody
// waits, the signal stays until the next wait takes it).
class TEvent : public TObject {
public:
  TEvent(bool manual_reset, bool initial_state) : manual_reset_(manual_reset), signaled_(initial_state) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Timeout in milliseconds, INFINITE for none; 0 only tests the state.
  TWaitResult WaitFor(uint32_t timeout_ms = INFINITE);

private:
  std::mutex mutex_;
  std::condition_variable cond_;
  const bool manual_reset_;
  bool signaled_;
  // Threads inside WaitFor.
  int waiting_ = 0;
  // Auto-reset: SetEvent calls that found a waiter and are owed one release each (never more
  // than waiting_), so that two quick SetEvent calls release two waiters.
  int releases_ = 0;
  // Manual-reset: counts SetEvent calls, so that a waiter present at a SetEvent is released even
  // when ResetEvent follows before it wakes.
  uint64_t generation_ = 0;
};

// Return the new value, as the platform's calls did.
inline int32_t InterlockedIncrement(std::atomic<int32_t>& target) { return target.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(std::atomic<int32_t>& target) { return target.fetch_sub(1) - 1; }
// Returns the previous value.
template <class T>
T InterlockedExchange(std::atomic<T>& target, T value) {
  return target.exchange(value);
}

}  // namespace qx
