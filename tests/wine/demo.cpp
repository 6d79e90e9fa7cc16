// The demo for newcomers (tools/demo.sh): the road of one inventory menu (road.h) played with the
// packaged DLL in the simulated game, told step by step as a person reads it, then the log file.
// launcher.exe runs it in place of the tests when its first argument is --demo.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "openvr.h"
#include "road.h"
#include "sim/vr_overlay.h"

namespace {

using sim::Value;

// The attribute has the compiler check each call's arguments against its format: 1 is the position
// of the format string, 2 that of the first variable argument. A std::string must therefore be
// passed as c_str().
[[gnu::format(printf, 1, 2)]] void Say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);  // the DLL writes its error lines to the same standard output
}

// The formats print counts with %u, which reads an unsigned int, while size() yields a std::size_t
// that is wider on 64-bit Windows. Passing it unconverted would mismatch the format; the cast
// would cut a count above 4294967295.
unsigned Count(std::size_t n) { return static_cast<unsigned>(n); }

void Step(int number, const char* title) { Say("\n%d. %s\n", number, title); }

// The hand arrives as a double like other numbers of the UI runtime. Comparing with == is sound
// because 1 and 2 are exact in a double; 0 or anything else reads "neither hand".
const char* Hand(double hand) { return hand == 1 ? "left hand" : hand == 2 ? "right hand" : "neither hand"; }

// Bytes as text: printable ones as they are, the others as \xNN.
std::string Printable(const std::string& bytes) {
    std::string out;
    // The bytes must be taken as unsigned: a signed char of 0xFF would be widened to a negative
    // int and print as \xFFFFFFFF. Going by the string's size also keeps zero bytes, so the bytes
    // 41 00 become A\x00.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // An escape takes four characters and the terminator, five of the eight bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

// Gives the text to put after a call's closing parenthesis: an Int of 3 becomes " = 3". Other
// result types give an empty string, so the line ends at the parenthesis.
std::string Result(const road::ScriptCall& call) {
    if (call.resultType == VMValue::kType_Int) return " = " + std::to_string(call.result.Int());
    if (call.resultType == VMValue::kType_Bool) return call.result.Bool() ? " = true" : " = false";
    return "";
}

// `from` is the number of calls already told. The list only grows during a step, so a caller notes
// its size before the step: with 5 noted and 8 calls afterwards, entries 5, 6 and 7 are printed.
void TellScripts(const road::Road& road, std::size_t from) {
    for (std::size_t i = from; i < road.scriptCalls.size(); ++i) {
        const road::ScriptCall& call = road.scriptCalls[i];
        Say("   [VM thread %d] %s(%s)%s\n", call.thread, call.native.c_str(), call.arguments.c_str(),
            Result(call).c_str());
    }
}

void TellUiCalls(const road::Road& road, std::size_t from) {
    for (std::size_t i = from; i < road.uiCalls.size(); ++i) {
        const road::UiCall& call = road.uiCalls[i];
        Say("   %s: %s(%s) returned %s\n", call.menu.c_str(), call.function.c_str(),
            road::Spelled(call.arguments).c_str(), road::Spelled(call.answer).c_str());
    }
}

void TellEntries(const std::vector<road::Entry>& entries) {
    for (const road::Entry& entry : entries) {
        // The form id is padded to eight hexadecimal digits, so 0x12EB7 shows as 00012EB7. `form`
        // is read without a null check: each entry must have one.
        Say("   %-13s %08X  %s\n", entry.name.c_str(), entry.form->formID, road::Spelled(Value::Of(entry.object)).c_str());
    }
}

// Reads the first registered handler, so RegisterHandlers must have run before.
void TellHandlerCalls(const road::Road& road) {
    const road::Handler& handler = road.handlers[0];
    for (const auto& args : handler.calls) {
        // A call with another number of arguments is printed whole and skipped, which also keeps
        // args[0] below from being read out of an empty list.
        if (args.size() != 7) {
            Say("   %s got %u arguments: %s\n", handler.method.c_str(), Count(args.size()), road::Spelled(args).c_str());
            continue;
        }
        Say("   %s: %s(%s)\n", Hand(args[0].number), handler.method.c_str(), road::Spelled(args).c_str());
    }
}

// Prints two groups, first the variables that were set and then the functions invoked by path,
// each in its container's own order.
void TellMenuChanges(const sim::Movie* movie) {
    for (const auto& [path, value] : movie->variables) Say("   %s = %s\n", path.c_str(), road::Spelled(value).c_str());
    for (const auto& call : movie->pathInvokes) {
        Say("   %s(%s)\n", call.name.c_str(), road::Spelled(call.args).c_str());
    }
}

void TellLedger(road::Road& road) {
    // The close sink abandons the registry's reference to a handler by design (it calls nothing in
    // the UI runtime); the runtime frees it with the movie.
    {
        std::lock_guard guard(sim::Ui().lock);
        // Only a count of exactly 1 is cleared, the one reference the close sink leaves. A count
        // of 2 would stay as it is, so that a further leak still shows in the ledger. The lock is
        // released at the end of this block, before Balanced is called.
        if (road.handlers[0].object->external == 1) road.handlers[0].object->external = 0;
    }
    std::string why;
    bool balanced = sim::Ui().Balanced(&why);
    // The sentence is built from two halves chosen by the same flag. `why` is printed only when
    // the ledger does not balance.
    Say("   The UI runtime's reference ledger is %s%s\n", balanced ? "balanced: every reference handed out came back"
                                                            : "NOT balanced: ",
        balanced ? " (but the one the close sink left to the runtime, by design)." : why.c_str());
}

void TellLog(const sim::Host& host) {
    Say("\nThe log file, %s:\n", host.LogPath().c_str());
    for (const std::string& line : host.LogLines()) Say("   %s\n", line.c_str());
}

}  // namespace

