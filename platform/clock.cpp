/*
 * Serves time, ticks and sleeps through one atomic pointer, where null stands for the system
 * clock. The free functions at the end look that pointer up on each call, so a replacement takes
 * effect from the next call on. The fake clock guards its time and ticks with one mutex, and its
 * Sleep moves them through Advance. A scoped clock remembers the pointer it replaced, so nested
 * scopes have to end in reverse order.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

namespace qx {
namespace {

class TSystemClock : public IClock {
public:
  TDateTime Now() override { return TimePointToDateTime(std::chrono::system_clock::now()); }

  uint64_t TickCount64() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }

  void Sleep(uint32_t ms) override {
    if (ms == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }
};

TSystemClock g_system_clock;
std::atomic<IClock*> g_clock{nullptr};

// Moves a date-time by whole milliseconds through the time stamp, so that values before 1899
// (whose fraction counts the other way) move correctly too.
TDateTime AddMilliseconds(TDateTime value, uint64_t ms) {
  const TTimeStamp ts = DateTimeToTimeStamp(value);
  // One joint count carries past midnight: 23:59:59.500 plus 1000 ms leaves 500 in Time and one
  // more day in Date.
  const int64_t total = static_cast<int64_t>(ts.Date) * MSecsPerDay + ts.Time + static_cast<int64_t>(ms);
  TTimeStamp moved;
  moved.Date = static_cast<int32_t>(total / MSecsPerDay);
  moved.Time = static_cast<int32_t>(total % MSecsPerDay);
  return TimeStampToDateTime(moved);
}

}  // namespace

IClock& SystemClock() { return g_system_clock; }

IClock& CurrentClock() {
  // Pairs with the release store in SetTestClock, so a thread that sees the new pointer also sees
  // the finished clock object.
  IClock* clock = g_clock.load(std::memory_order_acquire);
  return clock ? *clock : g_system_clock;
}

void SetTestClock(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

void ResetClock() { SetTestClock(nullptr); }

TDateTime TFakeClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

uint64_t TFakeClock::TickCount64() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ticks_;
}

void TFakeClock::Sleep(uint32_t ms) {
  // Advance locks mutex_ itself and a std::mutex is not recursive, so no lock may be held here.
  Advance(ms);
  // A polling loop under a fake clock must still let other threads run.
  std::this_thread::yield();
}

void TFakeClock::SetNow(TDateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

void TFakeClock::SetTickCount(uint64_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_);
  ticks_ = ticks;
}

void TFakeClock::Advance(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = AddMilliseconds(now_, ms);
  ticks_ += ms;
}

TScopedClock::TScopedClock(IClock& clock) : previous_(g_clock.exchange(&clock, std::memory_order_acq_rel)) {}

TScopedClock::~TScopedClock() { g_clock.store(previous_, std::memory_order_release); }

TDateTime NowDateTime() { return CurrentClock().Now(); }

// Keeps the low 32 bits; TicksElapsed from 0xFFFFFFF0 to 0x10 still gives 32.
uint32_t GetTickCount() { return static_cast<uint32_t>(CurrentClock().TickCount64()); }

uint64_t GetTickCount64() { return CurrentClock().TickCount64(); }

void Sleep(uint32_t ms) { CurrentClock().Sleep(ms); }

}  // namespace qx
