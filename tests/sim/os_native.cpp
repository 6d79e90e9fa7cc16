// The operating-system seam of the native build: what the simulated host says the system reports.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "host.h"
#include "image.h"
#include "os.h"
#include "wide_text.h"

namespace os {
namespace {

// The character of one byte of a simulated single-byte code page, or none. The code pages cover
// the letters of their languages (and the euro sign in 1252), not every sign of the real tables.
std::optional<char16_t> SingleByte(unsigned char byte, unsigned codePage) {
    if (byte < 0x80) return byte;
    switch (codePage) {
        case 1252:  // Western: the Latin-1 letters and signs
            if (byte >= 0xA0) return byte;
            if (byte == 0x80) return u'\u20AC';
            return std::nullopt;
        case 1251:  // Cyrillic
            if (byte >= 0xC0) return static_cast<char16_t>(0x410 + (byte - 0xC0));
            if (byte == 0xA8) return u'\u0401';
            if (byte == 0xB8) return u'\u0451';
            return std::nullopt;
        default: return std::nullopt;
    }
}

// The character of a double-byte pair of code page 932 (Japanese): the long-vowel mark, hiragana
// and katakana; none for other pairs.
std::optional<char16_t> JapanesePair(unsigned char lead, unsigned char trail) {
    unsigned pair = lead << 8 | trail;
    if (pair == 0x815B) return u'\u30FC';
    if (pair >= 0x829F && pair <= 0x82F1) return static_cast<char16_t>(0x3041 + (pair - 0x829F));
    if (pair >= 0x8340 && pair <= 0x837E) return static_cast<char16_t>(0x30A1 + (pair - 0x8340));
    if (pair >= 0x8380 && pair <= 0x8396) return static_cast<char16_t>(0x30E0 + (pair - 0x8380));
    return std::nullopt;
}

bool IsJapaneseLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool Decode(std::string_view bytes, unsigned codePage, std::u16string& out) {
    out.clear();
    if (codePage == 65001) {
        std::string text(bytes);
        if (!sim::IsUtf8(text)) return false;
        out = sim::ToUtf16(text);
        return true;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        std::optional<char16_t> c;
        if (codePage == 932) {
            if (byte < 0x80) {
                c = byte;
            } else if (byte >= 0xA1 && byte <= 0xDF) {
                c = static_cast<char16_t>(0xFF61 + (byte - 0xA1));  // half-width katakana
            } else if (IsJapaneseLead(byte) && i + 1 < bytes.size()) {
                c = JapanesePair(byte, static_cast<unsigned char>(bytes[++i]));
            }
        } else {
            c = SingleByte(byte, codePage);
        }
        if (!c) return false;
        out += *c;
    }
    return true;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The files a path names, as the Windows seam reads it: the UTF-8 reading, then, for text that is
// not ASCII, the 8-bit reading in the file functions' code page (here as this system's UTF-8 path).
std::vector<std::string> Readings(const std::string& path) {
    std::vector<std::string> readings;
    if (sim::IsUtf8(path)) readings.push_back(sim::NativePath(path));
    std::u16string decoded;
    if (!IsAscii(path) && Decode(path, sim::Host::Get().fileCodePage, decoded)) {
        std::string eightBit = sim::NativePath(sim::ToUtf8(decoded));
        if (readings.empty() || readings[0] != eightBit) readings.push_back(eightBit);
    }
    return readings;
}

}  // namespace

std::int32_t DocumentsFolder(std::string& out) {
    auto& host = sim::Host::Get();
    // A negative result is handed back as the failure and leaves `out` untouched; a result of zero
    // or above is answered as 0.
    if (host.documentsResult < 0) return host.documentsResult;
    out = host.documentsFolder;
    return 0;
}

std::uint32_t LastError() { return sim::Host::Get().lastError; }

void MakeDirectory(const char* path) {
    if (sim::IsUtf8(path)) mkdir(sim::NativePath(path).c_str(), 0755);
}

std::FILE* OpenDenyWrite(const char* path) {
    if (!sim::IsUtf8(path)) return nullptr;
    std::string native = sim::NativePath(path);
    if (sim::Host::Get().filesHeldForWriting.count(native)) return nullptr;
    return std::fopen(native.c_str(), "w");
}

std::FILE* OpenForReading(const char* path, int* error) {
    if (sim::Host::Get().unreadableFiles.count(path)) {
        *error = EACCES;
        return nullptr;
    }
    std::vector<std::string> readings = Readings(path);
    *error = ENOENT;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (std::FILE* file = std::fopen(readings[i].c_str(), "rb")) return file;
        if (i == 0 || !sim::IsUtf8(path)) *error = errno;  // the UTF-8 reading's error stands
        if (errno != ENOENT) return nullptr;
    }
    return nullptr;
}

bool OwnModule(void** module) {
    *module = &sim::Host::Get();
    return !sim::Host::Get().ownModuleFails;
}

std::u16string ModuleFileName(void*) {
    auto& host = sim::Host::Get();
    return host.moduleFileNameFails ? std::u16string() : host.modulePath;
}

std::u16string ExecutablePath() { return sim::Host::Get().executablePath; }

bool DecodeEightBit(std::string_view bytes, std::u16string& out) {
    return Decode(bytes, sim::Host::Get().fileCodePage, out);
}

std::uintptr_t GameImageBase() { return sim::GameImage::Get().base(); }

void* LoadModule(const char* name) {
    auto& modules = sim::Host::Get().modules;
    auto found = modules.find(name);
    // The handle is the address of the map's own Module. FindExport() and ModuleFileVersion() cast
    // it back unchecked, so they need a non-null handle from here, not the Host pointer that
    // OwnModule() gives.
    return found == modules.end() ? nullptr : &found->second;
}

void* FindExport(void* module, const char* name) {
    auto& exports = static_cast<sim::Module*>(module)->exports;
    auto found = exports.find(name);
    return found == exports.end() ? nullptr : found->second;
}

bool ModuleFileVersion(void* module, FileVersion* out) {
    const auto& version = static_cast<sim::Module*>(module)->version;
    if (version) *out = *version;
    return version.has_value();
}

PathStatus QueryPath(const std::string& path, PathStamp* stamp) {
    std::vector<std::string> readings = Readings(path);
    if (readings.empty()) return PathStatus::kError;  // no wide form
    for (const std::string& native : readings) {
        if (sim::Host::Get().pathsThatFail.count(native)) return PathStatus::kError;
        struct stat info;
        if (stat(native.c_str(), &info) == 0) {
            if (stamp) {
                stamp->size = static_cast<std::uint64_t>(info.st_size);
                stamp->written = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                                 static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
            }
            return PathStatus::kExists;
        }
        if (errno != ENOENT && errno != ENOTDIR) return PathStatus::kError;
    }
    return PathStatus::kAbsent;
}

void WriteStdout(const char* text) { sim::Host::Get().WriteConsole(text); }

void SleepMilliseconds(std::uint32_t ms) {
    auto& host = sim::Host::Get();
    {
        std::lock_guard guard(host.sleepLock);
        host.sleeps.push_back(ms);
    }
    // The callback runs after the lock is released, so it may itself sleep or take sleepLock
    // without a deadlock.
    if (host.duringSleep) host.duringSleep(ms);
    std::this_thread::yield();  // simulated time: the wait is recorded, not spent
}

}  // namespace os
