// The inputs that reach the shipped DLL as files: settings and defaults files (the native settings
// target's inputs), and the Lua tables of the native copy target, written as the settings text
// that builds them, since the DLL's Lua state is reached only through its files and getters. Every
// getter call must keep the Lua stack height, and each typed getter answers only its kinds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_dll.h"
#include "fuzz_host.h"
#include "numeric_texts.h"
#include "settings_files.h"

namespace fuzz {
namespace {

// PlaceSettingsAtLoad writes the file under this name and ReadPath passes the same name to the
// getter, so both must use this constant.
constexpr const char* kDefaultsAtLoad = "fuzzdefaults";
// Walk compares this with the whole list, not with what it added: CheckLoadedSettings starts with
// 6 paths, so at most 10 more are found.
constexpr std::size_t kMaxFoundPaths = 16;
// Each word gives two paths in RunDefaultsInput, so 12 words and the 6 fixed paths make at most 30
// reads per defaults file.
constexpr std::size_t kMaxWords = 12;

bool OneOf(std::uint32_t kind, std::initializer_list<std::uint32_t> kinds) {
    for (std::uint32_t k : kinds) {
        if (k == kind) return true;
    }
    return false;
}

// Calls to the plugin's getters in these tests go through here, so that the guard spans each one
// and a failure names the getter.
sim::Value Get(const char* function, std::vector<sim::Value> args) {
    LuaTopGuard guard(function);
    return sim::Ui().CallFunction(Menu(), Menu()->pluginObject, function, args);
}

// The position in the list picks the typed getter, which keeps a run repeatable. Index 0 gets
// IniGetBool and both reads with defaults; index 4 gets IniGetNumber (4 % 3 = 1) and no read with
// defaults.
void ReadPath(const std::string& path, std::size_t index) {
    sim::Value text = sim::Value::String(path);
    Get("IniGet", {text});
    switch (index % 3) {
        case 0:
            Require(OneOf(Get("IniGetBool", {text}).kind, {GFxValue::kType_Undefined, GFxValue::kType_Bool}),
                    "IniGetBool answered another kind");
            break;
        case 1:
            // A number and a string may each stand in for the other here and in IniGetString, but
            // a boolean, array or object from either getter is a failure.
            Require(OneOf(Get("IniGetNumber", {text}).kind,
                          {GFxValue::kType_Undefined, GFxValue::kType_Number, GFxValue::kType_String}),
                    "IniGetNumber answered another kind");
            break;
        default:
            Require(OneOf(Get("IniGetString", {text}).kind,
                          {GFxValue::kType_Undefined, GFxValue::kType_String, GFxValue::kType_Number}),
                    "IniGetString answered another kind");
            break;
    }
    if (index < 4) {
        Get("IniGetWithDefaults", {text, sim::Value::String(kDefaultsAtLoad)});
        // The driver writes defaults files only as "fuzzdefaults" or "fuzz" and a number, so this
        // name asks for a file that it never made.
        if (index == 0) Get("IniGetWithDefaults", {text, sim::Value::String("absent")});
    }
}

// Paths to what a UI value holds ("Settings.a.1"), at most kMaxFoundPaths, three levels deep.
void Walk(const sim::Value& value, const std::string& prefix, int depth, std::vector<std::string>* out) {
    // Values without a node have nothing below them. The caller starts at depth 1, so the deepest
    // path has three segments after the prefix, as in "Settings.a.b.c".
    if (!value.node || depth > 3) return;
    auto visit = [&](const std::string& segment, const sim::Value& child) {
        if (out->size() >= kMaxFoundPaths) return;
        out->push_back(prefix + "." + segment);
        Walk(child, out->back(), depth + 1, out);
    };
    if (value.kind == GFxValue::kType_Array) {
        // Elements count from 0 here but from 1 in a Lua path, so the first element of
        // "Settings.a" is read as "Settings.a.1".
        for (std::size_t i = 0; i < value.node->elements.size(); ++i)
            visit(std::to_string(i + 1), value.node->elements[i]);
    } else if (value.kind == GFxValue::kType_Object) {
        for (const auto& [name, member] : value.node->members) visit(name, member);
    }
}

// Names a file's text may give its keys, for paths into a defaults file that no getter lists.
std::vector<std::string> Words(std::string_view text) {
    // The set drops repeats, so the limit counts distinct words. The first ones in the text are
    // taken and returned in sorted order; "return { b = 1, a = b }" gives a, b, return.
    std::set<std::string> words;
    std::size_t i = 0;
    while (i < text.size() && words.size() < kMaxWords) {
        // The cast matters because isalpha is undefined for a negative char, which a byte above
        // 0x7F may be. A leading digit is skipped, so "1ab" gives "ab".
        if (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_') {
            std::size_t start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
            words.emplace(text.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return {words.begin(), words.end()};
}

// A defaults file of this input, under a name of its own: the scripts keep every defaults file
// that loaded for the rest of the game.
struct DefaultsFile {
    // The file exists exactly as long as this object, so the object must outlive the reads that
    // name it.
    DefaultsFile(std::uint64_t serial, const std::string& text) : name("fuzz" + std::to_string(serial)) {
        sim::Host::Get().WritePluginFile(Relative(), text);
    }
    // A destructor must not throw, hence the error_code form; a file that cannot be removed is
    // left behind, and its name is not used again in this run.
    ~DefaultsFile() {
        std::error_code ignored;
        std::filesystem::remove(sim::Host::Get().PluginFolder() + Relative(), ignored);
    }
    // Getters take the bare name; the folder and extension belong only to the path on disk.
    std::string Relative() const { return "Vellum-VR/" + name + ".lua"; }
    std::string name;
};

// The answers are dropped: only the stack check in Get and a crash can fail these reads.
void ReadWithDefaults(const std::vector<std::string>& paths, const std::string& defaults) {
    for (const std::string& path : paths) {
        Get("IniGetWithDefaults", {sim::Value::String(path), sim::Value::String(defaults)});
    }
}

// --- the native copy target's tables as settings text ---------------------------------------------

constexpr int kMaxOps = 256;
constexpr int kMaxChain = 80;
constexpr std::size_t kMaxText = 16;

// Bytes outside printable ASCII, quotes and backslashes become decimal escapes, so the literal
// holds exactly the input's bytes. The escape has three digits because Lua reads up to three: byte
// 0 followed by "1" is written \0001, whereas \01 would be read as byte 1.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03u", c);
            out += escape;
        }
    }
    return out + "\"";
}

// Lua has no literal for NaN or the infinities, so divisions make them. Negative zero equals 0 in
// a comparison and needs signbit to be noticed. Seventeen significant digits bring any other
// double back unchanged.
std::string NumberText(double number) {
    if (std::isnan(number)) return "(0/0)";
    if (std::isinf(number)) return number > 0 ? "(1/0)" : "(-1/0)";
    if (number == 0 && std::signbit(number)) return "(-0.0)";
    char text[40];
    std::snprintf(text, sizeof text, "(%.17g)", number);
    return text;
}

// The native target's program, step for step and byte for byte, as statements on a pool table T.
// What a file cannot make (C data, userdata, coroutines) becomes one of the library functions.
class Tables {
public:
    explicit Tables(FuzzedDataProvider& in) : in_(in) {}

