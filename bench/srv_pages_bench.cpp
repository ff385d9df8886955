// The pages of a sorted list of 100,000 items on the personal store, as a form asks for them: the
// client calls command 102 through the transport (two transports joined in memory on one thread),
// the server half builds the page (ten rows with the item's name and the row tuples) and the client
// reads it. Four windows: the first page, a page centred at item 50,000, a one-page scroll from
// there (command 7, then the page) and the first page of a user filter located as a key range.
// The peer is SQLite over the same rows in a file of the same folder, with an index on the sort
// key, each row's id and name read: ORDER BY num LIMIT 10 for the first page, the keyset query
// (WHERE num >= the window's first key ORDER BY num LIMIT 10) for the page at item 50,000 and the
// scroll, an indexed range for the filter. The rows of each side's last page are compared. Per
// page, alternating rounds; the ratio is SQLite's time / ours.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/list_page_side.h"
#include "bench/service_bench_support.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/dataread/seance.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/tests/data_units.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int32_t kItems = 100000;
constexpr int kPages = 20;  // per round
constexpr int32_t kPageSize = 10;
constexpr int32_t kUser = 7;

std::string Item(int32_t i) { return "i" + std::to_string(i); }

// The folder "f" of kItems items (Номер i, Имя "имя i") and its sorting by number.
void BuildModel(test::TModelFixture& model) {
  test::TModelTables tables;
  tables.Classes = {{"Папка"}, {"Элемент"}};
  tables.Attrs = {{"Элемент", "Номер", "Число"}, {"Элемент", "Имя", "строка"}};
  tables.Relations = {{"Элемент", "Папка", "Папка", "Элементы"}};
  tables.Sortings = {{"Папка", "ПоНомеру", "Элементы", "Номер"}};
  std::vector<test::TObjectRow> objects{{"f", "Папка"}};
  objects.reserve(kItems + 1);
  for (int32_t i = 1; i <= kItems; ++i)
    objects.push_back({Item(i), "Элемент", {{"Номер", std::to_string(i)}, {"Имя", "имя " + std::to_string(i)}, {"Папка", "@f"}}});
  model.Build(tables, objects);
}

