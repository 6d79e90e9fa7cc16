#!/usr/bin/env bash
# Writes a copy of one plugin source with one line changed, and fails unless exactly that line
# changed, so that a planted fault can never silently stop being planted.
#
#   plant.sh SOURCE OUTPUT LINE_TEXT REPLACEMENT     (LINE_TEXT: the whole line, spaces included)
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 SOURCE OUTPUT LINE_TEXT REPLACEMENT" >&2; exit 2; }
source=$1 output=$2 line=$3 replacement=$4
count=$(grep -cxF -- "$line" "$source" || true)
[[ $count -eq 1 ]] || { echo "plant: the line occurs $count times in $source, not once: $line" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
awk -v line="$line" -v replacement="$replacement" '$0 == line { print replacement; next } { print }' "$source" > "$output"
