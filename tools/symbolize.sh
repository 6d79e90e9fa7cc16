#!/usr/bin/env bash
# Names the function, file and line of the plugin's addresses in a crash log, from the debug file
# that tools/package.sh leaves beside the release archive (Vellum-VR-<version>.dll.debug).
#
#   tools/symbolize.sh [--debug FILE] [--dll DLL] [ADDRESS...]
#   tools/symbolize.sh --check DLL DEBUG_FILE
#
# ADDRESS is a crash log's "Vellum-VR.dll+0x1A2B3" (a whole line will do) or a bare offset from the
# module's base ("0x1A2B3" or "1A2B3"), in hexadecimal either way. Without ADDRESS, every address
# of Vellum-VR.dll on standard input is named, so a whole crash log can be piped in. --debug
# defaults to dist/Vellum-VR-<version>.dll.debug of VERSION. --dll first checks that the debug file
# is the one of that DLL (the name and checksum the DLL links it by); --check does only that.
# Frames below the first of a stack trace are return addresses: they name the line of the call or
# the one after it.
set -euo pipefail

readonly CROSS=x86_64-w64-mingw32-
die() { echo "symbolize: $*" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Exit status 0 when DEBUG_FILE is the file DLL's .gnu_debuglink names, by name and CRC-32.
check_pair() {
  local dll=$1 debug=$2 link=$scratch/link name crc
  [[ -f $dll ]] || die "no such DLL: $dll"
  [[ -f $debug ]] || die "no such debug file: $debug"
  rm -f "$link"
  "${CROSS}objcopy" --dump-section .gnu_debuglink="$link" "$dll" "$scratch/copy" 2>/dev/null || true
  [[ -s $link ]] || { echo "symbolize: $dll links no debug file"; return 1; }
  # The section: the file name, zero-padded to four bytes, then the file's CRC-32, little-endian.
  name=$(tr -d '\0' < <(head -c "$(($(stat -c %s "$link") - 4))" "$link"))
  crc=$(tail -c 4 "$link" | od -An -tx4 | tr -d ' ')
  if [[ $name != "$(basename "$debug")" ]]; then
    echo "symbolize: $dll links the debug file $name, not $(basename "$debug")"
    return 1
  fi
  # gzip's trailer holds the CRC-32 of what it compressed, little-endian like the link's.
  if [[ $crc != "$(gzip -c "$debug" | tail -c 8 | od -An -tx4 -N4 | tr -d ' ')" ]]; then
    echo "symbolize: $debug is not the debug file of $dll (another build)"
    return 1
  fi
}

if [[ ${1:-} == --check ]]; then
  [[ $# -eq 3 ]] || die "usage: $0 --check DLL DEBUG_FILE"
  check_pair "$2" "$3"
  echo "symbolize: $3 is the debug file of $2"
  exit 0
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
debug=$repo/dist/Vellum-VR-$(head -n 1 "$repo/VERSION").dll.debug
dll=
while [[ $# -gt 0 ]]; do
  case $1 in
    --debug) [[ $# -ge 2 ]] || die "--debug needs a file"; debug=$2; shift 2 ;;
    --dll) [[ $# -ge 2 ]] || die "--dll needs a file"; dll=$2; shift 2 ;;
    --) shift; break ;;
    -*) die "unknown option $1" ;;
    *) break ;;
  esac
done
[[ -f $debug ]] || die "no debug file $debug (tools/package.sh leaves it in dist/; --debug names another)"
if [[ -n $dll ]]; then
  check_pair "$dll" "$debug" || exit 1
fi

# addr2line wants addresses in the image as linked: the image base plus the offset.
base=$("${CROSS}objdump" -p "$debug" | awk '$1 == "ImageBase" {print $2}')
[[ -n $base ]] || die "$debug has no image base: not a debug file of a Windows image"

# The offsets of the module named in LINE, or LINE itself as a bare offset when BARE is "bare".
offsets() {
  local line=$1
  if [[ $2 == bare && $line =~ ^[[:space:]]*(0[xX])?([0-9A-Fa-f]+)[[:space:]]*$ ]]; then
    echo "${BASH_REMATCH[2]}"
  else
    grep -oiE 'vellum-vr\.dll\+(0x)?[0-9a-f]+' <<<"$line" | sed -E 's/^[^+]*\+(0[xX])?//' || true
  fi
}

name() {
  local offset
  for offset in $(offsets "$1" "$2"); do
    printf 'Vellum-VR.dll+0x%X: ' "$((16#$offset))"
    "${CROSS}addr2line" -e "$debug" -f -C -i -p "$(printf '0x%x' $((16#$base + 16#$offset)))"
  done
}

if [[ $# -gt 0 ]]; then
  for argument in "$@"; do name "$argument" bare; done
else
  while IFS= read -r line; do name "$line" module; done
fi
