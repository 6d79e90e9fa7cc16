// See cosave_calls.h. Load must accept exactly the records that hold the whole form (two strings
// of at most 256 bytes, the value, the handle) and ask the host once to resolve the stored handle;
// Save must then write the fields a plain parse of the bytes finds back in their canonical form,
// with the handle as the host resolved it. A loaded delegate that names the open menu runs into it.
#include "cosave_calls.h"

#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "sim/boundary.h"
#include "sim/cosave.h"
#include "sim/object_registry.h"

namespace fuzz {

constexpr const char* kDelegateClass = "Vellum-UIInvokeDelegate";
constexpr std::uint32_t kDelegateVersion = 1;

namespace {

constexpr std::size_t kMaxText = 256;

// Reads the record as its layout says, independently of the plugin.
class Record {
public:
    Record(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <class T>
    std::optional<T> Integer() {
        if (size_ - at_ < sizeof(T)) return std::nullopt;
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{data_[at_ + i]} << (8 * i));
        at_ += sizeof(T);
        return value;
    }

    // The text is the bytes up to the first zero byte, as a zero-filled buffer gives it.
    std::optional<std::string> Text() {
        auto length = Integer<std::uint16_t>();
        if (!length || *length > kMaxText || size_ - at_ < *length) return std::nullopt;
        const char* begin = reinterpret_cast<const char*>(data_ + at_);
        at_ += *length;
        return std::string(begin, strnlen(begin, *length));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<CoSaveForm> ParseCoSaveRecord(const std::uint8_t* data, std::size_t size) {
    Record record(data, size);
    auto menu = record.Text();
    auto target = menu ? record.Text() : std::nullopt;
    auto value = target ? record.Integer<std::uint32_t>() : std::nullopt;
    auto handle = value ? record.Integer<std::uint64_t>() : std::nullopt;
    if (!handle) return std::nullopt;
    return CoSaveForm{*menu, *target, *value, *handle};
}

namespace {

std::vector<std::uint8_t> Canonical(const CoSaveForm& form) {
    std::vector<std::uint8_t> out;
    auto integer = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (const std::string* text : {&form.menu, &form.target}) {
        integer(text->size(), 2);
        out.insert(out.end(), text->begin(), text->end());
    }
    integer(form.value, 4);
    integer(form.handle, 8);
    return out;
}

// What the host's handle resolution makes of a saved handle: the new handle, or the saved one
// when it does not resolve.
std::uint64_t Resolved(std::uint64_t saved) {
    std::uint64_t out = 0;
    return sim::CoSave::ResolveHandle(saved, &out) ? out : saved;
}

void CheckSaved(ISKSEObject* object, const CoSaveForm& expected) {
    sim::CoSave& cosave = sim::TheCoSave();
    cosave.records.clear();
    sim::CoSave::OpenRecord(sim::kObjectRecordType, kDelegateVersion);
    Require(sim::boundary::ObjectSave(object, cosave.Interface()), "Save refused a loaded delegate");
    CoSaveForm saved = expected;
    saved.handle = Resolved(expected.handle);
    Require(cosave.records.back().data == Canonical(saved), "Save wrote another form than Load read");
}

// Only the open menu's name and the empty name are run: looking a menu up interns its name in the
// game's string pool, which keeps every text for the process.
// The host's view of a delegate: the UI task at +0, the persistable object at +8.
UIDelegate_v1* TaskPart(ISKSEObject* object) {
    return reinterpret_cast<UIDelegate_v1*>(reinterpret_cast<char*>(object) - 8);
}

void CheckRun(ISKSEObject* object, const CoSaveForm& loaded) {
    bool open = loaded.menu == kMenuName;
    if (!open && !loaded.menu.empty()) return;
    std::size_t before = Menu()->pathInvokes.size();
    sim::boundary::RunUiTask(TaskPart(object));
    const auto& invokes = Menu()->pathInvokes;
    Require(invokes.size() == before + (open ? 1 : 0), "Run did not invoke the open menu exactly once");
    if (open) {
        Require(invokes.back().name == loaded.target, "Run invoked another path");
        Require(invokes.back().args.empty(), "Run passed arguments that were never loaded");
    }
}

}  // namespace

void RunCoSaveInput(const std::uint8_t* data, std::size_t size, const CheckLoadedFn& checkLoaded) {
    sim::CoSave& cosave = sim::TheCoSave();
    cosave.ReadFrom(std::vector<std::uint8_t>(data, data + size));
    cosave.modIndices = {{0x00, 0x00}, {0x01, 0x05}, {0x12, 0x02}};
    cosave.lightModIndices = {{0x001, 0x004}};
    cosave.resolved.clear();

    const ISKSEObjectFactory* factory = sim::TheObjectRegistry().Factory(kDelegateClass);
    Require(factory != nullptr, "the delegate's factory is not registered");
    ISKSEObject* object = sim::boundary::FactoryCreate(factory);
    Require(object != nullptr, "the factory made nothing");

    std::optional<CoSaveForm> expected = ParseCoSaveRecord(data, size);
    bool loaded = sim::boundary::ObjectLoad(object, cosave.Interface(), kDelegateVersion);
    Require(loaded == expected.has_value(), loaded ? "Load accepted a broken record" : "Load refused a whole record");
    for (const sim::CoSaveRead& read : cosave.reads) {
        Require(read.requested <= kMaxText + 1, "Load asked for more than its buffer holds");
    }
    if (loaded) {
        Require(cosave.resolved.size() == 1 && cosave.resolved[0] == expected->handle,
                "Load did not ask the host to resolve the stored handle once");
        if (checkLoaded) checkLoaded(object, *expected, Resolved(expected->handle));
        CheckSaved(object, *expected);
        CheckRun(object, *expected);
    }
    sim::boundary::ObjectDestroy(object, 1);
}

}  // namespace fuzz
