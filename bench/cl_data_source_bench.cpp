// A form's step to the next row of a 100,000-object list: the client data source's Move by one row
// (command 7 to its server half, then the group call for the page and the page read back into the
// client's selection, over two transports joined in memory on one thread), against the server half
// making the same step and building the same page alone (Move, then the group's page writing). The
// ratio (peer time / ours) is the server's share of the client's step; the rest is what the
// client side adds: the commands and their frames, the transport and reading the page. Alternating
// rounds on one cursor that keeps walking down the list, real time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/alternate.h"
#include "model/atoms/atom_registry.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int kObjects = 100000;
constexpr int kSteps = 200;  // per round
constexpr int32_t kPageSize = 20;

void BM_ClientMoveOneRow(benchmark::State& state) {
  TUnitList units;
  test::AddDataUnits(units);
  units.Initialize();
  {
    test::TModelFixture model;
    model.Start();
    test::TModelTables tables;
    tables.Classes = {{"Док"}};
    tables.Attrs = {{"Док", "Имя", "строка"}, {"Док", "Номер", "Число"}};
    model.Build(tables, {});
    TType* doc = model.Type("Док");
    TAttr* name = model.Attr("Док", "Имя");
    TAttr* number = model.Attr("Док", "Номер");
    {
      // The objects join the Superclass's list of the class as they are made.
      TTransactionEngine& engine = *TransactionEngine();
      for (int i = 0; i < kObjects; i += 1000) {
        engine.BeginModify(test::TModelFixture::kUser);
        for (int k = i; k < i + 1000; ++k) {
          TActionCreateNewObject create;
          create.SetTypeID(doc->IDT);
          engine.ExecuteAction(create);
          TActionSetAtomValue set;
          auto path = std::make_unique<TAtomPath>();
          path->AddStepOf(static_cast<uint32_t>(name->IDA), 0);
          set.SetValue(std::move(path));
          auto atom = TAtomString::CreateFrom("документ " + std::to_string(k));
          set.SetData(atom->DataPointer(), atom->DataSize());
          engine.ExecuteAction(set);
        }
        engine.EndModify(true);
      }
    }

    TMemoryTransport client_transport(nullptr);
    TMemoryTransport server_transport(nullptr);
    TMemoryTransport::Join(client_transport, server_transport);
    TSCSeance seance;
    seance.User = test::TModelFixture::kUser;
    TDSClGroup client_group(nullptr);
    TDSSrvGroup server_group(nullptr);
    client_group.SetTransport(&client_transport);
    server_group.SetTransport(&server_transport);
    server_group.Seance = &seance;
    std::unique_ptr<TClDataSource> client(client_group.AddSource());
    client->SetClassAddr(TOMTypeAddr::CreateFor(doc->IDT));
    client->SetIsList(true);
    client->SetPageSize(kPageSize);
    // A grid of two columns, both read for every row.
    TAttrSelectionContext name_column(client.get(), TOMAttrAddr::CreateFor(doc->IDT, name->IDA, 0));
    TAttrSelectionContext number_column(client.get(), TOMAttrAddr::CreateFor(doc->IDT, number->IDA, 0));
    name_column.SetKind(1);
    number_column.SetKind(1);
    client->Refresh();
    auto* server = dynamic_cast<TSrvDataSource*>(server_group.Source(client->SlotIndex()));
    if (server == nullptr || client->Selection().RowCount != kPageSize) {
      state.SkipWithError("the list did not come up");
    } else {
      // The objects the list holds, as the first page counts them.
      state.counters["listed"] = client->Selection().TotalCount;
      bench::Alternate(
          state, 9,
          [&] {
            for (int i = 0; i < kSteps; ++i) client->Move(0, 1);
            bench::Keep(client->Selection().CurrentRow);
            return kSteps;
          },
          [&] {
            for (int i = 0; i < kSteps; ++i) {
              server->Move(0, 1, true);
              server_group.JoinPending(server);
              TCellHolder pages(server_group.WritePages(true));
              bench::Keep(pages.get());
            }
            return kSteps;
          });
    }
    client.reset();
    client_group.SetTransport(nullptr);
    server_group.SetTransport(nullptr);
    model.Stop();
  }
  units.Finalize();
}

BENCHMARK(BM_ClientMoveOneRow)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
