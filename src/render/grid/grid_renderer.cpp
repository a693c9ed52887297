/*
 * Draws a warped image by sharing the cells of a grid among a pool, an executor's threads or the
 * calling thread alone. Drawing starts with `prepareKernels`, which selects kernels for the
 * destination if the cached ones do not match and checks that the source suits them. All three
 * routes of a render then end in `drawCells`. The functions that take a transform fill the
 * renderer's own grid first and render with that. The lock covers the choice of kernels, while the
 * source bounds and the own grid belong to one render at a time.
 */
#include "render/grid/grid_renderer.h"

#include <algorithm>

#include "mvdetect/value/affine_value.h"
#include "render/grid/cell_dispatch.h"
#include "render/grid/kernel_table.h"
#include "runtime/math/rounding.h"
#include "runtime/thread/executor.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

constexpr int32_t kOwnGridDivisions = 16;
constexpr int32_t kClaimsPerWorker = 64;
constexpr double kShapeThreshold = 0.5;

using CellTask = IndexedKernel<const nad_Renderer2_KernelArg, nad_Renderer2_drawCellItem>;
constexpr nad_PelTaskDescriptor kCellTask{
    nad_Renderer2_drawCellWorker, {.indexed = CellTask::serial}, NADREL_PEL_TASK_INDEXED};

// Construction leaves the cached size at 0 x 0, so a destination with pixels cannot match before
// kernels have been installed.
bool isCached(const nad_Renderer2& renderer, int32_t width, int32_t height, int32_t format) {
  return renderer.cachedWidth == width && renderer.cachedHeight == height && renderer.cachedFormat == format;
}

/// The caller holds the lock.
NAD_NODISCARD nad_Result installKernels(nad_Renderer2& renderer, int32_t width, int32_t height, int32_t format) {
  const CellKernelSet* kernels = findCellKernels(format, renderer.mode);
  if (!kernels) return NADREL_ERROR_UNSUPPORTED;
  // Nothing is written until the lookup has succeeded, so an unsupported format leaves the earlier
  // kernels and their key in place.
  renderer.kernels = *kernels;
  renderer.cachedWidth = width;
  renderer.cachedHeight = height;
  renderer.cachedFormat = format;
  return NADREL_OK;
}

bool hasItsPlanes(const nad_Image& image) {
  return isEmpty(image) || hasPlanes(image, formatInfo(image.format).layout.planeCount());
}

/// Selects the kernels for `dst` and makes sure that they can read `src`.
NAD_NODISCARD nad_Result prepareKernels(nad_Renderer2* renderer, const nad_Image* dst, const nad_Image* src) {
  if (!renderer || !dst || !src) return NADREL_ERROR_PARAM;
  if (!isCached(*renderer, dst->width, dst->height, dst->format)) {
    NAD_TRY(nad_Renderer2_selectKernels(renderer, dst->width, dst->height, dst->format));
  }
  // Nothing will be drawn, so the source is not examined.
  if (isEmpty(*dst)) return NADREL_OK;
  // The formats may differ as long as the same kernels serve both.
  const bool imagesFit = shareCellKernels(dst->format, src->format) && hasItsPlanes(*dst) && hasItsPlanes(*src);
  return imagesFit ? NADREL_OK : NADREL_ERROR_PARAM;
}

/// Neighbouring cells share cache lines, which would bounce between the cores if each claim were a single cell. So a
/// claim is a run of cells, short enough for workers of unequal speed to finish together.
NAD_NODISCARD nad_Result renderOnPool(nad_Pel* pool, nad_Renderer2_KernelArg task) {
  // The grid must have cells, or the claim size would be 0 and then a divisor. For 1000 cells and
  // 4 workers a claim is 1000 / 256 rounded up, 4 cells, which makes 250 claims.
  const int32_t cells = task.grid->cellCount();
  const int32_t cellsPerClaim = ceilDiv(cells, kClaimsPerWorker * nad_Pel_getNumberOfWorkers(pool));
  task.cellsPerIndex = static_cast<uint32_t>(cellsPerClaim);
  return nad_Pel_execute(pool, &kCellTask, &task, ceilDiv(cells, cellsPerClaim));
}

