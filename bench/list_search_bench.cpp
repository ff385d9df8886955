// The list search over a sorting of 100,000 objects: exact lookups positioned through the stored
// list (FindInList with Exact) and a masked linear walk over the sorting's keys ("iv*", whose one
// match sorts last), against SQLite over the same rows in one in-memory database: an indexed
// equality and a LIKE 'iv%' (a full scan, as LIKE is case-insensitive). The list lives in one open
// modify session over the in-memory object service, or (the ...Personal rows, as a user's store
// holds it) committed to a personal store and searched in a read block; both sides run in
// alternating rounds, and the ids each finds are compared.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/service_bench_support.h"
#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_addresses.h"
#include "model/session/transaction_engine.h"
#include "model/values/session_context.h"
#include "model/tests/standard_types.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "runtime/dataread/list_search.h"
#include "storage/personal/personal_service.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

// Times two kinds of search against SQLite on equal data. One bench object builds both stores in
// its constructor, giving the same key the same id on either side, and prepares everything the
// searches reuse. Each benchmark then passes a pair of lambdas to Alternate; every lambda pushes
// one id or sum of ids per round, and CompareFound checks the two vectors once the rounds are
// over. The destructor takes the global declaration, service and engine down again, so each
// benchmark builds its own data.
constexpr int kCount = 100000;
constexpr int kLookups = 1000;

// Zero-padding makes text order equal number order: 42 gives "ab 000042", which sorts before "ab
// 000100". The number must have at most six digits; with seven, 6 - digits.size() wraps around as
// an unsigned value and the string constructor throws.
std::string KeyOf(int i) {
  std::string digits = std::to_string(i);
  return "ab " + std::string(6 - digits.size(), '0') + digits;
}
// The one key the mask finds: it sorts after every other.
const char kLastKey[] = "ivanov";

// Accepts the success codes of every call made here: OK from open, exec and prepare, ROW or DONE
// from a step.
void SqliteCheck(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) RaiseError(sqlite3_errmsg(db));
}

// Where the list is kept while it is searched.
enum class TListStore { SessionInMemory, CommittedPersonal };

class TSearchBench {
public:
  explicit TSearchBench(TListStore store = TListStore::SessionInMemory) : store_(store) {
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    TType* string_type = decl_.TypeByID(kIDTString);
    TType* standard = decl_.TypeByID(kIDTStandardClass);
    test::AddTestAttr(standard, "Тип", decl_.TypeByID(15), PhysicSingle);
    test::AddTestAttr(standard, "Удален", decl_.TypeByID(4), PhysicSingle);
    test::AddTestAttr(standard, "Объект", decl_.TypeByID(kIDTClassRoot), PhysicOutside);
    doc_ = test::AddTestType(decl_, "Doc", tkcClass, decl_.TypeByID(kIDTStandardClass));
    name_ = test::AddTestAttr(doc_, "Name", string_type, PhysicSingle);
    TType* index = test::AddTestType(decl_, "Index", tkcClass, decl_.TypeByID(kIDTStandardClass));
    TAttr* by_name = test::AddTestAttr(index, "ByName", doc_, PhysicMulti2Outside);
    by_name->KeyType = string_type;
    by_name->X1 = static_cast<int64_t>(2) << 24;  // the sorting role
    if (store_ == TListStore::CommittedPersonal) {
      folder_ = std::make_unique<bench::TPersonalBenchFolder>("qxlsbench");
      auto service = std::make_unique<personal::TPersonalObjectService>();
      service->Open();
      SetObjService(std::move(service));
    } else {
      SetObjService(std::make_unique<TMemoryObjService>());
    }
    engine_ = std::make_unique<TTransactionEngine>();
    engine_->BeginModify();
    std::unique_ptr<TStructVal> owner = TStructVal::CreateNew(index, 0);
    owner->WriteAttr(1, 0, std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(index->IDT)).get());
    owner_ = TOMDObjAddr::CreateForObject(owner->ObjectID());
    list_attr_ = TOMAttrAddr::CreateFor(index->IDT, by_name->IDA, 0);
    key_attr_ = TOMAttrAddr::CreateFor(doc_->IDT, name_->IDA, 0);
    std::unique_ptr<TCustomVal> read = owner->ReadAttr(by_name->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(read.get());
    for (int i = 0; i <= kCount; ++i) {
      const std::string key = i == kCount ? std::string(kLastKey) : KeyOf(i);
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(static_cast<TIDO>(1000 + i));
      list->Add(TAtomString::CreateFrom(key).get(), address.get());
    }
    owner->WriteAttr(by_name->IDA, 0, list);
    list->Release();
    if (store_ == TListStore::CommittedPersonal) {
      // A transaction without actions stores nothing: the session's objects are applied as they
      // stand, and the finds run in a read block over the committed list.
      read.reset();
      owner.reset();
      static_cast<TWriteState2&>(CurrentState()).Apply();
      engine_->EndModify(false);
      engine_->BeginRead();
    }

    SqliteCheck(sqlite3_open(":memory:", &db_), db_);
    SqliteCheck(sqlite3_exec(db_, "CREATE TABLE docs(id INTEGER PRIMARY KEY, name TEXT); CREATE INDEX docs_name ON docs(name);",
                             nullptr, nullptr, nullptr),
                db_);
    sqlite3_stmt* insert = nullptr;
    SqliteCheck(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr), db_);
    SqliteCheck(sqlite3_prepare_v2(db_, "INSERT INTO docs(id, name) VALUES(?, ?)", -1, &insert, nullptr), db_);
    for (int i = 0; i <= kCount; ++i) {
      const std::string key = i == kCount ? std::string(kLastKey) : KeyOf(i);
      sqlite3_bind_int(insert, 1, 1000 + i);
      sqlite3_bind_text(insert, 2, key.c_str(), -1, SQLITE_TRANSIENT);
      SqliteCheck(sqlite3_step(insert), db_);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    SqliteCheck(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), db_);
    SqliteCheck(sqlite3_prepare_v2(db_, "SELECT id FROM docs WHERE name = ?", -1, &equal_, nullptr), db_);
    SqliteCheck(sqlite3_prepare_v2(db_, "SELECT id FROM docs WHERE name LIKE 'iv%' LIMIT 1", -1, &like_, nullptr), db_);

