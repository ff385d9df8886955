// The injectable clock. Every read of "now" and of the tick count, and every Sleep, goes through
// the installed clock so that tests of cadence, rotation and time-outs are deterministic.
// Waits with a time-out (TEvent::WaitFor) use the real monotonic clock.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/datetime.h"

namespace qx {

class IClock {
public:
  virtual ~IClock() = default;
  // Local date and time.
  virtual TDateTime Now() = 0;
  // Milliseconds of a monotonic clock.
  virtual uint64_t TickCount64() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// The system's clocks: local time, CLOCK_MONOTONIC, a real sleep (0 yields).
IClock& SystemClock();

// The clock in use. Install a test clock before starting threads that read it and remove it
// after they have stopped; the clock object must outlive its installation.
IClock& CurrentClock();
void SetTestClock(IClock* clock);  // nullptr puts the system clock back
void ResetClock();

// A clock that moves only when told: Sleep advances both the time and the tick count at once
// (and yields) instead of sleeping.
class TFakeClock : public IClock {
public:
  explicit TFakeClock(TDateTime now = EncodeDate(2000, 1, 1), uint64_t ticks = 0) : now_(now), ticks_(ticks) {}

  TDateTime Now() override;
  uint64_t TickCount64() override;
  void Sleep(uint32_t ms) override;

  void SetNow(TDateTime now);
  void SetTickCount(uint64_t ticks);
  // Moves the time and the tick count forward by ms.
  void Advance(uint32_t ms);

private:
  std::mutex mutex_;
  TDateTime now_;
  uint64_t ticks_;
};

// Installs a clock for the scope and puts the previous one back.
class TScopedClock {
public:
  explicit TScopedClock(IClock& clock);
  ~TScopedClock();
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

private:
  IClock* previous_;
};

// Local date and time from the current clock.
TDateTime NowDateTime();
// Milliseconds of the monotonic clock cut to 32 bits: wraps after about 49.7 days.
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Milliseconds from start to end, right across a wrap of the 32-bit tick count. Not named
// TickDiff: the system has its own helper of that name with a different wrap rule.
inline uint32_t TicksElapsed(uint32_t start, uint32_t end) { return end - start; }
void Sleep(uint32_t ms);

}  // namespace qx
