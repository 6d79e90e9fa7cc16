-- table_get_by_path: dotted paths from the root table, number keys, paths that lead nowhere.

local t = require("harness")

local inventory = { columns = { width = 100 } }
local root = {
    Settings = {
        inventory = inventory,
        hands = { "left", "right" },
        both = { [1] = "number key", ["1"] = "string key" },
        textOnly = { ["2"] = "string two" },
        zero = { [0] = "zero" },
        padded = { [1] = "number one", ["01"] = "padded" },
        off = false,
        name = "abc",
        count = 3,
        ["with space"] = { [" x"] = "spaced" },
    },
}

return {
    { "paths resolve as documented", function()
        local cases = {
            { "Settings.inventory.columns.width", 100 },
            { "Settings.inventory", inventory },
            { "Settings.hands.1", "left" },
            { "Settings.hands.2", "right" },
            { "Settings.hands.3", nil },
            -- digits: the number key first, then the string key of the same text
            { "Settings.both.1", "number key" },
            { "Settings.textOnly.2", "string two" },
            { "Settings.zero.0", "zero" },
            -- only plain whole numbers are number keys
            { "Settings.padded.01", "padded" },
            { "Settings.hands.+1", nil },
            { "Settings.hands.1.0", nil },
            -- false is a value, not a missing setting
            { "Settings.off", false },
            -- no trimming: spaces are part of the names
            { "Settings.with space. x", "spaced" },
            { "Settings.with space.x", nil },
            -- case matters
            { "settings.inventory", nil },
            -- missing keys and intermediates that are not tables
            { "Settings.missing", nil },
            { "Settings.missing.deeper", nil },
            { "Settings.name.len", nil },
            { "Settings.count.x", nil },
            { "Settings.off.x", nil },
            { "Settings.inventory.columns.width.x", nil },
            -- empty paths and empty segments
            { "", nil },
            { ".", nil },
            { "Settings.", nil },
            { ".Settings", nil },
            { "Settings..inventory", nil },
        }
        for _, case in ipairs(cases) do
            t.eq(table_get_by_path(root, case[1], nil), case[2], ("path %q"):format(case[1]))
        end
    end },

    { "arguments that are not a table and a string give nil", function()
        t.eq(table_get_by_path(root, nil, nil), nil, "nil path")
        t.eq(table_get_by_path(root, 1, nil), nil, "number path")
        t.eq(table_get_by_path(nil, "Settings", nil), nil, "nil root")
        t.eq(table_get_by_path("Settings", "len", nil), nil, "string root")
    end },

    { "metatables are not consulted, so a look-up never raises", function()
        local strict = setmetatable({}, { __index = function(_, key) error("undefined: " .. key) end })
        local proxy = setmetatable({}, { __index = { width = 1 } })
        local tricky = { Settings = { strict = strict, proxy = proxy } }
        t.eq(table_get_by_path(tricky, "Settings.strict.width", nil), nil, "erroring __index")
        t.eq(table_get_by_path(tricky, "Settings.strict.1", nil), nil, "erroring __index, number key")
        t.eq(table_get_by_path(tricky, "Settings.proxy.width", nil), nil, "table __index")
        t.eq(table_get_by_path(strict, "anything", nil), nil, "erroring root")
    end },

    { "paths start at the globals table", function()
        local saved = rawget(_G, "Settings")
        Settings = { inventory = { width = 7 } }
        local ok, value = pcall(table_get_by_path, _G, "Settings.inventory.width", nil)
        Settings = saved
        t.ok(ok, "look-up raised: " .. tostring(value))
        t.eq(value, 7, "Settings.inventory.width from _G")
    end },
}
