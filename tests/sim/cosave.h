// The simulated co-save: the host's serialization interface record (id 3) over records held in
// memory, the plugins' registrations with it, the game's events that run their callbacks (save,
// load, new game, a deleted form), and the host's wrappers that save a persistable object into an
// 'OBJE' record and load one back through the object registry's factory. The record is made as
// the host's compiler makes it (host_tables.h).
//
// As in the host: a plugin registers under the handle the host gave it; its save and load need a
// unique ID, and its part of a co-save file is the records it wrote under that ID. A save runs each
// plugin's save callback in turn, writing that plugin's records; a load runs every revert callback,
// then each part's plugin's load callback, which reads only that part. A new game runs the revert
// callbacks alone. open-record closes the current record and starts one; write-record-data appends
// to it and reports success; read-record-data clamps a request to what is left of the current
// record and answers the count read (0 at its end); get-next-record-info moves to the next record,
// skipping the unread rest. resolve-handle maps the mod index (bits 24-31) of a saved handle to the
// current load order: 0xFF stays, 0xFE remaps the light-mod index in bits 12-23, a mod that is gone
// fails; resolve-form-id does the same on a form ID.
//
// Unforgiving where the host would go wrong: records are opened and written only inside a save
// callback (inside an object's Save the host has its record open already, and open-record would
// close it), walked only inside a load callback; handles the host never gave are faults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "skse.h"
#include "skse_objects.h"

namespace sim {

struct CoSaveRecord {
    std::uint32_t type = 0;
    std::uint32_t version = 0;
    std::vector<std::uint8_t> data;
};

// One plugin's part of a co-save file, and a whole file.
struct CoSaveChunk {
    std::uint32_t uid = 0;
    std::vector<CoSaveRecord> records;
};
using CoSaveFile = std::vector<CoSaveChunk>;

// One read-record-data call: what was asked for and what it delivered.
struct CoSaveRead {
    std::uint32_t requested = 0;
    std::uint32_t delivered = 0;
};

class CoSave {
public:
    CoSave();
    void Reset();

    const skse::SKSESerializationInterface* Interface() const { return iface_; }
    skse::SKSESerializationInterface* Mutable() const { return const_cast<skse::SKSESerializationInterface*>(iface_); }

    // What a plugin registered under its handle. Only handles added here are the host's.
    struct Plugin {
        std::optional<std::uint32_t> uid;
        skse::SerializationCallback revert = nullptr;
        skse::SerializationCallback save = nullptr;
        skse::SerializationCallback load = nullptr;
        skse::FormDeleteCallback formDelete = nullptr;
    };
    std::map<std::uint32_t, Plugin> plugins;
    void AddPlugin(std::uint32_t handle) { plugins[handle]; }

    // The game's events, in the order of the plugins' handles.
    CoSaveFile SaveGame();
    void LoadGame(const CoSaveFile& file);
    void NewGame();
    void DeleteForm(std::uint64_t handle);
    // The records being written or read: the current plugin's part, or an object's record.
    std::vector<CoSaveRecord> records;
    // The write-record-data call (counted from 0) that reports failure, as the host never does.
    std::optional<std::size_t> failingWrite;
    std::size_t writeCalls = 0;

    // Starts reading at the first record; with `data`, the records are replaced by one record of
    // that content, already entered as an object's Load finds it.
    void StartReading();
    void ReadFrom(std::vector<std::uint8_t> data);
    std::vector<CoSaveRead> reads;
    // The types of the records get-next-record-info entered, in order.
    std::vector<std::uint32_t> entered;

    // Load order changes between saving and loading: saved mod index -> current one.
    std::map<std::uint8_t, std::uint8_t> modIndices;
    std::map<std::uint16_t, std::uint16_t> lightModIndices;
    std::vector<std::uint64_t> resolved;          // the handles resolve-handle was asked for
    std::vector<std::uint32_t> resolvedFormIds;   // the form IDs resolve-form-id was asked for

    // The host's save wrapper: an 'OBJE' record of version ClassVersion() holding the class name
    // (u32 length, bytes), then the object's Save. Answers Save's result.
    bool SaveObject(ISKSEObject* object);
    // The host's load wrapper for the next record: the class name, the factory of that name, a new
    // object from it, its Load with the record's version. A false Load makes the host delete the
    // object through slot 0; null then.
    ISKSEObject* LoadObject();

    // The host's own record operations, which its wrappers use; the record's entries check what
    // the plugin may do and then do the same.
    static bool OpenRecord(std::uint32_t type, std::uint32_t version);
    static bool GetNextRecordInfo(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);
    static bool WriteRecordData(const void* buffer, std::uint32_t length);
    static std::uint32_t ReadRecordData(void* buffer, std::uint32_t length);
    static bool ResolveHandle(std::uint64_t handle, std::uint64_t* out);
    static bool ResolveFormId(std::uint32_t formId, std::uint32_t* out);

    // Which plugin callback the host is running.
    enum class Phase { kNone, kSaving, kLoading };
    Phase phase = Phase::kNone;

private:
    const skse::SKSESerializationInterface* iface_ = nullptr;
    std::size_t readRecord_ = 0;  // 1-based index of the record being read; 0 before the first
    std::size_t readOffset_ = 0;
};

CoSave& TheCoSave();

inline constexpr std::uint32_t kObjectRecordType = 0x4F424A45;  // 'OBJE'

}  // namespace sim
