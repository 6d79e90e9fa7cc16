#!/usr/bin/env bash
# Checks the plugin DLL as the host and Windows will see it: a Windows x64 image that exports
# exactly SKSEPlugin_Query and SKSEPlugin_Load under those plain names, imports nothing but
# system DLLs and openvr_api.dll (in particular no MinGW runtime DLL, which no game folder has),
# and carries the version resource that file properties, crash loggers and mod managers show: the
# version of VERSION, the product's name, a description and the copyright line of LICENSE.
#
#   tools/check-dll.sh DLL      exit status 0 when every check passes; each failure is printed
set -euo pipefail

readonly OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}
readonly WINDRES=${WINDRES:-x86_64-w64-mingw32-windres}
readonly EXPECTED_EXPORTS=(SKSEPlugin_Load SKSEPlugin_Query)
# DLLs every Windows installation has (lower case), and the one the game ships beside itself.
readonly ALLOWED_IMPORTS='^(kernel32|user32|gdi32|shell32|advapi32|ole32|oleaut32|shlwapi|version|ws2_32|bcrypt|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|openvr_api)\.dll$'

[[ $# -eq 1 ]] || { echo "usage: $0 DLL" >&2; exit 2; }
dll=$1
[[ -f $dll ]] || { echo "check-dll: no such file: $dll" >&2; exit 2; }
dump=$("$OBJDUMP" -p "$dll") || { echo "check-dll: $OBJDUMP cannot read $dll" >&2; exit 2; }

failures=0
fail() { echo "check-dll: $dll: $*"; failures=$((failures + 1)); }

grep -q 'file format pei-x86-64' <<<"$dump" || fail "not a Windows x64 image"

# The export name table: lines "[   0] Name" after its heading, up to the next blank line.
mapfile -t exports < <(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' <<<"$dump" | sort)
for name in "${EXPECTED_EXPORTS[@]}"; do
  printf '%s\n' "${exports[@]}" | grep -qxF "$name" || fail "missing export $name"
done
for name in "${exports[@]}"; do
  printf '%s\n' "${EXPECTED_EXPORTS[@]}" | grep -qxF "$name" || fail "unexpected export $name (decorated or extra)"
done

mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump")
for name in "${imports[@]}"; do
  lower=${name,,}
  [[ $lower =~ $ALLOWED_IMPORTS ]] || fail "imports $name, which is neither a system DLL nor openvr_api.dll"
done

# The version resource, as windres writes it back as a resource script.
repo=$(cd "$(dirname "$0")/.." && pwd)
version=$(head -n 1 "$repo/VERSION")
copyright=$(grep -m 1 '^Copyright ' "$repo/LICENSE")
resources=$("$WINDRES" -i "$dll" -O rc 2>/dev/null) || resources=
value() { sed -n "s/^[[:space:]]*VALUE \"$1\", \"\(.*\)\"[[:space:]]*$/\1/p" <<<"$resources"; }
if ! grep -q '^1 VERSIONINFO' <<<"$resources"; then
  fail "no version resource"
else
  IFS=. read -r major minor patch _ <<<"$version"
  numbers="$major, $minor, ${patch:-0}, 0"
  for field in FILEVERSION PRODUCTVERSION; do
    grep -qxE "[[:space:]]*$field $numbers" <<<"$resources" || fail "the version resource's $field is not $numbers"
  done
  for expected in "FileVersion=$version" "ProductVersion=$version" "ProductName=Vellum-VR" \
                  "OriginalFilename=Vellum-VR.dll" "LegalCopyright=$copyright"; do
    field=${expected%%=*}
    [[ $(value "$field") == "${expected#*=}" ]] || fail "the version resource's $field is not \"${expected#*=}\""
  done
  [[ -n $(value FileDescription) ]] || fail "the version resource has no FileDescription"
fi

if ((failures)); then
  exit 1
fi
echo "check-dll: $dll: exports ${exports[*]}; imports ${imports[*]}; version $version"
