// A script loop of 1,000,000 iterations with arithmetic and a call of a script function, run by the
// script language (parsed once, evaluated each round) against the same loop in Lua 5.4 (compiled
// once, run each round), in alternating rounds in this one program. Lua runs the loop twice: with
// local variables as a Lua programmer writes it, and with global variables, which are looked up by
// name as the script's variables are. A second pair reads a script of 10,000 statements and frees
// what it made: our parser and tree against Lua's compiler and a full collection.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/alternate.h"
#include "script/parser/parser.h"
#include "script/system/system_unit.h"

namespace qx {
namespace {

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

std::unique_ptr<TContext> MakeRoot() {
  auto root = std::make_unique<TContext>();
  auto manager = std::make_unique<TFuncUnitMan>();
  manager->AddUnit(std::make_unique<TFuncUnitSystem>());
  TFuncUnitMan* units = manager.get();
  SetUnitManager(root.get(), std::move(manager));
  root->AddParent(units->GetUnit("SYSTEM")->GetContext());
  return root;
}

class TLua {
public:
  TLua() : state_(luaL_newstate()) { luaL_openlibs(state_); }
  ~TLua() { lua_close(state_); }
  TLua(const TLua&) = delete;
  TLua& operator=(const TLua&) = delete;

  // Compiles the chunk and leaves it in the registry; answers its reference.
  int Load(const std::string& text) {
    if (luaL_loadstring(state_, text.c_str()) != LUA_OK) throw std::runtime_error(lua_tostring(state_, -1));
    return luaL_ref(state_, LUA_REGISTRYINDEX);
  }
  void Unref(int ref) { luaL_unref(state_, LUA_REGISTRYINDEX, ref); }
  void Collect() { lua_gc(state_, LUA_GCCOLLECT); }
  double Run(int ref) {
    lua_rawgeti(state_, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(state_, 0, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(state_, -1));
    const double result = lua_tonumber(state_, -1);
    lua_pop(state_, 1);
    return result;
  }

private:
  lua_State* state_;
};

void CheckSum(double sum) {
  if (sum != kExpectedSum) throw std::runtime_error("the loop computed a wrong sum");
}

void LoopAgainstLua(benchmark::State& state, const char* lua_text) {
  auto root = MakeRoot();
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
  auto root = MakeRoot();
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

BENCHMARK(BM_ScriptLoop_vs_LuaLocals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoop_vs_LuaGlobals)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_vs_LuaCompile)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
