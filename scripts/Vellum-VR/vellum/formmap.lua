-- A map from form IDs (whole numbers 0..2^32-1) to numbers or booleans, built to stay small with
-- hundreds of thousands of entries. A plain Lua table keyed by form ID spends a 24-byte hash node
-- per entry and doubles its node count when it grows, 24 to 48 bytes an entry. Here the IDs and
-- values sit in two arrays of 8-byte slots whose size is chosen exactly (table.new), searched by
-- open addressing with linear probing: 16 bytes a slot, kept 60 to 75% full when growing, so in a
-- map of some thousands of entries or more an entry costs 21 to 27 bytes. However many entries the map holds, a search looks at 1 to 2.5
-- slots on average for an ID that is there and 2 to 8.5 for one that is not (runs of consecutive
-- IDs, as game forms come, stay at the low end).
--
-- Fields of a map: keys, values (arrays indexed 0..slots-1; keys[i] == nil marks a free slot),
-- slots (array size) and count (entries held).

local newArray = require("table.new")
local floor, ceil, max = math.floor, math.ceil, math.max

local M = {}

local MIN_SLOTS = 8
local MAX_LOAD = 0.75 -- grow before an insertion would fill more than this share of the slots
local GROWTH = 1.25 -- grow by a quarter: enough to keep insertion amortised O(1), little slack
local MIN_LOAD = 0.25 -- shrink after a removal leaves less than this share in use...
local SHRUNK_LOAD = 0.5 -- ...to a size that this share fills, far from both thresholds

local TWO_32 = 4294967296
local GOLDEN = 2654435769 -- 2^32 divided by the golden ratio, an odd number

-- The slot where the search for `id` starts. Multiplying by the golden-ratio constant modulo 2^32
-- spreads the runs of consecutive IDs that game forms come in evenly over the map; the product is
-- split in 16-bit halves so every step stays exact in doubles. The high bits then pick the slot
-- (the last product may round, always the same way, and stays below `slots`).
local function home(id, slots)
    local low = id % 65536
    local high = (id - low) / 65536
    local hash = (low * GOLDEN + (high * GOLDEN % 65536) * 65536) % TWO_32
    return floor(hash * slots / TWO_32)
end
M.home = home -- public so that tests can measure how far entries sit from where searches start

-- Two arrays with slots 0..slots-1 in their array parts; table.new(n) provides indices 0..n.
local function allocate(map, slots)
    map.keys, map.values, map.slots = newArray(slots - 1, 0), newArray(slots - 1, 0), slots
end

function M.new()
    local map = { count = 0 }
    allocate(map, MIN_SLOTS)
    return map
end

-- The slot that holds `id`, or the free slot where the search for it ended.
local function find(keys, slots, id)
    local i = home(id, slots)
    while true do
        local key = keys[i]
        if key == id or key == nil then return i end
        i = i + 1
        if i == slots then i = 0 end
    end
end

local function resize(map, slots)
    local oldKeys, oldValues, oldSlots = map.keys, map.values, map.slots
    allocate(map, slots)
    local keys, values = map.keys, map.values
    for j = 0, oldSlots - 1 do
        local key = oldKeys[j]
        if key ~= nil then
            local i = find(keys, slots, key)
            keys[i], values[i] = key, oldValues[j]
        end
    end
end

function M.get(map, id)
    local i = find(map.keys, map.slots, id)
    return map.values[i]
end

function M.set(map, id, value)
    local i = find(map.keys, map.slots, id)
    if map.keys[i] == nil then
        if map.count + 1 > map.slots * MAX_LOAD then
            resize(map, max(MIN_SLOTS, ceil(map.slots * GROWTH)))
            i = find(map.keys, map.slots, id)
        end
        map.keys[i] = id
        map.count = map.count + 1
    end
    map.values[i] = value
end

-- Removes `id`; true when it was there. The entries after the freed slot that a search would no
-- longer reach are moved back into it (backward-shift deletion), so no markers of removed entries
-- pile up and searches stay as short as in a map that never held them.
function M.remove(map, id)
    local keys, values, slots = map.keys, map.values, map.slots
    local hole = find(keys, slots, id)
    if keys[hole] == nil then return false end
    local j = hole
    while true do
        j = j + 1
        if j == slots then j = 0 end
        local key = keys[j]
        if key == nil then break end
        -- The entry at j may fill the hole when the hole lies on its path from its home slot to j.
        local start = home(key, slots)
        if (j - start) % slots >= (j - hole) % slots then
            keys[hole], values[hole] = key, values[j]
            hole = j
        end
    end
    keys[hole], values[hole] = nil, nil
    map.count = map.count - 1
    if map.slots > MIN_SLOTS and map.count < map.slots * MIN_LOAD then
        resize(map, max(MIN_SLOTS, ceil(map.count / SHRUNK_LOAD)))
    end
    return true
end

return M
