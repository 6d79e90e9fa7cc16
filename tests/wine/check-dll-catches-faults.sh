#!/usr/bin/env bash
# Runs tools/check-dll.sh on a DLL that breaks its rules (no plugin exports, another export, an
# import that is no system DLL) and expects it to fail with a line for each.
#
#   check-dll-catches-faults.sh CHECK_DLL WINE_TESTS_DLL
set -uo pipefail

out=$("$1" "$2")
status=$?
echo "$out"
[[ $status -eq 1 ]] || { echo "expected exit status 1, got $status"; exit 1; }
for expected in "missing export SKSEPlugin_Query" "missing export SKSEPlugin_Load" "unexpected export RunTests" \
                "imports msvc_host.dll"; do
  grep -qF "$expected" <<<"$out" || { echo "expected a line with: $expected"; exit 1; }
done
