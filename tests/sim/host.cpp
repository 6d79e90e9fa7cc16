/*
 * Plays the script extender's side of the game for one test process: it hands the plugin records
 * of function pointers, remembers what the plugin registers through them, and lets a test load
 * movies, run the UI queue and read the log. The free functions near the top are the bodies behind
 * those records and reach their state through the single Host. Its constructor installs the
 * simulated routines once and then runs Reset, which refills records, folders and switches in
 * place. UI tasks pass from AddUITask through the queue to DrainUiTasks under one recursive lock;
 * console and sleep records have their own locks.
 */
#include "host.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "boundary.h"
#include "cosave.h"
#include "fixed_strings.h"
#include "game_forms.h"
#include "game_heap.h"
#include "heap.h"
#include "hook_manager.h"
#include "host_folders.h"
#include "image.h"
#include "menus.h"
#include "object_registry.h"
#include "papyrus_vm.h"
#include "vr_overlay.h"
#include "vr_runtime.h"
#include "vr_system.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// The withheld ids are checked before the switch, so a test can make even a known interface come
// back null. Four of the records are members of the Host, which Reset refills in place, so a
// pointer the plugin kept from an earlier test still points at a live record.
void* QueryInterface(std::uint32_t id) {
    Host& host = Host::Get();
    if (host.withheld.count(id)) return nullptr;
    switch (id) {
        case skse::kInterface_Scaleform: return &host.scaleform;
        case skse::kInterface_Papyrus: return &host.papyrus;
        case skse::kInterface_Serialization: return TheCoSave().Mutable();
        case skse::kInterface_Task: return &host.task;
        case skse::kInterface_Object: return &host.object;
        default: return nullptr;
    }
}

std::uint32_t GetPluginHandle() {
    ++Host::Get().pluginHandleCalls;
    return Host::kPluginHandle;
}
std::uint32_t GetReleaseIndex() { return 59; }
ObjectRegistry* GetObjectRegistry() { return &TheObjectRegistry().registry; }
const void* GetPluginInfo(const char*) { return nullptr; }

bool RegisterScaleform(const char* name, skse::RegisterScaleformCallback callback) {
    for (const auto& [known, _] : Host::Get().scaleformPlugins) {
        if (known == name) return false;  // a name collision, as the host refuses it
    }
    Host::Get().scaleformPlugins.emplace_back(name, callback);
    return true;
}

void RegisterForInventory(skse::InventoryCallback callback) { Host::Get().inventoryCallbacks.push_back(callback); }

bool RegisterPapyrus(skse::RegisterPapyrusCallback callback) {
    Host::Get().papyrusCallbacks.push_back(callback);
    return true;
}

// Plain tasks have no queue here: the call is reported as a fault and the task is neither kept nor
// run.
void AddTask(TaskDelegate*) { Ui().Fault("the plugin queued a plain task"); }

// Every task dropped in this process, never freed (not even at exit, before the leak check).
std::vector<UIDelegate_v1*>& LostTasks() {
    static auto* lost = new std::vector<UIDelegate_v1*>;
    return *lost;
}

void AddUITask(UIDelegate_v1* task) {
    Host& host = Host::Get();
    // Held over both the UI check and the push, so SetUiExists cannot change the answer between
    // them. EnqueueUiTask takes the same lock again, which works because it is recursive.
    std::lock_guard guard(host.queueLock);
    // The image holds an ordinary pointer, so atomic_ref supplies the atomic read that pairs with
    // the store in SetUiExists.
    if (!std::atomic_ref<void*>(GameImage::Get().At<void*>(game::offsets::kUiManager)).load()) {
        ++host.droppedTasks;
        host.dropped.push_back(task);
        LostTasks().push_back(task);
        return;
    }
    host.EnqueueUiTask(task);
}

// The random suffix gives processes that run side by side separate folders, so that one clearing
// its folders does not disturb another.
std::string MakeRoot() {
    std::random_device random;
    fs::path root = fs::temp_directory_path() / ("vellum-sim-" + std::to_string(random()));
    fs::create_directories(root);
    return Utf8(root);
}

}  // namespace

// Never destroyed, like the game's own: the plugin's courier thread may still be handing the
// queue a task while the process ends.
Host& Host::Get() {
    static Host* host = new Host;
    return *host;
}

