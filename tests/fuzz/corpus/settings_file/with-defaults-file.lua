return { inventory = { rows = 10 } }
-- @defaults
return {
    inventory = { rows = 8, columns = { width = 90 } },
    magic = { favourites = { "Flames", "Healing" }, [3] = "three" },
}
