// The registry of menu input handlers: ActionScript objects, each with the name of one of its
// methods, that receive every controller state. One list for every menu, in registration order.
//
// Threads: "RegisterInputHandler", "UnregisterInputHandler" and the dispatch run on the UI thread;
// the menu close sink runs on whichever thread sends menu events. g_inputHandlersLock guards the
// list; no UI runtime routine is ever called while it is held. A reference held by an entry is
// released only on the UI thread (unregistering, or dropping an entry whose movie went away); the
// sink abandons references and calls nothing. So a copy of an entry taken under the lock stays
// valid on the UI thread until that thread takes a reference of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gfx.h"

namespace ControllerStateHook {

struct InputHandlerEntry {
    GFxMovieView* movie;   // the registering movie; no reference is taken on it
    GFxValue handler;      // an Object or display object; a managed copy with its own reference
    std::string method;    // the method's name, our own copy
    std::uint64_t serial;  // this registration's identity, so a walk over copies can tell it is current
};

// Plain entries: destroying one releases nothing, which is how the sink abandons references.
extern std::vector<InputHandlerEntry> g_inputHandlers;
extern std::mutex g_inputHandlersLock;

// Value equality as the registry needs it: the type fields identical (the managed flag
// included); nulls equal; Booleans by truth; Numbers numerically (NaN equals nothing); Strings and
// wide strings by their characters; Objects, display objects and functions by identity;
// undefined, Arrays and any other type never equal.
bool GFxValueEquals(const GFxValue& a, const GFxValue& b);

// Appends {movie, handler, method} unless an equal entry is registered (UI thread).
void RegisterHandler(GFxMovieView* movie, const GFxValue& handler, const std::string& method);
// Removes every entry equal to (handler, method) and gives back its reference (UI thread).
void UnregisterHandler(const GFxValue& handler, const std::string& method);
// Empties the registry, abandoning the entries' references (any thread; calls nothing).
void AbandonAllHandlers();

// Whether the registration `serial` is still in the registry.
bool IsRegistered(std::uint64_t serial);
// Removes the registration `serial`, whose movie went away, abandoning its reference (UI thread).
void DropHandlerOfDeadMovie(std::uint64_t serial);

// The registry as it is now, each copy holding a reference of its own; entries whose movie went
// away are dropped instead. The copies give their references back when the walk ends (UI thread).
class HandlerWalk {
public:
    HandlerWalk();
    ~HandlerWalk();
    HandlerWalk(const HandlerWalk&) = delete;
    HandlerWalk& operator=(const HandlerWalk&) = delete;

    std::vector<InputHandlerEntry>& entries() { return entries_; }

private:
    std::vector<InputHandlerEntry> entries_;
};

// Gives back a reference into `movie`: released while the movie is open, abandoned once it went
// away (its objects went with it, so there is nothing left to release into).
void GiveBack(GFxValue& value, const GFxMovieView* movie);

}  // namespace ControllerStateHook
