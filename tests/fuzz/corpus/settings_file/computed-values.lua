local rows = {}
for i = 1, 5 do rows[#rows + 1] = { index = i, label = ("row %d"):format(i) } end
table.insert(rows, { index = math.floor(7.5), label = string.upper("last") })
return {
    rows = rows,
    keys = { [1] = "one", [2] = "two", [4] = "four", ["5"] = "five", [2.5] = "half" },
    flags = { true, false, n = select("#", 1, 2) },
    text = tostring(12) .. string.rep("-", 3),
}
