#!/usr/bin/env bash
# Archives a staged Data folder so that the same files give the same bytes: the files in the byte
# order of their names, each with one time and one mode, no owners or other extra fields, no folder
# entries. The time is that of tools/release-time.sh: SOURCE_DATE_EPOCH, else the time of the
# repository's last commit.
#
#   tools/make-archive.sh DATA_DIR ARCHIVE      the files of DATA_DIR get that time and mode; ARCHIVE is replaced
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 DATA_DIR ARCHIVE" >&2; exit 2; }
stage=$1
mkdir -p "$(dirname "$2")"
archive=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

epoch=$(bash "$(dirname "$0")/release-time.sh")
# Zip keeps local times: in UTC they are the same everywhere.
export TZ=UTC
find "$stage" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$stage" -exec touch -h -d "@$epoch" {} +
rm -f "$archive"
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | zip -q -X -D "$archive" -@)
