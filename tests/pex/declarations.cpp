// Names and types are compared as spelled: the VM would accept another case, but the file is
// made from this source and must say what it says.
#include "pex/declarations.h"

#include <map>

namespace pex {
namespace {

// Collects a line of text for each disagreement between a decoded script and its parsed source,
// carrying on after a mismatch so that one run can report many. Differences works inward from the
// header to the first object, that object's first state and its functions, pairing functions by
// name and handing each pair to CompareFunction. All checks write to one Report, whose lines
// become the result. The walk stops early only when there is no object or no state to look into.
class Report {
public:
    void Expect(bool ok, const std::string& what) {
        if (!ok) lines.push_back(what);
    }
    template <typename T>
    void Same(const T& actual, const T& expected, const std::string& what) {
        Expect(actual == expected, what + " is " + Text(actual) + ", the source says " + Text(expected));
    }
    std::vector<std::string> lines;

private:
    static std::string Text(const std::string& s) { return "\"" + s + "\""; }
    template <typename T>
    static std::string Text(const T& v) {
        return std::to_string(v);
    }
};

void CompareFunction(Report& r, const Function& actual, const psc::Function& expected) {
    const std::string what = "function " + expected.name;
    r.Same(actual.returnType, expected.returnType, what + ": the return type");
    r.Same(actual.doc, expected.doc, what + ": the doc string");
    r.Same(actual.params.size(), expected.params.size(), what + ": the parameter count");
    // Stops at the shorter list, since the count mismatch is already reported and indexing further
    // would run past one vector. With 3 parameters against 2, the first two pairs are still
    // compared.
    for (std::size_t i = 0; i < actual.params.size() && i < expected.params.size(); ++i) {
        const std::string param = what + ": parameter " + std::to_string(i + 1);
        r.Same(actual.params[i].name, expected.params[i].name, param + "'s name");
        r.Same(actual.params[i].type, expected.params[i].type, param + " (" + expected.params[i].name + ")'s type");
    }
    r.Same(bool(actual.flags & Function::kGlobal), expected.global, what + ": global");
    r.Same(bool(actual.flags & Function::kNative), expected.native, what + ": native");
    r.Same(actual.userFlags, 0u, what + ": the user flags");
    r.Same(actual.locals.size(), std::size_t{0}, what + ": the local count");
    // Decode already rejects a function with instructions, so this can differ only for a File
    // built some other way.
    r.Same(actual.instructionCount, std::uint16_t{0}, what + ": the instruction count");
}

}  // namespace

std::vector<std::string> Differences(const File& file, const psc::Script& source, std::string_view sourceName) {
    Report r;
    r.Same(file.sourceName, std::string(sourceName), "the header's source name");
    // The game's compiler declares these two user flags in every file.
    std::map<std::string, std::uint8_t> flags(file.userFlags.begin(), file.userFlags.end());
    // The count calls must come before the indexing: operator[] would insert a missing "hidden"
    // with value 0, which is just the value wanted. The size is taken from the file's own list,
    // because the map would fold repeated names into one.
    r.Expect(file.userFlags.size() == 2 && flags.count("hidden") && flags["hidden"] == 0 &&
                 flags.count("conditional") && flags["conditional"] == 1,
             "the user flag table is not hidden at bit 0 and conditional at bit 1");
    r.Same(file.objects.size(), std::size_t{1}, "the object count");
    if (file.objects.empty()) return r.lines;

    const Object& o = file.objects.front();
    r.Same(o.name, source.name, "the object's name");
    r.Same(o.parent, source.parent, "the parent");
    r.Same(o.doc, source.doc, "the script's doc string");
    // Hidden alone gives 1, conditional alone 2 and both 3, matching bits 0 and 1 of the flag
    // table checked above.
    r.Same(o.userFlags, (source.hidden ? 1u : 0u) | (source.conditional ? 2u : 0u), "the script's user flags");
    r.Same(o.autoState, std::string(), "the auto state");
    r.Same(o.variables.size(), std::size_t{0}, "the variable count");
    r.Same(o.properties.size(), std::size_t{0}, "the property count");
    r.Same(o.states.size(), std::size_t{1}, "the state count");
    if (o.states.empty()) return r.lines;

    const State& state = o.states.front();
    r.Same(state.name, std::string(), "the state's name");
    std::map<std::string, const Function*> byName;
    for (const Function& f : state.functions) {
        // emplace keeps the first of two functions with the same name, so the second is reported
        // here but not compared.
        r.Expect(byName.emplace(f.name, &f).second, "function " + f.name + " is declared twice");
    }
    for (const psc::Function& expected : source.functions) {
        auto found = byName.find(expected.name);
        if (found == byName.end()) {
            r.Expect(false, "function " + expected.name + " is missing");
            continue;
        }
        CompareFunction(r, *found->second, expected);
        // Matched functions leave the map, so whatever remains after the loop is declared by the
        // file alone.
        byName.erase(found);
    }
    for (const auto& [name, f] : byName) r.Expect(false, "function " + name + " is not in the source");
    return r.lines;
}

}  // namespace pex
