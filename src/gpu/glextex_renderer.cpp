/*
 * Carries the GPU renderer through its life: enable makes a private context and the programs, init
 * adds the drawing objects and the image cache, and recycle takes down whatever exists. The GL
 * names live in one heap block that starts zeroed, so a null pointer or a name of 0 tells how far
 * setup got, and later steps decide by that. Helpers that call GL expect the private context to be
 * current, which inPrivateContext sees to.
 */
#include "gpu/glextex_renderer.h"

#include "gpu/egl_calls.h"
#include "gpu/glextex_state.h"
#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

constexpr uint32_t kDefaultImageBufferingNum = 64;

// Nothing is ever drawn into the pbuffer. It exists because not every driver makes a context current without a surface.
constexpr int32_t kPbufferWidth = 64;
constexpr int32_t kPbufferHeight = 16;

/// One triangle strip. Normalised, the bytes are the corners of clip space and of the unit square.
struct QuadVertices {
  // A signed byte is normalised by dividing by 127 and clamping at -1, so -128 and 127 become
  // exactly -1 and 1.
  int8_t positions[8] = {-128, -128, 127, -128, -128, 127, 127, 127};
  uint8_t unitSquare[8] = {0, 0, 255, 0, 0, 255, 255, 255};
};

NAD_NODISCARD nad_Result createCachedImage(void* /*user*/, void* nativeBuffer, uint64_t* value) {
  EGLImageKHR image = EGL_NO_IMAGE_KHR;
  const nad_Result result = createNativeBufferImage(nativeBuffer, image);
  *value = reinterpret_cast<uint64_t>(image);
  return result;
}

NAD_NODISCARD nad_Result releaseCachedImage(void* /*user*/, uint64_t /*bufferId*/, uint64_t value) {
  return destroyNativeBufferImage(reinterpret_cast<EGLImageKHR>(value));
}

void setUpSampler(GLuint sampler) {
  for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
    gl().glSamplerParameteri(sampler, wrap, GL_CLAMP_TO_EDGE);
  }
  // A sampler's initial minification filter reads mipmaps, which an external texture does not
  // have.
  gl().glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl().glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

/// Feeds an attribute of the bound vertex array with pairs of `type`. Integers are normalised.
void feedAttribute(GlAttribute attribute, GLuint buffer, GLenum type, size_t offset = 0) {
  gl().glEnableVertexAttribArray(attribute);
  gl().glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // This call records the buffer bound at this moment in the vertex array, so the unbinding below
  // does not detach it. With a buffer bound, the last argument is a byte offset, and a stride of 0
  // means tightly packed pairs: 2 bytes apart for the quad, 8 for floats.
  gl().glVertexAttribPointer(attribute, 2, type, type != GL_FLOAT, 0, reinterpret_cast<const void*>(offset));
  gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void setUpVertexArrays(const GlState& state) {
  constexpr QuadVertices kQuad;
  gl().glBindBuffer(GL_ARRAY_BUFFER, state.buffers[kQuadBuffer]);
  gl().glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, &kQuad, GL_STATIC_DRAW);

  gl().glBindVertexArray(state.vertexArrays[kQuadArray]);
  feedAttribute(kPositionAttribute, state.buffers[kQuadBuffer], GL_BYTE, offsetof(QuadVertices, positions));
  feedAttribute(kSourceAttribute, state.buffers[kQuadBuffer], GL_UNSIGNED_BYTE, offsetof(QuadVertices, unitSquare));

  gl().glBindVertexArray(state.vertexArrays[kMeshArray]);
  feedAttribute(kPositionAttribute, state.buffers[kMeshPositionBuffer], GL_FLOAT);
  feedAttribute(kSourceAttribute, state.buffers[kMeshSourceBuffer], GL_FLOAT);
  // Unlike GL_ARRAY_BUFFER, this binding belongs to the vertex array. It has to be made while the
  // mesh array is bound and must not be cleared before that array is unbound.
  gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state.buffers[kMeshIndexBuffer]);
  gl().glBindVertexArray(0);
}

