/*
 * Prepares a host with an open log for the settings tests and turns UI values into text that they
 * can compare. The runtime folder is remembered between calls, so it is forgotten whenever the
 * host is reset, before Query runs. Show calls itself for elements and members, so it needs a
 * value without cycles.
 */
#include "settings_fixture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "core/lua_host.h"
#include "core/runtime_folder.h"

namespace {

// Another thread makes the attempt because the calling thread may hold the lock itself. It unlocks
// at once and is joined before the answer is pushed, so the probe never keeps the lock.
int LockIsFree(lua_State* L) {
    bool free = false;
    std::thread([&free] {
        if (lua::ScriptLock().try_lock()) {
            free = true;
            lua::ScriptLock().unlock();
        }
    }).join();
    lua_pushboolean(L, free);
    return 1;
}

std::string NumberText(double number) {
    // Handled apart because the library may write NaN with a sign or in another spelling. Other
    // numbers get the shortest text that reads back as the same double, such as 0.5.
    if (std::isnan(number)) return "NaN";
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, end);
}

}  // namespace

void SettingsTest::SetUp() {
    PluginTest::SetUp();
    core::ForgetRuntimeFolder();
    ASSERT_TRUE(Query());
}

void SettingsTest::TearDown() {
    core::ForgetRuntimeFolder();
    PluginTest::TearDown();
}

void SettingsTest::ResetHost() {
    host.Reset();
    core::ForgetRuntimeFolder();
    ASSERT_TRUE(Query());
}

void SettingsTest::DefineLockProbe() {
    lua_pushcfunction(g_lua, &LockIsFree);
    lua_setglobal(g_lua, "lock_is_free");
}

std::string Show(const sim::Value& value) {
    switch (value.kind) {
        case GFxValue::kType_Undefined:
            return "undefined";
        case GFxValue::kType_Null:
            return "null";
        case GFxValue::kType_Bool:
            return value.boolean ? "Boolean true" : "Boolean false";
        case GFxValue::kType_Number:
            return "Number " + NumberText(value.number);
        case GFxValue::kType_String:
            return "String \"" + value.text + "\"";
        case GFxValue::kType_Array: {
            std::string out = "Array [";
            const char* separator = " ";
            for (const auto& element : value.node->elements) {
                out += separator + Show(element);
                separator = ", ";
            }
            return out + (value.node->elements.empty() ? "]" : " ]");
        }
        case GFxValue::kType_Object: {
            // A copy is sorted, since sorting in place would reorder the members of the value
            // being shown.
            auto members = value.node->members;
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::string out = "Object {";
            const char* separator = " ";
            for (const auto& [name, member] : members) {
                out += separator + name + ": " + Show(member);
                separator = ", ";
            }
            return out + (members.empty() ? "}" : " }");
        }
        default:
            return value.Describe();
    }
}
