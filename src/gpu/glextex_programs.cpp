/*
 * Builds the renderer's four programs and sets the uniforms that seldom change. buildPrograms asks
 * the driver for its extensions, makes one header from the answer and the interpolation mode, and
 * puts it before every shader text. Uniforms are set only after all programs are linked, because
 * linking resets them. Program names, uniform locations and the two choices made here go into
 * GlState, where the drawing code reads them.
 */
#include <array>
#include <cstdio>
#include <string_view>

#include "gpu/glextex_state.h"
#include "gpu/shader_sources.h"
#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

using ShaderHeader = std::array<char, 192>;

struct ProgramSources {
  ShaderProvider* vertex;
  ShaderProvider* fragment;
};

/// In the order of GlProgram.
constexpr std::array<ProgramSources, kGlProgramCount> kProgramSources = {{
    {nad_GlextexRendererDefault_vert, nad_GlextexRendererDefault_frag},
    {nad_GlextexRendererParams_vert, nad_GlextexRendererParams_frag},
    {nad_GlextexRendererCopy_vert, nad_GlextexRendererCopy_frag},
    {nad_GlextexRendererIndex_vert, nad_GlextexRendererIndex_frag},
}};

// Compares whole names, so an extension whose name merely begins with this one does not match.
bool driverLists(std::string_view extension) {
  GLint count = 0;
  gl().glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint index = 0; index < count; ++index) {
    const auto* name = reinterpret_cast<const char*>(gl().glGetStringi(GL_EXTENSIONS, index));
    if (name && extension == name) return true;
  }
  return false;
}

// Writes the mode as one character, so it has to be 0 to 9: mode 3 gives "#define INTERP_MODE 3".
// The longest header has 147 characters, which fits the 192 with its final null.
ShaderHeader shaderHeader(bool hasGather, int32_t interpolationMode) {
  ShaderHeader header{};
  std::snprintf(header.data(), header.size(),
                "#version 300 es\n\n"
                "#extension GL_EXT_YUV_target: require\n"
                "%s\n"
                "#define INTERP_MODE %c\n"
                "#define TESS_LEVEL 0\n\n",
                hasGather ? "#extension GL_QCOM_YUV_texture_gather: require\n" : "", '0' + interpolationMode);
  return header;
}

NAD_NODISCARD nad_Result attachShader(GLuint program, GLenum type, const ShaderHeader& header, ShaderProvider* provider,
                                      nad_Heap2* heap) {
  uint32_t size = 0;
  // The first call asks only for the size, and the second fills a buffer of that size.
  NAD_TRY(provider(heap, 0, nullptr, &size));
  const HeapArray<char> text(heap, size);
  if (!text) return NADREL_ERROR_MALLOC;
  NAD_TRY(provider(heap, static_cast<int32_t>(size), text.data(), nullptr));

  // The header goes first because GLSL wants #version before anything else. No lengths are passed
  // on, so the provider's text has to end with a null character within `size`.
  const char* const sources[] = {header.data(), text.data(), nullptr};
  return nad_Gles_glAttachShader(program, type, sources);
}

NAD_NODISCARD nad_Result buildProgram(GLuint& program, const ShaderHeader& header, ProgramSources sources,
                                      nad_Heap2* heap) {
  // Stored in the state before anything can fail, so the name is still known there if a later step
  // returns early.
  program = gl().glCreateProgram();
  NAD_TRY(checkGl(program != 0));
  NAD_TRY(attachShader(program, GL_VERTEX_SHADER, header, sources.vertex, heap));
  NAD_TRY(attachShader(program, GL_FRAGMENT_SHADER, header, sources.fragment, heap));
  return nad_Gles_glLinkProgram(program, heap);
}

// Treats a missing uniform as an error. GL also answers -1 for one that the linker dropped because
// the shader does not use it.
NAD_NODISCARD nad_Result findUniform(GLuint program, const char* name, GLint& location) {
  location = gl().glGetUniformLocation(program, name);
  return checkGl(location != -1);
}

/// Starts using `program`, and points its sampler at texture unit 0.
NAD_NODISCARD nad_Result useWithInputUnit(GLuint program) {
  constexpr GLint kInputUnit = 0;
  GLint location = -1;
  NAD_TRY(findUniform(program, "u_Textures", location));
  gl().glUseProgram(program);
  gl().glUniform1iv(location, 1, &kInputUnit);
  return nad_Gles_glCheckErrors();
}

NAD_NODISCARD nad_Result setUpUniforms(GlState& state, int32_t width, int32_t height) {
  const auto& programs = state.programs;
  NAD_TRY(findUniform(programs[kDefaultProgram], "u_Matrices", state.matricesLocation));
  NAD_TRY(useWithInputUnit(programs[kDefaultProgram]));
  // The program has to be in use by now, since setTexelSize writes to the current one. Bilinear
  // mode skips the lookup, which would fail if the shader had no such uniform.
  if (state.interpolationMode != kGlBilinear) NAD_TRY(setTexelSize(programs[kDefaultProgram], width, height));

  NAD_TRY(useWithInputUnit(programs[kParamsProgram]));
  NAD_TRY(setTexelSize(programs[kParamsProgram], width, height));

  NAD_TRY(useWithInputUnit(programs[kCopyProgram]));
  gl().glUseProgram(0);

  return findUniform(programs[kIndexProgram], "u_FrameIndex", state.frameIndexLocation);
}

}  // namespace

// `program` has to be the one in use: it serves for the lookup, but glUniform2f acts on the
// current program. A 1920 by 1080 texture gives about 0.00052 and 0.00093.
nad_Result setTexelSize(GLuint program, int32_t width, int32_t height) {
  GLint location = -1;
  NAD_TRY(findUniform(program, "u_TexelSize", location));
  gl().glUniform2f(location, static_cast<float>(1.0 / width), static_cast<float>(1.0 / height));
  return nad_Gles_glCheckErrors();
}

nad_Result buildPrograms(GlState& state, nad_Heap2* heap, int32_t width, int32_t height, int32_t interpolationMode) {
  const bool hasGather = driverLists("GL_QCOM_YUV_texture_gather");
  // Decides whether attachOutput draws through a renderbuffer or an external texture.
  state.outputIsRenderbuffer = driverLists("GL_OES_framebuffer_object");
  NAD_TRY(nad_Gles_glCheckErrors());

  const bool isOneDigit = interpolationMode >= 0 && interpolationMode <= 9;
  // Rejects a mode that the one-character header cannot hold, and the modes from kGlBicubicGather
  // upwards if the driver lacks the gather extension. This happens before any program is created.
  if (!isOneDigit || (interpolationMode >= kGlBicubicGather && !hasGather)) return NADREL_ERROR_UNSUPPORTED;
  state.interpolationMode = interpolationMode;

  const ShaderHeader header = shaderHeader(hasGather, interpolationMode);
  for (int program = 0; program < kGlProgramCount; ++program) {
    NAD_TRY(buildProgram(state.programs[program], header, kProgramSources[program], heap));
  }
  NAD_TRY(setUpUniforms(state, width, height));
  gl().glFinish();
  return nad_Gles_glCheckErrors();
}

}  // namespace nadrel
