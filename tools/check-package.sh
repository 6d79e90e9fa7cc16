#!/usr/bin/env bash
# Checks a release archive's listing: its name carries the version of VERSION, and it holds exactly
# the files a player's Data folder gets (the DLL, every shipped script, the default settings, the
# compiled Papyrus script and its source, the players' readme and troubleshooting page, the licence
# and the notices of the linked libraries) and nothing else.
#
#   tools/check-package.sh ARCHIVE      exit status 0 when every check passes; each failure is printed
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 ARCHIVE" >&2; exit 2; }
archive=$1
[[ -f $archive ]] || { echo "check-package: no such file: $archive" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
version=$(head -n 1 "$repo/VERSION")

failures=0
fail() { echo "check-package: $archive: $*"; failures=$((failures + 1)); }

[[ $(basename "$archive") == "Vellum-VR-$version.zip" ]] || fail "the name is not Vellum-VR-$version.zip"

# `zip -sf` lists the entries between its heading and its total, indented; folders end in '/'.
listing=$(zip -sf "$archive") || { echo "check-package: zip cannot list $archive" >&2; exit 2; }
mapfile -t entries < <(sed -n 's/^  //p' <<<"$listing" | grep -v '/$' | sort)

expected=(
  Docs/Vellum-VR/GCC-RUNTIME-EXCEPTION.txt
  Docs/Vellum-VR/LICENSE.txt
  Docs/Vellum-VR/LuaJIT-COPYRIGHT.txt
  Docs/Vellum-VR/MinGW-w64-COPYRIGHT.txt
  Docs/Vellum-VR/README.md
  Docs/Vellum-VR/THIRD-PARTY.txt
  Docs/Vellum-VR/troubleshooting.md
  SKSE/Plugins/Vellum-VR.dll
  SKSE/Plugins/Vellum-VR.settings.lua
  Scripts/VEL_PlayerInventoryHook.pex
  Source/Scripts/VEL_PlayerInventoryHook.psc
)
# Every script of the repository's script folder, the vellum/ modules among them.
while IFS= read -r script; do
  expected+=("SKSE/Plugins/$script")
done < <(cd "$repo/scripts" && find Vellum-VR -type f)
mapfile -t expected < <(printf '%s\n' "${expected[@]}" | sort)

for name in "${expected[@]}"; do
  printf '%s\n' "${entries[@]}" | grep -qxF "$name" || fail "missing $name"
done
for name in "${entries[@]}"; do
  printf '%s\n' "${expected[@]}" | grep -qxF "$name" || fail "unexpected $name"
done
printf '%s\n' "${entries[@]}" | grep -q '^SKSE/Plugins/Vellum-VR/vellum/' || fail "no scripts in SKSE/Plugins/Vellum-VR/vellum/"

if ((failures)); then
  exit 1
fi
echo "check-package: $archive: ${#entries[@]} files, as a player's Data folder gets them"
