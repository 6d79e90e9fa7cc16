#!/usr/bin/env bash
# Fuzzes the shipped DLL under Wine with the driver of launcher.exe --fuzz (fuzz_dll.h): one process
# replays the five native corpora and then runs generated inputs; then a process per settings file
# (some of the corpus, a few generated) loads the plugin with that file in place.
#
#   fuzz-dll.sh LAUNCHER CORPUS DICT WORK EMULATOR...
#
# VEL_WINE_FUZZ_INPUTS generated inputs (default 5000), in processes of at most
# VEL_WINE_FUZZ_PER_PROCESS (default 50000); VEL_WINE_FUZZ_SETTINGS generated settings files at
# start-up (default 8); VEL_WINE_FUZZ_SEED the seed (default: from the clock); VEL_WINE_FUZZ_TIMEOUT
# the seconds each process may take (default 600). The seed is printed,
# and on a failure the command that replays it; the failing input is kept in WORK.
set -uo pipefail

[[ $# -ge 5 ]] || { echo "usage: $0 LAUNCHER CORPUS DICT WORK EMULATOR..." >&2; exit 2; }
launcher=$1 corpus=$2 dict=$3 work=$4
shift 4
readonly inputs=${VEL_WINE_FUZZ_INPUTS:-5000}
readonly per=${VEL_WINE_FUZZ_PER_PROCESS:-50000}
readonly settings=${VEL_WINE_FUZZ_SETTINGS:-8}
readonly seed=${VEL_WINE_FUZZ_SEED:-$(date +%s)}
readonly limit=${VEL_WINE_FUZZ_TIMEOUT:-600}
mkdir -p "$work"
echo "fuzz-dll: seed $seed, $inputs generated inputs, $settings generated settings files"

total=0
run() {  # label, driver arguments...
  local label=$1 log="$work/log.txt"
  shift
  timeout -k 5 "$limit" "$@" >"$log" 2>&1
  local status=$?
  local line
  line=$(grep '^fuzz-dll: .* no failure' "$log" | tail -n 1)
  # A process that ends without its summary ended early, whatever its exit status says.
  [[ $status -eq 0 && -z $line ]] && { echo "fuzz-dll: $label ended without its summary"; status=99; }
  if ((status != 0)); then
    tail -n 40 "$log"
    ((status == 124 || status == 137)) && echo "fuzz-dll: $label did not end within $limit seconds"
    echo "fuzz-dll: FAILED in $label (exit status $status, the whole output in $log)"
    echo "fuzz-dll: replay with VEL_WINE_FUZZ_SEED=$seed VEL_WINE_FUZZ_INPUTS=$inputs VEL_WINE_FUZZ_SETTINGS=$settings" \
         "(or: ${*@Q})"
    echo "fuzz-dll: an input that fails on its own shrinks with fuzz-dll-minimise.sh LAUNCHER KIND $work/failing-input.bin EMULATOR..."
    exit 1
  fi
  echo "$label: ${line#fuzz-dll: }"
  local count=${line#fuzz-dll: }
  total=$((total + ${count%% *}))
}

driver=("$@" "$launcher" --fuzz --corpus "$corpus" --dict "$dict" --seed "$seed" --keep "$work/failing-input.bin")
first=0
while :; do
  count=$((inputs - first < per ? inputs - first : per))
  if ((first == 0)); then
    run "corpora, generated 0..$((count - 1))" "${driver[@]}" --inputs "$count"
  else
    run "generated $first..$((first + count - 1))" "${driver[@]}" --first "$first" --inputs "$count"
  fi
  first=$((first + count))
  ((first < inputs)) || break
done
# Every settings input is read in the first process as defaults files; at start-up, in a process each,
# run the hand-written ones and those with a user file (only start-up merges the two).
for file in "$corpus"/settings_file/*; do
  [[ ${file##*/} =~ ^[0-9a-f]{40}$ ]] && ! grep -qx -- '-- @user' "$file" && continue
  run "settings file ${file##*/} at start-up" "${driver[@]}" --settings "$file" --first 0 --inputs 0
done
for ((k = 0; k < settings; ++k)); do
  run "generated settings file $k at start-up" "${driver[@]}" --settings-generated "$k" --first 0 --inputs 0
done
echo "fuzz-dll: $total inputs through the shipped DLL, no failure (seed $seed)"
