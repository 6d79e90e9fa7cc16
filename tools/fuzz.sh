#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs them all at once, each on a copy of its seed corpus in the build folder, so the repository is
# never written to. Every run first replays the whole seed corpus, then explores for the given seconds
# per target (0: replay only). Prints per target its executions and coverage; fails when any target
# fails (a crash, a sanitizer report, a broken check, a hang), leaving the input in build/fuzz/runs.
# Usage: tools/fuzz.sh [seconds per target, default VEL_FUZZ_SECONDS or 10]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${VEL_FUZZ_SECONDS:-10}}"
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: $0 [seconds per target]" >&2; exit 2; }
targets=(cosave_load settings_file lua_copy ui_functions papyrus_natives)
parallel=${VEL_JOBS:-$(nproc)}

bash tools/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$parallel"

runs="$PWD/build/fuzz/runs"

# Runs one target in RUN: its log is RUN/log.txt, its exit status goes into RUN/status.
fuzz_one() {
  local target=$1 run=$2
  rm -rf "$run"
  # The target's own current folder is empty: settings look-ups resolve names relative to it.
  mkdir -p "$run/corpus" "$run/artifacts" "$run/cwd" "$run/tmp"
  cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
  local binary="$PWD/build/fuzz/tests/fuzz/fuzz_$target"
  # libFuzzer runs every input of the corpus before it explores; -runs=0 stops it there.
  local options=(-timeout=30 -print_final_stats=1 -artifact_prefix="$run/artifacts/")
  if ((seconds > 0)); then options+=(-max_total_time="$seconds"); else options+=(-runs=0); fi
  [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="$PWD/tests/fuzz/$target.dict")
  local status=0
  (cd "$run/cwd" && TMPDIR="$run/tmp" "$binary" "${options[@]}" "$run/corpus") >"$run/log.txt" 2>&1 || status=$?
  rm -rf "$run/tmp"
  echo "$status" > "$run/status"
}

for target in "${targets[@]}"; do
  # At most VEL_JOBS targets at a time.
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  fuzz_one "$target" "$runs/$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  run="$runs/$target"
  status=passed
  [[ $(cat "$run/status" 2>/dev/null) == 0 ]] || { status=FAILED; failed+=("$target"); }
  seeds=$(ls tests/fuzz/corpus/"$target" | wc -l)
  executions=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$run/log.txt")
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$run/log.txt" | tail -n 1)
  echo "fuzz $target: $status, $seeds seeds replayed, ${executions:-?} executions, ${coverage:-no coverage reported}"
  if [ "$status" = FAILED ]; then
    tail -n 60 "$run/log.txt"
    echo "input kept in: $(ls "$run/artifacts" | sed "s|^|$run/artifacts/|" | tr '\n' ' ')"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failing targets: ${failed[*]}"
  exit 1
fi
echo "fuzz: every target replayed its seeds and explored for ${seconds} s without a failure"
