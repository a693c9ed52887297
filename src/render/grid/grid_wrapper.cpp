/*
 * Manages a mesh whose nodes pair a destination position with a source position. Construction
 * starts it empty and keeps the heap, which later allocations and the final release go through.
 * Sizing by cells lays out an identity mesh; applying a transform then rewrites the sources from
 * the destinations, so those must be filled in first.
 */
#include "render/grid/grid_wrapper.h"

#include "motion/mvec8_real.h"
#include "runtime/math/rounding.h"

namespace nadrel {

uint32_t nad_Renderer2_GridWrapper_getBufferSize(uint32_t nodesAcross, uint32_t nodesDown) {
  constexpr uint32_t kReservedBytesPerNode = 24;
  return nodesAcross * nodesDown * kReservedBytesPerNode;
}

nad_Result nad_construct_Renderer2_GridWrapper(nad_Renderer2_GridWrapper* wrapper, nad_Heap2* heap) {
  if (!wrapper) return NADREL_ERROR_PARAM;
  *wrapper = {{}, heap};
  return NADREL_OK;
}

nad_Result nad_destruct_Renderer2_GridWrapper(nad_Renderer2_GridWrapper* wrapper) {
  if (!wrapper) return NADREL_ERROR_PARAM;
  releaseNodes(*wrapper, wrapper->heap);
  return NADREL_OK;
}

nad_Result nad_Renderer2_GridWrapper_init(nad_Renderer2_GridWrapper* wrapper, int32_t nodesAcross, int32_t nodesDown) {
  if (!wrapper || nodesAcross < 0 || nodesDown < 0) return NADREL_ERROR_PARAM;
  return reallocateNodes(*wrapper, wrapper->heap, nodesAcross, nodesDown);
}

nad_Result nad_Renderer2_GridWrapper_initWithGridSize(nad_Renderer2_GridWrapper* wrapper, int32_t width, int32_t height,
                                                      int32_t cellWidth, int32_t cellHeight) {
  if (!wrapper || width < 0 || height < 0 || cellWidth < 0 || cellHeight < 0) return NADREL_ERROR_PARAM;
  // One node more than there are cells, a partial last cell included: 100 pixels in cells of 32
  // give 4 + 1 = 5 nodes. The test for 0 prevents a division by zero, and 64 bits keep the added
  // node from overflowing.
  const auto nodesAlong = [](int64_t extent, int64_t cell) { return cell == 0 ? 1 : ceilDiv(extent, cell) + 1; };
  NAD_TRY(reallocateNodes(*wrapper, wrapper->heap, nodesAlong(width, cellWidth), nodesAlong(height, cellHeight)));
  layOutNodesByCellSize(*wrapper, {0, 0, width, height}, cellWidth, cellHeight);
  return NADREL_OK;
}

nad_Result nad_Renderer2_GridWrapper_setMvec8Real(nad_Renderer2_GridWrapper* wrapper, const nad_Mvec8Real* transform) {
  if (!wrapper || !transform) return NADREL_ERROR_PARAM;
  for (int32_t node = 0; node < wrapper->nodeCount(); ++node) {
    // Reads destinations only, so a second transform replaces the first instead of adding to it.
    // On a failure the nodes before this one keep their new sources.
    NAD_TRY(nad_Mvec8Real_trans2DReal(transform, &wrapper->srcX[node], &wrapper->srcY[node], wrapper->dstX[node],
                                      wrapper->dstY[node]));
  }
  return NADREL_OK;
}

}  // namespace nadrel
