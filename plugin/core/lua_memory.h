// Memory limits of the Lua state. Settings and defaults files are data that other people write:
// loading one may take a bounded amount of memory, and the state as a whole has a cap, so that no
// file or script can take the game's memory. A refused allocation is an ordinary Lua error
// ("not enough memory") in the protected call that asked for it.
//
// Limits apply only inside protected calls made through `ProtectedCall`: an allocation the
// plugin's own code makes outside one (a pushed argument, a number converted to text) is never
// refused, since an error there would reach LuaJIT's panic, which ends the process.
#pragma once

#include <cstddef>

#include <lua.hpp>

namespace lua {

// The state's cap, and what loading one data file may add to the memory in use.
inline constexpr std::size_t kStateMemoryCap = std::size_t{512} << 20;
inline constexpr std::size_t kDataFileMemory = std::size_t{64} << 20;

// What a protected call may take.
enum class Budget { kScript, kDataFile };

// Puts the counting allocator in front of the state's own. Called once, right after creation. The
// counts are kept as the allocator's data, where the other functions find them: whatever wraps
// the allocator later (a test's budget) must pass that data on.
void LimitMemory(lua_State* L);

// Closes a state that LimitMemory was given, through its own allocator: only that one gives back
// the runtime's memory pool. The game never closes its state; tests do.
void CloseState(lua_State* L);

// Bytes the state holds now (its allocator's count).
std::size_t MemoryInUse(lua_State* L);

// lua_pcall(L, args, results, 0) with the limits of `budget` in force; writes one line when the
// call ran into the state's cap.
int ProtectedCall(lua_State* L, int args, int results, Budget budget = Budget::kScript);

}  // namespace lua
