// The cell kernels of the interpolator's grid path.
#pragma once

#include "render/resample/interpolator.h"

namespace nadrel {

/// One cell, in the coordinates of the planes.
struct nad_FineRenderer_Interpolator_CellArg {
  nad_Rect rect;  ///< Of the destination.
  /// The source position of each CellCorner. The right and bottom ones belong to the exclusive edges of `rect`.
  CellCorners corners;
};

/// Fills as much of the cell as lies in `dst` from the bilinear map of its corners, reading only inside `src`. It
/// cannot fail. The table kernels need an interpolator of radius 2.
using InterpolatorCellKernel = nad_Result(const nad_FineRenderer_Interpolator* interpolator, nad_Image* dst,
                                          const nad_Image* src, const nad_FineRenderer_Interpolator_CellArg* cell);

NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellBoxUint8;  ///< The nearest sample.
NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellTentUint8;
NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellTableUint8;
NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellBoxFastUint8;
NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellTentFastUint8;
NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellBoxUint16;  ///< The sample at or before.
NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellTentUint16;
NAD_EXPORT InterpolatorCellKernel nad_FineRenderer_Interpolator_drawCellTableUint16;

}  // namespace nadrel
