#pragma once

#include "render/resample/frame_planes.h"
#include "render/resample/interpolator.h"

namespace nadrel {

/// Warps a UINT8, UINT16 or 4:2:0 image with one interpolator per plane. Serves one caller at a time. The arrays are
/// indexed by PlaneIndex.
struct nad_Renderer3 {
  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t format;  ///< "NONE" unless init has succeeded.
  std::array<uint32_t, kPlaneCount> algorithms;
  double uvLocationX;
  double uvLocationY;
  FrameLayout layout;
  std::array<nad_FineRenderer_Interpolator, kPlaneCount> interpolators;
  std::array<nad_Image, kPlaneCount> paddedPlanes;  ///< The source with a border, when there is a margin.
  std::array<nad_Image, kPlaneCount> srcPlanes;     ///< Views of the source or of `paddedPlanes`, or split chroma.
  std::array<nad_Image, kPlaneCount> dstPlanes;     ///< Views of the destination, or chroma to be merged.
  int32_t paddedLeft;  ///< With the next, where the padded source begins: minus the margin that init saw.
  int32_t paddedTop;
  int32_t marginX;
  int32_t marginY;
  uint64_t frameCount;  ///< Frames rendered since init.
};

/// Heap bytes without a margin. NADREL_ERROR_UNSUPPORTED in place of a size for another format.
NAD_EXPORT uint32_t nad_Renderer3_getBufferSize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                                int32_t dstHeight, int32_t format);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Renderer3(nad_Renderer3* renderer, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Renderer3(nad_Renderer3* renderer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_setPel(nad_Renderer3* renderer, nad_Pel* pool);

/// Each a nad_FineRenderer_Interpolator_Algorithm; Lanczos by default. Read by init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_setInterpolationAlgorithm(nad_Renderer3* renderer, uint32_t luma,
                                                                            uint32_t chroma);
/// Where chroma samples lie, in chroma pixels; (0, 0.5) by default. Read by init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_setUVLocation(nad_Renderer3* renderer, double x, double y);
/// A blank border around the source, in pixels. NADREL_ERROR_PARAM if negative. Read by init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_setMargin(nad_Renderer3* renderer, int32_t x, int32_t y);

/// May be called again. NADREL_ERROR_UNSUPPORTED for a format that frameLayoutOf does not know; NADREL_ERROR_PARAM for
/// an empty frame, an odd side of a 4:2:0 one or an unknown algorithm.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_init(nad_Renderer3* renderer, int32_t srcWidth, int32_t srcHeight,
                                                       int32_t dstWidth, int32_t dstHeight, int32_t format);

/// Cells that leave the source and its margin are skipped. Their pixels keep their content, except for semi-planar
/// chroma, which is that of the last frame drawn there, or neutral. NADREL_ERROR_PARAM unless both images have the
/// sizes and the plane layout given to init, NADREL_ERROR_STATE before it; the interpolators' codes are passed on.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_processWithGrid(nad_Renderer3* renderer, nad_Image* dst,
                                                                  const nad_Image* src, const nad_Renderer2_Grid* grid);
/// Scales `rect`, in 1/128 source pixel, onto all of `dst`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_processWithRect(nad_Renderer3* renderer, nad_Image* dst,
                                                                  const nad_Image* src, const nad_Rect* rect);
/// Scales the middle 1 / `zoom` of the source onto all of `dst`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer3_processWithZoomRatio(nad_Renderer3* renderer, nad_Image* dst,
                                                                       const nad_Image* src, double zoom);

}  // namespace nadrel
