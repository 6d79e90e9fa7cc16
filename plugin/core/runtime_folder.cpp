#include "runtime_folder.h"

#include <mutex>
#include <optional>

#include "log.h"
#include "os.h"
#include "text.h"

namespace core {
namespace {

// Used from the loading thread (the settings load) and the UI thread (defaults look-ups).
std::mutex g_runtimeFolderLock;
std::optional<std::string> g_runtimeFolder;

// The folder as 8-bit text that the system's file functions (and so the scripts' io.open) read as
// the folder itself. A name the code page cannot write goes by its short name when that one can be
// written; otherwise the text is what the system's 8-bit calls give, which names no file.
std::string EightBitFolder(const std::u16string& folder) {
    std::string text;
    if (os::ToFileCodePage(folder, text)) return text;
    std::u16string shortFolder = os::ShortPath(folder);
    std::string shortText;
    if (!shortFolder.empty() && os::ToFileCodePage(shortFolder, shortText)) {
        if (shortText.back() != '\\') shortText += '\\';
        LOG_WARNING(
            "The game folder %s has characters that the system's code page cannot write; the settings and "
            "defaults files are read through its short name %s",
            text::Utf16ToUtf8(folder).c_str(), shortText.c_str());
        return shortText;
    }
    LOG_ERROR(
        "The game folder %s has characters that the system's code page cannot write, and no short name without "
        "them: the settings and defaults files cannot be read. Move the game to a folder whose path uses only "
        "English letters or letters of the system's language",
        text::Utf16ToUtf8(folder).c_str());
    return text;
}

}  // namespace

std::string RuntimeFolder() {
    std::lock_guard lock(g_runtimeFolderLock);
    if (!g_runtimeFolder) {
        std::u16string path = os::ExecutablePath();
        std::size_t slash = path.rfind(u'\\');
        if (slash == std::u16string::npos) {
            std::string text;
            os::ToFileCodePage(path, text);
            LOG_WARNING("no slash in runtime path? (%s)", text.c_str());
            g_runtimeFolder.emplace();
        } else {
            g_runtimeFolder = EightBitFolder(path.substr(0, slash + 1));
        }
    }
    return *g_runtimeFolder;
}

void ForgetRuntimeFolder() {
    std::lock_guard lock(g_runtimeFolderLock);
    g_runtimeFolder.reset();
}

}  // namespace core
