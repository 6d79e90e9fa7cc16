// The script files read through the OS seam: what a load or a `require` gives must be what the
// runtime's own loader and searcher give for the same files (natively both read the same bytes,
// so they can be compared), and reading must go through the seam.
#include "core/script_files.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "plugin_fixture.h"

using ::testing::HasSubstr;

namespace {

class ScriptFilesTest : public PluginTest {
protected:
    // A state with the standard libraries, and with the seam's searcher when `ours`.
    static lua_State* NewState(bool ours) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        if (ours) lua::InstallScriptSearcher(L);
        return L;
    }

    // "status: value" of a load, and for a chunk, what running it gave.
    static std::string Spelled(lua_State* L, int status) {
        if (status == 0) status = lua_pcall(L, 0, 1, 0) == 0 ? 0 : -1;
        const char* value = lua_tostring(L, -1);
        std::string spelled = std::to_string(status) + ": " + (value ? value : "(no text)");
        lua_pop(L, 1);
        return spelled;
    }

    // pcall(require, name) after `setup`, spelled as "ok: <result>" or "error: <message>".
    static std::string Required(lua_State* L, const std::string& setup, const std::string& name) {
        std::string code =
            setup + " local ok, v = pcall(require, '" + name + "') return (ok and 'ok: ' or 'error: ') .. tostring(v)";
        if (luaL_dostring(L, code.c_str()) != 0) return std::string("setup failed: ") + lua_tostring(L, -1);
        std::string result = lua_tostring(L, -1);
        lua_pop(L, 1);
        return result;
    }

    std::string Folder() const { return host.PluginFolder() + "scripts/"; }
};

TEST_F(ScriptFilesTest, ALoadGivesWhatTheRuntimesOwnLoaderGives) {
    // A chunk compiled ahead, as a file may hold it.
    lua_State* compiler = luaL_newstate();
    luaL_openlibs(compiler);
    luaL_dostring(compiler, "return string.dump(function() return 'precompiled' end)");
    std::string bytecode(lua_tostring(compiler, -1), lua_objlen(compiler, -1));
    lua_close(compiler);

    struct Case {
        std::string file;
        const char* content;  // null: none written in the loop
    } cases[] = {
        {"plain.lua", "return 'plain'"},
        {"missing.lua", nullptr},
        {"syntax.lua", "return = 1"},
        {"raises.lua", "local t = nil\nreturn t.field"},
        {"marked.lua", "\xEF\xBB\xBF#!/usr/bin/env luajit\nreturn 'after the byte-order mark and the #! line'"},
        {"empty.lua", ""},
        {"precompiled.lua", nullptr},
        {"a folder.lua", nullptr},
    };
    // Written apart: the chunk holds zero bytes, and the last "file" is a folder.
    host.WritePluginFile("scripts/precompiled.lua", bytecode);
    host.WritePluginFile("scripts/a folder.lua/inside.lua", "");
    for (const Case& c : cases) {
        const std::string& file = c.file;
        if (c.content) host.WritePluginFile("scripts/" + file, c.content);
        std::string path = Folder() + file;

        lua_State* theirs = NewState(false);
        lua_State* ours = NewState(true);
        std::string expected = Spelled(theirs, luaL_loadfile(theirs, path.c_str()));
        EXPECT_EQ(Spelled(ours, lua::LoadScriptFile(ours, path.c_str())), expected) << file;
        EXPECT_EQ(lua_gettop(ours), 0) << file;
        lua_close(theirs);
        lua_close(ours);
    }
}

TEST_F(ScriptFilesTest, RequireSearchesThePathAsTheRuntimesOwnSearcherDoes) {
    host.WritePluginFile("scripts/b/found.lua", "return 'found in b'");
    host.WritePluginFile("scripts/b/sub/inner.lua", "return 'inner, as ' .. ...");
    host.WritePluginFile("scripts/c/found.lua", "return 'found in c'");
    host.WritePluginFile("scripts/c/broken.lua", "return = 1");
    host.WritePluginFile("scripts/c/raises.lua", "error('raised while loading')");
    const std::string path = "package.path = ';;" + Folder() + "a/?.lua;" + Folder() + "b/?.lua;" + Folder() +
                             "c/?.lua;;' package.cpath = ''";
    struct Case {
        std::string setup;
        const char* module;
    } cases[] = {
        {path, "found"},
        {path, "sub.inner"},
        {path, "missing"},
        {path, "broken"},
        {path, "raises"},
        {"package.path = ''", "found"},
        {"package.path = 42", "found"},
        {"package.path = {}", "found"},
        {path + " package.preload.found = function() return 'preloaded' end", "found"},
    };
    for (const Case& c : cases) {
        lua_State* theirs = NewState(false);
        lua_State* ours = NewState(true);
        EXPECT_EQ(Required(ours, c.setup, c.module), Required(theirs, c.setup, c.module)) << c.setup << " " << c.module;
        EXPECT_EQ(lua_gettop(ours), 0);
        lua_close(theirs);
        lua_close(ours);
    }
}

