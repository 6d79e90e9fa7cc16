#!/usr/bin/env bash
# Runs tools/check-dll.sh on DLLs that break its rules and expects it to fail with a line for each:
# wine_tests.dll (no plugin exports, another export, an import that is no system DLL, no version
# resource), and a DLL built here with the plugin's exports but the version resource of another
# version and product.
#
#   check-dll-catches-faults.sh CHECK_DLL WINE_TESTS_DLL C_COMPILER RC_COMPILER WORK_DIR
set -uo pipefail

[[ $# -eq 5 ]] || { echo "usage: $0 CHECK_DLL WINE_TESTS_DLL C_COMPILER RC_COMPILER WORK_DIR" >&2; exit 2; }
check=$1
cc=$3
rc=$4
work=$5

# Runs the check on DLL and expects status 1 with each of the given lines.
expect_faults() {
  local dll=$1 out status expected
  shift
  out=$("$check" "$dll")
  status=$?
  echo "$out"
  [[ $status -eq 1 ]] || { echo "expected exit status 1 for $dll, got $status"; exit 1; }
  for expected in "$@"; do
    grep -qF "$expected" <<<"$out" || { echo "expected a line with: $expected"; exit 1; }
  done
}

expect_faults "$2" "missing export SKSEPlugin_Query" "missing export SKSEPlugin_Load" "unexpected export RunTests" \
              "imports msvc_host.dll" "no version resource"

rm -rf "$work"
mkdir -p "$work"
cat > "$work/plugin.c" <<'SOURCE'
__declspec(dllexport) int SKSEPlugin_Query(void) { return 0; }
__declspec(dllexport) int SKSEPlugin_Load(void) { return 0; }
SOURCE
cat > "$work/version.rc" <<'SOURCE'
1 VERSIONINFO
FILEVERSION 0,9,0,0
PRODUCTVERSION 1,0,0,0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileVersion", "0.9.0"
      VALUE "ProductName", "Another plugin"
      VALUE "LegalCopyright", "Copyright (c) 2026 Someone else"
    END
  END
END
SOURCE
"$rc" "$work/version.rc" -O coff -o "$work/version.o" || { echo "windres failed"; exit 1; }
"$cc" -shared -static "$work/plugin.c" "$work/version.o" -o "$work/other-version.dll" || { echo "the compiler failed"; exit 1; }
version=$(head -n 1 "$(dirname "$check")/../VERSION")
expect_faults "$work/other-version.dll" "FILEVERSION is not" "FileVersion is not \"$version\"" \
              "ProductVersion is not \"$version\"" "ProductName is not \"Vellum-VR\"" "OriginalFilename is not" \
              "LegalCopyright is not" "has no FileDescription"
"$check" "$work/other-version.dll" | grep -q "PRODUCTVERSION" && { echo "a right PRODUCTVERSION is reported"; exit 1; }
echo "check-dll-catches-faults: every fault is reported"
