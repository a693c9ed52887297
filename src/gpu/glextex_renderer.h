// The GPU renderer: warps a frame from one Android native buffer into another, sampling and writing YUV directly.
//
// Life: construct, enable, init, any number of draws, destruct. It serves one thread at a time and logs nothing.
// Operations answer NADREL_ERROR_PARAM for a null argument, NADREL_ERROR_STATE when called too early and
// NADREL_ERROR_GENERAL for any failure of GL or EGL, and always leave the caller's EGL state current. A pixel
// coordinate names the centre of that pixel.
#pragma once

#include "gpu/graphic_buffer_holder.h"
#include "runtime/container/lru_map.h"

namespace nadrel {

struct nad_GlextexRenderer_GlState;
struct nad_Mvec8Real;
struct nad_Renderer2_Params;

/// How luma is interpolated. Chroma is always bilinear.
enum GlInterpolationMode : int32_t {
  kGlBilinear = 0,
  kGlBicubic = 1,
  kGlBicubicGather = 2,  ///< The same filter in a quarter of the fetches; needs GL_QCOM_YUV_texture_gather.
};

struct nad_GlextexRenderer {
  nad_Heap2* heap;
  nad_GlextexRenderer_GlState* state;  ///< Null until enable.

  /// The owner sets both when the input buffers are larger than the input size. Mesh draws then sample their top-left
  /// part.
  int32_t inputTextureWidth;
  int32_t inputTextureHeight;

  nad_LruMap imageCache;       ///< EGLImages of input buffers by the id of their allocation.
  uint32_t imageBufferingNum;  ///< The cache's capacity from the next init on.
};

/// Heap bytes for the GL state and a cache of `cachedImages`. On top of that the renderer takes
/// nad_Gles_getBufferSize, and during enable one shader text or program binary at a time.
NAD_EXPORT uint32_t nad_GlextexRenderer_getBufferSize(uint32_t cachedImages);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_GlextexRenderer(nad_GlextexRenderer* renderer, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_GlextexRenderer(nad_GlextexRenderer* renderer);

/// Releases everything, also after a failed enable, so that enable may run again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_recycle(nad_GlextexRenderer* renderer);

/// Makes the private context, which shares objects with the caller's current one, and the programs for an input of
/// `width` x `height`. NADREL_ERROR_UNSUPPORTED for a GlInterpolationMode that the driver cannot run.
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_enable(nad_GlextexRenderer* renderer, int32_t width,
                                                               int32_t height, int32_t interpolationMode);

/// Makes the objects that every draw reuses, and an empty EGLImage cache.
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_init(nad_GlextexRenderer* renderer, int32_t inputWidth,
                                                             int32_t inputHeight, int32_t outputWidth,
                                                             int32_t outputHeight);

/// The cache's capacity from the next init on; 64 at first. NADREL_ERROR_PARAM for 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_setEGLImageBufferingNum(nad_GlextexRenderer* renderer,
                                                                                uint32_t count);

/// The cached EGLImage of an input buffer, made on first sight of `bufferId`, or EGL_NO_IMAGE_KHR. The id must name
/// the allocation (nad_IF_GraphicBuffer_getId), not the handle, whose value a later buffer may have. The renderer
/// destroys the image when it is the least recently used of a full cache.
NAD_EXPORT EGLImageKHR nad_GlextexRenderer_getEGLImage(nad_GlextexRenderer* renderer, EGLClientBuffer nativeBuffer,
                                                       uint64_t bufferId);

/// Makes every later copyEGLImage and copyByGB stamp `index` over its output (see frame_stamp.h).
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_updateFrameIndex(nad_GlextexRenderer* renderer, uint16_t index);

// Draws from an external texture into the bound framebuffer. The caller has made the private context current and set
// the viewport. Like all draws, they have finished when they return.

/// `warp` maps output pixels to input pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_render(nad_GlextexRenderer* renderer, uint32_t inputTexture,
                                                               const nad_Mvec8Real* warp);
/// The grid's area fills the viewport. Sources outside the input repeat its edge.
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_renderByParams(nad_GlextexRenderer* renderer,
                                                                       uint32_t inputTexture,
                                                                       const nad_Renderer2_Params* grid);
/// The whole texture fills the viewport.
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_copy(nad_GlextexRenderer* renderer, uint32_t inputTexture);

// The same draws between two EGLImages, at the output size given to init.

NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_renderByParamsByEGLImage(nad_GlextexRenderer* renderer,
                                                                                 EGLImageKHR output, EGLImageKHR input,
                                                                                 const nad_Renderer2_Params* grid);
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_copyEGLImage(nad_GlextexRenderer* renderer, EGLImageKHR output,
                                                                     EGLImageKHR input);

// The same draws between two graphic buffers, at the output holder's size.

NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_renderByGB(nad_GlextexRenderer* renderer,
                                                                   nad_IF_GraphicBuffer_tag* output,
                                                                   nad_IF_GraphicBuffer_tag* input,
                                                                   const nad_Mvec8Real* warp);
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_renderByParamsByGB(nad_GlextexRenderer* renderer,
                                                                           nad_IF_GraphicBuffer_tag* output,
                                                                           nad_IF_GraphicBuffer_tag* input,
                                                                           const nad_Renderer2_Params* grid);
NAD_EXPORT NAD_NODISCARD nad_Result nad_GlextexRenderer_copyByGB(nad_GlextexRenderer* renderer,
                                                                 nad_IF_GraphicBuffer_tag* output,
                                                                 nad_IF_GraphicBuffer_tag* input);

}  // namespace nadrel
