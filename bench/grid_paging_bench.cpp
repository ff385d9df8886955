// What a scenario grid asks of its list source over a folder of 100,000 items, per page of 30 rows
// with the number and the name read for every row: Page Down (the client source's Move by one page:
// the command to its server half, the page built and read back over two transports joined in
// memory), and a header click that sorts the list by name and the next that inverts it (the
// sorting set, the list opened anew and its page read). The peer reads the same 30 rows straight
// from the store in a read block: the folder's list (or its sorting by name) positioned at the
// page's first row, each row's object read for its number and name. Alternating rounds, real time;
// ratio = peer time / ours. No figure should grow with the row count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "model/values/values.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int32_t kItems = 100000;
constexpr int32_t kPageSize = 30;
constexpr int kPages = 20;  // per round

std::string Name(int32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "k%06d", kItems + 1 - i);
  return text;
}

struct TPagingWorld {
  TPagingWorld() {
    test::AddDataUnits(units);
    units.Initialize();
    model = std::make_unique<test::TModelFixture>();
    model->Start();
    test::TModelTables tables;
    tables.Classes = {{"Папка"}, {"Элемент"}};
    tables.Attrs = {{"Элемент", "Номер", "Число"}, {"Элемент", "Имя", "строка"}};
    tables.Relations = {{"Элемент", "Папка", "Папка", "Элементы"}};
    tables.Sortings = {{"Папка", "ПоИмени", "Элементы", "Имя"}};
    std::vector<test::TObjectRow> objects{{"f", "Папка"}};
    objects.reserve(kItems + 1);
    for (int32_t i = 1; i <= kItems; ++i)
      objects.push_back({"i" + std::to_string(i), "Элемент", {{"Номер", std::to_string(i)}, {"Имя", Name(i)}, {"Папка", "@f"}}});
    model->Build(tables, objects);
    item = model->Type("Элемент");
    name_ida = model->IDA("Элемент", "Имя");
    number_ida = model->IDA("Элемент", "Номер");
    list_ida = model->IDA("Папка", "Элементы");
    sorting_ida = model->IDA("Папка", "ПоИмени");

    TMemoryTransport::Join(client_transport, server_transport);
    seance.User = test::TModelFixture::kUser;
    client_group.SetTransport(&client_transport);
    server_group.SetTransport(&server_transport);
    server_group.Seance = &seance;
    client.reset(client_group.AddSource());
    client->SetClassAddr(TOMTypeAddr::CreateFor(item->IDT));
    client->SetIsList(true);
    client->SetPageSize(kPageSize);
    client->SortingProps().SetAllowDynamic(true);
    name_column = std::make_unique<TAttrSelectionContext>(client.get(), TOMAttrAddr::CreateFor(item->IDT, name_ida, 0));
    number_column = std::make_unique<TAttrSelectionContext>(client.get(), TOMAttrAddr::CreateFor(item->IDT, number_ida, 0));
    name_column->SetKind(1);
    number_column->SetKind(1);
    TDSLink* link = client->NewLink();
    link->SetMasterRefAddr(TOMAttrAddr::CreateFor(model->Type("Папка")->IDT, list_ida, 0).get());
    link->SetSlaveRefAddr(TOMAttrAddr::CreateFor(item->IDT, model->IDA("Элемент", "Папка"), 0).get());
    Sync();
    std::unique_ptr<TOMDObjAddr> folder = TOMDObjAddr::CreateWithDataAddr(model->Address("f"));
    client->SetLinkMasterObject(link, folder.get());
    client->Refresh();
  }
  ~TPagingWorld() {
    name_column.reset();
    number_column.reset();
    client.reset();
    client_group.SetTransport(nullptr);
    server_group.SetTransport(nullptr);
    model->Stop();
    model.reset();
    units.Finalize();
  }
  void Sync() {
    while (server_transport.ProcessMessages() + client_transport.ProcessMessages() > 0) {
    }
  }
  bool Ready() const { return client->Selection().RowCount == kPageSize && client->Selection().TotalCount == kItems; }

