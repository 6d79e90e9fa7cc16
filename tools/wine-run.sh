#!/usr/bin/env bash
# Runs a Windows x64 program under Wine in a private prefix and passes its exit code through.
#
#   tools/wine-run.sh --prefix DIR PROGRAM [ARGS...]     (or WINEPREFIX=DIR tools/wine-run.sh PROGRAM ...)
#
# The prefix is created on first use. One wineserver stays up between programs (each later start is
# then much faster) and goes away on its own some minutes after the last program ends.
set -euo pipefail

die() { echo "wine-run: $*" >&2; exit 125; }

if [[ ${1:-} == --prefix ]]; then
  [[ $# -ge 2 ]] || die "--prefix needs a folder"
  WINEPREFIX=$2
  shift 2
fi
[[ -n ${WINEPREFIX:-} ]] || die "usage: $0 --prefix DIR PROGRAM [ARGS...]"
[[ $# -ge 1 ]] || die "no program given"
mkdir -p "$WINEPREFIX"
WINEPREFIX=$(cd "$WINEPREFIX" && pwd)

WINE64=/usr/lib/wine/wine64
[[ -x $WINE64 ]] || WINE64=$(command -v wine64) || die "wine64 not found (packages wine wine64)"
WINESERVER=/usr/lib/wine/wineserver64
[[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver) || die "wineserver not found"

export WINEPREFIX WINELOADER=$WINE64 WINESERVER
export WINEDEBUG=-all
# No desktop menu entries, no offer to install .NET or the HTML engine.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
# Wine links the user's Documents and other shell folders to $HOME; a home inside the prefix keeps
# everything a program writes there (logs included) in the build folder.
export HOME=$WINEPREFIX/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR
mkdir -p "$HOME"

# Seconds the server outlives its last program.
readonly LINGER=${VEL_WINESERVER_LINGER:-300}

# Parallel test runs share the prefix: one of them creates it, the others wait.
exec 9>"$WINEPREFIX.lock"
flock 9
if [[ ! -f $WINEPREFIX/.created ]]; then
  echo "wine-run: creating the Wine prefix $WINEPREFIX" >&2
  "$WINE64" wineboot -i >/dev/null 2>&1 || die "wineboot -i failed in $WINEPREFIX"
  # The server writes the registry to the prefix when it ends; wait for that before calling the
  # prefix complete.
  "$WINESERVER" -w
  touch "$WINEPREFIX/.created"
fi
# Starts the lingering server, or fails harmlessly when one is already running. A new server's
# first program also starts Wine's background services, which outlive it and keep its standard
# streams open; a first program of our own with /dev/null streams keeps them off the caller's
# (ctest waits for its pipes to close).
if "$WINESERVER" -p"$LINGER" >/dev/null 2>&1; then
  "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || die "Wine does not start in $WINEPREFIX"
fi
flock -u 9
exec 9>&-

# Wine's background services take their standard error from the program that happens to start them,
# and a new server's first program is not always ours. Whoever reads our standard error through a
# pipe (ctest, a command substitution) would then wait for the services to end, minutes after the
# program. So a pipe or a file never reaches the program: its standard error goes to a file of its
# own and is copied out when it ends (or is stopped). A terminal is handed over as it is.
[[ -t 2 ]] && exec "$WINE64" "$@"
errors=$(mktemp "$WINEPREFIX.stderr.XXXXXX")
show_errors() { cat "$errors" >&2; rm -f "$errors"; }
trap 'show_errors; exit 143' TERM
trap 'show_errors; exit 130' INT
status=0
"$WINE64" "$@" 2>"$errors" || status=$?
show_errors
exit "$status"
