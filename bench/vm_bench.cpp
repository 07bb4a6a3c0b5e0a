// vm_bench.cpp: a loop-heavy compiled script (a counted loop with arithmetic, a condition, a
// string append and a call) run by the interpreter, against the same work in Lua 5.4 in the same
// run. Quote the ratio of the two times per loop pass, and the interpreter's instructions per
// second (counted as in development mode).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>
#include <string>

#include "compiler.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "storage/loader.h"
#include "support/headless_engine.h"
#include "vm/interpreter.h"
#include "vm/variables.h"
#include "vm/vm.h"

namespace {

constexpr int kPasses = 200000;

const char kScript[] = R"(int i = 0
int sum = 0
str s = ""
*SYSTEM_START
loop 200000
  i += 1
  sum = sum + i * 3 % 7
  if sum % 2 == 0
    sum += 1
  end
  s += "x"
  if @loop_count % 64 == 0
    s = ""
  end
  call add(i)
end
Quit
*add
sum += @arg_int[1]
return
)";

const char kLua[] = R"(
local i, sum, s = 0, 0, ""
local function add(x) sum = sum + x end
for k = 1, 200000 do
  i = i + 1
  sum = sum + i * 3 % 7
  if sum % 2 == 0 then sum = sum + 1 end
  s = s .. "x"
  if k % 64 == 0 then s = "" end
  add(i)
end
return sum
)";

struct ScriptBench {
  std::vector<OutputFile> files;
  ScriptBench() {
    if (!StartHeadlessEngine()) abort();
    ScriptKeyFromText("QALMIR", gEngine.scriptKey);
    ProjectSources sources;
    sources.files["main.qs"] = kScript;
    Diagnostics diags;
    if (!CompileProject(sources, CompileOptions(), &files, &diags)) abort();
    for (const OutputFile& file : files) {
      std::string name = file.name;
      for (char& ch : name)
        if (ch == '/') ch = '\\';
      GetLoaderSources().compilerFiles.push_back({name, file.bytes});
    }
  }
  // Starts the game and runs passes until it quits; returns the instructions executed.
  uint64_t RunOnce(int64_t* sum) {
    gEngine.quitRequested = false;
    gEngine.debugMode = 1;  // counts the instructions
    if (CreateThreadTree() != 0 || StartGame() != 0) abort();
    while (!gEngine.quitRequested) {
      ++gEngine.interpreterPassCount;
      StepThreadTree();
    }
    *sum = GetIntElement(1001, 0);
    return gInterp.executed;
  }
};

void BM_ScriptLoop(benchmark::State& state) {
  static ScriptBench bench;
  uint64_t instructions = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    instructions += bench.RunOnce(&sum);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  state.counters["instructions/s"] =
      benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
  state.counters["sum"] = double(sum);
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond);

void BM_LuaLoop(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_loadstring(lua, kLua) != LUA_OK) abort();
  int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
  int64_t sum = 0;
  for (auto _ : state) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(lua, 0, 1, 0) != LUA_OK) abort();
    sum = lua_tointeger(lua, -1);
    lua_pop(lua, 1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  state.counters["sum"] = double(sum);
  lua_close(lua);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
