#!/usr/bin/env bash
# Cross-builds Vellum-VR.dll (and the Windows tests) into build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh windows
bash tools/build-luajit-windows.sh build/windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${VEL_JOBS:-$(nproc)}"
