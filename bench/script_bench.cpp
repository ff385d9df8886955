// Script loops run by the script language (parsed once, evaluated each round) against the same
// loops in Lua 5.4 (compiled once, run each round), in alternating rounds in this one program: a
// loop of arithmetic and calls of a script function, a sum, short concatenations, one string grown
// step by step, calls of a one-parameter function, a 1,000-element list walked 1,000 times, and a
// list of 100,000 numbers filled by appends and read back by index (LIST::PUSH and LIST::GET against
// a Lua table's append and index), a counter and the calls and list walk with their one-statement
// bodies written with and without parentheses, numbers joined into strings, and a statement IF
// between two number statements, as a loop's whole body and as a statement of its block; a short
// list walked inside an outer loop, an IF whose branches are blocks of statements, and a list walk
// whose body calls a script function.
// Lua runs each loop twice: with local variables as a Lua programmer writes it, and with global
// variables, which are looked up by name as the script's variables are. A last pair reads a script
// of 10,000 statements and frees what it made: our parser and tree against Lua's compiler and a
// full collection. The last pairs run one small script from nothing, as a host or the script
// functional does for each calculation: a new context (the program's root or the functional's own),
// the parse, the run and the freeing, against a fresh Lua state with its libraries, the chunk's
// compilation, its run and the state's closing.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/alternate.h"
#include "bench/lua_peer.h"
#include "script/exec/script_exec.h"
#include "script/functional/script_in_funcs.h"
#include "script/parser/parser.h"

