// The co-save record that the host hands the UI invoke delegate's Load: the fuzzer's bytes are the
// record, read through the simulated co-save interface. Load must accept exactly the records that
// hold the whole form (two strings of at most 256 bytes, the value, the handle), take the fields a
// plain parse of the bytes finds, remap the handle as the host resolves it and keep no arguments;
// Save must then write the same fields back in their canonical form. A loaded delegate that names
// the open menu runs into it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "sim/boundary.h"
#include "sim/cosave.h"
#include "sim/object_registry.h"
#include "uiinvoke/ui_invoke_delegate.h"

using PapyrusUIFix::UIInvokeDelegate;

namespace {

constexpr std::size_t kMaxText = 256;

struct Form {
    std::string menu;
    std::string target;
    std::uint32_t value = 0;
    std::uint64_t handle = 0;
};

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

std::optional<Form> Parse(const std::uint8_t* data, std::size_t size) {
    Record record(data, size);
    auto menu = record.Text();
    auto target = menu ? record.Text() : std::nullopt;
    auto value = target ? record.Integer<std::uint32_t>() : std::nullopt;
    auto handle = value ? record.Integer<std::uint64_t>() : std::nullopt;
    if (!handle) return std::nullopt;
    return Form{*menu, *target, *value, *handle};
}

std::vector<std::uint8_t> Canonical(const Form& form) {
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

void CheckLoaded(UIInvokeDelegate& delegate, const Form& expected) {
    fuzz::Require(delegate.menuName == expected.menu, "Load read another menu name");
    fuzz::Require(delegate.target == expected.target, "Load read another target");
    fuzz::Require(delegate.persistedValue == expected.value, "Load read another value");
    fuzz::Require(delegate.persistedHandle == Resolved(expected.handle), "Load kept a handle the host did not give");
    fuzz::Require(delegate.args.empty(), "a loaded delegate has arguments");
}

void CheckSaved(UIInvokeDelegate& delegate, const Form& expected) {
    sim::CoSave& cosave = sim::TheCoSave();
    cosave.records.clear();
    sim::CoSave::OpenRecord(sim::kObjectRecordType, UIInvokeDelegate::kClassVersion);
    fuzz::Require(sim::boundary::ObjectSave(delegate.AsObject(), cosave.Interface()), "Save refused a loaded delegate");
    Form saved = expected;
    saved.handle = delegate.persistedHandle;
    fuzz::Require(cosave.records.back().data == Canonical(saved), "Save wrote another form than Load read");
}

// Only the open menu's name and the empty name are run: looking a menu up interns its name in the
// game's string pool, which keeps every text for the process.
void CheckRun(UIInvokeDelegate& delegate) {
    bool open = delegate.menuName == fuzz::kMenuName;
    if (!open && !delegate.menuName.empty()) return;
    std::size_t before = fuzz::Menu()->pathInvokes.size();
    sim::boundary::RunUiTask(&delegate);
    const auto& invokes = fuzz::Menu()->pathInvokes;
    fuzz::Require(invokes.size() == before + (open ? 1 : 0), "Run did not invoke the open menu exactly once");
    if (open) {
        fuzz::Require(invokes.back().name == delegate.target, "Run invoked another path");
        fuzz::Require(invokes.back().args.empty(), "Run passed arguments that were never loaded");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::CoSave& cosave = sim::TheCoSave();
    cosave.ReadFrom(std::vector<std::uint8_t>(data, data + size));
    cosave.modIndices = {{0x00, 0x00}, {0x01, 0x05}, {0x12, 0x02}};
    cosave.lightModIndices = {{0x001, 0x004}};
    cosave.resolved.clear();

    const ISKSEObjectFactory* factory = sim::TheObjectRegistry().Factory(UIInvokeDelegate::kClassName);
    fuzz::Require(factory != nullptr, "the delegate's factory is not registered");
    ISKSEObject* object = sim::boundary::FactoryCreate(factory);
    fuzz::Require(object != nullptr, "the factory made nothing");

    std::optional<Form> expected = Parse(data, size);
    bool loaded = sim::boundary::ObjectLoad(object, cosave.Interface(), UIInvokeDelegate::kClassVersion);
    fuzz::Require(loaded == expected.has_value(),
                  loaded ? "Load accepted a broken record" : "Load refused a whole record");
    for (const sim::CoSaveRead& read : cosave.reads) {
        fuzz::Require(read.requested <= kMaxText + 1, "Load asked for more than its buffer holds");
    }
    if (loaded) {
        UIInvokeDelegate& delegate = *UIInvokeDelegate::FromObject(object);
        fuzz::Require(cosave.resolved.size() == 1 && cosave.resolved[0] == expected->handle,
                      "Load did not ask the host to resolve the stored handle once");
        CheckLoaded(delegate, *expected);
        CheckSaved(delegate, *expected);
        CheckRun(delegate);
    }
    sim::boundary::ObjectDestroy(object, 1);
    fuzz::EndInput();
    return 0;
}
