// The delegate's co-save form, in the host's own string convention: menu name and target, each a
// 2-byte length (at most 256) and the bytes without a terminator, then the 4-byte value and the
// 8-byte handle; integers little-endian. The host has opened the record before Save and Load.
#include <cstddef>
#include <cstdint>

#include "ui_invoke_delegate.h"

namespace PapyrusUIFix {
namespace {

using Serialization = skse::SKSESerializationInterface;

constexpr std::size_t kMaxStringLength = 256;

template <class T>
bool WriteInteger(const Serialization* serialization, T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return serialization->WriteRecordData(bytes, sizeof bytes);
}

// A text longer than the form allows is refused before any of it is written.
bool WriteString(const Serialization* serialization, const std::string& text) {
    if (text.size() > kMaxStringLength) return false;
    return WriteInteger(serialization, static_cast<std::uint16_t>(text.size())) &&
           serialization->WriteRecordData(text.data(), static_cast<std::uint32_t>(text.size()));
}

// All `size` bytes or failure: a read that delivers less met the end of the record (a truncated
// record), and what it did deliver is not a field. Nothing is read for a size of 0.
bool ReadExactly(const Serialization* serialization, void* out, std::uint32_t size) {
    return size == 0 || serialization->ReadRecordData(out, size) == size;
}

template <class T>
bool ReadInteger(const Serialization* serialization, T* value) {
    std::uint8_t bytes[sizeof(T)];
    if (!ReadExactly(serialization, bytes, sizeof bytes)) return false;
    *value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) *value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
    return true;
}

// The text is the bytes up to the first zero byte, as the host's zero-filled buffer gives it.
bool ReadString(const Serialization* serialization, std::string* text) {
    std::uint16_t length = 0;
    if (!ReadInteger(serialization, &length) || length > kMaxStringLength) return false;
    char buffer[kMaxStringLength + 1] = {};
    if (!ReadExactly(serialization, buffer, length)) return false;
    *text = buffer;
    return true;
}

}  // namespace

bool UIInvokeDelegate::Save(const Serialization* serialization) const {
    return WriteString(serialization, menuName) && WriteString(serialization, target) &&
           WriteInteger(serialization, persistedValue) && WriteInteger(serialization, persistedHandle);
}

// `version` is not tested: there is one form. The argument list is not saved, so a loaded delegate
// has none.
bool UIInvokeDelegate::Load(const Serialization* serialization, std::uint32_t) {
    std::string loadedMenu, loadedTarget;
    std::uint32_t value = 0;
    std::uint64_t handle = 0;
    if (!ReadString(serialization, &loadedMenu) || !ReadString(serialization, &loadedTarget) ||
        !ReadInteger(serialization, &value) || !ReadInteger(serialization, &handle)) {
        return false;
    }
    std::uint64_t resolved = 0;
    menuName = std::move(loadedMenu);
    target = std::move(loadedTarget);
    persistedValue = value;
    persistedHandle = serialization->ResolveHandle(handle, &resolved) ? resolved : handle;
    ReleaseArguments();
    return true;
}

}  // namespace PapyrusUIFix
