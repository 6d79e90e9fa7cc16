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

// The counts of one state, and the limits of the protected call running in it, kept as the data
// of its allocator. Used only by the thread that holds the state (under the script lock), like the
// state itself. Declared here so that a script's protected call, made on every getter, keeps its
// books inline.
struct Ledger {
    lua_Alloc inner = nullptr;
    void* innerData = nullptr;
    std::size_t inUse = 0;
    int depth = 0;            // protected calls in progress
    std::size_t ceiling = 0;  // a data file's limit while one loads, else 0
    bool capReached = false;
    bool inUseByState = true;
};

inline Ledger& LedgerOf(lua_State* L) {
    void* data = nullptr;
    lua_getallocf(L, &data);
    return *static_cast<Ledger*>(data);
}

// The line written when a call ran into the state's cap.
void LogCapReached();

// ProtectedCall within a data file's limit, which a call inside one leaves as it is.
int ProtectedDataFileCall(lua_State* L, int args, int results);

// lua_pcall(L, args, results, 0) with the limits of `budget` in force; writes one line when the
// call ran into the state's cap.
inline int ProtectedCall(lua_State* L, int args, int results, Budget budget = Budget::kScript) {
    if (budget == Budget::kDataFile) return ProtectedDataFileCall(L, args, results);
    Ledger& ledger = LedgerOf(L);
    if (ledger.depth++ == 0) ledger.capReached = false;
    int status = lua_pcall(L, args, results, 0);
    if (--ledger.depth == 0 && ledger.capReached) LogCapReached();
    return status;
}

}  // namespace lua
