#!/usr/bin/env bash
# Installs the Debian packages a build needs, when run as root; otherwise prints the one apt-get
# line that would. Usage: tools/deps.sh native|windows|all
set -euo pipefail

native=(g++ cmake ninja-build pkg-config libluajit-5.1-dev luajit libgtest-dev libgmock-dev libbenchmark-dev
        clang lld llvm libclang-rt-14-dev python3)
windows=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
         wine wine64 clang lld llvm dpkg-dev zip googletest locales)

case "${1:-all}" in
  native) wanted=("${native[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  all) wanted=("${native[@]}" "${windows[@]}") ;;
  *) echo "usage: $0 native|windows|all" >&2; exit 2 ;;
esac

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
