-- Settings and defaults files are data that players download with mods, not programs. This module
-- reads such a file and evaluates it as Lua text in a fresh sandbox that holds only pure functions,
-- so a file can build tables with loops, string and math helpers, but cannot reach files,
-- processes, the loader, the FFI, the JIT, debug hooks or the state shared with other scripts.

local bounded = require("vellum.bounded")

local M = {}

-- errno for "no such file or directory": 2 in the C runtimes of Windows and Linux alike.
M.NOT_FOUND = 2

-- The library hands over Windows-shaped paths. Where the platform's directory separator is not
-- the backslash (the tests run on Linux), turn backslashes into it.
local separator = package.config:sub(1, 1)

function M.nativePath(path)
    if separator == "\\" then return path end
    return (path:gsub("\\", separator))
end

-- The plugin's reader opens a file by its UTF-8 path, in a folder named in any language, where
-- io.open would take the bytes in the system's 8-bit code page.
local files = require("vellum.files")

-- Whole content of the file, or nil, a message naming the file, and the errno. A folder fails
-- here too: it cannot be opened on Windows and cannot be read on Linux.
function M.read(path)
    return files.read(path)
end

-- What a file may use. Everything listed is pure: it computes from its arguments and touches no
-- state outside them. Left out on purpose: require, load, loadstring, loadfile, dofile, module,
-- getfenv, setfenv, rawset, setmetatable, getmetatable (a data table needs no behaviour, and a
-- metatable would let a file's code run later, outside this load), collectgarbage, gcinfo,
-- newproxy, print, coroutine, io, os, debug, jit, ffi, bit, package, string.dump (bytecode) and
-- math.random/randomseed (shared generator state). Names absent here raise a clear error.
local BASE = { "assert", "error", "ipairs", "next", "pairs", "pcall", "select", "tonumber", "tostring",
    "type", "unpack" }
local LIBRARIES = {
    string = { "byte", "char", "find", "format", "gmatch", "gsub", "len", "lower", "match", "rep",
        "reverse", "sub", "upper" },
    table = { "concat", "insert", "maxn", "remove", "sort" },
    math = { "abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh", "deg", "exp", "floor",
        "fmod", "frexp", "huge", "ldexp", "log", "log10", "max", "min", "modf", "pi", "pow", "rad",
        "sin", "sinh", "sqrt", "tan", "tanh" },
}
-- The functions whose C form does unbounded work in one step or calls back into the file: their
-- Lua forms, which the budget counts.
local BOUNDED = {
    string = { find = bounded.find, match = bounded.match, gmatch = bounded.gmatch, gsub = bounded.gsub },
    table = { insert = bounded.insert, remove = bounded.remove, maxn = bounded.maxn, sort = bounded.sort },
}

-- The allowed values, taken once when the scripts start, so that later changes to the globals
-- cannot widen what a file reaches.
local allowed = {}
for _, name in ipairs(BASE) do allowed[name] = _G[name] end
for library, names in pairs(LIBRARIES) do
    local functions = {}
    for _, name in ipairs(names) do
        functions[name] = BOUNDED[library] and BOUNDED[library][name] or _G[library][name]
    end
    allowed[library] = functions
end

-- A table whose missing names raise "'<prefix><name>' is not available in a settings file" at the
-- line of the file that asked, rather than a later "attempt to call a nil value".
local function strict(prefix, values)
    local t = {}
    for name, value in pairs(values) do t[name] = value end
    return setmetatable(t, {
        __index = function(_, name)
            error(("'%s%s' is not available in a settings file"):format(prefix, tostring(name)), 2)
        end,
    })
end

-- A new environment for each file, with its own copies of the library tables, so that nothing one
-- file changes is seen by another file or by the scripts.
local function newEnvironment()
    local env = strict("", {})
    for name, value in pairs(allowed) do
        rawset(env, name, type(value) == "table" and strict(name .. ".", value) or value)
    end
    return env
end

-- A data file gets a bounded amount of work: one that loops forever, by mistake or on purpose, fails
-- with a line naming it instead of hanging the game's start or a menu. The budget is counted in
-- virtual machine instructions and, since one instruction on a long string can take milliseconds,
-- in processor time too. Count hooks run only in the interpreter, so the file's code is kept out
-- of the compiler. Once the budget is spent, every further instruction fails again, so a pcall in
-- the file cannot catch the error and go on.
local STEP_BUDGET = 10000000 -- virtual machine instructions, far beyond any real settings file
local TIME_BUDGET = 1 -- seconds of processor time
local CHECK_EVERY = 100 -- instructions between two looks at the budget

local spent, started, source
local overMessage
local runBounded

-- Raises the budget's error in the function the hook interrupted, unless that is runBounded
-- itself, between the file's end and the hook's removal.
local function outOfBudget()
    if debug.getinfo(3, "f").func ~= runBounded then error(overMessage, 0) end
end

-- The budget's message, at the file's line that was running (also inside a library function).
local function exhausted(message)
    local level = 3
    while true do
        local info = debug.getinfo(level, "Sl")
        if not info then break end
        if info.source == source then
            message = ("%s:%d: %s"):format(source:sub(2), info.currentline, message)
            break
        end
        level = level + 1
    end
    return message
end

local function checkBudget()
    if overMessage then
        outOfBudget()
        return
    end
    spent = spent + CHECK_EVERY
    if spent >= STEP_BUDGET then
        overMessage = exhausted("the file runs too long for a settings file")
    elseif os.clock() - started >= TIME_BUDGET then
        overMessage = exhausted("the file takes too long for a settings file")
    else
        return
    end
    debug.sethook(checkBudget, "", 1)
    outOfBudget()
end

-- Runs chunk with the budget, and with strings' methods ("x"):find(...) reaching the file's own
-- string table, then puts both back. `path` names the chunk. Returns what pcall returns.
local stringMethods = getmetatable("")
function runBounded(chunk, env, path)
    spent, started, source, overMessage = 0, os.clock(), "@" .. path, nil
    local methods = stringMethods.__index
    stringMethods.__index = env.string
    debug.sethook(checkBudget, "", CHECK_EVERY)
    local ok, result = pcall(chunk)
    debug.sethook()
    stringMethods.__index = methods
    return ok, result
end

-- Every message starts with the file's full path. Messages with a position ("path:line: ...")
-- have it already, except that the runtime shortens a long path to "..." and its end; that is
-- put back in full. Messages without one (error("x", 0), a table as error value, a refused
-- allocation) get it in front.
local function naming(path, message)
    message = tostring(message)
    -- The runtime's own words when the plugin's memory limit refuses the file an allocation.
    if message == "not enough memory" then message = "not enough memory: the file takes more than a settings file may" end
    if message:sub(1, #path) == path then return message end
    local tail = message:match("^%.%.%.(.-):%d+:")
    if tail and path:sub(-#tail) == tail then return path .. message:sub(4 + #tail) end
    return path .. ": " .. message
end

-- Evaluates `source`, the text of the file at `path`, and returns what the file returns: a table,
-- or an empty table for a file that returns nothing. Raises an error naming the file when the
-- text is precompiled bytecode, does not compile, fails while running, or returns a non-table.
function M.evaluate(source, path)
    -- Editors on Windows may start UTF-8 text with a byte-order mark; it is not part of the text.
    if source:sub(1, 3) == "\239\187\191" then source = source:sub(4) end
    -- Precompiled chunks start with the escape byte. They are refused before the compiler sees
    -- them: bytecode can break the runtime's memory safety, and data has no need for it.
    if source:sub(1, 1) == "\27" then
        error(path .. ": precompiled Lua is not accepted; a settings file must be Lua text", 0)
    end
    local chunk, syntaxError = loadstring(source, "@" .. path)
    if not chunk then error(naming(path, syntaxError), 0) end
    local env = newEnvironment()
    setfenv(chunk, env)
    jit.off(chunk, true)
    local ok, result = runBounded(chunk, env, path)
    if not ok then error(naming(path, result), 0) end
    if result == nil then return {} end
    if type(result) ~= "table" then
        error(("%s: a settings file must return a table, not a %s"):format(path, type(result)), 0)
    end
    return result
end

return M
