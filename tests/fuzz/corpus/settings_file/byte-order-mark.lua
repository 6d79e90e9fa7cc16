return { bom = true }
