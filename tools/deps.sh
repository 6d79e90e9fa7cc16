#!/usr/bin/env bash
# Installs the Debian packages that a command needs, when run as root; otherwise prints the one
# apt-get line that would. Each list holds what one kind of build or test needs on a Debian 12
# machine that has nothing else (one package a line, so lists merge cleanly).
#
#   tools/deps.sh LIST...       LIST: release, windows, native, fuzz, or all
#
#   release   tools/package.sh: the DLL and LuaJIT cross-built from Debian's source package, the archive
#   windows   tools/build-windows.sh and ctest --preset windows: the DLL's tests under Wine
#   native    the native tests, the sanitizer builds and the benchmarks
#   fuzz      tools/fuzz.sh: the libFuzzer targets
set -euo pipefail

release=(
  cmake
  ninja-build
  make
  # LuaJIT's build compiles its code generators for the build machine.
  gcc
  libc6-dev
  # Unpacks and patches Debian's LuaJIT source package.
  dpkg-dev
  patch
  xz-utils
  g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-x86-64-posix
  mingw-w64-tools
  binutils-mingw-w64-x86-64
  zip
  # tools/pex-write.py compiles the Papyrus script.
  python3
)
windows=(
  "${release[@]}"
  # The tests of the shipped scripts are configured in every build.
  luajit
  # The host's side in the MSVC ABI.
  clang
  lld
  llvm
  googletest
  wine
  wine64
  # The tests from a folder named in Cyrillic generate the Russian locale.
  locales
)
native=(
  g++
  cmake
  ninja-build
  pkg-config
  libluajit-5.1-dev
  luajit
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  python3
)
fuzz=(
  "${native[@]}"
  clang
  lld
  llvm
  libclang-rt-14-dev
)

wanted=()
[ $# -gt 0 ] || set -- all
for list in "$@"; do
  case "$list" in
    release) wanted+=("${release[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    native) wanted+=("${native[@]}") ;;
    fuzz) wanted+=("${fuzz[@]}") ;;
    all) wanted+=("${windows[@]}" "${fuzz[@]}") ;;
    *) echo "usage: $0 release|windows|native|fuzz|all..." >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Keep the list unique, in order.
readarray -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. As root, run:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$line
