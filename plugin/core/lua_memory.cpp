/*
 * Counts the bytes each Lua state holds and refuses growth past its limits. LimitMemory puts
 * Allocate in front of the state's allocator with a ledger as its data; protected calls set the
 * depth and ceiling there, and Allocate reads them whenever a block grows.
 */
#include "lua_memory.h"

#include <deque>
#include <mutex>

#include "log.h"

namespace lua {
namespace {

// Ledgers live as long as the process; one of a closed state serves the next state.
std::mutex g_ledgersLock;
// A deque, because states keep pointers to their ledgers and emplace_back at its end moves no
// element.
std::deque<Ledger> g_ledgers;

// With 500 MB in use, growth of 12 MB passes and one byte more is refused. Only the cap sets the
// flag; a refusal at a data file's ceiling writes no cap line.
bool Refused(Ledger& ledger, std::size_t growth) {
    if (ledger.depth == 0) return false;
    if (ledger.inUse + growth > kStateMemoryCap) {
        ledger.capReached = true;
        return true;
    }
    return ledger.ceiling != 0 && ledger.inUse + growth > ledger.ceiling;
}

void* Allocate(void* data, void* block, std::size_t oldSize, std::size_t newSize) {
    auto& ledger = *static_cast<Ledger*>(data);
    if (newSize > oldSize && Refused(ledger, newSize - oldSize)) return nullptr;
    void* result = ledger.inner(ledger.innerData, block, oldSize, newSize);
    // A failed growth leaves the old block and the count as they were; a free returns null but
    // still counts.
    if (result != nullptr || newSize == 0) ledger.inUse = ledger.inUse - oldSize + newSize;
    return result;
}

}  // namespace

void LimitMemory(lua_State* L) {
    Ledger* ledger = nullptr;
    {
        std::lock_guard lock(g_ledgersLock);
        for (Ledger& spare : g_ledgers) {
            if (!spare.inUseByState) {
                spare = Ledger{};
                ledger = &spare;
                break;
            }
        }
        if (!ledger) ledger = &g_ledgers.emplace_back();
    }
    ledger->inner = lua_getallocf(L, &ledger->innerData);
    // Lua gives whole kilobytes and the remainder apart: 3 and 200 make 3272 bytes. Starting from
    // zero, later frees of these blocks would wrap the count.
    ledger->inUse = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
                    static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
    lua_setallocf(L, &Allocate, ledger);
}

void CloseState(lua_State* L) {
    Ledger& ledger = LedgerOf(L);
    lua_setallocf(L, ledger.inner, ledger.innerData);
    lua_close(L);
    std::lock_guard lock(g_ledgersLock);
    ledger.inUseByState = false;
}

std::size_t MemoryInUse(lua_State* L) { return LedgerOf(L).inUse; }

void LogCapReached() {
    LOG_ERROR("The scripts reached their memory cap of %zu MB: a script call failed", kStateMemoryCap >> 20);
}

int ProtectedDataFileCall(lua_State* L, int args, int results) {
    Ledger& ledger = LedgerOf(L);
    std::size_t outerCeiling = ledger.ceiling;
    // With 100 MB in use the ceiling becomes 164 MB. The call below uses the default budget, so it
    // does not come back here.
    if (outerCeiling == 0) ledger.ceiling = ledger.inUse + kDataFileMemory;
    int status = ProtectedCall(L, args, results);
    ledger.ceiling = outerCeiling;
    return status;
}

}  // namespace lua
