/*
 * Plays the host's side of saving and loading plugin data, with its state in the one object
 * TheCoSave() returns. The plugin's calls arrive as plain functions with no object argument, so
 * they and the static record operations look that object up themselves. Where a call depends on
 * the phase, an entry function checks it first and then hands over to the static operation, which
 * the object wrappers call directly. SaveGame and LoadGame set up the records and the phase around
 * each callback. Reading follows a record index and a byte offset, and calls are logged along the
 * way for later inspection.
 */
#include "cosave.h"

#include <algorithm>
#include <cstring>

#include "boundary.h"
#include "host_tables.h"
#include "object_registry.h"
#include "ui_runtime.h"

namespace sim {
namespace {

constexpr std::uint32_t kMaxClassName = 1024;  // the host's limit in its object wrapper
constexpr std::uint32_t kRunTimeMod = 0xFF;
constexpr std::uint32_t kLightMod = 0xFE;

void Fault(const std::string& what) { Ui().Fault("co-save: " + what); }

void Unexpected(const void*, const char* operation) { Fault(std::string("the plugin called ") + operation); }

// With modIndices 5 -> 7, 0x05001234 becomes 0x07001234. With lightModIndices 3 -> 0x10,
// 0xFE003800 becomes 0xFE010800: bits 12-23 are swapped and the low 12 bits stay. An index absent
// from its map counts as a mod that is gone, so mods that kept their place must be listed too.
std::uint32_t Resolve(std::uint32_t formId, bool* ok) {
    CoSave& self = TheCoSave();
    const std::uint32_t mod = formId >> 24;
    *ok = true;
    if (mod == kRunTimeMod) return formId;
    if (mod == kLightMod) {
        auto light = self.lightModIndices.find(static_cast<std::uint16_t>((formId >> 12) & 0xFFF));
        if (light == self.lightModIndices.end()) return *ok = false, 0;
        return (formId & ~std::uint32_t{0xFFF000}) | (std::uint32_t{light->second} << 12);
    }
    auto current = self.modIndices.find(static_cast<std::uint8_t>(mod));
    if (current == self.modIndices.end()) return *ok = false, 0;
    return (formId & 0x00FFFFFF) | (std::uint32_t{current->second} << 24);
}

// The record's entries, as the plugin meets them.
CoSave::Plugin* Registered(std::uint32_t handle, const char* operation) {
    auto plugin = TheCoSave().plugins.find(handle);
    if (plugin != TheCoSave().plugins.end()) return &plugin->second;
    Fault(std::string(operation) + " with the handle " + std::to_string(handle) + ", which the host never gave");
    return nullptr;
}

void SetUniqueId(std::uint32_t handle, std::uint32_t uid) {
    if (CoSave::Plugin* plugin = Registered(handle, "set-unique-id")) plugin->uid = uid;
}
void SetRevertCallback(std::uint32_t handle, skse::SerializationCallback callback) {
    if (CoSave::Plugin* plugin = Registered(handle, "set-revert-callback")) plugin->revert = callback;
}
void SetSaveCallback(std::uint32_t handle, skse::SerializationCallback callback) {
    if (CoSave::Plugin* plugin = Registered(handle, "set-save-callback")) plugin->save = callback;
}
void SetLoadCallback(std::uint32_t handle, skse::SerializationCallback callback) {
    if (CoSave::Plugin* plugin = Registered(handle, "set-load-callback")) plugin->load = callback;
}
void SetFormDeleteCallback(std::uint32_t handle, skse::FormDeleteCallback callback) {
    if (CoSave::Plugin* plugin = Registered(handle, "set-form-delete-callback")) plugin->formDelete = callback;
}

bool Saving(const char* operation) {
    if (TheCoSave().phase == CoSave::Phase::kSaving) return true;
    Fault(std::string("the plugin called ") + operation + " outside a save callback" +
          (TheCoSave().records.empty() ? "" : ", which closes the record the host opened"));
    return false;
}

bool EntryOpenRecord(std::uint32_t type, std::uint32_t version) {
    return Saving("open-record") && CoSave::OpenRecord(type, version);
}

bool EntryWriteRecord(std::uint32_t type, std::uint32_t version, const void* buffer, std::uint32_t length) {
    // Stops at the first failure. If only the data write fails, the record opened for it stays,
    // empty.
    return Saving("write-record") && CoSave::OpenRecord(type, version) && CoSave::WriteRecordData(buffer, length);
}

bool EntryWriteRecordData(const void* buffer, std::uint32_t length) {
    // Only a load is refused, not every phase but kSaving, because SaveObject may run an object's
    // Save while no callback is active.
    if (TheCoSave().phase == CoSave::Phase::kLoading) {
        Fault("the plugin called write-record-data inside a load callback");
        return false;
    }
    return CoSave::WriteRecordData(buffer, length);
}

bool EntryGetNextRecordInfo(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length) {
    if (TheCoSave().phase != CoSave::Phase::kLoading) {
        Fault("the plugin called get-next-record-info outside a load callback, which leaves the record the host "
              "entered");
        return false;
    }
    return CoSave::GetNextRecordInfo(type, version, length);
}

std::uint32_t EntryReadRecordData(void* buffer, std::uint32_t length) {
    // The mirror of the write check: reading with no phase set is allowed, so that an object's
    // Load can run from LoadObject or after ReadFrom.
    if (TheCoSave().phase == CoSave::Phase::kSaving) {
        Fault("the plugin called read-record-data inside a save callback");
        return 0;
    }
    return CoSave::ReadRecordData(buffer, length);
}

// Appends the lowest byte first: 0x00000102 becomes 02 01 00 00.
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

CoSave& TheCoSave() {
    static CoSave cosave;
    return cosave;
}

CoSave::CoSave() {
    // The resolve functions are entered without a phase check, so they answer at any time. The
    // order of the entries has to match the fields of CoSaveFunctions.
    static const tables::CoSaveFunctions functions{
        &SetUniqueId,        &SetRevertCallback,    &SetSaveCallback,  &SetLoadCallback,  &SetFormDeleteCallback,
        &EntryWriteRecord,   &EntryOpenRecord,      &EntryWriteRecordData, &EntryGetNextRecordInfo,
        &EntryReadRecordData, &ResolveHandle,       &ResolveFormId,    &Unexpected};
    iface_ = tables::CoSaveInterface(functions);
}

// Forgets the plugins too, so their handles must be added again before they can register. The
// interface record stays as it is.
void CoSave::Reset() {
    records.clear();
    failingWrite.reset();
    writeCalls = 0;
    reads.clear();
    entered.clear();
    modIndices.clear();
    lightModIndices.clear();
    resolved.clear();
    resolvedFormIds.clear();
    plugins.clear();
    phase = Phase::kNone;
    readRecord_ = 0;
    readOffset_ = 0;
}

CoSaveFile CoSave::SaveGame() {
    CoSaveFile file;
    for (auto& [handle, plugin] : plugins) {
        // The ID is optional, so an ID of 0 counts as set; only a plugin that never set one is
        // passed over.
        if (!plugin.uid || !plugin.save) continue;
        records.clear();
        phase = Phase::kSaving;
        plugin.save(Mutable());
        phase = Phase::kNone;
        // A plugin whose callback wrote nothing still gets a part, with no records.
        file.push_back({*plugin.uid, std::move(records)});
        // A moved-from vector has no guaranteed content, so it is emptied explicitly.
        records.clear();
    }
    return file;
}

void CoSave::NewGame() {
    for (auto& [handle, plugin] : plugins) {
        if (plugin.revert) plugin.revert(Mutable());
    }
}

void CoSave::LoadGame(const CoSaveFile& file) {
    // Every plugin reverts before the first part is read, including those that have no part in
    // this file.
    NewGame();
    for (const CoSaveChunk& chunk : file) {
        for (auto& [handle, plugin] : plugins) {
            // An unset ID differs from every value, so plugins without one are skipped here.
            if (plugin.uid != chunk.uid) continue;
            if (plugin.load) {
                // Copied, so the same file can be loaded again.
                records = chunk.records;
                StartReading();
                phase = Phase::kLoading;
                plugin.load(Mutable());
                phase = Phase::kNone;
                records.clear();
            }
            // A part goes to the first plugin with its ID, even if that plugin has no load
            // callback.
            break;
        }
    }
}

void CoSave::DeleteForm(std::uint64_t handle) {
    for (auto& [known, plugin] : plugins) {
        if (plugin.formDelete) plugin.formDelete(handle);
    }
}

// Also clears the logs, so after a load with several parts they describe only the last one read.
void CoSave::StartReading() {
    reads.clear();
    entered.clear();
    readRecord_ = 0;
    readOffset_ = 0;
}

void CoSave::ReadFrom(std::vector<std::uint8_t> data) {
    records = {CoSaveRecord{kObjectRecordType, 1, std::move(data)}};
    reads.clear();
    // Marks the single record as already entered: reads start at its first byte, and
    // GetNextRecordInfo finds no further one.
    readRecord_ = 1;
    readOffset_ = 0;
}

bool CoSave::OpenRecord(std::uint32_t type, std::uint32_t version) {
    TheCoSave().records.push_back({type, version, {}});
    return true;
}

bool CoSave::WriteRecordData(const void* buffer, std::uint32_t length) {
    CoSave& self = TheCoSave();
    // Counted before any check, so a refused call uses up a number as well. The count runs on
    // across plugins and saves until Reset.
    std::size_t call = self.writeCalls++;
    if (self.records.empty()) {
        Ui().Fault("co-save: write-record-data without an open record");
        return false;
    }
    // With failingWrite set to 2 the third call fails and appends nothing; when it is unset the
    // comparison is false.
    if (self.failingWrite == call) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    self.records.back().data.insert(self.records.back().data.end(), bytes, bytes + length);
    return true;
}

bool CoSave::GetNextRecordInfo(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length) {
    CoSave& self = TheCoSave();
    // At the end the position is left alone, so the last record stays current.
    if (self.readRecord_ >= self.records.size()) return false;
    // Takes the record at the old index and leaves the index one higher, which is why
    // ReadRecordData subtracts one.
    const CoSaveRecord& record = self.records[self.readRecord_++];
    self.readOffset_ = 0;
    self.entered.push_back(record.type);
    *type = record.type;
    *version = record.version;
    *length = static_cast<std::uint32_t>(record.data.size());
    return true;
}

std::uint32_t CoSave::ReadRecordData(void* buffer, std::uint32_t length) {
    CoSave& self = TheCoSave();
    std::uint32_t delivered = 0;
    if (self.readRecord_ > 0 && self.readRecord_ <= self.records.size()) {
        const auto& data = self.records[self.readRecord_ - 1].data;
        // With 10 bytes of data and 8 already read, a request for 4 delivers 2. The offset never
        // exceeds the size, so the subtraction can't wrap.
        delivered = static_cast<std::uint32_t>(std::min<std::size_t>(length, data.size() - self.readOffset_));
        if (delivered > 0) std::memcpy(buffer, data.data() + self.readOffset_, delivered);
        self.readOffset_ += delivered;
    }
    self.reads.push_back({length, delivered});
    return delivered;
}

// The form-ID part of a handle is its low 32 bits; the rest stays.
bool CoSave::ResolveHandle(std::uint64_t handle, std::uint64_t* out) {
    // Logged before resolving, so handles that fail are recorded too.
    TheCoSave().resolved.push_back(handle);
    bool ok = false;
    std::uint32_t current = Resolve(static_cast<std::uint32_t>(handle), &ok);
    // On failure the caller's value is left untouched.
    if (ok) *out = (handle & ~std::uint64_t{0xFFFFFFFF}) | current;
    return ok;
}

bool CoSave::ResolveFormId(std::uint32_t formId, std::uint32_t* out) {
    TheCoSave().resolvedFormIds.push_back(formId);
    bool ok = false;
    std::uint32_t current = Resolve(formId, &ok);
    if (ok) *out = current;
    return ok;
}

bool CoSave::SaveObject(ISKSEObject* object) {
    OpenRecord(kObjectRecordType, boundary::ObjectClassVersion(object));
    const char* name = boundary::ObjectClassName(object);
    // A longer name is cut to the limit, and the length stored is that of the cut name, so
    // LoadObject accepts it.
    auto length = static_cast<std::uint32_t>(std::min<std::size_t>(std::strlen(name), kMaxClassName));
    std::vector<std::uint8_t> header;
    header.reserve(sizeof length + length);  // also keeps GCC 12's -O3 overflow warning from misfiring
    AppendU32(header, length);
    header.insert(header.end(), name, name + length);
    // Stored directly rather than through WriteRecordData, so the header doesn't count as a write
    // call and failingWrite can address the object's own writes.
    records.back().data = header;
    return boundary::ObjectSave(object, Interface());
}

// Continues from the current read position, so StartReading comes first and repeated calls then
// take the records in order. A record of another type is used up and gives null.
ISKSEObject* CoSave::LoadObject() {
    std::uint32_t type = 0, version = 0, length = 0;
    if (!GetNextRecordInfo(&type, &version, &length) || type != kObjectRecordType) return nullptr;
    std::uint32_t nameLength = 0;
    // The limit is checked before the name is read, because the buffer below holds no more than
    // that.
    if (ReadRecordData(&nameLength, sizeof nameLength) != sizeof nameLength || nameLength > kMaxClassName)
        return nullptr;
    // The extra zeroed byte ends the name, which is stored without a terminator.
    char name[kMaxClassName + 1] = {};
    ReadRecordData(name, nameLength);
    const ISKSEObjectFactory* factory = TheObjectRegistry().Factory(name);
    if (!factory) return nullptr;
    ISKSEObject* object = boundary::FactoryCreate(factory);
    if (!object) return nullptr;
    // Reading now stands just behind the name, where the object's own data begins.
    if (!boundary::ObjectLoad(object, Interface(), version)) {
        boundary::ObjectDestroy(object, 1);
        return nullptr;
    }
    return object;
}

}  // namespace sim
