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
bash tools/stage-package.sh "$stage" "$dll" build/windows/luajit

mkdir -p dist
archive="dist/Vellum-VR-$version.zip"
rm -f "$archive"
(cd "$stage" && zip -qrX "../../../$archive" .)
bash tools/check-package.sh "$archive"
echo "$archive"
