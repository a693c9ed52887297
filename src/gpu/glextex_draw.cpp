/*
 * Draws an input into an output, warped by a matrix, warped by a mesh or plainly copied, and waits
 * for the GPU before returning. The functions that take EGL images or graphic buffers pass through
 * drawBound, which enters the private context, binds both images and calls a function that takes a
 * texture. Called directly, the texture functions draw into whatever framebuffer and viewport are
 * current. Both routes end in drawWith, which binds the program, vertices and texture and unbinds
 * them afterwards. The GL names, matrices and mesh size come from the renderer's GlState, which
 * has to be set up first.
 */
#include <array>

#include "gpu/frame_stamp.h"
#include "gpu/glextex_state.h"

namespace nadrel {
namespace {

constexpr GLsizei kQuadVertexCount = 4;

/// The images of one draw, and the size of the output to cover.
struct Binding {
  EGLImageKHR output;
  EGLImageKHR input;
  int32_t width;
  int32_t height;
};

// A non-zero framebuffer name stands for a finished set-up. Callers run this before they touch
// `renderer->state`.
NAD_NODISCARD nad_Result checkInitialised(const nad_GlextexRenderer* renderer) {
  if (!renderer) return NADREL_ERROR_PARAM;
  return renderer->state && renderer->state->framebuffer != 0 ? NADREL_OK : NADREL_ERROR_STATE;
}

// Transposes from rows to the column order that glUniformMatrix3fv expects: `i % 3` is the row and
// `i / 3` the column, so element 1 comes from matrix[3] and element 5 from matrix[7].
std::array<GLfloat, 9> columnMajor(const nad_Mvec8Real& matrix) {
  std::array<GLfloat, 9> columns{};
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<GLfloat>(matrix[i % 3 * 3 + i / 3]);
  return columns;
}

// Returns a result only so that it can serve as the `draw` callback of drawWith. The four vertices
// form a strip of two triangles.
NAD_NODISCARD nad_Result drawQuad() {
  gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, kQuadVertexCount);
  return NADREL_OK;
}

/// Runs `draw` with a program, its vertices and the input texture bound, then unbinds them and waits for the GPU.
template <typename Draw>
NAD_NODISCARD nad_Result drawWith(const GlState& state, GlProgram program, GlVertexArray vertices, GLuint inputTexture,
                                  Draw draw) {
  gl().glActiveTexture(GL_TEXTURE0);
  gl().glBindTexture(GL_TEXTURE_EXTERNAL_OES, inputTexture);
  gl().glBindSampler(0, state.sampler);
  gl().glBindVertexArray(state.vertexArrays[vertices]);
  gl().glUseProgram(state.programs[program]);

  // The program is already in use here, so `draw` can set uniforms. Its result is kept instead of
  // returned at once, so that the unbinding below also runs after a failure.
  const nad_Result result = draw();

  gl().glUseProgram(0);
  gl().glBindVertexArray(0);
  gl().glBindSampler(0, 0);
  gl().glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0);
  // Blocks until the GPU is done, so the output is complete when the call returns.
  gl().glFinish();
  // Looks for missing entry points only. Errors raised by the draw stay in GL's queue for
  // drawBound, or for whoever called a texture function directly.
  return result | checkGlEntryPoints();
}

// Shrinks the viewport to the stamp and leaves it so. It therefore has to follow the copy, which
// needs the viewport of the whole output.
NAD_NODISCARD nad_Result stampFrameIndex(const GlState& state) {
  if (state.frameIndex == kNoFrameIndex) return NADREL_OK;
  gl().glViewport(0, 0, kStampWidth, kStampHeight);
  return drawWith(state, kIndexProgram, kQuadArray, 0, [&] {
    gl().glUniform1i(state.frameIndexLocation, state.frameIndex);
    return drawQuad();
  });
}

