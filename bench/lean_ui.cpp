/*
 * Implements the UI runtime's value routines over plain reference-counted nodes. Constructing a
 * LeanUi installs them in the simulated game image; the movie table's create slots and
 * NewLeanObject hand out managed values that point at a Node. Storing a value takes a reference
 * through Keep, and the last release empties the node onto a free list from which the next
 * creation draws. Texts, free nodes and the invoke count are globals that outlive a LeanUi.
 */
#include "lean_ui.h"

#include <string>
#include <utility>
#include <vector>

#include "game_offsets.h"
#include "sim/image.h"
#include "sim/ui_runtime.h"

namespace bench {
namespace {

struct Node {
    std::uint32_t kind;
    int references;
    std::vector<std::pair<std::string, GFxValue>> members;
    std::vector<GFxValue> elements;
};

GFxObjectInterface g_interface{nullptr};
std::vector<std::string> g_texts;  // text the runtime copied
std::vector<Node*> g_freeNodes;    // released nodes, emptied, with their capacity kept
std::uint64_t g_invokes = 0;

// The returned value still points at the caller's characters; the copy in g_texts is not linked to
// it.
GFxValue Keep(const GFxValue& value) {
    if (value.GetType() == GFxValue::kType_String && !value.IsManaged()) {
        g_texts.emplace_back(value.data.string);
    } else if (value.IsManaged()) {
        ++static_cast<Node*>(value.data.obj)->references;
    }
    return value;
}

void Drop(GFxValue& value);

void Unref(Node* node) {
    // An object made with 1 and pushed into an array stands at 2; its maker's release leaves 1 and
    // returns here, and emptying the array brings it to 0.
    if (--node->references > 0) return;
    // GFxValue has no destructor that gives a reference back, so children are dropped before the
    // vectors are cleared.
    for (auto& [name, member] : node->members) Drop(member);
    for (auto& element : node->elements) Drop(element);
    node->members.clear();
    node->elements.clear();
    g_freeNodes.push_back(node);
}

void Drop(GFxValue& value) {
    if (value.IsManaged()) Unref(static_cast<Node*>(value.data.obj));
}

Node* NewNode() {
    if (g_freeNodes.empty()) return new Node();
    Node* node = g_freeNodes.back();
    g_freeNodes.pop_back();
    return node;
}

void Make(GFxValue* out, std::uint32_t kind) {
    out->objectInterface = &g_interface;
    // An Object becomes 6 | 0x40 = 0x46, and GetType's mask 0x8F yields 6 again.
    out->type = kind | GFxValue::kTypeFlag_Managed;
    Node* node = NewNode();
    node->kind = kind;
    node->references = 1;
    out->data.obj = node;
}

void CreateObject(GFxMovieView*, GFxValue* out, const char*, const GFxValue*, std::uint32_t) {
    Make(out, GFxValue::kType_Object);
}
void CreateArray(GFxMovieView*, GFxValue* out) { Make(out, GFxValue::kType_Array); }
void AddRef(GFxObjectInterface*, GFxValue*, void* obj) { ++static_cast<Node*>(obj)->references; }
void Release(GFxObjectInterface*, GFxValue*, void* obj) { Unref(static_cast<Node*>(obj)); }
bool SetMember(GFxObjectInterface*, void* obj, const char* name, const GFxValue* value, bool) {
    // A repeated name adds a second pair and leaves the first; both references are given back when
    // the node is emptied.
    static_cast<Node*>(obj)->members.emplace_back(name, Keep(*value));
    return true;
}
bool PushBack(GFxObjectInterface*, void* obj, const GFxValue* value) {
    static_cast<Node*>(obj)->elements.push_back(Keep(*value));
    return true;
}
// The called method does nothing; its arguments are held for the call and dropped after it.
bool Invoke(GFxObjectInterface*, void*, GFxValue*, const char*, const GFxValue* args, std::uint64_t count, bool) {
    ++g_invokes;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A managed argument's count ends where it began, but copied text stays in g_texts until
        // ForgetLeanTexts.
        GFxValue held = Keep(args[i]);
        Drop(held);
    }
    return true;
}

void InstallLean() {
    namespace off = game::offsets;
    auto& image = sim::GameImage::Get();
    image.InstallRoutine(off::kGfxAddRef, reinterpret_cast<const void*>(&AddRef));
    image.InstallRoutine(off::kGfxRelease, reinterpret_cast<const void*>(&Release));
    image.InstallRoutine(off::kGfxSetMember, reinterpret_cast<const void*>(&SetMember));
    image.InstallRoutine(off::kGfxPushBack, reinterpret_cast<const void*>(&PushBack));
    image.InstallRoutine(off::kGfxInvoke, reinterpret_cast<const void*>(&Invoke));
}

}  // namespace

LeanUi::LeanUi() { InstallLean(); }
LeanUi::~LeanUi() { sim::Ui().InstallRoutines(); }

void* const* LeanMovieTable() {
    static void* table[32] = {};
    table[movie_slot::kCreateObject] = reinterpret_cast<void*>(&CreateObject);
    table[movie_slot::kCreateArray] = reinterpret_cast<void*>(&CreateArray);
    return table;
}

GFxValue NewLeanObject() {
    GFxValue value{};
    Make(&value, GFxValue::kType_Object);
    return value;
}

std::uint64_t LeanInvokes() { return g_invokes; }

void ForgetLeanTexts() { g_texts.clear(); }

}  // namespace bench
