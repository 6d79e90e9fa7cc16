// Lua values handed to the conversion into UI values (Settings::CopyLuaValue): the fuzzer's bytes
// are a small program that builds tables in g_lua (shared subtables, cycles, long chains; keys of
// every type, numeric strings among them; values of every type, NaN, infinities and strings with
// NUL bytes included) and picks the root to copy into a fresh value of the open menu's movie, or
// into a value that already holds what the host supplied; now and then the copy runs out of
// memory part way. The copy must leave the stack as it found it, the ledger balanced, and (when it
// ran to its end) a UI value that follows the mapping: checked by walking the Lua value and the
// runtime's copy side by side.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/lua_host.h"
#include "fuzz_host.h"
#include "numeric_texts.h"
#include "settings/value_copy.h"

namespace {

constexpr int kMaxOps = 256;
constexpr int kMaxChain = 80;  // longer than the deepest nesting the copy takes
constexpr std::size_t kMaxText = 16;

int Nothing(lua_State*) { return 0; }

// Registry references to a Lua function and to a maker of foreign (FFI) data.
int g_luaFunction = LUA_NOREF;
int g_makeForeign = LUA_NOREF;

void PrepareState() {
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    if (luaL_dostring(g_lua, "return function() return 1 end") != 0) fuzz::Fail("cannot make a Lua function");
    g_luaFunction = luaL_ref(g_lua, LUA_REGISTRYINDEX);
    if (luaL_dostring(g_lua, "local ffi = require('ffi') return function() return ffi.new('int[1]', 7) end") != 0) {
        fuzz::Fail("cannot make foreign data");
    }
    g_makeForeign = luaL_ref(g_lua, LUA_REGISTRYINDEX);
}

// Running out of memory inside the copy: once the copy has entered its protected call (the first
// call the call hook sees), the allocation after `armAfter` more is refused, which LuaJIT raises
// as a memory error there. Refused anywhere else, an allocation would end the process whoever's
// code made it, so the allocator refuses nothing before that call or after the copy.
struct FailingMemory {
    lua_Alloc original = nullptr;
    void* state = nullptr;
    int armAfter = -1;
    int countdown = -1;
    bool refused = false;
} g_memory;

void* Allocate(void*, void* block, std::size_t oldSize, std::size_t newSize) {
    if (newSize > oldSize && g_memory.countdown >= 0 && g_memory.countdown-- == 0) {
        g_memory.refused = true;
        return nullptr;
    }
    return g_memory.original(g_memory.state, block, oldSize, newSize);
}

void ArmOnFirstCall(lua_State*, lua_Debug*) {
    if (g_memory.countdown < 0 && !g_memory.refused) g_memory.countdown = g_memory.armAfter;
}

void StartFailingMemory(lua_State* L, int armAfter) {
    g_memory = {};
    g_memory.original = lua_getallocf(L, &g_memory.state);
    g_memory.armAfter = armAfter;
    // The plugin finds its memory ledger as the allocator's data: it stays that.
    lua_setallocf(L, &Allocate, g_memory.state);
    lua_sethook(L, &ArmOnFirstCall, LUA_MASKCALL, 0);
}

// The state's own allocator back: the state frees its memory only through that one.
void StopFailingMemory(lua_State* L) {
    lua_sethook(L, nullptr, 0, 0);
    lua_setallocf(L, g_memory.original, g_memory.state);
    g_memory.countdown = -1;
}

// Builds values on the stack of L; the tables made so far live in the pool table at `pool`.
class Builder {
public:
    Builder(lua_State* L, FuzzedDataProvider& in, int pool) : L_(L), in_(in), pool_(pool) {}

    int Tables() const { return static_cast<int>(lua_objlen(L_, pool_)); }

    void NewTable() {
        lua_newtable(L_);
        lua_rawseti(L_, pool_, Tables() + 1);
    }

