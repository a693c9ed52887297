// From a cell of the grid to the call of a kernel.
#pragma once

#include "render/grid/grid_renderer.h"

namespace nadrel {

/// Whether no coordinate is NaN or beyond kCellCoordinateLimit.
bool isWithinReach(const CellQuad& quad);

/// Draws `cell`, whose rectangle is not empty, with the cheapest of the renderer's kernels that fits its shape.
NAD_NODISCARD nad_Result drawWithFittingKernel(const nad_Renderer2& renderer, const nad_Renderer2_DrawRectArg& cell);

/// Draws the cells [begin, end) of the task's grid, counted row by row, as far as they exist. Stops at a failure.
NAD_NODISCARD nad_Result drawCells(const nad_Renderer2_KernelArg& task, int64_t begin, int64_t end);

}  // namespace nadrel
