// The form fields' records in the co-save. A record holds fields of one field name, at most
// kFieldsPerRecord of them, so that a damaged record costs only its own fields.
//
// Version 1, little-endian: u32 name length, the name's bytes, u32 field count, then per field
// u32 form ID, u8 kind (0 Int, 1 Bool) and i32 value (a Bool's is 0 or 1): 9 bytes a field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FormDB {

inline constexpr std::uint32_t kFieldRecordType = 0x464C4453;  // 'FLDS'
inline constexpr std::uint32_t kFieldRecordVersion = 1;
inline constexpr std::uint32_t kFieldsPerRecord = 8192;
inline constexpr std::size_t kFieldBytes = 9;

enum class FieldKind : std::uint8_t { kInt = 0, kBool = 1 };

struct SavedField {
    std::uint32_t formId;
    FieldKind kind;
    std::int32_t value;
};

// Lays out the records of a save in one buffer: the fields of each name in turn, a new record
// whenever one is full.
class FieldRecordWriter {
public:
    // Starts the fields of a name (closing the last record of the name before).
    void BeginName(std::string_view name);
    void Add(std::uint32_t formId, FieldKind kind, std::int32_t value) {
        if (count_ == kFieldsPerRecord) StartRecord();
        std::uint8_t* at = Grow(kFieldBytes);
        PutU32(at, formId);
        at[4] = static_cast<std::uint8_t>(kind);
        PutU32(at + 5, static_cast<std::uint32_t>(value));
        ++count_;
        ++fields_;
    }
    // Closes the name's last record (a name without fields leaves none).
    void EndName();

    std::size_t Records() const { return ends_.size(); }
    std::size_t Fields() const { return fields_; }
    // The bytes of record `index`.
    const std::uint8_t* RecordData(std::size_t index) const { return bytes_.data() + Start(index); }
    std::uint32_t RecordSize(std::size_t index) const {
        return static_cast<std::uint32_t>(ends_[index] - Start(index));
    }

private:
    static void PutU32(std::uint8_t* at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // Room for `bytes` more at the end; the buffer grows by doubling, not a field at a time.
    std::uint8_t* Grow(std::size_t bytes) {
        if (size_ + bytes > bytes_.size()) bytes_.resize(std::max<std::size_t>(2 * bytes_.size(), size_ + bytes + 4096));
        std::uint8_t* at = bytes_.data() + size_;
        size_ += bytes;
        return at;
    }
    std::size_t Start(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }
    void StartRecord();

    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;           // the bytes of bytes_ in use
    std::vector<std::size_t> ends_;  // where each closed record ends
    std::string name_;
    std::size_t countAt_ = 0;        // the offset of the open record's field count
    std::uint32_t count_ = 0;        // fields in the open record
    bool open_ = false;
    std::size_t fields_ = 0;
};

struct FieldRecord {
    std::string name;
    std::vector<SavedField> fields;
};

// The record in `data`, if it is a whole record of version 1: exactly its size, known kinds, Bools
// 0 or 1. Otherwise null, with what is wrong in `fault`.
std::optional<FieldRecord> ParseFieldRecord(const std::uint8_t* data, std::size_t size, const char** fault);

}  // namespace FormDB