NAD_NODISCARD nad_Result copyAndStamp(nad_GlextexRenderer* renderer, GLuint inputTexture) {
  NAD_TRY(nad_GlextexRenderer_copy(renderer, inputTexture));
  return stampFrameIndex(*renderer->state);
}

// The same texture name serves one image after another; each call replaces what the texture refers
// to.
void backTextureWith(GLuint texture, EGLImageKHR image) {
  gl().glBindTexture(GL_TEXTURE_EXTERNAL_OES, texture);
  glEGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, image);
  gl().glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0);
}

/// Makes `image` the colour attachment of the bound framebuffer.
void attachOutput(const GlState& state, EGLImageKHR image) {
  // buildPrograms sets this flag from the driver's extension list. Both branches attach to the
  // framebuffer bound at the time.
  if (state.outputIsRenderbuffer) {
    gl().glBindRenderbuffer(GL_RENDERBUFFER, state.outputRenderbuffer);
    glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, image);
    gl().glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, state.outputRenderbuffer);
  } else {
    backTextureWith(state.outputTexture, image);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_EXTERNAL_OES, state.outputTexture, 0);
  }
}

// Binds the framebuffer before attachOutput, which acts on the bound one. After a failure it stays
// bound, and drawBound unbinds it.
NAD_NODISCARD nad_Result bindImages(const GlState& state, const Binding& binding) {
  backTextureWith(state.inputTexture, binding.input);
  gl().glBindFramebuffer(GL_FRAMEBUFFER, state.framebuffer);
  attachOutput(state, binding.output);
  gl().glViewport(0, 0, binding.width, binding.height);
  // The one check covers all GL calls above as well as an output image that cannot serve as a
  // colour attachment.
  return checkGl(gl().glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
}

/// Calls `draw(renderer, inputTexture, arguments...)` in the private context with the two images bound.
template <typename Draw, typename... Arguments>
NAD_NODISCARD nad_Result drawBound(nad_GlextexRenderer* renderer, const Binding& binding, Draw draw,
                                   Arguments... arguments) {
  GlState& state = *renderer->state;
  return inPrivateContext(state.gles, [&] {
    // A failed binding skips the draw but not the unbinding. Errors are collected inside the
    // callback because GL queues them per context, and the caller's context is current again once
    // inPrivateContext returns.
    nad_Result result = bindImages(state, binding);
    if (result == NADREL_OK) result = draw(renderer, state.inputTexture, arguments...);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result | nad_Gles_glCheckErrors();
  });
}

// The trailing pack holds the draw function followed by its extra arguments. A bare EGL image is
// not asked for its size here, so the output size comes from the state.
template <typename... DrawAndArguments>
NAD_NODISCARD nad_Result drawImages(nad_GlextexRenderer* renderer, EGLImageKHR output, EGLImageKHR input,
                                    DrawAndArguments... draw) {
  NAD_TRY(checkInitialised(renderer));
  return drawBound(renderer, {output, input, renderer->state->outputWidth, renderer->state->outputHeight}, draw...);
}

template <typename... DrawAndArguments>
NAD_NODISCARD nad_Result drawBuffers(nad_GlextexRenderer* renderer, nad_IF_GraphicBuffer_tag* output,
                                     nad_IF_GraphicBuffer_tag* input, DrawAndArguments... draw) {
  NAD_TRY(checkInitialised(renderer));
  // Has to precede the binding below, which reads the size from the output buffer itself and not
  // from the state.
  if (!output || !input) return NADREL_ERROR_PARAM;
  const Binding binding = {nad_IF_GraphicBuffer_getEGLImage(output), nad_IF_GraphicBuffer_getEGLImage(input),
                           output->image.width, output->image.height};
  return drawBound(renderer, binding, draw...);
}

}  // namespace

