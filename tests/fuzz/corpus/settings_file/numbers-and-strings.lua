return {
    numeric = "12", hex = "0x1F", spaced = " 3 ", huge = math.huge, tiny = -1e-300,
    nan = 0/0, zero = -0.0, nul = "a\0b", empty = "", nested = { { { { "deep" } } } },
}
