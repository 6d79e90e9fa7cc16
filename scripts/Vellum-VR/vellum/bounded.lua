-- The runtime's pattern functions (find, match, gmatch, gsub) and its table functions that loop
-- or call back (insert, remove, maxn, sort), written again in Lua for data files, with the same
-- results and messages. In C, one call of them is a single step that a work budget cannot count
-- (a backtracking pattern can run for days) and a callback from them into Lua (a gsub function, a
-- sort comparator) stacks C frames until the thread's stack is gone. Here every step is a Lua
-- instruction that the data file's budget counts, and a callback is an ordinary Lua call.

-- Count hooks fire only in the interpreter: none of this is compiled.
jit.off(true, true)

local byte, char, sub, cfind = string.byte, string.char, string.sub, string.find
local concat, unpack, select, type, tostring, tonumber = table.concat, unpack, select, type, tostring, tonumber
local rawget, rawset, next, error, floor, ceil = rawget, rawset, next, error, math.floor, math.ceil
local pcall, getmetatable, setmetatable = pcall, getmetatable, setmetatable

local M = {}

local MAXCAPTURES = 32
local MAXLEVEL = 200 -- the runtime's limit on nested pattern items ("pattern too complex")
local CAP_UNFINISHED, CAP_POSITION = -1, -2
local ESC = 37 -- %

-- Errors raised inside are tables, so that the public function can raise the message at the
-- caller's line, as the runtime does; anything else (an error of a callback, the budget) passes.
local Failure = {}
local function fail(message) error(setmetatable({ message = message }, Failure), 0) end

local function typeName(value) return type(value) end

local function argError(n, name, message)
    fail(("bad argument #%d to '%s' (%s)"):format(n, name, message))
end

local function checkString(value, n, name)
    local kind = type(value)
    if kind == "string" then return value end
    if kind == "number" then return tostring(value) end
    argError(n, name, "string expected, got " .. typeName(value))
end

-- A whole number of 32 bits, as the runtime takes integer arguments.
local function checkInt(value, n, name, default)
    if value == nil and default ~= nil then return default end
    local number = (type(value) == "number" or type(value) == "string") and tonumber(value) or nil
    if number == nil then argError(n, name, "number expected, got " .. typeName(value)) end
    number = number >= 0 and floor(number) or ceil(number)
    if number >= 2 ^ 31 or number < -2 ^ 31 or number ~= number then return -2 ^ 31 end
    return number
end

local function checkTable(value, n, name)
    if type(value) ~= "table" then argError(n, name, "table expected, got " .. typeName(value)) end
    return value
end

-- Runs `body` and turns its Failure into an error at the line that called the public function.
local function settle(ok, ...)
    if ok then return ... end
    local problem = ...
    if getmetatable(problem) == Failure then error(problem.message, 3) end
    error(problem, 0)
end
local function public(body)
    return function(...) return settle(pcall(body, ...)) end
end

-- Character classes of the C locale, by class letter.
local CLASSES = {}
do
    local tests = {
        a = function(c) return (c >= 65 and c <= 90) or (c >= 97 and c <= 122) end,
        c = function(c) return c < 32 or c == 127 end,
        d = function(c) return c >= 48 and c <= 57 end,
        g = function(c) return c > 32 and c < 127 end,
        l = function(c) return c >= 97 and c <= 122 end,
        p = function(c) return (c >= 33 and c <= 47) or (c >= 58 and c <= 64) or (c >= 91 and c <= 96)
            or (c >= 123 and c <= 126) end,
        s = function(c) return c == 32 or (c >= 9 and c <= 13) end,
        u = function(c) return c >= 65 and c <= 90 end,
        w = function(c) return (c >= 48 and c <= 57) or (c >= 65 and c <= 90) or (c >= 97 and c <= 122) end,
        x = function(c) return (c >= 48 and c <= 57) or (c >= 65 and c <= 70) or (c >= 97 and c <= 102) end,
    }
    for letter, test in pairs(tests) do
        local set = {}
        for c = 0, 255 do set[c] = test(c) end
        CLASSES[byte(letter)] = set
    end