  // A header click: sorted by name (or not sorted), inverted or not, and the first page read.
  void SortBy(bool by_name, bool inverted) {
    client->SetSortingAttr(by_name ? TOMAttrAddr::CreateFor(item->IDT, name_ida, 0) : nullptr);
    client->SetInverted(inverted);
    client->Refresh();
    Sync();
  }

  // The peer: the rows of the folder's list (or its sorting by name) from first on, each object's
  // number and name read.
  int ReadRows(bool by_name, int32_t first) {
    TReadBlock read;
    std::unique_ptr<TStructVal> folder = TStructVal::CreateFor(*model->Address("f"));
    std::unique_ptr<TCustomVal> value = folder->ReadAttr(by_name ? sorting_ida : list_ida, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    if (list == nullptr) return 0;
    int rows = 0;
    size_t bytes = 0;
    for (int32_t i = first; i < first + kPageSize && i < list->Count(); ++i) {
      list->SetPosition(i);
      const auto* addr = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      if (addr == nullptr) continue;
      std::unique_ptr<TStructVal> object = TStructVal::CreateFor(*addr);
      std::unique_ptr<TCustomVal> name = object->ReadAttr(name_ida, 0);
      std::unique_ptr<TCustomVal> number = object->ReadAttr(number_ida, 0);
      bytes += (name != nullptr ? name->GetText().size() : 0) + (number != nullptr ? number->GetText().size() : 0);
      ++rows;
    }
    list->Release();
    bench::Keep(bytes);
    return rows;
  }

  TUnitList units;
  std::unique_ptr<test::TModelFixture> model;
  TType* item = nullptr;
  int32_t name_ida = 0, number_ida = 0, list_ida = 0, sorting_ida = 0;
  TMemoryTransport client_transport{nullptr};
  TMemoryTransport server_transport{nullptr};
  TSCSeance seance;
  TDSClGroup client_group{nullptr};
  TDSSrvGroup server_group{nullptr};
  std::unique_ptr<TClDataSource> client;
  std::unique_ptr<TAttrSelectionContext> name_column, number_column;
};

TPagingWorld& World() {
  static TPagingWorld world;
  return world;
}

void Report(benchmark::State& state) {
  state.counters["ours_ms"] = state.counters["ours_ns"] / 1e6;
  state.counters["peer_ms"] = state.counters["peer_ns"] / 1e6;
}

// Page Down kPages times from the middle of the unsorted list, against the same pages read from
// the store.
void BM_PageDown(benchmark::State& state) {
  TPagingWorld& world = World();
  if (!world.Ready()) return state.SkipWithError("the list did not come up");
  int32_t peer_first = 0;
  bench::AlternateWithSetup(
      state, 9,
      [&] {
        world.SortBy(false, false);
        world.client->Move(2, -1);
        world.client->Move(0, kItems / 2);
      },
      [&] {
        for (int i = 0; i < kPages; ++i) world.client->Move(1, 1);
        bench::Keep(world.client->Selection().AbsIndex);
        return kPages;
      },
      [&] { peer_first = kItems / 2; },
      [&] {
        for (int i = 0; i < kPages; ++i) {
          peer_first += kPageSize;
          bench::Keep(world.ReadRows(false, peer_first));
        }
        return kPages;
      });
  Report(state);
  // Where the last round ended: kPages pages on from the middle.
  state.counters["abs_index"] = world.client->Selection().AbsIndex;
}

// A header click a page: sorted by name, then inverted, in turn; against the first page of the
// sorting read from the store.
void BM_HeaderClickSort(benchmark::State& state) {
  TPagingWorld& world = World();
  if (!world.Ready()) return state.SkipWithError("the list did not come up");
  bench::AlternateWithSetup(
      state, 9, [&] { world.SortBy(false, false); },
      [&] {
        for (int i = 0; i < kPages; ++i) world.SortBy(true, i % 2 == 1);
        bench::Keep(world.client->Selection().RowCount);
        return kPages;
      },
      [] {},
      [&] {
        for (int i = 0; i < kPages; ++i) bench::Keep(world.ReadRows(true, i % 2 == 1 ? kItems - kPageSize : 0));
        return kPages;
      });
  Report(state);
  state.counters["rows"] = world.client->Selection().RowCount;
}

BENCHMARK(BM_PageDown)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderClickSort)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
