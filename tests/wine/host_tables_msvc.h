// What the Wine tests add to the simulated host's tables (host_tables_msvc.cpp).
#pragma once

namespace sim::tables {

// While one lives, every operation a simulation plays in the tables msvc_host.dll made (and in the
// co-save record) reports its own name through `unexpected`, as a filler does, instead of doing its
// work: it reads no argument. So a test can call any slot and learn what MSVC put there, even when
// a wrong slot number reaches an operation that would read arguments it was not given. Only one at
// a time, with nothing else calling into the host's objects.
class NamedOperations {
public:
    NamedOperations();
    ~NamedOperations();
    NamedOperations(const NamedOperations&) = delete;
    NamedOperations& operator=(const NamedOperations&) = delete;
};

}  // namespace sim::tables
