// The CPU renderer: warps an image along a grid, cell by cell.
#pragma once

#include "render/grid/cell_kernels.h"
#include "render/grid/warp_grid.h"
#include "runtime/thread/lock.h"
#include "runtime/thread/pel.h"

namespace nadrel {

struct nad_Mvec6F32;
struct nad_ParallelExecutor;

/// How the 4:2:0 formats are sampled; every other format has one way only.
enum nad_Renderer2_Mode : uint32_t {
  kRendererModeBilinear = 0,
  kRendererModeHighQuality = 1,  ///< Bilinear, with better placed chroma.
  kRendererModeNearest = 2,      ///< Semi-planar only.
  kRendererModeTranslation = 3,  ///< Row copies.
};

/// The kernels of one family, by the shape of the source quadrilateral.
struct CellKernelSet {
  nad_Renderer2_DrawRectFunc drawRect;
  nad_Renderer2_DrawRectFunc drawRectParallel;
  nad_Renderer2_DrawRectFunc drawRectNoRot;
};

/// Draws UINT8, FLOAT, 8-bit 4:2:0, interleaved and planar 4:2:2 and YUV32F422_PLANAR images. Serves one caller at a
/// time. Every operation answers NADREL_ERROR_PARAM for a null argument; those that draw also for images of different
/// plane layouts, NADREL_ERROR_UNSUPPORTED for a format and mode without kernels, and NADREL_ERROR_STATE before init.
struct nad_Renderer2 {
  nad_Heap2* heap;
  nad_ParallelExecutor* executor;
  nad_Pel* pool;
  nad_Lock lock;              ///< Held while kernels are selected.
  nad_Renderer2_Params grid;  ///< For rendering through a single transform.
  int32_t cachedWidth;        ///< With the next two, the destination that `kernels` were selected for.
  int32_t cachedHeight;
  int32_t cachedFormat;
  nad_Rect sourceBounds;
  int32_t divisions;  ///< Of `grid`.
  uint32_t mode;      ///< A nad_Renderer2_Mode.
  uint32_t boundaryCheck;
  double twistThreshold;     ///< A cell less twisted, in pixels per 128, is drawn as a parallelogram.
  double rotationThreshold;  ///< A parallelogram less tilted, in pixels per 128, is drawn with level rows.
  CellKernelSet kernels;
};

/// The argument of the renderer's pool task.
struct nad_Renderer2_KernelArg {
  const nad_Renderer2* renderer;
  const nad_Renderer2_Params* grid;
  nad_Image* dst;
  const nad_Image* src;
  uint32_t cellsPerIndex;
};

/// The argument of an executor task: the cell rows [firstRow, endRow).
struct nad_Renderer2_BandArg {
  const nad_Renderer2* renderer;
  const nad_Renderer2_Params* grid;
  nad_Image* dst;
  const nad_Image* src;
  int32_t firstRow;
  int32_t endRow;
};

using nad_Renderer2_KernelFunc = nad_Result (*)(const nad_Renderer2_KernelArg* task, int32_t index,
                                                const nad_PelWorkItem* item);

NAD_EXPORT uint32_t nad_Renderer2_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Renderer2(nad_Renderer2* renderer, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Renderer2(nad_Renderer2* renderer);

/// Cells will be spread over `pool`; with null they are drawn on the calling thread.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_initWithPel(nad_Renderer2* renderer, nad_Pel* pool);
/// Bands of cell rows will be forked on `executor`; with null they are drawn on the calling thread.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_init(nad_Renderer2* renderer, nad_ParallelExecutor* executor);

/// `mode` is a nad_Renderer2_Mode. If the last destination's format has no kernels for it, the mode is stored all the
/// same, the previous kernels stay in use and the answer is NADREL_ERROR_UNSUPPORTED.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_setMode(nad_Renderer2* renderer, uint32_t mode);
/// Off, the default: only cells whose four corners lie in the source are drawn. On: one corner is enough, and each row
/// is trimmed to the source.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_setBoundaryCheck(nad_Renderer2* renderer, uint32_t enabled);

/// Warps `src` into `dst`. A cell's rectangle runs from its top-left to its bottom-right node, each rounded up to even.
/// Cells that leave the source are skipped silently, and their pixels keep their content.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_render(nad_Renderer2* renderer, nad_Image* dst, const nad_Image* src,
                                                         const nad_Renderer2_Params* grid);
/// Renders all of `dst` through `transform`, which maps destination positions to source positions.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_renderWithMvec8Real(nad_Renderer2* renderer, nad_Image* dst,
                                                                      const nad_Image* src,
                                                                      const nad_Mvec8Real* transform);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_renderWithMvec6F32(nad_Renderer2* renderer, nad_Image* dst,
                                                                     const nad_Image* src,
                                                                     const nad_Mvec6F32* transform);
/// Fills `rect` from the quadrilateral `corners`, laid out as a CellQuad, without any boundary check.
/// NADREL_ERROR_PARAM if an edge of `rect` is odd, or any coordinate is NaN or beyond kCellCoordinateLimit.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_drawRect(nad_Renderer2* renderer, nad_Image* dst,
                                                           const nad_Image* src, const double* corners,
                                                           const nad_Rect* rect);

/// For callers that schedule the cells themselves: the pool task, its body and its argument. Index k draws the
/// `cellsPerIndex` cells from k x cellsPerIndex, counted row by row, as far as they exist.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_getKernel(const nad_Renderer2* renderer,
                                                            const nad_PelTaskDescriptor** task);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_getKernelFunc(const nad_Renderer2* renderer,
                                                                nad_Renderer2_KernelFunc* body);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_getKernelArg(nad_Renderer2* renderer, nad_Renderer2_KernelArg* task,
                                                               nad_Image* dst, const nad_Image* src,
                                                               const nad_Renderer2_Params* grid,
                                                               uint32_t cellsPerIndex);
///@}

/// The stages of a render.
///@{
/// Selects the kernels for a destination, unless it is the cached one. A failure changes nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_selectKernels(nad_Renderer2* renderer, int32_t width, int32_t height,
                                                                int32_t format);
/// Draws the cells of one index. `item` is not read.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_drawCellItem(const nad_Renderer2_KernelArg* task, int32_t index,
                                                               const nad_PelWorkItem* item);
/// The pool task's worker entry; `task` is a nad_Renderer2_KernelArg.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_drawCellWorker(const nad_PelWorkItem* item, void* task, int32_t* next,
                                                                 int32_t end, uint32_t mask, int32_t* pinned);
/// The executor task; `band` is a nad_Renderer2_BandArg.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_renderBandItem(void* band);
///@}

}  // namespace nadrel
