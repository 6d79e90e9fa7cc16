// The fuzz driver of the shipped DLL (fuzz_dll.h). One process is one start of the game:
//
//   launcher.exe --fuzz [--corpus DIR] [--seed S] [--first I] [--inputs N]
//                       [--settings FILE | --settings-generated K] [--dict FILE] [--keep FILE]
//                       [--input KIND:FILE]
//
// --settings puts a settings input (a file of the native settings corpus) in place before Load;
// --settings-generated K one mutated from that corpus by the seed and K. After start-up the driver
// replays every file of the corpus folders (DIR/ui_functions, DIR/papyrus_natives, DIR/cosave_load,
// DIR/settings_file read as defaults files, DIR/lua_copy as the settings text of its tables), unless
// --first is given, then runs the generated inputs I .. I+N-1. Input i depends only on the seed and
// i (its kind goes round the five; it is a mutation of a corpus file or random bytes), so a failure
// is replayed by the same seed and range. A failure prints the input's kind and origin and keeps
// its bytes in the --keep file; --input runs one such file of a kind (a folder name above) alone,
// after the corpora unless --first is given.
#include "fuzz_dll.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cosave_calls.h"
#include "crash_report.h"
#include "fuzz_host.h"
#include "ui_calls.h"
#include "vm_calls.h"

namespace fuzz {
namespace {

enum Kind { kUiFunctions, kPapyrusNatives, kCoSaveLoad, kSettingsFile, kLuaCopy, kKinds };
constexpr const char* kKindNames[kKinds] = {"ui_functions", "papyrus_natives", "cosave_load", "settings_file",
                                            "lua_copy"};
constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kMaxRandomInput = 600;

using Bytes = std::string;

struct Options {
    std::string corpus;
    std::uint64_t seed = 1;
    std::uint64_t first = 0;
    bool replay = true;
    std::uint64_t inputs = 0;
    std::string settingsFile;
    std::int64_t settingsGenerated = -1;
    std::string dict;
    std::string keep = "fuzz-dll-failure.bin";
    std::vector<std::pair<Kind, std::string>> single;  // --input
};

// What runs now, for the failure report.
struct Current {
    std::string what = "start-up";
    const Bytes* bytes = nullptr;
} g_current;
Options g_options;

// --- generated inputs ----------------------------------------------------------------------------

std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() { return Mix(state_++); }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t state_;
};

Bytes RandomBytes(Random& random, std::size_t size) {
    Bytes out(size, '\0');
    for (char& c : out) c = static_cast<char>(random.Next());
    return out;
}

// A few edits of the kind libFuzzer makes: bits, bytes, inserted and erased runs, dictionary words,
// copies of a run, the tail of another input spliced on.
Bytes Mutate(Bytes input, Random& random, const std::vector<Bytes>& others, const std::vector<Bytes>& words) {
    for (std::size_t round = 0, rounds = 1 + random.Below(8); round < rounds; ++round) {
        std::size_t at = random.Below(input.size() + 1);
        switch (random.Below(7)) {
            case 0:
                if (!input.empty()) input[random.Below(input.size())] ^= static_cast<char>(1u << random.Below(8));
                break;
            case 1:
                if (!input.empty()) input[random.Below(input.size())] = static_cast<char>(random.Next());
                break;
            case 2:
                input.insert(at, RandomBytes(random, 1 + random.Below(8)));
                break;
            case 3:
                input.erase(at, random.Below(16));
                break;
            case 4:
                if (!words.empty()) input.insert(at, words[random.Below(words.size())]);
                break;
            case 5: {
                std::size_t from = random.Below(input.size() + 1);
                input.insert(at, input.substr(from, random.Below(32)));
                break;
            }
            default:
                if (!others.empty()) {
                    const Bytes& other = others[random.Below(others.size())];
                    input = input.substr(0, at) + other.substr(random.Below(other.size() + 1));
                }
                break;
        }
    }
    if (input.size() > kMaxInput) input.resize(kMaxInput);
    return input;
}

// A libFuzzer dictionary: one "word" per line, with \\, \" and \xNN escapes; comments start with #.
std::vector<Bytes> ReadDictionary(const std::string& path) {
    std::vector<Bytes> words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::size_t open = line.find('"'), close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        Bytes word;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                if (line[i + 1] == 'x' && i + 3 < close) {
                    word += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
                    i += 3;
                } else {
                    word += line[++i];
                }
            } else {
                word += line[i];
            }
        }
        words.push_back(word);
    }
    return words;
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// --- running inputs ----------------------------------------------------------------------------------