namespace qx {
namespace {

using bench::TLua;

constexpr int kIterations = 1000000;

const char* const kScriptLoop =
    "FUNC F(X) (X + 1);"
    "$i := 0; $s := 0;"
    "WHILE $i < 1000000 DO ($s := $s + F($i) * 2; $i := $i + 1);"
    "$s";

const char* const kLuaLocalLoop =
    "local function f(x) return x + 1 end "
    "local i, s = 0, 0 "
    "while i < 1000000 do s = s + f(i) * 2; i = i + 1 end "
    "return s";

const char* const kLuaGlobalLoop =
    "function f(x) return x + 1 end "
    "i = 0; s = 0 "
    "while i < 1000000 do s = s + f(i) * 2; i = i + 1 end "
    "return s";

// The sum both loops compute: 2 * (1 + 2 + ... + 1000000).
constexpr double kExpectedSum = 1000001000000.0;

// One loop written in both languages: what it computes, in how many steps, and the text form of
// the answer both sides must give (none: the answer is a text of that many characters).
struct TLoopCase {
  std::string script;
  std::string lua_locals;
  std::string lua_globals;
  int steps;
  const char* expected;
};

enum TLoop {
  kSum, kConcat, kGrow, kCalls, kListWalk, kAppendIndex,
  // A body of one statement is a statement with or without parentheses: both forms of each.
  kCount, kCountBare, kCallsBare, kListWalkParens,
  // Numbers joined to strings: each number's text made afresh.
  kNumberConcat,
  // A statement IF choosing between two number statements: the body itself, without parentheses,
  // and one statement of a block.
  kIfBare, kIfInBlock,
  // A list of three walked in each round of an outer loop: each walk is a loop of its own.
  kShortWalks,
  // An IF whose branches are blocks of two number statements.
  kIfBlocks,
  // A list walk whose body calls a script function of one statement.
  kWalkCalls,
};

const TLoopCase& Loop(TLoop which) {
  static const std::string list = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += (i == 0 ? "" : ", ") + std::to_string(i);
    return s;
  }();
  static const TLoopCase loops[] = {
      {"$i := 0; $s := 0; WHILE $i < 1000000 DO ($i := $i + 1; $s := $s + $i); $s",
       "local i, s = 0, 0 while i < 1000000 do i = i + 1; s = s + i end return s",
       "i = 0; s = 0 while i < 1000000 do i = i + 1; s = s + i end return s", 1000000, "500000500000"},
      {"$a := 'ab'; $b := 'cd'; $t := ''; $i := 0; WHILE $i < 1000000 DO ($t := $a + $b; $i := $i + 1); $t",
       "local a, b, t = 'ab', 'cd', '' local i = 0 while i < 1000000 do t = a .. b; i = i + 1 end return t",
       "a = 'ab'; b = 'cd'; t = ''; i = 0 while i < 1000000 do t = a .. b; i = i + 1 end return t", 1000000,
       "abcd"},
      {"$s := ''; $i := 0; WHILE $i < 20000 DO ($s := $s + 'x'; $i := $i + 1); $s",
       "local s = '' local i = 0 while i < 20000 do s = s .. 'x'; i = i + 1 end return s",
       "s = ''; i = 0 while i < 20000 do s = s .. 'x'; i = i + 1 end return s", 20000, nullptr},
      {"FUNC F(X) (X); $i := 0; WHILE $i < 1000000 DO ($i := F($i + 1)); $i",
       "local function f(x) return x end local i = 0 while i < 1000000 do i = f(i + 1) end return i",
       "function f(x) return x end i = 0 while i < 1000000 do i = f(i + 1) end return i", 1000000, "1000000"},
      {"$l := [" + list + "]; $n := 0; $k := 0; WHILE $k < 1000 DO (FOREACH $l DO $n := $n + $CUR; $k := $k + 1); $n",
       "local l = {" + list + "} local n = 0 for k = 1, 1000 do for _, v in ipairs(l) do n = n + v end end return n",
       "l = {" + list + "} n = 0 k = 0 while k < 1000 do for _, v in ipairs(l) do n = n + v end k = k + 1 end return n",
       1000000, "499500000"},
      {"USE LIST; $l := LIST::NEW(); $i := 0; WHILE $i < 100000 DO (LIST::PUSH($l, $i); $i := $i + 1);"
       "$n := 0; $i := 0; WHILE $i < 100000 DO ($n := $n + LIST::GET($l, $i); $i := $i + 1); $n",
       "local l = {} local i = 0 while i < 100000 do l[#l + 1] = i; i = i + 1 end "
       "local n = 0 i = 0 while i < 100000 do n = n + l[i + 1]; i = i + 1 end return n",
       "l = {} i = 0 while i < 100000 do l[#l + 1] = i; i = i + 1 end "
       "n = 0 i = 0 while i < 100000 do n = n + l[i + 1]; i = i + 1 end return n",
       200000, "4999950000"},
      {"$i := 0; WHILE $i < 1000000 DO ($i := $i + 1); $i",
       "local i = 0 while i < 1000000 do i = i + 1 end return i",
       "i = 0 while i < 1000000 do i = i + 1 end return i", 1000000, "1000000"},
      {"$i := 0; WHILE $i < 1000000 DO $i := $i + 1; $i",
       "local i = 0 while i < 1000000 do i = i + 1 end return i",
       "i = 0 while i < 1000000 do i = i + 1 end return i", 1000000, "1000000"},
      {"FUNC F(X) (X); $i := 0; WHILE $i < 1000000 DO $i := F($i + 1); $i",
       "local function f(x) return x end local i = 0 while i < 1000000 do i = f(i + 1) end return i",
       "function f(x) return x end i = 0 while i < 1000000 do i = f(i + 1) end return i", 1000000, "1000000"},
      {"$l := [" + list + "]; $n := 0; $k := 0; WHILE $k < 1000 DO (FOREACH $l DO ($n := $n + $CUR); $k := $k + 1); $n",
       "local l = {" + list + "} local n = 0 for k = 1, 1000 do for _, v in ipairs(l) do n = n + v end end return n",
       "l = {" + list + "} n = 0 k = 0 while k < 1000 do for _, v in ipairs(l) do n = n + v end k = k + 1 end return n",
       1000000, "499500000"},
      {"$t := ''; $i := 0; WHILE $i < 1000000 DO ($t := 'k' + $i + 'x'; $i := $i + 1); $t",
       "local t = '' local i = 0 while i < 1000000 do t = 'k' .. i .. 'x'; i = i + 1 end return t",
       "t = ''; i = 0 while i < 1000000 do t = 'k' .. i .. 'x'; i = i + 1 end return t", 1000000, "k999999x"},
      {"$i := 0; WHILE $i < 1000000 DO IF $i < 500000 THEN $i := $i + 1 ELSE $i := $i + 2; $i",
       "local i = 0 while i < 1000000 do if i < 500000 then i = i + 1 else i = i + 2 end end return i",
       "i = 0 while i < 1000000 do if i < 500000 then i = i + 1 else i = i + 2 end end return i", 750000, "1000000"},
      {"$i := 0; $s := 0; WHILE $i < 1000000 DO ($i := $i + 1; IF $i > 500000 THEN $s := $s + 2 ELSE $s := $s + 1); $s",
       "local i, s = 0, 0 while i < 1000000 do i = i + 1; if i > 500000 then s = s + 2 else s = s + 1 end end return s",
       "i = 0; s = 0 while i < 1000000 do i = i + 1; if i > 500000 then s = s + 2 else s = s + 1 end end return s",
       1000000, "1500000"},
      {"$l := [1, 2, 3]; $n := 0; $k := 0; WHILE $k < 300000 DO (FOREACH $l DO $n := $n + $CUR; $k := $k + 1); $n",
       "local l = {1, 2, 3} local n = 0 for k = 1, 300000 do for _, v in ipairs(l) do n = n + v end end return n",
       "l = {1, 2, 3} n = 0 k = 0 while k < 300000 do for _, v in ipairs(l) do n = n + v end k = k + 1 end return n",
       900000, "1800000"},
      {"$i := 0; $s := 0; WHILE $i < 1000000 DO IF $i < 500000 THEN ($i := $i + 1; $s := $s + 1) ELSE ($i := $i + 2; $s := $s + 2); $s",
       "local i, s = 0, 0 while i < 1000000 do if i < 500000 then i = i + 1; s = s + 1 else i = i + 2; s = s + 2 end end return s",
       "i = 0; s = 0 while i < 1000000 do if i < 500000 then i = i + 1; s = s + 1 else i = i + 2; s = s + 2 end end return s",
       750000, "1000000"},
      {"FUNC F(X) (X * 2); $l := [" + list + "]; $n := 0; $k := 0; WHILE $k < 1000 DO (FOREACH $l DO $n := $n + F($CUR); $k := $k + 1); $n",
       "local function f(x) return x * 2 end local l = {" + list + "} local n = 0 "
       "for k = 1, 1000 do for _, v in ipairs(l) do n = n + f(v) end end return n",
       "function f(x) return x * 2 end l = {" + list + "} n = 0 k = 0 "
       "while k < 1000 do for _, v in ipairs(l) do n = n + f(v) end k = k + 1 end return n",
       1000000, "999000000"},
  };
  return loops[which];
}

void CheckSum(double sum) {
  if (sum != kExpectedSum) throw std::runtime_error("the loop computed a wrong sum");
}

void LoopAgainstLua(benchmark::State& state, const char* lua_text) {
  auto root = CreateScriptContext();
  TFunctionParser parser;
  TValuePtr<> tree = parser.Parse(root.get(), kScriptLoop);
  TLua lua;
  const int chunk = lua.Load(lua_text);
  bench::Alternate(
      state, 5,
      [&] {
        TValuePtr<> result = tree->Evaluate(root.get());
        CheckSum(static_cast<double>(ScriptValueFloat(result.get())));
        return kIterations;
      },
      [&] {
        CheckSum(lua.Run(chunk));
        return kIterations;
      });
  lua.Unref(chunk);
}

void BM_ScriptLoop_vs_LuaLocals(benchmark::State& state) { LoopAgainstLua(state, kLuaLocalLoop); }
void BM_ScriptLoop_vs_LuaGlobals(benchmark::State& state) { LoopAgainstLua(state, kLuaGlobalLoop); }

// The answer of a loop: its text, or its length when the case gives no text (a grown string).
void CheckAnswer(const TLoopCase& loop, const std::string& answer) {
  const bool ok = loop.expected != nullptr ? answer == loop.expected
                                           : answer.size() == static_cast<size_t>(loop.steps);
  if (!ok) throw std::runtime_error("the loop gave a wrong answer: " + answer.substr(0, 40));
}

void CaseAgainstLua(benchmark::State& state, const TLoopCase& loop, bool lua_locals) {
  auto root = CreateScriptContext();
  TFunctionParser parser;
  TValuePtr<> tree = parser.Parse(root.get(), loop.script);
  TLua lua;
  const int chunk = lua.Load(lua_locals ? loop.lua_locals : loop.lua_globals);
  bench::Alternate(
      state, 5,
      [&] {
        TValuePtr<> result = tree->Evaluate(root.get());
        CheckAnswer(loop, ScriptValueText(result.get()));
        return loop.steps;
      },
      [&] {
        CheckAnswer(loop, lua.RunText(chunk));
        return loop.steps;
      });
  lua.Unref(chunk);
}

void BM_Sum_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kSum), true); }
void BM_Sum_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kSum), false); }
void BM_Concat_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kConcat), true); }
void BM_Concat_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kConcat), false); }
void BM_Grow_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kGrow), true); }
void BM_Grow_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kGrow), false); }
void BM_Calls_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCalls), true); }
void BM_Calls_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCalls), false); }
void BM_ListWalk_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kListWalk), true); }
void BM_ListWalk_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kListWalk), false); }
void BM_AppendIndex_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kAppendIndex), true); }
void BM_AppendIndex_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kAppendIndex), false); }
void BM_Count_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCount), true); }
void BM_Count_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCount), false); }
void BM_CountBare_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCountBare), true); }
void BM_CountBare_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCountBare), false); }
void BM_CallsBare_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCallsBare), true); }
void BM_CallsBare_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kCallsBare), false); }
void BM_ListWalkParens_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kListWalkParens), true); }
void BM_ListWalkParens_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kListWalkParens), false); }
void BM_NumberConcat_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kNumberConcat), true); }
void BM_NumberConcat_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kNumberConcat), false); }
void BM_IfBare_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kIfBare), true); }
void BM_IfBare_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kIfBare), false); }
void BM_IfInBlock_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kIfInBlock), true); }
void BM_IfInBlock_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kIfInBlock), false); }
void BM_ShortWalks_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kShortWalks), true); }
void BM_ShortWalks_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kShortWalks), false); }
void BM_IfBlocks_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kIfBlocks), true); }
void BM_IfBlocks_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kIfBlocks), false); }
void BM_WalkCalls_vs_LuaLocals(benchmark::State& state) { CaseAgainstLua(state, Loop(kWalkCalls), true); }
void BM_WalkCalls_vs_LuaGlobals(benchmark::State& state) { CaseAgainstLua(state, Loop(kWalkCalls), false); }

