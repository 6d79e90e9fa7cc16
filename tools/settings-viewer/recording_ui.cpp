/*
 * Records the values built through a movie's function table and the value routines, then turns a
 * finished value into text. The create slots make a Node in the shared Runtime and hand out a
 * managed GFxValue that points at it; SetMember and PushBack get that node back through their obj
 * pointer and store Items made by Import. Describe imports the final value the same way and walks
 * the nodes recursively. InstallValueRoutines has to run before anything calls the routines at
 * their image offsets.
 */
#include "recording_ui.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "game_image.h"

namespace inspector {
namespace {

struct Node;

// A value as the runtime keeps it: text by copy, arrays and objects by reference.
struct Item {
    std::uint32_t kind = GFxValue::kType_Undefined;
    double number = 0;
    bool boolean = false;
    std::string text;
    Node* node = nullptr;
};

struct Node {
    const char* text = nullptr;  // first: a managed String's data points at this pointer
    std::uint32_t kind = GFxValue::kType_Object;
    std::string storage;
    std::vector<std::pair<std::string, Item>> members;  // in the order first set
    std::vector<Item> elements;
};

struct Runtime {
    GFxMovieView view{};
    GFxObjectInterface objectInterface{&view};
    // Nodes live as long as the inspector, so references need no counting.
    std::deque<Node> nodes;
};

Runtime& The() {
    static Runtime runtime;
    return runtime;
}

// Import later reads the address stored here as managedString, a pointer to a text pointer. That
// works for a String because `text` is the first member of Node, so it must stay first.
void Hand(Node* node, std::uint32_t kind, GFxValue* out) {
    out->objectInterface = &The().objectInterface;
    out->type = kind | GFxValue::kTypeFlag_Managed;
    out->data.obj = node;
}

// A deque leaves its elements in place when it grows at the end, so node pointers already handed
// out stay valid. In a vector they would dangle, and so could `text`, since a short string's
// characters may lie inside the node itself.
Node* NewNode(std::uint32_t kind) {
    Node& node = The().nodes.emplace_back();
    node.kind = kind;
    return &node;
}

// What the runtime keeps of a value the plugin gives it.
Item Import(const GFxValue& value) {
    Item item;
    item.kind = value.GetType();
    switch (item.kind) {
        case GFxValue::kType_Bool:
            item.boolean = value.data.boolean;
            break;
        case GFxValue::kType_Number:
            item.number = value.data.number;
            break;
        case GFxValue::kType_String: {
            // A managed String holds a pointer to the text pointer, an unmanaged one the text
            // pointer itself. The characters are copied, so the caller's buffer may go away after
            // the call; null text becomes an empty string.
            const char* text = value.IsManaged() ? *value.data.managedString : value.data.string;
            item.text = text ? text : "";
            break;
        }
        case GFxValue::kType_Object:
        case GFxValue::kType_Array:
            // Only the pointer is kept, so members or elements added to the node later also show
            // up wherever it was already stored.
            item.node = static_cast<Node*>(value.data.obj);
            break;
        default:
            break;
    }
    return item;
}

// The movie view's slots.
[[noreturn]] void Unexpected(GFxMovieView*) {
    // Ends the process instead of returning, so no answer is printed that rests on an operation
    // that did nothing.
    std::fputs("vellum-inspect: the plugin called a movie operation the inspector does not offer\n", stderr);
    std::abort();
}
void CreateString(GFxMovieView*, GFxValue* out, const char* text) {
    Node* node = NewNode(GFxValue::kType_String);
    node->storage = text ? text : "";
    node->text = node->storage.c_str();
    Hand(node, GFxValue::kType_String, out);
}
// The last three parameters are ignored: each object starts out plain, with no members.
void CreateObject(GFxMovieView*, GFxValue* out, const char*, const GFxValue*, std::uint32_t) {
    Hand(NewNode(GFxValue::kType_Object), GFxValue::kType_Object, out);
}
void CreateArray(GFxMovieView*, GFxValue* out) { Hand(NewNode(GFxValue::kType_Array), GFxValue::kType_Array, out); }

void* const* MovieTable() {
    static void* table[32];
    // Fill the whole table first, then overwrite the three supported slots; the other order would
    // wipe them out. The table is static because the view keeps a pointer to it, and slot indexes
    // must stay below 32.
    for (auto& slot : table) slot = reinterpret_cast<void*>(&Unexpected);
    table[movie_slot::kCreateString] = reinterpret_cast<void*>(&CreateString);
    table[movie_slot::kCreateObject] = reinterpret_cast<void*>(&CreateObject);
    table[movie_slot::kCreateArray] = reinterpret_cast<void*>(&CreateArray);
    return table;
}

// The game's value routines (`this` is the value's object interface). Adding and dropping a
// reference change nothing here: every node lives until the inspector ends.
void AddRef(GFxObjectInterface*, GFxValue*, void*) {}
void Release(GFxObjectInterface*, GFxValue*, void*) {}
bool SetMember(GFxObjectInterface*, void* obj, const char* name, const GFxValue* value, bool) {
    auto* node = static_cast<Node*>(obj);
    std::string key = name ? name : "";
    // A name that is already present gets its new value in its old position: setting a, b and then
    // a again leaves the order a, b, with the newer value in a. The search is linear and compares
    // names exactly, including case.
    for (auto& [existing, item] : node->members) {
        if (existing == key) {
            item = Import(*value);
            return true;
        }
    }
    node->members.emplace_back(std::move(key), Import(*value));
    return true;
}
bool PushBack(GFxObjectInterface*, void* obj, const GFxValue* value) {
    static_cast<Node*>(obj)->elements.push_back(Import(*value));
    return true;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps those of UTF-8 text out of the control branch: as a
    // signed char, 0xC3 would be -61, below 0x20, and would be escaped. A line feed becomes \x0A.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

// ActionScript's spelling of the special numbers; otherwise the shortest text that reads back.
std::string NumberText(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    // The shortest form of a finite double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so to_chars cannot run out of room here.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, end);
}

std::string DescribeItem(const Item& item) {
    switch (item.kind) {
        case GFxValue::kType_Undefined:
            return "undefined";
        case GFxValue::kType_Null:
            return "null";
        case GFxValue::kType_Bool:
            return item.boolean ? "Boolean true" : "Boolean false";
        case GFxValue::kType_Number:
            return "Number " + NumberText(item.number);
        case GFxValue::kType_String:
            return "String " + Quoted(item.text);
        case GFxValue::kType_Array: {
            std::string out = "Array [";
            // The first element follows a space and later ones a comma, and the closing bracket
            // gets a space only after content: elements 1 and 2 give `Array [ Number 1, Number 2
            // ]`, no elements give `Array []`. Objects follow the same pattern.
            const char* separator = " ";
            for (const Item& element : item.node->elements) {
                out += separator + DescribeItem(element);
                separator = ", ";
            }
            return out + (item.node->elements.empty() ? "]" : " ]");
        }
        case GFxValue::kType_Object: {
            std::string out = "Object {";
            const char* separator = " ";
            for (const auto& [name, member] : item.node->members) {
                out += separator + name + ": " + DescribeItem(member);
                separator = ", ";
            }
            return out + (item.node->members.empty() ? "}" : " }");
        }
        default:
            // A kind without a case above is printed by number, so it stays visible in the answer.
            return "kind " + std::to_string(item.kind);
    }
}

}  // namespace

void InstallValueRoutines() {
    namespace off = game::offsets;
    InstallRoutine(off::kGfxAddRef, reinterpret_cast<const void*>(&AddRef));
    InstallRoutine(off::kGfxRelease, reinterpret_cast<const void*>(&Release));
    InstallRoutine(off::kGfxSetMember, reinterpret_cast<const void*>(&SetMember));
    InstallRoutine(off::kGfxPushBack, reinterpret_cast<const void*>(&PushBack));
}

GFxMovieView* TheMovie() {
    Runtime& runtime = The();
    // The view starts zeroed, so a null vtable marks the first call.
    if (!runtime.view.vtable) runtime.view.vtable = MovieTable();
    return &runtime.view;
}

std::string Describe(const GFxValue& value) { return DescribeItem(Import(value)); }

}  // namespace inspector