/// Deletes the objects that exist and forgets their names. The context shares its names with the caller's, so one that
/// was deleted twice could by then be the caller's.
template <typename Delete>
void deleteObjects(const Delete& deleteNames, std::span<GLuint> names) {
  for (GLuint& name : names) {
    if (name != 0) deleteNames(1, &name);
    name = 0;
  }
}

NAD_NODISCARD nad_Result deleteDrawingObjects(GlState& state) {
  deleteObjects(gl().glDeleteTextures, {&state.inputTexture, 1});
  deleteObjects(gl().glDeleteTextures, {&state.outputTexture, 1});
  deleteObjects(gl().glDeleteRenderbuffers, {&state.outputRenderbuffer, 1});
  deleteObjects(gl().glDeleteFramebuffers, {&state.framebuffer, 1});
  deleteObjects(gl().glDeleteVertexArrays, state.vertexArrays);
  deleteObjects(gl().glDeleteSamplers, {&state.sampler, 1});
  deleteObjects(gl().glDeleteBuffers, state.buffers);
  // The next buffers start empty, so the recorded mesh has to go too, or uploadMesh could take the
  // old size for a match and write only the source positions.
  state.meshColumns = state.meshRows = state.meshIndexCount = 0;
  return nad_Gles_glCheckErrors();
}

NAD_NODISCARD nad_Result deleteAllObjects(GlState& state) {
  // On an error here the programs keep their names. As recycle tests one of those, calling it
  // again comes back to this function. After an error past the loop they are all 0, and the next
  // recycle goes straight to the context.
  NAD_TRY(deleteDrawingObjects(state));
  for (GLuint& program : state.programs) {
    if (program != 0) gl().glDeleteProgram(std::exchange(program, 0));
  }
  gl().glFinish();
  return nad_Gles_glCheckErrors();
}

NAD_NODISCARD nad_Result recreateDrawingObjects(GlState& state) {
  NAD_TRY(deleteDrawingObjects(state));
  gl().glGenBuffers(kGlBufferCount, state.buffers);
  gl().glGenSamplers(1, &state.sampler);
  gl().glGenVertexArrays(kGlVertexArrayCount, state.vertexArrays);
  gl().glGenFramebuffers(1, &state.framebuffer);
  if (state.outputIsRenderbuffer) {
    gl().glGenRenderbuffers(1, &state.outputRenderbuffer);
  } else {
    gl().glGenTextures(1, &state.outputTexture);
  }
  gl().glGenTextures(1, &state.inputTexture);
  NAD_TRY(nad_Gles_glCheckErrors());

  setUpSampler(state.sampler);
  // Lets the highest value of the index type, such as 0xFFFF for 16-bit indices, end a strip
  // within one indexed draw.
  gl().glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
  setUpVertexArrays(state);
  gl().glFinish();
  return nad_Gles_glCheckErrors();
}

void setGeometry(GlState& state, int32_t inputWidth, int32_t inputHeight, int32_t outputWidth, int32_t outputHeight) {
  // Bilinear sampling takes normalised coordinates: pixel x becomes (x + 0.5) / width, so at a
  // width of 100 pixel 0 samples at 0.005 and pixel 99 at 0.995. The bicubic modes keep pixel
  // coordinates.
  state.inputMatrix = state.interpolationMode == kGlBilinear
                          ? scalingMvec(1.0 / inputWidth, 1.0 / inputHeight, {0.5 / inputWidth, 0.5 / inputHeight})
                          : kIdentityMvec;
  // Here u becomes u * width - 0.5, so at a width of 100 the edges 0 and 1 land at -0.5 and 99.5,
  // the outer borders of the first and last pixel.
  state.outputMatrix = scalingMvec(outputWidth, outputHeight, {-0.5, -0.5});
  state.outputWidth = outputWidth;
  state.outputHeight = outputHeight;
}

}  // namespace

uint32_t nad_GlextexRenderer_getBufferSize(uint32_t cachedImages) {
  return nad_LruMap_getBufferSize(cachedImages) + sizeof(GlState);
}