// 10,000 statements of assignments, conditions and calls, in both languages.
void BM_Parse_vs_LuaCompile(benchmark::State& state) {
  constexpr int kStatements = 10000;
  std::string script = "FUNC G(A, B) (A * B - 1);";
  std::string lua_text = "local function g(a, b) return a * b - 1 end local x = 0 ";
  for (int i = 0; i < kStatements; ++i) {
    const std::string n = std::to_string(i);
    script += "$x := G($x, " + n + ") + 2 * (" + n + " - 1); IF $x > " + n + " THEN $x := 0 ELSE $x := 1;";
    lua_text += "x = g(x, " + n + ") + 2 * (" + n + " - 1) if x > " + n + " then x = 0 else x = 1 end ";
  }
  auto root = CreateScriptContext();
  TLua lua;
  bench::Alternate(
      state, 7,
      [&] {
        TFunctionParser parser;
        TValuePtr<> tree = parser.Parse(root.get(), script);
        bench::Keep(tree.get());
        return kStatements;
      },
      [&] {
        // The compiled chunk is freed too, as our side frees its tree.
        lua.Unref(lua.Load(lua_text));
        lua.Collect();
        return kStatements;
      });
}

// One small script from nothing, kRuns times.
constexpr int kRuns = 2000;
const char* const kSmallScript = "$a := 2; $b := 3; IF $a < $b THEN $a * $b + 1 ELSE 0";
const char* const kSmallLua = "local a, b = 2, 3 if a < b then return a * b + 1 else return 0 end";

