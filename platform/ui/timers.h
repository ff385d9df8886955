// TTimer: calls OnTimer every Interval milliseconds of the platform clock while enabled. A slow
// handler builds no backlog: the next tick is due one interval after the handler's call. Under a
// test clock (clock.h) timers fire only when the UI test support advances that clock.
#pragma once

#include <cstdint>

#include "platform/ui/controls.h"

namespace qx {

class TTimer : public TComponent {
  QX_CLASS(TTimer, TComponent)

public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Milliseconds; 0 stops the timer.
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t interval);
  const TNotifyEvent& OnTimer() const { return on_timer_; }
  // A timer without a handler does not run.
  void SetOnTimer(TNotifyEvent handler);

  // When the next tick is due (tick count of the platform clock); internal to the UI layer.
  uint64_t DueTick() const { return due_; }
  bool Armed() const { return armed_; }
  // Fires once: moves the due time one interval past now and calls OnTimer, handing an exception
  // to the application.
  void Fire();
  // The next tick is one interval from now.
  void Restart();

private:
  void UpdateTimer();

  bool enabled_ = true;
  uint32_t interval_ = 1000;
  uint64_t due_ = 0;
  bool armed_ = false;
  TNotifyEvent on_timer_;
};

}  // namespace qx
