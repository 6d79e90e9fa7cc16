/*
 * Plays the game's UI script runtime for the tests, so that the plugin's value handling can be
 * checked call by call. The plugin enters through a movie view's table or through routines
 * installed at game offsets; both turn its GFxValues into plain Values with Import and hand
 * results back with Export. Scripted objects, arrays, functions and exported strings are Nodes,
 * whose external count tracks the references the plugin must release. Misuse seldom stops a call:
 * it is noted as a fault, and Balanced later reports faults together with unreleased references.
 * One lock guards the shared lists and is often taken again by nested calls on the same thread, so
 * it has to be recursive.
 */
#include "ui_runtime.h"

#include <cstring>
#include <sstream>
#include <unordered_set>

#include "boundary.h"
#include "host_tables.h"
#include "image.h"
#include "movie_pages.h"

namespace sim {
namespace {

// The flag tells a value's holder that it owns a reference: Release calls the release routine for
// flagged values and merely clears the others.
std::uint32_t Managed(std::uint32_t kind) { return kind | GFxValue::kTypeFlag_Managed; }

// String is left out although an exported string has a node too: Import copies its text, so a
// String Value carries no node pointer.
bool IsNodeKind(std::uint32_t kind) {
    return kind == GFxValue::kType_Object || kind == GFxValue::kType_Array || kind == GFxValue::kType_DisplayObject ||
           kind == GFxValue::kType_Function;
}

}  // namespace

// The movie view's table, slot for slot; every slot the plugin has no business calling is a fault.
struct MovieSlots {
    static void Unexpected(const void*, const char* operation) {
        Ui().Fault(std::string("a movie view slot that the plugin should not call was called: ") + operation);
    }

    // The plugin receives the new string with one external reference, taken in Export, and has to
    // release it. Null text becomes an empty string.
    static void CreateString(GFxMovieView* view, GFxValue* out, const char* text) {
        Ui().CheckThread("create String");
        Ui().Export(Value::String(text ? text : ""), Movie::From(view), out);
    }
    static void CreateObject(GFxMovieView* view, GFxValue* out, const char* className, const GFxValue*, std::uint32_t) {
        Ui().CheckThread("create Object");
        if (className) Ui().Fault("create Object was given a class name");
        Ui().Export(Value::Of(Ui().NewObject(Movie::From(view))), Movie::From(view), out);
    }
    static void CreateArray(GFxMovieView* view, GFxValue* out) {
        Ui().CheckThread("create Array");
        Ui().Export(Value::Of(Ui().NewArray(Movie::From(view))), Movie::From(view), out);
    }
    static void CreateFunction(GFxMovieView* view, GFxValue* out, GFxFunctionHandler* handler, void* userData) {
        Ui().CheckThread("create function");
        Node* node = Ui().NewNode(Movie::From(view), GFxValue::kType_Function);
        node->handler = handler;
        node->userData = userData;
        // The node keeps its own reference on the handler, so the plugin can give up the one it
        // holds while scripts can still reach the function.
        ++handler->refCount;
        Ui().Export(Value::Of(node), Movie::From(view), out);
    }
    static bool SetVariable(GFxMovieView* view, const char* path, const GFxValue* value, std::uint32_t setType) {
        Ui().CheckThread("set variable");
        Movie* movie = Movie::From(view);
        Value v = Ui().Import(*value);
        // DestroyMovie drops one hold per recorded variable, so each recorded value needs exactly
        // one here.
        Ui().Hold(v);
        std::lock_guard guard(Ui().lock);
        // Sets are appended, not merged: setting the same path twice leaves two entries in call
        // order, which lets a test see each one.
        movie->variables.emplace_back(path ? path : "", v);
        if (setType != kSetVar_Sticky) Ui().Fault("set variable with a set type other than sticky");
        return true;
    }
    static bool InvokePath(GFxMovieView* view, const char* path, GFxValue* result, const GFxValue* args, std::uint32_t count) {
        Ui().CheckThread("invoke by path");
        Movie* movie = Movie::From(view);
        // A call by path has no target node, so the path stands in as the name. It is kept with
        // the movie, not in calls_, and therefore disappears when the movie is destroyed.
        Call call{nullptr, path ? path : "", {}, std::this_thread::get_id(), false};
        for (std::uint32_t i = 0; i < count; ++i) call.args.push_back(Ui().Import(args[i]));
        if (count > 0 && !args) Ui().Fault("invoke by path with a count but no arguments");
        std::lock_guard guard(Ui().lock);
        movie->pathInvokes.push_back(std::move(call));
        if (result) Ui().Fault("invoke by path was given a result value");
        return true;
    }

