// Durable one-attribute changes on the personal store, as a form makes them: a client sends command
// 15 of the server data source through the transport (two transports joined in memory on one
// thread), and the server half runs the change as one write transaction of the seance's user (a
// set-current-object action, the value action, the commit) through the real data engine. The peer
// is the same transaction through the transaction engine alone: the two actions between
// BeginModify and EndModify(true). The ratio (peer time / ours) is what the command protocol, the
// frame and the record of the source cost over the change itself. Alternating rounds, real time
// (each change waits for the disk).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/alternate.h"
#include "foundation/registry/app_config.h"
#include "model/atoms/atom_registry.h"
#include "model/declared/declaration.h"
#include "model/om/om_global.h"
#include "model/session/transaction_engine.h"
#include "model/tests/standard_types.h"
#include "model/transactions/actions.h"
#include "platform/files.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/memory_transport.h"

namespace qx {
namespace {

constexpr int kChanges = 200;  // per round
constexpr int32_t kUser = 7;

void BM_CommandFifteenChange(benchmark::State& state) {
  TUnitList units;
  test::AddDataUnits(units);
  units.Add("DataStarter", DataStarterInitialize, DataStarterFinalize);
  units.Initialize();
  const std::string previous = StartupDir();
  const std::string dir = MakePrivateTempDir("qxsrvds");
  SetStartupDir(dir);
  {
    std::ofstream out(dir + "/config.ini", std::ios::trunc);
    out << "[object_service]\r\nPersonal=1\r\nArchiveDeep=0\r\n[users]\r\nPasswordHashLimits=min\r\n";
  }
  DoneAppConfig();
  DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
  OMGlobal()->ClearCaches();
  {
    // A class with one number, as a form edits it.
    IMetaAlteration* alteration = MetaAlteration();
    alteration->BeginAlteration();
    TDeclaration& decl = *MDecl();
    TType* type = test::AddTestType(decl, "Документ", tkcClass, decl.TypeByID(kIDTStandardClass));
    TAttr* attr = test::AddTestAttr(type, "Номер", decl.TypeByID(15), PhysicSingle);
    alteration->EndAlteration(true);
    alteration->WaitSaveIdle();
    TTransactionEngine& engine = *TransactionEngine();

    engine.BeginModify(kUser);
    TActionCreateNewObject create;
    create.SetTypeID(type->IDT);
    engine.ExecuteAction(create);
    engine.EndModify(true);
    const TIDO object = static_cast<TIDO>(create.IDO);

    TMemoryTransport client_transport(nullptr);
    TMemoryTransport server_transport(nullptr);
    TMemoryTransport::Join(client_transport, server_transport);
    TSCSeance seance;
    seance.User = kUser;
    TDSGroup client_group(nullptr);
    TDSSrvGroup server_group(nullptr);
    client_group.Slots().SetOwnsSources(true);
    client_group.SetTransport(&client_transport);
    server_group.SetTransport(&server_transport);
    server_group.Seance = &seance;
    TCustomDataSource* client = client_group.AddSource(TClDataSource::StaticClass(), 1);
    client_transport.Call("SrvDSGroup", dgcCreate, {1});
    client->SetClassAddr(TOMTypeAddr::CreateFor(type->IDT));
    auto object_addr = TOMDObjAddr::CreateForObject(object);
    client_transport.Call("TSrvDataSource1", dscSetCurrent, {TCustomValue::ToCell(object_addr.get()).release()});
    auto attr_addr = TOMAttrAddr::CreateFor(type->IDT, attr->IDA, 0);
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(attr->IDA), 0);

    double value = 0;
    bench::Alternate(
        state, 9,
        [&] {
          for (int i = 0; i < kChanges; ++i) {
            auto atom = TAtomFloat::CreateFrom(++value);
            client_transport.Call("TSrvDataSource1", dscSetValue,
                                  {TCustomValue::ToCell(attr_addr.get()).release(), AtomValueToCell(atom.get()).release(), false, 0});
          }
          return kChanges;
        },
        [&] {
          for (int i = 0; i < kChanges; ++i) {
            auto atom = TAtomFloat::CreateFrom(++value);
            TActionDObjSetCurrent set_current;
            set_current.SetAddress(TAtomDataAddr::CreateFor(object));
            TActionSetAtomValue set;
            set.SetValue(ClonePath(path.get()));
            set.SetData(atom->DataPointer(), atom->DataSize());
            engine.BeginModify(kUser);
            engine.ExecuteAction(set_current);
            engine.ExecuteAction(set);
            engine.EndModify(true);
          }
          return kChanges;
        });
    for (int32_t slot = server_group.Count(); slot >= 1; --slot) delete server_group.Source(slot);
    for (int32_t slot = client_group.Count(); slot >= 1; --slot) delete client_group.Source(slot);
    client_group.SetTransport(nullptr);
    server_group.SetTransport(nullptr);
  }
  DataStarter()->Stop();
  OMGlobal()->ClearCaches();
  units.Finalize();
  SetStartupDir(previous);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_CommandFifteenChange)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
