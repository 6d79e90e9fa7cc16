#!/usr/bin/env bash
# Cross-builds LuaJIT as a static Windows x64 library from Debian's source package, into
# BUILD_DIR/luajit/{include,lib,COPYRIGHT}. The version is the one of Debian's native
# libluajit-5.1-dev, so the Linux tests and the DLL run the same runtime.
#
# The machine's apt configuration is left alone: source entries are derived from its own binary
# entries into BUILD_DIR/apt and used through apt's -o options only.
#
# The library carries debug information (it goes into the DLL's debug file) with file names under
# /luajit/ instead of the build folder, so the DLL is the same whichever folder it is built in.
# VEL_LUAJIT_DOWNLOADS may name a folder that already holds the source package's files (another
# build's luajit-download/); they are taken from there instead of from Debian's archive.
#
# LuaJIT's Windows build unwinds Lua errors on its own (its Makefile picks internal unwinding for
# MinGW's objects), so a Lua error must never cross a C++ frame with a destructor; the plugin keeps
# every call that can raise inside a protected call.
set -euo pipefail

readonly VERSION="2.1.0~beta3+git20220320+dfsg-4.1+deb12u1"
readonly CROSS=x86_64-w64-mingw32-
readonly HEADERS=(lua.h lualib.h lauxlib.h luaconf.h luajit.h lua.hpp)
# Changes with the way the library is built, so that a build folder of an older recipe rebuilds it.
readonly RECIPE="$VERSION, debug information, no build folder"

die() { echo "build-luajit-windows: $*" >&2; exit 1; }

[[ $# -eq 1 ]] || die "usage: $0 BUILD_DIR"
mkdir -p "$1"
BUILD=$(cd "$1" && pwd)
OUT=$BUILD/luajit
WORK=$BUILD/luajit-src
DOWNLOAD=$BUILD/luajit-download
APT=$BUILD/apt
STAMP=$OUT/.version

if [[ -f $STAMP && $(cat "$STAMP") == "$RECIPE" && -f $OUT/lib/libluajit.a && -f $OUT/COPYRIGHT ]]; then
  echo "build-luajit-windows: LuaJIT $VERSION already built in $OUT"
  exit 0
fi

command -v ${CROSS}gcc >/dev/null || die "${CROSS}gcc not found (package gcc-mingw-w64-x86-64-posix)"
native=$(dpkg-query -W -f='${Version}' libluajit-5.1-dev 2>/dev/null || true)
if [[ -n $native && $native != "$VERSION" ]]; then
  die "the native libluajit-5.1-dev is $native but this script is pinned to $VERSION; update VERSION after checking the new release"
fi

# The source package's files for VERSION, in FOLDER: whether they are all there.
have_sources() {
  compgen -G "$1/luajit_*.orig.tar.*" >/dev/null && compgen -G "$1/luajit_${VERSION#*:}.debian.tar.*" >/dev/null
}

if ! have_sources "$DOWNLOAD" && [[ -n ${VEL_LUAJIT_DOWNLOADS:-} ]] && have_sources "$VEL_LUAJIT_DOWNLOADS"; then
  rm -rf "$DOWNLOAD"
  mkdir -p "$DOWNLOAD"
  cp "$VEL_LUAJIT_DOWNLOADS"/luajit_* "$DOWNLOAD/"
fi
if ! have_sources "$DOWNLOAD"; then
  # Source entries, derived from the machine's binary entries.
  rm -rf "$APT"
  mkdir -p "$APT/parts" "$APT/lists/partial" "$APT/cache/archives/partial"
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    # deb822: every stanza that carries binary packages gets source packages instead.
    sed -E 's/^(Types:).*\<deb\>.*$/\1 deb-src/' "$f" > "$APT/parts/${f##*/}"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    # One-line format: "deb [options] uri suite components" becomes "deb-src ...".
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" > "$APT/parts/${f##*/}"
  done
  shopt -u nullglob
  compgen -G "$APT/parts/*" >/dev/null || die "no apt sources found under /etc/apt"

  APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT/parts"
            -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache")
  echo "build-luajit-windows: reading the source indexes"
  apt-get "${APT_OPTS[@]}" -qq update || echo "build-luajit-windows: warning: some source indexes failed to update" >&2

  offered=$(apt-cache "${APT_OPTS[@]}" showsrc luajit 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  if ! grep -qxF "$VERSION" <<<"$offered"; then
    die "Debian's archive does not offer luajit $VERSION (offered: ${offered:-none}). Pin the offered
version here only together with a matching native libluajit-5.1-dev."
  fi
  rm -rf "$DOWNLOAD"
  mkdir -p "$DOWNLOAD"
  (cd "$DOWNLOAD" && apt-get "${APT_OPTS[@]}" -o APT::Sandbox::User=root -qq source --download-only "luajit=$VERSION") ||
    die "apt-get source luajit=$VERSION failed"
fi

# --- unpack and patch ------------------------------------------------------------------------------
rm -rf "$WORK"
mkdir -p "$WORK"
orig=( "$DOWNLOAD"/luajit_*.orig.tar.* )
[[ -f ${orig[0]} ]] || die "no .orig tarball among the downloaded files"
mkdir -p "$WORK/src"
tar -xf "${orig[0]}" -C "$WORK/src"
# Debian's own patches (security fixes among them) make it the same runtime as the native package.
debian=( "$DOWNLOAD"/luajit_*.debian.tar.* )
[[ -f ${debian[0]} ]] || die "no .debian tarball among the downloaded files"
tar -xf "${debian[0]}" -C "$WORK/src"
while read -r p _; do
  [[ -z $p || $p == \#* ]] && continue
  patch -d "$WORK/src" -p1 -s --no-backup-if-mismatch < "$WORK/src/debian/patches/$p" || die "Debian patch $p failed"
done < "$WORK/src/debian/patches/series"

# --- build and install ----------------------------------------------------------------------------
echo "build-luajit-windows: building"
make -C "$WORK/src" -j"$(nproc)" -s HOST_CC=gcc CROSS=$CROSS TARGET_SYS=Windows BUILDMODE=static \
  CCDEBUG=-g CFLAGS="-ffile-prefix-map=$WORK/src=/luajit" \
  > "$WORK/make.log" 2>&1 || { tail -n 40 "$WORK/make.log" >&2; die "make failed (log: $WORK/make.log)"; }

rm -rf "$OUT"
mkdir -p "$OUT/include" "$OUT/lib"
for h in "${HEADERS[@]}"; do cp "$WORK/src/src/$h" "$OUT/include/"; done
cp "$WORK/src/src/libluajit.a" "$OUT/lib/"
cp "$WORK/src/COPYRIGHT" "$OUT/COPYRIGHT"
# The interpreter is kept for a check of the runtime under Wine.
cp "$WORK/src/src/luajit.exe" "$OUT/luajit.exe"
echo "$RECIPE" > "$STAMP"
echo "build-luajit-windows: LuaJIT $VERSION installed in $OUT"
