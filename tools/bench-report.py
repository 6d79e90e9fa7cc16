#!/usr/bin/env python3
"""Prints each performance goal beside its measured ratio, from one run of the benchmarks.

Usage: bench-report.py BENCH_JSON SCRIPT_TESTS_OUTPUT

BENCH_JSON is Google Benchmark's JSON output (--benchmark_out=... --benchmark_out_format=json) of
vellum_bench; where the run was repeated, the median of the repetitions is used. SCRIPT_TESTS_OUTPUT
is what `luajit tests/scripts/run.lua` printed, whose "memory per field" lines give the field
store's cost. Every ratio divides two figures of the same run. The output is Markdown, ready for
docs/performance.md.
"""

import json
import os
import platform
import re
import sys

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


# Options Google Benchmark appends to a name: "/iterations:1200", "/manual_time" and the like.
OPTION = re.compile(r"/(iterations|repeats|min_time|threads):[^/]*|/(manual|real)_time")


def load_runs(path):
    """Benchmark name -> its row: the median aggregate where there is one, else the single run."""
    with open(path, encoding="utf-8") as f:
        benchmarks = json.load(f)["benchmarks"]
    runs = {}
    for row in benchmarks:
        name = OPTION.sub("", row.get("run_name", row["name"]))
        if row.get("run_type") == "aggregate":
            if row.get("aggregate_name") == "median":
                runs[name] = row
        else:
            runs.setdefault(name, row)
    return runs


def ns(runs, name):
    row = runs.get(name)
    if row is None:
        return None
    return row["real_time"] * TO_NS[row.get("time_unit", "ns")]


def counter(runs, name, key):
    row = runs.get(name)
    return None if row is None else row.get(key)


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def field_store_bytes(path):
    """(layout, bytes per field) for each layout the script tests measured."""
    layouts = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = re.search(r"memory per field, (.*): ([0-9.]+) bytes", line)
            if match:
                layouts.append((match.group(1), float(match.group(2))))
    return layouts


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    system = platform.system()
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    system = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return model, os.cpu_count(), f"{system}, Linux kernel {platform.release()}"


def show(value, digits=2):
    return "not run" if value is None else f"{value:.{digits}f}"


