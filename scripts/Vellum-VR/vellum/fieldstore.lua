-- The form field store: small named values, 32-bit signed integers and booleans, attached to game
-- forms by form ID. Game scripts and menus set, read and remove them; the new-item mark of the
-- inventory is one such field. Fields live in memory only: they are gone when the game restarts.
--
-- Layout: one form map per field name (vellum.formmap), fields[name] maps form IDs to values. Most
-- forms carry a single field, so a table per form would cost far more than the field itself; a
-- map per name costs 21 to 27 bytes a field. A name's map is dropped with its last field.

local formmap = require("vellum.formmap")

local M = {}

local fields = {} -- field name -> form map
local names, peakNames = 0, 0 -- names in `fields` now, and the most since `fields` was built

-- A Lua table keeps the room its keys once needed after they are removed. When most names that
-- `fields` ever held are gone, copy the rest into a new table so that room is given back too.
local function compactNames()
    if peakNames < 64 or names * 4 >= peakNames then return end
    local compact = {}
    for field, map in pairs(fields) do compact[field] = map end
    fields, peakNames = compact, names
end

local function checkFormId(formId)
    if type(formId) ~= "number" or formId < 0 or formId > 4294967295 or formId % 1 ~= 0 then
        error(("form ID must be a whole number from 0 to 4294967295, got %s"):format(tostring(formId)), 3)
    end
end

local function checkField(field)
    if type(field) ~= "string" then
        error(("field name must be a string, got %s"):format(type(field)), 3)
    end
end

local function checkValue(value)
    if type(value) == "boolean" then return end
    if type(value) ~= "number" or value % 1 ~= 0 or value < -2147483648 or value > 2147483647 then
        error(("value must be a boolean or a 32-bit whole number, got %s"):format(tostring(value)), 3)
    end
end

-- Stores `value` (a boolean or a 32-bit signed whole number) in the field; a field holds one
-- value, so setting it with the other kind replaces the old value and its kind.
function M.set(formId, field, value)
    checkFormId(formId)
    checkField(field)
    checkValue(value)
    local map = fields[field]
    if not map then
        map = formmap.new()
        fields[field] = map
        names = names + 1
        if names > peakNames then peakNames = names end
    end
    formmap.set(map, formId, value)
end

-- The stored value, or `default` when the field is absent. The answer has the default's type:
-- a field read with the getter of the other kind converts as a game script's cast would, a
-- boolean read as a number giving 1 or 0, a number read as a boolean giving true unless it is 0.
function M.get(formId, field, default)
    checkFormId(formId)
    checkField(field)
    local map = fields[field]
    local value = map and formmap.get(map, formId)
    if value == nil then return default end
    local wanted = type(default)
    if wanted == "boolean" and type(value) == "number" then return value ~= 0 end
    if wanted == "number" and type(value) == "boolean" then return value and 1 or 0 end
    return value
end

local function removeFrom(field, map, formId)
    if formmap.remove(map, formId) and map.count == 0 then
        fields[field] = nil
        names = names - 1
    end
end

function M.remove(formId, field)
    checkFormId(formId)
    checkField(field)
    local map = fields[field]
    if map then
        removeFrom(field, map, formId)
        compactNames()
    end
end

-- Visits the map of every field name in use: their number, not the number of stored fields, sets
-- the cost, and it stays small. (Clearing entries while traversing is allowed; compacting, which
-- replaces the table, waits until the traversal is over.)
function M.removeAll(formId)
    checkFormId(formId)
    for field, map in pairs(fields) do removeFrom(field, map, formId) end
    compactNames()
end

return M