// Plays the steps on one Road, and their order matters, since later steps use the menus, handlers
// and records that earlier ones left there. It returns 1 when the DLL cannot be loaded or
// SKSEPlugin_Load answers false, otherwise 0. Results are told, not checked: a wrong value in a
// later step shows in the text but does not change the exit code.
int RunDemo() {
    sim::Host& host = sim::Host::Get();
    Say("Vellum-VR: the road of one inventory menu\n");
    Say("The packaged Vellum-VR.dll in a simulated Skyrim VR under Wine. The game folder\n   %s\n", host.GameFolder().c_str());
    Say("holds the release package unpacked into Data, and gripworks.dll and openvr_api.dll beside the\n"
        "game's executable. Every call below is a call into the DLL, through its exports and objects.\n"
        "Lines the DLL writes to standard output itself appear unindented, where they happen.\n");
    road::Plugin plugin = road::LoadShippedPlugin(host);
    if (!plugin.why.empty()) {
        Say("The DLL cannot be loaded: %s\n", plugin.why.c_str());
        return 1;
    }
    road::Road road(plugin);

    Step(1, "The game starts");
    Say("   The player wrote Vellum-VR.user.settings.lua; another mod's inventory menu ships the defaults\n"
        "   file Vellum-VR/inventorymenu.lua. The game's menu manager does not exist yet.\n");
    road.StartGame();
    Say("   SKSEPlugin_Query returned %s: plugin \"%s\", version %u\n", road.queried ? "true" : "false",
        road.info.name ? road.info.name : "", road.info.version);
    Say("   SKSEPlugin_Load returned %s (it logs \"Failed to register menu close handler!\": the game has no menu\n"
        "   manager yet, so the plugin adds its menu close sink when the first menu loads)\n",
        road.loaded ? "true" : "false");
    // The steps below call natives and objects the plugin provides after a successful load, so the
    // demo stops here.
    if (!road.loaded) return 1;

    Step(2, "The script VM binds the natives");
    road.BindNatives();
    for (const auto& native : road.natives) Say("   %s.%s\n", native.className.c_str(), native.name.c_str());

    Step(3, "Scripts on three VM threads tend the items, all at once");
    road.ScriptsTendTheItems();
    TellScripts(road, 0);

    Step(4, "The menus open");
    road.OpenMenus();
    for (const sim::Movie* movie : {road.hud, road.inventory}) {
        std::string names;
        // The comma goes before every name but the first, which is recognised by `names` still
        // being empty.
        for (const auto& [name, value] : movie->pluginObject.node->members) names += (names.empty() ? "" : ", ") + name;
        Say("   \"%s\" got the plugin object `vellum` with %s\n", movie->name.c_str(), names.c_str());
    }

    Step(5, "The inventory menu builds its entries; the host calls the inventory callbacks on each");
    road.BuildEntries();
    TellEntries(road.entries);
    Say("   (The gold was marked new by a script, but gold never shows the mark; the arrows lost theirs\n"
        "   with all their fields; ammunition gets its flags.)\n");

    Step(6, "The menu reads its settings and the controller type");
    road.ReadSettings();
    // Starting at 0 tells every UI call recorded so far; from the next step on, the size is noted
    // first.
    TellUiCalls(road, 0);
    Say("   (Numbers inside an Object arrive as Strings; a value of the user's file wins over a menu's\n"
        "   defaults; the HUD's defaults file is not installed.)\n");

    Step(7, "Menus register controller handlers");
    // This has to be read before the step runs. Taken afterwards, it would equal the new size and
    // TellUiCalls would print nothing.
    std::size_t before = road.uiCalls.size();
    road.RegisterHandlers();
    TellUiCalls(road, before);

    Step(8, "The hook manager reports controller states from its polling thread");
    road.ReportControllerStates();
    Say("   %u states reported on the polling thread; %u UI task carried them until the UI thread drained\n"
        "   its queue. Each reached the handler with seven arguments: hand, packet, the pressed and touched\n"
        "   button masks as low and high 32 bits, and an Array of the ten axis values:\n",
        Count(road.states.size()), Count(road.tasksBeforeDrain));
    TellHandlerCalls(road);
    Say("   The HUD's handler got %u calls: it was unregistered.\n", Count(road.handlers[1].calls.size()));

    Step(9, "A menu asks for text through OpenVR's overlay keyboard");
    before = road.uiCalls.size();
    road.TypeOnTheKeyboard();
    TellUiCalls(road, before);
    for (const auto& call : sim::TheVrOverlay().CallsTo(overlay_slot::kShowKeyboardForOverlay)) {
        Say("   The keyboard's worker thread showed the keyboard: \"%s\", at most %u characters, starting with \"%s\"\n",
            call.description.c_str(), call.maxChars, call.existingText.c_str());
    }
    // The replies and the threads they ran on are parallel lists, matched by index. This
    // function's own thread plays the UI thread, so comparing with the current thread id shows
    // where the callback ran.
    for (std::size_t i = 0; i < road.keyboardReplies.size(); ++i) {
        Say("   The player typed; the callback's call(%s) ran on the %s\n", road::Spelled(road.keyboardReplies[i]).c_str(),
            road.keyboardReplyThreads[i] == std::this_thread::get_id() ? "UI thread" : "WRONG thread");
    }

    Step(10, "Scripts call into the open menu");
    before = road.scriptCalls.size();
    road.ScriptsCallTheMenu();
    TellScripts(road, before);
    Say("   %u UI tasks queued; the menu saw %u changes before the UI thread drained its queue.\n",
        Count(road.tasksQueuedByScripts), Count(road.menuChangesBeforeDrain));
    // The record is binary, so it goes through Printable: a raw zero byte would end the %s early.
    Say("   The game saved while InvokeInt's delegate waited: the co-save record holds\n   %s\n",
        Printable(road.savedRecord).c_str());
    Say("   Loading the save made a \"%s\" again, which ran too. What the menu saw, in order:\n",
        road.loadedClass.c_str());
    TellMenuChanges(road.inventory);

    Step(11, "The player has seen the new sword");
    before = road.uiCalls.size();
    // This step adds to both lists, so each needs its own mark. The UI calls, the entries and the
    // script calls are then told as groups, not in the order they happened.
    std::size_t scriptsBefore = road.scriptCalls.size();
    road.SeeTheNewItem();
    TellUiCalls(road, before);
    Say("   The entries, built again:\n");
    TellEntries(road.rebuiltEntries);
    TellScripts(road, scriptsBefore);

    Step(12, "The inventory menu closes");
    road.CloseTheMenu();
    Say("   The plugin's menu close sink emptied the handler registry: %u state reported afterwards reached\n"
        "   no handler (onControllerState still has %u calls).\n",
        Count(road.laterStatesReported), Count(road.handlers[0].calls.size()));
    // The ledger is read only now, after the menu has closed: before that, references still held
    // for the open menu would count as missing.
    TellLedger(road);

    // The log comes last so that it includes the lines written during the closing step.
    TellLog(host);
    return 0;
}