int32_t workerCount(const nad_ParallelExecutor& executor) {
  if (executor.params.pool) return nad_Pel_getNumberOfWorkers(executor.params.pool);
  return executor.threadsStarted + (executor.params.callerParticipates ? 1 : 0);
}

/// Forks `bands` equal bands of cell rows and one more for the rows left over.
NAD_NODISCARD nad_Result renderInBands(nad_ParallelExecutor* executor, const nad_Renderer2_KernelArg& task,
                                       int32_t bands) {
  const int32_t rows = task.grid->cellsDown();
  // With 18 rows and 4 bands, each band has 4 rows and the extra one draws rows 16 and 17. With 3
  // rows the equal bands are empty and skipped, and the extra one draws everything.
  const int32_t bandRows = rows / bands;
  nad_Result forked = NADREL_OK;
  for (int32_t index = 0; index <= bands && forked == NADREL_OK; ++index) {
    const int32_t endRow = index < bands ? (index + 1) * bandRows : rows;
    nad_Renderer2_BandArg band{task.renderer, task.grid, task.dst, task.src, index * bandRows, endRow};
    if (band.firstRow < band.endRow) {
      forked = nad_ParallelExecutor_fork(executor, nad_Renderer2_renderBandItem, &band, sizeof band);
    }
  }
  // Joined even after a failed fork, because bands forked earlier may still be drawing into the
  // image. The fork's error takes precedence over the join's result.
  const nad_Result joined = nad_ParallelExecutor_join(executor);
  return forked != NADREL_OK ? forked : joined;
}

bool isDrawableEdge(int32_t edge) {
  // The conversion to double comes before `abs`, since the lowest int32_t has no positive
  // counterpart.
  return edge % 2 == 0 && std::abs(static_cast<double>(edge)) <= kCellCoordinateLimit;
}

}  // namespace

uint32_t nad_Renderer2_getBufferSize() { return nad_Renderer2_Params_getBufferSize(); }

nad_Result nad_construct_Renderer2(nad_Renderer2* renderer, nad_Heap2* heap) {
  if (!renderer) return NADREL_ERROR_PARAM;
  // Besides the cached size, this clears the mode, the pool and the executor, so a fresh renderer
  // draws on the calling thread.
  zeroFill(*renderer);
  NAD_TRY(nad_construct_Lock(&renderer->lock, heap));
  NAD_TRY(nad_construct_Renderer2_Params(&renderer->grid, heap));
  renderer->heap = heap;
  renderer->divisions = kOwnGridDivisions;
  return NADREL_OK;
}

nad_Result nad_destruct_Renderer2(nad_Renderer2* renderer) {
  if (!renderer) return NADREL_ERROR_PARAM;
  // Kept aside so that the grid is destroyed even when destroying the lock fails; the two results
  // are then ORed.
  const nad_Result lockResult = nad_destruct_Lock(&renderer->lock);
  return lockResult | nad_destruct_Renderer2_Params(&renderer->grid);
}

nad_Result nad_Renderer2_initWithPel(nad_Renderer2* renderer, nad_Pel* pool) {
  NAD_TRY(nad_Renderer2_init(renderer, nullptr));
  // Set after init, which clears the pool.
  renderer->pool = pool;
  return NADREL_OK;
}

// Must run before kernels are selected, as selection takes the lock. Without it the thresholds
// would still be 0, which no deviation is below, and every cell would go to the general kernel.
nad_Result nad_Renderer2_init(nad_Renderer2* renderer, nad_ParallelExecutor* executor) {
  if (!renderer) return NADREL_ERROR_PARAM;
  renderer->executor = executor;
  renderer->pool = nullptr;
  renderer->twistThreshold = renderer->rotationThreshold = kShapeThreshold;
  return nad_Lock_init(&renderer->lock, kLockSpin);
}