    // Draws whose result goes unused must stay, and in this order: each one uses up input, and
    // leaving one out would shift all later choices.
    std::string Text() {
        in_.ConsumeIntegralInRange(0, 3);  // what the host held in the destination
        bool emptyStack = in_.ConsumeIntegralInRange(0, 15) == 0;
        if (in_.ConsumeIntegralInRange(0, 15) == 0) in_.ConsumeIntegralInRange(0, 32);  // memory running out
        out_ = "local T = {}\nlocal F = function() return 1 end\n";
        Run();
        // Value may append a statement to out_ when the pool is still empty, so it has to finish
        // before out_ is copied into the result below.
        std::string root = emptyStack ? "nil" : Value();
        return out_ + "return { fuzzroot = " + root + " }\n";
    }

private:
    void NewTable() {
        out_ += "T[#T + 1] = {}\n";
        ++tables_;
    }

    // Only the outermost table joins the pool. Draws of 2, true, false append c[1] = {} and then
    // c[2] = {} inside it, leaving c at the innermost table.
    void NewChain() {
        int length = in_.ConsumeIntegralInRange(1, kMaxChain);
        // The do block ends the scope of c; Lua allows 200 locals per function, and up to 256
        // operations could otherwise pass that.
        out_ += "do local c = {} T[#T + 1] = c";
        ++tables_;
        for (int i = 0; i < length; ++i) out_ += in_.ConsumeBool() ? " c[1] = {} c = c[1]" : " c[2] = {} c = c[2]";
        out_ += " end\n";
    }

