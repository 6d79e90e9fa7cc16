/*
 * Closes the records that the writer's inline Add fills, and turns record bytes back into fields.
 * A record opens with its name and a gap for the count; EndName fills the gap and notes where the
 * record ends. The parser measures each length against the bytes that remain before using it.
 */
#include "field_records.h"

#include <algorithm>

namespace FormDB {
namespace {

// Built from single bytes, so neither alignment nor the processor's byte order matters: 2C 01 00
// 00 gives 0x2C + 0x100 = 300.
std::uint32_t GetU32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[i]} << (8 * i);
    return value;
}

}  // namespace

void FieldRecordWriter::BeginName(std::string_view name) {
    EndName();
    name_.assign(name);
    count_ = kFieldsPerRecord;  // the first field starts a record
}

void FieldRecordWriter::StartRecord() {
    EndName();
    std::uint8_t* at = Grow(4 + name_.size() + 4);
    PutU32(at, static_cast<std::uint32_t>(name_.size()));
    if (!name_.empty()) std::copy(name_.begin(), name_.end(), at + 4);
    // Kept as an offset, not a pointer, because a later Grow may move the buffer before EndName
    // writes the count.
    countAt_ = size_ - 4;
    count_ = 0;
    open_ = true;
}

void FieldRecordWriter::EndName() {
    if (!open_) return;
    PutU32(bytes_.data() + countAt_, count_);
    ends_.push_back(size_);
    open_ = false;
}

std::optional<FieldRecord> ParseFieldRecord(const std::uint8_t* data, std::size_t size, const char** fault) {
    auto fail = [fault](const char* why) -> std::optional<FieldRecord> {
        *fault = why;
        return std::nullopt;
    };
    if (size < 4) return fail("it ends inside its name's length");
    const std::size_t nameLength = GetU32(data);
    if (size - 4 < nameLength) return fail("it ends inside its name");
    std::size_t at = 4 + nameLength;
    if (size - at < 4) return fail("it ends inside its field count");
    const std::size_t count = GetU32(data + at);
    at += 4;
    // Dividing avoids a product that could overflow, and bounds the reserve below. With 20 bytes
    // left two fields fit: a count of 3 fails here, and a count of 2 fails next, as 18 is not 20.
    if ((size - at) / kFieldBytes < count) return fail("it ends before its last field");
    if (size - at != count * kFieldBytes) return fail("it holds more than its fields");

    FieldRecord record;
    record.name.assign(reinterpret_cast<const char*>(data + 4), nameLength);
    record.fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i, at += kFieldBytes) {
        const std::uint8_t kind = data[at + 4];
        const auto value = static_cast<std::int32_t>(GetU32(data + at + 5));
        if (kind > static_cast<std::uint8_t>(FieldKind::kBool)) return fail("a field has a kind other than Int or Bool");
        if (kind == static_cast<std::uint8_t>(FieldKind::kBool) && value != 0 && value != 1) {
            return fail("a Bool field is neither 0 nor 1");
        }
        record.fields.push_back({GetU32(data + at), static_cast<FieldKind>(kind), value});
    }
    return record;
}

}  // namespace FormDB
