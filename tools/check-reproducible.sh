#!/usr/bin/env bash
# Builds the release package twice, from two copies of the sources in two unrelated folders, and
# fails unless the two DLLs, compiled scripts, debug files and archives are the same byte for byte.
# The copies hold the repository's files as they are now (committed or not); both get the time of
# its last commit.
#
#   tools/check-reproducible.sh WORK_DIR      WORK_DIR is replaced
#
# LuaJIT's source package is taken from an earlier build's download when there is one
# (build/*/luajit-download), so the check needs no network then.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 WORK_DIR" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || echo 946684800)}
for download in "$repo"/build/*/luajit-download; do
  [[ -d $download ]] && export VEL_LUAJIT_DOWNLOADS=$download
done

# Two folders that share nothing but the root, of different depths and names. The second copy's
# files get another time and mode, and its build another umask and time zone: none of it may show.
copies=("$work/one/vellum-vr" "$work/two/a/much/longer/path/to/other-name")
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Files deleted from the working tree but still in the index are left out.
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) > "$work/files"
else
  (cd "$repo" && find . -path ./build -prune -o -path ./dist -prune -o -type f -print0) > "$work/files"
fi
for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  (cd "$repo" && tar --null -T "$work/files" -cf -) | tar -xf - -C "$copy"
done
find "${copies[1]}" -exec touch -h -d '2001-02-03 04:05:06' {} +
chmod -R g+w "${copies[1]}"

# Half the machine each, both at once.
jobs=$(( (${VEL_JOBS:-$(nproc)} + 1) / 2 ))
(cd "${copies[0]}" && umask 022 && TZ=UTC VEL_JOBS=$jobs bash tools/package.sh >"${copies[0]}.log" 2>&1) &
one=$!
(cd "${copies[1]}" && umask 002 && TZ=XYZ-5 VEL_JOBS=$jobs bash tools/package.sh >"${copies[1]}.log" 2>&1) &
two=$!
for build in "$one 0" "$two 1"; do
  read -r pid i <<<"$build"
  wait "$pid" || { tail -n 30 "${copies[$i]}.log"; echo "check-reproducible: the build in ${copies[$i]} failed"; exit 1; }
done

version=$(head -n 1 "$repo/VERSION")
failures=0
for file in build/release/plugin/Vellum-VR.dll build/release/package/Data/Scripts/VEL_PlayerInventoryHook.pex \
            "dist/Vellum-VR-$version.dll.debug" "dist/Vellum-VR-$version.zip"; do
  one=${copies[0]}/$file
  two=${copies[1]}/$file
  if cmp -s "$one" "$two"; then
    echo "check-reproducible: ${file##*/} is the same in both builds: $(sha256sum "$one" | cut -d ' ' -f 1)"
  else
    echo "check-reproducible: ${file##*/} differs between the builds in $(cmp -l "$one" "$two" 2>/dev/null | wc -l) bytes" \
         "(sizes $(stat -c %s "$one") and $(stat -c %s "$two"))"
    failures=$((failures + 1))
  fi
done
((failures == 0))
