# The target `halide_runtime`: Halide's runtime for the CPU we build for, with its C header.
#
# Halide installs no runtime library, so tools/emit_halide_runtime.cpp emits one. The tool has to run here, whatever
# we are building for, and is therefore compiled by the build machine's own compiler, outside the preset's flags.

find_program(NADREL_BUILD_MACHINE_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH
             DOC "Compiler of the tools that run during the build")
find_path(NADREL_HALIDE_INCLUDE_DIR HalideRuntime.h PATHS /usr/include PATH_SUFFIXES halide14 REQUIRED
          NO_CMAKE_FIND_ROOT_PATH)
set(NADREL_HALIDE_LIBRARY "-lHalide14" CACHE STRING "How the build machine's compiler links Halide")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(halide_cpu arm-64)
else()
  set(halide_cpu x86-64)
endif()
string(TOLOWER "${halide_cpu}-${CMAKE_SYSTEM_NAME}" halide_target)

set(halide_tool_source ${PROJECT_SOURCE_DIR}/tools/emit_halide_runtime.cpp)
set(halide_tool ${PROJECT_BINARY_DIR}/emit_halide_runtime)
set(halide_object ${PROJECT_BINARY_DIR}/halide_runtime.o)

add_custom_command(
  OUTPUT ${halide_tool}
  COMMAND ${NADREL_BUILD_MACHINE_CXX} -std=c++17 -isystem ${NADREL_HALIDE_INCLUDE_DIR} ${halide_tool_source}
          ${NADREL_HALIDE_LIBRARY} -o ${halide_tool}
  DEPENDS ${halide_tool_source}
  COMMENT "Building emit_halide_runtime for the build machine"
  VERBATIM)
add_custom_command(
  OUTPUT ${halide_object}
  COMMAND ${halide_tool} ${halide_target} ${halide_object}
  DEPENDS ${halide_tool}
  COMMENT "Emitting the Halide runtime for ${halide_target}"
  VERBATIM)

add_library(halide_runtime STATIC ${halide_object})
set_target_properties(halide_runtime PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(halide_runtime SYSTEM INTERFACE ${NADREL_HALIDE_INCLUDE_DIR})
target_link_libraries(halide_runtime INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
# Hidden, so that another copy of the runtime in the camera service's process cannot take the place of ours.
target_link_options(halide_runtime INTERFACE LINKER:--exclude-libs,libhalide_runtime.a)
