#include "platform/exceptions.h"

#include <cerrno>
#include <cstring>

namespace qx {

void Abort() { throw EAbort(); }

void RaiseException(const std::string& message) { throw Exception(message); }

namespace {
std::string ListIndexText(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }
}  // namespace

void RaiseListIndexError(int index) { throw EListError(ListIndexText(index)); }

void RaiseStringListIndexError(int index) { throw EStringListError(ListIndexText(index)); }

std::string SysErrorMessage(int error_code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error_code, buf, sizeof buf);
  return text ? std::string(text) : std::string();
}

void RaiseLastOSError(int error_code) {
  if (error_code == 0) error_code = errno;
  if (error_code == 0) throw EOSError("A call to an OS function failed", 0);
  throw EOSError("System Error.  Code: " + std::to_string(error_code) + ".\n" + SysErrorMessage(error_code),
                 error_code);
}

void AbstractError() { throw EAbstractError("Abstract Error"); }

void RaiseInvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

void RaiseInvalidCast() { throw EInvalidCast("Invalid class typecast"); }

void RaiseStreamReadError() { throw EReadError("Stream read error"); }

void RaiseStreamReadError(int error_code) { throw EReadError("Stream read error. " + SysErrorMessage(error_code)); }

}  // namespace qx
