/*
 * Keeps the list of script handlers and the references that hold their objects alive. Registering
 * moves a reference into the list, unregistering gives it back, and a HandlerWalk takes extra
 * references on a snapshot so that entries can be called without holding the lock. List changes
 * happen under the lock, while calls into the UI runtime are placed before or after it.
 */
#include "registry.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "core/open_menus.h"
#include "core/ui.h"

namespace ControllerStateHook {

std::vector<InputHandlerEntry> g_inputHandlers;
std::mutex g_inputHandlersLock;

namespace {

// Incremented before use, so the first registration gets 1, and a removed entry's number is not
// handed out again.
std::uint64_t g_nextSerial = 0;  // guarded by g_inputHandlersLock

bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// As with a managed String, a managed wide string's data points at the runtime's text pointer.
const wchar_t* WideText(const GFxValue& v) {
    return v.IsManaged() ? *static_cast<const wchar_t* const*>(v.data.obj) : v.data.wideString;
}

bool SameWideText(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a ? a : L"", b ? b : L"") == 0; }

bool Matches(const InputHandlerEntry& entry, const GFxValue& handler, const std::string& method) {
    return GFxValueEquals(entry.handler, handler) && entry.method == method;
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

void GiveBack(GFxValue& value, const GFxMovieView* movie) {
    if (core::MovieIsOpen(movie)) {
        ui::Release(value);
    } else {
        value = GFxValue{};
    }
}

void RegisterHandler(GFxMovieView* movie, const GFxValue& handler, const std::string& method) {
    // The reference is taken before the lock and, for a duplicate, given back after it.
    ui::ScopedValue copy = ui::ScopedValue::CopyOf(handler);
    // Declared after `copy`, so it is destroyed first: on the early return the mutex is already
    // free when the duplicate's reference is released.
    std::lock_guard guard(g_inputHandlersLock);
    bool known = std::any_of(g_inputHandlers.begin(), g_inputHandlers.end(),
                             [&](const InputHandlerEntry& e) { return Matches(e, handler, method); });
    if (known) return;
    g_inputHandlers.push_back({movie, *copy, method, ++g_nextSerial});
    // Abandoning comes after push_back: if growing the vector throws, `copy` still owns the
    // reference and gives it back.
    copy.Abandon();  // the entry holds the reference now
}

void UnregisterHandler(const GFxValue& handler, const std::string& method) {
    std::vector<InputHandlerEntry> removed;
    {
        std::lock_guard guard(g_inputHandlersLock);
        // Unlike remove_if, a partition leaves the matching entries intact at the tail, where
        // their references can still be collected; being stable, it preserves the registration
        // order of the rest.
        auto keep = std::stable_partition(g_inputHandlers.begin(), g_inputHandlers.end(),
                                          [&](const InputHandlerEntry& e) { return !Matches(e, handler, method); });
        removed.assign(keep, g_inputHandlers.end());
        g_inputHandlers.erase(keep, g_inputHandlers.end());
    }
    // Releasing calls the UI runtime, so it waits until the lock is gone.
    for (InputHandlerEntry& entry : removed) GiveBack(entry.handler, entry.movie);
}

void AbandonAllHandlers() {
    std::lock_guard guard(g_inputHandlersLock);
    // A walk in progress keeps its own copies, but their serials no longer match, so its remaining
    // handlers are not called.
    g_inputHandlers.clear();
}

bool IsRegistered(std::uint64_t serial) {
    std::lock_guard guard(g_inputHandlersLock);
    return std::any_of(g_inputHandlers.begin(), g_inputHandlers.end(),
                       [serial](const InputHandlerEntry& e) { return e.serial == serial; });
}

void DropHandlerOfDeadMovie(std::uint64_t serial) {
    std::lock_guard guard(g_inputHandlersLock);
    // Finding no match is harmless: the entry may have been removed since the caller copied it.
    std::erase_if(g_inputHandlers, [serial](const InputHandlerEntry& e) { return e.serial == serial; });
}

HandlerWalk::HandlerWalk() {
    std::vector<InputHandlerEntry> current;
    {
        std::lock_guard guard(g_inputHandlersLock);
        current = g_inputHandlers;
    }
    // Reserving first means push_back cannot throw between AddRef and storing the entry, which
    // would leak the reference.
    entries_.reserve(current.size());
    for (InputHandlerEntry& entry : current) {
        if (!core::MovieIsOpen(entry.movie)) {
            // This takes the mutex again, and std::mutex is not recursive, so the loop must stay
            // outside the locked block above.
            DropHandlerOfDeadMovie(entry.serial);
            continue;
        }
        ui::AddRef(entry.handler);
        entries_.push_back(std::move(entry));
    }
}

HandlerWalk::~HandlerWalk() {
    // A called handler may have led to its movie closing, so GiveBack checks each movie again.
    for (InputHandlerEntry& entry : entries_) GiveBack(entry.handler, entry.movie);
}

}  // namespace ControllerStateHook
