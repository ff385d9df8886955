// The error routines: the one way the system's own code reports a failure. Each raises
// EQXException with a Russian message and never returns.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

class EQXException : public Exception {
public:
  explicit EQXException(std::string message, bool quiet = false)
      : Exception(std::move(message)), Quiet(quiet) {}

  // An expected outcome: the exception log and the client's error report leave it out.
  bool Quiet = false;
};

[[noreturn]] void RaiseError(const std::string& message, bool quiet = false);

template <class... A>
[[noreturn]] void RaiseErrorFmt(std::string_view fmt, const A&... args) {
  RaiseError(Format(fmt, args...));
}

// An unhandled value of a multi-way branch: "CASE OUT OF RANGE: " + text.
[[noreturn]] void RaiseCaseError(const std::string& text);
// The second argument is for the caller's debugging only and does not enter the message.
template <class T>
[[noreturn]] void RaiseCaseError(const std::string& text, const T&) {
  RaiseCaseError(text);
}

// A branch that must not be reached: "IF ... ELSE ...: " + text.
[[noreturn]] void RaiseIfElseError(const std::string& text);

// "Не реализовано".
[[noreturn]] void RaiseNotImplemented();

// A broken internal invariant: "Алгоритмическая ошибка ... " + text.
[[noreturn]] void RaiseAlgorithmError(const std::string& text);
template <class T>
[[noreturn]] void RaiseAlgorithmError(const std::string& text, const T&) {
  RaiseAlgorithmError(text);
}

// True only for an EQXException with Quiet set.
bool IsQuietException(const std::exception* e);
bool IsQuietException(const std::exception& e);

}  // namespace qx
