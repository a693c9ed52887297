#pragma once

#include "render/grid/node_grid.h"
#include "render/resample/interpolator.h"

namespace nadrel {

enum PlaneMode : int32_t { kPlaneModeSingle = 0, kPlaneModePlanar = 1, kPlaneModeSemiplanar = 2 };

/// Warps a UINT8, UINT16 or 4:2:0 image with one interpolator per plane. Serves one caller at a time. Arrays of three
/// are in the order luma, U, V.
struct nad_Renderer3 {
  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t format;
  std::array<uint32_t, 3> algorithms;
  double uvLocationX;
  double uvLocationY;
  int32_t planeMode;  ///< A PlaneMode.
  std::array<nad_FineRenderer_Interpolator, 3> interpolators;
  std::array<nad_Image, 3> paddedPlanes;  ///< The source with a border, when there is a margin.
  std::array<nad_Image, 3> srcPlanes;
  std::array<nad_Image, 3> dstPlanes;
  int32_t phaseBits;
  int32_t phaseCount;
  int32_t marginX;
  int32_t marginY;
  uint64_t frameCount;
};

/// Heap bytes without a margin. NADREL_ERROR_UNSUPPORTED in place of a size for another format.
NAD_EXPORT uint32_t nad_Renderer3_getBufferSize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                                int32_t dstHeight, int32_t format);
NAD_EXPORT nad_Result nad_construct_Renderer3(nad_Renderer3* renderer, nad_Heap2* heap);
NAD_EXPORT nad_Result nad_destruct_Renderer3(nad_Renderer3* renderer);
NAD_EXPORT nad_Result nad_Renderer3_setPel(nad_Renderer3* renderer, nad_Pel* pool);

/// Each a nad_FineRenderer_Interpolator_Algorithm; Lanczos by default. Read by init.
NAD_EXPORT nad_Result nad_Renderer3_setInterpolationAlgorithm(nad_Renderer3* renderer, uint32_t luma, uint32_t chroma);
/// Where chroma samples lie, in chroma pixels; (0, 0.5) by default. Read by init.
NAD_EXPORT nad_Result nad_Renderer3_setUVLocation(nad_Renderer3* renderer, double x, double y);
/// A blank border around the source, in pixels. NADREL_ERROR_PARAM if negative. Read by init.
NAD_EXPORT nad_Result nad_Renderer3_setMargin(nad_Renderer3* renderer, int32_t x, int32_t y);

/// May be called again.
NAD_EXPORT nad_Result nad_Renderer3_init(nad_Renderer3* renderer, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                         int32_t dstHeight, int32_t format);

/// NADREL_ERROR_PARAM unless both images have the sizes given to init.
NAD_EXPORT nad_Result nad_Renderer3_processWithGrid(nad_Renderer3* renderer, nad_Image* dst, const nad_Image* src,
                                                    const nad_Renderer2_Grid* grid);
/// Scales `rect`, in 1/128 source pixel, onto all of `dst`.
NAD_EXPORT nad_Result nad_Renderer3_processWithRect(nad_Renderer3* renderer, nad_Image* dst, const nad_Image* src,
                                                    const nad_Rect* rect);
/// Scales the middle 1 / `zoom` of the source onto all of `dst`.
NAD_EXPORT nad_Result nad_Renderer3_processWithZoomRatio(nad_Renderer3* renderer, nad_Image* dst, const nad_Image* src,
                                                         double zoom);

}  // namespace nadrel
