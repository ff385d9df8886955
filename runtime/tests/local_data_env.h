// The data layer of a local start for the tests of whole sessions, in the private start-up folder
// of TClientUnitsForTests: a configuration with a personal store, quick password hashes and the
// designer's password; the data units, the form configurations, the dock manager, the log and the
// data starter. Start after the client units, Stop before them.
#pragma once

#include <fstream>
#include <string>

#include "controls/docking/docking.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "metaedit/persist/form_conf_manager.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units_env.h"

namespace qx::test {

inline constexpr char kDesignerPassword[] = "Secret7";

class TLocalDataEnv {
public:
  // config.ini of the start-up folder, with more lines (UTF-8, written in code page 1251 as the
  // file is read) after its own; the configuration is read anew. personal: the personal store, else
  // the enterprise one.
  static void WriteConfig(const std::string& more = {}, bool personal = true) {
    std::ofstream config(StartupDir() + "config.ini", std::ios::trunc | std::ios::binary);
    config << "[object_service]\r\nPersonal=" << (personal ? "1" : "0")
           << "\r\nArchiveDeep=0\r\n[users]\r\nPasswordHashLimits=min\r\n"
           << "designerpassword=" << kDesignerPassword << "\r\n"
           << Utf8ToCp1251(more);
    config.close();
    DoneAppConfig();
  }
  void Start(const std::string& log_path) {
    WriteConfig();
    EnsureDataUnits();
    RegisterFormConfigurations();
    DockingInitialize();
    SysLogShutdown();
    SysLogInit(kSysLogToFile, log_path, "");
    DataStarterInitialize();
  }
  void Stop() {
    DataStarterFinalize();
    SysLogShutdown();
    DockingFinalize();
    SetFormConfigurationsFactory(nullptr);
  }
};

}  // namespace qx::test