nad_Result nad_Renderer2_setMode(nad_Renderer2* renderer, uint32_t mode) {
  if (!renderer) return NADREL_ERROR_PARAM;
  renderer->mode = mode;
  // The mode is not part of the cached key, so a change would go unnoticed unless the kernels were
  // replaced here. Before the first selection there is nothing to replace, and that selection will
  // read the new mode.
  if (renderer->cachedWidth < 1 || renderer->cachedHeight < 1) return NADREL_OK;
  const LockGuard guard(renderer->lock);
  NAD_TRY(guard.result());
  return installKernels(*renderer, renderer->cachedWidth, renderer->cachedHeight, renderer->cachedFormat);
}

nad_Result nad_Renderer2_setBoundaryCheck(nad_Renderer2* renderer, uint32_t enabled) {
  if (!renderer) return NADREL_ERROR_PARAM;
  renderer->boundaryCheck = enabled != 0;
  return NADREL_OK;
}

nad_Result nad_Renderer2_selectKernels(nad_Renderer2* renderer, int32_t width, int32_t height, int32_t format) {
  if (!renderer) return NADREL_ERROR_PARAM;
  const LockGuard guard(renderer->lock);
  NAD_TRY(guard.result());
  // Tested again under the lock, because another thread may have installed the same kernels while
  // this one waited.
  return isCached(*renderer, width, height, format) ? NADREL_OK : installKernels(*renderer, width, height, format);
}

nad_Result nad_Renderer2_render(nad_Renderer2* renderer, nad_Image* dst, const nad_Image* src,
                                const nad_Renderer2_Params* grid) {
  nad_Renderer2_KernelArg task{};
  // Also rejects a null grid, which the next line dereferences.
  NAD_TRY(nad_Renderer2_getKernelArg(renderer, &task, dst, src, grid, 1));
  if (grid->cellCount() == 0) return NADREL_OK;
  // A running pool takes precedence over the executor.
  if (nad_Pel* pool = runningPoolOrNull(renderer->pool)) return renderOnPool(pool, task);

  const int32_t workers = renderer->executor ? workerCount(*renderer->executor) : 1;
  if (workers == 1) return drawCells(task, 0, grid->cellCount());
  // Two workers get two bands and larger numbers get four, plus the band of leftover rows.
  return renderInBands(renderer->executor, task, workers == 2 ? 2 : 4);
}

nad_Result nad_Renderer2_renderWithMvec8Real(nad_Renderer2* renderer, nad_Image* dst, const nad_Image* src,
                                             const nad_Mvec8Real* transform) {
  if (!transform) return NADREL_ERROR_PARAM;
  // Rejects a null renderer before its grid is touched.
  NAD_TRY(prepareKernels(renderer, dst, src));
  if (isEmpty(*dst)) return NADREL_OK;

  nad_Renderer2_Params& grid = renderer->grid;
  const nad_Rect area = boundsOf(*dst);
  // The layout of the nodes is kept between frames of the same area; the transform is applied anew
  // on each call.
  if (grid.nodeCount() == 0 || grid.area != area) {
    NAD_TRY(nad_Renderer2_Params_init(&grid, &area, dst->width, dst->height, renderer->divisions));
  }
  NAD_TRY(nad_Renderer2_Params_setMvec8Real(&grid, transform));
  return nad_Renderer2_render(renderer, dst, src, &grid);
}

nad_Result nad_Renderer2_renderWithMvec6F32(nad_Renderer2* renderer, nad_Image* dst, const nad_Image* src,
                                            const nad_Mvec6F32* transform) {
  if (!transform) return NADREL_ERROR_PARAM;
  nad_Mvec8Real projective = {};
  NAD_TRY(nad_MvecDetectMulti2_Mvec6F32_toMvec8Real(&projective, transform));
  return nad_Renderer2_renderWithMvec8Real(renderer, dst, src, &projective);
}

