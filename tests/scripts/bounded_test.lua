-- The Lua forms of the pattern and table functions that data files get: the same results and
-- messages as the runtime's own, and calls back into the file that cost no C stack.

local t = require("harness")
local bounded = require("vellum.bounded")

-- Every result of a call, or its error message without the position (and without the function's
-- name, which the runtime does not know when pcall calls its function directly), as one text.
local function outcome(ok, ...)
    local parts = { tostring(ok) }
    for i = 1, select("#", ...) do
        local value = select(i, ...)
        if not ok then value = tostring(value):gsub("^[^:]*:%d+: ", ""):gsub("to '[^']*'", "to '?'") end
        parts[#parts + 1] = ("%s:%s"):format(type(value), tostring(value))
    end
    return table.concat(parts, " | ")
end

local function same(name, native, ours, ...)
    t.eq(outcome(pcall(ours, ...)), outcome(pcall(native, ...)), name)
end

return {
    { "find, match and gsub give what the runtime gives", function()
        local cases = {
            { "find", "hello world", "o w" }, { "find", "hello", "l+" }, { "find", "hello", "(h)(e)" },
            { "find", "hello", "()ll()" }, { "find", "a.b", "." }, { "find", "a.b", ".", 1, true },
            { "find", "abc", "b", -1 }, { "find", "abc", "", 10 }, { "find", "abc", "^b" }, { "find", "abc", "c$" },
            { "find", "aaab", "aab", 1, true }, { "find", 12345, 3 }, { "find", "abc", "[a" }, { "find", "abc", "%" },
            { "match", " key = value ", "^%s*(%w+)%s*=%s*(.-)%s*$" }, { "match", "THE (quick) fox", "%((%a+)%)" },
            { "match", "f(a(b)c)d", "%b()" }, { "match", "THE quick", "%f[%a]%a+" }, { "match", "hello", "(l)%1" },
            { "match", "x=1,y=2", "(%w)=(%d)", 4 }, { "match", "a\0b", "%z" }, { "match", "[x]", "[%]]" },
            { "match", "a-b", "[a-]+" }, { "match", "ZZ9", "[^%u]" }, { "match", "  x", "%S" },
            { "match", "abc", "%g+" }, { "match", "ab", "a\0b" }, { "match", "abc", "(()" },
            { "gsub", "hello world", "o", "0" }, { "gsub", "hello world", "(%w+)", "<%1>" },
            { "gsub", "abc", "%w", "%0%0" }, { "gsub", "abc", "", "-" }, { "gsub", "hello world", "%w+", { hello = "HI" } },
            { "gsub", "abc", "b", string.upper }, { "gsub", "aaa", "a", "b", 2 }, { "gsub", "abc", "^a", "x" },
            { "gsub", "a b", "%s", "%%" }, { "gsub", "x", "x", "%" }, { "gsub", "abc", "(a", "x" },
            { "gsub", "abc", "b", {} }, { "gsub", "abc", "b", function() return {} end }, { "gsub", "abc", "b", true },
            { "gsub", "abc", "()b", "%1" },
        }
        for _, case in ipairs(cases) do
            local name = case[1]
            same(("%s(%q, %q)"):format(name, tostring(case[2]), tostring(case[3])), string[name], bounded[name],
                unpack(case, 2, 6))
        end
    end },

    { "gmatch walks the subject as the runtime does", function()
        local function all(gmatch, subject, pattern)
            local found = {}
            for a, b in gmatch(subject, pattern) do found[#found + 1] = tostring(a) .. "/" .. tostring(b) end
            return table.concat(found, ",")
        end
        for _, case in ipairs({ { "one two  three", "%a+" }, { "k=v, a=b", "(%w+)=(%w+)" }, { "abc", "" },
                                 { "^a^a", "^a" }, { "abc", "()" } }) do
            t.eq(all(bounded.gmatch, case[1], case[2]), all(string.gmatch, case[1], case[2]), case[2])
        end
    end },

    { "sort leaves every element where the runtime's sort does, ties included", function()
        local seed = 1
        local function random(n)
            seed = (seed * 1103515245 + 12345) % 2147483648
            return seed % n + 1
        end
        for n = 0, 40 do
            local theirs, ours = {}, {}
            for i = 1, n do
                local element = { key = random(5) }
                theirs[i], ours[i] = element, element
            end
            local order = function(a, b) return a.key < b.key end
            table.sort(theirs, order)
            bounded.sort(ours, order)
            for i = 1, n do t.ok(theirs[i] == ours[i], ("element %d of %d"):format(i, n)) end
        end
        same("an order that is always true", table.sort, bounded.sort, { 3, 2, 1, 4, 5 }, function() return true end)
        same("values that do not compare", table.sort, bounded.sort, { 1, "x", 2 })
    end },

    { "insert, remove and maxn give what the runtime gives", function()
        local function run(library)
            local list = { 1, 2, 3 }
            library.insert(list, 1, 0)
            library.insert(list, 9)
            local first, last = library.remove(list, 1), library.remove(list)
            return table.concat(list, ","), first, last, library.maxn({ 1, 2, [10] = 1, [2.5] = 1 }),
                library.remove({}), library.remove({ 1 }, 5)
        end
        t.eq(outcome(pcall(run, bounded)), outcome(pcall(run, table)), "results")
        same("insert with four arguments", table.insert, bounded.insert, {}, 1, 2, 3)
        same("insert at a position that is not a number", table.insert, bounded.insert, {}, "x", 2)
    end },

    { "a callback into Lua is a Lua call: deep recursion fails as a stack overflow", function()
        local function viaGsub(s) return (bounded.gsub(s, ".", viaGsub)) end
        local ok, message = pcall(viaGsub, "ab")
        t.ok(not ok and tostring(message):find("stack overflow"), "gsub: " .. tostring(message))
        local function viaSort(a, b) bounded.sort({ 3, 2, 1 }, viaSort) return a < b end
        ok, message = pcall(bounded.sort, { 3, 2, 1 }, viaSort)
        t.ok(not ok and tostring(message):find("stack overflow"), "sort: " .. tostring(message))
    end },
}