// Members are initialised in the order the class declares them. The game and documents folders are
// both derived from root_, so root_ must stay declared before them.
Host::Host() : root_(MakeRoot()), gameFolder_(folders::Game(root_)), documents_(folders::Documents(root_)) {
    Ui().InstallRoutines();
    TheUiHeap().Install();
    TheGameHeap().Install();
    InstallFixedStringRoutines();
    Vm().Install();
    Forms().Install();
    TheMenus().Install();
    // This runs while Get is still building its static Host. Reset therefore works on its own
    // members; a call to Get on this path would enter the unfinished initialisation again.
    Reset();
}

void Host::Reset() {
    TheHookManager().Reset();  // first: its polling thread calls into the plugin
    skse = {0x020000B0, skse::kRuntimeVR_1_4_15, 0, 0, &QueryInterface, &GetPluginHandle, &GetReleaseIndex,
            &GetPluginInfo};
    scaleform = {2, &RegisterScaleform, &RegisterForInventory};
    papyrus = {1, &RegisterPapyrus};
    // The plugin's courier thread may still be handing over a task of the test before: a record
    // that is as it should be is left untouched, and the queue's state changes under its lock.
    if (task.version != 2 || task.AddTask != &AddTask || task.AddUITask != &AddUITask) {
        task = {2, &AddTask, &AddUITask};
    }
    object = {1, nullptr, &GetObjectRegistry, nullptr};
    TheObjectRegistry().Reset();
    TheCoSave().Reset();
    TheCoSave().AddPlugin(kPluginHandle);
    withheld.clear();
    pluginHandleCalls = 0;
    scaleformPlugins.clear();
    inventoryCallbacks.clear();
    papyrusCallbacks.clear();
    Vm().Reset();
    Forms().Reset();
    TheMenus().Reset();
    {
        // SetUiExists locks queueLock again inside this block, which needs the recursive mutex.
        // Holding it throughout keeps another thread's task from landing between the emptied queue
        // and the cleared drop records.
        std::lock_guard guard(queueLock);
        uiTasks_.clear();
        SetUiExists(true);
        droppedTasks = 0;
        dropped.clear();
    }

    folders::Clear(GameFolder(), documents_);
    documentsFolder = root_ + "\\Documents";
    documentsResult = 0;
    std::string executable = root_ + "/game\\SkyrimVR.exe";
    executablePath.assign(executable.begin(), executable.end());
    fileCodePage = 65001;
    unreadableFiles.clear();
    std::string module = PluginFolder() + "Vellum-VR.dll";
    modulePath.assign(module.begin(), module.end());
    ownModuleFails = false;
    moduleFileNameFails = false;
    lastError = 0;
    filesHeldForWriting.clear();
    pathsThatFail.clear();
    modules.clear();
    {
        std::lock_guard guard(consoleLock_);
        console_.clear();
    }
    {
        std::lock_guard guard(sleepLock);
        sleeps.clear();
    }
    duringSleep = nullptr;
    TheOpenVr().Reset();
    TheVrOverlay().Reset();
    TheVrSystem().Reset();
    Ui().Reset();
}

// Callbacks run in the order of registration, each with an object of its own. The movie remembers
// one pluginObject, so with plugins A and B registered it ends up holding B's.
Movie* Host::LoadMovie(const std::string& name) {
    Movie* movie = Ui().CreateMovie(name);
    for (const auto& [pluginName, callback] : scaleformPlugins) {
        Value object = Value::Of(Ui().NewObject(movie));
        // This value lives for one pass of the loop and is released after the callback, so the
        // callback may not keep its address.
        GFxValue handed{};
        Ui().Export(object, movie, &handed);
        callback(&movie->view, &handed);
        Ui().Release(&handed);
        Ui().Hold(object);
        movie->pluginObject = object;
    }
    return movie;
}

void Host::SetUiExists(bool exists) {
    static char uiManager;  // only its presence counts
    // Waits for a running drain or a half-finished AddUITask on another thread, so the UI does not
    // vanish in the middle of either.
    std::lock_guard guard(queueLock);
    std::atomic_ref<void*>(GameImage::Get().At<void*>(game::offsets::kUiManager))
        .store(exists ? &uiManager : nullptr, std::memory_order_release);
}

