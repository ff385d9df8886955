// Closing a block when the scope of its guard is left, for the guards that hold a read, write or
// list block open for the length of a scope (TReadBlock, TModifyBlock, TSeanceRead, TOpenListBlock
// and the like), TUpdateScope for the controls' BeginUpdate/EndUpdate and TValueScope for a value
// set for the length of a scope. On a normal exit the close runs and its failure is raised. While an
// exception leaves the scope the close still runs, but its failure goes to on_failure and is never
// raised: raising from a destructor during unwinding would end the program, and the first
// exception is the one the caller must see.
#pragma once

#include <exception>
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
template <class T>
class TUpdateScope {
public:
  explicit TUpdateScope(T* target) : target_(target), exceptions_(ExceptionsInFlight()) {
    if (target_ != nullptr) target_->BeginUpdate();
  }
  explicit TUpdateScope(T& target) : TUpdateScope(&target) {}
  ~TUpdateScope() noexcept(false) {
    if (target_ == nullptr) return;
    CloseOnScopeExit(exceptions_, [this] { target_->EndUpdate(); }, [](const std::exception&) {});
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
  T* target_;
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
