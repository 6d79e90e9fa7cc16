#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each one for a while on a copy of its seed corpus in the build folder, so the repository is
# never written to. Prints per target its executions and coverage; fails when any target fails
# (a crash, a sanitizer report, a broken check, a hang), leaving the input in build/fuzz/runs.
# Usage: tools/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
targets=(cosave_load settings_file lua_copy ui_functions papyrus_natives)

bash tools/deps.sh native
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VEL_JOBS:-$(nproc)}"

runs="$PWD/build/fuzz/runs"
failed=()
for target in "${targets[@]}"; do
  run="$runs/$target"
  rm -rf "$run"
  # The target's own current folder is empty: settings look-ups resolve names relative to it.
  mkdir -p "$run/corpus" "$run/artifacts" "$run/cwd" "$run/tmp"
  cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
  binary="$PWD/build/fuzz/tests/fuzz/fuzz_$target"
  options=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1 -artifact_prefix="$run/artifacts/")
  [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="$PWD/tests/fuzz/$target.dict")
  status=passed
  if ! (cd "$run/cwd" && TMPDIR="$run/tmp" "$binary" "${options[@]}" "$run/corpus") >"$run/log.txt" 2>&1; then
    status=FAILED
    failed+=("$target")
  fi
  executions=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$run/log.txt")
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$run/log.txt" | tail -n 1)
  echo "fuzz $target: $status, ${executions:-?} executions, ${coverage:-no coverage reported}"
  if [ "$status" = FAILED ]; then
    tail -n 60 "$run/log.txt"
    echo "input kept in: $(ls "$run/artifacts" | sed "s|^|$run/artifacts/|" | tr '\n' ' ')"
  fi
  rm -rf "$run/tmp"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failing targets: ${failed[*]}"
  exit 1
fi
echo "fuzz: every target ran ${seconds} s without a failure"
