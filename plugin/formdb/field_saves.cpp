/*
 * Carries form fields between the Lua store and the co-save. Saving asks Lua for two tables, one
 * of fields by name and one of base numbers, walks them into a FieldRecordWriter and writes its
 * finished records. Loading parses each record, maps its form IDs to the current ones and sets the
 * fields back one call at a time. Both use the shared g_lua under the script lock, and each
 * callback runs inside Guarded, so that an exception ends in a log line.
 */
#include "field_saves.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "core/host.h"
#include "core/log.h"
#include "core/lua_host.h"
#include "field_records.h"

namespace FormDB {
namespace {

constexpr const char* kClear = "Form_Clear";
constexpr const char* kLayout = "Form_Layout";
constexpr const char* kSetVal = "Form_SetVal";

// Runs one callback's work; nothing it throws reaches the host.
template <class Work>
void Guarded(const char* what, Work work) {
    try {
        work();
    } catch (const std::exception& e) {
        LOG_ERROR("Form fields: %s failed: %s", what, e.what());
    } catch (...) {
        LOG_ERROR("Form fields: %s failed", what);
    }
}

// The value of a field as the record keeps it; false for what the store never holds.
bool FieldValue(lua_State* L, int index, FieldKind* kind, std::int32_t* value) {
    switch (lua_type(L, index)) {
        // lua_toboolean answers exactly 0 or 1, the two values ParseFieldRecord accepts for a
        // Bool.
        case LUA_TBOOLEAN:
            *kind = FieldKind::kBool;
            *value = lua_toboolean(L, index);
            return true;
        case LUA_TNUMBER: {
            const lua_Number number = lua_tonumber(L, index);
            // A negated range test, so that NaN, which fails both comparisons, is refused too; the
            // cast below is defined only for numbers that fit.
            if (!(number >= -2147483648.0 && number <= 2147483647.0)) return false;
            *kind = FieldKind::kInt;
            *value = static_cast<std::int32_t>(number);
            // Refuses fractions: 2.5 is cast to 2, which no longer equals it.
            return *value == number;
        }
        default: return false;
    }
}

// The store's layout splits a form ID into its name's base and the entry's key: base 83886080 and
// key 2048 give 83888128, which is 0x05000800. A sum that is negative, fractional, NaN or beyond
// 32 bits is refused.
bool FormIdOf(lua_Number base, lua_Number key, std::uint32_t* formId) {
    const lua_Number id = base + key;
    if (!(id >= 0 && id <= 4294967295.0)) return false;
    *formId = static_cast<std::uint32_t>(id);
    return *formId == id;
}

// Walks the table of one field name (on top of the stack) into the writer; answers the entries
// that are not a field.
std::size_t WriteName(lua_State* L, lua_Number base, FieldRecordWriter& writer) {
    // An absolute index, since the key and value that lua_next pushes would shift a relative one.
    const int map = lua_gettop(L);
    std::size_t invalid = 0;
    lua_pushnil(L);
    while (lua_next(L, map) != 0) {
        std::uint32_t formId = 0;
        FieldKind kind{};
        std::int32_t value = 0;
        if (lua_type(L, -2) == LUA_TNUMBER && FormIdOf(base, lua_tonumber(L, -2), &formId) &&
            FieldValue(L, -1, &kind, &value)) {
            writer.Add(formId, kind, value);
        } else {
            ++invalid;
        }
        // Drops the value but leaves the key, from which lua_next finds the following entry.
        lua_pop(L, 1);
    }
    return invalid;
}

// Every field of the store into `writer`, under the script lock; false when the store cannot say.
bool CollectFields(FieldRecordWriter& writer, std::size_t* invalid) {
    if (!g_lua) return false;
    lua_State* L = g_lua;
    // Taken before the stack guard, so that the guard, destroyed first, still works under the
    // lock.
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(L);
    if (!lua::CallGlobal(L, kLayout, 2)) return false;
    if (!lua_istable(L, -2) || !lua_istable(L, -1)) {
        LOG_ERROR("function `%s` did not return two tables", kLayout);
        return false;
    }
    const int fields = lua_gettop(L) - 1, bases = fields + 1;
    lua_pushnil(L);
    while (lua_next(L, fields) != 0) {
        lua_pushvalue(L, -2);
        lua_rawget(L, bases);
        // The stack now holds the name, its map and its base, from -3 to -1. The name must already
        // be a string, because lua_tolstring would convert a numeric key in place and upset
        // lua_next.
        if (lua_type(L, -3) == LUA_TSTRING && lua_istable(L, -2) && lua_type(L, -1) == LUA_TNUMBER) {
            const lua_Number base = lua_tonumber(L, -1);
            // Leaves the name's map on top, where WriteName expects it.
            lua_pop(L, 1);
            std::size_t length = 0;
            const char* name = lua_tolstring(L, -2, &length);
            writer.BeginName({name, length});
            *invalid += WriteName(L, base, writer);
            writer.EndName();
        } else {
            lua_pop(L, 1);
            ++*invalid;
        }
        lua_pop(L, 1);
    }
    return true;
}

// Sets the record's fields in the store under the script lock; false when the store refused one,
// which the call's error line tells.
bool SetFields(const FieldRecord& record, std::size_t* loaded) {
    if (!g_lua) return false;
    lua::ScriptLockGuard lock(lua::ScriptLock());
    lua::StackGuard guard(g_lua);
    for (const SavedField& field : record.fields) {
        // Widened from an unsigned value, so an ID such as 0xFF000800 is passed as 4278192128 and
        // not as a negative number.
        const std::int64_t formId{field.formId};
        const bool set = field.kind == FieldKind::kBool
                             ? lua::CallGlobal(g_lua, kSetVal, 0, formId, record.name, field.value != 0)
                             : lua::CallGlobal(g_lua, kSetVal, 0, formId, record.name, std::int64_t{field.value});
        // Clears whatever the call left, even when it failed, so the stack stays level over
        // thousands of fields.
        lua_settop(g_lua, guard.height());
        if (!set) return false;
        ++*loaded;
    }
    return true;
}

struct LoadCounts {
    std::size_t loaded = 0;
    std::size_t dropped = 0;  // their form's plugin is no longer loaded
};

// One record of the plugin's type and version, read whole; false once the store refused a field.
bool LoadRecord(skse::SKSESerializationInterface* serialization, std::uint32_t length, LoadCounts& counts) {
    std::vector<std::uint8_t> bytes(length);
    // A record of length zero skips the read and is then refused by the parser, which needs at
    // least 4 bytes.
    const std::uint32_t read = length == 0 ? 0 : serialization->ReadRecordData(bytes.data(), length);
    const char* fault = "it is shorter than the co-save says";
    std::optional<FieldRecord> record;
    if (read == length) record = ParseFieldRecord(bytes.data(), bytes.size(), &fault);
    if (!record) {
        LOG_MESSAGE("Form fields: a damaged record of %u bytes in the co-save was skipped, %s; its fields are lost",
                    length, fault);
        // True although the record is lost, so that LoadFields goes on to the next one.
        return true;
    }
    // Packs the resolved fields to the front: if the second of three does not resolve, the third
    // moves to slot 1 and the resize leaves two. `kept` never passes the field being read, so
    // nothing unread is overwritten.
    std::size_t kept = 0;
    for (SavedField& field : record->fields) {
        std::uint32_t current = 0;
        if (serialization->ResolveFormId(field.formId, &current)) {
            field.formId = current;
            record->fields[kept++] = field;
        } else {
            ++counts.dropped;
        }
    }
    record->fields.resize(kept);
    return SetFields(*record, &counts.loaded);
}

}  // namespace

void RegisterFieldSaves(const skse::SKSESerializationInterface* serialization, std::uint32_t plugin) {
    serialization->SetUniqueID(plugin, core::kCoSaveUniqueId);
    serialization->SetRevertCallback(plugin, &RevertFields);
    serialization->SetSaveCallback(plugin, &SaveFields);
    serialization->SetLoadCallback(plugin, &LoadFields);
    serialization->SetFormDeleteCallback(plugin, &DropFieldsOfDeletedForm);
}

void RevertFields(skse::SKSESerializationInterface*) {
    Guarded("emptying the store", [] {
        if (!g_lua) return;
        lua::ScriptLockGuard lock(lua::ScriptLock());
        lua::StackGuard guard(g_lua);
        lua::CallGlobal(g_lua, kClear, 0);
    });
}

void SaveFields(skse::SKSESerializationInterface* serialization) {
    Guarded("saving", [serialization] {
        FieldRecordWriter writer;
        std::size_t invalid = 0;
        if (!CollectFields(writer, &invalid)) return;
        for (std::size_t i = 0; i < writer.Records(); ++i) {
            serialization->WriteRecord(kFieldRecordType, kFieldRecordVersion, writer.RecordData(i), writer.RecordSize(i));
        }
        if (invalid > 0) LOG_ERROR("Form fields: %zu entries of the store are not fields and were not saved", invalid);
        LOG_MESSAGE("Saved %zu form fields to the co-save", writer.Fields());
    });
}

void LoadFields(skse::SKSESerializationInterface* serialization) {
    Guarded("loading", [serialization] {
        LoadCounts counts;
        bool storeTakes = true;
        std::uint32_t type = 0, version = 0, length = 0;
        // Once the store refuses a field, the records after it are not read; the fields set before
        // that stay, and the closing line counts them.
        while (storeTakes && serialization->GetNextRecordInfo(&type, &version, &length)) {
            if (type != kFieldRecordType) {
                LOG_MESSAGE("Form fields: a co-save record of type %08X is not the plugin's own and was left unread", type);
            } else if (version != kFieldRecordVersion) {
                LOG_MESSAGE("Form fields: a co-save record of version %u was skipped, this plugin reads version %u; "
                            "its fields are lost",
                            version, kFieldRecordVersion);
            } else {
                storeTakes = LoadRecord(serialization, length, counts);
            }
        }
        LOG_MESSAGE("Loaded %zu form fields from the co-save; dropped %zu whose form's plugin is no longer loaded",
                    counts.loaded, counts.dropped);
    });
}

void DropFieldsOfDeletedForm(std::uint64_t handle) {
    // The cast keeps the low half: handle 0x0000000105000800 gives form ID 0x05000800.
    Guarded("dropping a deleted form's fields", [handle] { RemoveAllFields(static_cast<std::uint32_t>(handle)); });
}

}  // namespace FormDB
