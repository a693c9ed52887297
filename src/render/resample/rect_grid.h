// Rectangles and zooms as grids of a single cell, so that every renderer can take them through its grid path.
#pragma once

#include "image/descriptor/image.h"
#include "render/grid/warp_grid.h"

namespace nadrel {

/// Source rectangles are given in this fraction of a pixel.
inline constexpr int32_t kRectUnitsPerPixel = 128;

/// The middle 1 / `zoom` of a source of the given size, in 1/128 pixel.
nad_Rect zoomedRect(int32_t width, int32_t height, double zoom);

/// Whether `rect`, in 1/128 pixel, measures exactly `width` x `height` pixels.
constexpr bool coversWholePixels(const nad_Rect& rect, int64_t width, int64_t height) {
  return int64_t{rect.right} - rect.left == width * kRectUnitsPerPixel &&
         int64_t{rect.bottom} - rect.top == height * kRectUnitsPerPixel;
}

/// A grid of 2 x 2 nodes that carries its own arrays.
class SingleCellGrid : public nad_Renderer2_Params {
 public:
  /// Maps `rect`, in 1/128 source pixel, onto all of `dst`.
  SingleCellGrid(const nad_Rect& rect, const nad_Image& dst);
  SingleCellGrid(const SingleCellGrid&) = delete;
  SingleCellGrid& operator=(const SingleCellGrid&) = delete;

 private:
  double nodes_[4][kCellCornerCount];
};

/// 1 for a grid of 2 x 2 nodes whose sources form an upright rectangle, to a thousandth of a pixel; otherwise 0.
NAD_EXPORT int32_t nad_FineRenderer_Util_isRect(const nad_Renderer2_Grid* grid);

/// Makes a grid of 2 x 2 nodes map `rect`, in 1/128 source pixel, onto a whole destination of the given size.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Util_rectToGrid(nad_Renderer2_Grid* grid, const nad_Rect* rect,
                                                                     int32_t width, int32_t height);

/// The same for the middle 1 / `zoom` of the source.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Util_zoomRatioToGrid(nad_Renderer2_Grid* grid, int32_t srcWidth,
                                                                          int32_t srcHeight, int32_t dstWidth,
                                                                          int32_t dstHeight, double zoom);

/// Does nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Util_writeJpeg();

}  // namespace nadrel