template <class MakeContext>
void FreshRunAgainstLua(benchmark::State& state, MakeContext make_context) {
  bench::Alternate(
      state, 7,
      [&] {
        for (int i = 0; i < kRuns; ++i) {
          std::unique_ptr<TContext> context = make_context();
          TFunctionParser parser;
          TValuePtr<> tree = parser.Parse(context.get(), kSmallScript);
          TValuePtr<> result = ExecuteScript(context.get(), tree.get(), kSmallScript);
          if (ScriptValueFloat(result.get()) != 7) throw std::runtime_error("the script gave a wrong answer");
        }
        return kRuns;
      },
      [&] {
        for (int i = 0; i < kRuns; ++i) {
          TLua lua;
          const int chunk = lua.Load(kSmallLua);
          if (lua.Run(chunk) != 7) throw std::runtime_error("the chunk gave a wrong answer");
        }
        return kRuns;
      });
}

void BM_FactoryRun_vs_LuaFreshState(benchmark::State& state) {
  FreshRunAgainstLua(state, [] { return CreateScriptContext(); });
}
void BM_ScriptFunctionalRun_vs_LuaFreshState(benchmark::State& state) {
  FreshRunAgainstLua(state, [] { return CreateInFuncScriptContext(); });
}

BENCHMARK(BM_ScriptLoop_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoop_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Concat_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Concat_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grow_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grow_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calls_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calls_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWalk_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWalk_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendIndex_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendIndex_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountBare_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountBare_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallsBare_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallsBare_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWalkParens_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWalkParens_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberConcat_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberConcat_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfBare_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfBare_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfInBlock_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfInBlock_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortWalks_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortWalks_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfBlocks_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfBlocks_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkCalls_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkCalls_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_vs_LuaCompile)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactoryRun_vs_LuaFreshState)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFunctionalRun_vs_LuaFreshState)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
