// The form fields' save: the co-save callback on a store of 100,000 fields against its floor, the
// same bytes in the same records written to the co-save by hand in one loop from a plain array of
// the fields, measured in alternating blocks of one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/lua_host.h"
#include "formdb/field_records.h"
#include "formdb/field_saves.h"
#include "interleaved.h"
#include "sim/cosave.h"
#include "sim/host.h"

namespace {

constexpr int kForms = 20000;  // five fields each: 100,000

// The shipped store with five fields on each of 20,000 forms: half in a plugin's range, half made
// at run time (0xFF......), Ints and Bools.
lua_State* SavedStore() {
    static lua_State* L = [] {
        sim::Host::Get().InstallShippedScripts();
        lua_State* state = lua::StartScriptRuntime();
        const std::string fill = "for i = 0, " + std::to_string(kForms - 1) +
                                 " do\n"
                                 "  local id = i % 2 == 0 and 0x00012000 + i or 0xFF000800 + i * 3\n"
                                 "  Form_SetVal(id, 'vellum/newItem', i % 3 == 0)\n"
                                 "  Form_SetVal(id, 'count', i)\n"
                                 "  Form_SetVal(id, 'seen', i % 2 == 0)\n"
                                 "  Form_SetVal(id, 'quality', -i)\n"
                                 "  Form_SetVal(id, 'owner', 7)\n"
                                 "end";
        if (luaL_dostring(state, fill.c_str()) != 0) throw std::runtime_error(lua_tostring(state, -1));
        return state;
    }();
    return L;
}

// The co-save as the host has it while it runs the plugin's save callback.
std::vector<sim::CoSaveRecord> Save(void (*save)(skse::SKSESerializationInterface*)) {
    sim::CoSave& cosave = sim::TheCoSave();
    cosave.records.clear();
    cosave.phase = sim::CoSave::Phase::kSaving;
    save(cosave.Mutable());
    cosave.phase = sim::CoSave::Phase::kNone;
    return std::move(cosave.records);
}

// The fields as a plain array, per name, in the order the save writes them (read once from its
// records).
struct NameFields {
    std::string name;
    std::vector<FormDB::SavedField> fields;
};
std::vector<NameFields> g_plain;

void ReadPlain(const std::vector<sim::CoSaveRecord>& records) {
    for (const sim::CoSaveRecord& record : records) {
        const char* fault = nullptr;
        auto parsed = FormDB::ParseFieldRecord(record.data.data(), record.data.size(), &fault);
        if (!parsed) throw std::runtime_error(fault);
        if (g_plain.empty() || g_plain.back().name != parsed->name) g_plain.push_back({parsed->name, {}});
        auto& fields = g_plain.back().fields;
        fields.insert(fields.end(), parsed->fields.begin(), parsed->fields.end());
    }
}

void Put(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// The floor: each name's fields laid out by hand, record by record, and written.
void SaveByHand(skse::SKSESerializationInterface* serialization) {
    std::vector<std::uint8_t> bytes;
    for (const NameFields& name : g_plain) {
        for (std::size_t first = 0; first < name.fields.size(); first += FormDB::kFieldsPerRecord) {
            const std::size_t count = std::min<std::size_t>(FormDB::kFieldsPerRecord, name.fields.size() - first);
            bytes.resize(8 + name.name.size() + count * FormDB::kFieldBytes);
            std::uint8_t* at = bytes.data();
            Put(at, static_cast<std::uint32_t>(name.name.size()));
            std::memcpy(at + 4, name.name.data(), name.name.size());
            at += 4 + name.name.size();
            Put(at, static_cast<std::uint32_t>(count));
            at += 4;
            for (std::size_t i = first; i < first + count; ++i, at += FormDB::kFieldBytes) {
                const FormDB::SavedField& field = name.fields[i];
                Put(at, field.formId);
                at[4] = static_cast<std::uint8_t>(field.kind);
                Put(at + 5, static_cast<std::uint32_t>(field.value));
            }
            serialization->WriteRecord(FormDB::kFieldRecordType, FormDB::kFieldRecordVersion, bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()));
        }
    }
}

bool SameRecords(const std::vector<sim::CoSaveRecord>& a, const std::vector<sim::CoSaveRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].version != b[i].version || a[i].data != b[i].data) return false;
    }
    return true;
}

auto Saves(void (*save)(skse::SKSESerializationInterface*)) {
    return [save](std::int64_t count) {
        for (std::int64_t n = 0; n < count; ++n) benchmark::DoNotOptimize(Save(save));
    };
}

void BM_SaveFields(benchmark::State& state) {
    logging::SetThresholds(logging::kError, 5);  // the save's line goes to no file here
    g_lua = SavedStore();
    const auto saved = Save(&FormDB::SaveFields);
    g_plain.clear();
    ReadPlain(saved);
    std::size_t fields = 0;
    for (const NameFields& name : g_plain) fields += name.fields.size();
    if (fields != 5 * kForms) throw std::runtime_error("the store does not hold 100,000 fields");
    if (!SameRecords(saved, Save(&SaveByHand))) throw std::runtime_error("the floor writes other bytes");
    bench::Compare(state, bench::Timed(Saves(&SaveByHand)), bench::Timed(Saves(&FormDB::SaveFields)));
}
BENCHMARK(BM_SaveFields)->Apply(bench::Interleaved);

}  // namespace
