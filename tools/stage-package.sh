#!/usr/bin/env bash
# Lays out the release package: the files a player unpacks into the game's Data folder, as the
# archive of tools/package.sh holds them. The Windows tests stage the same way into their game
# folders, so that they run the DLL as it ships.
#
#   tools/stage-package.sh DATA_DIR DLL LUAJIT_DIR
#
# DATA_DIR (a folder named Data; replaced) receives the tree; DLL is the built Vellum-VR.dll;
# LUAJIT_DIR is the cross-built LuaJIT (its COPYRIGHT). The licence notices of the MinGW-w64 runtime
# and of GCC's runtime come from the Debian packages of the cross compiler.
set -euo pipefail

die() { echo "stage-package: $*" >&2; exit 1; }

[[ $# -eq 3 ]] || die "usage: $0 DATA_DIR DLL LUAJIT_DIR"
stage=$1
dll=$2
luajit=$3
[[ ${stage%/} == */Data || ${stage%/} == Data ]] || die "the staging folder must be named Data: $stage"
[[ -f $dll ]] || die "no such DLL: $dll"

repo=$(cd "$(dirname "$0")/.." && pwd)
# What the DLL links statically, besides LuaJIT: the MinGW-w64 runtime (CRT and winpthreads, whose
# notices Debian's copyright file of mingw-w64 gathers) and GCC's libgcc and libstdc++.
readonly MINGW_NOTICE=/usr/share/doc/mingw-w64-common/copyright
readonly GCC_NOTICE=/usr/share/doc/gcc-mingw-w64-base/copyright
for notice in "$luajit/COPYRIGHT" "$MINGW_NOTICE" "$GCC_NOTICE"; do
  [[ -f $notice ]] || die "missing licence notice $notice"
done

rm -rf "$stage"
plugins=$stage/SKSE/Plugins
docs=$stage/Docs/Vellum-VR
mkdir -p "$plugins" "$stage/Scripts" "$stage/Source/Scripts" "$docs"

cp "$dll" "$plugins/Vellum-VR.dll"
cp -r "$repo/scripts/Vellum-VR" "$plugins/Vellum-VR"
cp "$repo/scripts/Vellum-VR.settings.lua" "$plugins/Vellum-VR.settings.lua"
# The compiled script the game loads before its natives can be bound, made from the source that
# ships beside it, with the time of the release.
psc=$repo/scripts/papyrus/VEL_PlayerInventoryHook.psc
cp "$psc" "$stage/Source/Scripts/"
python3 "$repo/tools/pex-write.py" --time "$(bash "$repo/tools/release-time.sh")" "$psc" \
  "$stage/Scripts/VEL_PlayerInventoryHook.pex" || die "cannot compile $psc"

cp "$repo/docs/players.md" "$docs/README.md"
cp "$repo/docs/troubleshooting.md" "$docs/troubleshooting.md"
cp "$repo/LICENSE" "$docs/LICENSE.txt"
cp "$luajit/COPYRIGHT" "$docs/LuaJIT-COPYRIGHT.txt"
cp "$MINGW_NOTICE" "$docs/MinGW-w64-COPYRIGHT.txt"
# The runtime library exception, as GCC's copyright file states it.
awk '/^GCC RUNTIME LIBRARY EXCEPTION$/ {on = 1} on {print} on && /requirements of the license of GCC\.$/ {exit}' \
  "$GCC_NOTICE" > "$docs/GCC-RUNTIME-EXCEPTION.txt"
grep -q 'Grant of Additional Permission' "$docs/GCC-RUNTIME-EXCEPTION.txt" &&
  tail -n 1 "$docs/GCC-RUNTIME-EXCEPTION.txt" | grep -q 'license of GCC\.$' ||
  die "no complete GCC Runtime Library Exception in $GCC_NOTICE"
cat > "$docs/THIRD-PARTY.txt" <<'EOF'
Vellum-VR.dll contains these libraries, linked into it statically. Their licence notices lie
beside this file.

- LuaJIT (MIT licence): LuaJIT-COPYRIGHT.txt.
- The MinGW-w64 runtime: its C runtime start-up and support code (Zope Public Licence 2.1, parts
  in the public domain or under the other licences listed there) and the winpthreads library
  (MIT licence; pthread.h under a BSD licence): MinGW-w64-COPYRIGHT.txt, the notices of the
  whole MinGW-w64 project as Debian ships them.
- GCC's runtime libraries libgcc and libstdc++ (GNU GPL version 3 with the GCC Runtime Library
  Exception, which lets programs compiled with GCC carry them under any terms):
  GCC-RUNTIME-EXCEPTION.txt.
EOF
