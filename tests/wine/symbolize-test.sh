#!/usr/bin/env bash
# Names the entry points of the shipped DLL from crash-log offsets with tools/symbolize.sh: the
# offsets are read from the DLL's own export table, so they are what a crash log would show for a
# fault at the start of SKSEPlugin_Load or SKSEPlugin_Query. Then checks that a debug file of
# another build and a DLL that links none are refused.
#
#   symbolize-test.sh SYMBOLIZE DLL DEBUG_FILE WORK_DIR
set -uo pipefail

[[ $# -eq 4 ]] || { echo "usage: $0 SYMBOLIZE DLL DEBUG_FILE WORK_DIR" >&2; exit 2; }
symbolize=$1
dll=$2
debug=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
fail() { echo "symbolize-test: $*"; exit 1; }

# The export's offset from the module's base, from the DLL's export address table.
offset_of() {
  x86_64-w64-mingw32-objdump -p "$dll" | awk -v name="$1" '
    /^Export Address Table -- Ordinal Base/ { base = $NF; table = 1; next }
    table && /^\t\[/ { gsub(/[][+]/, " "); rva[$3 + 0] = $4 }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; table = 0; next }
    names && $0 ~ "\\] " name "$" { gsub(/[][]/, " "); ordinal = $1 }
    END { if (ordinal != "") print rva[ordinal + base] }'
}
load=$(offset_of SKSEPlugin_Load)
query=$(offset_of SKSEPlugin_Query)
[[ -n $load && -n $query && $load != "$query" ]] || fail "no offsets for the exports (Load '$load', Query '$query')"
echo "SKSEPlugin_Load at +0x$load, SKSEPlugin_Query at +0x$query"

bash "$symbolize" --check "$dll" "$debug" || fail "the shipped DLL's own debug file is refused"

# Each form a maintainer may paste: a crash logger's frame, a bare offset with and without 0x.
cases=(
  "Vellum-VR.dll+0x$load|SKSEPlugin_Load"
  "0x$query|SKSEPlugin_Query"
  "$load|SKSEPlugin_Load"
)
for case in "${cases[@]}"; do
  input=${case%|*}
  function=${case#*|}
  out=$(bash "$symbolize" --debug "$debug" --dll "$dll" "$input") || fail "symbolize failed on $input"
  echo "$out"
  grep -qE "^Vellum-VR\.dll\+0x[0-9A-F]+: $function at /vellum-vr/plugin/entry/plugin\.cpp:[0-9]+$" <<<"$out" ||
    fail "$input is not named $function in plugin/entry/plugin.cpp with a line"
done

# A crash log on standard input: every frame of the DLL, in order, and nothing for other modules'.
log=$(printf '%s\n' "Exception at SkyrimVR.exe+0x0050A0F3" "  [0] 0x7FF6 vellum-vr.dll+$(printf '%08x' "0x$query")" \
  "  [1] 0x7FF7 KERNEL32.DLL+0x17614" "  [2] 0x7FF8 Vellum-VR.dll+0x${load^^} mov rax")
out=$(bash "$symbolize" --debug "$debug" <<<"$log") || fail "symbolize failed on a crash log"
echo "$out"
[[ $(grep -c '^Vellum-VR' <<<"$out") -eq 2 ]] || fail "expected two frames of the DLL named"
grep -q '^Vellum-VR.*SKSEPlugin_Query at' <<<"$(head -n 1 <<<"$out")" || fail "the first frame is not SKSEPlugin_Query"
grep -q '^Vellum-VR.*SKSEPlugin_Load at' <<<"$(tail -n 1 <<<"$out")" || fail "the last frame is not SKSEPlugin_Load"

# A debug file of another build (one byte changed) under the linked name, and a DLL without a link.
mkdir -p "$work/other"
other=$work/other/$(basename "$debug")
cp "$debug" "$other"
printf '\x01' | dd of="$other" bs=1 seek=$(($(stat -c %s "$other") - 1)) conv=notrunc status=none
out=$(bash "$symbolize" --check "$dll" "$other")
[[ $? -eq 1 ]] || fail "a changed debug file is accepted"
grep -qF "is not the debug file of" <<<"$out" || fail "no reason given for the changed debug file: $out"
x86_64-w64-mingw32-objcopy --remove-section .gnu_debuglink "$dll" "$work/unlinked.dll"
out=$(bash "$symbolize" --check "$work/unlinked.dll" "$debug")
[[ $? -eq 1 ]] || fail "a DLL that links no debug file is accepted"
grep -qF "links no debug file" <<<"$out" || fail "no reason given for the DLL without a link: $out"
echo "symbolize-test: the exports are named from their offsets; foreign pairs are refused"