struct Corpus {
    std::vector<std::pair<std::string, Bytes>> files[kKinds];  // (name, bytes), by kind, sorted by name
    std::vector<Bytes> bytes[kKinds];
    std::vector<Bytes> words;  // the settings dictionary
};

std::uint64_t g_serial = 0;  // names the defaults files of file inputs

void RunOne(Kind kind, const Bytes& input) {
    auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    switch (kind) {
        case kUiFunctions:
            RunUiFunctionsInput(data, input.size());
            break;
        case kPapyrusNatives:
            RunPapyrusNativesInput(data, input.size());
            break;
        case kCoSaveLoad:
            RunCoSaveInput(data, input.size());
            break;
        case kSettingsFile:
            RunDefaultsInput(data, input.size(), ++g_serial);
            break;
        default:
            RunLuaTablesInput(data, input.size(), ++g_serial);
            break;
    }
    EndInput();
}

Bytes Generated(std::uint64_t index, Kind* kind, const Corpus& corpus) {
    Random random(Mix(g_options.seed) ^ Mix(index + 0x5EED));
    *kind = static_cast<Kind>(index % kKinds);
    const std::vector<Bytes>& seeds = corpus.bytes[*kind];
    if (seeds.empty() || random.Below(4) == 0) return RandomBytes(random, random.Below(kMaxRandomInput));
    const std::vector<Bytes> none;
    return Mutate(seeds[random.Below(seeds.size())], random, seeds, *kind == kSettingsFile ? corpus.words : none);
}

Corpus ReadCorpus() {
    Corpus corpus;
    if (!g_options.dict.empty()) corpus.words = ReadDictionary(g_options.dict);
    if (g_options.corpus.empty()) return corpus;
    for (int kind = 0; kind < kKinds; ++kind) {
        std::filesystem::path folder = std::filesystem::path(g_options.corpus) / kKindNames[kind];
        if (!std::filesystem::is_directory(folder)) Fail("no corpus folder " + folder.string());
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            corpus.files[kind].emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
        }
        std::sort(corpus.files[kind].begin(), corpus.files[kind].end());
        for (const auto& [name, bytes] : corpus.files[kind]) corpus.bytes[kind].push_back(bytes);
    }
    return corpus;
}

Options Parse(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--corpus") {
            options.corpus = value;
        } else if (name == "--seed") {
            options.seed = std::stoull(value);
        } else if (name == "--first") {
            options.first = std::stoull(value);
            options.replay = false;
        } else if (name == "--inputs") {
            options.inputs = std::stoull(value);
        } else if (name == "--settings") {
            options.settingsFile = value;
        } else if (name == "--settings-generated") {
            options.settingsGenerated = std::stoll(value);
        } else if (name == "--dict") {
            options.dict = value;
        } else if (name == "--keep") {
            options.keep = value;
        } else if (name == "--input") {
            std::size_t colon = value.find(':');
            auto kind = std::find(std::begin(kKindNames), std::end(kKindNames), value.substr(0, colon));
            if (colon == std::string::npos || kind == std::end(kKindNames)) Fail("--input needs KIND:FILE");
            options.single.emplace_back(static_cast<Kind>(kind - std::begin(kKindNames)), value.substr(colon + 1));
        } else {
            Fail("unknown option " + name);
        }
    }
    if (args.size() % 2 != 0) Fail("option " + args.back() + " without a value");
    return options;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "\n==== fuzz driver: the process crashed: exception %08lX at %p\n",
                 info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    PrintCrash("====", info);
    ReportFailure();
    std::fflush(stderr);
    ExitProcess(3);
}

void OnAbort(int) {
    std::fprintf(stderr, "\n==== fuzz driver: the process aborted\n");
    ReportFailure();
    std::fflush(stderr);
    ExitProcess(3);
}

}  // namespace

