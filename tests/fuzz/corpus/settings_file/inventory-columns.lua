return {
    inventory = {
        columns = { width = 120, "name", "weight", "value" },
        sort = "value",
        showNew = true,
    },
    hands = { "left", "right" },
    ratio = 0.75,
}
