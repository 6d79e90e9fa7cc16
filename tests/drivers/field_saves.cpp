/*
 * Drives the plugin's form fields through the simulated script VM and co-save, then asks the same
 * natives what survived. A scenario sets Field values with Set, takes a CoSaveFile from SaveGame,
 * may edit that file or the mod index maps, loads it, and hands the same Field lists to ExpectHeld
 * and ExpectAbsent. The scenarios share the VM, the co-save and g_forms, and Play empties g_forms
 * before it runs one. The index maps have to be filled before LoadGame, because saved form IDs are
 * translated through them during the load. The table at the end exposes the scenarios by name.
 */
#include "field_saves.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/cosave.h"
#include "sim/game_forms.h"
#include "sim/inventory.h"
#include "sim/papyrus_vm.h"
#include "sim/ui_runtime.h"

namespace drivers {
namespace {

using sim::VmValue;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char* kClass = "VEL_PlayerInventoryHook";
// Setting this field on a form makes the inventory callbacks add a newItem member to the entry's
// object, which NewItemMark relies on.
constexpr const char* kNewItem = "vellum/newItem";
constexpr std::uint32_t kFieldRecordType = 0x464C4453;  // the plugin's records: 'FLDS'

// The game's forms by form ID, made on first use (as the game makes them when a save loads); each
// scenario starts with none.
std::map<std::uint32_t, TESForm*> g_forms;

// The map lookup inserts a null slot for an unknown ID, and the reference lets the next line fill
// it. Within a scenario one ID therefore gives one TESForm pointer, however often it is asked for.
TESForm* Form(std::uint32_t formId) {
    TESForm*& form = g_forms[formId];
    if (!form) form = sim::Forms().NewForm(formId, 0x1A);
    return form;
}

void SetInt(std::uint32_t formId, const char* field, std::int32_t value) {
    sim::Vm().Call(kClass, "SetInt", {VmValue::Form(Form(formId)), VmValue::String(field), VmValue::Int(value)});
}
void SetBool(std::uint32_t formId, const char* field, bool value) {
    sim::Vm().Call(kClass, "SetBool", {VmValue::Form(Form(formId)), VmValue::String(field), VmValue::Bool(value)});
}
// The native answers `fallback` when the form has no such field, so a single call cannot tell a
// stored value from a default. Holds and Absent call it twice for that reason.
std::int32_t GetInt(std::uint32_t formId, const char* field, std::int32_t fallback) {
    return sim::Vm()
        .Call(kClass, "GetInt", {VmValue::Form(Form(formId)), VmValue::String(field), VmValue::Int(fallback)})
        .Int();
}
bool GetBool(std::uint32_t formId, const char* field, bool fallback) {
    return sim::Vm()
        .Call(kClass, "GetBool", {VmValue::Form(Form(formId)), VmValue::String(field), VmValue::Bool(fallback)})
        .Bool();
}

// A field a script set, and whether the store answers it.
struct Field {
    std::uint32_t formId;
    const char* name;
    bool isBool;
    // For a Bool, zero means false and anything else true; Set and Holds both convert it that way.
    std::int32_t value;
};

void Set(const Field& f) {
    if (f.isBool) {
        SetBool(f.formId, f.name, f.value != 0);
    } else {
        SetInt(f.formId, f.name, f.value);
    }
}

// Whether the form holds the field with its value, told apart from a default by asking twice.
bool Holds(const Field& f) {
    // A missing Bool echoes the default, so it answers false and then true, and one of the two
    // differs from the expected value. A stored false counts as held for the same reason.
    if (f.isBool) return GetBool(f.formId, f.name, false) == (f.value != 0) && GetBool(f.formId, f.name, true) == (f.value != 0);
    // A missing Int answers 17 and then -17, which cannot both equal the value. Even an expected
    // value of 17 fails on the second call.
    return GetInt(f.formId, f.name, 17) == f.value && GetInt(f.formId, f.name, -17) == f.value;
}
// Both answers must be the defaults. A stored 17 passes the first comparison but answers 17 again
// where -17 is expected.
bool Absent(std::uint32_t formId, const char* name) {
    return GetInt(formId, name, 17) == 17 && GetInt(formId, name, -17) == -17;
}

// EXPECT lets the loop go on after a failure, so one run names all the fields that were lost;
// `when` says at which step.
void ExpectHeld(const std::vector<Field>& fields, const char* when) {
    for (const Field& f : fields) {
        EXPECT_TRUE(Holds(f)) << when << ": form " << std::hex << f.formId << " field \"" << f.name << "\"";
    }
}
void ExpectAbsent(const std::vector<Field>& fields, const char* when) {
    for (const Field& f : fields) {
        EXPECT_TRUE(Absent(f.formId, f.name)) << when << ": form " << std::hex << f.formId << " field \"" << f.name << "\"";
    }
}

// The natives answer as before: a new field set and read back, then removed.
void ExpectNativesWork(const char* when) {
    // No scenario uses the name "probe", so this disturbs none of their fields. The removal below
    // matters too: RevertClears calls this between a new game and its second save, and a leftover
    // would be saved with it.
    SetInt(0x00000D62, "probe", -3);
    EXPECT_EQ(GetInt(0x00000D62, "probe", 0), -3) << when;
    sim::Vm().Call(kClass, "RemoveField", {VmValue::Form(Form(0x00000D62)), VmValue::String("probe")});
    EXPECT_TRUE(Absent(0x00000D62, "probe")) << when;
}

// Every mod where it was: the indexes of full and light mods map to themselves.
void SameLoadOrder() {
    sim::CoSave& cosave = sim::TheCoSave();
    // Cleared first because the loops overwrite just their own ranges; a light index of 0x10 or
    // more from an earlier mapping would otherwise stay.
    cosave.modIndices.clear();
    cosave.lightModIndices.clear();
    // Stops before 0xFE, the high byte shared by all light mods, which have their own map.
    // Run-time forms (0xFF) need no entry: LoadOrderChange maps none and expects them to stay.
    for (int mod = 0; mod < 0xFE; ++mod) cosave.modIndices[static_cast<std::uint8_t>(mod)] = static_cast<std::uint8_t>(mod);
    for (int light = 0; light < 0x10; ++light) cosave.lightModIndices[static_cast<std::uint16_t>(light)] = static_cast<std::uint16_t>(light);
}

// Counts lines, not occurrences. The lines are kept in one local so that begin and end belong to
// the same container.
std::size_t CountContaining(const sim::Host& host, const std::string& text) {
    auto lines = host.LogLines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The whole log line with both counts. Contains compares complete lines, so a wrong count or a
// changed wording fails the check.
std::string LoadedLine(std::size_t loaded, std::size_t dropped) {
    return "Loaded " + std::to_string(loaded) + " form fields from the co-save; dropped " + std::to_string(dropped) +
           " whose form's plugin is no longer loaded";
}

// Fields on 60 forms of each of four mods, forms made at run time (0xFF) among them: Ints of every
// size and Bools under several names, the new-item mark and the empty name included.
std::vector<Field> ManyFields() {
    // Gives 564 fields: per mod 60 counts, 60 seen flags, 15 new-item marks and 6 empty names. No
    // form gets the same name twice; RoundTrip compares the logged number with the size of this
    // list, so a duplicate would break it.
    std::vector<Field> fields;
    const std::uint32_t mods[] = {0x00, 0x01, 0x05, 0xFF};
    // The smallest Int is written as a subtraction because 2147483648 does not fit an int literal.
    const std::int32_t ints[] = {0, 1, -1, 2147483647, -2147483647 - 1, 123456, -98765};
    for (std::uint32_t mod : mods) {
        for (std::uint32_t i = 0; i < 60; ++i) {
            // The mod goes in the high byte and the forms lie three apart: mod 5 with i = 2 gives
            // 0x05000806.
            const std::uint32_t id = (mod << 24) | (0x000800 + i * 3);
            fields.push_back({id, "count", false, ints[i % std::size(ints)]});
            fields.push_back({id, "seen", true, static_cast<std::int32_t>(i % 2)});
            if (i % 4 == 0) fields.push_back({id, kNewItem, true, 1});
            if (i % 10 == 0) fields.push_back({id, "", false, static_cast<std::int32_t>(i)});
        }
    }
    return fields;
}

void RoundTrip(sim::Host& host) {
    sim::CoSave& cosave = sim::TheCoSave();
    const std::vector<Field> fields = ManyFields();
    for (const Field& f : fields) Set(f);
    const sim::CoSaveFile file = cosave.SaveGame();
    // ASSERT, because the next line indexes file[0].
    ASSERT_EQ(file.size(), 1u) << "the plugin saved one part";
    for (const sim::CoSaveRecord& record : file[0].records) EXPECT_EQ(record.type, kFieldRecordType);
    EXPECT_THAT(host.LogLines(), Contains("Saved " + std::to_string(fields.size()) + " form fields to the co-save"));

    // Emptying the store here means that whatever is held after the load came from the file.
    cosave.NewGame();
    ExpectAbsent(fields, "after a new game");
    SameLoadOrder();
    cosave.LoadGame(file);
    ExpectHeld(fields, "after the save loaded");
    EXPECT_THAT(host.LogLines(), Contains(LoadedLine(fields.size(), 0)));
    ExpectNativesWork("after the load");

    // Loaded fields save again as they were.
    cosave.LoadGame(cosave.SaveGame());
    // No new game came before this second load, and the file was written from loaded fields rather
    // than from fields the scripts had set.
    ExpectHeld(fields, "after a second round");
}

// The issue of a store kept across saves: each save's fields, and only those, after it loads.
void RevertClears(sim::Host& host) {
    sim::CoSave& cosave = sim::TheCoSave();
    // The two lists overlap on purpose: "gold" sits on neighbouring forms, and form 0xFF000801 has
    // a different field in each. Fields leaking from one save into the other show up even when the
    // form or the name is the same.
    const std::vector<Field> first = {{0x00012EB7, "gold", false, 5}, {0xFF000801, kNewItem, true, 1}};
    const std::vector<Field> second = {{0x00012EB8, "gold", false, 9}, {0xFF000801, "owner", false, 2}};
    for (const Field& f : first) Set(f);
    const sim::CoSaveFile firstSave = cosave.SaveGame();

    cosave.NewGame();
    ExpectAbsent(first, "a revert alone");
    ExpectNativesWork("after a revert");
    for (const Field& f : second) Set(f);
    const sim::CoSaveFile secondSave = cosave.SaveGame();

    SameLoadOrder();
    // The store still holds the second list here, so the load itself has to clear it; no new game
    // does it beforehand.
    cosave.LoadGame(firstSave);
    ExpectHeld(first, "the first save loaded");
    ExpectAbsent(second, "the first save loaded");
    cosave.LoadGame(secondSave);
    ExpectHeld(second, "the second save loaded");
    ExpectAbsent(first, "the second save loaded");

    // A save without the plugin's part (made before it was installed) loads an empty store.
    cosave.LoadGame({});
    ExpectAbsent(second, "a save without the plugin's part loaded");
    // The count covers the host's whole log: one line for each of the two saves above and none for
    // the empty one. An earlier load on the same host would upset it.
    EXPECT_EQ(CountContaining(host, "Loaded "), 2u) << "the load callback runs only for a save with the plugin's part";
}

void LoadOrderChange(sim::Host& host) {
    sim::CoSave& cosave = sim::TheCoSave();
    // When adding rows, no new ID may equal the saved ID of another row that moves or is gone, or
    // the Absent checks below would find that form's fields.
    struct Moved {
        std::uint32_t saved;
        std::uint32_t now;  // 0: its mod is gone
    } forms[] = {
        {0x01000D62, 0x03000D62}, {0x01FFFFFF, 0x03FFFFFF},  // mod 1 is now mod 3
        {0x04000D62, 0x04000D62},                            // mod 4 stays
        {0xFE001D62, 0xFE002D62},                            // light mod 1 is now light mod 2
        {0xFF000D62, 0xFF000D62},                            // made at run time: stays
        {0x02000D62, 0}, {0x02000D63, 0},                    // mod 2 is gone
        {0xFE005D62, 0},                                     // light mod 5 is gone
    };
    for (const Moved& m : forms) {
        // The low 16 bits serve as the value, so 0x01000D62 stores 3426 and 0x01FFFFFF stores
        // 65535, and a moved field can be traced to its old ID.
        SetInt(m.saved, "count", static_cast<std::int32_t>(m.saved & 0xFFFF));
        SetBool(m.saved, kNewItem, true);
    }
    const sim::CoSaveFile file = cosave.SaveGame();

    // Mod 2 and light mod 5 count as gone because they are left out of the maps. A light form has
    // its mod index in the three hex digits after FE: 0xFE001D62 is light mod 1, form D62.
    cosave.modIndices = {{0x00, 0x00}, {0x01, 0x03}, {0x04, 0x04}};
    cosave.lightModIndices = {{0x001, 0x002}};
    cosave.LoadGame(file);
    std::size_t kept = 0;
    for (const Moved& m : forms) {
        if (m.now == 0) {
            EXPECT_TRUE(Absent(m.saved, "count")) << std::hex << m.saved << ": its mod is gone";
            continue;
        }
        ++kept;
        EXPECT_TRUE(Holds({m.now, "count", false, static_cast<std::int32_t>(m.saved & 0xFFFF)})) << std::hex << m.now;
        EXPECT_TRUE(Holds({m.now, kNewItem, true, 1})) << std::hex << m.now;
        if (m.now != m.saved) {
            EXPECT_TRUE(Absent(m.saved, "count")) << std::hex << m.saved << " moved away";
        }
    }
    // Each form has two fields. Five of the eight forms are kept, so the line must say 10 loaded
    // and 6 dropped.
    EXPECT_THAT(host.LogLines(), Contains(LoadedLine(2 * kept, 2 * (std::size(forms) - kept))));
    ExpectNativesWork("after a load with another load order");
}

void DeletedForm(sim::Host&) {
    sim::CoSave& cosave = sim::TheCoSave();
    const std::vector<Field> deleted = {{0xFF000D62, "count", false, 4}, {0xFF000D62, kNewItem, true, 1}};
    // Near misses of the deleted ID: the next run-time form, and two forms that differ from it in
    // the high byte alone. A deletion that compared less than the full 32 bits would take one of
    // them along.
    const std::vector<Field> others = {{0xFF000D63, "count", false, 5}, {0x00000D62, "count", false, 6},
                                       {0x01000D62, kNewItem, true, 1}};
    for (const Field& f : deleted) Set(f);
    for (const Field& f : others) Set(f);
    // A handle holds the form ID in its low 32 bits.
    cosave.DeleteForm(0x0000001AFF000D62);
    ExpectAbsent(deleted, "the form deleted");
    ExpectHeld(others, "another form deleted");
    cosave.DeleteForm(0x0000001AFF00BEEF);  // a form without fields
    ExpectHeld(others, "a form without fields deleted");

    SameLoadOrder();
    // Saving after the deletion shows that the removed fields do not return through the file.
    cosave.LoadGame(cosave.SaveGame());
    ExpectAbsent(deleted, "the save loaded");
    ExpectHeld(others, "the save loaded");
    ExpectNativesWork("after the deletions");
}

// A record changed as a damaged or foreign co-save holds it.
struct Damage {
    const char* what;
    // Edits a copy of the good record, so one damage does not carry over into the next.
    void (*apply)(sim::CoSaveRecord& record);
    const char* line;  // what the one log line says
};

// Writes the low byte first, as the record stores its numbers: 4 becomes 04 00 00 00. at() throws
// if an offset lies outside the record.
void PutU32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) data.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The fields of one name, "a", lose to damage; those of "b" (their own record) load.
void DamagedRecords(sim::Host& host) {
    sim::CoSave& cosave = sim::TheCoSave();
    const std::vector<Field> a = {{0x00000D62, "a", false, 1}, {0xFF000D62, "a", true, 1}, {0x01000D62, "a", false, -1}};
    const std::vector<Field> b = {{0x00000D62, "b", false, 2}, {0xFF000D63, "b", true, 0}};
    for (const Field& f : a) Set(f);
    for (const Field& f : b) Set(f);
    const sim::CoSaveFile file = cosave.SaveGame();
    ASSERT_EQ(file.size(), 1u);
    ASSERT_EQ(file[0].records.size(), 2u) << "a record per field name";
    // Byte 4 is the first letter of the name, after its four-byte length. Looking there avoids
    // assuming which of the two records was written first.
    const std::size_t aIndex = file[0].records[0].data.at(4) == 'a' ? 0 : 1;
    const std::size_t aSize = file[0].records[aIndex].data.size();
    // A record is the name's length (4), the name (1 here), the field count (4), then 9 bytes per
    // field: form ID, a kind byte and a four-byte value. Three fields make 36 bytes, and the
    // offsets in the damages below depend on this layout.
    ASSERT_EQ(aSize, 4 + 1 + 4 + 3 * 9u);

    auto load = [&](const sim::CoSaveRecord& damaged, const std::string& line, const std::string& what) {
        sim::CoSaveFile changed = file;
        changed[0].records[aIndex] = damaged;
        // The log keeps growing and several damages give the same text, so the check is for one
        // more line than before, not for a total.
        const std::size_t before = CountContaining(host, line);
        SameLoadOrder();
        cosave.LoadGame(changed);
        EXPECT_EQ(CountContaining(host, line), before + 1) << what << ": one line";
        EXPECT_THAT(host.LogLines(), Contains(LoadedLine(b.size(), 0))) << what;
        ExpectAbsent(a, what.c_str());
        ExpectHeld(b, what.c_str());
        ExpectNativesWork(what.c_str());
    };
    // Tries each shorter length from 0 to 35 bytes, so the record ends at least once inside each
    // of its parts.
    for (std::size_t cut = 0; cut < aSize; ++cut) {
        sim::CoSaveRecord damaged = file[0].records[aIndex];
        damaged.data.resize(cut);
        load(damaged, "Form fields: a damaged record of " + std::to_string(cut) + " bytes in the co-save was skipped",
             "cut at byte " + std::to_string(cut));
    }
    // Offsets follow the layout above: the count is at 5, the first field's kind at 13 and the
    // second field's value at 23. The last one has to hit the Bool, so the Bool must stay second
    // in `a`. A count of 4 claims one field more than the record has.
    const Damage damages[] = {
        {"a byte more", [](sim::CoSaveRecord& r) { r.data.push_back(0); }, "a damaged record"},
        {"a field of kind 2", [](sim::CoSaveRecord& r) { r.data.at(9 + 4) = 2; }, "a damaged record"},
        {"a Bool of 2", [](sim::CoSaveRecord& r) { PutU32(r.data, 9 + 9 + 5, 2); }, "a damaged record"},
        {"a count of 4", [](sim::CoSaveRecord& r) { PutU32(r.data, 5, 4); }, "a damaged record"},
        {"a name longer than the record", [](sim::CoSaveRecord& r) { PutU32(r.data, 0, 0xFFFFFFF0); }, "a damaged record"},
        {"version 2", [](sim::CoSaveRecord& r) { r.version = 2; }, "a co-save record of version 2 was skipped"},
        {"version 0", [](sim::CoSaveRecord& r) { r.version = 0; }, "a co-save record of version 0 was skipped"},
    };
    for (const Damage& d : damages) {
        sim::CoSaveRecord damaged = file[0].records[aIndex];
        d.apply(damaged);
        load(damaged, std::string("Form fields: ") + d.line, d.what);
    }
}

// Another plugin's part of the co-save, under its own unique ID, as it wrote it.
constexpr std::uint32_t kOtherHandle = 9;
constexpr std::uint32_t kOtherUid = 0x4F544852;  // 'OTHR'
// OtherLoad appends to this across records and loads, so it is cleared before the load whose bytes
// are compared.
std::vector<std::uint8_t> g_otherLoaded;

// Uses the plugin's own record type, so the unique ID is what keeps the two parts apart. sizeof
// includes the closing null, which makes 24 bytes.
void OtherSave(skse::SKSESerializationInterface* serialization) {
    const char bytes[] = "another plugin's record";
    serialization->WriteRecord(kFieldRecordType, 1, bytes, sizeof bytes);
}
void OtherLoad(skse::SKSESerializationInterface* serialization) {
    std::uint32_t type = 0, version = 0, length = 0;
    while (serialization->GetNextRecordInfo(&type, &version, &length)) {
        std::vector<std::uint8_t> bytes(length);
        // Shrinks the buffer to what was really delivered, so a short read shows as missing bytes
        // instead of zeros.
        bytes.resize(serialization->ReadRecordData(bytes.data(), length));
        g_otherLoaded.insert(g_otherLoaded.end(), bytes.begin(), bytes.end());
    }
}

void ForeignRecords(sim::Host& host) {
    sim::CoSave& cosave = sim::TheCoSave();
    cosave.AddPlugin(kOtherHandle);
    const skse::SKSESerializationInterface* record = cosave.Interface();
    record->SetUniqueID(kOtherHandle, kOtherUid);
    record->SetSaveCallback(kOtherHandle, &OtherSave);
    record->SetLoadCallback(kOtherHandle, &OtherLoad);

    const std::vector<Field> fields = {{0x00000D62, "a", false, 1}, {0xFF000D62, kNewItem, true, 1}};
    for (const Field& f : fields) Set(f);
    sim::CoSaveFile file = cosave.SaveGame();
    ASSERT_EQ(file.size(), 2u) << "a part for each plugin";
    // The other plugin's part first, then the plugin's own with a record of a type it never wrote
    // (a plugin sharing its unique ID) before its own.
    std::sort(file.begin(), file.end(), [](const auto& l, const auto& r) { return l.uid == kOtherUid && r.uid != kOtherUid; });
    // Summed before the foreign record goes in, so its four bytes are not part of the figure
    // compared with the reads below.
    std::size_t ownBytes = 0;
    for (const auto& r : file[1].records) ownBytes += r.data.size();
    file[1].records.insert(file[1].records.begin(), {0x58585858, 1, {1, 2, 3, 4}});

    g_otherLoaded.clear();
    SameLoadOrder();
    cosave.LoadGame(file);
    ExpectHeld(fields, "with the other plugin's records");
    const char expected[] = "another plugin's record";
    EXPECT_EQ(g_otherLoaded, std::vector<std::uint8_t>(expected, expected + sizeof expected));
    std::size_t read = 0;
    for (const sim::CoSaveRead& r : cosave.reads) read += r.delivered;
    EXPECT_EQ(read, ownBytes) << "the record of the other type was not read";
    EXPECT_EQ(CountContaining(host, "Form fields: a co-save record of type 58585858 is not the plugin's own and was left unread"), 1u);
    ExpectNativesWork("after a load with foreign records");
}

// The inventory's new-item mark is a field like any other.
void NewItemMark(sim::Host& host) {
    sim::CoSave& cosave = sim::TheCoSave();
    sim::Movie* menu = host.LoadMovie("InventoryMenu");
    const std::uint32_t id = 0x0001F4E3;
    // Builds a new object for each question, so a member added by an earlier call cannot be
    // mistaken for the current answer. The presence of newItem is what counts.
    auto marked = [&] {
        sim::Node* node = sim::Ui().NewNode(menu, GFxValue::kType_Object);
        InventoryEntryData entry{Form(id), nullptr, 1};
        sim::CallInventoryCallbacks(menu, sim::Value::Of(node), &entry);
        return node->Member("newItem") != nullptr;
    };
    // Clears the mark the way a menu does, through the function on the movie's plugin object, with
    // the form ID passed as a number.
    auto removeMark = [&] {
        sim::Ui().CallFunction(menu, menu->pluginObject, "FormDB_RemoveField",
                               {sim::Value::Number(id), sim::Value::String(kNewItem)});
    };
    SetBool(id, kNewItem, true);
    // ASSERT, because the later checks that the mark is gone mean nothing if it never showed.
    ASSERT_TRUE(marked());
    const sim::CoSaveFile markedSave = cosave.SaveGame();
    cosave.NewGame();
    EXPECT_FALSE(marked()) << "a new game";
    SameLoadOrder();
    cosave.LoadGame(markedSave);
    EXPECT_TRUE(marked()) << "the save with the mark loaded";
    removeMark();
    EXPECT_FALSE(marked()) << "the menu cleared the mark";
    const sim::CoSaveFile clearedSave = cosave.SaveGame();
    // Brings the mark back before the cleared save is loaded, so that its absence afterwards is
    // that load's doing.
    cosave.LoadGame(markedSave);
    EXPECT_TRUE(marked()) << "the save with the mark loaded again";
    cosave.LoadGame(clearedSave);
    EXPECT_FALSE(marked()) << "the save without the mark loaded";
}

// Taking the scenario as a template argument gives each one a plain function that fits the table's
// `play` pointer. Clearing the map drops the pointers without deleting the forms.
template <void (*Scenario)(sim::Host&)>
void Play(sim::Host& host) {
    g_forms.clear();
    Scenario(host);
}

}  // namespace

// The size is repeated in the header's declaration and both must change together. With fewer
// entries than the size, the rest would have a null name and a null function.
const FieldSaveScenario kFieldSaveScenarios[7] = {
    {"RoundTrip", &Play<RoundTrip>},           {"RevertClears", &Play<RevertClears>},
    {"LoadOrderChange", &Play<LoadOrderChange>}, {"DeletedForm", &Play<DeletedForm>},
    {"DamagedRecords", &Play<DamagedRecords>}, {"ForeignRecords", &Play<ForeignRecords>},
    {"NewItemMark", &Play<NewItemMark>},
};

}  // namespace drivers
