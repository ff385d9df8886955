// The program's start-up order: one explicit list of unit initializations, run in order, and their
// finalizations, run in reverse. Static initialization cannot give an order across files, so every
// unit that must be ready before another is placed in this list instead.
//
// The list makes a log channel named after each unit before the unit's initialization and frees it
// after its finalization.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files/syslog.h"

namespace qx {

class TUnitList {
public:
  using TUnitProc = std::function<void()>;

  TUnitList() = default;
  ~TUnitList();  // finalizes what is still initialized
  TUnitList(const TUnitList&) = delete;
  TUnitList& operator=(const TUnitList&) = delete;

  // Appends a unit; an empty procedure means the unit has nothing to do at that point.
  void Add(std::string name, TUnitProc initialize, TUnitProc finalize = {});

  // Runs the initializations not yet run, in order. When one raises, the units initialized so far
  // are finalized in reverse order and the exception passes on.
  void Initialize();
  // Finalizes every initialized unit in reverse order. A finalization that raises does not stop the
  // others (the exception log has seen it).
  void Finalize();

  std::vector<std::string> Names() const;
  // Told after each unit's initialization (true) and after each finalization (false), failed ones
  // included; for a trace of the start-up and shut-down order.
  std::function<void(const std::string& name, bool initialized)> OnStep;
  int InitializedCount() const { return static_cast<int>(initialized_); }
  // The unit's channel while it is initialized, else nullptr.
  const TSysLog* Channel(std::string_view name) const;

private:
  struct TUnit {
    std::string name;
    TUnitProc initialize;
    TUnitProc finalize;
    std::unique_ptr<TSysLog> channel;
  };

  std::vector<TUnit> units_;
  size_t initialized_ = 0;
};

// The program's own unit list, which HaltProgram finalizes; nil forgets it. The program sets it
// after its initialization and clears it before its own finalization.
void SetProgramUnits(TUnitList* units);
// Ends the process at once: the program's unit list finalized (as Finalize does, when one is set),
// standard output and error flushed, then _exit with the code. No stack is unwound, no object of
// the caller's is destroyed and nothing registered with atexit runs.
[[noreturn]] void HaltProgram(int exit_code);

// The foundation's units, in their order: MMBridge, RegCore, RegAPI, Sockets, BaseUnits, ClassList,
// LongJobMan, FileUtils, SysLog, AppConfig, QXGlobalConfig, WinHeap, DebugSymbols, DebugStack,
// DebugExceptions, qxGlobal. The last opens the registry file "qx.qxr" in the current folder
// (OpenRegistryFileOrMoveAside: a damaged file is moved aside and the start goes on with a fresh one,
// which the log and a start-up notice tell; EAbort "реестр не инициализирован: <path>" when no
// registry file can be opened), starts the system log and installs the Quiet filter.
void AddFoundationUnits(TUnitList& list);

// The qxGlobal unit's initialization.
void QXGlobalInitialize();

// What a person must be told about the start itself (a damaged file moved aside, say): kept from
// the moment it happens, before any window can show it, until the program takes the texts to show
// them. Whoever adds one also writes it to the log. Any thread.
void AddStartupNotice(std::string text);
std::vector<std::string> TakeStartupNotices();

}  // namespace qx
