#!/usr/bin/env bash
# Installs the release build and uses it from outside: compiles each public header alone, checks the exports, and builds
# and runs the README's host through both the CMake package and pkg-config, and a host that makes graphic buffers through
# pkg-config. Needs the calibration file of scripts/demo.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$PWD/build/installed
rm -rf "$work"
cmake --install build/release --prefix "$work/prefix" >/dev/null
PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name '*.pc')")
export PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir nadrel_video_stabilizer)

fail() {
  echo "$*" >&2
  exit 1
}

for header in "$work"/prefix/include/nadrel/*.h; do
  g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$work/prefix/include" -include "$header" -x c++ /dev/null
done

exports=$(nm --dynamic --defined-only --demangle --format=just-symbols "$libdir/libnadrel_video_stabilizer.so")
if grep -E '^[^(]*(::|<| )' <<<"$exports"; then fail "These are exported, but are no functions of the interface."; fi
[[ $(grep -cE '^nadr(el|le)_MovieStabilizer_\w+$' <<<"$exports") -eq 120 ]] || fail "The engine API has changed size."
[[ $(grep -c '^nadrel_MovieStabilizer_process(' <<<"$exports") -eq 3 ]] || fail "A graphic-buffer overload is missing."

sed -n '/^```cpp$/,/^```$/{/^```/!p}' README.md >"$work/host.cpp"
cmake -S tests/installed -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DHOST_SOURCE="$work/host.cpp" >/dev/null
cmake --build "$work/cmake"
"$work/cmake/readme_host" build/demo/calibration.bin

# The flags alone, as the README gives them: they name the standard and the stand-in for Android too. So the host must
# build without a warning of the standard, and one that makes graphic buffers must link.
read -ra flags <<<"$(pkg-config --cflags --libs nadrel_video_stabilizer)"
g++ "$work/host.cpp" "${flags[@]}" -o "$work/host"
g++ -pedantic-errors "$work/host.cpp" "${flags[@]}" -o /dev/null
LD_LIBRARY_PATH=$libdir "$work/host" build/demo/calibration.bin
g++ tests/installed/graphic_buffer_host.cpp "${flags[@]}" -o "$work/graphic_buffer_host"
LD_LIBRARY_PATH=$libdir "$work/graphic_buffer_host"
echo "The installed library works."
