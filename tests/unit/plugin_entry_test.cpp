// The handshake, Load's registrations and the hook-manager look-up.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/host.h"
#include "core/log.h"
#include "plugin_fixture.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Serves as the module's export: the look-up succeeds and the call works, yet no real manager is
// needed.
VRHookManager* GetNullManager() { return nullptr; }

}  // namespace

TEST_F(PluginTest, QueryAcceptsTheVrRuntimeAndDescribesThePlugin) {
    EXPECT_TRUE(Query());
    EXPECT_EQ(info.infoVersion, 1u);
    EXPECT_STREQ(info.name, "Vellum");
    EXPECT_EQ(info.version, 1u);
    EXPECT_EQ(host.pluginHandleCalls, 1u);
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading"));
}

TEST_F(PluginTest, QueryRefusesOtherRuntimesAndTheEditor) {
    // The version is logged as eight hex digits with leading zeros, as in 0001ABCD. The last row
    // combines runtime 0 with the editor flag and expects the editor line, so the editor check
    // takes precedence over the version check.
    struct Case {
        std::uint32_t runtime;
        std::uint32_t editor;
        const char* line;
    } cases[] = {
        {0x010303B1, 0, "unsupported runtime version 010303B1"},
        {0x010400B1, 0, "unsupported runtime version 010400B1"},
        {0x0001ABCD, 0, "unsupported runtime version 0001ABCD"},
        {0x010400F1, 1, "loaded in editor, marking as incompatible"},
        {0, 1, "loaded in editor, marking as incompatible"},
    };
    for (const auto& c : cases) {
        host.Reset();
        host.skse.runtimeVersion = c.runtime;
        host.skse.isEditor = c.editor;
        EXPECT_FALSE(Query()) << c.line;
        EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", c.line));
        EXPECT_STREQ(info.name, "Vellum") << "the record is filled before the checks";
    }
}

TEST_F(PluginTest, LogFallsBackWhenTheFileIsHeldOpenForWriting) {
    std::string log = host.LogPath();
    // The fallback names add a digit after the whole file name. With the plain name, 0 and 1 held,
    // the line has to land in the file ending in 2.
    host.filesHeldForWriting = {log, log + "0", log + "1"};
    ASSERT_TRUE(Query());
    EXPECT_TRUE(host.LogLines().empty());
    std::ifstream in(log + "2");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Vellum-VR loading");
}

TEST_F(PluginTest, WithoutAnyLogFileTheSeriousLinesStillReachTheConsole) {
    std::string log = host.LogPath();
    // All six names are held, the plain one and the digits 0 to 4, so the log gives up on files.
    // Query still succeeds.
    host.filesHeldForWriting = {log, log + "0", log + "1", log + "2", log + "3", log + "4"};
    ASSERT_TRUE(Query());
    logging::Write(logging::kError, "an error %d", 7);
    logging::Write(logging::kMessage, "a message");
    // The comparison is exact: neither the loading line from Query nor the plain message goes to
    // the console, just the error.
    EXPECT_EQ(host.Console(), "an error 7\n");
}

// A line written every frame cannot fill the disk: the file stops at 4 MB with a line that says
// so, and the console still gets the serious lines.
TEST_F(PluginTest, TheLogStopsAtItsSizeLimitWithALineThatSaysSo) {
    ASSERT_TRUE(Query());
    const std::string line(99, 'x');  // 100 bytes with its line feed
    // 50000 lines of 100 bytes are 5000000 bytes, more than the limit of 4194304, so writing stops
    // after roughly 41900 of them.
    for (int i = 0; i < 50000; ++i) LOG_MESSAGE("%s", line.c_str());
    LOG_ERROR("after the limit");
    std::vector<std::string> lines = Log();
    // Asserted because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "The log reached its size limit of 4 MB; nothing more is written to it this session");
    // The closing notice counts towards the limit, so the file never passes 4 MB. The lower bound
    // leaves 200 bytes of slack, since a 100-byte line that no longer fits is left out whole.
    EXPECT_LE(std::filesystem::file_size(host.LogPath()), std::size_t{4} << 20);
    EXPECT_GT(std::filesystem::file_size(host.LogPath()), (std::size_t{4} << 20) - 200);
    EXPECT_NE(host.Console().find("after the limit\n"), std::string::npos);
}

