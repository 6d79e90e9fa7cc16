#!/usr/bin/env bash
# Runs tests of the Wine suite from a copy of a staged game folder at another path, such as a
# folder named in another language, each in a process of its own (run-each.sh).
#
#   run-from-folder.sh [--locale LOCALE] SOURCE COPY FILTER COMMAND...
#
# COMMAND runs a Windows program (the emulator); the copy's launcher.exe is appended to it. With
# --locale, Wine starts in that locale (its code page follows it); a locale the system lacks is
# made beside the copy from the system's locale sources, and without them the run is skipped.
set -euo pipefail
readonly SKIPPED=77

locale=
if [[ ${1:-} == --locale ]]; then
  locale=$2
  shift 2
fi
[[ $# -ge 4 ]] || { echo "usage: $0 [--locale LOCALE] SOURCE COPY FILTER COMMAND..." >&2; exit 2; }
source=$1 copy=$2 filter=$3
shift 3

if [[ -n $locale ]]; then
  # `locale -a` spells the code set in lower case without the hyphen: ru_RU.utf8.
  spelled=$(sed -E 's/\.UTF-8$/.utf8/' <<<"$locale")
  if ! locale -a 2>/dev/null | grep -qx "$spelled"; then
    export LOCPATH=$copy.locales
    mkdir -p "$LOCPATH"
    language=${locale%%.*} charset=${locale#*.}
    localedef -i "$language" -f "$charset" "$LOCPATH/$locale" >/dev/null 2>&1 ||
      { echo "run-from-folder: cannot make the locale $locale (package locales); skipped"; exit $SKIPPED; }
  fi
  export LANG=$locale LC_ALL=$locale
fi

rm -rf "$copy"
mkdir -p "$(dirname "$copy")"
cp -a "$source" "$copy"
exec "$(dirname "$0")/run-each.sh" "$filter" "$@" "$copy/launcher.exe"
