#include "value_copy.h"

#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "core/lua_memory.h"
#include "core/ui.h"
#include "os.h"

namespace Settings {
namespace {

// Stack slots one table level holds while it is walked: key, value and a key's text.
constexpr int kSlotsPerLevel = 3;

// Room for the text of a whole number below 10^14: a sign, 14 digits and the NUL.
constexpr int kNumberText = 16;

// The state of one copy of a table tree. It lives in the frame that starts the protected copy,
// outside it: a Lua error (only a memory error, or a script's finalizer run by a collection, can
// raise here) leaves the protected frames without running destructors when LuaJIT unwinds on its
// own, as in the Windows build. So the protected frames own nothing; the values being filled are
// owned here and released when the copy ends, however it ends.
struct TableCopy {
    TableCopy(GFxMovieView* movie, GFxValue* dst) : movie(movie), dst(dst) {}

    GFxMovieView* movie;
    GFxValue* dst;                                // the outermost table's destination
    std::size_t values = 0;                       // elements and members made so far
    bool cut = false;                             // stopped at kMaxCopiedValues
    int depth = 0;                                // tables being copied
    const void* open[kMaxTableDepth] = {};        // those tables, outermost first
    ui::ScopedValue fresh[kMaxTableDepth];        // per level, the element or member being filled
    char keyText[kMaxTableDepth][kNumberText];    // per level, the text of a number key
    char valueText[kMaxTableDepth][kNumberText];  // per level, the text of a number value
};

// The text that lua_tolstring gives a whole number below 10^14 in size ("%.14g" writes such a
// number as its digits), written into `text`; null for every other number (negative zero, a
// fraction, a larger one), which is left to the runtime. A member's number name or value would
// otherwise become a new Lua string, which costs more than the rest of the member's copy.
const char* WholeNumberText(lua_Number number, char (&text)[kNumberText]) {
    if (!(number > -1e14 && number < 1e14) || number != static_cast<lua_Number>(static_cast<std::int64_t>(number)) ||
        (number == 0 && std::signbit(number))) {
        return nullptr;
    }
    std::int64_t whole = static_cast<std::int64_t>(number);
    std::uint64_t digits = whole < 0 ? static_cast<std::uint64_t>(-whole) : static_cast<std::uint64_t>(whole);
    char* at = text + kNumberText;
    *--at = '\0';
    do {
        *--at = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    if (whole < 0) *--at = '-';
    return at;
}

void CopyValueAt(lua_State* L, TableCopy& copy, int index, GFxValue* dst);

// Counts one more element or member; false once the copy has made as many as it may.
bool RoomForValue(TableCopy& copy) {
    if (copy.values == kMaxCopiedValues) copy.cut = true;
    if (copy.cut) return false;
    ++copy.values;
    return true;
}

// Values other than tables, of lua_type `type`. None of these reads can raise.
void CopyScalar(lua_State* L, int index, int type, GFxValue* dst) {
    switch (type) {
        case LUA_TNIL:
            ui::SetNull(*dst);
            break;
        case LUA_TBOOLEAN:
            ui::SetBool(*dst, lua_toboolean(L, index) != 0);
            break;
        case LUA_TNUMBER:
            ui::SetNumber(*dst, lua_tonumber(L, index));
            break;
        // Text up to the first NUL byte: the runtime reads a C string.
        case LUA_TSTRING:
            ui::SetStringRef(*dst, lua_tostring(L, index));
            break;
        case LUA_TLIGHTUSERDATA:
            os::WriteStdout("Cannot copy light user data");
            break;
        case LUA_TFUNCTION:
            os::WriteStdout("Cannot copy function");
            break;
        case LUA_TUSERDATA:
            os::WriteStdout("Cannot copy userdata");
            break;
        case LUA_TTHREAD:
            os::WriteStdout("Cannot copy thread");
            break;
        default:
            break;  // the runtime's foreign data
    }
}

// Whether the walk of the table at `table` yields exactly the keys 1, 2, 3, ... (numeric strings
// included); an empty table does.
bool IsArray(lua_State* L, int table) {
    lua_Number expected = 1;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        bool inOrder = lua_isnumber(L, -2) && lua_tonumber(L, -2) == expected;
        lua_pop(L, inOrder ? 1 : 2);
        if (!inOrder) return false;
        ++expected;
    }
    return true;
}

void CopyArray(lua_State* L, TableCopy& copy, int table, GFxValue* dst, GFxValue* element) {
    ui::CreateArray(copy.movie, dst);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (!RoomForValue(copy)) return;
        CopyValueAt(L, copy, lua_gettop(L), element);
        ui::PushBack(*dst, *element);
        ui::Release(*element);
        lua_pop(L, 1);
    }
}

// The member name of the key at `key`, or null for a key with no text (a Boolean, a table...).
// A number key that WholeNumberText cannot write is converted on a copy pushed above it: the key
// itself stays a number, since the walk goes on from it, and the copy keeps the text alive until
// the member is set.
const char* MemberName(lua_State* L, int key, char (&text)[kNumberText]) {
    switch (lua_type(L, key)) {
        case LUA_TSTRING:
            return lua_tostring(L, key);
        case LUA_TNUMBER:
            if (const char* whole = WholeNumberText(lua_tonumber(L, key), text)) return whole;
            lua_pushvalue(L, key);
            return lua_tostring(L, -1);
        default:
            return nullptr;
    }
}

void CopyObject(lua_State* L, TableCopy& copy, int table, GFxValue* dst, GFxValue* member) {
    ui::CreateObject(copy.movie, dst);
    char(&keyText)[kNumberText] = copy.keyText[copy.depth - 1];
    char(&valueText)[kNumberText] = copy.valueText[copy.depth - 1];
    lua_pushnil(L);
    while (lua_next(L, table)) {
        int value = lua_gettop(L);
        if (!RoomForValue(copy)) return;
        if (const char* name = MemberName(L, value - 1, keyText)) {
            // A member's number value arrives as its text: written here, or converted in its slot.
            const char* whole = nullptr;
            if (lua_type(L, value) == LUA_TNUMBER) {
                whole = WholeNumberText(lua_tonumber(L, value), valueText);
                if (!whole) lua_tolstring(L, value, nullptr);
            }
            if (whole) {
                ui::SetStringRef(*member, whole);
            } else {
                CopyValueAt(L, copy, value, member);
            }
            ui::SetMember(*dst, name, *member);
            ui::Release(*member);
        }
        lua_settop(L, value - 1);
    }
}

bool IsOpen(const TableCopy& copy, const void* table) {
    for (int i = 0; i < copy.depth; ++i) {
        if (copy.open[i] == table) return true;
    }
    return false;
}

// A table already being copied further out (a cycle), or one past the depth limit, is left out
// like a value that cannot be copied.
void CopyTableAt(lua_State* L, TableCopy& copy, int table, GFxValue* dst) {
    if (copy.depth == kMaxTableDepth || !lua_checkstack(L, kSlotsPerLevel)) {
        os::WriteStdout("Cannot copy table nested too deeply");
        return;
    }
    const void* identity = lua_topointer(L, table);
    if (IsOpen(copy, identity)) {
        os::WriteStdout("Cannot copy table that contains itself");
        return;
    }
    GFxValue* inner = copy.fresh[copy.depth].get();
    copy.open[copy.depth++] = identity;
    if (IsArray(L, table)) {
        CopyArray(L, copy, table, dst, inner);
    } else {
        CopyObject(L, copy, table, dst, inner);
    }
    --copy.depth;
}

void CopyValueAt(lua_State* L, TableCopy& copy, int index, GFxValue* dst) {
    int type = lua_type(L, index);
    if (type == LUA_TTABLE) {
        CopyTableAt(L, copy, index, dst);
    } else {
        CopyScalar(L, index, type, dst);
    }
}

// The protected body: the table is argument 1, the TableCopy argument 2.
int CopyTableProtected(lua_State* L) {
    auto* copy = static_cast<TableCopy*>(lua_touserdata(L, 2));
    CopyTableAt(L, *copy, 1, copy->dst);
    return 0;
}

}  // namespace

