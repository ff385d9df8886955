// The data export: 100,000 objects of one class with five text attributes exported through the
// export plug-in's command in a designer's local start over a personal store (the server half reads
// every object in one read block and posts each row, the client writes them through the "txt"
// driver), against writing the same texts with a plain loop in the same program (the rows held in
// memory, converted to code page 1251, joined with TAB and CR LF, written to a file), in alternating
// rounds. The two files are compared byte for byte after every round. ours_ns and peer_ns are the
// rounds' medians per object; ratio = peer / ours.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "admin/data_export.h"
#include "admin/exchange/export_scheme.h"
#include "admin/exchange/table_driver.h"
#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "forms/tests/form_kinds.h"
#include "model/om/om_qactions.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int kAttrs = 5;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "data_export_bench: %s\n", what.c_str());
  std::abort();
}

bench::TLocalSessionUnits& ClientUnits() {
  return bench::PersonalSessionUnits([] {
    DataExportInitialize();
    TableDriverInitialize();
  });
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_Export(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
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
  tables.Classes = {{"Товар"}};
  std::vector<std::string> names;
  for (int a = 1; a <= kAttrs; ++a) {
    names.push_back("Поле" + std::to_string(a));
    tables.Attrs.push_back({"Товар", names.back(), "строка"});
  }
  std::vector<test::TObjectRow> rows;
  rows.reserve(static_cast<size_t>(objects));
  for (int i = 0; i < objects; ++i) {
    std::vector<std::pair<std::string, std::string>> values;
    for (int a = 1; a <= kAttrs; ++a) values.emplace_back(names[static_cast<size_t>(a - 1)], "значение " + std::to_string(a) + "-" + std::to_string(i));
    rows.emplace_back("g" + std::to_string(i), "Товар", std::move(values));
  }
  model.Build(tables, rows);
  TAppExportPlugin* plugin = nullptr;
  for (int i = 0; i < app.Plugins().Count(); ++i)
    if (auto* found = dynamic_cast<TAppExportPlugin*>(static_cast<TCoreCustomPlugin*>(app.Plugins().Get(i)))) plugin = found;
  if (plugin == nullptr) Fail("no export plug-in");

  const std::string dir = IncludeTrailingPathDelimiter(MakePrivateTempDir("exportbench"));
  TExportDataScheme scheme;
  scheme.SetFolder(dir + "ours");
  ForceDirectories(dir + "ours");
  const int32_t cls = scheme.AddClass(*TOMTypeAddr::CreateFor(model.Type("Товар")->IDT), "Товар");
  for (const std::string& name : names)
    scheme.Class(cls)->AddAttr(*TOMAttrAddr::CreateFor(model.Type("Товар")->IDT, model.IDA("Товар", name), 0), name);

  // The peer's texts: what the export will read, in the class's list order, held in memory.
  std::vector<std::vector<std::string>> texts;
  {
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TListVal> list = ClassObjectList(model.Type("Товар"));
    for (list->First(); list->OnElement(); list->Next(false)) {
      auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(address->ObjectID());
      std::vector<std::string>& row = texts.emplace_back();
      for (const std::string& name : names) {
        std::unique_ptr<TCustomVal> value = object->ReadAttr(model.IDA("Товар", name), 0);
        row.push_back(ValText(value.get()));
      }
    }
    list->Release();
  }
  if (texts.size() != static_cast<size_t>(objects)) Fail("objects listed");
  const std::string peer_file = dir + "peer.txt";

  auto ours = [&] {
    TExportTableWriter writer(scheme);
    plugin->Export(scheme.Obj(), writer);
    writer.Finish();
    if (writer.Files().size() != 1 || writer.Files()[0].Rows != objects) Fail("rows written");
    return objects;
  };
  auto peer = [&] {
    std::string bytes;
    for (size_t a = 0; a < names.size(); ++a) bytes += (a == 0 ? "" : "\t") + Utf8ToCp1251(names[a]);
    bytes += "\r\n";
    for (const std::vector<std::string>& row : texts) {
      for (size_t a = 0; a < row.size(); ++a) bytes += (a == 0 ? "" : "\t") + Utf8ToCp1251(row[a]);
      bytes += "\r\n";
    }
    std::ofstream(peer_file, std::ios::binary | std::ios::trunc) << bytes;
    return objects;
  };
  bench::AlternateWithSetup(state, rounds, [] {}, ours, [] {}, peer);
  if (Bytes(dir + "ours/Товар.txt") != Bytes(peer_file)) Fail("the files differ");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  app.EndSession();
}

BENCHMARK(BM_Export)->Args({100000, 3})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
