#include "platform/sync.h"

#include <chrono>

namespace qx {

void TEvent::SetEvent() {
  // Notified under the lock: a released waiter may destroy the event as soon as it returns.
  std::lock_guard<std::mutex> lock(mutex_);
  if (manual_reset_) {
    signaled_ = true;
    ++generation_;
    cond_.notify_all();
    return;
  }
  if (waiting_ > releases_) {
    ++releases_;
  } else {
    signaled_ = true;
  }
  cond_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t generation = generation_;
  auto ready = [&] { return signaled_ || releases_ > 0 || generation_ != generation; };
  bool got = ready();
  if (!got && timeout_ms != 0) {
    ++waiting_;
    if (timeout_ms == INFINITE) {
      cond_.wait(lock, ready);
      got = true;
    } else {
      got = cond_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), ready);
    }
    --waiting_;
  }
  if (!got) return wrTimeout;
  if (!manual_reset_) {
    // The one waiter that is released takes the signal.
    if (releases_ > 0) {
      --releases_;
    } else {
      signaled_ = false;
    }
  }
  return wrSignaled;
}

}  // namespace qx