nad_Result nad_Renderer2_drawRect(nad_Renderer2* renderer, nad_Image* dst, const nad_Image* src, const double* corners,
                                  const nad_Rect* rect) {
  if (!corners || !rect) return NADREL_ERROR_PARAM;
  CellQuad quad{};
  std::copy_n(corners, quad.size(), quad.begin());
  const std::array edges{rect->left, rect->top, rect->right, rect->bottom};
  // The rectangle goes to the kernel without the rounding that grid cells receive, so odd edges
  // are refused here.
  if (!isWithinReach(quad) || !std::all_of(edges.begin(), edges.end(), isDrawableEdge)) return NADREL_ERROR_PARAM;
  NAD_TRY(prepareKernels(renderer, dst, src));
  // An empty rectangle must stop here, as the choice of kernel divides by its shorter side. The
  // boundary check is passed as 0 whatever the renderer's setting.
  return rect->isEmpty() ? NADREL_OK : drawWithFittingKernel(*renderer, {dst, src, corners, rect, 0});
}

nad_Result nad_Renderer2_getKernel(const nad_Renderer2* renderer, const nad_PelTaskDescriptor** task) {
  if (!renderer || !task) return NADREL_ERROR_PARAM;
  *task = &kCellTask;
  return NADREL_OK;
}

nad_Result nad_Renderer2_getKernelFunc(const nad_Renderer2* renderer, nad_Renderer2_KernelFunc* body) {
  if (!renderer || !body) return NADREL_ERROR_PARAM;
  *body = nad_Renderer2_drawCellItem;
  return NADREL_OK;
}

// Fills the argument for callers that run the cells themselves. They need the cell count divided
// by `cellsPerIndex`, rounded up: 10 cells at 4 per index take 3 indices.
nad_Result nad_Renderer2_getKernelArg(nad_Renderer2* renderer, nad_Renderer2_KernelArg* task, nad_Image* dst,
                                      const nad_Image* src, const nad_Renderer2_Params* grid, uint32_t cellsPerIndex) {
  if (!task || !grid) return NADREL_ERROR_PARAM;
  NAD_TRY(prepareKernels(renderer, dst, src));
  // `drawCells` tests corners against these bounds, so they must be in place before the first
  // cell. Preparing a task for another source replaces them for earlier tasks of this renderer
  // too.
  renderer->sourceBounds = boundsOf(*src);
  *task = {renderer, grid, dst, src, cellsPerIndex};
  return NADREL_OK;
}

nad_Result nad_Renderer2_drawCellItem(const nad_Renderer2_KernelArg* task, int32_t index, const nad_PelWorkItem*) {
  if (!task) return NADREL_ERROR_PARAM;
  // Widened first, since the product of index and run length can exceed 32 bits. Cells past the
  // end of the grid are trimmed by `drawCells`.
  const int64_t first = int64_t{index} * task->cellsPerIndex;
  return drawCells(*task, first, first + task->cellsPerIndex);
}

nad_Result nad_Renderer2_drawCellWorker(const nad_PelWorkItem* item, void* task, int32_t* next, int32_t end,
                                        uint32_t mask, int32_t* pinned) {
  return CellTask::worker(item, task, next, end, mask, pinned);
}

nad_Result nad_Renderer2_renderBandItem(void* band) {
  if (!band) return NADREL_ERROR_PARAM;
  const auto& [renderer, grid, dst, src, firstRow, endRow] = *static_cast<const nad_Renderer2_BandArg*>(band);
  const int64_t across = grid->cellsAcross();
  // Whole rows become a range of cell numbers: with 16 cells across, rows 4 to 8 are cells 64 to
  // 128. The final 1 only fills `cellsPerIndex`, which `drawCells` does not read.
  return drawCells({renderer, grid, dst, src, 1}, firstRow * across, endRow * across);
}

}  // namespace nadrel
