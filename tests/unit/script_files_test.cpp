// The script files read through the OS seam: what a load or a `require` gives must be what the
// runtime's own loader and searcher give for the same files (natively both read the same bytes,
// so they can be compared), and reading must go through the seam.
#include "core/script_files.h"

#include <gmock/gmock.h>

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

}  // namespace
