-- settings_get_by_path_with_defaults: the setting's own value first, then the same path in the
-- defaults file, which is shaped like the Settings table.

local t = require("harness")

local root = { Settings = { inventory = { width = 120, off = false } }, Other = { x = 1 } }

local function defaultsFile(text)
    local path = t.tempPath(".lua")
    t.write(path, text)
    return path
end

local function lookUp(settingPath, defaultsPath)
    return settings_get_by_path_with_defaults(root, settingPath, defaultsPath, nil)
end

return {
    { "values come from the settings first, then from the defaults file", function()
        local defaults = defaultsFile([[
return {
    inventory = { width = 100, height = 20, off = true, columns = { "name", "weight" } },
    top = "from defaults",
}]])
        local cases = {
            { "Settings.inventory.width", 120 }, -- set: the defaults are not consulted
            { "Settings.inventory.off", false }, -- false is a value too
            { "Settings.inventory.height", 20 }, -- absent: from the defaults
            { "Settings.inventory.columns.2", "weight" },
            { "Settings.top", "from defaults" },
            { "Settings.inventory.depth", nil }, -- in neither
            { "Other.x", 1 },
            { "Other.top", nil }, -- defaults stand in for Settings only
            { "top", nil },
            { "", nil },
        }
        for _, case in ipairs(cases) do
            t.eq(lookUp(case[1], defaults), case[2], ("path %q"):format(case[1]))
        end
    end },

    { "a table found in the settings is not completed from the defaults", function()
        local defaults = defaultsFile("return { inventory = { height = 20 } }")
        t.same(lookUp("Settings.inventory", defaults), { width = 120, off = false }, "Settings.inventory")
    end },

    { "a Windows-shaped defaults path is read on this platform", function()
        local defaults = defaultsFile("return { inventory = { height = 20 } }")
        t.eq(lookUp("Settings.inventory.height", (defaults:gsub("/", "\\"))), 20, "height")
    end },

    { "no defaults file, a folder or an empty path give the setting alone", function()
        local missing = t.tempPath(".lua")
        for _, defaults in ipairs({ missing, t.tempFolder(), "" }) do
            t.eq(lookUp("Settings.inventory.height", defaults), nil, ("absent value, defaults %q"):format(defaults))
            t.eq(lookUp("Settings.inventory.width", defaults), 120, ("present value, defaults %q"):format(defaults))
        end
    end },

    { "defaults files are data in the same sandbox", function()
        local cases = {
            { "return { inventory = { height = = 1 } }", "unexpected symbol" },
            { "return { inventory = { height = io.read() } }", "'io' is not available" },
            { string.dump(function() return {} end), "precompiled" },
            { "return true", "must return a table" },
        }
        for _, case in ipairs(cases) do
            local defaults = defaultsFile(case[1])
            t.raises(function() lookUp("Settings.inventory.height", defaults) end, { defaults, case[2] }, case[1])
        end
    end },

    { "a defaults file is read once; a missing or broken one is tried again", function()
        local defaults = defaultsFile("return { inventory = { height = 20 } }")
        t.eq(lookUp("Settings.inventory.height", defaults), 20, "first read")
        t.write(defaults, "return { inventory = { height = 30 } }")
        t.eq(lookUp("Settings.inventory.height", defaults), 20, "after an edit, until the game restarts")

        local later = t.tempPath(".lua")
        t.eq(lookUp("Settings.inventory.height", later), nil, "before the file exists")
        t.write(later, "return { inventory = { height = 40 } }")
        t.eq(lookUp("Settings.inventory.height", later), 40, "once the file exists")

        local broken = defaultsFile("return {")
        t.raises(function() lookUp("Settings.inventory.height", broken) end, { broken }, "broken file")
        t.write(broken, "return { inventory = { height = 50 } }")
        t.eq(lookUp("Settings.inventory.height", broken), 50, "after the fix")
    end },
}
