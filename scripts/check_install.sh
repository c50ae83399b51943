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
     <(cd "$prefix/include" && find . -name '*.h' ! -path ./neurons/version.h ! -path ./drive/env.h | sort) ||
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

# The driving environment: libdrive beside libneurons, its header, the C example built with
# find_package(drive) and with pkg-config alone, and only the environment's names exported.
echo "-- the driving environment (libdrive)"
[ -f "$libdir/libdrive.so.0.1.0" ] && [ -L "$libdir/libdrive.so.0" ] && [ -L "$libdir/libdrive.so" ] ||
  fail "libdrive.so.0.1.0 and its soname links not installed"
cmp -s drive/env/include/drive/env.h "$prefix/include/drive/env.h" || fail "drive/env.h not installed"
others=$(nm -D --defined-only "$libdir/libdrive.so.0.1.0" | awk '$2 ~ /^[TDBRW]$/ && $3 !~ /^neurons_drive_/')
[ -z "$others" ] || fail "libdrive exports other names: $others"
quiet cmake -S examples/drive_c -B "$work/drive_c" "${generator[@]}" \
            -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$work/drive_c"
"$work/drive_c/drive_c" >"$work/drive_c.out" || fail "drive_c (find_package) failed"
[ "$(grep -c '^episode [0-4]: [0-9]* steps, [0-9]* laps, [0-9]* blocks$' "$work/drive_c.out")" -eq 5 ] ||
  fail "drive_c printed: $(head -n 3 "$work/drive_c.out")"
[ "$(pkg-config --modversion drive)" = "0.1.0" ] || fail "pkg-config gives another version of drive"
# shellcheck disable=SC2046  # the flags are separate words
cc -std=c11 -Wall -Wextra -Werror examples/drive_c/main.c $(pkg-config --cflags --libs drive) \
   -o "$work/drive_c_pkg_config"
LD_LIBRARY_PATH=$libdir "$work/drive_c_pkg_config" | cmp -s - "$work/drive_c.out" ||
  fail "drive_c built with pkg-config prints otherwise"
# The Python package, when the build has it: found by the system's python3 with PYTHONPATH naming
# the private prefix's folder, and loading libneurons and libdrive from the prefix (the tree's
# own python/ and libraries are not on any path here).
module=$(find "$prefix" -name '_neurons.*.so' -print -quit)
if [ -n "$module" ]; then
  echo "-- python3 -c 'import neurons' against the prefix"
  pythonpath=$(dirname "$(dirname "$module")")
  case $pythonpath in "$prefix"/lib/python3*/dist-packages) ;; *)
    fail "the Python package is installed in $pythonpath, not <prefix>/lib/python3.X/dist-packages";; esac
  (cd "$work" && PYTHONPATH=$pythonpath /usr/bin/python3 -c '
import neurons, numpy as np
assert neurons.__file__.startswith("'"$prefix"'"), neurons.__file__
net = neurons.Network([2, 3, 1], seed=1)
net.train(np.array([0.0, 1.0]), np.array([1.0]))
env = neurons.drive.Env("C", max_steps=10)
obs, info = env.reset(seed=1)
assert env.step(1)[4]["steps"] == 1
') || fail "the installed Python package does not import and run"
  laps=$(cd "$work" && PYTHONPATH=$pythonpath /usr/bin/python3 "$src/examples/python/first_drive.py") &&
    grep -q "^episode 0: [1-9][0-9]* laps" <<<"$laps" ||
    fail "examples/python/first_drive.py does not lap on the installed package: $laps"
else
  echo "-- no Python package in this build (pybind11 or numpy missing): not checked"
fi
echo "-- install and use: passed"