    // A chain of nested tables, each holding the next under a key; the outermost joins the pool.
    void NewChain() {
        int length = in_.ConsumeIntegralInRange(1, kMaxChain);
        lua_newtable(L_);
        lua_pushvalue(L_, -1);
        lua_rawseti(L_, pool_, Tables() + 1);
        for (int i = 0; i < length; ++i) {
            lua_newtable(L_);
            lua_pushvalue(L_, -1);
            lua_rawseti(L_, -3, in_.ConsumeBool() ? 1 : 2);
            lua_remove(L_, -2);
        }
        lua_pop(L_, 1);
    }

    void PushTable() {
        if (Tables() == 0) NewTable();
        lua_rawgeti(L_, pool_, in_.ConsumeIntegralInRange(1, Tables()));
    }

    void PushText() {
        std::string text = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange<std::size_t>(0, kMaxText));
        lua_pushlstring(L_, text.data(), text.size());
    }

    void PushNumber() {
        static const double kSpecial[] = {
            0.0,  -0.0,  1.0,     2.0,      3.0,       -1.0, 0.5,          2.5,
            1e15, 1e300, -1e-300, INFINITY, -INFINITY, NAN,  4294967296.0, 9007199254740993.0};
        switch (in_.ConsumeIntegralInRange(0, 2)) {
            case 0:
                lua_pushnumber(L_, in_.PickValueInArray(kSpecial));
                break;
            case 1:
                lua_pushinteger(L_, in_.ConsumeIntegralInRange(-2, 12));
                break;
            default: {
                std::uint64_t bits = in_.ConsumeIntegral<std::uint64_t>();
                double number;
                std::memcpy(&number, &bits, sizeof number);
                lua_pushnumber(L_, number);
                break;
            }
        }
    }

    void PushNumericText() {
        std::string_view text = in_.PickValueInArray(fuzz::kNumericTexts);
        lua_pushlstring(L_, text.data(), text.size());
    }

    void PushForeign() {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, g_makeForeign);
        lua_call(L_, 0, 1);
    }

    // A value of any type.
    void PushValue() {
        switch (in_.ConsumeIntegralInRange(0, 12)) {
            case 0:
                lua_pushnil(L_);
                break;
            case 1:
                lua_pushboolean(L_, in_.ConsumeBool());
                break;
            case 2:
                PushNumber();
                break;
            case 3:
                PushText();
                break;
            case 4:
                PushNumericText();
                break;
            case 5:
                PushTable();
                break;
            case 6:
                lua_pushcfunction(L_, &Nothing);
                break;
            case 7:
                lua_rawgeti(L_, LUA_REGISTRYINDEX, g_luaFunction);
                break;
            case 8:
                lua_newuserdata(L_, 8);
                break;
            case 9:
                lua_pushlightuserdata(L_, &g_luaFunction);
                break;
            case 10:
                lua_newthread(L_);
                break;
            case 11:
                PushForeign();
                break;
            default:
                PushTable();
                break;
        }
    }

    // A key of any type a table takes; false when the value drawn cannot be a key (nil, NaN).
    bool PushKey() {
        switch (in_.ConsumeIntegralInRange(0, 8)) {
            case 0:
            case 1:
                lua_pushinteger(L_, in_.ConsumeIntegralInRange(1, 6));
                break;
            case 2:
                PushNumericText();
                break;
            case 3:
                PushText();
                break;
            case 4:
                lua_pushboolean(L_, in_.ConsumeBool());
                break;
            case 5:
                PushTable();
                break;
            default:
                PushValue();
                break;
        }
        bool usable = !lua_isnil(L_, -1) && !(lua_type(L_, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L_, -1)));
        if (!usable) lua_pop(L_, 1);
        return usable;
    }

    // t[key] = value, or t[#t + 1] = value, for a table of the pool.
    void Store(bool append) {
        PushTable();
        int table = lua_gettop(L_);
        if (append) {
            PushValue();
            if (!lua_isnil(L_, -1)) lua_rawseti(L_, table, static_cast<int>(lua_objlen(L_, table)) + 1);
        } else if (PushKey()) {
            PushValue();
            lua_rawset(L_, table);
        }
        lua_settop(L_, table - 1);
    }

    void Run() {
        for (int op = 0; op < kMaxOps && in_.remaining_bytes() > 0; ++op) {
            switch (in_.ConsumeIntegralInRange(0, 5)) {
                case 0:
                    NewTable();
                    break;
                case 1:
                    NewChain();
                    break;
                case 2:
                case 3:
                    Store(true);
                    break;
                default:
                    Store(false);
                    break;
            }
        }
    }

