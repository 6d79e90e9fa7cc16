#!/usr/bin/env python3
"""Prints each performance goal beside its measured ratio, from one run of the benchmarks.

Usage: bench-report.py BENCH_JSON SCRIPT_TESTS_OUTPUT

BENCH_JSON is Google Benchmark's JSON output (--benchmark_out=... --benchmark_out_format=json) of
vellum_bench. Each goal's benchmark measures its figures in alternating blocks of one run
(bench/interleaved.h) and reports, as counters, the median ratio over the rounds and the lowest and
highest round's ratio; a goal is judged on the median. A growth goal's ratio is the growth of the
measured operation from a small input to a large one divided by its floor's growth. SCRIPT_TESTS_OUTPUT is what
`luajit tests/scripts/run.lua` printed, whose "memory per field" lines give the field store's cost.
The output is Markdown, ready for docs/performance.md.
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
    """The processor's own name for itself (/proc/cpuinfo), with its family, model and stepping."""
    fields = {}
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if not line.strip():
                    break  # the first processor's record ends
                key, _, value = line.partition(":")
                fields[key.strip()] = value.strip()
    except OSError:
        pass
    model = f'"{fields["model name"]}"' if "model name" in fields else "unknown processor"
    identity = [f"{key} {fields[key]}" for key in ("cpu family", "model", "stepping") if key in fields]
    if identity:
        model += f" ({', '.join(identity)})"
    if "hypervisor" in fields.get("flags", "").split():
        model += " under a hypervisor"
    system = platform.system()
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    system = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return model, os.cpu_count(), f"{system}, Linux kernel {platform.release()}"


