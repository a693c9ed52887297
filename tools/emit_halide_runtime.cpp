// Writes the Halide runtime as an object file, because Halide installs no runtime library. It runs on the build
// machine and can emit for any CPU, so a cross build uses it too.

#include <Halide.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: emit_halide_runtime <Halide target, such as arm-64-linux> <object file>\n", stderr);
    return 2;
  }
  Halide::compile_standalone_runtime(argv[2], Halide::Target(argv[1]));
  return 0;
}
