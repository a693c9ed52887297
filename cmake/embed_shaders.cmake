# Turns each GLSL file in `directory` into a string literal that the sources of `target` can include:
# shaders/copy.frag becomes "shaders/copy.frag.inc". Editing a shader makes the next build embed it again.
function(nadrel_embed_shaders target directory)
  file(GLOB shaders CONFIGURE_DEPENDS ${directory}/*)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  foreach(shader IN LISTS shaders)
    file(READ ${shader} text)
    cmake_path(GET shader FILENAME name)
    file(CONFIGURE OUTPUT ${output}/shaders/${name}.inc CONTENT "R\"glsl(@text@)glsl\"\n" @ONLY)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${shaders})
  target_include_directories(${target} PRIVATE ${output})
endfunction()
