// The kernels that fill one cell of the warp grid, a family for each pixel format and mode.
//
// A family has a kernel for any source quadrilateral (drawRect), one for parallelograms (drawRectParallel) and one for
// parallelograms whose rows stay level (drawRectNoRot). Kernels are reentrant and always return NADREL_OK. They write
// only where the rectangle and the destination overlap, and repeat the source's edge samples where a cell leaves it.
#pragma once

#include "image/descriptor/image.h"
#include "render/grid/node_grid.h"

namespace nadrel {

/// No coordinate of a cell may be further from the origin than this: the reach of a Q15 position, in pixels.
inline constexpr double kCellCoordinateLimit = 65536.0;

/// One cell to be drawn.
struct nad_Renderer2_DrawRectArg {
  nad_Image* dst;
  const nad_Image* src;    ///< Of the same plane layout as `dst`.
  const double* corners;   ///< The source quadrilateral, laid out as a CellQuad.
  const nad_Rect* rect;    ///< In the destination; all four edges are even.
  uint32_t boundaryCheck;  ///< Not 0: leave the ends of each row undrawn where they sample outside the source.
};

using nad_Renderer2_DrawRectFunc = nad_Result (*)(const nad_Renderer2_DrawRectArg* cell);

/// One 8-bit plane.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Uint8_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Uint8_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Uint8_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// One plane of floats, pixel by pixel; every shape is drawn as a general one.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Float_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Float_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Float_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// 4:2:0 semi-planar, in either chroma order: bilinear luma, and the chroma of each pair's first pixel.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420Semiplanar_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv420Semiplanar_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420Semiplanar_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// The same with the chroma nearest to the middle of each 2 x 2 pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420SemiplanarHQ_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv420SemiplanarHQ_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv420SemiplanarHQ_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// Nearest neighbour. Ignores the boundary check.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420SemiplanarNN_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv420SemiplanarNN_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv420SemiplanarNN_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// 4:2:0 planar: bilinear luma, and the chroma of each pair's first pixel.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420Planar_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420Planar_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420Planar_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// The same with the chroma nearest to the middle of each 2 x 2 pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420PlanarHQ_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv420PlanarHQ_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420PlanarHQ_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// 4:2:2 planar, pixel by pixel; every shape is drawn as a general one.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Planar_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Planar_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Planar_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// The same in floats.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv32f422Planar_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv32f422Planar_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv32f422Planar_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// Interleaved 4:2:2 with luma first, in either chroma order.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Yuyv_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Yuyv_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Yuyv_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// Interleaved 4:2:2 with chroma first, in either chroma order.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Uyvy_drawRect(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Uyvy_drawRectParallel(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv422Uyvy_drawRectNoRot(const nad_Renderer2_DrawRectArg* cell);

/// Row copies from the cell's left edge, for translations by whole pixels. They ignore the boundary check.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Renderer2_Yuv420Semiplanar_drawRectMemcpy(const nad_Renderer2_DrawRectArg* cell);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Yuv420Planar_drawRectMemcpy(const nad_Renderer2_DrawRectArg* cell);

}  // namespace nadrel
