-- Setting paths: a menu names a value by a dotted path such as "Settings.inventory.columns.width",
-- read from the globals table one segment at a time. A path that leads nowhere gives nil; looking
-- up a path never raises, whatever the tables hold.

local M = {}

-- A segment written as a plain whole number ("0", "1", "42"; not "01", "+1", "-1" or "1.5") names
-- the number key, so list entries are reachable as "Settings.hands.1". When the table has no such
-- number key, the string key with the same text is tried, so {["1"] = x} is reachable as well.
local function child(t, segment)
    if segment == "0" or segment:find("^[1-9]%d*$") then
        local value = rawget(t, tonumber(segment))
        if value ~= nil then return value end
    end
    return rawget(t, segment)
end

-- Resolves `path` from `root`. Gives nil for anything that is not a non-empty path of non-empty
-- segments, and as soon as a segment meets a value that is not a table. rawget keeps metatables
-- out of the walk: no __index handler of any table runs, so a look-up cannot raise or loop.
function M.get(root, path)
    if type(path) ~= "string" or path == "" then return nil end
    local node, start = root, 1
    while true do
        if type(node) ~= "table" then return nil end
        local dot = path:find(".", start, true)
        local segment = path:sub(start, (dot or 0) - 1)
        if segment == "" then return nil end
        node = child(node, segment)
        if not dot then return node end
        start = dot + 1
    end
end

return M
