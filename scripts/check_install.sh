#!/usr/bin/env bash
# Installs the library from a configured build tree into a temporary prefix and uses it from
# outside, as a new user would: both examples built with find_package(neurons) and run, the C one
# also built with pkg-config alone; then checks that a parent project adding this source tree gets
# the neurons::neurons target (and a working xor_c through it) and none of our programs, tests or
# run/ folder.
# Usage: scripts/check_install.sh [build tree, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
fail() { echo "check_install: $*" >&2; exit 1; }
# Runs a build step with its output kept back, shown only when it fails.
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; fail "failed: $*"; }; }

echo "-- installing $build into a temporary prefix"
# The prefix is given in a roundabout spelling; what is installed must name it plainly.
quiet cmake --install "$build" --prefix "$work/unused/..//prefix/"
libdir=$(dirname "$(find "$prefix" -name 'libneurons.so.*.*.*' -print -quit)")
[ -f "$libdir/libneurons.so.0.1.0" ] || fail "libneurons.so.0.1.0 not installed"
[ -L "$libdir/libneurons.so.0" ] && [ -L "$libdir/libneurons.so" ] || fail "soname links missing"
readelf -d "$libdir/libneurons.so.0.1.0" | grep -q 'SONAME.*\[libneurons\.so\.0\]' ||
  fail "the library's soname is not libneurons.so.0"
[ -f "$prefix/include/neurons/version.h" ] || fail "the generated version header is not installed"
diff <(cd neurons/include && find . -name '*.h' | sort) \
     <(cd "$prefix/include" && find . -name '*.h' ! -path ./neurons/version.h | sort) ||
  fail "the installed headers differ from the public headers (< missing, > extra)"
[ ! -e "$prefix/bin" ] && ! ls "$libdir"/libveritron* >/dev/null 2>&1 ||
  fail "programs or libveritron installed without being asked for"

# Each example runs in a folder of its own, where it writes its network file.
run_example() {
  local program=$1
  mkdir -p "$work/run_$(basename "$program")" && (cd "$work/run_$(basename "$program")" && "$program")
}

for example in xor_c xor_cpp minibatch_c; do
  echo "-- $example with find_package(neurons)"
  quiet cmake -S "examples/$example" -B "$work/$example" "${generator[@]}" \
              -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
  quiet cmake --build "$work/$example"
  run_example "$work/$example/$example"
done

echo "-- xor_c with pkg-config alone"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion neurons)" = "0.1.0" ] || fail "pkg-config gives another version"
cflags=$(pkg-config --cflags neurons)
[ "${cflags% }" = "-I$prefix/include" ] || fail "pkg-config gives '$cflags', not -I$prefix/include"
# shellcheck disable=SC2046  # the flags are separate words
cc -std=c11 -Wall -Wextra -Werror examples/xor_c/main.c $(pkg-config --cflags --libs neurons) \
   -o "$work/xor_c_pkg_config"
LD_LIBRARY_PATH=$libdir run_example "$work/xor_c_pkg_config"

echo "-- a parent project that adds this source tree"
mkdir -p "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<PARENT
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES C CXX)
add_subdirectory("$src" neurons)
add_executable(xor_c "$src/examples/xor_c/main.c")
target_link_libraries(xor_c PRIVATE neurons::neurons)
PARENT
quiet cmake -S "$work/parent" -B "$work/parent/build" "${generator[@]}"
targets=$(cmake --build "$work/parent/build" --target help)
for ours in drive_tests neurons_tests veritron test_tools; do
  ! grep -qw "$ours" <<<"$targets" || fail "the parent project got our target $ours"
done
[ ! -e "$work/parent/build/neurons/run" ] || fail "the parent project got our run/ folder"
quiet cmake --build "$work/parent/build" --target xor_c
run_example "$work/parent/build/xor_c"
echo "-- install and use: passed"
