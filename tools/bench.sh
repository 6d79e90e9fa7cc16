#!/usr/bin/env bash
# Builds the benchmarks optimised, runs every one of them (bench/*.cpp, one program) and the script
# tests that measure the field store's memory, then prints each goal beside its measured ratio.
# Each goal's two figures are measured in alternating blocks of one run and judged on the median
# ratio over the blocks (bench/interleaved.h), so a run needs no repetitions. Extra arguments go to
# the benchmark program (e.g. --benchmark_filter=IniGet); goals whose benchmarks did not run are
# shown as "not run".
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh native
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${VEL_JOBS:-$(nproc)}"

out=build/bench
./build/bench/bench/vellum_bench --benchmark_out="$out/bench-results.json" --benchmark_out_format=json "$@"
# The script tests print the memory per field of each layout they check; a failing case does not
# stop the report.
luajit tests/scripts/run.lua > "$out/script-tests.txt" 2>&1 || echo "(the script tests reported failures)" >&2

echo
/usr/bin/python3 tools/bench-report.py "$out/bench-results.json" "$out/script-tests.txt" | tee "$out/bench-report.md"
