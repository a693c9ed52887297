// Building shader programs in the current context. A shader's sources are a list of strings that ends with null.
#pragma once

#include "gpu/gles_api.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// Compiles a shader and attaches it. The program then owns it. NADREL_ERROR_GENERAL on any failure.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_glAttachShader(GLuint program, GLenum shaderType,
                                                            const char* const* sources);

/// Links the program, then reloads it from its own binary, if the driver offers one, which passes through `heap`. After
/// NADREL_ERROR_MALLOC the program is linked but not reloaded.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_glLinkProgram(GLuint program, nad_Heap2* heap);

/// A linked program of two shaders, or 0.
NAD_EXPORT GLuint nad_Gles_glBuildProgram(const char* const* vertexSources, const char* const* fragmentSources,
                                          nad_Heap2* heap);

/// A linked program of one shader, or 0.
NAD_EXPORT GLuint nad_Gles_glCreateShaderProgram(GLenum shaderType, const char* const* sources, nad_Heap2* heap);

/// Judges the GL calls made since the last check together with a condition on what they answered.
NAD_NODISCARD inline nad_Result checkGl(bool answerIsGood) {
  return nad_Gles_glCheckErrors() | (answerIsGood ? NADREL_OK : NADREL_ERROR_GENERAL);
}

}  // namespace nadrel
