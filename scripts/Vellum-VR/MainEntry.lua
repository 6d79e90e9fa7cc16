-- Main script of Vellum-VR. The plugin runs it once at start-up, with this folder first on the
-- module search path, and then calls the global functions below by name. The work is done in the
-- modules under vellum/; this file only gives them the names and argument lists the plugin uses.

local paths = require("vellum.paths")
local settings = require("vellum.settings")
local fieldstore = require("vellum.fieldstore")

-- table_get_by_path(root, path, _): the value at the dotted path from root (the globals table),
-- such as "Settings.inventory.columns.width"; nil when the path leads nowhere. Never raises.
function table_get_by_path(root, path)
    return paths.get(root, path)
end

-- load_settings_file(path): { Settings = the settings }, the shipped settings file at path with
-- the player's Vellum-VR.user.settings.lua beside it merged over it. Raises on a missing
-- settings file or a refused file.
function load_settings_file(path)
    return settings.load(path)
end

-- settings_get_by_path_with_defaults(root, settingPath, defaultsPath, stamp): the value at
-- settingPath from root, or when that is nil, the value at the same path in the defaults file,
-- whose size and write time the plugin gives as stamp.
function settings_get_by_path_with_defaults(root, settingPath, defaultsPath, stamp)
    return settings.getWithDefaults(root, settingPath, defaultsPath, stamp)
end

-- The form field store. Form_GetVal answers with the default's type: a boolean field read as a
-- number gives 1 or 0, a number field read as a boolean gives true unless it is 0.
Form_SetVal = fieldstore.set -- (formId, field, value)
Form_GetVal = fieldstore.get -- (formId, field, default) -> value or default
Form_RemoveField = fieldstore.remove -- (formId, field)
Form_RemoveAllFields = fieldstore.removeAll -- (formId)

-- The store's part in the save game: Form_Clear() empties it (another save loads, a new game
-- starts); Form_Layout() answers the store's tables, fields and bases, which the plugin's save
-- reads as fields[name][formId - bases[name]] = value, without changing them.
Form_Clear = fieldstore.clear -- ()
Form_Layout = fieldstore.layout -- () -> fields, bases
