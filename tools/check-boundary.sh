#!/usr/bin/env bash
# Fails when a call of the simulated host into plugin objects (namespace sim::boundary) that the
# native build defines has no definition in the Windows build, so no call quietly falls back to
# the native slot numbers or stays unlinked until a test first needs it.
#
#   tools/check-boundary.sh NM NATIVE_OBJECT WINDOWS_OBJECT     NM lists the symbols of both objects
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: $0 NM NATIVE_OBJECT WINDOWS_OBJECT" >&2; exit 2; }
nm=$1

# The functions an object defines in sim::boundary, by mangled name (the name and the parameters).
defined() { "$nm" --defined-only --extern-only "$1" | awk '$3 ~ /^_ZN3sim8boundary/ {print $3}' | sort -u; }

native=$(defined "$2")
[[ -n $native ]] || { echo "check-boundary: $2 defines no sim::boundary function" >&2; exit 2; }
missing=$(comm -23 <(echo "$native") <(defined "$3"))
if [[ -n $missing ]]; then
  echo "check-boundary: these calls into plugin objects have no Windows definition in ${3##*/}:" >&2
  while read -r name; do echo "  $(c++filt "$name")" >&2; done <<<"$missing"
  exit 1
fi
echo "check-boundary: all $(wc -l <<<"$native") calls into plugin objects have a Windows definition"