def show_ns(value):
    if value is None:
        return "not run"
    if value >= 1e6:
        return f"{value / 1e6:.2f} ms"
    if value >= 1e3:
        return f"{value / 1e3:.1f} µs"
    return f"{value:.1f} ns"


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    runs = load_runs(sys.argv[1])
    layouts = field_store_bytes(sys.argv[2])
    worst_layout = max((b for _, b in layouts), default=None)

    def n(name):
        return ns(runs, name)

    goals = [
        ("Lua call through the calling convention, against a bare protected call",
         ratio(n("BM_CallThroughConvention"), n("BM_RawProtectedCall")), 1.1, "x"),
        ("`GetBoolVal` through the bridge on a store of 100,000 fields, against a bare protected call",
         ratio(n("BM_BridgeGetBool"), n("BM_Floor")), 1.5, "x"),
        ("New-item callbacks of a 500-entry inventory, store of 1,000,000 fields against 1,000",
         ratio(n("BM_NewItemCallbacks/1000000"), n("BM_NewItemCallbacks/1000")), 1.3, "x"),
        ("Field store memory, bytes per field (largest of the measured layouts)",
         worst_layout, 32, " bytes"),
        ("`IniGetNumber` of a number setting, against a bare protected call",
         ratio(n("BM_IniGetNumber"), n("BM_SettingsFloor")), 2.0, "x"),
        ("`IniGet` of an array, 10,000 elements against 1,000",
         ratio(n("BM_IniGet_Array/10000"), n("BM_IniGet_Array/1000")), 11.0, "x"),
        ("`IniGet` of an object, 10,000 members against 1,000",
         ratio(n("BM_IniGet_Object/10000"), n("BM_IniGet_Object/1000")), 11.0, "x"),
        ("`OnControllerState` on the polling thread, 16 handlers against none",
         counter(runs, "BM_PollingThreadOnControllerState", "ratio_16_to_0"), 1.2, "x"),
    ]

    model, cores, system = machine()
    print(f"Machine: {model}, {cores} logical cores, {system}.")
    print("Each figure is the median of the run's repetitions; each ratio divides two figures of this run.")
    print()
    print("| Goal | Measured | At most | Met |")
    print("|---|---|---|---|")
    met = 0
    measured = 0
    for what, value, limit, unit in goals:
        if value is None:
            verdict = "not run"
        else:
            measured += 1
            ok = value <= limit
            met += ok
            verdict = "yes" if ok else "**no**"
        digits = 1 if unit == " bytes" else 2
        limit_text = f"{limit:g}{unit}"
        value_text = show(value, digits) + ("" if value is None else unit)
        print(f"| {what} | {value_text} | {limit_text} | {verdict} |")
    print()
    print(f"{met} of {measured} measured goals met.")
    print()

    figures = [
        ("Floor: the script lock, a global look-up and a protected call of an empty Lua function",
         show_ns(n("BM_RawProtectedCall"))),
        ("The same call through the calling convention", show_ns(n("BM_CallThroughConvention"))),
        ("Floor, in the Lua state of the field store benchmarks", show_ns(n("BM_Floor"))),
        ("`GetBoolVal` through the bridge, store of 100,000 fields", show_ns(n("BM_BridgeGetBool"))),
        ("Native baseline: the same look-up in a C++ map of maps under a mutex",
         show_ns(n("BM_NativeMapGetBool"))),
        ("The bridge's own share: `GetBoolVal` on a store that answers at once, against a raw call with "
         "the same three arguments",
         show(ratio(n("BM_BridgeGetBoolImmediateStore"), n("BM_RawCallWithThreeArguments"))) + "x"),
        ("New-item callbacks of a 500-entry inventory, store of 1,000 fields",
         show_ns(n("BM_NewItemCallbacks/1000"))),
        ("New-item callbacks of a 500-entry inventory, store of 1,000,000 fields",
         show_ns(n("BM_NewItemCallbacks/1000000"))),
        ("Floor, in the Lua state of the settings benchmarks", show_ns(n("BM_SettingsFloor"))),
        ("The scalar look-up made by hand (`table_get_by_path` called raw)", show_ns(n("BM_SettingsRawLookUp"))),
        ("`IniGetNumber` of a number setting", show_ns(n("BM_IniGetNumber"))),
        ("The getter's own share: `IniGetNumber` against the look-up made by hand",
         show(ratio(n("BM_IniGetNumber"), n("BM_SettingsRawLookUp"))) + "x"),
        ("`IniGet` of a scalar setting", show_ns(n("BM_IniGet_Scalar"))),
        ("Defaults look-up: `IniGetWithDefaults` of a scalar (two file status queries, another Lua function)",
         show_ns(n("BM_IniGetWithDefaults_Scalar"))),
        ("Defaults look-up against the plain `IniGet`",
         show(ratio(n("BM_IniGetWithDefaults_Scalar"), n("BM_IniGet_Scalar"))) + "x"),
        ("`IniGet` of an array of 1,000 / 10,000 numbers",
         f"{show_ns(n('BM_IniGet_Array/1000'))} / {show_ns(n('BM_IniGet_Array/10000'))}"),
        ("`IniGet` of an object of 1,000 / 10,000 members",
         f"{show_ns(n('BM_IniGet_Object/1000'))} / {show_ns(n('BM_IniGet_Object/10000'))}"),
        ("`OnControllerState` per state on the polling thread, no handler / 16 handlers",
         f"{show_ns(counter(runs, 'BM_PollingThreadOnControllerState', 'ns_per_state_0_handlers'))} / "
         f"{show_ns(counter(runs, 'BM_PollingThreadOnControllerState', 'ns_per_state_16_handlers'))}"),
        ("UI-thread dispatch of one state to 16 handlers", show_ns(n("BM_UiThreadDispatchToSixteenHandlers"))),
    ]
    for layout, per_field in layouts:
        figures.append((f"Field store, {layout}", f"{per_field:.1f} bytes per field"))
    print("| Figure | Measured |")
    print("|---|---|")
    for what, value in figures:
        print(f"| {what} | {value} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