    std::string Table() {
        // With an empty pool the range below would be 1 to 0, which the provider does not accept.
        if (tables_ == 0) NewTable();
        return "T[" + std::to_string(in_.ConsumeIntegralInRange(1, tables_)) + "]";
    }

    // The length is drawn first; the string is shorter than that if the input runs out.
    std::string Text16() {
        return Quoted(in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange<std::size_t>(0, kMaxText)));
    }

    // The number and whether it is NaN (no key).
    std::string Number(bool* nan) {
        static const double kSpecial[] = {
            0.0,  -0.0,  1.0,     2.0,      3.0,       -1.0, 0.5,          2.5,
            1e15, 1e300, -1e-300, INFINITY, -INFINITY, NAN,  4294967296.0, 9007199254740993.0};
        double number;
        switch (in_.ConsumeIntegralInRange(0, 2)) {
            case 0:
                number = in_.PickValueInArray(kSpecial);
                break;
            case 1:
                number = in_.ConsumeIntegralInRange(-2, 12);
                break;
            default: {
                // Eight raw input bytes reach any double, including NaNs and denormals; memcpy
                // reinterprets them without breaking aliasing rules.
                std::uint64_t bits = in_.ConsumeIntegral<std::uint64_t>();
                std::memcpy(&number, &bits, sizeof number);
                break;
            }
        }
        if (nan) *nan = std::isnan(number);
        return NumberText(number);
    }

    std::string NumericText() {
        return Quoted(in_.PickValueInArray(kNumericTexts));
    }

    // Choices 5 and 12 have no case and fall to a pool table. Lua raises an error when nil or NaN
    // is used as a key in a store, which would stop the whole file, so usableKey reports both. The
    // string "nil" keeps its quotes in value and is not mistaken for nil.
    std::string Value(bool* usableKey = nullptr) {
        bool nan = false;
        std::string value;
        switch (in_.ConsumeIntegralInRange(0, 12)) {
            case 0:
                value = "nil";
                break;
            case 1:
                value = in_.ConsumeBool() ? "true" : "false";
                break;
            case 2:
                value = Number(&nan);
                break;
            case 3:
                value = Text16();
                break;
            case 4:
                value = NumericText();
                break;
            case 6:
                value = "string.len";
                break;
            case 7:
                value = "F";
                break;
            case 8:
                value = "string.byte";
                break;
            case 9:
                value = "string.sub";
                break;
            case 10:
                value = "string.rep";
                break;
            case 11:
                value = "string.char";
                break;
            default:
                value = Table();
                break;
        }
        if (usableKey) *usableKey = value != "nil" && !nan;
        return value;
    }

    // Quoted numbers stay string keys: Lua keeps t["1"] and t[1] apart. Draws 6 to 8 take any
    // value and can end with no key.
    std::optional<std::string> Key() {
        bool usable = true;
        std::string key;
        switch (in_.ConsumeIntegralInRange(0, 8)) {
            case 0:
            case 1:
                key = std::to_string(in_.ConsumeIntegralInRange(1, 6));
                break;
            case 2:
                key = NumericText();
                break;
            case 3:
                key = Text16();
                break;
            case 4:
                key = in_.ConsumeBool() ? "true" : "false";
                break;
            case 5:
                key = Table();
                break;
            default:
                key = Value(&usable);
                break;
        }
        if (!usable) return std::nullopt;
        return key;
    }

