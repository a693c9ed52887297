#!/usr/bin/env bash
# Installs the release build and uses it from outside: compiles each public header alone in each standard from C++17 on,
# checks the exports, and builds and runs the README's host through both the CMake package and pkg-config, a host in
# C++23 and a host that makes graphic buffers through pkg-config. Needs the calibration file of scripts/demo.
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

# The headers need C++17 and build alike in each later standard.
for standard in c++17 c++20 c++23; do
  for header in "$work"/prefix/include/nadrel/*.h; do
    g++ -std=$standard -Wall -Wextra -Werror -fsyntax-only -I"$work/prefix/include" -include "$header" -x c++ /dev/null
  done
done

exports=$(nm --dynamic --defined-only --demangle --format=just-symbols "$libdir/libnadrel_video_stabilizer.so")
if grep -E '^[^(]*(::|<| )' <<<"$exports"; then fail "These are exported, but are no functions of the interface."; fi
[[ $(grep -cE '^nadr(el|le)_MovieStabilizer_\w+$' <<<"$exports") -eq 120 ]] || fail "The engine API has changed size."
[[ $(grep -c '^nadrel_MovieStabilizer_process(' <<<"$exports") -eq 3 ]] || fail "A graphic-buffer overload is missing."

# The README's host and its CMake project, as the README gives them.
mkdir "$work/cmake_host"
sed -n '/^```cpp$/,/^```$/{/^```/!p}' README.md >"$work/cmake_host/host.cpp"
sed -n '/^```cmake$/,/^```$/{/^```/!p}' README.md >"$work/cmake_host/CMakeLists.txt"
cmake -S "$work/cmake_host" -B "$work/cmake_host/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake_host/build"
"$work/cmake_host/build/host" build/demo/calibration.bin

# The pkg-config flags, as the README gives them: the standard is the host's own, so the README's host builds without
# a warning of the standard as C++20, and a host in C++23 stays in C++23. One that makes graphic buffers must link.
read -ra flags <<<"$(pkg-config --cflags --libs nadrel_video_stabilizer)"
g++ -std=c++20 -pedantic-errors "$work/cmake_host/host.cpp" "${flags[@]}" -o "$work/host"
LD_LIBRARY_PATH=$libdir "$work/host" build/demo/calibration.bin
printf '#include <nadrel/video_stabilizer.h>\nint main() { if consteval { return 1; } return 0; }\n' >"$work/host23.cpp"
g++ -std=c++23 -pedantic-errors "$work/host23.cpp" "${flags[@]}" -o "$work/host23"
LD_LIBRARY_PATH=$libdir "$work/host23"
g++ -std=c++20 tests/installed/graphic_buffer_host.cpp "${flags[@]}" -o "$work/graphic_buffer_host"
LD_LIBRARY_PATH=$libdir "$work/graphic_buffer_host"
echo "The installed library works."
