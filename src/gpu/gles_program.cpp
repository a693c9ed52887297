#include "gpu/gles_program.h"

#include <initializer_list>

#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

struct Stage {
  GLenum type;
  const char* const* sources;
};

NAD_NODISCARD nad_Result compileAndAttach(GLuint program, GLuint shader, const char* const* sources) {
  NAD_TRY(checkGl(shader != 0 && sources));
  GLsizei count = 0;
  while (sources[count]) ++count;
  gl().glShaderSource(shader, count, sources, nullptr);
  gl().glCompileShader(shader);

  GLint compiled = GL_FALSE;
  gl().glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  NAD_TRY(checkGl(compiled));
  gl().glAttachShader(program, shader);
  return nad_Gles_glCheckErrors();
}

NAD_NODISCARD nad_Result checkLinked(GLuint program) {
  GLint linked = GL_FALSE;
  gl().glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return checkGl(linked);
}

NAD_NODISCARD nad_Result reloadFromBinary(GLuint program, nad_Heap2* heap) {
  GLint length = 0;
  gl().glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  NAD_TRY(nad_Gles_glCheckErrors());
  if (length <= 0) return NADREL_OK;  // A driver need not offer binaries. Mesa has none while its shader cache is off.

  const HeapArray<uint8_t> binary(heap, length);
  if (!binary) return NADREL_ERROR_MALLOC;
  GLenum format = GL_NONE;
  gl().glGetProgramBinary(program, length, nullptr, &format, binary.data());
  NAD_TRY(nad_Gles_glCheckErrors());
  gl().glProgramBinary(program, format, binary.data(), length);
  return checkLinked(program);  // A binary that the driver rejects raises no GL error.
}

NAD_NODISCARD nad_Result attachAndLink(GLuint program, std::initializer_list<Stage> stages, nad_Heap2* heap) {
  NAD_TRY(checkGl(program != 0));
  for (const Stage& stage : stages) NAD_TRY(nad_Gles_glAttachShader(program, stage.type, stage.sources));
  return nad_Gles_glLinkProgram(program, heap);
}

GLuint buildProgram(std::initializer_list<Stage> stages, nad_Heap2* heap) {
  const GLuint program = gl().glCreateProgram();
  if (attachAndLink(program, stages, heap) == NADREL_OK) return program;

  if (gl().glIsProgram(program)) gl().glDeleteProgram(program);
  // Clears our errors, so that the caller's next check does not see them; the caller is told by the 0.
  (void)nad_Gles_glCheckErrors();
  return 0;
}

}  // namespace

nad_Result nad_Gles_glAttachShader(GLuint program, GLenum shaderType, const char* const* sources) {
  const GLuint shader = gl().glCreateShader(shaderType);
  const nad_Result result = compileAndAttach(program, shader, sources);

  // An attached shader is only flagged here, and goes with its program.
  if (gl().glIsShader(shader)) gl().glDeleteShader(shader);
  return result | nad_Gles_glCheckErrors();
}

nad_Result nad_Gles_glLinkProgram(GLuint program, nad_Heap2* heap) {
  gl().glLinkProgram(program);
  NAD_TRY(checkLinked(program));
  return reloadFromBinary(program, heap);
}

GLuint nad_Gles_glBuildProgram(const char* const* vertexSources, const char* const* fragmentSources, nad_Heap2* heap) {
  return buildProgram({{GL_VERTEX_SHADER, vertexSources}, {GL_FRAGMENT_SHADER, fragmentSources}}, heap);
}

GLuint nad_Gles_glCreateShaderProgram(GLenum shaderType, const char* const* sources, nad_Heap2* heap) {
  return buildProgram({{shaderType, sources}}, heap);
}

}  // namespace nadrel
