#pragma once

#include "render/grid/grid_renderer.h"

namespace nadrel {

/// The kernels that draw `format` in `mode`, a nad_Renderer2_Mode; null if there are none.
const CellKernelSet* findCellKernels(int32_t format, uint32_t mode);

/// Whether two formats are drawn by the same kernels: they differ in the order of their chroma at most.
bool shareCellKernels(int32_t format, int32_t otherFormat);

}  // namespace nadrel
