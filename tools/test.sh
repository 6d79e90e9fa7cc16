#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, under ThreadSanitizer, the fuzz targets (VEL_FUZZ_SECONDS each, 60 by
# default), and the Windows DLL's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh all
jobs=$(nproc)

for preset in native asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz"
bash tools/fuzz.sh "${VEL_FUZZ_SECONDS:-60}"

echo "== windows"
bash tools/build-windows.sh
ctest --preset windows