// A file the seam cannot open is no file for the searcher, even where the C runtime could open it.
TEST_F(ScriptFilesTest, TheSearcherReadsThroughTheSeam) {
    host.WritePluginFile("scripts/b/found.lua", "return 'found in b'");
    host.WritePluginFile("scripts/c/found.lua", "return 'found in c'");
    host.unreadableFiles.insert(Folder() + "b/found.lua");
    lua_State* ours = NewState(true);
    std::string setup = "package.path = '" + Folder() + "b/?.lua;" + Folder() + "c/?.lua'";
    EXPECT_EQ(Required(ours, setup, "found"), "ok: found in c");
    EXPECT_THAT(Required(ours, setup, "gone"), HasSubstr("no file '" + Folder() + "b/gone.lua'"));
    lua_close(ours);
}

// The reader of data files gives what io.open and a read of everything give for the same file, and
// reads through the seam.
TEST_F(ScriptFilesTest, TheDataFileReaderGivesWhatIoOpenGives) {
    std::string large;
    for (int i = 0; large.size() < 3 * LUAL_BUFFERSIZE + 5; ++i) {
        large += std::string("line ") + char('0' + i % 10) + '\0';
    }
    host.WritePluginFile("scripts/large.lua", large);
    host.WritePluginFile("scripts/empty.lua", "");
    host.WritePluginFile("scripts/a folder/inside.lua", "");
    host.WritePluginFile("scripts/denied.lua", "return {}");
    host.unreadableFiles.insert(Folder() + "denied.lua");
    const char* io =
        "local function read(path) local f, m, c = io.open(path, 'rb') if not f then return nil, m, c end "
        "local s, rm, rc = f:read('*a') f:close() if not s then return nil, path .. ': ' .. tostring(rm), rc end "
        "return s end ";
    const char* spell =
        "local function spell(s, m, c) return s and ('content ' .. #s .. ' ' .. s:sub(-8)) or "
        "(tostring(m) .. ' (' .. tostring(c) .. ')') end ";
    lua_State* L = NewState(true);
    lua::InstallFileReader(L);
    for (const char* file : {"large.lua", "empty.lua", "missing.lua", "a folder"}) {
        std::string path = Folder() + file;
        std::string code = std::string(io) + spell + "local path = '" + path +
                           "' return spell(require('vellum.files').read(path)), spell(read(path))";
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        EXPECT_STREQ(lua_tostring(L, -2), lua_tostring(L, -1)) << file;
        lua_pop(L, 2);
    }
    std::string denied = "return (select(2, require('vellum.files').read('" + Folder() + "denied.lua')))";
    ASSERT_EQ(luaL_dostring(L, denied.c_str()), 0);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), Folder() + "denied.lua: Permission denied");
    lua_close(L);
}

// A data file named in 8-bit text (a name from a file saved in the system's code page) is read by
// that text, as the existence test finds it.
TEST_F(ScriptFilesTest, TheDataFileReaderTakesUtf8AndEightBitPaths) {
    host.WritePluginFile("scripts/\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B.lua", "Igry");  // "Игры.lua"
    struct Case {
        unsigned codePage;
        std::string file;
        const char* read;
    } cases[] = {
        {65001, "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B.lua", "Igry"},
        {1252, "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B.lua", "Igry"},
        {1251, "\xC8\xE3\xF0\xFB.lua", "Igry"},
        {1252, "\xC8\xE3\xF0\xFB.lua", "nil"},  // "Èãðû.lua" in the Western code page
        {65001, "\xC8\xE3\xF0\xFB.lua", "nil"},
    };
    for (const Case& c : cases) {
        host.fileCodePage = c.codePage;
        lua_State* L = NewState(true);
        lua::InstallFileReader(L);
        std::string code = "return tostring((require('vellum.files').read('" + Folder() + c.file + "')))";
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        EXPECT_STREQ(lua_tostring(L, -1), c.read) << "code page " << c.codePage << ", " << c.file;
        lua_close(L);
    }
}

// Running out of memory while a file's content grows raises an error; the file is closed all the
// same, when its holder is collected.
TEST_F(ScriptFilesTest, TheDataFileReaderClosesAFileThatAnErrorLeftOpen) {
    host.WritePluginFile("scripts/large.lua", std::string(1 << 20, 'x'));
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    lua_State* L = NewState(true);
    lua::InstallFileReader(L);
    void* state = nullptr;
    static lua_Alloc original = lua_getallocf(L, &state);
    // Refuses any block of 256 KiB or more: the content cannot grow to the whole file.
    lua_Alloc refusing = [](void* ud, void* block, std::size_t old, std::size_t size) -> void* {
        return size >= (256u << 10) && size > old ? nullptr : original(ud, block, old, size);
    };
    lua_setallocf(L, refusing, state);
    auto before = openFiles();
    std::string code = "return pcall(require('vellum.files').read, '" + Folder() + "large.lua')";
    ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_FALSE(lua_toboolean(L, -2)) << "the read should have run out of memory";
    EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(openFiles(), before) << "the file stayed open";
    lua_close(L);
}

}  // namespace
