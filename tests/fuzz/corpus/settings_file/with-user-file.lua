return {
    inventory = { columns = { width = 100, height = 20 }, list = { 1, 2, 3 } },
    name = "Vellum",
}
-- @user
return {
    inventory = { columns = { width = 140 }, list = { 9 } },
    extra = { on = false },
}
