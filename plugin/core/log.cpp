#include "log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "os.h"
#include "system_text.h"
#include "text.h"

namespace logging {
namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr char kLogSuffix[] = "\\My Games\\Skyrim VR\\SKSE\\Vellum-VR.log";
constexpr std::int32_t kCsidlPersonal = 5;

// The most a session writes to the file, its last line included.
constexpr std::size_t kFileCap = std::size_t{4} << 20;
constexpr char kCapLine[] = "The log reached its size limit of 4 MB; nothing more is written to it this session\n";

// One lock keeps concurrent messages whole: the shared buffer and the file's line order.
std::mutex g_logLock;
std::FILE* g_file = nullptr;
int g_consoleThreshold = kMessage;
int g_fileThreshold = 5;
char g_buffer[kBufferSize];
std::size_t g_fileBytes = 0;  // written to the file this session
bool g_fileFull = false;

// Writes a line (with its line feed) to the file, unless that would pass the cap: then the cap's
// line, once, and nothing more.
void WriteToFile(const char* text, std::size_t length) {
    if (!g_file || g_fileFull) return;
    if (g_fileBytes + length + sizeof kCapLine - 1 > kFileCap) {
        std::fputs(kCapLine, g_file);
        std::fflush(g_file);
        g_fileFull = true;
        return;
    }
    std::fwrite(text, 1, length, g_file);
    std::fflush(g_file);
    g_fileBytes += length;
}

void CreateFoldersOnPath(const std::string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' || path[i] == '/') os::MakeDirectory(path.substr(0, i).c_str());
    }
}

std::FILE* OpenWithFallbacks(const std::string& path) {
    if (std::FILE* f = os::OpenDenyWrite(path.c_str())) return f;
    for (char digit = '0'; digit <= '4'; ++digit) {
        if (std::FILE* f = os::OpenDenyWrite((path + digit).c_str())) return f;
    }
    return nullptr;
}

}  // namespace

void Open() {
    std::string folder;
    std::int32_t result = os::DocumentsFolder(folder);
    if (result < 0) {
        std::uint32_t lastError = os::LastError();
        Write(kFatal, "SHGetFolderPath %08X failed (result = %08X lasterr = %08X)", kCsidlPersonal,
              static_cast<unsigned>(result), lastError);
        auto code = static_cast<std::int64_t>(result);
        Write(kFatal, "Assertion failed in %s (%d): %s (code = %16" PRIX64 " (%" PRId64 "))",
              "common\\idebuglog", 64, "SUCCEEDED(err)", static_cast<std::uint64_t>(code), code);
        return;
    }
    // UTF-8 text, so a user name in any language names the folder; the seam takes it at any length.
    std::string path = folder + kLogSuffix;
    CreateFoldersOnPath(path);
    std::lock_guard lock(g_logLock);
    if (g_file) std::fclose(g_file);  // only a host that runs Query twice gets here
    g_file = OpenWithFallbacks(path);
    g_fileBytes = 0;
    g_fileFull = false;
}

void SetThresholds(int console, int file) {
    std::lock_guard lock(g_logLock);
    g_consoleThreshold = console;
    g_fileThreshold = file;
}

void WriteV(Level level, const char* format, std::va_list args) {
    std::lock_guard lock(g_logLock);
    bool toFile = level <= g_fileThreshold && g_file;
    bool toConsole = level <= g_consoleThreshold;
    if (!toFile && !toConsole) return;
    // Longer messages are cut at the buffer's end; vsnprintf always terminates.
    int length = std::vsnprintf(g_buffer, kBufferSize, format, args);
    if (length >= static_cast<int>(kBufferSize)) g_buffer[text::WholeLength(g_buffer)] = '\0';
    // Every line is UTF-8, whatever the code page of the text it carries (system_text.h).
    std::string line = text::IsUtf8(g_buffer) ? std::string(g_buffer) : core::Utf8Line(g_buffer);
    line += '\n';
    if (toFile) WriteToFile(line.data(), line.size());
    if (toConsole) os::WriteStdout(line.c_str());
}

void Write(Level level, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    WriteV(level, format, args);
    va_end(args);
}

void ArgumentCheckFailed(const char* unit, int line, const char* condition) {
    Write(kFatal, "Assertion failed in %s (%d): %s", unit, line, condition);
}

}  // namespace logging
