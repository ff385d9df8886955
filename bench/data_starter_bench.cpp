// The data start of a local designer (Restart(armLocal, 2, 3): the object service, the model and
// its metadata, the engines, the blob store and the clean-up) on a store of 100,000 objects, next
// to opening the same object service alone. The ratio tells what the start costs beyond the store.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "foundation/components/class_list.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/startup.h"
#include "engine/engine_units.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_units.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "platform/files.h"
#include "runtime/starter/data_starter.h"
#include "storage/global/global_service.h"

namespace qx {
namespace {

// The store is built once per run in a private temporary directory: the starter starts, the
// objects are filled in, the starter stops, and the timed rounds then start on that data. Only one
// side may run at a time, so stop_all is the setup of both sides and ends what the other left
// open. The units are initialized before the starter is first used and finalized after the last
// stop.
constexpr int kObjects = 100000;

// Truncation replaces the former settings, and close() flushes the text before DoneAppConfig, so a
// later read finds complete lines.
void WriteConfig(const std::string& dir, bool personal) {
  std::ofstream out(dir + "/config.ini", std::ios::trunc);
  out << "[object_service]\r\n" << (personal ? "Personal=1" : "Personal=0") << "\r\nArchiveDeep=0\r\n"
      << "[users]\r\nPasswordHashLimits=min\r\n";
  out.close();
  DoneAppConfig();
}

void BM_RestartLocal(benchmark::State& state) {
  const bool personal = state.range(0) != 0;
  TUnitList units;
  units.Add("ClassList", CreateGlobalClassList, FreeGlobalClassList);
  AddModelCoreUnits(units);
  AddEngineUnits(units);
  units.Add("omMetaStructAlteration", MetaStructAlterationInitialize, MetaStructAlterationFinalize);
  units.Add("omMetaConstructor", MetaConstructorInitialize, MetaConstructorFinalize);
  units.Add("DataStarter", DataStarterInitialize, DataStarterFinalize);
  units.Initialize();
  const std::string previous = StartupDir();
  const std::string dir = MakePrivateTempDir("qxstart");
  SetStartupDir(dir);
  WriteConfig(dir, personal);
  TDataStarter& starter = *DataStarter();
  starter.Restart(armLocal, kUserKindDesigner, 3);
  bench::FillUserObjects(kObjects);
  starter.Stop();

  // Set only by the peer, which opens the service without the starter; stop_all closes the service
  // directly only when this is set.
  bool service_open = false;
  auto stop_all = [&] {
    if (starter.Started()) starter.Stop();
    if (service_open) ObjService()->Close(false);
    service_open = false;
  };
  bench::AlternateWithSetup(
      state, 7, stop_all,
      [&] {
        starter.Restart(armLocal, kUserKindDesigner, 3);
        return 1;
      },
      stop_all,
      [&] {
        CreateObjectService();
        ObjService()->Open();
        service_open = true;
        return 1;
      });
  // The last round leaves its side running, so it must end before the units and the directory go.
  stop_all();
  units.Finalize();
  SetStartupDir(previous);
  // With an error code, a failed removal does not throw.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_RestartLocal)->Arg(1)->Arg(0)->ArgName("personal")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
