#!/usr/bin/env bash
# Runs the fuzz driver of the shipped DLL (../fuzz-dll.sh, with the test command's budget) on each
# copy of the DLL with a planted fault and expects it to fail with that fault's report, and the
# input it kept to fail on its own (../fuzz-dll-minimise.sh shrinks it); prints how long each took
# to be found.
#
#   check-fuzz-dll-catches-faults.sh GAMES CORPUS DICT WORK EMULATOR...   (GAMES/<fault>/launcher.exe)
set -uo pipefail
[[ $# -ge 5 ]] || { echo "usage: $0 GAMES CORPUS DICT WORK EMULATOR..." >&2; exit 2; }
games=$1 corpus=$2 dict=$3 work=$4
shift 4
here=$(dirname "$0")

declare -A expected=(
  [release-too-many]="released more often than referenced"
  [missing-argument-check]="unreleased reference"
  [lua-stack-leak]="the Lua stack changed height in GetInt"
  [unmanaged-string-read]="the process crashed"
)
failed=0
for fault in "${!expected[@]}"; do
  start=$(date +%s%N)
  out=$("$here/../fuzz-dll.sh" "$games/$fault/launcher.exe" "$corpus" "$dict" "$work/$fault" "$@" 2>&1)
  status=$?
  seconds=$(( ($(date +%s%N) - start) / 1000000 ))
  found=$(grep -m1 -F -e "==== fuzz driver" <<<"$out")
  where=$(grep -m1 -F -e "==== while running" <<<"$out")
  if ((status == 1)) && grep -qF -- "${expected[$fault]}" <<<"$out"; then
    echo "$fault: found after $((seconds / 1000)).$(printf %03d $((seconds % 1000))) s: ${found#==== } (${where#==== })"
    # The kept input must fail on its own too, which its shrinking shows.
    kind=$(sed -nE 's/^==== while running: ([a-z_]+) .*/\1/p' <<<"$out" | head -n 1)
    kept="$work/$fault/failing-input.bin"
    if ! shrunk=$(VEL_WINE_FUZZ_MINIMISE_TRIES=60 "$here/../fuzz-dll-minimise.sh" "$games/$fault/launcher.exe" "$kind" "$kept" "$@" 2>&1); then
      echo "$fault: the kept input does not fail on its own: $shrunk"
      failed=1
    else
      echo "$fault: the kept input of $(wc -c <"$kept") bytes shrinks to $(wc -c <"$kept.min") bytes"
    fi
  else
    echo "$fault: NOT found (exit status $status); expected a report with: ${expected[$fault]}"
    tail -n 20 <<<"$out"
    failed=1
  fi
done
exit $failed
