-- Setting paths: a menu names a value by a dotted path such as "Settings.inventory.columns.width",
-- read from the globals table one segment at a time. A path that leads nowhere gives nil; looking
-- up a path never raises, whatever the tables hold.

local M = {}

-- A segment written as a plain whole number ("0", "1", "42"; not "01", "+1", "-1" or "1.5") names
-- the number key, so list entries are reachable as "Settings.hands.1". When the table has no such
-- number key, the string key with the same text is tried, so {["1"] = x} is reachable as well.
local function numberKey(segment)
    if segment == "0" or segment:find("^[1-9]%d*$") then return tonumber(segment) end
    return false
end

-- Menus ask for the same few paths over and over, so each path is split once: a list of
-- (string key, number key or false) pairs, or false for a path that can never resolve. The cache
-- is emptied when it grows past a bound, so odd paths cannot make it grow without end.
local MAX_CACHED = 4096
local cache, cached = {}, 0

local function split(path)
    local segments = cache[path]
    if segments ~= nil then return segments end
    segments = {}
    local start = 1
    while true do
        local dot = path:find(".", start, true)
        local segment = path:sub(start, (dot or 0) - 1)
        if segment == "" then
            segments = false
            break
        end
        segments[#segments + 1] = segment
        segments[#segments + 1] = numberKey(segment)
        if not dot then break end
        start = dot + 1
    end
    if cached >= MAX_CACHED then cache, cached = {}, 0 end
    cache[path], cached = segments, cached + 1
    return segments
end

-- Resolves `path` from `root`. Gives nil for anything that is not a non-empty path of non-empty
-- segments, and as soon as a segment meets a value that is not a table. rawget keeps metatables
-- out of the walk: no __index handler of any table runs, so a look-up cannot raise or loop.
function M.get(root, path)
    if type(path) ~= "string" then return nil end
    local segments = split(path)
    if not segments then return nil end
    local node = root
    for i = 1, #segments, 2 do
        if type(node) ~= "table" then return nil end
        local number, value = segments[i + 1], nil
        if number then value = rawget(node, number) end
        if value == nil then value = rawget(node, segments[i]) end
        node = value
    end
    return node
end

return M
