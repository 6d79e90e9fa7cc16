-- The form field store: small named values, 32-bit signed integers and booleans, attached to game
-- forms by form ID. Game scripts and menus set, read and remove them; the new-item mark of the
-- inventory is one such field. The plugin keeps them with the save game: it empties the store when
-- another save loads or a new game starts, saves every field into the co-save (reading the tables
-- that `layout` hands out) and sets them again, one by one, when that save is loaded.
--
-- Layout: one plain Lua table per field name, fields[name][formId - bases[name]] = value. A
-- name's base is the first form ID it was set on. Game forms come in runs of consecutive IDs, so
-- keys counted from the base often run 0, 1, 2, ...: the runtime then keeps them in the table's
-- array part, 8 bytes a slot, where a read is an index and neighbouring forms share a cache line.
-- Other keys go to the hash part, 24 bytes a node. Either way a read is three table accesses and
-- a subtraction; the plugin makes one for every inventory entry it shows, so that counts for more
-- than the bytes.
--
-- The runtime gives a table's room back only when the table grows again, so a table that lost
-- most of its entries is copied into a fresh one; a name's table goes with its last field.

local type = type

local M = {}

local fields = {} -- field name -> table of values by form ID minus the name's base
local bases = {} -- field name -> the name's base
local counts = {} -- field name -> fields stored under the name
local peaks = {} -- field name -> the most fields its table has held since it was made
local names, peakNames = 0, 0 -- names in use now, and the most since `fields` was built

-- A table holding fewer than a quarter of the entries it once held is copied (small ones are left).
local MIN_COMPACTED = 64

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

local function copy(map)
    local fresh = {}
    for key, value in pairs(map) do fresh[key] = value end
    return fresh
end

-- When most names that the name tables ever held are gone, copy the rest so that room goes too.
local function compactNames()
    if peakNames < MIN_COMPACTED or names * 4 >= peakNames then return end
    fields, bases, counts, peaks = copy(fields), copy(bases), copy(counts), copy(peaks)
    peakNames = names
end

-- Stores `value` (a boolean or a 32-bit signed whole number) in the field; a field holds one
-- value, so setting it with the other kind replaces the old value and its kind.
function M.set(formId, field, value)
    checkFormId(formId)
    checkField(field)
    checkValue(value)
    local map = fields[field]
    if not map then
        map = {}
        fields[field], bases[field], counts[field], peaks[field] = map, formId, 0, 0
        names = names + 1
        if names > peakNames then peakNames = names end
    end
    local key = formId - bases[field]
    if map[key] == nil then
        local count = counts[field] + 1
        counts[field] = count
        if count > peaks[field] then peaks[field] = count end
    end
    map[key] = value
end

-- The stored value, or `default` when the field is absent. The answer has the default's type:
-- a field read with the getter of the other kind converts as a game script's cast would, a
-- boolean read as a number giving 1 or 0, a number read as a boolean giving true unless it is 0.
--
-- Only strings name a table and only valid form IDs have keys, so a value found proves the
-- arguments valid: they are checked when nothing is found. (The form ID must be a number before
-- the subtraction, which would turn a numeric string into a number.)
function M.get(formId, field, default)
    local map = fields[field]
    local value
    if map and type(formId) == "number" then value = map[formId - bases[field]] end
    if value == nil then
        checkFormId(formId)
        checkField(field)
        return default
    end
    if default == false or default == true then
        if value == false or value == true then return value end
        return value ~= 0
    end
    if (value == false or value == true) and type(default) == "number" then return value and 1 or 0 end
    return value
end

-- Removes the field of the form, if it has it.
local function removeFrom(field, map, formId)
    local key = formId - bases[field]
    if map[key] == nil then return end
    map[key] = nil
    local count = counts[field] - 1
    if count == 0 then
        fields[field], bases[field], counts[field], peaks[field] = nil, nil, nil, nil
        names = names - 1
    elseif count * 4 < peaks[field] and peaks[field] >= MIN_COMPACTED then
        fields[field], counts[field], peaks[field] = copy(map), count, count
    else
        counts[field] = count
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

-- Visits the table of every field name in use: their number, not the number of stored fields,
-- sets the cost, and it stays small. (Changing and clearing entries of `fields` while traversing
-- it is allowed; compacting, which replaces it, waits until the traversal is over.)
function M.removeAll(formId)
    checkFormId(formId)
    for field, map in pairs(fields) do removeFrom(field, map, formId) end
    compactNames()
end

-- Empties the store: another save is about to load, or a new game starts.
function M.clear()
    fields, bases, counts, peaks = {}, {}, {}, {}
    names, peakNames = 0, 0
end

-- The store's two tables, for the plugin's save to walk: fields[name][formId - bases[name]] is
-- the value of the field `name` of the form. They are the store's own and must not be changed.
function M.layout()
    return fields, bases
end

-- The plugin calls these one at a time from C, switching between fields, kinds and forms. A
-- compiled trace would be entered and left on every call, and its exits on such changes cost more
-- than the interpreter's few instructions, so the store stays interpreted: its cost is the same
-- whatever was called before.
for _, fn in pairs(M) do jit.off(fn, true) end

return M