    static void* const* Table() {
        static const tables::MovieViewFunctions functions{&CreateString, &CreateObject, &CreateArray,
                                                          &CreateFunction, &SetVariable,  &InvokePath,
                                                          &Unexpected};
        return tables::MovieView(functions);
    }
};

// Copies the kind and pointer but not a string's text. Describing a String node this way therefore
// never reads node->text, which may lead to unreadable memory once the movie is closed.
Value Value::Of(Node* node) {
    Value v;
    v.kind = node->kind;
    v.node = node;
    return v;
}

std::string Value::Describe() const {
    std::ostringstream out;
    switch (kind) {
        case GFxValue::kType_Undefined: return "undefined";
        case GFxValue::kType_Null: return "null";
        case GFxValue::kType_Bool: return boolean ? "Boolean true" : "Boolean false";
        case GFxValue::kType_Number: out << "Number " << number; return out.str();
        case GFxValue::kType_String: return "String \"" + text + "\"";
        case GFxValue::kType_Object: out << "Object#" << node->id; return out.str();
        case GFxValue::kType_Array: out << "Array#" << node->id; return out.str();
        case GFxValue::kType_DisplayObject: out << "DisplayObject#" << node->id; return out.str();
        case GFxValue::kType_Function: out << "Function#" << node->id; return out.str();
        default: out << "kind " << kind; return out.str();
    }
}

// The answer points into the member list, so use it before anything can add or replace a member.
const Value* Node::Member(const std::string& name) const {
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Depends on CreateMovie having set movieRoot to the movie's own view.
Movie* Movie::From(GFxObjectInterface* iface) { return Movie::From(static_cast<GFxMovieView*>(iface->movieRoot)); }

UiRuntime& Ui() {
    static UiRuntime runtime;
    return runtime;
}

// The thread that first calls Ui() counts as the UI thread until Reset names another.
UiRuntime::UiRuntime() : uiThread_(std::this_thread::get_id()) {}

// Clears what Balanced looks at, so a reference leaked in one test does not fail the next. Movie
// serials carry on and are not reused. The calling thread becomes the UI thread.
void UiRuntime::Reset() {
    std::lock_guard guard(lock);
    calls_.clear();
    faults_.clear();
    // Nodes and movies of earlier tests stay allocated: the plugin may still hold plain pointers.
    for (auto& node : nodes_) node->external = 0;
    uiThread_ = std::this_thread::get_id();
}

// The stub that InstallRoutine writes jumps without touching the argument registers or the stack,
// so each routine must have exactly the signature with which the plugin calls that offset.
void UiRuntime::InstallRoutines() {
    auto& image = GameImage::Get();
    namespace off = game::offsets;
    image.InstallRoutine(off::kGfxAddRef, reinterpret_cast<const void*>(&AddRefRoutine));
    image.InstallRoutine(off::kGfxRelease, reinterpret_cast<const void*>(&ReleaseRoutine));
    image.InstallRoutine(off::kGfxSetMember, reinterpret_cast<const void*>(&SetMemberRoutine));
    image.InstallRoutine(off::kGfxInvoke, reinterpret_cast<const void*>(&InvokeRoutine));
    image.InstallRoutine(off::kGfxPushBack, reinterpret_cast<const void*>(&PushBackRoutine));
}

Movie* UiRuntime::CreateMovie(const std::string& name) {
    // Built in place because the pages may be those of the movie closed last; DestroyMovie must
    // then run the destructor by hand.
    auto* movie = new (movie_pages::Take(sizeof(Movie))) Movie();
    movie->view.vtable = MovieSlots::Table();
    movie->view.refCount = 1;
    movie->objectInterface.movieRoot = &movie->view;
    movie->name = name;
    std::lock_guard guard(lock);
    // The serial is an index into aliveBySerial_, so it is read before the push: the first movie
    // gets 0, the second 1. It identifies a movie even when a later one has the same address.
    movie->serial = aliveBySerial_.size();
    aliveBySerial_.push_back(true);
    movies_.push_back(movie);
    return movie;
}

// Everything that reads the movie has to happen before its pages are freed at the end, because any
// access after that crashes.
void UiRuntime::DestroyMovie(Movie* movie) {
    std::lock_guard guard(lock);
    Drop(movie->pluginObject);
    for (auto& [path, value] : movie->variables) Drop(value);
    aliveBySerial_[movie->serial] = false;
    // The movie's strings go with it: their text pointer now leads to memory no one may read.
    for (auto& node : nodes_) {
        // The address alone is not enough: if movie 0 is closed and movie 1 takes its pages, nodes
        // of both have the same movie pointer and only the serial separates them.
        if (node->movie == movie && node->movieSerial == movie->serial && node->kind == GFxValue::kType_String) {
            node->text = static_cast<const char*>(movie_pages::Unreadable());
        }
    }
    std::erase(movies_, movie);
    movie->~Movie();
    movie_pages::Free(movie, sizeof(Movie));
}

// A serial that was not handed out counts as dead.
bool UiRuntime::MovieAlive(std::uint64_t serial) const {
    std::lock_guard guard(lock);
    return serial < aliveBySerial_.size() && aliveBySerial_[serial];
}

// Goes by the serial and does not follow node->movie, which may point at inaccessible pages or at
// a newer movie. A node without a movie is always alive.
bool UiRuntime::Alive(const Node* node) const { return !node->movie || MovieAlive(node->movieSerial); }

std::size_t UiRuntime::LiveMovies() const {
    std::lock_guard guard(lock);
    return movies_.size();
}

bool UiRuntime::CheckAlive(const Node* node, const char* what) {
    if (Alive(node)) return true;
    Fault(std::string(what) + " on " + Value::Of(const_cast<Node*>(node)).Describe() + " of a closed movie");
    return false;
}

// Nodes are held by pointer, so a node's address stays the same while the list grows; values given
// to the plugin point straight at it.
Node* UiRuntime::NewNode(Movie* movie, std::uint32_t kind) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->movie = movie;
    std::lock_guard guard(lock);
    if (movie) node->movieSerial = movie->serial;
    node->id = static_cast<int>(nodes_.size()) + 1;
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

// A method is host code run by InvokeNode. A function the plugin creates has a handler instead,
// which CallFunction runs.
Node* UiRuntime::NewMethod(Movie* movie, Method method) {
    Node* node = NewNode(movie, GFxValue::kType_Function);
    node->method = std::move(method);
    return node;
}

// Counts references from inside the runtime, such as members, elements and variables. They are
// kept apart from external ones, so Balanced does not take them for plugin leaks.
void UiRuntime::Hold(const Value& v) {
    if (v.node) {
        std::lock_guard guard(lock);
        ++v.node->internal;
    }
}

void UiRuntime::Drop(const Value& v) {
    if (v.node) {
        std::lock_guard guard(lock);
        --v.node->internal;
    }
}

// A name occurs once: setting it again replaces the value in place and keeps its position. The new
// value is held before the old one is dropped, so setting the same node again does not lower its
// count in between.
void UiRuntime::SetMember(Node* object, const std::string& name, const Value& v) {
    Hold(v);
    std::lock_guard guard(lock);
    for (auto& [key, value] : object->members) {
        if (key == name) {
            Drop(value);
            value = v;
            return;
        }
    }
    object->members.emplace_back(name, v);
}

// Fills a value as the plugin would get it from the game. Strings and nodes come out managed with
// one more external reference, which the receiver must release; undefined, null, booleans and
// numbers need no release.
void UiRuntime::Export(const Value& v, Movie* movie, GFxValue* out) {
    out->objectInterface = nullptr;
    out->type = v.kind;
    out->data.obj = nullptr;
    switch (v.kind) {
        case GFxValue::kType_Bool: out->data.boolean = v.boolean; return;
        case GFxValue::kType_Number: out->data.number = v.number; return;
        case GFxValue::kType_String: {
            // Each export of a string makes a new node, so two exports of the same text are
            // counted and released separately.
            Node* node = NewNode(movie, GFxValue::kType_String);
            node->storage = v.text;
            node->text = node->storage.c_str();
            std::lock_guard guard(lock);
            ++node->external;
            out->objectInterface = &movie->objectInterface;
            out->type = Managed(GFxValue::kType_String);
            out->data.managedString = &node->text;
            return;
        }
        default:
            if (IsNodeKind(v.kind)) {
                std::lock_guard guard(lock);
                ++v.node->external;
                // A node's own movie takes precedence over the one passed in, which serves only
                // nodes made without a movie.
                Movie* owner = v.node->movie ? v.node->movie : movie;
                out->objectInterface = &owner->objectInterface;
                out->type = Managed(v.kind);
                out->data.obj = v.node;
            }
            return;
    }
}

// Copies a string's text but only points at nodes, and changes no count. Whoever stores the result
// must call Hold. A managed string is read through one more pointer than a plain one.
Value UiRuntime::Import(const GFxValue& v) {
    Value out;
    out.kind = v.GetType();
    switch (out.kind) {
        case GFxValue::kType_Bool: out.boolean = v.data.boolean; break;
        case GFxValue::kType_Number: out.number = v.data.number; break;
        case GFxValue::kType_String: {
            const char* text = v.IsManaged() ? *v.data.managedString : v.data.string;
            out.text = text ? text : "";
            break;
        }
        default:
            if (IsNodeKind(out.kind)) out.node = static_cast<Node*>(v.data.obj);
            break;
    }
    return out;
}

void UiRuntime::Release(GFxValue* v) {
    if (v->IsManaged()) ReleaseRoutine(v->objectInterface, v, v->data.obj);
    v->objectInterface = nullptr;
    v->type = GFxValue::kType_Undefined;
}

// Calls a plugin function as a script would. The arguments, `this` and the result are released
// afterwards, so a reference still open after the call was taken by the plugin.
Value UiRuntime::CallFunction(Movie* movie, const Value& object, const std::string& name,
                              const std::vector<Value>& args) {
    const Value* member = object.node ? object.node->Member(name) : nullptr;
    if (!member || !member->node || !member->node->handler) {
        Fault("no plugin function " + name + " on the object");
        return {};
    }
    std::vector<GFxValue> exported(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) Export(args[i], movie, &exported[i]);
    GFxValue self{};
    Export(object, movie, &self);
    GFxValue result{};
    GFxFunctionArgs call{&result, &movie->view, &self, nullptr, exported.empty() ? nullptr : exported.data(),
                         static_cast<std::uint32_t>(args.size()), member->node->userData};
    boundary::InvokeFunctionHandler(member->node->handler, &call);
    // Has to come before the release, which resets the value to undefined.
    Value answer = Import(result);
    Release(&result);
    Release(&self);
    for (auto& value : exported) Release(&value);
    return answer;
}

std::vector<Call> UiRuntime::Calls() {
    std::lock_guard guard(lock);
    return calls_;
}

void UiRuntime::ClearCalls() {
    std::lock_guard guard(lock);
    calls_.clear();
}

// With no open references and no faults the text stays empty, and that is the passing answer.
// Otherwise `why` lists each node and fault.
bool UiRuntime::Balanced(std::string* why) const {
    std::lock_guard guard(lock);
    std::ostringstream out;
    for (const auto& node : nodes_) {
        if (node->external != 0) {
            out << Value::Of(node.get()).Describe() << " (kind " << node->kind << ") has " << node->external
                << " unreleased reference(s); ";
        }
    }
    for (const auto& fault : faults_) out << fault << "; ";
    if (why) *why = out.str();
    return out.str().empty();
}

std::vector<Node*> UiRuntime::Unreleased() const {
    std::lock_guard guard(lock);
    std::vector<Node*> held;
    for (const auto& node : nodes_) {
        if (node->external != 0) held.push_back(node.get());
    }
    return held;
}

std::vector<std::string> UiRuntime::Faults() const {
    std::lock_guard guard(lock);
    return faults_;
}

void UiRuntime::Fault(std::string what) {
    std::lock_guard guard(lock);
    faults_.push_back(std::move(what));
}

std::size_t UiRuntime::NodeCount() const {
    std::lock_guard guard(lock);
    return nodes_.size();
}

// Mark and sweep: nodes reachable from external references, open movies or recorded calls stay,
// and the rest are destroyed and counted. Pointers held by test code or captured in a method are
// not seen, so such nodes can vanish.
std::size_t UiRuntime::Collect() {
    std::lock_guard guard(lock);
    std::unordered_set<const Node*> reached;
    std::vector<const Node*> pending;
    auto reach = [&](const Value& v) {
        // A node is queued only on its first visit, so objects that refer to each other do not
        // loop forever.
        if (v.node && reached.insert(v.node).second) pending.push_back(v.node);
    };
    for (const auto& node : nodes_) {
        if (node->external > 0) reach(Value::Of(node.get()));
    }
    for (const Movie* movie : movies_) {
        reach(movie->pluginObject);
        for (const auto& [path, value] : movie->variables) reach(value);
        for (const auto& call : movie->pathInvokes) {
            for (const auto& arg : call.args) reach(arg);
        }
    }
    for (const auto& call : calls_) {
        if (call.target) reach(Value::Of(call.target));
        for (const auto& arg : call.args) reach(arg);
    }
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        for (const auto& [name, value] : node->members) reach(value);
        for (const auto& value : node->elements) reach(value);
    }
    return std::erase_if(nodes_, [&](const std::unique_ptr<Node>& node) { return !reached.count(node.get()); });
}

// Only records the fault; the caller carries on.
void UiRuntime::CheckThread(const char* what) {
    if (std::this_thread::get_id() != uiThread_) Fault(std::string("UI runtime used off the UI thread: ") + what);
}

void UiRuntime::AddRefRoutine(GFxObjectInterface*, GFxValue* value, void* obj) {
    Ui().CheckThread("add reference");
    if (!Ui().CheckAlive(static_cast<Node*>(obj), "add reference")) return;
    std::lock_guard guard(Ui().lock);
    if (!(value->type & GFxValue::kTypeFlag_Managed)) Ui().Fault("add reference on an unmanaged value");
    ++static_cast<Node*>(obj)->external;
}

void UiRuntime::ReleaseRoutine(GFxObjectInterface*, GFxValue* value, void* obj) {
    Ui().CheckThread("release");
    // A release after the movie closed leaves the count as it was, so Balanced reports both the
    // fault and the open reference.
    if (!Ui().CheckAlive(static_cast<Node*>(obj), "release")) return;
    std::lock_guard guard(Ui().lock);
    if (!(value->type & GFxValue::kTypeFlag_Managed)) Ui().Fault("release of an unmanaged value");
    // A managed String's data points at the node's text pointer, which is the node's first field.
    auto* node = static_cast<Node*>(obj);
    // One release too many takes 0 to -1; the count goes back to 0 so that later references are
    // counted correctly.
    if (--node->external < 0) {
        Ui().Fault(Value::Of(node).Describe() + " released more often than referenced");
        node->external = 0;
    }
}

bool UiRuntime::SetMemberRoutine(GFxObjectInterface*, void* obj, const char* name, const GFxValue* value,
                                 bool isDisplay) {
    Ui().CheckThread("set member");
    auto* node = static_cast<Node*>(obj);
    if (!Ui().CheckAlive(node, "set member")) return false;
    // A wrong flag is noted, but the member is still set.
    if (isDisplay != (node->kind == GFxValue::kType_DisplayObject)) Ui().Fault("set member with the wrong display flag");
    Ui().SetMember(node, name ? name : "", Ui().Import(*value));
    return true;
}

bool UiRuntime::InvokeRoutine(GFxObjectInterface*, void* obj, GFxValue* result, const char* name,
                              const GFxValue* args, std::uint64_t numArgs, bool isDisplay) {
    Ui().CheckThread("invoke");
    auto* target = static_cast<Node*>(obj);
    // The result is ignored on purpose: InvokeNode checks again, so that a call on a closed movie
    // is also recorded, marked dead, and answered with a default Value.
    Ui().CheckAlive(target, "invoke");
    if (isDisplay != (target->kind == GFxValue::kType_DisplayObject)) Ui().Fault("invoke with the wrong display flag");
    std::vector<Value> values;
    for (std::uint64_t i = 0; i < numArgs; ++i) values.push_back(Ui().Import(args[i]));
    Value answer = Ui().InvokeNode(target, name ? name : "", values);
    if (result) Ui().Export(answer, target->movie, result);
    return true;
}

// Records the call, then looks for a host method to run. A missing member, or a function that has
// only a plugin handler, gives a default answer and no fault.
Value UiRuntime::InvokeNode(Node* target, const std::string& name, const std::vector<Value>& args) {
    Method method;
    Value self = Value::Of(target);
    std::vector<Value> methodArgs = args;
    {
        std::lock_guard guard(lock);
        bool dead = !Alive(target);
        calls_.push_back(Call{target, name, args, std::this_thread::get_id(), dead});
        if (dead) return {};
        if (target->kind == GFxValue::kType_Function && name == "call") {
            // fn.call(thisObject, ...): the first argument is `this`.
            method = target->method;
            // For call(obj, 1, 2), self is obj and the method gets 1 and 2. With no arguments,
            // self is a default Value and the list is empty.
            self = args.empty() ? Value{} : args.front();
            methodArgs.assign(args.begin() + (args.empty() ? 0 : 1), args.end());
        } else if (const Value* member = target->Member(name); member && member->node) {
            // The method is copied under the lock, so it can still run if the member is replaced
            // meanwhile. Here self remains the target and the arguments pass unchanged.
            method = member->node->method;
        }
    }
    Value answer;
    if (method) method(self, methodArgs, answer);  // outside the lock: methods may call back
    return answer;
}

// A target that is not an array is noted as a fault, yet the value is still appended. Only a
// closed movie makes the call fail.
bool UiRuntime::PushBackRoutine(GFxObjectInterface*, void* obj, const GFxValue* value) {
    Ui().CheckThread("push back");
    auto* node = static_cast<Node*>(obj);
    if (!Ui().CheckAlive(node, "push back")) return false;
    if (node->kind != GFxValue::kType_Array) Ui().Fault("push back on a value that is not an array");
    Value v = Ui().Import(*value);
    Ui().Hold(v);
    std::lock_guard guard(Ui().lock);
    node->elements.push_back(v);
    return true;
}

}  // namespace sim
