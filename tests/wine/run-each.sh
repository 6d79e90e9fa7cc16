#!/usr/bin/env bash
# Runs each test of the Wine suite that matches a GoogleTest filter in a process of its own, the
# way the host loads the plugin once per game start.
#
#   run-each.sh FILTER COMMAND...      COMMAND runs the suite (the emulator and launcher.exe)
set -uo pipefail

[[ $# -ge 2 ]] || { echo "usage: $0 FILTER COMMAND..." >&2; exit 2; }
filter=$1
shift

listing=$("$@" --gtest_list_tests --gtest_filter="$filter") || { echo "run-each: cannot list the tests" >&2; exit 2; }
# Listing: "Suite." lines, then "  Test" lines (a parameterised one followed by "  # GetParam() ...").
mapfile -t tests < <(awk '/^[^ ]/ {suite = $1} /^  [^ ]/ {print suite $1}' <<<"${listing//$'\r'/}")
((${#tests[@]})) || { echo "run-each: no test matches $filter" >&2; exit 1; }

failed=()
for t in "${tests[@]}"; do
  "$@" --gtest_filter="$t" || failed+=("$t")
done
echo "run-each: ${#tests[@]} tests, each in its own process; ${#failed[@]} failed"
for t in "${failed[@]}"; do echo "  FAILED $t"; done
((${#failed[@]} == 0))