def load_average():
    try:
        with open("/proc/loadavg", encoding="utf-8") as f:
            return ", ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def per_member_of(runs, name):
    """ "1,000-member figure per member / 10,000-member figure per member" of an interleaved pair."""
    base, measured = counter(runs, name, "base_ns"), counter(runs, name, "measured_ns")
    if base is None or measured is None:
        return "not run"
    return f"{show_ns(base / 1000)} / {show_ns(measured / 10000)}"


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

    def compared(name, key="ratio"):
        return counter(runs, name, key)

    def spread(name):
        low, high = compared(name, "ratio_low"), compared(name, "ratio_high")
        return None if low is None or high is None else (low, high)

    # (goal, measured, spread or None, limit, unit)
    goals = [
        ("Lua call through the calling convention, against a bare protected call",
         "BM_CallThroughConvention", 1.1),
        ("`GetBoolVal` through the bridge, store of 100,000 fields, against a raw call with the same three "
         "arguments", "BM_BridgeGetBool", 2.0),
        ("`GetIntVal` through the bridge, store of 100,000 fields, against a raw call with the same three "
         "arguments", "BM_BridgeGetInt", 2.0),
        ("New-item callbacks of a 500-entry inventory, store of 1,000,000 fields against 1,000",
         "BM_NewItemCallbacks", 1.3),
        ("`IniGetNumber` of a number setting, against a bare protected call", "BM_IniGetNumber", 2.0),
        ("`IniGet` of an array, growth from 1,000 to 10,000 elements, against the growth of Lua's walk "
         "reading each element as a number", "BM_IniGet_ArrayGrowth", 1.1),
        ("`IniGet` of an object, growth from 1,000 to 10,000 members, against the growth of Lua's walk "
         "converting each value to text", "BM_IniGet_ObjectGrowth", 1.1),
        ("`OnControllerState` on the polling thread, 16 handlers against none",
         "BM_PollingThreadOnControllerState", 1.2),
        ("UI thread: one state to 16 handlers, against the runtime calls it needs made by hand",
         "BM_UiThreadDispatch", 1.2),
        ("UI thread: per state, the drain after a one-second stall (432 states), against steady drains of five",
         "BM_UiThreadStallReplay", 1.1),
        ("Saving 100,000 form fields to the co-save, against the same records written by hand", "BM_SaveFields", 2.0),
    ]
    goals = [(what, compared(name), spread(name), limit, "x") for what, name, limit in goals]
    goals.insert(4, ("Field store memory, bytes per field (largest of the measured layouts)", worst_layout, None,
                     48, " bytes"))

    model, cores, system = machine()
    print(f"Machine: {model}, {cores} logical cores, {system}; load average {load_average()} when the report was made.")
    print("Each goal's figures were measured in alternating blocks of this run (a growth goal's four in each round);")
    print("the ratio is the median over the rounds, the spread the lowest and the highest round.")
    print()
    print("| Goal | Measured | Spread | At most | Met |")
    print("|---|---|---|---|---|")
    met = 0
    measured = 0
    for what, value, low_high, limit, unit in goals:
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
        spread_text = "" if low_high is None else f"{low_high[0]:.2f} to {low_high[1]:.2f}"
        print(f"| {what} | {value_text} | {spread_text} | {limit_text} | {verdict} |")
    print()
    print(f"{met} of {measured} measured goals met.")
    print()

    def both(name, scale=1.0):
        base, measured = compared(name, "base_ns"), compared(name, "measured_ns")
        if base is None or measured is None:
            return "not run"
        return f"{show_ns(base * scale)} / {show_ns(measured * scale)}"

    def per_member(name):
        return per_member_of(runs, name)

    def growths(name):
        growth, floor = compared(name, "growth"), compared(name, "floor_growth")
        return "not run" if growth is None or floor is None else f"{growth:.2f}x / {floor:.2f}x"

    def per_floor_member(name):
        small, large = compared(name, "floor_small_ns"), compared(name, "floor_large_ns")
        return "not run" if small is None or large is None else f"{show_ns(small / 1000)} / {show_ns(large / 10000)}"

    def drain(name):
        us = compared(name, "drain_us")
        if us is None:
            return "not run"
        ms = us / 1000
        return f"{show_ns(us * 1e3)}: {ms / (1000 / 90) * 100:.1f} % / {ms / (1000 / 144) * 100:.1f} % of the frame"

    def share(name):
        value = compared(name)
        return "not run" if value is None else f"{value:.2f}x ({spread(name)[0]:.2f} to {spread(name)[1]:.2f})"

    figures = [
        ("A bare protected call (the lock, a global look-up, `lua_pcall` of an empty function) / the same "
         "through the calling convention", both("BM_CallThroughConvention")),
        ("A raw call with `GetBoolVal`'s three arguments / `GetBoolVal` through the bridge, store of 100,000 "
         "fields", both("BM_BridgeGetBool")),
        ("A raw call with `GetIntVal`'s three arguments / `GetIntVal` through the bridge",
         both("BM_BridgeGetInt")),
        ("The bridge's own share: `GetBoolVal` on a store that answers at once, against the raw call",
         share("BM_BridgeGetBoolImmediateStore")),
        ("Native baseline: the same look-up in a C++ map of maps under a mutex", show_ns(n("BM_NativeMapGetBool"))),
        ("New-item callbacks of a 500-entry inventory, store of 1,000 / 1,000,000 fields",
         both("BM_NewItemCallbacks")),
        ("Floor of the settings benchmarks / `IniGetNumber` of a number setting", both("BM_IniGetNumber")),
        ("The getter's own share: `IniGetNumber` against the look-up made by hand (`table_get_by_path` "
         "called raw)", share("BM_IniGetNumberOwnShare")),
        ("`IniGet` / `IniGetWithDefaults` of a scalar (two file status queries, another Lua function)",
         both("BM_IniGetWithDefaults_Scalar")),
        ("`IniGet` of an array of 1,000 / 10,000 numbers", both("BM_IniGet_ArrayGrowth")),
        ("`IniGet` of an array, 10,000 elements against 1,000 / its floor's", growths("BM_IniGet_ArrayGrowth")),
        ("`IniGet` of an object of 1,000 / 10,000 members", both("BM_IniGet_ObjectGrowth")),
        ("`IniGet` of an object, 10,000 members against 1,000 / its floor's", growths("BM_IniGet_ObjectGrowth")),
        ("Per member: `IniGet` of an object of 1,000 / 10,000 members", per_member("BM_IniGet_ObjectGrowth")),
        ("Per member: the walk of the Lua table alone (`lua_next`), 1,000 / 10,000 members",
         per_member("BM_ObjectWalk")),
        ("Per member: the walk with Lua's conversion of each value to text, 1,000 / 10,000 members",
         per_floor_member("BM_IniGet_ObjectGrowth")),
        ("Per element: the walk reading each element as a number, 1,000 / 10,000 elements",
         per_floor_member("BM_IniGet_ArrayGrowth")),
        ("`OnControllerState` per state on the polling thread, no handler / 16 handlers",
         both("BM_PollingThreadOnControllerState", 1 / 8)),
        ("UI thread, one state to 16 handlers: the runtime calls made by hand / the plugin's dispatch",
         both("BM_UiThreadDispatch")),
        ("UI thread, per state: a steady drain of five / the drain after a one-second stall",
         both("BM_UiThreadStallReplay")),
        ("UI thread: the whole drain after a one-second stall (432 states, 16 handlers), against a frame of "
         "11.1 ms at 90 Hz / 6.9 ms at 144 Hz", drain("BM_UiThreadStallReplay")),
        ("Saving 100,000 form fields: the records written by hand / the plugin's save callback",
         both("BM_SaveFields")),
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
