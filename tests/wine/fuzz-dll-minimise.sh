#!/usr/bin/env bash
# Shrinks an input that makes the shipped DLL's fuzz driver fail on its own (launcher.exe --fuzz
# --input KIND:FILE, right after start-up): cuts ever shorter runs of bytes out of it for as long as
# the driver still fails with the same report (numbers and addresses aside), and writes the
# smallest such input to FILE.min. VEL_WINE_FUZZ_MINIMISE_TRIES (default 2000) bounds the tries.
#
#   fuzz-dll-minimise.sh LAUNCHER KIND FILE EMULATOR...     (KIND: a corpus folder's name)
set -uo pipefail
[[ $# -ge 4 ]] || { echo "usage: $0 LAUNCHER KIND FILE EMULATOR..." >&2; exit 2; }
launcher=$1 kind=$2 file=$3
shift 3
readonly limit=${VEL_WINE_FUZZ_TIMEOUT:-600}
readonly tries=${VEL_WINE_FUZZ_MINIMISE_TRIES:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The failure report of one input, with its numbers and addresses left out; empty when it passes.
report() {
  local input=$1
  shift
  timeout -k 5 "$limit" "$@" "$launcher" --fuzz --first 0 --inputs 0 --input "$kind:$input" --keep "$work/kept" 2>&1 |
    grep -m1 '^==== fuzz driver' | sed -E 's/[0-9A-Fa-f]{6,}/X/g; s/[0-9]+/N/g'
}

wanted=$(report "$file" "$@")
[[ -n $wanted ]] || { echo "fuzz-dll-minimise: $file does not fail on its own" >&2; exit 1; }
echo "fuzz-dll-minimise: $(wc -c <"$file") bytes fail with: $wanted"
cp "$file" "$work/best"
size=$(wc -c <"$work/best")
tried=0
for ((chunk = size / 2; chunk >= 1 && tried < tries; chunk /= 2)); do
  at=0
  while ((at < size && tried++ < tries)); do
    { head -c "$at" "$work/best"; tail -c +$((at + chunk + 1)) "$work/best"; } >"$work/try"
    if [[ $(report "$work/try" "$@") == "$wanted" ]]; then
      mv "$work/try" "$work/best"
      size=$(wc -c <"$work/best")
    else
      at=$((at + chunk))
    fi
  done
done
cp "$work/best" "$file.min"
echo "fuzz-dll-minimise: $size bytes in $file.min ($tried tries)"
