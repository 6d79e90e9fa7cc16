#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, under ThreadSanitizer, the fuzz targets (each replays its seeds, then
# explores for VEL_FUZZ_SECONDS, 10 by default), and the Windows DLL's tests under Wine, the
# release package's reproducibility among them. VEL_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh all
jobs=${VEL_JOBS:-$(nproc)}

for preset in native asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz"
bash tools/fuzz.sh "${VEL_FUZZ_SECONDS:-10}"

echo "== windows"
bash tools/build-windows.sh
ctest --preset windows
