#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, under ThreadSanitizer, and the Windows DLL's tests under Wine.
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

echo "== windows"
bash tools/build-windows.sh
ctest --preset windows
