#!/usr/bin/env bash
# Stages the release package as tools/package.sh does, archives it under the release name and
# checks the archive's listing with tools/check-package.sh; then checks that the check catches a
# package without a notice and a vellum/ module, with a stray file, and one under another name.
#
#   package-listing-test.sh TOOLS_DIR DLL LUAJIT_DIR WORK_DIR
set -uo pipefail

[[ $# -eq 4 ]] || { echo "usage: $0 TOOLS_DIR DLL LUAJIT_DIR WORK_DIR" >&2; exit 2; }
tools=$1
dll=$2
luajit=$3
work=$4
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

# The faults: a notice and a module gone, a stray file in the plugin folder, another name.
module=$(cd "$work/Data/SKSE/Plugins/Vellum-VR/vellum" && find . -name '*.lua' | sort | head -n 1)
module=SKSE/Plugins/Vellum-VR/vellum/${module#./}
rm "$work/Data/Docs/Vellum-VR/THIRD-PARTY.txt" "$work/Data/$module"
echo "return {}" > "$work/Data/SKSE/Plugins/Vellum-VR.user.settings.lua"
pack "$archive"
cp "$archive" "$work/Vellum-VR.zip"
for faulty in "$archive" "$work/Vellum-VR.zip"; do
  out=$(bash "$tools/check-package.sh" "$faulty" 2>&1)
  status=$?
  echo "$out"
  [[ $status -eq 1 ]] || { echo "expected exit status 1 for $faulty, got $status"; exit 1; }
  for expected in "missing Docs/Vellum-VR/THIRD-PARTY.txt" "missing $module" \
                  "unexpected SKSE/Plugins/Vellum-VR.user.settings.lua"; do
    grep -qF "$expected" <<<"$out" || { echo "expected a line with: $expected"; exit 1; }
  done
done
grep -qF "the name is not Vellum-VR-$version.zip" <<<"$out" || { echo "expected the wrong name to be caught"; exit 1; }
echo "package-listing: the staged package passes; the faults are caught"
