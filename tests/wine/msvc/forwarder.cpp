// The code of a substitute DLL that only forwards: there is none. Its .def file names its exports,
// each forwarded to the function of wine_tests.dll that plays it, so a module that imports the
// substitute reaches the simulation inside the test library. A substitute without a .def file
// exports nothing.
