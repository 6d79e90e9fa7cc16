#!/usr/bin/env bash
# A walk through the road of one inventory menu, for newcomers: builds the Windows DLL, installs the
# release package into a simulated player's game folder and runs it there under Wine, printing
# each step (menus, entries, settings, controller states, keyboard, scripts, co-save), then the log.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
if ! bash tools/build-windows.sh >build/demo-build.log 2>&1; then
  tail -n 40 build/demo-build.log >&2
  echo "demo: the Windows build failed (log: build/demo-build.log)" >&2
  exit 1
fi
exec bash tools/wine-run.sh --prefix build/windows/wine build/windows/wine-game-release/launcher.exe --demo
