#!/usr/bin/env bash
# Stages the release package as tools/package.sh does, archives it under the release name and
# checks the archive's listing with tools/check-package.sh, and its compiled script with PEX_CHECK
# (vellum-pex-check) against the source in the archive; then checks that the check catches a
# package without a notice, a vellum/ module and the compiled script, with a stray file, and one under another name.
#
#   package-listing-test.sh TOOLS_DIR DLL LUAJIT_DIR WORK_DIR PEX_CHECK
set -uo pipefail

[[ $# -eq 5 ]] || { echo "usage: $0 TOOLS_DIR DLL LUAJIT_DIR WORK_DIR PEX_CHECK" >&2; exit 2; }
tools=$1
dll=$2
luajit=$3
work=$4
pex_check=$5
version=$(head -n 1 "$tools/../VERSION")
archive=$work/Vellum-VR-$version.zip

# Archives WORK_DIR/Data into the given file, as package.sh does.
pack() {
  bash "$tools/make-archive.sh" "$work/Data" "$1"
}

rm -rf "$work"
mkdir -p "$work"
bash "$tools/stage-package.sh" "$work/Data" "$dll" "$luajit" || { echo "staging failed"; exit 1; }
pack "$archive"
bash "$tools/check-package.sh" "$archive" || { echo "the staged package fails its check"; exit 1; }
zip -sf "$archive"

# The compiled script and its source as the archive holds them.
mkdir -p "$work/unpacked"
python3 - "$archive" "$work/unpacked" <<'EOF' || { echo "the archive lacks the compiled script or its source"; exit 1; }
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for name in ("Scripts/VEL_PlayerInventoryHook.pex", "Source/Scripts/VEL_PlayerInventoryHook.psc"):
        archive.extract(name, sys.argv[2])
EOF
"$pex_check" "$work/unpacked/Scripts/VEL_PlayerInventoryHook.pex" \
  "$work/unpacked/Source/Scripts/VEL_PlayerInventoryHook.psc" || { echo "the archive's compiled script fails its check"; exit 1; }

# The faults: a notice, a module and the compiled script gone, a stray file in the plugin folder, another name.
module=$(cd "$work/Data/SKSE/Plugins/Vellum-VR/vellum" && find . -name '*.lua' | sort | head -n 1)
module=SKSE/Plugins/Vellum-VR/vellum/${module#./}
rm "$work/Data/Docs/Vellum-VR/THIRD-PARTY.txt" "$work/Data/$module" "$work/Data/Scripts/VEL_PlayerInventoryHook.pex"
echo "return {}" > "$work/Data/SKSE/Plugins/Vellum-VR.user.settings.lua"
pack "$archive"
cp "$archive" "$work/Vellum-VR.zip"
for faulty in "$archive" "$work/Vellum-VR.zip"; do
  out=$(bash "$tools/check-package.sh" "$faulty" 2>&1)
  status=$?
  echo "$out"
  [[ $status -eq 1 ]] || { echo "expected exit status 1 for $faulty, got $status"; exit 1; }
  for expected in "missing Docs/Vellum-VR/THIRD-PARTY.txt" "missing $module" "missing Scripts/VEL_PlayerInventoryHook.pex" \
                  "unexpected SKSE/Plugins/Vellum-VR.user.settings.lua"; do
    grep -qF "$expected" <<<"$out" || { echo "expected a line with: $expected"; exit 1; }
  done
done
grep -qF "the name is not Vellum-VR-$version.zip" <<<"$out" || { echo "expected the wrong name to be caught"; exit 1; }
echo "package-listing: the staged package passes; the faults are caught"
