// The exception classes of the class library: every error the system raises derives from
// Exception, whose message is UTF-8 text. EAbort is the silent one.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/object.h"

namespace qx {

class Exception : public TObject, public std::exception {
public:
  explicit Exception(std::string message, int help_context = 0)
      : message_(std::move(message)), help_context_(help_context) {}

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  int HelpContext() const { return help_context_; }
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
  int help_context_;
};

// The silent exception: it ends an operation without a message to the user.
class EAbort : public Exception {
public:
  explicit EAbort(std::string message = "Operation aborted") : Exception(std::move(message)) {}
};

// A failed system call, with the system's error code and its text.
class EOSError : public Exception {
public:
  EOSError(std::string message, int error_code) : Exception(std::move(message)), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

private:
  int error_code_;
};

class EInOutError : public Exception {
public:
  EInOutError(std::string message, int error_code) : Exception(std::move(message)), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

private:
  int error_code_;
};

class EConvertError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EStringListError : public EListError { using EListError::EListError; };
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EInvalidCast : public Exception { using Exception::Exception; };
class EAbstractError : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
// A floating-point operation without a valid result.
class EInvalidOp : public Exception { using Exception::Exception; };

// Raises EAbort.
[[noreturn]] void Abort();

// Raises a plain Exception with the message (the system's own errors raise EQXException through
// RaiseError instead).
[[noreturn]] void RaiseException(const std::string& message);

// Raises EListError with the class library's text "List index out of bounds (N)", N the index as the
// 0-based list under the caller was asked for it: a list addressed from 1 passes its index - 1.
[[noreturn]] void RaiseListIndexError(int index);
// The same for string lists: EStringListError.
[[noreturn]] void RaiseStringListIndexError(int index);

// The system's text for an errno value (Russian for the usual ones).
std::string SysErrorMessage(int error_code);

// Raises EOSError for error_code (errno when 0 or omitted), with the class library's message form
// "Системная ошибка. Код: N.\n<text>".
[[noreturn]] void RaiseLastOSError(int error_code = 0);

// Raises EAbstractError with the class library's text "Abstract Error".
[[noreturn]] void AbstractError();

// Raises EInvalidOp with the class library's text "Invalid floating point operation".
[[noreturn]] void RaiseInvalidOp();

// Raises EInvalidCast with the class library's text "Invalid class typecast": an object of another
// class where a checked cast wanted one.
[[noreturn]] void RaiseInvalidCast();

// Raises EReadError with the class library's text "Stream read error": a read that ended before the
// bytes it needed. With an error code, the system's text follows ("Stream read error. <text>").
[[noreturn]] void RaiseStreamReadError();
[[noreturn]] void RaiseStreamReadError(int error_code);

}  // namespace qx
