#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; every goal is a ratio of two figures of one run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh native
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
./build/bench/bench/vellum_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
