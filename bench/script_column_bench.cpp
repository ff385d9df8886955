// What a script column costs a grid page: a list of 10,000 goods read as one page of 10,000 rows
// (command 102 through two transports joined in memory, the page built by the server half and
// read back by the client), once with the number and a script column that returns the row's name
// (`DB::GET` of "Имя" on "__CUROBJECT"), once with the number and the name as a plain attribute
// column. Both run in the same program, in alternating rounds; ours is the script page, the peer
// the plain one, so the ratio (plain time / script time) is below 1 and the script's cost per row
// is (script page - plain page) / 10,000. The script page's values are compared with the names.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/list_page_side.h"
#include "model/atoms/atom_registry.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int32_t kItems = 10000;
constexpr int32_t kUser = 7;

std::string Item(int32_t i) { return "i" + std::to_string(i); }
std::string Name(int32_t i) { return "имя " + std::to_string(i); }

void BuildModel(test::TModelFixture& model) {
  test::TModelTables tables;
  tables.Classes = {{"Папка"}, {"Элемент"}};
  tables.Attrs = {{"Элемент", "Номер", "Число"}, {"Элемент", "Имя", "строка"}};
  tables.Relations = {{"Элемент", "Папка", "Папка", "Элементы"}};
  std::vector<test::TObjectRow> objects{{"f", "Папка"}};
  objects.reserve(kItems + 1);
  for (int32_t i = 1; i <= kItems; ++i)
    objects.push_back({Item(i), "Элемент", {{"Номер", std::to_string(i)}, {"Имя", Name(i)}, {"Папка", "@f"}}});
  model.Build(tables, objects);
}

// The folder's items as one page, the number and the second column (a script, or the name).
class TPageSide : public bench::TListPageSide {
public:
  TPageSide(test::TModelFixture& model, bool script) : TListPageSide(model, Spec(), *Columns(model, script)) {}

  // Command 102 for the list; the client reads the page. Answers its rows; the page is kept.
  int Page() {
    std::vector<std::unique_ptr<TDSSelection>> pages = Pages();
    int rows = 0;
    for (const std::unique_ptr<TDSSelection>& page : pages) rows += page->RowCount;
    page_ = pages.empty() ? nullptr : std::move(pages.back());
    return rows;
  }
  // The script column's values of the last page against the rows' names; false at the first one
  // that differs.
  bool ValuesAreTheNames() const {
    if (page_ == nullptr || page_->RowCount != kItems) return false;
    for (int32_t r = 0; r < page_->RowCount; ++r) {
      TDSSelectionRow* row = page_->Row(r);
      const PCell value = row->GetValue(2);
      if (value == nullptr || row->Main->Address == nullptr) return false;
      const std::string key = model_.KeyOf(row->Main->Address->HeldDataAddr());
      if (CellToAtomValue(value)->GetText() != Name(std::stoi(key.substr(1)))) return false;
    }
    return true;
  }

private:
  static bench::TListPageSpec Spec() {
    bench::TListPageSpec spec;
    spec.PageSize = kItems;
    spec.User = kUser;
    return spec;
  }
  static std::unique_ptr<TASCList> Columns(test::TModelFixture& model, bool script) {
    TType* item = model.Type("Элемент");
    const int32_t name_ida = model.IDA("Элемент", "Имя");
    auto columns = std::make_unique<TASCList>();
    auto add = [&](TAttrSelectionContext* column) {
      column->SetKind(1);
      columns->AddContext(column);
    };
    add(new TAttrSelectionContext(nullptr, TOMAttrAddr::CreateFor(item->IDT, model.IDA("Элемент", "Номер"), 0)));
    if (script) {
      auto* column = new TAttrSelectionContext(nullptr, nullptr);
      column->SetScriptText("USE DB; RETURN(DB::TRANSREAD(DB::GET(%{" + std::to_string(name_ida) + "}, $__CUROBJECT)))");
      add(column);
    } else {
      add(new TAttrSelectionContext(nullptr, TOMAttrAddr::CreateFor(item->IDT, name_ida, 0)));
    }
    return columns;
  }

  std::unique_ptr<TDSSelection> page_;
};

void BM_PageWithAScriptColumn(benchmark::State& state) {
  TUnitList units;
  test::AddDataUnits(units);
  units.Initialize();
  {
    test::TModelFixture model;
    model.Start();
    BuildModel(model);
    {
      TPageSide script(model, true);
      TPageSide plain(model, false);
      int script_rows = 0;
      int plain_rows = 0;
      bench::AlternateWithSetup(
          state, 9, [] {}, [&] { return script_rows = script.Page(); }, [] {}, [&] { return plain_rows = plain.Page(); });
      if (script_rows != kItems || plain_rows != kItems || !script.ValuesAreTheNames())
        state.SkipWithError("the script page's rows are not the goods' names");
      // Per row: the script's extra cost over the plain column.
      state.counters["script_row_ns"] = state.counters["ours_ns"];
      state.counters["plain_row_ns"] = state.counters["peer_ns"];
      state.counters["extra_per_row_ns"] = state.counters["ours_ns"] - state.counters["peer_ns"];
      state.counters["rows"] = kItems;
    }
    model.Stop();
  }
  units.Finalize();
}

BENCHMARK(BM_PageWithAScriptColumn)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
