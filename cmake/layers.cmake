# Sets `out` to the C++ sources below `directory`.
function(nadrel_find_sources out directory)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${directory}/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Makes the object library nadrel_<name> from src/<name>/. A program or library links nadrel::<name>, and gets its
# objects and those of the layers and libraries that it USES, so a layer's tests need nothing from the layers above.
function(nadrel_add_layer name)
  cmake_parse_arguments(layer "" "" "USES" ${ARGN})
  set(target nadrel_${name})
  nadrel_find_sources(sources ${PROJECT_SOURCE_DIR}/src/${name})
  if(NOT sources)
    file(CONFIGURE OUTPUT ${name}_empty.cpp CONTENT "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${target} PRIVATE
    -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden -fno-semantic-interposition
    $<IF:$<CXX_COMPILER_ID:GNU>,-Wmissing-declarations,-Wmissing-prototypes>
    # The camera service's own threads run this code too, on stacks that the library does not size.
    -Wframe-larger-than=8192)
  target_link_libraries(${target} PUBLIC ${layer_USES} INTERFACE $<TARGET_OBJECTS:${target}>)
  # Linked directly, an object library would add its objects a second time.
  add_library(nadrel::${name} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(nadrel::${name} INTERFACE ${target})
  set_property(GLOBAL APPEND PROPERTY NADREL_LAYERS ${name})
endfunction()
