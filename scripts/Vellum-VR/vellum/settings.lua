-- Menu settings: the settings file that ships with the package holds the defaults, and a user
-- file beside it, which the package never ships, holds the player's own changes, so updating the
-- mod keeps them. Menus may also name a defaults file of their own for settings they read.

local datafile = require("vellum.datafile")
local paths = require("vellum.paths")

local M = {}

-- The player's file beside the settings file: "Vellum-VR.settings.lua" gives
-- "Vellum-VR.user.settings.lua". Other names get ".user" before ".lua", or at the end.
local function userFileFor(path)
    local stem = path:match("^(.*)%.settings%.lua$")
    if stem then return stem .. ".user.settings.lua" end
    stem = path:match("^(.*)%.lua$")
    if stem then return stem .. ".user.lua" end
    return path .. ".user"
end

-- A list is a non-empty table whose keys are exactly 1..n; menus receive it as an array.
local function isList(t)
    local n = 0
    for _ in pairs(t) do n = n + 1 end
    if n == 0 then return false end
    for i = 1, n do
        if rawget(t, i) == nil then return false end
    end
    return true
end

-- The player's value `over` laid over the default `base`. Two tables with named keys merge key by
-- key, at every depth; anything else, a list on either side included, is replaced as a whole by
-- the player's value, so a player's list is exactly the list the menu sees. New tables are built
-- for the merged levels: the default tables are never changed.
local function merge(base, over)
    if type(base) ~= "table" or type(over) ~= "table" or isList(base) or isList(over) then
        return over
    end
    local merged = {}
    for key, value in pairs(base) do merged[key] = value end
    for key, value in pairs(over) do merged[key] = merge(rawget(base, key), value) end
    return merged
end

-- Loads the settings file at `path` (Windows-shaped) and the user file beside it, if there is one,
-- and returns { Settings = the user's settings merged over the defaults }. Raises an error naming
-- the file when the settings file is missing or unreadable, or when either file is refused.
function M.load(path)
    local settingsPath = datafile.nativePath(path)
    local source, message = datafile.read(settingsPath)
    if not source then error("cannot read the settings file: " .. tostring(message), 0) end
    local settings = datafile.evaluate(source, settingsPath)

    local userPath = userFileFor(settingsPath)
    local userSource, userMessage, code = datafile.read(userPath)
    if userSource then
        settings = merge(settings, datafile.evaluate(userSource, userPath))
    elseif code ~= datafile.NOT_FOUND then
        error("cannot read the user settings file: " .. tostring(userMessage), 0)
    end
    return { Settings = settings }
end

-- Defaults files that were read, by path. A file is read once per game start, like the settings
-- file; only files that loaded are kept. A file that was missing or unreadable is tried again by
-- the next look-up. One that was read and refused (a broken file) is not read again while its
-- stamp (size and write time, from the plugin) stays the same: a menu that asks every frame would
-- otherwise read and run it every frame. Its error is raised again for a few look-ups, then once
-- more saying so, then no more until the file changes; those look-ups find no defaults.
local defaultsByPath = {}
local failuresByPath = {}
local REPEATS_RAISED = 3

local function knownFailure(path, stamp)
    local failure = failuresByPath[path]
    if not failure or stamp == nil or failure.stamp ~= stamp then return false end
    failure.count = failure.count + 1
    if failure.count <= REPEATS_RAISED then error(failure.message, 0) end
    if failure.count == REPEATS_RAISED + 1 then
        error(("%s (repeated %d times; not written again until the file changes)"):format(failure.message,
            failure.count), 0)
    end
    return true
end

local function defaults(path, stamp)
    local cached = defaultsByPath[path]
    if cached then return cached end
    if knownFailure(path, stamp) then return nil end
    -- A folder, or a file that vanished or cannot be opened, gives no defaults.
    local source = datafile.read(path)
    if not source then return nil end
    local ok, loaded = pcall(datafile.evaluate, source, path)
    source = nil
    if not ok then
        failuresByPath[path] = { stamp = stamp, message = tostring(loaded), count = 1 }
        error(loaded, 0)
    end
    failuresByPath[path] = nil
    defaultsByPath[path] = loaded
    return loaded
end

-- The value at `settingPath` from `root`; when that is nil, the value at the same path in the
-- defaults file at `defaultsPath`, whose stamp is `stamp` (nil: unknown, and a failure is not
-- remembered). A defaults file is shaped like the Settings table: it stands in for the global
-- Settings, so "Settings.inventory.width" reads inventory.width from it, and a path that does not
-- start at Settings finds no defaults.
function M.getWithDefaults(root, settingPath, defaultsPath, stamp)
    local value = paths.get(root, settingPath)
    if value ~= nil or type(defaultsPath) ~= "string" or defaultsPath == "" then return value end
    local fallback = defaults(datafile.nativePath(defaultsPath), stamp)
    if fallback == nil then return nil end
    return paths.get({ Settings = fallback }, settingPath)
end

return M