nad_Result nad_GlextexRenderer_render(nad_GlextexRenderer* renderer, uint32_t inputTexture, const nad_Mvec8Real* warp) {
  NAD_TRY(checkInitialised(renderer));
  if (!warp) return NADREL_ERROR_PARAM;

  const GlState& state = *renderer->state;
  // Computed before drawWith binds anything; the lambda only uploads it, with GL_FALSE because the
  // elements are already in column order.
  const auto matrix = columnMajor(state.inputMatrix * (*warp * state.outputMatrix));
  return drawWith(state, kDefaultProgram, kQuadArray, inputTexture, [&] {
    gl().glUniformMatrix3fv(state.matricesLocation, 1, GL_FALSE, matrix.data());
    return drawQuad();
  });
}

nad_Result nad_GlextexRenderer_renderByParams(nad_GlextexRenderer* renderer, uint32_t inputTexture,
                                              const nad_Renderer2_Params* grid) {
  NAD_TRY(checkInitialised(renderer));
  if (!grid) return NADREL_ERROR_PARAM;

  GlState& state = *renderer->state;
  // Done before drawWith binds the mesh's vertex array: that array records the index buffer
  // binding, so the unbinding in TypedBuffer would detach the buffer from it.
  NAD_TRY(uploadMesh(state, *grid));
  return drawWith(state, kParamsProgram, kMeshArray, inputTexture, [&] {
    // If either side is 0, the program keeps the texel size it was last given, at first the one
    // from buildPrograms.
    if (renderer->inputTextureWidth != 0 && renderer->inputTextureHeight != 0) {
      // On failure this leaves only the lambda, so drawWith still unbinds everything.
      NAD_TRY(setTexelSize(state.programs[kParamsProgram], renderer->inputTextureWidth, renderer->inputTextureHeight));
    }
    // The null pointer means offset 0 in the index buffer of the bound vertex array. The count
    // includes the restart indices, and the type has to match the GLushort elements written by
    // writeStrips.
    gl().glDrawElements(GL_TRIANGLE_STRIP, state.meshIndexCount, GL_UNSIGNED_SHORT, nullptr);
    return NADREL_OK;
  });
}

nad_Result nad_GlextexRenderer_copy(nad_GlextexRenderer* renderer, uint32_t inputTexture) {
  NAD_TRY(checkInitialised(renderer));
  return drawWith(*renderer->state, kCopyProgram, kQuadArray, inputTexture, drawQuad);
}

nad_Result nad_GlextexRenderer_renderByParamsByEGLImage(nad_GlextexRenderer* renderer, EGLImageKHR output,
                                                        EGLImageKHR input, const nad_Renderer2_Params* grid) {
  return drawImages(renderer, output, input, nad_GlextexRenderer_renderByParams, grid);
}

// Unlike nad_GlextexRenderer_copy, this also stamps the frame index, if one is set.
nad_Result nad_GlextexRenderer_copyEGLImage(nad_GlextexRenderer* renderer, EGLImageKHR output, EGLImageKHR input) {
  return drawImages(renderer, output, input, copyAndStamp);
}

nad_Result nad_GlextexRenderer_renderByGB(nad_GlextexRenderer* renderer, nad_IF_GraphicBuffer_tag* output,
                                          nad_IF_GraphicBuffer_tag* input, const nad_Mvec8Real* warp) {
  return drawBuffers(renderer, output, input, nad_GlextexRenderer_render, warp);
}

nad_Result nad_GlextexRenderer_renderByParamsByGB(nad_GlextexRenderer* renderer, nad_IF_GraphicBuffer_tag* output,
                                                  nad_IF_GraphicBuffer_tag* input, const nad_Renderer2_Params* grid) {
  return drawBuffers(renderer, output, input, nad_GlextexRenderer_renderByParams, grid);
}

nad_Result nad_GlextexRenderer_copyByGB(nad_GlextexRenderer* renderer, nad_IF_GraphicBuffer_tag* output,
                                        nad_IF_GraphicBuffer_tag* input) {
  return drawBuffers(renderer, output, input, copyAndStamp);
}

}  // namespace nadrel