private:
    lua_State* L_;
    FuzzedDataProvider& in_;
    int pool_;
};

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string TextOf(lua_State* L, int index) {
    lua_pushvalue(L, index);
    std::string text = lua_tostring(L, -1);  // up to the first NUL, as the runtime reads it
    lua_pop(L, 1);
    return text;
}

// Walks a Lua value and its copy side by side, with the rules of the conversion: member numbers
// become their text, tables already being copied further out and tables nested deeper than the
// limit are left out, keys that have no text (Booleans, tables, ...) give no member, and a value
// that cannot be copied leaves its destination as it was.
class Checker {
public:
    explicit Checker(lua_State* L) : L_(L) {}

    void Check(int index, const sim::Value& got, bool member, const sim::Value& before) {
        switch (lua_type(L_, index)) {
            case LUA_TNIL:
                Expect(got.kind == GFxValue::kType_Null, "nil did not become null");
                break;
            case LUA_TBOOLEAN:
                Expect(got.kind == GFxValue::kType_Bool && got.boolean == (lua_toboolean(L_, index) != 0),
                       "a boolean did not keep its truth");
                break;
            case LUA_TNUMBER:
                if (member) {
                    Expect(got.kind == GFxValue::kType_String && got.text == TextOf(L_, index),
                           "a member's number did not become its text");
                } else {
                    Expect(got.kind == GFxValue::kType_Number && SameNumber(got.number, lua_tonumber(L_, index)),
                           "a number did not keep its value");
                }
                break;
            case LUA_TSTRING:
                Expect(got.kind == GFxValue::kType_String && got.text == lua_tostring(L_, index),
                       "a string did not become its text up to the first NUL");
                break;
            case LUA_TTABLE:
                CheckTable(index, got, before);
                break;
            default:
                Expect(Same(got, before), "a value that cannot be copied changed its destination");
                break;
        }
    }

private:
    static bool Same(const sim::Value& a, const sim::Value& b) {
        return a.kind == b.kind && a.node == b.node && a.text == b.text && a.boolean == b.boolean &&
               SameNumber(a.number, b.number);
    }

    void Expect(bool ok, const char* what) {
        if (!ok) fuzz::Fail(what);
    }

    bool IsArray(int table) {
        lua_Number expected = 1;
        lua_pushnil(L_);
        while (lua_next(L_, table)) {
            bool inOrder = lua_isnumber(L_, -2) && lua_tonumber(L_, -2) == expected;
            lua_pop(L_, inOrder ? 1 : 2);
            if (!inOrder) return false;
            ++expected;
        }
        return true;
    }

    void CheckTable(int index, const sim::Value& got, const sim::Value& before) {
        const void* identity = lua_topointer(L_, index);
        bool open = std::find(open_.begin(), open_.end(), identity) != open_.end();
        if (open || open_.size() == Settings::kMaxTableDepth) {
            Expect(Same(got, before), "a table that contains itself or lies too deep was copied");
            return;
        }
        lua_checkstack(L_, 8);
        int table = lua_absindex_(index);
        open_.push_back(identity);
        if (IsArray(table)) {
            CheckArray(table, got);
        } else {
            CheckObject(table, got);
        }
        open_.pop_back();
    }