    void Store(bool append) {
        // Drawing the table first ensures the pool is not empty, so the Key and Value calls below
        // add no statement of their own.
        std::string table = Table();
        if (append) {
            std::string value = Value();
            // Appending nil would change nothing, so it is left out, while the keyed store below
            // does write nil and so clears an earlier entry.
            if (value != "nil") out_ += "do local t = " + table + " t[#t + 1] = " + value + " end\n";
        } else if (auto key = Key()) {
            out_ += table + "[" + *key + "] = " + Value() + "\n";
        }
    }

    void Run() {
        // An exhausted provider answers the lower bound of each range, so without the check on
        // remaining bytes the loop would go on adding empty tables up to kMaxOps.
        for (int op = 0; op < kMaxOps && in_.remaining_bytes() > 0; ++op) {
            switch (in_.ConsumeIntegralInRange(0, 5)) {
                case 0:
                    NewTable();
                    break;
                case 1:
                    NewChain();
                    break;
                case 2:
                case 3:
                    Store(true);
                    break;
                default:
                    Store(false);
                    break;
            }
        }
    }

    FuzzedDataProvider& in_;
    std::string out_;
    // Equals #T in the generated script at this point. Every statement that appends to T must
    // raise it, or Table would name an entry that does not exist.
    int tables_ = 0;
};

}  // namespace

void PlaceSettingsAtLoad(const std::string& input) {
    SettingsFiles files = SplitSettingsFiles(input);
    sim::Host& host = sim::Host::Get();
    host.WritePluginFile("Vellum-VR.settings.lua", files.settings);
    if (files.user) host.WritePluginFile("Vellum-VR.user.settings.lua", *files.user);
    // The user and defaults parts are optional; a part the input lacks writes no file.
    if (files.defaults) host.WritePluginFile(std::string("Vellum-VR/") + kDefaultsAtLoad + ".lua", *files.defaults);
}

void CheckLoadedSettings() {
    // The fixed paths come first to keep their indexes, and so their getters, the same for every
    // input. Paths found by Walk start at index 6 and get no reads with defaults.
    std::vector<std::string> paths = {"Settings",   "Settings.inventory", "Settings.inventory.columns.width",
                                      "Settings.1", "Settings..x",        ""};
    Walk(Get("IniGet", {sim::Value::String("Settings")}), "Settings", 1, &paths);
    for (std::size_t i = 0; i < paths.size(); ++i) ReadPath(paths[i], i);
}

void RunDefaultsInput(const std::uint8_t* data, std::size_t size, std::uint64_t serial) {
    SettingsFiles files = SplitSettingsFiles(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> paths = {
        "Settings.inventory", "Settings.inventory.columns.width", "Settings.x", "Settings", "Settings..x", ""};
    // The words come from the settings part alone, yet the same paths are also read from the
    // defaults part.
    for (const std::string& word : Words(files.settings)) {
        paths.push_back("Settings." + word);
        paths.push_back("Settings." + word + ".1");
    }
    // Each serial owns two names: serial 3 uses fuzz6 and fuzz7, serial 4 starts at fuzz8.
    // RunLuaTablesInput numbers its files the same way, so both need serials from one counter.
    DefaultsFile settings(2 * serial, files.settings);
    ReadWithDefaults(paths, settings.name);
    if (files.defaults) {
        DefaultsFile defaults(2 * serial + 1, *files.defaults);
        ReadWithDefaults(paths, defaults.name);
    }
}

void RunLuaTablesInput(const std::uint8_t* data, std::size_t size, std::uint64_t serial) {
    FuzzedDataProvider in(data, size);
    DefaultsFile file(2 * serial, Tables(in).Text());
    // The paths must name the key that Tables::Text returns its root under.
    ReadWithDefaults({"Settings.fuzzroot", "Settings.fuzzroot.1", "Settings.fuzzroot.2", "Settings.fuzzroot.1.1"},
                     file.name);
}

}  // namespace fuzz
