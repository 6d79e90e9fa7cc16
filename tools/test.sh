#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, under ThreadSanitizer, the fuzz targets (each replays its seeds, then
# explores for VEL_FUZZ_SECONDS, 10 by default), and the Windows DLL's tests under Wine, the
# release package's reproducibility among them. VEL_JOBS caps the parallel jobs (default: every core).
# Ends with the time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh all
jobs=${VEL_JOBS:-$(nproc)}
times=()
# Runs the rest of the arguments as step NAME and notes its time.
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  times+=("$name $((SECONDS - start)) s")
}

preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}
windows() {
  bash tools/build-windows.sh
  ctest --preset windows
}

for name in native asan tsan; do
  step "$name" preset "$name"
done
step fuzz bash tools/fuzz.sh "${VEL_FUZZ_SECONDS:-10}"
step windows windows

echo "== every test passed in $SECONDS s: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"