    void CheckArray(int table, const sim::Value& got) {
        Expect(got.kind == GFxValue::kType_Array && got.node, "a table with the keys 1..n did not become an Array");
        std::size_t i = 0;
        lua_pushnil(L_);
        while (lua_next(L_, table)) {
            Expect(i < got.node->elements.size(), "an Array lacks elements");
            Check(lua_gettop(L_), got.node->elements[i++], false, sim::Value{});
            lua_pop(L_, 1);
        }
        Expect(i == got.node->elements.size(), "an Array has more elements than its table");
    }

    // The member name of a key, or false for a key without text.
    bool Name(int key, std::string* name) {
        int type = lua_type(L_, key);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
        *name = TextOf(L_, key);
        return true;
    }

    // A name that several keys share (they differ after a NUL byte) holds the last one's value, in
    // the place of the first.
    void CheckObject(int table, const sim::Value& got) {
        Expect(got.kind == GFxValue::kType_Object && got.node, "a table with other keys did not become an Object");
        std::vector<std::string> order;
        std::map<std::string, int> last;
        int entry = 0;
        std::string name;
        lua_pushnil(L_);
        while (lua_next(L_, table)) {
            if (Name(lua_gettop(L_) - 1, &name)) {
                if (!last.count(name)) order.push_back(name);
                last[name] = entry;
            }
            ++entry;
            lua_pop(L_, 1);
        }
        const auto& members = got.node->members;
        Expect(members.size() == order.size(), "an Object has another number of members than its table has names");
        for (std::size_t i = 0; i < order.size(); ++i) Expect(members[i].first == order[i], "members are out of order");
        entry = 0;
        lua_pushnil(L_);
        while (lua_next(L_, table)) {
            if (Name(lua_gettop(L_) - 1, &name) && last[name] == entry) {
                const sim::Value* member = got.node->Member(name);
                Expect(member != nullptr, "an Object lacks a member");
                Check(lua_gettop(L_), *member, true, sim::Value{});
            }
            ++entry;
            lua_pop(L_, 1);
        }
    }

    int lua_absindex_(int index) { return index > 0 ? index : lua_gettop(L_) + index + 1; }

    lua_State* L_;
    std::vector<const void*> open_;
};

// What the host put in the destination before the copy.
sim::Value HostValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return sim::Value::Undefined();
        case 1:
            return sim::Value::Number(7);
        case 2:
            return sim::Value::String("host");
        default:
            return sim::Value::Of(sim::Ui().NewObject(fuzz::Menu()));
    }
}

// A copy that ran out of memory is only checked for what it leaves behind.
void CopyAndCheck(lua_State* L, const sim::Value& before, int failAfter) {
    GFxValue dst{};
    sim::Ui().Export(before, fuzz::Menu(), &dst);
    int top = lua_gettop(L);
    if (failAfter >= 0) StartFailingMemory(L, failAfter);
    Settings::CopyLuaValue(L, &fuzz::Menu()->view, &dst);
    if (failAfter >= 0) StopFailingMemory(L);
    if (lua_gettop(L) != top) fuzz::Fail("CopyLuaValue changed the height of the stack");
    sim::Value got = sim::Ui().Import(dst);
    if (top == 0) {
        if (got.kind != GFxValue::kType_Undefined) fuzz::Fail("an empty stack did not give undefined");
    } else if (failAfter < 0 || !g_memory.refused) {
        Checker(L).Check(top, got, false, before);
    }
    sim::Ui().Release(&dst);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Start({}, &PrepareState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    sim::Value before = HostValue(in);
    bool emptyStack = in.ConsumeIntegralInRange(0, 15) == 0;
    int failAfter = in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegralInRange(0, 32) : -1;
    {
        lua::ScriptLockGuard lock(lua::ScriptLock());
        lua::StackGuard guard(g_lua);
        lua_newtable(g_lua);
        Builder builder(g_lua, in, lua_gettop(g_lua));
        builder.Run();
        lua_State* L = g_lua;
        if (emptyStack) {
            L = lua_newthread(g_lua);
        } else {
            builder.PushValue();
        }
        CopyAndCheck(L, before, failAfter);
    }
    fuzz::EndInput();
    return 0;
}
