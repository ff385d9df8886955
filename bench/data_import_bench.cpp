// The data import: a full import of a "txt" table of goods (a unique name column and a column that
// refers to a table of 100 cities) in a designer's local start over a personal store, each row its
// own write transaction through the import's server command, against a plain parse of the same
// file in the same program (read whole, split at CR/LF and TAB), in alternating rounds. Each round
// imports a file of new goods into the class that holds the earlier rounds' goods, so its
// synchronisation looks its rows up among them (one pass of the class's list per column); the
// cities are found too, and, their rows not skipped, made again each round. ours_ns and peer_ns are the rounds' medians
// per row; ratio = peer / ours. The imported goods and the cities are counted afterwards.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin/data_import.h"
#include "admin/exchange/import_run.h"
#include "admin/exchange/table_driver.h"
#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "forms/tests/form_kinds.h"
#include "model/om/om_qactions.h"
#include "platform/files.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int kCities = 100;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "data_import_bench: %s\n", what.c_str());
  std::abort();
}

bench::TLocalSessionUnits& ClientUnits() {
  return bench::PersonalSessionUnits([] {
    DataImportInitialize();
    TableDriverInitialize();
  });
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The rows split into fields, as a plain reader of the file would.
size_t ParseFields(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      std::vector<std::string>& row = rows.emplace_back();
      size_t field = start;
      for (size_t tab = text.find('\t', field); tab != std::string::npos && tab < end; tab = text.find('\t', field)) {
        row.push_back(text.substr(field, tab - field));
        field = tab + 1;
      }
      row.push_back(text.substr(field, end - field));
    }
    start = end + 1;
  }
  bench::Keep(rows.size());
  return rows.size() - 1;
}

void BM_FullImport(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int rounds = static_cast<int>(state.range(1));
  ClientUnits();
  TClientApplication app(nullptr);
  app.Run();
  TUserLoginInfo login;
  login.UserName = "designer";
  login.Password = bench::kDesignerPassword;
  login.UserKind = 2;
  app.StartSession(true, login);
  if (app.ServerSession() == nullptr) Fail("not a local start");
  test::TModelFixture model;
  test::TModelTables tables;
  tables.Classes = {{"Город"}, {"Товар"}};
  tables.Attrs = {{"Город", "Имя", "строка"}, {"Товар", "Имя", "строка"}, {"Товар", "Цена", "строка"}};
  tables.Relations = {{"Товар", "Город", "Город"}};
  model.Build(tables, {});
  TDataImportPlugin* plugin = nullptr;
  for (int i = 0; i < app.Plugins().Count(); ++i)
    if (auto* found = dynamic_cast<TDataImportPlugin*>(static_cast<TCoreCustomPlugin*>(app.Plugins().Get(i)))) plugin = found;
  if (plugin == nullptr) Fail("no import plug-in");
  const int32_t good = model.Type("Товар")->IDT, city = model.Type("Город")->IDT;

  // A file of goods per round, of the same shape and size; the names carry the round, so each
  // round's goods are new and the class holds the earlier rounds' goods.
  const std::string dir = IncludeTrailingPathDelimiter(MakePrivateTempDir("importbench"));
  std::string cities = "name\r\n";
  for (int i = 0; i < kCities; ++i) cities += "c" + std::to_string(i) + "\r\n";
  WriteFile(dir + "cities.txt", cities);
  auto goods_file = [&](int round) { return "goods" + std::to_string(round) + ".txt"; };
  for (int round = 0; round < rounds; ++round) {
    std::string goods = "name\tcity\tprice\r\n";
    for (int i = 0; i < rows; ++i)
      goods += "r" + std::to_string(round) + "g" + std::to_string((i * 7919) % rows) + "\tc" + std::to_string(i % kCities) +
               "\t" + std::to_string(i) + "\r\n";
    WriteFile(dir + goods_file(round), goods);
  }

  std::unique_ptr<TImportDataScheme> scheme;
  int ours_round = 0, peer_round = 0;
  auto ours_setup = [&] {
    scheme = std::make_unique<TImportDataScheme>();
    scheme->SetDataPath(dir);
    const int goods_table = scheme->AddTable(dir + goods_file(ours_round++));
    const int cities_table = scheme->AddTable(dir + "cities.txt");
    scheme->SetTableClass(*scheme->TableByNumber(goods_table), TOMTypeAddr::CreateFor(good).get());
    scheme->SetTableClass(*scheme->TableByNumber(cities_table), TOMTypeAddr::CreateFor(city).get());
    TIDSTable& table = *scheme->TableByNumber(goods_table);
    scheme->BindColumn(*table.Column(1), TOMAttrAddr::CreateFor(good, model.IDA("Товар", "Имя"), 0).get());
    scheme->ToggleUnique(table, *table.Column(1));
    scheme->SetColumnReference(*table.Column(2), cities_table, 1);
    scheme->BindColumn(*table.Column(2), TOMAttrAddr::CreateFor(good, model.IDA("Товар", "Город"), 0).get());
    scheme->BindColumn(*table.Column(3), TOMAttrAddr::CreateFor(good, model.IDA("Товар", "Цена"), 0).get());
    TIDSTable& towns = *scheme->TableByNumber(cities_table);
    scheme->BindColumn(*towns.Column(1), TOMAttrAddr::CreateFor(city, model.IDA("Город", "Имя"), 0).get());
    scheme->ToggleUnique(towns, *towns.Column(1));
  };
  IImportProgress progress;
  auto ours = [&] {
    if (!SynchronizeScheme(*scheme, *plugin, progress)) Fail("not synchronised");
    ImportAll(*scheme, *plugin, progress);
    return rows;
  };
  auto peer = [&] {
    const size_t parsed = ParseFields(dir + goods_file(peer_round++));
    if (parsed != static_cast<size_t>(rows)) Fail("the peer's rows");
    return rows;
  };
  bench::AlternateWithSetup(state, rounds, ours_setup, ours, [] {}, peer);
  scheme.reset();
  int imported = 0, towns_made = 0;
  {
    TReadBlock read(*TransactionEngine());
    for (auto [type, count] : {std::pair{model.Type("Товар"), &imported}, std::pair{model.Type("Город"), &towns_made}}) {
      std::unique_ptr<TListVal> list = ClassObjectList(type);
      *count = list == nullptr ? 0 : list->Count();
      if (list != nullptr) list->Release();
    }
  }
  if (imported != rows * rounds) Fail("imported " + std::to_string(imported) + " of " + std::to_string(rows * rounds));
  // A found row is imported again unless its row is skipped: each round makes its cities anew.
  if (towns_made != kCities * rounds) Fail("cities made " + std::to_string(towns_made) + " of " + std::to_string(kCities * rounds));
  app.EndSession();
}

// Rows and rounds: each round imports as many new goods into the class the earlier rounds filled.
BENCHMARK(BM_FullImport)->Args({10000, 5})->Args({100000, 3})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
