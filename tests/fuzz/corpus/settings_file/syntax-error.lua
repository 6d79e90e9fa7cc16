return { inventory = { width = 120, }
