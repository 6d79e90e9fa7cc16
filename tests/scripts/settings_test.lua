-- load_settings_file: the shipped settings file, the player's file merged over it, and the sandbox
-- in which both are evaluated.

local t = require("harness")

-- A settings file and the player's file beside it, in the temporary folder. Only the texts given
-- are written.
local function settingsFiles(shipped, user)
    local base = t.tempPath()
    local settingsPath, userPath = base .. ".settings.lua", base .. ".user.settings.lua"
    if shipped then t.write(settingsPath, shipped) end
    if user then t.write(userPath, user) end
    return settingsPath, userPath
end

local function load(shipped, user)
    return load_settings_file((settingsFiles(shipped, user))).Settings
end

local function windowsShaped(path)
    return (path:gsub("/", "\\"))
end

local SHIPPED = [[
return {
    inventory = { columns = { width = 100, height = 20 }, sort = "name" },
    hands = { "left", "right" },
    colors = { text = 0xFFFFFF, back = 0 },
    extra = { a = 1 },
}]]

return {
    { "the shipped settings file loads", function(context)
        local path = windowsShaped(context.root .. "scripts/Vellum-VR.settings.lua")
        local result = load_settings_file(path)
        t.eq(type(result.Settings), "table", "Settings of the shipped file")
    end },

    { "without a user file the settings are the shipped ones", function()
        t.same(load(SHIPPED), {
            inventory = { columns = { width = 100, height = 20 }, sort = "name" },
            hands = { "left", "right" },
            colors = { text = 0xFFFFFF, back = 0 },
            extra = { a = 1 },
        }, "settings")
    end },

    { "a Windows-shaped path is read on this platform", function()
        local settingsPath = settingsFiles("return { x = 1 }", "return { y = 2 }")
        t.same(load_settings_file(windowsShaped(settingsPath)).Settings, { x = 1, y = 2 }, "settings")
    end },

    { "the user file is merged over the shipped file table by table", function()
        local settings = load(SHIPPED, [[
return {
    inventory = { columns = { width = 120 } },  -- one value deep down
    hands = { "right" },                        -- a list replaces the list
    colors = "none",                            -- another type replaces the table
    extra = {},                                 -- an empty table changes nothing
    added = { z = true },                       -- new keys are added
}]])
        t.same(settings, {
            inventory = { columns = { width = 120, height = 20 }, sort = "name" },
            hands = { "right" },
            colors = "none",
            extra = { a = 1 },
            added = { z = true },
        }, "merged settings")
    end },

    { "lists are replaced whole, also by an empty table or a named table", function()
        local settings = load("return { a = { 1, 2, 3 }, b = { 1, 2 }, c = { x = 1 } }",
            "return { a = {}, b = { x = 1 }, c = { 9 } }")
        t.same(settings, { a = {}, b = { x = 1 }, c = { 9 } }, "merged settings")
    end },

    { "an empty file counts as an empty table", function()
        t.same(load(SHIPPED, ""), load(SHIPPED), "settings with an empty user file")
        t.same(load("-- nothing yet\n"), {}, "settings of an empty shipped file")
    end },

    { "a byte-order mark at the start of a file is ignored", function()
        t.same(load("\239\187\191return { a = 1 }"), { a = 1 }, "settings")
    end },

    { "files may compute values with the pure library functions", function()
        local settings = load([[
local names = {}
for i = 1, 3 do names[#names + 1] = ("slot%d"):format(i) end
return {
    names = table.concat(names, ","),
    half = math.floor(7 / 2),
    upper = string.upper("ok"),
    count = select("#", 1, 2),
    number = tonumber("0x10"),
    checked = pcall(error, "x"),
}]])
        t.same(settings, { names = "slot1,slot2,slot3", half = 3, upper = "OK", count = 2, number = 16,
            checked = false }, "computed settings")
    end },

    { "files cannot reach anything outside the sandbox", function()
        local cases = {
            { "return { io.open('x') }", "'io' is not available" },
            { "return { os.exit(1) }", "'os' is not available" },
            { "return require('io')", "'require' is not available" },
            { "return load('return 1')()", "'load' is not available" },
            { "return loadstring('return 1')()", "'loadstring' is not available" },
            { "return dofile('x')", "'dofile' is not available" },
            { "return getfenv(1)", "'getfenv' is not available" },
            { "return setmetatable({}, {})", "'setmetatable' is not available" },
            { "return { debug.getinfo(1) }", "'debug' is not available" },
            { "return { jit.off() }", "'jit' is not available" },
            { "return { package.loaded }", "'package' is not available" },
            { "return { _G }", "'_G' is not available" },
            { "return { collectgarbage() }", "'collectgarbage' is not available" },
            { "return { string.dump(function() end) }", "'string.dump' is not available" },
            { "return { math.random() }", "'math.random' is not available" },
        }
        for _, case in ipairs(cases) do
            local settingsPath = settingsFiles(case[1])
            t.raises(function() load_settings_file(settingsPath) end, { settingsPath .. ":1:", case[2] },
                case[1])
        end
    end },

    { "a file that never ends is stopped and named", function()
        for _, text in ipairs({ "while true do end", "local function f() return f() end return { f() }",
                                "local t = {} for i = 1, 1e12 do t[1] = i end return t",
                                "while true do pcall(function() while true do end end) end",
                                "return { pcall(function() while true do end end) }",
                                "return { ('a'):rep(40):find(('a*'):rep(40) .. 'b') }" }) do
            local settingsPath = settingsFiles(text)
            t.raises(function() load_settings_file(settingsPath) end, { settingsPath, "runs too long" }, text)
        end
        -- A real file's work stays far below the budget.
        local settingsPath = settingsFiles("local t = {} for i = 1, 10000 do t[i] = i * 2 end return { list = t }")
        t.eq(#load_settings_file(settingsPath).Settings.list, 10000, "a file with a long list")
    end },

    { "a refusal in the user file names the user file", function()
        local settingsPath, userPath = settingsFiles("return {}", "return {\n x = os.time() }")
        t.raises(function() load_settings_file(settingsPath) end, { userPath .. ":2:", "'os' is not available" },
            "user file calling os")
    end },

    { "precompiled bytecode is refused", function()
        local bytecode = string.dump(function() return { a = 1 } end)
        local settingsPath, userPath = settingsFiles(bytecode)
        t.raises(function() load_settings_file(settingsPath) end, { settingsPath, "precompiled" }, "shipped file")
        settingsPath, userPath = settingsFiles("return {}", bytecode)
        t.raises(function() load_settings_file(settingsPath) end, { userPath, "precompiled" }, "user file")
    end },

    { "a file's changes to its globals and libraries stay inside it", function()
        local shipped = "string.upper = nil; Leaked = true; return { a = 1 }"
        t.same(load(shipped, "return { b = string.upper('x') }"), { a = 1, b = "X" }, "settings")
        t.eq(rawget(_G, "Leaked"), nil, "global written by a file")
        t.eq(type(string.upper), "function", "string.upper after the files ran")
        local settingsPath = settingsFiles(shipped, "return { b = Leaked }")
        t.raises(function() load_settings_file(settingsPath) end, { "'Leaked' is not available" },
            "the user file reading a global of the shipped file")
    end },

    { "errors start with the file's path", function()
        local cases = {
            { "return { a = = 1 }", ":1: ", "unexpected symbol" },
            { "\n\nreturn { a = nil .. 'x' }", ":3: ", "attempt to concatenate" },
            { "error('broken', 0)", ": ", "broken" },
            { "error({})", ": ", "table" },
            { "return 42", ": ", "must return a table, not a number" },
        }
        -- Game folders make long paths, which the runtime shortens in its messages.
        local longBase = t.tempPath(("-long"):rep(20))
        for _, case in ipairs(cases) do
            for _, settingsPath in ipairs({ (settingsFiles(case[1])), longBase .. ".settings.lua" }) do
                t.write(settingsPath, case[1])
                local message = t.raises(function() load_settings_file(settingsPath) end, { case[3] }, case[1])
                local start = settingsPath .. case[2]
                t.eq(message:sub(1, #start), start, case[1] .. ": start of the message")
            end
        end
    end },

    { "a missing or unreadable settings file raises, a missing user file does not", function()
        local settingsPath = settingsFiles()
        t.raises(function() load_settings_file(settingsPath) end, { "settings file", settingsPath }, "missing file")
        t.raises(function() load_settings_file(t.tempFolder()) end, { "settings file" }, "a folder")
        t.same(load("return { a = 1 }"), { a = 1 }, "without user file")
    end },

    { "a user file that exists but cannot be read raises", function()
        local settingsPath, userPath = settingsFiles("return { a = 1 }")
        t.mkdir(userPath)
        t.raises(function() load_settings_file(settingsPath) end, { "user settings file", userPath }, "folder as user file")
    end },
}
