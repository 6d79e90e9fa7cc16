#!/usr/bin/env bash
# Runs tools/check-boundary.sh with a "Windows" object that defines none of the calls into plugin
# objects and expects it to fail, naming the calls.
#
#   check-boundary-catches-faults.sh CHECK_BOUNDARY NM NATIVE_OBJECT OTHER_OBJECT
set -uo pipefail

out=$("$1" "$2" "$3" "$4" 2>&1)
status=$?
echo "$out"
[[ $status -eq 1 ]] || { echo "expected exit status 1, got $status"; exit 1; }
for expected in "sim::boundary::InvokeFunctionHandler(GFxFunctionHandler*, GFxFunctionArgs*)" \
                "sim::boundary::NativeRun(" "sim::boundary::ObjectLoad("; do
  grep -qF "$expected" <<<"$out" || { echo "expected a line with: $expected"; exit 1; }
done