// The documents folder comes as UTF-8 text, so a user name in any language names it, and the log's
// path is not cut at the system's plain limit of 260 characters.
TEST_F(PluginTest, TheLogGoesUnderADocumentsFolderNamedInAnyLanguage) {
    const std::string suffix = "\\My Games\\Skyrim VR\\SKSE\\Vellum-VR.log";
    auto letters = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += "\xD0\x94";  // Cyrillic De: two bytes, one wide character
        return text;
    };
    // Two folders of 120 letters give 240 wide characters, and with the separators and the
    // 38-character suffix the path reaches 280 even without the root. The length is split over two
    // folders because one name is commonly limited to 255, and 120 letters already take 240 bytes
    // in UTF-8.
    for (std::size_t each : {std::size_t{4}, std::size_t{120}}) {  // 120: the path passes 260 characters
        host.Reset();
        std::string documents = host.root() + "\\" + letters(each) + "\\" + letters(each);
        host.documentsFolder = documents;
        ASSERT_TRUE(Query());
        std::ifstream log(sim::NativePath(documents + suffix));
        std::string line;
        std::getline(log, line);
        EXPECT_EQ(line, "Vellum-VR loading") << each << " letters in each folder";
    }
}

TEST_F(PluginTest, MissingDocumentsFolderGoesToTheConsoleOnly) {
    // The cast makes the code negative, as failed results are. Widened to 64 bits it is
    // sign-extended, which is why the assertion line shows FFFFFFFF80070003 and -2147024893 while
    // the first line shows 80070003.
    host.documentsResult = static_cast<std::int32_t>(0x80070003);
    host.lastError = 3;
    // Having nowhere to put the log doesn't make the plugin refuse to load.
    EXPECT_TRUE(Query());
    EXPECT_EQ(host.Console(),
              "SHGetFolderPath 00000005 failed (result = 80070003 lasterr = 00000003)\n"
              "Assertion failed in common\\idebuglog (64): SUCCEEDED(err) (code = FFFFFFFF80070003 (-2147024893))\n");
}

TEST_F(PluginTest, LinesAreExactlyTheFormattedTextAndATrailingLineFeedLeavesAnEmptyLine) {
    ASSERT_TRUE(Query());
    // Write ends each line itself, so a line feed in the text produces a second, empty line.
    logging::Write(logging::kMessage, "GetModuleHandle failed, error = %d\n", 5);
    logging::Write(logging::kWarning, "next");
    logging::ArgumentCheckFailed("plugin\\formdb", 12, "args->numArgs == 2");
    EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", "GetModuleHandle failed, error = 5", "", "next",
                                   "Assertion failed in plugin\\formdb (12): args->numArgs == 2"));
    // A failed argument check goes to both the log and the console, while the message and the
    // warning stay in the log.
    EXPECT_EQ(host.Console(), "Assertion failed in plugin\\formdb (12): args->numArgs == 2\n");
}

TEST_F(PluginTest, LongMessagesAreCutAtTheBuffer) {
    ASSERT_TRUE(Query());
    std::string longText(10000, 'x');
    logging::Write(logging::kMessage, "%s", longText.c_str());
    // The buffer holds 8192 bytes including the terminating zero, so 8191 of the 10000 characters
    // are left. Index 1 skips the loading line.
    EXPECT_EQ(Log().at(1), std::string(8191, 'x'));
}

// Text of unknown encoding (Papyrus strings, names from files, system messages) reaches the log in
// UTF-8: what is UTF-8 stays, the rest is read in the system's code page.
TEST_F(PluginTest, EveryLineIsUtf8WhateverTheCodePage) {
    const std::string games = "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";  // "Игры" in UTF-8
    const std::string replacement = "\xEF\xBF\xBD";
    // The decision is made for each sequence and not for the whole line: the second row holds the
    // same word once in code page 1251 and once in UTF-8, and both must come out alike. In the 932
    // row the second bytes 0x51 and 0x5B are also "Q" and "[", so the bytes have to be read in
    // pairs.
    struct Case {
        unsigned codePage;
        std::string text;
        std::string line;
    } cases[] = {
        {65001, "D:\\" + games + "\\x", "D:\\" + games + "\\x"},
        {1251, "field \xC8\xE3\xF0\xFB of D:\\" + games, "field " + games + " of D:\\" + games},
        {1252, games + " \xE9t\xE9", games + " \xC3\xA9t\xC3\xA9"},
        {1252, "Men\xFC", "Men\xC3\xBC"},
        {932, "\x83\x51\x81\x5B\x83\x80 menu", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 menu"},  // ASCII second bytes
        {932, "end \x83", "end " + replacement},  // half a double-byte character
        {65001, "Men\xFC", "Men" + replacement},
        {1251, "a\x98z", "a" + replacement + "z"},  // a byte the code page has no letter for
    };
    for (const Case& c : cases) {
        host.Reset();
        host.fileCodePage = c.codePage;
        ASSERT_TRUE(Query());
        logging::Write(logging::kError, "%s", c.text.c_str());
        EXPECT_THAT(Log(), ElementsAre("Vellum-VR loading", c.line)) << "code page " << c.codePage;
        // The console gets the converted text too, not the raw bytes.
        EXPECT_EQ(host.Console(), c.line + "\n") << "code page " << c.codePage;
    }
}

// A message cut at the buffer's end in the middle of a character ends before that character.
TEST_F(PluginTest, ALongMessageIsCutBetweenCharacters) {
    ASSERT_TRUE(Query());
    // Of the 8191 usable bytes, 8189 leave room for two bytes of the character and 8190 for one.
    // Either way the partial bytes are removed and just the x's remain; from 8188 on down the
    // character would fit whole.
    for (std::size_t before : {8189u, 8190u}) {
        std::string text = std::string(before, 'x') + "\xE3\x82\xB2 tail";  // a three-byte character at the cut
        logging::Write(logging::kMessage, "%s", text.c_str());
    }
    auto lines = Log();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], std::string(8189, 'x'));
    EXPECT_EQ(lines[2], std::string(8190, 'x'));
}