// The peer's rows: items(id, num, name) with an index on num.
class TSqlitePages {
public:
  explicit TSqlitePages(const std::string& path) {
    bench::SqliteCheck(sqlite3_open(path.c_str(), &db_), db_);
    for (const char* sql : {"PRAGMA journal_mode=WAL", "CREATE TABLE items(id INTEGER PRIMARY KEY, num INTEGER, name TEXT)"})
      bench::SqliteCheck(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_);
    bench::SqliteCheck(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr), db_);
    sqlite3_stmt* insert = nullptr;
    bench::SqliteCheck(sqlite3_prepare_v2(db_, "INSERT INTO items(id, num, name) VALUES(?, ?, ?)", -1, &insert, nullptr), db_);
    for (int32_t i = 1; i <= kItems; ++i) {
      const std::string name = "имя " + std::to_string(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, i);
      sqlite3_bind_text(insert, 3, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      bench::SqliteCheck(sqlite3_step(insert), db_, SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    for (const char* sql : {"CREATE INDEX items_num ON items(num)", "COMMIT"})
      bench::SqliteCheck(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_);
    bench::SqliteCheck(
        sqlite3_prepare_v2(db_, "SELECT id, name FROM items ORDER BY num LIMIT 10 OFFSET ?", -1, &window_, nullptr), db_);
    bench::SqliteCheck(sqlite3_prepare_v2(db_,
                                          "SELECT id, name FROM items WHERE num >= ? AND num < ? ORDER BY num LIMIT 10",
                                          -1, &range_, nullptr),
                       db_);
    bench::SqliteCheck(
        sqlite3_prepare_v2(db_, "SELECT id, name FROM items WHERE num >= ? ORDER BY num LIMIT 10", -1, &keyset_, nullptr),
        db_);
  }
  ~TSqlitePages() {
    sqlite3_finalize(window_);
    sqlite3_finalize(range_);
    sqlite3_finalize(keyset_);
    sqlite3_close(db_);
  }
  int Window(int32_t offset) {
    sqlite3_bind_int(window_, 1, offset);
    return Rows(window_);
  }
  int Range(int32_t low, int32_t high) {
    sqlite3_bind_int(range_, 1, low);
    sqlite3_bind_int(range_, 2, high);
    return Rows(range_);
  }
  // The ten rows from the key on.
  int Keyset(int32_t first_key) {
    sqlite3_bind_int(keyset_, 1, first_key);
    return Rows(keyset_);
  }
  // The ids of the last answer's rows (each row's id is its item's number).
  const std::vector<int32_t>& LastIds() const { return last_ids_; }

private:
  int Rows(sqlite3_stmt* statement) {
    size_t bytes = 0;
    last_ids_.clear();
    while (sqlite3_step(statement) == SQLITE_ROW) {
      last_ids_.push_back(sqlite3_column_int(statement, 0));
      bytes += static_cast<size_t>(sqlite3_column_bytes(statement, 1));
    }
    sqlite3_reset(statement);
    bench::Keep(bytes);
    return static_cast<int>(last_ids_.size());
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* window_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  sqlite3_stmt* keyset_ = nullptr;
  std::vector<int32_t> last_ids_;
};

// The list of the folder's items sorted by number, ten rows a page, the item's name read.
class TPagesSide : public bench::TListPageSide {
public:
  explicit TPagesSide(test::TModelFixture& model) : TListPageSide(model, Spec(), *NameColumn(model)) {}

  // Command 102 for the list; the client reads the page. Answers its rows.
  int Page() {
    int rows = 0;
    last_objects_.clear();
    for (const std::unique_ptr<TDSSelection>& page : Pages()) {
      rows += page->RowCount;
      for (int32_t r = 0; r < page->RowCount; ++r) {
        const auto& address = page->Row(r)->Main->Address;
        last_objects_.push_back(address ? address->HeldDataAddr()->ObjectID() : 0);
      }
    }
    return rows;
  }
  // The objects of the last page's rows.
  const std::vector<TIDO>& LastObjects() const { return last_objects_; }
  // The current item, the cursor on the row; then its page.
  void Centre(const std::string& key, int32_t row) {
    Server()->Selection().CurrentRow = row;
    Call(dscSetCurrent, {ObjectCell(model_.Object(key))});
    Page();
  }
  void Scroll(int32_t rows) { Call(dscMove, {3, rows, false}); }
  void ToStart() {
    Server()->Selection().CurrentRow = 0;
    Call(dscMove, {2, -1, false});
  }
  void Filter(const std::string& text) {
    TDSFilter filter;
    filter.SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Элемент")->IDT));
    filter.SetText(text);
    Client()->Maker().PutCell(dsfUserFilter, filter.SaveToRecord());
    Client()->SetUserFilterUsed(!text.empty());
    Sync();
  }

private:
  static bench::TListPageSpec Spec() {
    bench::TListPageSpec spec;
    spec.PageSize = kPageSize;
    spec.SortAttr = "Номер";
    spec.User = kUser;
    return spec;
  }
  static std::unique_ptr<TASCList> NameColumn(test::TModelFixture& model) {
    auto columns = std::make_unique<TASCList>();
    TType* item = model.Type("Элемент");
    columns->AddContext(new TAttrSelectionContext(nullptr, TOMAttrAddr::CreateFor(item->IDT, model.IDA("Элемент", "Имя"), 0)));
    return columns;
  }

  std::vector<TIDO> last_objects_;
};

// One model and one peer database for all four windows.
struct TPagesWorld {
  TPagesWorld() {
    test::AddDataUnits(units);
    units.Initialize();
    model = std::make_unique<test::TModelFixture>();
    model->Start();
    BuildModel(*model);
    peer = std::make_unique<TSqlitePages>(model->Folder() + "/peer.db");
    ours = std::make_unique<TPagesSide>(*model);
  }
  ~TPagesWorld() {
    ours.reset();
    peer.reset();
    model->Stop();
    model.reset();
    units.Finalize();
  }
  TUnitList units;
  std::unique_ptr<test::TModelFixture> model;
  std::unique_ptr<TSqlitePages> peer;
  std::unique_ptr<TPagesSide> ours;
};

TPagesWorld& World() {
  static TPagesWorld world;
  return world;
}

// The counters, and the last pages of both sides compared (the peer's ids are the items' numbers).
void Report(benchmark::State& state, int rows) {
  TPagesWorld& world = World();
  std::vector<TIDO> peer_objects;
  for (int32_t id : world.peer->LastIds()) peer_objects.push_back(world.model->Object(Item(id)));
  if (rows != static_cast<int>(peer_objects.size()) || world.ours->LastObjects() != peer_objects)
    state.SkipWithError("the two sides' pages hold different rows");
  state.counters["ours_ms"] = state.counters["ours_ns"] / 1e6;
  state.counters["peer_ms"] = state.counters["peer_ns"] / 1e6;
  state.counters["rows"] = rows;
}

// kPages pages a round, each after the round's setup, against kPages answers of the peer.
template <class Setup, class Peer>
void PagesAgainstPeer(benchmark::State& state, const std::string& filter, Setup&& setup, Peer&& peer) {
  TPagesWorld& world = World();
  world.ours->Filter(filter);
  int rows = 0;
  bench::AlternateWithSetup(
      state, 9, [&] { setup(*world.ours); },
      [&] {
        for (int i = 0; i < kPages; ++i) rows = world.ours->Page();
        return kPages;
      },
      [] {},
      [&] {
        for (int i = 0; i < kPages; ++i) peer(*world.peer);
        return kPages;
      });
  Report(state, rows);
}

void BM_FirstPage(benchmark::State& state) {
  PagesAgainstPeer(
      state, "", [](TPagesSide& ours) { ours.ToStart(); }, [](TSqlitePages& peer) { peer.Window(0); });
}

void BM_PageCentredAtFiftyThousand(benchmark::State& state) {
  PagesAgainstPeer(
      state, "", [](TPagesSide& ours) { ours.Centre(Item(kItems / 2), kPageSize / 2); },
      [](TSqlitePages& peer) { peer.Keyset(kItems / 2 - kPageSize / 2); });
}

// The first page of the items numbered 70,000 to 70,009.
void BM_FilteredPage(benchmark::State& state) {
  PagesAgainstPeer(
      state, "%{Номер} >= 70000 and %{Номер} < 70010", [](TPagesSide& ours) { ours.ToStart(); },
      [](TSqlitePages& peer) { peer.Range(70000, 70010); });
}

// Each round kPages scrolls forward by a page from item 50,000, each followed by its page.
void BM_OnePageScroll(benchmark::State& state) {
  TPagesWorld& world = World();
  world.ours->Filter("");
  int rows = 0;
  const int32_t start = kItems / 2 - kPageSize / 2;
  bench::AlternateWithSetup(
      state, 9, [&] { world.ours->Centre(Item(kItems / 2), kPageSize / 2); },
      [&] {
        for (int i = 0; i < kPages; ++i) {
          world.ours->Scroll(kPageSize);
          rows = world.ours->Page();
        }
        return kPages;
      },
      [] {},
      [&] {
        for (int i = 1; i <= kPages; ++i) world.peer->Keyset(start + i * kPageSize);
        return kPages;
      });
  Report(state, rows);
}

BENCHMARK(BM_FirstPage)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCentredAtFiftyThousand)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePageScroll)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredPage)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