    std::mt19937 random(65);
    for (int i = 0; i < kLookups; ++i) lookups_.push_back(static_cast<int>(random() % kCount));
  }
  ~TSearchBench() {
    sqlite3_finalize(equal_);
    sqlite3_finalize(like_);
    sqlite3_close(db_);
    if (store_ == TListStore::CommittedPersonal) {
      engine_->EndRead();
    } else {
      engine_->EndModify(false);
    }
    engine_.reset();
    SetObjService(nullptr);
    SetMDecl(nullptr);
    folder_.reset();
  }

  // The params hold plain pointers, so atom must live until FindInList returns. A miss raises an
  // error instead of adding a false id to a sum.
  int64_t Find(const std::string& value, bool exact) {
    std::unique_ptr<TAtomString> atom = TAtomString::CreateFrom(value);
    TListSearchParams params;
    params.Owner = owner_.get();
    params.ListAttr = list_attr_.get();
    params.KeyAttr = key_attr_.get();
    params.Value = atom.get();
    params.Exact = exact;
    std::unique_ptr<TOMDObjAddr> found = FindInList(params);
    if (found == nullptr) RaiseError("не найдено: " + value);
    return found->HeldDataAddr()->ObjectID();
  }
  // A null value is for a statement without parameters, such as like_. The id is read before the
  // reset, which ends the row and readies the statement for its next bind.
  int64_t SqliteFind(sqlite3_stmt* statement, const std::string* value) {
    if (value != nullptr) sqlite3_bind_text(statement, 1, value->c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_ROW) RaiseError("не найдено в SQLite");
    const int64_t id = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return id;
  }

  std::vector<int> lookups_;
  sqlite3_stmt* equal_ = nullptr;
  sqlite3_stmt* like_ = nullptr;

private:
  const TListStore store_;
  std::unique_ptr<bench::TPersonalBenchFolder> folder_;
  // Declared ahead of the engine and the addresses, so it is destroyed after them.
  TDeclaration decl_;
  TType* doc_ = nullptr;
  TAttr* name_ = nullptr;
  std::unique_ptr<TTransactionEngine> engine_;
  std::unique_ptr<TOMDObjAddr> owner_;
  std::unique_ptr<TOMAttrAddr> list_attr_;
  std::unique_ptr<TOMAttrAddr> key_attr_;
  sqlite3* db_ = nullptr;
};

// Both sides add up the ids they find; a round whose sums differ is an error.
void CompareFound(benchmark::State& state, const std::vector<int64_t>& ours, const std::vector<int64_t>& peer) {
  // Equality is checked round by round, and no rounds at all counts as a failure too.
  if (ours != peer || ours.empty()) state.SkipWithError("the two sides found different objects");
  state.counters["found_sum"] = static_cast<double>(ours.empty() ? 0 : ours.front());
}

void FindExactVsSqliteIndex(benchmark::State& state, TListStore store) {
  TSearchBench bench(store);
  std::vector<int64_t> ours_found, peer_found;
  bench::Alternate(
      state, 9,
      [&] {
        int64_t sum = 0;
        for (int i : bench.lookups_) sum += bench.Find(KeyOf(i), true);
        ours_found.push_back(sum);
        return kLookups;
      },
      [&] {
        int64_t sum = 0;
        for (int i : bench.lookups_) {
          const std::string key = KeyOf(i);
          sum += bench.SqliteFind(bench.equal_, &key);
        }
        peer_found.push_back(sum);
        return kLookups;
      });
  CompareFound(state, ours_found, peer_found);
}
void BM_FindExactVsSqliteIndex(benchmark::State& state) { FindExactVsSqliteIndex(state, TListStore::SessionInMemory); }
void BM_FindExactVsSqliteIndexPersonal(benchmark::State& state) {
  FindExactVsSqliteIndex(state, TListStore::CommittedPersonal);
}
BENCHMARK(BM_FindExactVsSqliteIndex)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindExactVsSqliteIndexPersonal)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MaskWalkVsSqliteLike(benchmark::State& state) {
  TSearchBench bench;
  std::vector<int64_t> ours_found, peer_found;
  bench::Alternate(
      state, 7,
      [&] {
        // Every "ab ..." key sorts before "iv", so the walk passes 100,000 keys before its match,
        // id 101000.
        ours_found.push_back(bench.Find("iv*", false));
        return 1;
      },
      [&] {
        peer_found.push_back(bench.SqliteFind(bench.like_, nullptr));
        return 1;
      });
  CompareFound(state, ours_found, peer_found);
}
BENCHMARK(BM_MaskWalkVsSqliteLike)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
