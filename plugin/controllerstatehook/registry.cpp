#include "registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>

#include "core/ui.h"

namespace ControllerStateHook {

std::vector<InputHandlerEntry> g_inputHandlers;
std::mutex g_inputHandlersLock;

namespace {

// Guarded by g_inputHandlersLock.
std::uint64_t g_nextSerial = 0;
std::atomic<std::uint64_t> g_version{0};    // changes with every change of the list
std::vector<InputHandlerEntry> g_emptied;  // taken out by an emptying, not yet given back

// UI thread only. While a walk runs, what the registry gives back waits for the last walk's end,
// so every handler a walk may call outlives the walk, its own call included, without the walk
// taking a reference of its own for each copy.
int g_walks = 0;
std::vector<InputHandlerEntry> g_deferred;

bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// As with a managed String, a managed wide string's data points at the runtime's text pointer.
const wchar_t* WideText(const GFxValue& v) {
    return v.IsManaged() ? *static_cast<const wchar_t* const*>(v.data.obj) : v.data.wideString;
}

bool SameWideText(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a ? a : L"", b ? b : L"") == 0; }

bool Matches(const InputHandlerEntry& entry, const GFxValue& handler, const std::string& method) {
    return GFxValueEquals(entry.handler, handler) && entry.method == method;
}

// Released into a live movie; abandoned when the movie is dead, since its objects went with it.
void GiveBack(InputHandlerEntry& entry, core::LiveMovies& live) {
    if (live.Contains(entry.movie)) {
        ui::Release(entry.handler);
    } else {
        entry.handler = GFxValue{};
    }
}

void GiveBackAll(std::vector<InputHandlerEntry>& entries, core::LiveMovies& live) {
    if (g_walks > 0) {
        std::move(entries.begin(), entries.end(), std::back_inserter(g_deferred));
        return;
    }
    for (InputHandlerEntry& entry : entries) GiveBack(entry, live);
}

// Under the lock: takes the entries of dead movies and what an emptying left.
std::vector<InputHandlerEntry> TakeGone(core::LiveMovies& live) {
    std::vector<InputHandlerEntry> gone = std::move(g_emptied);
    g_emptied.clear();
    auto dead = std::stable_partition(g_inputHandlers.begin(), g_inputHandlers.end(),
                                      [&](const InputHandlerEntry& e) { return live.Contains(e.movie); });
    if (dead != g_inputHandlers.end()) {
        std::move(dead, g_inputHandlers.end(), std::back_inserter(gone));
        g_inputHandlers.erase(dead, g_inputHandlers.end());
        ++g_version;
    }
    return gone;
}

}  // namespace

bool GFxValueEquals(const GFxValue& a, const GFxValue& b) {
    // Raw type fields are compared, so the switch on `a` alone covers both values; a managed and
    // an unmanaged string with the same characters differ.
    if (a.type != b.type) return false;
    switch (a.GetType()) {
        case GFxValue::kType_Null:
            return true;
        case GFxValue::kType_Bool:
            return a.data.boolean == b.data.boolean;
        case GFxValue::kType_Number:
            return a.data.number == b.data.number;
        case GFxValue::kType_String:
            return SameText(ui::GetString(a), ui::GetString(b));
        case GFxValue::kType_WideString:
            return SameWideText(WideText(a), WideText(b));
        case GFxValue::kType_Object:
        case GFxValue::kType_DisplayObject:
        case GFxValue::kType_Function:
            return a.data.obj == b.data.obj;
        default:
            return false;
    }
}

void RegisterHandler(const core::MovieRef& movie, const GFxValue& handler, const std::string& method) {
    // The reference is taken before the lock and, for a duplicate, given back after it.
    ui::ScopedValue copy = ui::ScopedValue::CopyOf(handler);
    core::LiveMovies live;
    std::vector<InputHandlerEntry> gone;
    {
        std::lock_guard guard(g_inputHandlersLock);
        gone = TakeGone(live);
        bool known = std::any_of(g_inputHandlers.begin(), g_inputHandlers.end(),
                                 [&](const InputHandlerEntry& e) { return Matches(e, handler, method); });
        if (!known) {
            g_inputHandlers.push_back({movie, *copy, method, ++g_nextSerial});
            ++g_version;
            copy.Abandon();  // the entry holds the reference now
        }
    }
    GiveBackAll(gone, live);
}

void UnregisterHandler(const GFxValue& handler, const std::string& method) {
    core::LiveMovies live;
    std::vector<InputHandlerEntry> removed;
    {
        std::lock_guard guard(g_inputHandlersLock);
        removed = TakeGone(live);
        auto keep = std::stable_partition(g_inputHandlers.begin(), g_inputHandlers.end(),
                                          [&](const InputHandlerEntry& e) { return !Matches(e, handler, method); });
        if (keep != g_inputHandlers.end()) {
            std::move(keep, g_inputHandlers.end(), std::back_inserter(removed));
            g_inputHandlers.erase(keep, g_inputHandlers.end());
            ++g_version;
        }
    }
    GiveBackAll(removed, live);
}

void EmptyRegistry() {
    std::lock_guard guard(g_inputHandlersLock);
    std::move(g_inputHandlers.begin(), g_inputHandlers.end(), std::back_inserter(g_emptied));
    g_inputHandlers.clear();
    ++g_version;
}

HandlerWalk::HandlerWalk() {
    std::vector<InputHandlerEntry> gone;
    {
        std::lock_guard guard(g_inputHandlersLock);
        gone = TakeGone(live_);
        entries_ = g_inputHandlers;
        version_ = g_version;
    }
    GiveBackAll(gone, live_);
    ++g_walks;
}

HandlerWalk::~HandlerWalk() {
    if (--g_walks > 0) return;
    std::vector<InputHandlerEntry> deferred = std::move(g_deferred);
    g_deferred.clear();
    GiveBackAll(deferred, live_);
}

bool HandlerWalk::StillCallable(const InputHandlerEntry& entry) {
    if (!live_.Contains(entry.movie)) return false;
    if (g_version.load() == version_) return true;
    std::lock_guard guard(g_inputHandlersLock);
    return std::any_of(g_inputHandlers.begin(), g_inputHandlers.end(),
                       [&](const InputHandlerEntry& e) { return e.serial == entry.serial; });
}

}  // namespace ControllerStateHook
