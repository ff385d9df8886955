// Lua 5.4 as the peer of the benchmarks that run something in the script language or in a text
// formula: one state with the standard libraries, chunks compiled and kept in its registry, and
// their results read back.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qx::bench {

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
  void SetGlobal(const char* name, double value) {
    lua_pushnumber(state_, value);
    lua_setglobal(state_, name);
  }
  // The chunk's result as text (Lua's own number formatting aside: integers as digits).
  std::string RunText(int ref) {
    Call(ref);
    std::string result;
    if (lua_isinteger(state_, -1) || lua_type(state_, -1) == LUA_TSTRING) result = lua_tostring(state_, -1);
    else if (lua_type(state_, -1) == LUA_TNUMBER) result = std::to_string(static_cast<int64_t>(lua_tonumber(state_, -1)));
    lua_pop(state_, 1);
    return result;
  }
  double Run(int ref) {
    Call(ref);
    const double result = lua_tonumber(state_, -1);
    lua_pop(state_, 1);
    return result;
  }
  bool RunTruth(int ref) {
    Call(ref);
    const bool result = lua_toboolean(state_, -1) != 0;
    lua_pop(state_, 1);
    return result;
  }

private:
  void Call(int ref) {
    lua_rawgeti(state_, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(state_, 0, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(state_, -1));
  }

  lua_State* state_;
};

}  // namespace qx::bench
