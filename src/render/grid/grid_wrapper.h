#pragma once

#include "render/grid/node_grid.h"

namespace nadrel {

struct nad_Mvec8Real;

/// A mesh of nodes that owns its arrays, without the area, the cell sizes and the limits of nad_Renderer2_Params.
/// Every operation answers NADREL_ERROR_PARAM for a null argument.
struct nad_Renderer2_GridWrapper : nad_Renderer2_Grid {
  nad_Heap2* heap;
};

/// The share of a heap that owners reserve: 24 bytes a node. The arrays take 32.
NAD_EXPORT uint32_t nad_Renderer2_GridWrapper_getBufferSize(uint32_t nodesAcross, uint32_t nodesDown);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Renderer2_GridWrapper(nad_Renderer2_GridWrapper* wrapper,
                                                                        nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Renderer2_GridWrapper(nad_Renderer2_GridWrapper* wrapper);

/// Makes room for the nodes and leaves them uninitialised. NADREL_ERROR_PARAM for a negative count.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_GridWrapper_init(nad_Renderer2_GridWrapper* wrapper,
                                                                   int32_t nodesAcross, int32_t nodesDown);
/// Nodes a cell apart over {0, 0, width, height}, with source = destination. A cell size of 0 gives one node that way.
/// NADREL_ERROR_PARAM for a negative size.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_GridWrapper_initWithGridSize(nad_Renderer2_GridWrapper* wrapper,
                                                                               int32_t width, int32_t height,
                                                                               int32_t cellWidth, int32_t cellHeight);
/// Sets each node's source to `transform` of its destination, even behind the projection.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_GridWrapper_setMvec8Real(nad_Renderer2_GridWrapper* wrapper,
                                                                           const nad_Mvec8Real* transform);

}  // namespace nadrel
