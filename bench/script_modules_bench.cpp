// The script modules' two heavy paths against their peers, alternating rounds in this one program:
//   RegExpExec       one expression run over 10,000 lines through the REGEXP module's value (PCRE2
//                    underneath), against std::regex searching the same lines; both count the
//                    matching lines and the length of their second group.
//   RegExpExecScript the same lines walked by a script that calls REGEXP::EXEC and REGEXP::MATCH,
//                    against the same std::regex loop: what the script around the call costs.
//   TupleOf10        a tuple of 10 columns (the default outgoing functional on 10 attributes) read
//                    for each of 10,000 objects with one tuple reader, against the same 100,000
//                    values through single ReadPathValue calls; the real data engine over a memory
//                    object service computes both.
#include <benchmark/benchmark.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_model.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_data_reader.h"
#include "model/values/session_context.h"
#include "platform/format.h"
#include "script/exec/script_exec.h"
#include "script/modules/regexp_unit.h"
#include "script/parser/parser.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

constexpr int kLines = 10000;
constexpr const char* kPattern = R"((\d+)-(\d+))";

// Every third line has no match.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kLines; ++i)
      made.push_back(i % 3 == 2 ? Format("строка %d без пары чисел, только слова и знаки", i)
                                : Format("строка %d: заказ %d-%d принят, сумма %d", i, i * 7, i * 13, i % 100));
    return made;
  }();
  return lines;
}

// Matching lines plus the length of their second group, as both sides count; the group's text is
// taken out as the module's MATCH takes it.
int64_t StdRegexPass(const std::regex& expression) {
  int64_t total = 0;
  std::smatch match;
  for (const std::string& line : Lines())
    if (std::regex_search(line, match, expression)) total += 1 + static_cast<int64_t>(match[2].str().size());
  return total;
}

void BM_RegExpExecOver10000Lines(benchmark::State& state) {
  TValuePtr<TValueRegExp> ours = MakeValue<TValueRegExp>(kPattern);
  const std::regex peer(kPattern);
  int64_t ours_total = 0, peer_total = 0;
  bench::Alternate(
      state, 21,
      [&] {
        ours_total = 0;
        for (const std::string& line : Lines())
          if (ours->Exec(line)) ours_total += 1 + static_cast<int64_t>(ours->Match(2).size());
        return kLines;
      },
      [&] {
        peer_total = StdRegexPass(peer);
        return kLines;
      });
  if (ours_total != peer_total) state.SkipWithError("the two sides count differently");
  state.counters["total"] = static_cast<double>(ours_total);
}
BENCHMARK(BM_RegExpExecOver10000Lines)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RegExpExecScriptOver10000Lines(benchmark::State& state) {
  std::unique_ptr<TContext> root = CreateScriptContext();
  auto lines = MakeValue<TValueListSimple>();
  for (const std::string& line : Lines()) lines->Add(NewStringValue(line));
  SetScriptVar(root.get(), "LINES", lines, true);
  TFunctionParser parser;
  TValuePtr<> script = parser.Parse(
      root.get(),
      R"~(USE REGEXP; $rx := REGEXP::NEW("(\\d+)-(\\d+)"); $n := 0;
          FOREACH $LINES DO IF REGEXP::EXEC($rx, $CUR) THEN ($n := $n + 1; $g := REGEXP::MATCH($rx, 2)); $n)~");
  const std::regex peer(kPattern);
  int64_t ours_total = 0, peer_total = 0;
  bench::Alternate(
      state, 11,
      [&] {
        TValuePtr<> result = script->Evaluate(root.get());
        ours_total = static_cast<int64_t>(ScriptValueFloat(result.get()));
        return kLines;
      },
      [&] {
        peer_total = 0;
        std::smatch match;
        for (const std::string& line : Lines())
          if (std::regex_search(line, match, peer)) {
            ++peer_total;
            bench::Keep(match[2].str());
          }
        return kLines;
      });
  if (ours_total != peer_total) state.SkipWithError("the two sides count differently");
  state.counters["matches"] = static_cast<double>(ours_total);
}
BENCHMARK(BM_RegExpExecScriptOver10000Lines)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The model with 10 number attributes on its class, a memory store with 10,000 objects, a read
// session and the engine installed.
class TTupleWorld {
public:
  static constexpr int kColumns = 10;
  static constexpr int kObjects = 10000;