end

local function matchClass(c, class)
    local set = CLASSES[class]
    if set then return set[c] end
    set = CLASSES[class + 32]
    if set and class >= 65 and class <= 90 then return not set[c] end
    if class == 122 then return c == 0 end -- z
    if class == 90 then return c ~= 0 end -- Z
    return class == c
end

-- A match state: the subject, the pattern (cut at its first NUL, as the runtime reads it), the
-- captures. Positions are 1-based; the pattern reads as 0 past its end.
local function newState(subject, pattern)
    local nul = cfind(pattern, "\0", 1, true)
    if nul then pattern = sub(pattern, 1, nul - 1) end
    return { src = subject, len = #subject, pat = pattern, level = 0, depth = 0, init = {}, clen = {} }
end

local function at(ms, p) return byte(ms.pat, p) or 0 end

local function classEnd(ms, p)
    local c = at(ms, p)
    p = p + 1
    if c == ESC then
        if at(ms, p) == 0 then fail("malformed pattern (ends with '%')") end
        return p + 1
    elseif c == 91 then -- [
        if at(ms, p) == 94 then p = p + 1 end
        repeat
            if at(ms, p) == 0 then fail("malformed pattern (missing ']')") end
            local cc = at(ms, p)
            p = p + 1
            if cc == ESC and at(ms, p) ~= 0 then p = p + 1 end
        until at(ms, p) == 93
        return p + 1
    end
    return p
end

-- The set from the [ at p to the ] at close.
local function matchBracket(ms, c, p, close)
    local sig = true
    if at(ms, p + 1) == 94 then
        sig = false
        p = p + 1
    end
    p = p + 1
    while p < close do
        local pc = at(ms, p)
        if pc == ESC then
            p = p + 1
            if matchClass(c, at(ms, p)) then return sig end
        elseif at(ms, p + 1) == 45 and p + 2 < close then
            p = p + 2
            if pc <= c and c <= at(ms, p) then return sig end
        elseif pc == c then
            return sig
        end
        p = p + 1
    end
    return not sig
end

local function singleMatch(ms, c, p, ep)
    local pc = at(ms, p)
    if pc == 46 then return true end -- .
    if pc == ESC then return matchClass(c, at(ms, p + 1)) end
    if pc == 91 then return matchBracket(ms, c, p, ep - 1) end
    return pc == c
end

local match

local function matchBalance(ms, s, p)
    local open, close = at(ms, p), at(ms, p + 1)
    if open == 0 or close == 0 then fail("unbalanced pattern") end
    if byte(ms.src, s) ~= open then return nil end
    local depth = 1
    s = s + 1
    while s <= ms.len do
        local c = byte(ms.src, s)
        if c == close then
            depth = depth - 1
            if depth == 0 then return s + 1 end
        elseif c == open then
            depth = depth + 1
        end
        s = s + 1
    end
    return nil
end

local function maxExpand(ms, s, p, ep)
    local i = 0
    while s + i <= ms.len and singleMatch(ms, byte(ms.src, s + i), p, ep) do i = i + 1 end
    while i >= 0 do
        local result = match(ms, s + i, ep + 1)
        if result then return result end
        i = i - 1
    end
    return nil
end

local function minExpand(ms, s, p, ep)
    while true do
        local result = match(ms, s, ep + 1)
        if result then return result end
        if s <= ms.len and singleMatch(ms, byte(ms.src, s), p, ep) then
            s = s + 1
        else
            return nil
        end
    end
end

local function startCapture(ms, s, p, what)
    local level = ms.level
    if level >= MAXCAPTURES then fail("too many captures") end
    ms.init[level], ms.clen[level] = s, what
    ms.level = level + 1
    local result = match(ms, s, p)
    if result == nil then ms.level = ms.level - 1 end
    return result
end

local function endCapture(ms, s, p)
    local l = ms.level - 1
    while l >= 0 and ms.clen[l] ~= CAP_UNFINISHED do l = l - 1 end
    if l < 0 then fail("invalid pattern capture") end
    ms.clen[l] = s - ms.init[l]
    local result = match(ms, s, p)
    if result == nil then ms.clen[l] = CAP_UNFINISHED end
    return result
end

local function matchCapture(ms, s, digit)
    local l = digit - 49
    if l < 0 or l >= ms.level or ms.clen[l] == CAP_UNFINISHED then fail("invalid capture index") end
    local length, init = ms.clen[l], ms.init[l]
    if length < 0 or ms.len - s + 1 < length then return nil end
    if sub(ms.src, init, init + length - 1) == sub(ms.src, s, s + length - 1) then return s + length end
    return nil
end

-- The end (one past the last byte) of a match of the pattern from p at subject position s, or nil.
match = function(ms, s, p)
    ms.depth = ms.depth + 1
    if ms.depth > MAXLEVEL then fail("pattern too complex") end
    while true do
        local pc = at(ms, p)
        local next1 = at(ms, p + 1)
        if pc == 40 then -- (
            if next1 == 41 then
                s = startCapture(ms, s, p + 2, CAP_POSITION)
            else
                s = startCapture(ms, s, p + 1, CAP_UNFINISHED)
            end
            break
        elseif pc == 41 then -- )
            s = endCapture(ms, s, p + 1)
            break
        elseif pc == ESC and next1 == 98 then -- %b
            s = matchBalance(ms, s, p + 2)
            if s == nil then break end
            p = p + 4
        elseif pc == ESC and next1 == 102 then -- %f
            p = p + 2
            if at(ms, p) ~= 91 then fail("missing '[' after '%f' in pattern") end
            local ep = classEnd(ms, p)
            local previous = s == 1 and 0 or byte(ms.src, s - 1)
            if matchBracket(ms, previous, p, ep - 1) or not matchBracket(ms, byte(ms.src, s) or 0, p, ep - 1) then
                s = nil
                break
            end
            p = ep
        elseif pc == ESC and next1 >= 48 and next1 <= 57 then -- %0-%9
            s = matchCapture(ms, s, next1)
            if s == nil then break end
            p = p + 2
        elseif pc == 0 then
            break
        elseif pc == 36 and next1 == 0 then -- $ at the end
            if s ~= ms.len + 1 then s = nil end
            break
        else
            local ep = classEnd(ms, p)
            local m = s <= ms.len and singleMatch(ms, byte(ms.src, s), p, ep)
            local quantifier = at(ms, ep)
            if quantifier == 63 then -- ?
                local result = m and match(ms, s + 1, ep + 1)
                if result then
                    s = result
                    break
                end
                p = ep + 1
            elseif quantifier == 42 then -- *
                s = maxExpand(ms, s, p, ep)
                break
            elseif quantifier == 43 then -- +
                s = m and maxExpand(ms, s + 1, p, ep) or nil
                break
            elseif quantifier == 45 then -- -
                s = minExpand(ms, s, p, ep)
                break
            elseif m then
                s = s + 1
                p = ep
            else
                s = nil
                break
            end
        end
    end
    ms.depth = ms.depth - 1
    return s
end

local function capture(ms, i, s, e)
    if i >= ms.level then
        if i == 0 then return sub(ms.src, s, e - 1) end
        fail("invalid capture index")
    end
    local length, init = ms.clen[i], ms.init[i]
    if length == CAP_UNFINISHED then fail("unfinished capture") end
    if length == CAP_POSITION then return init end
    return sub(ms.src, init, init + length - 1)
end

-- The captures of the last match, or the whole match (s to e) when the pattern has none and s is given.
local function captures(ms, s, e)
    local count = (ms.level == 0 and s) and 1 or ms.level
    local values = {}
    for i = 0, count - 1 do values[i + 1] = capture(ms, i, s, e) end
    return unpack(values, 1, count)
end

local SPECIALS = "[%^%$%*%+%?%.%(%[%%%-]"

-- The first position at or after init where `needle` appears in `subject`, or nil.
local function plainFind(subject, needle, init)
    local length = #needle
    if length <= 1 then return cfind(subject, needle, init, true) end
    local first, last = sub(needle, 1, 1), #subject - length + 1
    while init <= last do
        local candidate = cfind(subject, first, init, true)
        if not candidate or candidate > last then return nil end
        if sub(subject, candidate, candidate + length - 1) == needle then return candidate end
        init = candidate + 1
    end
    return nil
end

local function findAux(isFind, name, subject, pattern, init, plain)
    subject = checkString(subject, 1, name)
    pattern = checkString(pattern, 2, name)
    local length = #subject
    local start = checkInt(init, 3, name, 1)
    if start < 0 then start = start + length else start = start - 1 end
    if start < 0 then start = 0 end
    if start > length then start = length end
    if isFind and (plain or not cfind(pattern, SPECIALS)) then
        local found = plainFind(subject, pattern, start + 1)
        if found then return found, found + #pattern - 1 end
        return nil
    end
    local ms = newState(subject, pattern)
    local p = 1
    local anchor = at(ms, 1) == 94
    if anchor then p = 2 end
    local s = start + 1
    while true do
        ms.level, ms.depth = 0, 0
        local e = match(ms, s, p)
        if e then
            if isFind then return s, e - 1, captures(ms, nil, nil) end
            return captures(ms, s, e)
        end
        if anchor or s > length then return nil end
        s = s + 1
    end
end

M.find = public(function(subject, pattern, init, plain) return findAux(true, "find", subject, pattern, init, plain) end)
M.match = public(function(subject, pattern, init) return findAux(false, "match", subject, pattern, init) end)

M.gmatch = public(function(subject, pattern)
    subject = checkString(subject, 1, "gmatch")
    pattern = checkString(pattern, 2, "gmatch")
    local ms = newState(subject, pattern)
    local position = 1
    local function step()
        local s = position
        while s <= ms.len + 1 do
            ms.level, ms.depth = 0, 0
            local e = match(ms, s, 1)
            if e then
                position = e == s and e + 1 or e
                return captures(ms, s, e)
            end
            s = s + 1
        end
    end
    return public(step)
end)

-- The text that replaces the match from s to e.
local function replacement(ms, repl, kind, s, e)
    local value
    if kind == "function" then
        value = repl(captures(ms, s, e))
    elseif kind == "table" then
        value = repl[capture(ms, 0, s, e)]
    else
        local text, pieces, i = tostring(repl), {}, 1
        local length = #text
        while i <= length do
            local c = byte(text, i)
            if c ~= ESC then
                pieces[#pieces + 1] = char(c)
            else
                i = i + 1
                local d = byte(text, i) or 0
                if d < 48 or d > 57 then
                    pieces[#pieces + 1] = char(d)
                elseif d == 48 then
                    pieces[#pieces + 1] = sub(ms.src, s, e - 1)
                else
                    pieces[#pieces + 1] = tostring(capture(ms, d - 49, s, e))
                end
            end
            i = i + 1
        end
        return concat(pieces)
    end
    if not value then return sub(ms.src, s, e - 1) end
    local valueKind = type(value)
    if valueKind ~= "string" and valueKind ~= "number" then fail(("invalid replacement value (a %s)"):format(valueKind)) end
    return tostring(value)
end

M.gsub = public(function(subject, pattern, repl, most)
    subject = checkString(subject, 1, "gsub")
    pattern = checkString(pattern, 2, "gsub")
    local kind = type(repl)
    local length = #subject
    local limit = checkInt(most, 4, "gsub", length + 1)
    if kind ~= "number" and kind ~= "string" and kind ~= "function" and kind ~= "table" then
        argError(3, "gsub", "string/function/table expected")
    end
    local ms = newState(subject, pattern)
    local p = 1
    local anchor = at(ms, 1) == 94
    if anchor then p = 2 end
    local pieces, copied, s, count = {}, 1, 1, 0
    while count < limit do
        ms.level, ms.depth = 0, 0
        local e = match(ms, s, p)
        if e then
            count = count + 1
            pieces[#pieces + 1] = sub(subject, copied, s - 1)
            pieces[#pieces + 1] = replacement(ms, repl, kind, s, e)
            copied = e
        end
        if e and e > s then
            s = e
        elseif s <= length then
            s = s + 1
        else
            break
        end
        if anchor then break end
    end
    pieces[#pieces + 1] = sub(subject, copied)
    return concat(pieces), count
end)

M.insert = public(function(...)
    local t = checkTable((...), 1, "insert")
    local count = select("#", ...)
    local i = #t + 1
    if count ~= 2 then
        if count ~= 3 then fail("wrong number of arguments to 'insert'") end
        local position = checkInt(select(2, ...), 2, "insert")
        while i > position do
            rawset(t, i, rawget(t, i - 1))
            i = i - 1
        end
    end
    rawset(t, i, (select(count, ...)))
end)

M.remove = public(function(t, position)
    checkTable(t, 1, "remove")
    local length = #t
    if position == nil then
        if length ~= 0 then
            local old = t[length]
            t[length] = nil
            return old
        end
        return
    end
    position = checkInt(position, 2, "remove")
    if position >= 1 and position <= length then
        local old = t[position]
        for i = position + 1, length do t[i - 1] = t[i] end
        t[length] = nil
        return old
    end
end)

M.maxn = public(function(t)
    checkTable(t, 1, "maxn")
    local most = 0
    for key in next, t do
        if type(key) == "number" and key > most then most = key end
    end
    return most
end)

-- The runtime's quicksort, step for step, so that elements the order function finds equal end
-- up where they did, and a broken order function fails as it did.
local function auxsort(t, l, u, less)
    while l < u do
        if less(rawget(t, u), rawget(t, l)) then
            local al, au = rawget(t, l), rawget(t, u)
            rawset(t, l, au)
            rawset(t, u, al)
        end
        if u - l == 1 then break end
        local i = floor((l + u) / 2)
        if less(rawget(t, i), rawget(t, l)) then
            local ai, al = rawget(t, i), rawget(t, l)
            rawset(t, i, al)
            rawset(t, l, ai)
        elseif less(rawget(t, u), rawget(t, i)) then
            local ai, au = rawget(t, i), rawget(t, u)
            rawset(t, i, au)
            rawset(t, u, ai)
        end
        if u - l == 2 then break end
        local pivot = rawget(t, i)
        rawset(t, i, rawget(t, u - 1))
        rawset(t, u - 1, pivot)
        local j
        i, j = l, u - 1
        while true do
            i = i + 1
            while less(rawget(t, i), pivot) do
                if i >= u then fail("invalid order function for sorting") end
                i = i + 1
            end
            j = j - 1
            while less(pivot, rawget(t, j)) do
                if j <= l then fail("invalid order function for sorting") end
                j = j - 1
            end
            if j < i then break end
            local ai, aj = rawget(t, i), rawget(t, j)
            rawset(t, i, aj)
            rawset(t, j, ai)
        end
        local last, ai = rawget(t, u - 1), rawget(t, i)
        rawset(t, u - 1, ai)
        rawset(t, i, last)
        if i - l < u - i then
            j, i, l = l, i - 1, i + 1
        else
            j, i, u = i + 1, u, i - 1
        end
        auxsort(t, j, i, less)
    end
end

local function lessThan(a, b) return a < b end

M.sort = public(function(t, order)
    checkTable(t, 1, "sort")
    local less = lessThan
    if order ~= nil then
        if type(order) ~= "function" then argError(2, "sort", "function expected, got " .. typeName(order)) end
        less = function(a, b) return order(a, b) and true or false end
    end
    auxsort(t, 1, #t, less)
end)

return M
