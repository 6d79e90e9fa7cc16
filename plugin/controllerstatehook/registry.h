// The registry of menu input handlers: ActionScript objects, each with the name of one of its
// methods, that receive every controller state. One list for every menu, in registration order.
//
// Threads: "RegisterInputHandler", "UnregisterInputHandler" and the dispatch run on the UI thread;
// the menu close sink runs on whichever thread sends menu events. g_inputHandlersLock guards the
// list; no UI runtime routine is ever called while it is held. A reference held by an entry is
// given back only on the UI thread: released while the entry's movie lives, abandoned once it is
// dead (its objects went with it), and only once no walk runs. The sink takes the entries out and
// leaves them to the UI thread, calling nothing. So a copy of an entry taken under the lock stays
// valid on the UI thread until the walk that took it ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/movie_life.h"
#include "gfx.h"

namespace ControllerStateHook {

struct InputHandlerEntry {
    core::MovieRef movie;  // the registering movie; no reference is taken on it
    GFxValue handler;      // an Object or display object; a managed copy with its own reference
    std::string method;    // the method's name, our own copy
    std::uint64_t serial;  // this registration's identity, so a walk over copies can tell it is current
};

// Plain entries: destroying one releases nothing.
extern std::vector<InputHandlerEntry> g_inputHandlers;
extern std::mutex g_inputHandlersLock;

// Value equality as the registry needs it: the type fields identical (the managed flag
// included); nulls equal; Booleans by truth; Numbers numerically (NaN equals nothing); Strings and
// wide strings by their characters; Objects, display objects and functions by identity;
// undefined, Arrays and any other type never equal.
bool GFxValueEquals(const GFxValue& a, const GFxValue& b);

// Appends {movie, handler, method} unless an equal entry is registered (UI thread). Entries of
// dead movies go first, so the registry never holds more than the live movies registered.
void RegisterHandler(const core::MovieRef& movie, const GFxValue& handler, const std::string& method);
// Removes every entry equal to (handler, method) and gives back its reference (UI thread).
void UnregisterHandler(const GFxValue& handler, const std::string& method);
// Empties the registry (any thread; calls nothing). The references wait for the UI thread, which
// gives them back at its next touch of the registry.
void EmptyRegistry();

// The registry as it is now (UI thread); entries whose movie is dead are dropped instead. The copies
// take no references: what the registry gives back while a walk runs (an entry a handler
// unregisters, its own included) is given back when the last walk ends.
class HandlerWalk {
public:
    HandlerWalk();
    ~HandlerWalk();
    HandlerWalk(const HandlerWalk&) = delete;
    HandlerWalk& operator=(const HandlerWalk&) = delete;

    std::vector<InputHandlerEntry>& entries() { return entries_; }
    // Whether `entry` may still be called: still registered (a handler before it may have
    // unregistered it) and its movie alive.
    bool StillCallable(const InputHandlerEntry& entry);

private:
    std::vector<InputHandlerEntry> entries_;
    core::LiveMovies live_;
    std::uint64_t version_ = 0;  // the registry's version when the copies were taken
};

}  // namespace ControllerStateHook
