// Closing a block when the scope of its guard is left, for the guards that hold a read, write or
// list block open for the length of a scope (TReadBlock, TModifyBlock, TSeanceRead, TOpenListBlock
// and the like), TUpdateScope for the controls' BeginUpdate/EndUpdate and TValueScope for a value
// set for the length of a scope. On a normal exit the close runs and its failure is raised. While an
// exception leaves the scope the close still runs, but its failure goes to on_failure and is never
// raised: raising from a destructor during unwinding would end the program, and the first
// exception is the one the caller must see.
#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace qx {

// What a guard records when it opens its block: the exceptions in flight at that moment.
inline int ExceptionsInFlight() { return std::uncaught_exceptions(); }

// The guard's destructor: close(), then, only when an exception that was not in flight at
// exceptions_at_open leaves the scope, a failure of close() handed to on_failure(e).
template <class Close, class OnFailure>
void CloseOnScopeExit(int exceptions_at_open, Close&& close, OnFailure&& on_failure) {
  if (std::uncaught_exceptions() <= exceptions_at_open) {
    close();
    return;
  }
  try {
    close();
  } catch (const std::exception& e) {
    on_failure(e);
  }
}

// BeginUpdate when made, EndUpdate when the scope is left, for a target that holds back its repaints
// and notifications meanwhile (a tree, a layout); a nil target holds nothing. On a normal exit a
// failing EndUpdate is raised; while an exception leaves the scope its failure (a repaint, a pending
// notification) is dropped, so that the caller hears of the first one.
// With end, the update is ended by end(target) instead of a bare EndUpdate(): an EndUpdate with an
// argument (a container's EndUpdate(true)), or an EndUpdate with the step that must follow it
// however the scope is left (the selection shown anew); its failure is treated as EndUpdate's.
template <class T>
class TUpdateScope {
public:
  explicit TUpdateScope(T* target) : TUpdateScope(target, [](T& t) { t.EndUpdate(); }) {}
  explicit TUpdateScope(T& target) : TUpdateScope(&target) {}
  // The target alone gives T; end takes its T& (not deduced from it).
  TUpdateScope(T* target, std::type_identity_t<std::function<void(T&)>> end)
      : target_(target), end_(std::move(end)), exceptions_(ExceptionsInFlight()) {
    if (target_ != nullptr) target_->BeginUpdate();
  }
  ~TUpdateScope() noexcept(false) {
    if (target_ == nullptr) return;
    CloseOnScopeExit(exceptions_, [this] { end_(*target_); }, [](const std::exception&) {});
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
  T* target_;
  std::function<void(T&)> end_;
  int exceptions_;
};

// Sets a variable for the length of a scope and gives it its old value back when the scope is left,
// however it is left (a current context, a flag, a re-entrancy mark).
template <class T>
class TValueScope {
public:
  TValueScope(T& variable, T value) : variable_(variable), old_(std::move(variable)) { variable_ = std::move(value); }
  ~TValueScope() { variable_ = std::move(old_); }
  TValueScope(const TValueScope&) = delete;
  TValueScope& operator=(const TValueScope&) = delete;

private:
  T& variable_;
  T old_;
};

}  // namespace qx
