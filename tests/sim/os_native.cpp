// The operating-system seam of the native build: what the simulated host says the system reports.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "host.h"
#include "image.h"
#include "os.h"

namespace os {

std::int32_t DocumentsFolder(char (&out)[kMaxPath]) {
    auto& host = sim::Host::Get();
    if (host.documentsResult < 0) return host.documentsResult;
    std::strncpy(out, host.documentsFolder.c_str(), kMaxPath - 1);
    return 0;
}

std::uint32_t LastError() { return sim::Host::Get().lastError; }

void MakeDirectory(const char* path) { mkdir(sim::NativePath(path).c_str(), 0755); }

std::FILE* OpenDenyWrite(const char* path) {
    std::string native = sim::NativePath(path);
    if (sim::Host::Get().filesHeldForWriting.count(native)) return nullptr;
    return std::fopen(native.c_str(), "w");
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

std::string ExecutablePath() { return sim::Host::Get().executablePath; }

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

PathStatus QueryPath(const std::string& path) {
    std::string native = sim::NativePath(path);
    if (sim::Host::Get().pathsThatFail.count(native)) return PathStatus::kError;
    struct stat info;
    if (stat(native.c_str(), &info) == 0) return PathStatus::kExists;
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
