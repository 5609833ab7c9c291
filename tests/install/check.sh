#!/usr/bin/env bash
# The installed library as its users see it: installs a build into a staging
# folder under a prefix other than the configured one, checks the files, then
# builds and runs a small C consumer out of tree through pkg-config and through
# find_package(zelvic).
#   tests/install/check.sh <build-dir> [C compiler]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
cc=${2:-cc}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage=$tmp/stage
prefix=/opt/zelvic
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
root=$stage$prefix

fail() { echo "install check: $*" >&2; exit 1; }
[ -f "$root/include/zelvic/ZELVICSDK.h" ] || fail "no include/zelvic/ZELVICSDK.h"
pc=$(find "$root" -name zelvic.pc) && [ -n "$pc" ] || fail "no zelvic.pc"
libdir=$(dirname "$(dirname "$pc")")
[ -f "$libdir/cmake/zelvic/zelvicConfig.cmake" ] && [ -f "$libdir/cmake/zelvic/zelvicConfigVersion.cmake" ] ||
  fail "no CMake package in $libdir/cmake/zelvic"
soname=$(objdump -p "$libdir/libzelvic.so" | awk '$1 == "SONAME" {print $2}')
[ -f "$libdir/$soname" ] && [ "$(readlink "$libdir/libzelvic.so")" = "$soname" ] ||
  fail "libzelvic.so does not lead to its SONAME $soname"
rules=$(find "$stage" -name 60-zelvic.rules) && [ -n "$rules" ] || fail "no udev rules"
case "$rules" in "$root"/*) fail "the udev rules went under the prefix: $rules" ;; esac

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
version=$(pkg-config --modversion zelvic)
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$tmp/consumer-pc" "$here/consumer.c" "-DEXPECTED_VERSION=\"$version\"" \
  $(pkg-config --cflags --libs zelvic) "-Wl,-rpath,$(pkg-config --variable=libdir zelvic)"
"$tmp/consumer-pc"

# find_package
cmake -S "$here" -B "$tmp/consumer-cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$root" >"$tmp/configure.log" ||
  { cat "$tmp/configure.log"; fail "find_package(zelvic) failed"; }
cmake --build "$tmp/consumer-cmake" >"$tmp/build.log" || { cat "$tmp/build.log"; fail "the consumer did not build"; }
"$tmp/consumer-cmake/consumer"
echo "install check: $prefix staged, consumer built and run through pkg-config and find_package"
