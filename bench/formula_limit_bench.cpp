// The check of the text-formula limit, x >= 0 and x <= 100, against the same condition in the
// script language and in Lua 5.4, in alternating rounds in this one program, over 200 values of
// which 101 pass. First as the limit makes it for every new value (a new formula, parsed, prepared
// and calculated) against the script parsed and run and the Lua chunk compiled and run for every
// value; then with the condition read once: our formula prepared again for each value and
// calculated, the script's tree evaluated, the Lua chunk run.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/lua_peer.h"
#include "engine/incoming/formula_limit.h"
#include "model/atoms/atoms.h"
#include "script/core/contexts.h"
#include "script/exec/script_exec.h"
#include "script/parser/parser.h"

namespace qx {
namespace {

using bench::TLua;

constexpr int kChecks = 20000;
constexpr int kValues = 200;
constexpr int kPassing = kChecks / kValues * 101;

const char* const kFormula = "x >= 0 and x <= 100";
const char* const kScript = "$X >= 0 AND $X <= 100";
const char* const kLua = "return x >= 0 and x <= 100";

// -50 to 149.
double ValueOf(int i) { return i % kValues - 50; }

void CheckPassing(int passing) {
  if (passing != kPassing) throw std::runtime_error("a side accepted the wrong values");
}

struct TSides {
  TSides() {
    for (int i = 0; i < kValues; ++i) {
      atoms.push_back(TAtomFloat::CreateFrom(ValueOf(i)));
      script_values.push_back(NewFloatValue(ValueOf(i)));
    }
  }
  std::vector<std::unique_ptr<TAtomValue>> atoms;
  std::vector<TValuePtr<>> script_values;
  std::unique_ptr<TContext> root = CreateScriptContext();
  TLua lua;
};

// Both sides check every value and must accept the same ones.
template <class Ours, class Peer>
void Compare(benchmark::State& state, Ours&& ours, Peer&& peer) {
  bench::Alternate(
      state, 7,
      [&] {
        CheckPassing(ours());
        return kChecks;
      },
      [&] {
        CheckPassing(peer());
        return kChecks;
      });
}

// As TInLimit_TextFormula::CheckValue: a new formula over the value, parsed and calculated.
int LimitChecks(const TSides& sides) {
  int passing = 0;
  for (int i = 0; i < kChecks; ++i) {
    TXValueFormula formula;
    formula.SelfValue = sides.atoms[i % kValues].get();
    formula.SetText(kFormula);
    if (static_cast<const TAtomLogic*>(formula.Value())->Value()) ++passing;
  }
  return passing;
}

// The formula read once; each value prepares the leaves again (they hold atoms of the value's
// class) and calculates.
int PreparedChecks(const TSides& sides, TXValueFormula& formula) {
  int passing = 0;
  for (int i = 0; i < kChecks; ++i) {
    formula.SelfValue = sides.atoms[i % kValues].get();
    formula.PrepareAll();
    if (static_cast<const TAtomLogic*>(formula.Value())->Value()) ++passing;
  }
  return passing;
}

// The script with $X set to each value, run from its tree; parsed for every value without one.
int ScriptChecks(TSides& sides, TValue* parsed) {
  int passing = 0;
  for (int i = 0; i < kChecks; ++i) {
    SetScriptVar(sides.root.get(), "X", sides.script_values[i % kValues], false);
    TValuePtr<> tree;
    if (parsed == nullptr) tree = TFunctionParser().Parse(sides.root.get(), kScript);
    TValue* script = parsed == nullptr ? tree.get() : parsed;
    if (ScriptValueLogic(script->Evaluate(sides.root.get()).get())) ++passing;
  }
  return passing;
}

// The chunk with x set to each value; compiled for every value without one (chunk 0).
int LuaChecks(TSides& sides, int chunk) {
  int passing = 0;
  for (int i = 0; i < kChecks; ++i) {
    sides.lua.SetGlobal("x", ValueOf(i));
    const int run = chunk != 0 ? chunk : sides.lua.Load(kLua);
    if (sides.lua.RunTruth(run)) ++passing;
    if (chunk == 0) sides.lua.Unref(run);
  }
  return passing;
}

void BM_LimitCheck_vs_ScriptParsedEachTime(benchmark::State& state) {
  TSides sides;
  Compare(state, [&] { return LimitChecks(sides); }, [&] { return ScriptChecks(sides, nullptr); });
}

void BM_LimitCheck_vs_LuaCompiledEachTime(benchmark::State& state) {
  TSides sides;
  Compare(state, [&] { return LimitChecks(sides); }, [&] { return LuaChecks(sides, 0); });
}

void BM_PreparedFormula_vs_ScriptParsedOnce(benchmark::State& state) {
  TSides sides;
  TXValueFormula formula;
  formula.SelfValue = sides.atoms[0].get();
  formula.SetText(kFormula);
  TValuePtr<> tree = TFunctionParser().Parse(sides.root.get(), kScript);
  Compare(state, [&] { return PreparedChecks(sides, formula); }, [&] { return ScriptChecks(sides, tree.get()); });
}

void BM_PreparedFormula_vs_LuaCompiledOnce(benchmark::State& state) {
  TSides sides;
  TXValueFormula formula;
  formula.SelfValue = sides.atoms[0].get();
  formula.SetText(kFormula);
  const int chunk = sides.lua.Load(kLua);
  Compare(state, [&] { return PreparedChecks(sides, formula); }, [&] { return LuaChecks(sides, chunk); });
  sides.lua.Unref(chunk);
}

BENCHMARK(BM_LimitCheck_vs_ScriptParsedEachTime)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitCheck_vs_LuaCompiledEachTime)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedFormula_vs_ScriptParsedOnce)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedFormula_vs_LuaCompiledOnce)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
