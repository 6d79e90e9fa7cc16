// The simulated Scaleform runtime: movies, objects, arrays, strings and functions, the value
// routines the plugin calls at their game offsets, and a ledger of every managed reference.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx.h"

namespace sim {

struct Node;
struct Movie;

// A value as the runtime stores it: strings by copy, objects by a reference the runtime holds.
struct Value {
    std::uint32_t kind = GFxValue::kType_Undefined;
    double number = 0;
    bool boolean = false;
    std::string text;
    Node* node = nullptr;

    static Value Undefined() { return {}; }
    static Value Null() { return Make(GFxValue::kType_Null); }
    static Value Bool(bool b) {
        Value v = Make(GFxValue::kType_Bool);
        v.boolean = b;
        return v;
    }
    static Value Number(double n) {
        Value v = Make(GFxValue::kType_Number);
        v.number = n;
        return v;
    }
    static Value String(std::string s) {
        Value v = Make(GFxValue::kType_String);
        v.text = std::move(s);
        return v;
    }
    static Value Make(std::uint32_t kind) {
        Value v;
        v.kind = kind;
        return v;
    }
    static Value Of(Node* node);

    // "Number 3", "String \"a\"", "Object#4", ... for assertion messages.
    std::string Describe() const;
};

// An ActionScript method played by C++: gets `this` and the arguments, may set the result.
using Method = std::function<void(const Value& self, const std::vector<Value>& args, Value& result)>;

struct Node {
    const char* text = nullptr;  // first: a managed String's data points at this pointer
    std::uint32_t kind = GFxValue::kType_Object;
    std::string storage;
    Movie* movie = nullptr;         // the address its movie had; never read once that movie closed
    std::uint64_t movieSerial = 0;  // which movie of that address
    int id = 0;
    std::vector<std::pair<std::string, Value>> members;  // in the order they were first set
    std::vector<Value> elements;
    GFxFunctionHandler* handler = nullptr;  // a function installed by the plugin
    void* userData = nullptr;
    Method method;                          // a method played by the test

    // References held by values outside the runtime, and by the runtime's own containers.
    int external = 0;
    int internal = 0;

    const Value* Member(const std::string& name) const;
};

// One invoke-by-name (or "call" on a function) that reached the runtime.
struct Call {
    Node* target = nullptr;
    std::string name;
    std::vector<Value> args;
    std::thread::id thread;
    bool deadMovie = false;
};

// A movie lives in pages of its own (movie_pages.h): once it closes, reading it crashes, and so does
// reading the text of one of its strings; the next movie may be made at its address. Ask the runtime whether a movie is alive, by its serial.
struct Movie {
    GFxMovieView view;                    // first: the plugin sees &view
    GFxObjectInterface objectInterface;   // every value made in this movie points here
    std::string name;
    std::uint64_t serial = 0;             // unique for the process, never reused
    std::vector<std::pair<std::string, Value>> variables;  // set-variable, in order
    std::vector<Call> pathInvokes;                         // the movie's invoke by path
    Value pluginObject;                                    // the plugin's object in this movie

    static Movie* From(GFxMovieView* view) { return reinterpret_cast<Movie*>(view); }
    static Movie* From(GFxObjectInterface* iface);
};

class UiRuntime {
public:
    UiRuntime();
    void Reset();

    // Installs the value routines at their game offsets.
    void InstallRoutines();

    Movie* CreateMovie(const std::string& name);
    // The movie goes away, as the game frees it: its memory becomes inaccessible, and any routine
    // that reaches one of its objects afterwards is a fault (an invoke is also recorded as dead).
    void DestroyMovie(Movie* movie);
    bool MovieAlive(std::uint64_t serial) const;
    bool Alive(const Node* node) const;  // false for a node of a movie that closed
    std::size_t LiveMovies() const;

    Node* NewNode(Movie* movie, std::uint32_t kind);
    Node* NewObject(Movie* movie) { return NewNode(movie, GFxValue::kType_Object); }
    Node* NewDisplayObject(Movie* movie) { return NewNode(movie, GFxValue::kType_DisplayObject); }
    Node* NewArray(Movie* movie) { return NewNode(movie, GFxValue::kType_Array); }
    Node* NewMethod(Movie* movie, Method method);

    // Stores a value inside the runtime (taking the runtime's reference) and drops one.
    void Hold(const Value& v);
    void Drop(const Value& v);
    void SetMember(Node* object, const std::string& name, const Value& v);

    // A managed UI value for a runtime value, as the host hands values to the plugin; the caller
    // owns the reference and gives it back with Release.
    void Export(const Value& v, Movie* movie, GFxValue* out);
    // A copy of a UI value, as the runtime takes it from the plugin (unmanaged text is copied).
    Value Import(const GFxValue& v);
    void Release(GFxValue* v);

    // Calls the plugin's UI function `name` on `object` as menu ActionScript would.
    Value CallFunction(Movie* movie, const Value& object, const std::string& name, const std::vector<Value>& args);

    // What reached invoke-by-name, in order.
    std::vector<Call> Calls();
    void ClearCalls();

    // True when every reference handed outside the runtime came back exactly once; otherwise
    // `why` says which objects are off.
    bool Balanced(std::string* why) const;
    // The nodes that hold references handed outside the runtime and not given back.
    std::vector<Node*> Unreleased() const;
    std::vector<std::string> Faults() const;
    void Fault(std::string what);
    std::size_t NodeCount() const;
    // Frees every node that nothing reaches: no reference outside the runtime, and not reachable
    // through members and elements from a movie's plugin object, its variables, its recorded
    // invokes or the recorded calls. For long runs (the fuzz targets), between calls, while the
    // caller keeps no Value of its own. Returns how many nodes went.
    std::size_t Collect();

    // Routine calls from any other thread are faults: the runtime belongs to the UI thread.
    void SetUiThread(std::thread::id id) { uiThread_ = id; }
    void CheckThread(const char* what);

    // Game routine bodies.
    static void AddRefRoutine(GFxObjectInterface*, GFxValue* value, void* obj);
    static void ReleaseRoutine(GFxObjectInterface*, GFxValue* value, void* obj);
    static bool SetMemberRoutine(GFxObjectInterface*, void* obj, const char* name, const GFxValue* value, bool isDisplay);
    static bool InvokeRoutine(GFxObjectInterface*, void* obj, GFxValue* result, const char* name, const GFxValue* args,
                              std::uint64_t numArgs, bool isDisplay);
    static bool PushBackRoutine(GFxObjectInterface*, void* obj, const GFxValue* value);

    mutable std::recursive_mutex lock;

private:
    friend struct MovieSlots;
    Value InvokeNode(Node* target, const std::string& name, const std::vector<Value>& args);
    // A fault when `node` belongs to a movie that closed: the game would touch freed memory.
    bool CheckAlive(const Node* node, const char* what);

    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Movie*> movies_;      // the live ones
    std::vector<bool> aliveBySerial_{false};  // serial 0 is no movie's
    std::vector<Call> calls_;
    std::vector<std::string> faults_;
    std::thread::id uiThread_;
};

UiRuntime& Ui();

}  // namespace sim