void Host::EnqueueUiTask(UIDelegate_v1* task) {
    std::lock_guard guard(queueLock);
    uiTasks_.push_back(task);
}

std::size_t Host::QueuedTasks() {
    std::lock_guard guard(queueLock);
    return uiTasks_.size();
}

// Counts per task address while walking the queue: for A, B, A the running counts are 1, 1, 2 and
// the answer is 2. An empty queue gives 0.
std::size_t Host::MostCopiesQueued() {
    std::lock_guard guard(queueLock);
    std::map<const UIDelegate_v1*, std::size_t> copies;
    std::size_t most = 0;
    for (const UIDelegate_v1* task : uiTasks_) most = std::max(most, ++copies[task]);
    return most;
}

// Polls every millisecond for up to ten seconds; a count of 0 succeeds at once. The caller must
// not hold queueLock, or the thread it waits for could not add its tasks.
bool Host::WaitForQueuedTasks(std::size_t count) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (QueuedTasks() < count) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {

// Run leaves the object alive and Dispose deletes it, so a task must be created with new and
// disposed once, after its run.
struct ForeignTask : UIDelegate_v1 {
    explicit ForeignTask(std::function<void()> w) : UIDelegate_v1{&kTable}, work(std::move(w)) {}
    static void Run(UIDelegate_v1* self) { static_cast<ForeignTask*>(self)->work(); }
    static void Dispose(UIDelegate_v1* self) { delete static_cast<ForeignTask*>(self); }
    static constexpr UIDelegate_v1Table kTable{&Run, &Dispose};
    std::function<void()> work;
};

}  // namespace

// Goes through the record's own function, so without a UI manager this task is dropped and counted
// like the plugin's.
void Host::AddForeignUiTask(std::function<void()> work) { task.AddUITask(new ForeignTask(std::move(work))); }

// The lock stays held while tasks run. A task may queue another from this thread, and the loop
// picks that up: one task adding one more gives 2. Other threads block in AddUITask until the
// drain ends, so a task must not wait for them to queue something.
std::size_t Host::DrainUiTasks() {
    std::lock_guard guard(queueLock);
    std::size_t ran = 0;
    while (!uiTasks_.empty()) {
        UIDelegate_v1* task = uiTasks_.front();
        // Taken off before it runs, so a task that looks at the queue does not count itself and
        // anything it adds goes behind the rest.
        uiTasks_.pop_front();
        boundary::RunUiTask(task);
        boundary::DisposeUiTask(task);
        ++ran;
    }
    return ran;
}

std::string Host::Console() {
    std::lock_guard guard(consoleLock_);
    return console_;
}

void Host::WriteConsole(const std::string& text) {
    std::lock_guard guard(consoleLock_);
    console_ += text;
}

// A log that does not exist yet gives an empty list, and a last line without a line break is still
// returned.
std::vector<std::string> Host::LogLines() const {
    std::ifstream in(FsPath(LogPath()), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the DLL writes text mode: CR LF
        lines.push_back(line);
    }
    return lines;
}

void Host::InstallShippedScripts() {
    // Removal errors are ignored because the first install may find nothing to remove. The copies
    // below use the throwing overloads, so missing sources stop the test. Removing first matters,
    // as copying without an overwrite option fails on existing files.
    std::error_code ignored;
    fs::remove_all(FsPath(PluginFolder() + "Vellum-VR"), ignored);
    fs::remove(FsPath(PluginFolder() + "Vellum-VR.settings.lua"), ignored);
    // Copies, so that a test writing beside them never writes into the repository.
    fs::copy(fs::path(VEL_SCRIPTS_DIR) / "Vellum-VR", FsPath(PluginFolder() + "Vellum-VR"),
             fs::copy_options::recursive);
    fs::copy(fs::path(VEL_SCRIPTS_DIR) / "Vellum-VR.settings.lua", FsPath(PluginFolder() + "Vellum-VR.settings.lua"));
}

void Host::WritePluginFile(const std::string& relative, const std::string& content) {
    fs::path path = FsPath(PluginFolder() + relative);
    fs::create_directories(path.parent_path());
    // Binary mode keeps the content byte for byte, and the temporary stream closes at the end of
    // the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << content;
}

// Only separators change: "root\Documents" becomes "root/Documents", and a drive letter would stay
// as it is.
std::string NativePath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace sim
