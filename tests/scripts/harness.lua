-- Checks and temporary files for the script tests. A failed check raises an error whose message
-- says what went wrong; run.lua catches it, reports the case and goes on with the next one.

local M = {}

local function show(value)
    if type(value) == "string" then return ("%q"):format(value) end
    return ("%s (%s)"):format(tostring(value), type(value))
end

function M.eq(actual, expected, what)
    if actual ~= expected or type(actual) ~= type(expected) then
        error(("%s: expected %s, got %s"):format(what, show(expected), show(actual)), 2)
    end
end

function M.ok(condition, what)
    if not condition then error(what, 2) end
end

-- Deep equality of plain data (tables compared key by key).
local function same(a, b)
    if type(a) ~= "table" or type(b) ~= "table" then return a == b and type(a) == type(b) end
    for k, v in pairs(a) do
        if not same(v, b[k]) then return false end
    end
    for k in pairs(b) do
        if a[k] == nil then return false end
    end
    return true
end

local function dump(value)
    if type(value) ~= "table" then return show(value) end
    local parts = {}
    for k, v in pairs(value) do parts[#parts + 1] = ("[%s]=%s"):format(show(k), dump(v)) end
    table.sort(parts)
    return "{" .. table.concat(parts, ", ") .. "}"
end

function M.same(actual, expected, what)
    if not same(actual, expected) then
        error(("%s: expected %s, got %s"):format(what, dump(expected), dump(actual)), 2)
    end
end

-- Calls fn, which must raise an error whose message contains every one of `texts` (plain text);
-- returns the message.
function M.raises(fn, texts, what)
    local ok, message = pcall(fn)
    if ok then error(what .. ": expected an error, none was raised", 2) end
    message = tostring(message)
    for _, text in ipairs(texts) do
        if not message:find(text, 1, true) then
            error(("%s: error %q does not contain %q"):format(what, message, text), 2)
        end
    end
    return message
end

-- Temporary files, removed by cleanup() after every case.
local created = {}

-- A fresh name in the temporary folder: os.tmpname's file plus `suffix` (the bare name from
-- os.tmpname is removed with the rest).
function M.tempPath(suffix)
    local base = os.tmpname()
    created[#created + 1] = base
    local path = base .. (suffix or "")
    created[#created + 1] = path
    return path
end

function M.write(path, text)
    local file = assert(io.open(path, "wb"))
    file:write(text)
    file:close()
    created[#created + 1] = path
end

function M.mkdir(path)
    assert(os.execute(("mkdir '%s'"):format(path)) == 0, "mkdir " .. path)
    created[#created + 1] = path
end

function M.cleanup()
    for i = #created, 1, -1 do os.remove(created[i]) end
    created = {}
end

-- The temporary folder itself: an existing folder to pass where a file is expected.
function M.tempFolder()
    local path = os.tmpname()
    os.remove(path)
    return path:match("^(.*)[/\\][^/\\]*$")
end

-- Memory in use, in bytes, once full collections free no more. The compiled traces are dropped
-- first: they belong to the compiler, not to the data measured. (Each collection also halves the
-- runtime's string table when it is mostly empty, hence the repeat.)
function M.memory()
    jit.flush()
    local used
    repeat
        local last = used
        collectgarbage("collect")
        used = collectgarbage("count") * 1024
    until used == last
    return used
end

return M
