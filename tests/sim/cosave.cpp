/*
 * Keeps save records in memory so that an object's Save and Load can run against them, and logs
 * the reads and handle lookups they make. The record functions are static and reach their state
 * through TheCoSave(). A round trip is SaveObject, StartReading, then LoadObject: saving appends
 * to the last record, while reading moves a record index and a byte offset. Reset empties
 * everything but the interface pointer.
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

void Unexpected(const void*, const char* operation) {
    Ui().Fault(std::string("co-save: the plugin called ") + operation);
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Writes the lowest byte first, so 5 becomes 05 00 00 00. LoadObject copies these bytes
    // straight into an integer, which matches on a little-endian machine.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

CoSave& TheCoSave() {
    static CoSave cosave;
    return cosave;
}

CoSave::CoSave() {
    static const tables::CoSaveFunctions functions{&WriteRecordData, &ReadRecordData, &ResolveHandle, &Unexpected};
    iface_ = tables::CoSaveInterface(functions);
}

void CoSave::Reset() {
    records.clear();
    failingWrite.reset();
    writeCalls = 0;
    reads.clear();
    modIndices.clear();
    lightModIndices.clear();
    resolved.clear();
    readRecord_ = 0;
    readOffset_ = 0;
}

void CoSave::StartReading() {
    reads.clear();
    readRecord_ = 0;
    readOffset_ = 0;
}

void CoSave::ReadFrom(std::vector<std::uint8_t> data) {
    records = {CoSaveRecord{kObjectRecordType, 1, std::move(data)}};
    reads.clear();
    // The record counts as already entered, so ReadRecordData works at once; a GetNextRecordInfo
    // call from here finds no further record and answers false.
    readRecord_ = 1;
    readOffset_ = 0;
}

bool CoSave::OpenRecord(std::uint32_t type, std::uint32_t version) {
    TheCoSave().records.push_back({type, version, {}});
    return true;
}

bool CoSave::WriteRecordData(const void* buffer, std::uint32_t length) {
    CoSave& self = TheCoSave();
    // Counted before any check, so a write with no open record also uses up a number that
    // failingWrite could name.
    std::size_t call = self.writeCalls++;
    if (self.records.empty()) {
        Ui().Fault("co-save: write-record-data without an open record");
        return false;
    }
    // An empty failingWrite equals no call number; a matching call leaves the record's data
    // unchanged.
    if (self.failingWrite == call) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    self.records.back().data.insert(self.records.back().data.end(), bytes, bytes + length);
    return true;
}

bool CoSave::GetNextRecordInfo(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length) {
    CoSave& self = TheCoSave();
    if (self.readRecord_ >= self.records.size()) return false;
    const CoSaveRecord& record = self.records[self.readRecord_++];
    self.readOffset_ = 0;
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
        // With 10 bytes in the record and the offset at 8, a request for 4 delivers 2 and the next
        // one 0.
        delivered = static_cast<std::uint32_t>(std::min<std::size_t>(length, data.size() - self.readOffset_));
        if (delivered > 0) std::memcpy(buffer, data.data() + self.readOffset_, delivered);
        self.readOffset_ += delivered;
    }
    self.reads.push_back({length, delivered});
    return delivered;
}

bool CoSave::ResolveHandle(std::uint64_t handle, std::uint64_t* out) {
    CoSave& self = TheCoSave();
    self.resolved.push_back(handle);
    auto mod = static_cast<std::uint32_t>((handle >> 24) & 0xFF);
    if (mod == kRunTimeMod) {
        *out = handle;
        return true;
    }
    if (mod == kLightMod) {
        // With 0x012 mapped to 0x034, handle 0xFE012ABC becomes 0xFE034ABC. An index missing from
        // the map fails and leaves *out unwritten.
        auto light = self.lightModIndices.find(static_cast<std::uint16_t>((handle >> 12) & 0xFFF));
        if (light == self.lightModIndices.end()) return false;
        *out = (handle & ~std::uint64_t{0xFFF000}) | (std::uint64_t{light->second} << 12);
        return true;
    }
    // Even a mod that did not move needs an entry, such as 5 to 5; with 5 mapped to 7, 0x05001234
    // becomes 0x07001234.
    auto current = self.modIndices.find(static_cast<std::uint8_t>(mod));
    if (current == self.modIndices.end()) return false;
    *out = (handle & ~std::uint64_t{0xFF000000}) | (std::uint64_t{current->second} << 24);
    return true;
}

bool CoSave::SaveObject(ISKSEObject* object) {
    // OpenRecord appends to TheCoSave() while the header below goes into this object's records, so
    // SaveObject has to run on that same instance.
    OpenRecord(kObjectRecordType, boundary::ObjectClassVersion(object));
    const char* name = boundary::ObjectClassName(object);
    auto length = static_cast<std::uint32_t>(std::min<std::size_t>(std::strlen(name), kMaxClassName));
    std::vector<std::uint8_t> header;
    header.reserve(sizeof length + length);  // also keeps GCC 12's -O3 overflow warning from misfiring
    AppendU32(header, length);
    header.insert(header.end(), name, name + length);
    // The header is stored directly instead of through WriteRecordData, so writeCalls counts just
    // the object's own writes.
    records.back().data = header;
    return boundary::ObjectSave(object, Interface());
}

ISKSEObject* CoSave::LoadObject() {
    std::uint32_t type = 0, version = 0, length = 0;
    if (!GetNextRecordInfo(&type, &version, &length) || type != kObjectRecordType) return nullptr;
    std::uint32_t nameLength = 0;
    // The limit is checked before the name is read, because the buffer holds kMaxClassName bytes
    // plus a terminator.
    if (ReadRecordData(&nameLength, sizeof nameLength) != sizeof nameLength || nameLength > kMaxClassName)
        return nullptr;
    // Zero-filling supplies the terminator that SaveObject does not store.
    char name[kMaxClassName + 1] = {};
    ReadRecordData(name, nameLength);
    const ISKSEObjectFactory* factory = TheObjectRegistry().Factory(name);
    if (!factory) return nullptr;
    ISKSEObject* object = boundary::FactoryCreate(factory);
    if (!object) return nullptr;
    if (!boundary::ObjectLoad(object, Interface(), version)) {
        boundary::ObjectDestroy(object, 1);
        return nullptr;
    }
    return object;
}

}  // namespace sim