  TTupleWorld() : context_(0, false) {
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    for (int c = 0; c < kColumns; ++c)
      columns_.push_back(
          test::TEngineModel::AddAttr(model_.Doc(), "К" + std::to_string(c), model_.Std(kIDTNumber)));
    SetMDecl(&model_.Decl());
    SetObjService(std::make_unique<TMemoryObjService>());
    SetThreadContext(&context_);
    context_.OpenBlock(false);
    SetDataEngine(&engine_);
    for (int i = 0; i < kObjects; ++i) {
      std::unique_ptr<TStructVal> obj = TStructVal::CreateNew(model_.Doc(), 0);
      obj->WriteAttr(1, 0, test::Number(model_.Doc()->IDT).get());
      for (int c = 0; c < kColumns; ++c) obj->WriteAttr(columns_[c]->IDA, 0, test::Number(i * 10 + c).get());
      ids_.push_back(obj->ObjectID());
    }
    for (TAttr* column : columns_) {
      auto path = std::make_unique<TAtomPath>();
      path->AddStepOf(static_cast<uint32_t>(column->IDA), 0);
      paths_.push_back(std::move(path));
    }
  }
  ~TTupleWorld() {
    SetDataEngine(nullptr);
    context_.CloseBlock(false);
    SetThreadContext(nullptr);
    SetObjService(nullptr);
    SetMDecl(nullptr);
  }
  TTupleWorld(const TTupleWorld&) = delete;
  TTupleWorld& operator=(const TTupleWorld&) = delete;

  std::unique_ptr<TCQuery> Query() const {
    auto query = std::make_unique<TCQuery>();
    for (const auto& path : paths_) query->AddFunc(*path, 0, nullptr, nullptr, 0);
    return query;
  }

  test::TEngineModel model_;
  TSessionContext context_;
  TDataEngine engine_;
  std::vector<TAttr*> columns_;
  std::vector<std::unique_ptr<TAtomPath>> paths_;
  std::vector<TIDO> ids_;
};

void BM_TupleOf10ColumnsFor10000Objects(benchmark::State& state) {
  TTupleWorld world;
  TCortegeReader reader;
  reader.SetQuery(world.Query());
  int64_t ours_count = 0, peer_count = 0;
  bench::Alternate(
      state, 9,
      [&] {
        ours_count = 0;
        for (TIDO id : world.ids_) {
          std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(id);
          reader.Read(*obj);
          ours_count += reader.Result() != nullptr ? 1 : 0;
        }
        return TTupleWorld::kObjects;
      },
      [&] {
        peer_count = 0;
        for (TIDO id : world.ids_) {
          std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(id);
          for (const auto& path : world.paths_) {
            std::unique_ptr<TCustomVal> value = ReadPathValue(*obj, *path, 0, nullptr, nullptr);
            peer_count += value != nullptr ? 1 : 0;
          }
        }
        return TTupleWorld::kObjects;
      });
  if (ours_count != TTupleWorld::kObjects || peer_count != int64_t{TTupleWorld::kObjects} * TTupleWorld::kColumns)
    state.SkipWithError("a side missed values");
  // The last tuple holds all ten values.
  TAtomVal check(std::make_unique<TAtomFloat>());
  reader.ReadValue(world.model_.Doc(), check, 0, 0, *world.paths_.back());
  state.counters["last_value"] = static_cast<double>(ValFloat(&check));
}
BENCHMARK(BM_TupleOf10ColumnsFor10000Objects)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