TEST_F(PluginTest, LinesFromManyThreadsStayWhole) {
    ASSERT_TRUE(Query());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) logging::Write(logging::kMessage, "thread %d line %03d end", t, i);
        });
    }
    for (auto& thread : threads) thread.join();
    auto lines = Log();
    // 1600 lines plus the loading line. A lost line lowers the count and a torn one raises it or
    // fails the pattern below, which has to match the entire line.
    ASSERT_EQ(lines.size(), 1u + 8 * 200);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::MatchesRegex("thread [0-7] line [0-9]{3} end"));
}

TEST_F(PluginTest, LoadWithoutTheHookManagerModuleRegistersEverythingElse) {
    // No module was added to the host, so loading gripworks.dll fails. That is logged, and Load
    // carries on to its last line and the Scaleform registration.
    QueryAndLoad();
    EXPECT_TRUE(Logged("Failed to load gripworks.dll in RequestOpenVRHookManagerObject()"));
    EXPECT_EQ(Log().back(), "Plugin loaded");
    ASSERT_EQ(host.scaleformPlugins.size(), 1u);
    EXPECT_EQ(host.scaleformPlugins[0].first, "vellum");
}

TEST_F(PluginTest, LoadWithAHookManagerModuleThatLacksItsExport) {
    // An entry without exports lets the module load but makes the look-up of the function fail,
    // which has a message of its own.
    host.modules["gripworks.dll"] = {};
    QueryAndLoad();
    EXPECT_TRUE(Logged(
        "Failed to get address of function GetVRHookmanager from gripworks.dll in RequestOpenVRHookManagerObject().  "
        "Is your gripworks.dll out of date?"));
    EXPECT_EQ(Log().back(), "Plugin loaded");
    EXPECT_EQ(g_hookManager, nullptr);
}

TEST_F(PluginTest, LoadAsksTheModuleForItsHookManager) {
    host.modules["gripworks.dll"].exports["GetVRHookManager"] = reinterpret_cast<void*>(&GetNullManager);
    QueryAndLoad();
    EXPECT_EQ(g_hookManager, nullptr);
    // The manager is null here just as when the module is missing, so the absence of this line is
    // what tells the two cases apart.
    EXPECT_FALSE(Logged("Failed to load gripworks.dll in RequestOpenVRHookManagerObject()"));
}

TEST_F(PluginTest, LoadSurvivesAHostThatOffersNoInterfaces) {
    // With these four withheld, Load must check each interface before it registers anything
    // through it, and leave the global for the task interface null.
    host.withheld = {skse::kInterface_Scaleform, skse::kInterface_Papyrus, skse::kInterface_Task,
                     skse::kInterface_Object};
    QueryAndLoad();
    EXPECT_TRUE(host.scaleformPlugins.empty());
    EXPECT_EQ(Log().back(), "Plugin loaded");
    EXPECT_EQ(g_taskInterface, nullptr);
}

TEST_F(PluginTest, LoadGoesOnWithoutAMainScript) {
    QueryAndLoad();
    // The Lua state exists even though its main script is missing, so later calls find a state and
    // fail with a logged line.
    EXPECT_NE(g_lua, nullptr);
    // Third in the log: the loading line and one more come before it, so a new line written
    // earlier in Load shifts this index.
    EXPECT_THAT(Log().at(2), StartsWith("Could not load lua file '"));
    EXPECT_EQ(Log().back(), "Plugin loaded");
}