bool CopyLuaValue(lua_State* L, GFxMovieView* movie, GFxValue* dst) {
    return CopyLuaValueOfType(L, lua_gettop(L) == 0 ? LUA_TNONE : lua_type(L, -1), movie, dst);
}

bool CopyLuaValueOfType(lua_State* L, int type, GFxMovieView* movie, GFxValue* dst) {
    if (type == LUA_TNONE) {
        ui::SetUndefined(*dst);
    } else if (type == LUA_TTABLE) {
        return CopyLuaTable(L, movie, dst);
    } else {
        CopyScalar(L, -1, type, dst);
    }
    return true;
}

bool CopyLuaTable(lua_State* L, GFxMovieView* movie, GFxValue* dst) {
    if (!lua_checkstack(L, 3)) {
        os::WriteStdout("Cannot copy table nested too deeply");
        return true;
    }
    TableCopy copy(movie, dst);
    lua_pushcfunction(L, &CopyTableProtected);
    lua_pushvalue(L, -2);
    lua_pushlightuserdata(L, &copy);
    if (lua::ProtectedCall(L, 2, 0) != 0) {
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        LOG_ERROR("Copy of a table stopped: %s", text ? text : "(null)");
        lua_pop(L, 1);
    }
    if (!copy.cut) return true;
    LOG_ERROR("Copy of a table stopped: more than %zu values", kMaxCopiedValues);
    ui::SetNull(*dst);
    return false;
}

}  // namespace Settings
