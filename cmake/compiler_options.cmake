set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

option(NADREL_BUILD_BENCHMARKS "Build the benchmark program" OFF)
set(NADREL_SANITIZERS "" CACHE STRING "Value of -fsanitize=, or empty")

# Highway dispatches statically, so these flags choose the vector code.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(default_cpu_flags "-march=armv8-a+crypto")
else()
  set(default_cpu_flags "-march=x86-64-v3 -DHWY_DISABLE_PCLMUL_AES")
endif()
# For an older x86 CPU, for example "-march=x86-64-v2 -DHWY_DISABLE_PCLMUL_AES": without the definition Highway takes
# its SSE4 target only with AES and carry-less multiplication, and falls back to SSSE3.
set(NADREL_CPU_FLAGS ${default_cpu_flags} CACHE STRING "Instruction set; lower it for an older CPU")
separate_arguments(cpu_flags UNIX_COMMAND "${NADREL_CPU_FLAGS}")

add_compile_options(
  ${cpu_flags}
  -ffp-contract=off # A fused multiply-add would round differently from one CPU to the next.
  -fno-math-errno
  -Wall -Wextra -Wshadow -Werror -Wno-missing-field-initializers
  "$<$<CXX_COMPILER_ID:GNU>:-Wno-psabi;-Wno-missing-attributes>")

# The vectoriser of g++ 12 fuses alternating multiply-adds and multiply-subtracts, as in a quaternion product, in spite
# of -ffp-contract=off. Only taking the instructions away stops it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  add_compile_options(-mno-fma -DHWY_DISABLE_BMI2_FMA)
endif()

if(NADREL_SANITIZERS)
  add_compile_options(-fsanitize=${NADREL_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${NADREL_SANITIZERS})
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_package(Threads REQUIRED)
