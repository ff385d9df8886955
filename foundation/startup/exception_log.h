// The exception log: every exception the program throws is written to the system log with its
// address, thread, message and call stack, unless its class is registered as silent or a filter
// skips it (the start-up installs one that skips quiet EQXExceptions). Processor faults are
// written by a crash handler, after which the process ends.
//
// Lines written for one exception, the first three on "Debug", the stack on "Stack":
//   -
//   Exception at addr $<address> (thread #<id>) <symbol text>
//   "<message>"
//   <symbol text of each frame>
//
// Throws are seen through the C++ run-time's throw routine, which this unit wraps: while the hooks
// are installed, every throw of an object derived from std::exception is logged at its throw site,
// whether or not someone catches it later. Rethrows (throw;) are not logged again.
//
// Symbol text ("the address description") comes from dladdr: the module file name and the offset
// into it, then the symbol and the offset into it when the module exports one; at most 299 bytes.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace qx {

// Decides for one exception whether it is logged; a filter may set or clear skip.
using TExceptionFilter = std::function<void(const std::exception& e, bool& skip)>;

// Instances of the class and of its descendants are never logged. A class already covered by a
// registered ancestor is not added again.
void DebugIgnoreClass(const std::type_info& cls);
template <class T>
void DebugIgnoreClass() {
  DebugIgnoreClass(typeid(T));
}
int DebugIgnoredClassCount();
// Filters run in registration order.
void DebugAddFilter(TExceptionFilter filter);

// False for the debugger's thread-naming exception, for instances of ignored classes and when the
// filters skip it.
bool ShouldLogException(const std::exception& e);
// Writes the exception's lines when ShouldLogException; never throws. An exception raised while
// logging (in a filter, say) is not logged itself and leaves nothing written.
void LogException(const std::exception& e, const void* address);
// skip := the exception is an EQXException with Quiet set.
void QuietFilter(const std::exception& e, bool& skip);

// Writes text (when given) on the channel ("Stack" when empty), then one line per frame of the
// caller's stack.
void LogStack(std::string_view channel = {}, std::string_view text = {});
// Return addresses of the calling thread's stack, at most 100 frames, starting at the caller of
// CaptureStack. Without all, frames of system libraries (modules outside the program's folder)
// are left out. skip drops that many of the frames kept.
std::vector<void*> CaptureStack(bool all, int skip);
// The description of a code address, at most 299 bytes.
std::string AddressInfoText(const void* address);

// While installed, every throw is logged (see above).
void InstallExceptionHooks();
void RemoveExceptionHooks();
bool ExceptionHooksInstalled();

// The crash handler for SIGSEGV, SIGBUS, SIGFPE and SIGILL: writes the exception lines and the
// frames' module offsets to the log file and to standard error using only async-signal-safe calls,
// then lets the signal end the process. Until SetCrashLogFile names the log file only standard
// error gets the lines.
void InstallCrashHandler();
void RemoveCrashHandler();
void SetCrashLogFile(const std::string& path);

// Units of the start-up.
void DebugSymbolsInitialize();      // readies stack capture and the program's module
void DebugExceptionsInitialize();   // installs the hooks and the crash handler, ignores EAbort
void DebugExceptionsFinalize();     // removes them and empties both lists

}  // namespace qx
