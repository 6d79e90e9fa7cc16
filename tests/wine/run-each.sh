#!/usr/bin/env bash
# Runs each test of the Wine suite that matches a GoogleTest filter in a process of its own, the
# way the host loads the plugin once per game start.
#
#   run-each.sh FILTER COMMAND...      COMMAND runs the suite (the emulator and launcher.exe)
#
# Each process gets VEL_WINE_TEST_TIMEOUT seconds (default 60); one that takes longer is killed and
# counts as failed, so a hanging test never holds up the run.
set -uo pipefail
readonly limit=${VEL_WINE_TEST_TIMEOUT:-60}

[[ $# -ge 2 ]] || { echo "usage: $0 FILTER COMMAND..." >&2; exit 2; }
filter=$1
shift

listing=$(timeout -k 5 "$limit" "$@" --gtest_list_tests --gtest_filter="$filter") || { echo "run-each: cannot list the tests" >&2; exit 2; }
# Listing: "Suite." lines, then "  Test" lines (a parameterised one followed by "  # GetParam() ...").
mapfile -t tests < <(awk '/^[^ ]/ {suite = $1} /^  [^ ]/ {print suite $1}' <<<"${listing//$'\r'/}")
((${#tests[@]})) || { echo "run-each: no test matches $filter" >&2; exit 1; }

failed=()
for t in "${tests[@]}"; do
  timeout -k 5 "$limit" "$@" --gtest_filter="$t"
  status=$?
  ((status == 124 || status == 137)) && echo "run-each: $t did not end within $limit seconds"
  ((status == 0)) || failed+=("$t")
done
echo "run-each: ${#tests[@]} tests, each in its own process; ${#failed[@]} failed"
for t in "${failed[@]}"; do echo "  FAILED $t"; done
((${#failed[@]} == 0))
