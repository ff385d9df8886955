/*
 * Drives every TTimer from one shared single-shot QTimer. The setters recompute whether a timer is
 * armed and when it is due, then add it to or remove it from g_armed, and each such change aims
 * the QTimer at the earliest due time. When it expires, the due timers fire and arm themselves
 * again. The list and the QTimer have no lock, so all calls must come from one thread.
 */
#include "platform/ui/timers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

std::vector<TTimer*> g_armed;
QTimer* g_scheduler = nullptr;

void FireDue();

void Reschedule() {
  if (ui_internal::TestClockInstalled() || QCoreApplication::instance() == nullptr) {
    if (g_scheduler != nullptr) g_scheduler->stop();
    return;
  }
  TTimer* next = ui_internal::NextDueTimer();
  if (next == nullptr) {
    if (g_scheduler != nullptr) g_scheduler->stop();
    return;
  }
  if (g_scheduler == nullptr) {
    g_scheduler = new QTimer(QCoreApplication::instance());
    g_scheduler->setSingleShot(true);
    g_scheduler->setTimerType(Qt::PreciseTimer);
    // The application object owns the QTimer; clearing the pointer lets a later application get a
    // new one.
    QObject::connect(g_scheduler, &QObject::destroyed, [] { g_scheduler = nullptr; });
    QObject::connect(g_scheduler, &QTimer::timeout, [] { FireDue(); });
  }
  uint64_t now = GetTickCount64();
  uint64_t wait = next->DueTick() > now ? next->DueTick() - now : 0;
  // The cap keeps the wait within an int. A wake-up before the due time fires nothing and simply
  // schedules again.
  g_scheduler->start(static_cast<int>(std::min<uint64_t>(wait, 1u << 30)));
}

// Fires every timer that is due now, the earliest first; each fires once per round.
void FireDue() {
  uint64_t now = GetTickCount64();
  std::vector<TTimer*> due;
  for (TTimer* t : g_armed)
    if (t->DueTick() <= now) due.push_back(t);
  std::sort(due.begin(), due.end(), [](TTimer* a, TTimer* b) { return a->DueTick() < b->DueTick(); });
  // A handler may disarm or delete another timer of this round, so each pointer is looked up in
  // g_armed before it is used.
  for (TTimer* t : due)
    if (std::find(g_armed.begin(), g_armed.end(), t) != g_armed.end()) t->Fire();
  Reschedule();
}

}  // namespace

namespace ui_internal {

void TimerArmed(TTimer* timer) {
  if (std::find(g_armed.begin(), g_armed.end(), timer) == g_armed.end()) g_armed.push_back(timer);
  Reschedule();
}

void TimerDisarmed(TTimer* timer) {
  g_armed.erase(std::remove(g_armed.begin(), g_armed.end(), timer), g_armed.end());
  Reschedule();
}

void RestartTimers() {
  std::vector<TTimer*> armed = g_armed;
  for (TTimer* t : armed) t->Restart();
  Reschedule();
}

TTimer* NextDueTimer() {
  TTimer* best = nullptr;
  for (TTimer* t : g_armed)
    if (best == nullptr || t->DueTick() < best->DueTick()) best = t;
  return best;
}

bool TestClockInstalled() { return &CurrentClock() != &SystemClock(); }

}  // namespace ui_internal

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  Destroying();
  ui_internal::TimerDisarmed(this);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t interval) {
  if (interval_ == interval) return;
  interval_ = interval;
  UpdateTimer();
}

// Unlike the other setters this has no check for an equal value, so setting a handler restarts the
// interval.
void TTimer::SetOnTimer(TNotifyEvent handler) {
  on_timer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  armed_ = enabled_ && interval_ > 0 && on_timer_ != nullptr;
  if (armed_) {
    due_ = GetTickCount64() + interval_;
    ui_internal::TimerArmed(this);
  } else {
    ui_internal::TimerDisarmed(this);
  }
}

void TTimer::Restart() {
  if (armed_) due_ = GetTickCount64() + interval_;
}

void TTimer::Fire() {
  // Counted from now, not from the old due time: with an interval of 100, a tick due at 1000 but
  // fired at 1030 is next due at 1130.
  due_ = GetTickCount64() + interval_;
  // Rescheduled before the handler runs: a loop inside it keeps the other timers going.
  ui_internal::TimerArmed(this);
  if (on_timer_) {
    // The copy keeps the running handler alive if it replaces OnTimer.
    TNotifyEvent handler = on_timer_;
    ui_internal::Guarded(this, [&] { handler(this); });
  }
}

}  // namespace qx
