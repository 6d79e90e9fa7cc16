#!/usr/bin/env bash
# Builds the release package: an archive laid out relative to the game's Data folder, as mod
# managers install it. Output: dist/Vellum-VR-<version>.zip
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(head -n 1 VERSION)
bash tools/build-windows.sh
dll=build/windows/plugin/Vellum-VR.dll
bash tools/check-dll.sh "$dll"

stage=build/package/Data
rm -rf build/package
mkdir -p "$stage/SKSE/Plugins" "$stage/Source/Scripts" "$stage/Docs/Vellum-VR"
cp "$dll" "$stage/SKSE/Plugins/Vellum-VR.dll"
cp -r scripts/Vellum-VR "$stage/SKSE/Plugins/Vellum-VR"
cp scripts/Vellum-VR.settings.lua "$stage/SKSE/Plugins/Vellum-VR.settings.lua"
if compgen -G "scripts/papyrus/*.psc" >/dev/null; then cp scripts/papyrus/*.psc "$stage/Source/Scripts/"; fi
cp LICENSE "$stage/Docs/Vellum-VR/LICENSE.txt"
cp docs/players.md "$stage/Docs/Vellum-VR/README.md"
cp build/windows/luajit/COPYRIGHT "$stage/Docs/Vellum-VR/LuaJIT-COPYRIGHT.txt"
{
  echo "Vellum-VR.dll links these libraries statically; their licence notices follow."
  echo
  echo "- LuaJIT: see LuaJIT-COPYRIGHT.txt"
  echo "- The GCC runtime libraries (libgcc, libstdc++) and winpthreads of MinGW-w64: GCC Runtime Library"
  echo "  Exception and the MinGW-w64 runtime licence; no notice is required for the GCC runtime exception."
} > "$stage/Docs/Vellum-VR/THIRD-PARTY.txt"
if [ -f /usr/share/doc/mingw-w64-common/copyright ]; then
  cp /usr/share/doc/mingw-w64-common/copyright "$stage/Docs/Vellum-VR/MinGW-w64-COPYRIGHT.txt"
fi

mkdir -p dist
archive="dist/Vellum-VR-$version.zip"
rm -f "$archive"
(cd "$stage" && zip -qr "../../../$archive" .)
echo "$archive"
