// The simulated co-save: the host's serialization interface record over records held in memory,
// and the host's wrappers that save a persistable object into an 'OBJE' record and load one back
// through the object registry's factory. The record is made as the host's compiler makes it
// (host_tables.h); in it, only the functions an object's Save and Load have business with work:
// write-record-data, read-record-data and resolve-handle. Every other entry reports itself, since
// inside Save and Load the host has the record open already.
//
// As in the host: open-record closes the current record and starts one; write-record-data appends
// to it and reports success; read-record-data clamps a request to what is left of the current
// record and answers the count read (0 at its end); get-next-record-info moves to the next record,
// skipping the unread rest. resolve-handle maps the mod index (bits 24-31) of a saved handle to the
// current load order: 0xFF stays, 0xFE remaps the light-mod index in bits 12-23, a mod that is gone
// fails.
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

    // What has been written, record by record.
    std::vector<CoSaveRecord> records;
    // The write-record-data call (counted from 0) that reports failure, as the host never does.
    std::optional<std::size_t> failingWrite;
    std::size_t writeCalls = 0;

    // Starts reading at the first record; with `data`, the records are replaced by one record of
    // that content, already entered as Load finds it.
    void StartReading();
    void ReadFrom(std::vector<std::uint8_t> data);
    std::vector<CoSaveRead> reads;

    // Load order changes between saving and loading: saved mod index -> current one.
    std::map<std::uint8_t, std::uint8_t> modIndices;
    std::map<std::uint16_t, std::uint16_t> lightModIndices;
    std::vector<std::uint64_t> resolved;  // the handles resolve-handle was asked for

    // The host's save wrapper: an 'OBJE' record of version ClassVersion() holding the class name
    // (u32 length, bytes), then the object's Save. Answers Save's result.
    bool SaveObject(ISKSEObject* object);
    // The host's load wrapper for the next record: the class name, the factory of that name, a new
    // object from it, its Load with the record's version. A false Load makes the host delete the
    // object through slot 0; null then.
    ISKSEObject* LoadObject();

    // The record functions: the host's wrappers use all of them, the interface record the last three.
    static bool OpenRecord(std::uint32_t type, std::uint32_t version);
    static bool GetNextRecordInfo(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);
    static bool WriteRecordData(const void* buffer, std::uint32_t length);
    static std::uint32_t ReadRecordData(void* buffer, std::uint32_t length);
    static bool ResolveHandle(std::uint64_t handle, std::uint64_t* out);

private:
    const skse::SKSESerializationInterface* iface_ = nullptr;
    std::size_t readRecord_ = 0;  // 1-based index of the record being read; 0 before the first
    std::size_t readOffset_ = 0;
};

CoSave& TheCoSave();

inline constexpr std::uint32_t kObjectRecordType = 0x4F424A45;  // 'OBJE'

}  // namespace sim
