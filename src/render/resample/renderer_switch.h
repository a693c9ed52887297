#pragma once

#include "render/grid/grid_renderer.h"
#include "render/resample/plane_renderer.h"

namespace nadrel {

enum RendererVersion : int32_t {
  kRendererVersionUnset = -1,
  kRendererVersionGrid = 2,    ///< nad_Renderer2.
  kRendererVersionPlanes = 3,  ///< nad_Renderer3.
};

/// One of the two CPU renderers, chosen at init. Use: construct, the setters, init, frames, destruct. Settings are only
/// stored until the next init. Serves one caller at a time.
struct nad_RendererX {
  nad_Heap2* heap;
  nad_Pel* pool;
  union {
    nad_Renderer2 gridRenderer;
    nad_Renderer3 planeRenderer;
  };
  int32_t version;  ///< A RendererVersion, for the next init.
  uint32_t lumaAlgorithm;
  uint32_t chromaAlgorithm;
  double uvLocationX;
  double uvLocationY;
  int32_t marginX;
  int32_t marginY;
  int32_t builtVersion;  ///< Of the renderer in the union; 0 while there is none.
};

/// Heap bytes of that version's renderer; 0xFFFFFFFF for an unknown version.
NAD_EXPORT uint32_t nad_RendererX_getBufferSize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                                int32_t dstHeight, int32_t format, int32_t version);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RendererX(nad_RendererX* renderer, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RendererX(nad_RendererX* renderer);

NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_setPel(nad_RendererX* renderer, nad_Pel* pool);
/// `version` is a RendererVersion; init checks it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_setVersion(nad_RendererX* renderer, int32_t version);

/// As the setters of nad_Renderer3, the only renderer to use them, but all 0 by default.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_setInterpolationAlgorithm(nad_RendererX* renderer, uint32_t luma,
                                                                            uint32_t chroma);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_setUVLocation(nad_RendererX* renderer, double x, double y);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_setMargin(nad_RendererX* renderer, int32_t x, int32_t y);
///@}

/// Builds the renderer in place of any earlier one. NADREL_ERROR_STATE for an unknown version.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_init(nad_RendererX* renderer, int32_t srcWidth, int32_t srcHeight,
                                                       int32_t dstWidth, int32_t dstHeight, int32_t format);

/// As the operations of nad_Renderer3. Before init they draw nothing, and answer NADREL_ERROR_STATE if a known version
/// has been set.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_processWithGrid(nad_RendererX* renderer, nad_Image* dst,
                                                                  const nad_Image* src,
                                                                  const nad_Renderer2_Params* grid);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_processWithRect(nad_RendererX* renderer, nad_Image* dst,
                                                                  const nad_Image* src, const nad_Rect* rect);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RendererX_processWithZoomRatio(nad_RendererX* renderer, nad_Image* dst,
                                                                       const nad_Image* src, double zoom);
///@}

}  // namespace nadrel
