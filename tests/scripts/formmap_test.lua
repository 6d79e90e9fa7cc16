-- vellum.formmap: agreement with a plain Lua table under random use, search lengths that do not
-- grow with the map, and giving back room when entries go.

local t = require("harness")
local formmap = require("vellum.formmap")

-- Slots a search for `id` looks at: from its home slot up to the slot holding it or the first
-- free slot, whichever comes first.
local function searchLength(map, id)
    local i, length = formmap.home(id, map.slots), 1
    while map.keys[i] ~= nil and map.keys[i] ~= id do
        i = (i + 1) % map.slots
        length = length + 1
    end
    return length
end

local function consecutive(i) return 0x0A000800 + i end
local function scattered(i) return math.random(0, 4294967295) end

return {
    { "the map agrees with a plain table under random sets and removals", function()
        math.randomseed(7)
        -- A small ID space (with the extremes) makes sets, overwrites and removals collide often;
        -- the count swings up and down so the map grows and shrinks many times.
        local ids = { 0, 4294967295 }
        for i = 3, 3000 do ids[i] = math.random(0, 4294967295) end
        local map, model, count = formmap.new(), {}, 0
        for step = 1, 200000 do
            local id = ids[math.random(#ids)]
            local removing = math.random() < (step % 40000 < 20000 and 0.3 or 0.7)
            if removing then
                t.eq(formmap.remove(map, id), model[id] ~= nil, ("step %d: removal of %.0f"):format(step, id))
                if model[id] ~= nil then count = count - 1 end
                model[id] = nil
            else
                local value = math.random() < 0.5 and math.random(-2147483648, 2147483647) or math.random() < 0.5
                if model[id] == nil then count = count + 1 end
                formmap.set(map, id, value)
                model[id] = value
            end
            t.eq(formmap.get(map, id), model[id], ("step %d: value of %.0f"):format(step, id))
            t.eq(map.count, count, ("step %d: count"):format(step))
        end
        for _, id in ipairs(ids) do t.eq(formmap.get(map, id), model[id], ("value of %.0f at the end"):format(id)) end
    end },

    { "searches stay short from a thousand to a million entries", function()
        math.randomseed(11)
        for _, size in ipairs({ 1000, 1000000 }) do
            for name, idOf in pairs({ consecutive = consecutive, scattered = scattered }) do
                local map, present = formmap.new(), {}
                for i = 1, size do
                    local id = idOf(i)
                    formmap.set(map, id, true)
                    present[id] = true
                end
                local hits, hitLength, misses, missLength = 0, 0, 0, 0
                for id in pairs(present) do
                    hits, hitLength = hits + 1, hitLength + searchLength(map, id)
                end
                for _ = 1, 10000 do
                    local id = math.random(0, 4294967295)
                    if not present[id] then misses, missLength = misses + 1, missLength + searchLength(map, id) end
                end
                -- Linear probing at three quarters full averages 2.5 slots for a hit, 8.5 for a miss.
                local what = ("%s IDs, %d entries"):format(name, size)
                t.ok(hitLength / hits <= 2.5, ("%s: %.2f slots per hit"):format(what, hitLength / hits))
                t.ok(missLength / misses <= 8.5, ("%s: %.2f slots per miss"):format(what, missLength / misses))
            end
        end
    end },

    { "removing entries gives the room back", function()
        local map = formmap.new()
        local empty = map.slots
        for i = 1, 10000 do formmap.set(map, consecutive(i), i) end
        for i = 1, 10000 do formmap.remove(map, consecutive(i)) end
        t.eq(map.slots, empty, "slots after removing every entry")
    end },
}
