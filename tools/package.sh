#!/usr/bin/env bash
# Builds the release package: an archive laid out relative to the game's Data folder, as mod
# managers install it, and beside it, outside the archive, the debug information of exactly the DLL
# in it (for tools/symbolize.sh). The same commit gives the same bytes in any folder, on any Debian 12
# machine with the same packages.
# Output: dist/Vellum-VR-<version>.zip, its SHA-256 (printed, and in .zip.sha256), and
# dist/Vellum-VR-<version>.dll.debug
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(head -n 1 VERSION)
bash tools/deps.sh release
cmake --preset release >/dev/null
cmake --build --preset release -j "${VEL_JOBS:-$(nproc)}"
dll=build/release/plugin/Vellum-VR.dll
debug=build/release/plugin/Vellum-VR-$version.dll.debug
bash tools/check-dll.sh "$dll"
bash tools/symbolize.sh --check "$dll" "$debug"

stage=build/release/package/Data
bash tools/stage-package.sh "$stage" "$dll" build/release/luajit
archive=dist/Vellum-VR-$version.zip
bash tools/make-archive.sh "$stage" "$archive"
bash tools/check-package.sh "$archive"
cp "$debug" dist/
(cd dist && sha256sum "${archive##*/}" > "${archive##*/}.sha256")

echo
echo "$archive"
echo "SHA-256: $(cut -d ' ' -f 1 "$archive.sha256")"
echo "dist/${debug##*/} (the DLL's debug information; publish it beside the archive, not in it)"
