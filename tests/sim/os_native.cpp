// The operating-system seam of the native build: what the simulated host says the system reports.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "host.h"
#include "image.h"
#include "os.h"
#include "wide_text.h"

namespace os {
namespace {

// The byte of `c` in a simulated 8-bit code page, or none.
std::optional<char> InCodePage(char16_t c, unsigned codePage) {
    if (c < 0x80) return static_cast<char>(c);
    switch (codePage) {
        case 1252:  // Western: the Latin-1 letters and signs
            if (c >= 0xA0 && c <= 0xFF) return static_cast<char>(c);
            if (c == 0x20AC) return '\x80';
            return std::nullopt;
        case 1251:  // Cyrillic
            if (c >= 0x410 && c <= 0x44F) return static_cast<char>(0xC0 + (c - 0x410));
            if (c == 0x401) return '\xA8';
            if (c == 0x451) return '\xB8';
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

std::int32_t DocumentsFolder(std::string& out) {
    auto& host = sim::Host::Get();
    if (host.documentsResult < 0) return host.documentsResult;
    out = host.documentsFolder;
    return 0;
}

std::uint32_t LastError() { return sim::Host::Get().lastError; }

void MakeDirectory(const char* path) { mkdir(sim::NativePath(path).c_str(), 0755); }

std::FILE* OpenDenyWrite(const char* path) {
    std::string native = sim::NativePath(path);
    if (sim::Host::Get().filesHeldForWriting.count(native)) return nullptr;
    return std::fopen(native.c_str(), "w");
}

std::FILE* OpenForReading(const char* path, int* error) {
    if (sim::Host::Get().unreadableFiles.count(path)) {
        *error = EACCES;
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    *error = errno;
    return file;
}

bool OwnModule(void** module) {
    *module = &sim::Host::Get();
    return !sim::Host::Get().ownModuleFails;
}

std::uint32_t ModuleFileName(void*, char16_t* buffer, std::uint32_t capacity) {
    auto& host = sim::Host::Get();
    if (host.moduleFileNameFails || host.modulePath.size() >= capacity) return 0;
    host.modulePath.copy(buffer, host.modulePath.size());
    buffer[host.modulePath.size()] = 0;
    return static_cast<std::uint32_t>(host.modulePath.size());
}

std::u16string ExecutablePath() { return sim::Host::Get().executablePath; }

bool ToFileCodePage(const std::u16string& wide, std::string& out) {
    unsigned codePage = sim::Host::Get().fileCodePage;
    if (codePage == 65001) {
        out = sim::ToUtf8(wide);
        return true;
    }
    out.clear();
    bool exact = true;
    for (char16_t c : wide) {
        std::optional<char> byte = InCodePage(c, codePage);
        exact = exact && byte.has_value();
        out += byte.value_or('?');
    }
    return exact;
}

std::u16string ShortPath(const std::u16string& path) {
    const auto& shortPaths = sim::Host::Get().shortPaths;
    auto found = shortPaths.find(path);
    return found == shortPaths.end() ? path : found->second;
}

std::uintptr_t GameImageBase() { return sim::GameImage::Get().base(); }

void* LoadModule(const char* name) {
    auto& modules = sim::Host::Get().modules;
    auto found = modules.find(name);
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
    std::string native = sim::NativePath(path);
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
    return errno == ENOENT || errno == ENOTDIR ? PathStatus::kAbsent : PathStatus::kError;
}

void WriteStdout(const char* text) { sim::Host::Get().WriteConsole(text); }

void SleepMilliseconds(std::uint32_t ms) {
    auto& host = sim::Host::Get();
    {
        std::lock_guard guard(host.sleepLock);
        host.sleeps.push_back(ms);
    }
    if (host.duringSleep) host.duringSleep(ms);
    std::this_thread::yield();  // simulated time: the wait is recorded, not spent
}

}  // namespace os
