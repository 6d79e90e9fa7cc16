-- Form_SetVal, Form_GetVal, Form_RemoveField, Form_RemoveAllFields: values by form ID and field
-- name, reads of the other kind, argument checks, and the memory a stored field costs.

local t = require("harness")

local FORM, OTHER = 0x0001A2B3, 0x0001A2B4

-- Form IDs as a game hands them out: runs of consecutive IDs in several plugins' ranges, and IDs
-- of forms created at run time, which have the top bit set.
local function gameFormId(i)
    if i % 2 == 0 then return 0xFF000000 + i / 2 end
    return (i % 5) * 0x01000000 + 0x800 + (i - i % 5) / 5
end

return {
    { "values read back with their own kind", function()
        local cases = {
            { 5, 0 }, { -5, 0 }, { 0, 7 }, { 2147483647, 0 }, { -2147483648, 0 },
            { true, false }, { false, true },
        }
        for _, case in ipairs(cases) do
            Form_SetVal(FORM, "v", case[1])
            t.eq(Form_GetVal(FORM, "v", case[2]), case[1], ("stored %s"):format(tostring(case[1])))
        end
        Form_RemoveField(FORM, "v")
    end },

    { "an absent field gives the default itself", function()
        for _, default in ipairs({ 0, -3, 2147483647, true, false }) do
            t.eq(Form_GetVal(FORM, "absent", default), default, ("default %s"):format(tostring(default)))
        end
    end },

    { "a field read with the getter of the other kind converts like a cast", function()
        local cases = {
            { true, 0, 1 }, { false, 7, 0 },
            { 5, false, true }, { -1, false, true }, { 0, true, false },
        }
        for _, case in ipairs(cases) do
            Form_SetVal(FORM, "v", case[1])
            t.eq(Form_GetVal(FORM, "v", case[2]), case[3],
                ("stored %s read with default %s"):format(tostring(case[1]), tostring(case[2])))
        end
        Form_RemoveField(FORM, "v")
    end },

    { "setting a field with the other kind replaces the value", function()
        Form_SetVal(FORM, "v", 5)
        Form_SetVal(FORM, "v", false)
        t.eq(Form_GetVal(FORM, "v", true), false, "read as boolean")
        t.eq(Form_GetVal(FORM, "v", 9), 0, "read as number")
        Form_RemoveField(FORM, "v")
    end },

    { "form IDs, field names and their combinations are distinct", function()
        local forms = { 0, 1, 2147483647, 2147483648, 4294967294, 4294967295 }
        local names = { "", " ", "a", "A", "vellum/newItem" }
        for f, form in ipairs(forms) do
            for n, name in ipairs(names) do Form_SetVal(form, name, f * 10 + n) end
        end
        for f, form in ipairs(forms) do
            for n, name in ipairs(names) do
                t.eq(Form_GetVal(form, name, -1), f * 10 + n, ("form %.0f field %q"):format(form, name))
            end
        end
        for _, form in ipairs(forms) do Form_RemoveAllFields(form) end
    end },

    { "removing a field leaves the form's other fields and other forms' fields", function()
        Form_SetVal(FORM, "a", 1)
        Form_SetVal(FORM, "b", true)
        Form_SetVal(OTHER, "a", 2)
        Form_RemoveField(FORM, "a")
        t.eq(Form_GetVal(FORM, "a", -1), -1, "removed field")
        t.eq(Form_GetVal(FORM, "b", false), true, "other field of the form")
        t.eq(Form_GetVal(OTHER, "a", -1), 2, "same field of another form")
        Form_RemoveField(FORM, "a")
        Form_RemoveField(FORM, "never set")
        Form_RemoveAllFields(OTHER)
        Form_RemoveField(FORM, "b")
    end },

    { "removing all fields of a form leaves other forms", function()
        for _, name in ipairs({ "a", "b", "c" }) do
            Form_SetVal(FORM, name, true)
            Form_SetVal(OTHER, name, true)
        end
        Form_RemoveAllFields(FORM)
        Form_RemoveAllFields(FORM)
        for _, name in ipairs({ "a", "b", "c" }) do
            t.eq(Form_GetVal(FORM, name, false), false, "removed field " .. name)
            t.eq(Form_GetVal(OTHER, name, false), true, "field of the other form " .. name)
        end
        Form_RemoveAllFields(OTHER)
    end },

    { "arguments outside the store's types raise", function()
        local cases = {
            { function() Form_SetVal(-1, "a", 1) end, "form ID" },
            { function() Form_SetVal(4294967296, "a", 1) end, "form ID" },
            { function() Form_GetVal(1.5, "a", 1) end, "form ID" },
            { function() Form_RemoveField("12", "a") end, "form ID" },
            { function() Form_RemoveAllFields(nil) end, "form ID" },
            { function() Form_SetVal(FORM, 1, 1) end, "field name" },
            { function() Form_GetVal(FORM, nil, 1) end, "field name" },
            { function() Form_SetVal(FORM, "a", 2.5) end, "value" },
            { function() Form_SetVal(FORM, "a", 2147483648) end, "value" },
            { function() Form_SetVal(FORM, "a", "1") end, "value" },
            { function() Form_SetVal(FORM, "a", nil) end, "value" },
            { function() Form_SetVal(FORM, "a", 0 / 0) end, "value" },
        }
        for i, case in ipairs(cases) do t.raises(case[1], { case[2] }, "case " .. i) end
        t.eq(Form_GetVal(FORM, "a", -1), -1, "nothing stored by a refused call")
    end },

    { "a stored field costs at most 48 bytes and its memory returns on removal", function()
        -- Each layout stores, for forms 1..count, the fields that fieldsOf(i) names on form idOf(i).
        local function one(name) return function() return { name } end end
        local layouts = {
            { "booleans, one field name", true, 100000, gameFormId, one("vellum/newItem") },
            { "integers, one field name", -123456, 100000, gameFormId, one("count") },
            { "four field names", 1, 100000, gameFormId, function(i) return { "n" .. i % 4 } end },
            { "every tenth form with a second field", false, 100000, gameFormId, function(i)
                return i % 10 == 0 and { "a", "b" } or { "a" }
            end },
            { "one field name on consecutive forms", true, 100000, function(i) return 0x0A000800 + i end, one("a") },
            { "five field names on each form", 7, 20000, gameFormId, function()
                return { "vellum/newItem", "count", "seen", "quality", "owner" }
            end },
            -- Multiplying by an odd number modulo 2^32 spreads the IDs over the whole range.
            { "one field name on sparse form IDs", true, 100000, function(i) return i * 2654435761 % 4294967296 end,
                one("a") },
        }
        for _, layout in ipairs(layouts) do
            local name, value, count, idOf, fieldsOf = unpack(layout)
            local before = t.memory()
            local stored = 0
            for i = 1, count do
                for _, field in ipairs(fieldsOf(i)) do
                    Form_SetVal(idOf(i), field, value)
                    stored = stored + 1
                end
            end
            local perField = (t.memory() - before) / stored
            print(("  memory per field, %s: %.1f bytes"):format(name, perField))
            t.ok(perField <= 48, ("%s: %.1f bytes per field"):format(name, perField))

            -- Half the forms lose their fields one by one, the other half all at once.
            for i = 1, count / 2 do
                for _, field in ipairs(fieldsOf(i)) do Form_RemoveField(idOf(i), field) end
            end
            for i = count / 2 + 1, count do Form_RemoveAllFields(idOf(i)) end
            local left = t.memory() - before
            t.ok(left < 16384, ("%s: %d bytes still in use after removing every field"):format(name, left))
        end
    end },

    { "a name that lost most of its fields gives their room back", function()
        for what, idOf in pairs({ consecutive = function(i) return 0x0A000800 + i end, scattered = gameFormId }) do
            local before = t.memory()
            for i = 1, 100000 do Form_SetVal(idOf(i), "a", i) end
            for i = 11, 100000 do Form_RemoveField(idOf(i), "a") end
            local left = t.memory() - before
            t.ok(left < 16384, ("%s IDs: %d bytes in use for the 10 fields left"):format(what, left))
            for i = 1, 10 do t.eq(Form_GetVal(idOf(i), "a", 0), i, ("%s IDs: field %d kept"):format(what, i)) end
            for i = 1, 10 do Form_RemoveField(idOf(i), "a") end
        end
    end },

    { "the store agrees with a plain model under random sets and removals", function()
        math.randomseed(7)
        -- A small set of forms and names (with the extreme IDs) makes sets, overwrites and removals
        -- collide often; the count swings up and down so the tables grow and are compacted many times.
        local ids, names = { 0, 4294967295 }, { "a", "b", "", "vellum/newItem" }
        for i = 3, 3000 do ids[i] = math.random(0, 1) == 0 and 0x0A000800 + i or math.random(0, 4294967295) end
        local model = {}
        for _, name in ipairs(names) do model[name] = {} end
        for step = 1, 200000 do
            local id, name = ids[math.random(#ids)], names[math.random(#names)]
            local removing = math.random() < (step % 40000 < 20000 and 0.3 or 0.7)
            if removing and math.random() < 0.1 then
                Form_RemoveAllFields(id)
                for _, n in ipairs(names) do model[n][id] = nil end
            elseif removing then
                Form_RemoveField(id, name)
                model[name][id] = nil
            else
                local value = math.random() < 0.5 and math.random(-2147483648, 2147483647) or math.random() < 0.5
                Form_SetVal(id, name, value)
                model[name][id] = value
            end
            local expected = model[name][id]
            if expected == nil then expected = "absent" end
            t.eq(Form_GetVal(id, name, "absent"), expected, ("step %d: %q of %.0f"):format(step, name, id))
        end
        for _, name in ipairs(names) do
            for _, id in ipairs(ids) do
                local expected = model[name][id]
                if expected == nil then expected = "absent" end
                t.eq(Form_GetVal(id, name, "absent"), expected, ("%q of %.0f at the end"):format(name, id))
            end
        end
        for _, id in ipairs(ids) do Form_RemoveAllFields(id) end
    end },

    { "the last field of a name takes the name's storage with it", function()
        -- The names exist throughout, so that only the store's own memory changes.
        local names = {}
        for i = 1, 10000 do names[i] = "name" .. i end
        local function removeOneByOne(form)
            for _, name in ipairs(names) do Form_RemoveField(form, name) end
        end
        -- Two forms carry every name. The second form's removal takes the last field of each name:
        -- by Form_RemoveAllFields in the first round, by Form_RemoveField in the second.
        local rounds = { { removeOneByOne, Form_RemoveAllFields }, { Form_RemoveAllFields, removeOneByOne } }
        for round, removals in ipairs(rounds) do
            local before = t.memory()
            for _, name in ipairs(names) do Form_SetVal(FORM, name, 1) end
            for _, name in ipairs(names) do Form_SetVal(OTHER, name, 2) end
            removals[1](FORM)
            removals[2](OTHER)
            local left = t.memory() - before
            t.ok(left < 16384, ("round %d: %d bytes still in use after removing every field"):format(round, left))
        end
    end },
    { "Form_Layout's tables hold every field at formId - base, and Form_Clear empties the store", function()
        local set = {}
        for i = 1, 300 do
            local id, name = gameFormId(i), i % 3 == 0 and "b" or "a"
            local value = i % 2 == 0 and (i % 4 == 0) or -i
            Form_SetVal(id, name, value)
            set[name .. "@" .. id] = value
        end
        local fields, bases = Form_Layout()
        local seen = 0
        for name, map in pairs(fields) do
            for key, value in pairs(map) do
                local id = key + bases[name]
                t.eq(value, set[name .. "@" .. id], ("%s of %d"):format(name, id))
                seen = seen + 1
            end
        end
        t.eq(seen, 300, "every field once")
        Form_Clear()
        fields = Form_Layout()
        t.eq(next(fields), nil, "nothing left")
        t.eq(Form_GetVal(gameFormId(1), "a", 0), 0, "a cleared field reads as the default")
        Form_SetVal(FORM, "a", 3)
        t.eq(Form_GetVal(FORM, "a", 0), 3, "the store works after a clear")
        Form_Clear()
    end },
}
