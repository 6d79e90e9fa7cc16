#!/usr/bin/env bash
# Prints the time the release's files carry, in Unix seconds: SOURCE_DATE_EPOCH, else the time of
# the repository's last commit, else 2000-01-01 (a source tree without its history). The archive's
# entries and the compiled script's header both take it, so one commit gives the same bytes.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
echo "${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || echo 946684800)}"
