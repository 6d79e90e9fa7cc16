// The simulated script extender and the parts of the game around it: the interface records that
// query-interface hands out, what the plugin registered through them, the UI task queue, the
// folders and modules the plugin finds, and what it wrote to standard output.
//
// One Host per process, as in the game; Reset() gives each test a fresh host.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os.h"
#include "skse.h"
#include "tasks.h"
#include "ui_runtime.h"

namespace sim {

// A module that LoadModule can find by name, with its exports and its file version.
struct Module {
    std::map<std::string, void*> exports;
    std::optional<os::FileVersion> version;  // the file version its version resource gives, if any
};

class Host {
public:
    static Host& Get();

    // Fresh records, folders and queues; the image and its routines stay.
    void Reset();

    // What query-interface offers.
    skse::SKSEInterface skse{};
    skse::SKSEScaleformInterface scaleform{};
    skse::SKSEPapyrusInterface papyrus{};
    skse::SKSETaskInterface task{};
    skse::SKSEObjectInterface object{};
    std::set<std::uint32_t> withheld;  // ids query-interface answers with null
    // The plugin's handle (the host counts its plugins from 1 in load order; two came before).
    static constexpr std::uint32_t kPluginHandle = 3;
    std::uint32_t pluginHandleCalls = 0;

    // What the plugin registered.
    std::vector<std::pair<std::string, skse::RegisterScaleformCallback>> scaleformPlugins;
    std::vector<skse::InventoryCallback> inventoryCallbacks;
    std::vector<skse::RegisterPapyrusCallback> papyrusCallbacks;

    // Loads a menu movie: every registered plugin gets its object in it, as the host does.
    Movie* LoadMovie(const std::string& name);

    // The UI task queue. While the game has no UI manager (its global is null) the host drops
    // tasks unrun, as the real host does; tasks queued before stay queued.
    void SetUiExists(bool exists);
    std::size_t droppedTasks = 0;
    // The tasks it dropped since Reset, in order. The real host forgets them, calling neither Run
    // nor Dispose, so whatever they own is lost for good; a test can name what was lost. They also
    // stay reachable for the whole process, so the leak checker does not blame the plugin for them.
    std::vector<UIDelegate_v1*> dropped;
    std::size_t QueuedTasks();
    // The most times one task object is in the queue now.
    std::size_t MostCopiesQueued();
    // Waits, a few seconds at most, until at least `count` tasks are queued (tasks that another
    // thread hands over); false when they did not come.
    bool WaitForQueuedTasks(std::size_t count);
    // Queues a UI task of another plugin through the task interface, as any plugin queues one;
    // the UI thread runs `work` inside its drain, under the queue lock.
    void AddForeignUiTask(std::function<void()> work);
    void EnqueueUiTask(UIDelegate_v1* task);
    // Runs every queued task (Run, then Dispose) under the queue lock, as the game's UI thread does,
    // including tasks added while it drains. Returns how many ran.
    std::size_t DrainUiTasks();
    std::recursive_mutex queueLock;

    // Folders, as the system reports them. Paths are Windows-shaped; the seam maps backslashes.
    // Paths the system gives as wide text are UTF-16 here; the documents folder is UTF-8.
    std::string documentsFolder;
    std::int32_t documentsResult = 0;
    std::u16string executablePath;
    std::u16string modulePath;
    // The code page of the system's 8-bit file functions, in which the seam reads 8-bit text: 65001
    // (UTF-8), 1252 (Western), 1251 (Cyrillic) or 932 (Japanese), which cover their letters only.
    unsigned fileCodePage = 65001;
    std::set<std::string> unreadableFiles;  // opening them for reading fails: permission denied
    bool ownModuleFails = false;
    bool moduleFileNameFails = false;
    std::uint32_t lastError = 0;
    std::set<std::string> filesHeldForWriting;  // opening them for writing fails
    std::set<std::string> pathsThatFail;        // a status query reports an error other than absence

    std::map<std::string, Module> modules;

    std::string Console();
    void WriteConsole(const std::string& text);
    std::vector<std::uint32_t> sleeps;
    std::mutex sleepLock;
    // Runs inside every sleep, on the sleeping thread, after it is recorded: what happens in the
    // world while the plugin waits. Set it before the thread that sleeps starts.
    std::function<void(std::uint32_t ms)> duringSleep;

    // The temporary folder that holds this process's documents and game folders.
    const std::string& root() const { return root_; }
    // The game folder ("<root>/game/"; under Wine the launcher's folder), its plugin folder, and the
    // log file's path (host_folders.h).
    std::string GameFolder() const { return gameFolder_; }
    std::string PluginFolder() const { return GameFolder() + "Data/SKSE/Plugins/"; }
    std::string LogPath() const { return documents_ + "/My Games/Skyrim VR/SKSE/Vellum-VR.log"; }
    // The log file's lines, as the plugin wrote them so far.
    std::vector<std::string> LogLines() const;

    // Copies the shipped scripts into the plugin folder (replacing any earlier ones).
    void InstallShippedScripts();
    // Writes a file below the plugin folder (creating folders on the way).
    void WritePluginFile(const std::string& relative, const std::string& content);

private:
    Host();
    std::deque<UIDelegate_v1*> uiTasks_;
    std::mutex consoleLock_;
    std::string console_;
    std::string root_;
    std::string gameFolder_;
    std::string documents_;
};

// Maps a Windows-shaped path onto this machine's file system.
std::string NativePath(std::string path);

// The host's paths are UTF-8 text; these are the file system's paths for them and back. (A path
// made from 8-bit text directly would take the bytes as Latin-1 on Windows.)
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);

}  // namespace sim
