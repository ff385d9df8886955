// The entry of Quorvantis2. The program takes no arguments. It runs the start-up of its units, lets
// only one instance per application name run, sets the configured priority, and ends with the
// shut-down of its units in reverse order.
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/instance_guard.h"
#include "foundation/startup/mm_bridge.h"
#include "foundation/startup/startup.h"
#include "foundation/files/syslog.h"
#include "controls/controls_units.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/message_box.h"
#include "controls/images/image_manager.h"
#include "controls/core/actions.h"
#include "engine/engine_units.h"
#include "foundation/text/system_queries.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/om/om_units.h"
#include "runtime/core/plugins.h"

namespace {

// Said until the client application takes over after the start-up.
constexpr char kNoClientYet[] =
    "Клиентское приложение ещё не собрано: программа завершает работу сразу после запуска.";

int RunProgram() {
  const std::string name = qx::ACValueAsStr(qx::GetConfigValue("common", "appname"), "quorvantis");
  qx::TProcessSingleton singleton(name);
  if (!name.empty() && singleton.ActivateOther()) return 0;
  qx::SetMMReportAtExit(true);
  try {
    qx::SetProcessPriority(qx::QXGlobalInfo().Priority());
  } catch (const std::exception&) {
    // Raising the priority needs privileges here; the exception log has the refusal and the
    // program runs on at the priority it has.
  }
  qx::TSysLog::WriteTo("Quorvantis2", kNoClientYet);
  std::puts(kNoClientYet);
  return 0;
}

}  // namespace

int main() {
  qx::TUnitList units;
  qx::AddFoundationUnits(units);
  qx::AddModelCoreUnits(units);
  qx::AddEngineUnits(units);
  units.Add("omMetaStructAlteration", qx::MetaStructAlterationInitialize, qx::MetaStructAlterationFinalize);
  units.Add("FormResMan", qx::RegisterFormConfigurations, [] { qx::SetFormConfigurationsFactory(nullptr); });
  units.Add("ImageMan", qx::ImageManInitialize, qx::ImageManFinalize);
  units.Add("QXActions", qx::ActionsInitialize, qx::ActionsFinalize);
  units.Add("QXControls", qx::ControlsInitialize, qx::ControlsFinalize);
  units.Add("QXDialogs", qx::MessageBoxesInitialize, qx::MessageBoxesFinalize);
  units.Add("SC_Base", qx::PluginClassesInitialize, qx::PluginClassesFinalize);
  try {
    units.Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  int code = 1;
  try {
    code = RunProgram();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  units.Finalize();
  return code;
}