void ReportFailure() {
    std::fprintf(stderr, "==== while running: %s (seed %llu)\n", g_current.what.c_str(),
                 static_cast<unsigned long long>(g_options.seed));
    if (g_current.bytes) {
        std::ofstream(g_options.keep, std::ios::binary) << *g_current.bytes;
        std::fprintf(stderr, "==== the input (%zu bytes) is kept in %s (--input KIND:FILE runs it alone)\n",
                     g_current.bytes->size(), g_options.keep.c_str());
    }
}

int RunFuzz(const std::vector<std::string>& args) {
    SetUnhandledExceptionFilter(&OnCrash);
    std::signal(SIGABRT, &OnAbort);
    g_options = Parse(args);
    Corpus corpus = ReadCorpus();

    // The settings the plugin loads at start; the UI functions' target writes its own, and the
    // natives' forms are made once the menu is open.
    Bytes settings;
    if (!g_options.settingsFile.empty()) {
        settings = ReadFile(g_options.settingsFile);
        g_current = {"the settings input " + g_options.settingsFile, &settings};
    } else if (g_options.settingsGenerated >= 0) {
        const auto& seeds = corpus.bytes[kSettingsFile];
        if (seeds.empty()) Fail("--settings-generated needs the settings corpus");
        Random random(Mix(g_options.seed) ^ Mix(~static_cast<std::uint64_t>(g_options.settingsGenerated)));
        settings = Mutate(seeds[random.Below(seeds.size())], random, seeds, corpus.words);
        g_current = {"the generated settings input " + std::to_string(g_options.settingsGenerated), &settings};
    }
    bool settingsInput = !g_options.settingsFile.empty() || g_options.settingsGenerated >= 0;
    auto begin = std::chrono::steady_clock::now();
    Start([&] { settingsInput ? PlaceSettingsAtLoad(settings) : WriteUiSettings(); }, &MakeVmForms);
    std::uint64_t ran = 0;
    std::uint64_t byKind[kKinds] = {};
    double secondsByKind[kKinds] = {};
    if (settingsInput) {
        auto start = std::chrono::steady_clock::now();
        CheckLoadedSettings();
        EndInput();
        secondsByKind[kSettingsFile] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++ran;
        ++byKind[kSettingsFile];
    }

    auto run = [&](Kind kind, const Bytes& input) {
        auto start = std::chrono::steady_clock::now();
        RunOne(kind, input);
        secondsByKind[kind] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++ran;
        ++byKind[kind];
    };
    if (g_options.replay) {
        for (int kind = 0; kind < kKinds; ++kind) {
            for (const auto& [name, bytes] : corpus.files[kind]) {
                g_current = {std::string(kKindNames[kind]) + " corpus file " + name, &bytes};
                run(static_cast<Kind>(kind), bytes);
            }
        }
    }
    for (const auto& [kind, path] : g_options.single) {
        Bytes bytes = ReadFile(path);
        g_current = {std::string(kKindNames[kind]) + " input " + path, &bytes};
        run(kind, bytes);
    }
    for (std::uint64_t i = g_options.first; i < g_options.first + g_options.inputs; ++i) {
        Kind kind;
        Bytes input = Generated(i, &kind, corpus);
        g_current = {"generated input " + std::to_string(i) + " (" + kKindNames[kind] + ")", &input};
        run(kind, input);
    }
    g_current = {"the end of the run", nullptr};
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // On a line of its own: the plugin's console messages end without a line end.
    std::printf("\nfuzz-dll: %llu inputs in %.2f s (%.0f/s):", static_cast<unsigned long long>(ran), seconds,
                seconds > 0 ? ran / seconds : 0.0);
    for (int kind = 0; kind < kKinds; ++kind) {
        if (byKind[kind] == 0) continue;
        std::printf(" %s %llu (%.0f/s)", kKindNames[kind], static_cast<unsigned long long>(byKind[kind]),
                    secondsByKind[kind] > 0 ? byKind[kind] / secondsByKind[kind] : 0.0);
    }
    std::printf("; no failure\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace fuzz