nad_Result nad_construct_GlextexRenderer(nad_GlextexRenderer* renderer, nad_Heap2* heap) {
  if (!renderer) return NADREL_ERROR_PARAM;
  *renderer = {.heap = heap, .imageBufferingNum = kDefaultImageBufferingNum};
  return nad_construct_LruMap(&renderer->imageCache, heap);
}

nad_Result nad_destruct_GlextexRenderer(nad_GlextexRenderer* renderer) {
  NAD_TRY(nad_GlextexRenderer_recycle(renderer));
  NAD_TRY(nad_destruct_LruMap(&renderer->imageCache));
  zeroFill(*renderer);
  return NADREL_OK;
}

nad_Result nad_GlextexRenderer_recycle(nad_GlextexRenderer* renderer) {
  if (!renderer) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_LruMap_recycle(&renderer->imageCache));
  if (!renderer->state) return NADREL_OK;

  // An enable that failed early has left no context to make current, or nothing in it.
  GlState& state = *renderer->state;
  if (state.programs[kDefaultProgram] != 0)
    NAD_TRY(inPrivateContext(state.gles, [&] { return deleteAllObjects(state); }));
  NAD_TRY(nad_Gles_recycle(&state.gles));
  release(renderer->heap, renderer->state);
  return NADREL_OK;
}

nad_Result nad_GlextexRenderer_enable(nad_GlextexRenderer* renderer, int32_t width, int32_t height,
                                      int32_t interpolationMode) {
  NAD_TRY(nad_GlextexRenderer_recycle(renderer));
  NAD_TRY(reallocateZeroed(renderer->heap, renderer->state));
  GlState& state = *renderer->state;
  // Zero is a valid frame index, while -1 lies outside the uint16_t range that updateFrameIndex
  // accepts.
  state.frameIndex = kNoFrameIndex;

  NAD_TRY(nad_construct_Gles(&state.gles, renderer->heap));
  // Whatever context is current on the calling thread becomes the one to share objects with, so
  // this has to run before the switch to the private one.
  NAD_TRY(nad_Gles_initPbuffer(&state.gles, kPbufferWidth, kPbufferHeight, nad_Gles_getCurrentContext()));
  return inPrivateContext(state.gles,
                          [&] { return buildPrograms(state, renderer->heap, width, height, interpolationMode); });
}

nad_Result nad_GlextexRenderer_init(nad_GlextexRenderer* renderer, int32_t inputWidth, int32_t inputHeight,
                                    int32_t outputWidth, int32_t outputHeight) {
  if (!renderer) return NADREL_ERROR_PARAM;
  // A failed enable can leave a state block behind, so the pointer alone does not prove success. A
  // finished index program is taken as the proof.
  if (!renderer->state || renderer->state->programs[kIndexProgram] == 0) return NADREL_ERROR_STATE;

  GlState& state = *renderer->state;
  NAD_TRY(inPrivateContext(state.gles, [&] { return recreateDrawingObjects(state); }));
  setGeometry(state, inputWidth, inputHeight, outputWidth, outputHeight);
  return nad_LruMap_init(&renderer->imageCache, static_cast<int32_t>(renderer->imageBufferingNum), createCachedImage,
                         releaseCachedImage, nullptr);
}

nad_Result nad_GlextexRenderer_setEGLImageBufferingNum(nad_GlextexRenderer* renderer, uint32_t count) {
  if (!renderer || count == 0) return NADREL_ERROR_PARAM;
  renderer->imageBufferingNum = count;
  return NADREL_OK;
}

EGLImageKHR nad_GlextexRenderer_getEGLImage(nad_GlextexRenderer* renderer, EGLClientBuffer nativeBuffer,
                                            uint64_t bufferId) {
  if (!renderer) return EGL_NO_IMAGE_KHR;
  return reinterpret_cast<EGLImageKHR>(nad_LruMap_get(&renderer->imageCache, nativeBuffer, bufferId));
}

nad_Result nad_GlextexRenderer_updateFrameIndex(nad_GlextexRenderer* renderer, uint16_t index) {
  if (!renderer) return NADREL_ERROR_PARAM;
  if (!renderer->state) return NADREL_ERROR_STATE;
  renderer->state->frameIndex = index;
  return NADREL_OK;
}

}  // namespace nadrel
