#include "foundation/startup/startup.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/exception_log.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/long_job.h"
#include "foundation/startup/mm_bridge.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/registry/registry.h"
#include "foundation/files/syslog.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace qx {

TUnitList::~TUnitList() { Finalize(); }

void TUnitList::Add(std::string name, TUnitProc initialize, TUnitProc finalize) {
  units_.push_back(TUnit{std::move(name), std::move(initialize), std::move(finalize), nullptr});
}

void TUnitList::Initialize() {
  while (initialized_ < units_.size()) {
    TUnit& unit = units_[initialized_];
    unit.channel = std::make_unique<TSysLog>(unit.name);
    try {
      if (unit.initialize) unit.initialize();
    } catch (...) {
      // The failing unit is not yet counted in initialized_, so Finalize passes over it: its
      // finalize procedure does not run and its channel has to be dropped here. If the third unit
      // raises, the second and then the first are finalized.
      unit.channel.reset();
      Finalize();
      throw;
    }
    ++initialized_;
    if (OnStep) OnStep(unit.name, true);
  }
}

void TUnitList::Finalize() {
  while (initialized_ > 0) {
    // The count drops before the procedure runs, so a unit whose finalization raises is not
    // finalized twice, and a repeated call, such as the destructor's after an explicit Finalize,
    // finds nothing left to do.
    TUnit& unit = units_[--initialized_];
    try {
      if (unit.finalize) unit.finalize();
    } catch (...) {
      // The exception log has seen it; the remaining units still finalize.
    }
    unit.channel.reset();
    if (OnStep) OnStep(unit.name, false);
  }
}

std::vector<std::string> TUnitList::Names() const {
  std::vector<std::string> names;
  for (const TUnit& unit : units_) names.push_back(unit.name);
  return names;
}

// The pointer is valid only until the unit is finalized. If two units share a name, the first one
// added answers.
const TSysLog* TUnitList::Channel(std::string_view name) const {
  for (const TUnit& unit : units_)
    if (unit.name == name) return unit.channel.get();
  return nullptr;
}

namespace {

std::mutex g_notices_mutex;
std::vector<std::string> g_notices;
TUnitList* g_program_units = nullptr;

}  // namespace

void SetProgramUnits(TUnitList* units) { g_program_units = units; }

void HaltProgram(int exit_code) {
  if (TUnitList* units = std::exchange(g_program_units, nullptr)) units->Finalize();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(exit_code);
}

void AddStartupNotice(std::string text) {
  std::lock_guard lock(g_notices_mutex);
  g_notices.push_back(std::move(text));
}

std::vector<std::string> TakeStartupNotices() {
  std::lock_guard lock(g_notices_mutex);
  // Leaves an empty list behind under the same lock, so each notice is handed out once.
  return std::exchange(g_notices, {});
}

void QXGlobalInitialize() {
  // Holds the text about a damaged file until the log has been started below; it cannot be logged
  // at the moment it arises.
  std::string notice;
  if (!OpenRegistryFileOrMoveAside("qx.qxr", 0, notice))
    throw EAbort("реестр не инициализирован: " + ExpandFileName("qx.qxr"));
  // Checked here rather than left to SysLogInit, which raises while it holds the log's lock, where
  // the exception log could not write.
  if (SysLogStarted()) RaiseError("Лог уже инициализирован");
  SysLogInit(kSysLogToFile | kSysLogToServer, "", QXGlobalInfo().LogInitAddr());
  SetCrashLogFile(SysLogFileName());
  DebugAddFilter(QuietFilter);
  if (!notice.empty()) {
    TSysLog::WriteTo("qxGlobal", notice);
    AddStartupNotice(notice);
  }
}

void AddFoundationUnits(TUnitList& list) {
  list.Add("MMBridge", MMBridgeInitialize, MMBridgeFinalize);
  list.Add(
      "RegCore",
      [] {
        ClearRegistryResolvers();
        RegisterRegistryResolver(RegFileResolver);
      },
      ClearRegistryResolvers);
  list.Add("RegAPI", [] { RegistryLock(); }, CloseRegistryFile);
  // Writing to a pipe or socket whose reader has gone must fail, not end the process.
  list.Add("Sockets", IgnoreSigPipe, SocketsFinalize);
  list.Add("BaseUnits", {}, {});
  list.Add("ClassList", CreateGlobalClassList, FreeGlobalClassList);
  list.Add("LongJobMan", [] { CreateLongJobManager(); }, FreeLongJobManager);
  list.Add("FileUtils", CaptureStartupDir, [] { SetStartupDir(""); });
  // There is no initialization because qxGlobal, last in the list, starts the log. This position
  // makes the shutdown run after the units below have finalized and before the registry file
  // closes. It also runs when qxGlobal raised before reaching SysLogInit.
  list.Add("SysLog", {}, SysLogShutdown);
  list.Add("AppConfig", {}, DoneAppConfig);
  list.Add("QXGlobalConfig", InitGlobalInfo, DoneGlobalInfo);
  list.Add("WinHeap", {}, {});
  list.Add("DebugSymbols", DebugSymbolsInitialize, {});
  list.Add("DebugStack", {}, {});
  list.Add("DebugExceptions", DebugExceptionsInitialize, DebugExceptionsFinalize);
  list.Add("qxGlobal", QXGlobalInitialize, {});
}

}  // namespace qx
