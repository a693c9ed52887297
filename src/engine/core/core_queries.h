// What the core can tell about its warp. Call these after stabilize; NADREL_ERROR_STATE before init.
#pragma once

#include <optional>

#include "engine/core/core.h"

namespace nadrel {

/// From output pixels to those of the delayed frame, without the lens and the rolling shutter. It is written even when
/// the detector cannot report that frame's OIS.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getMvec8RealForStabilization(nad_MovieStab6* core,
                                                                                nad_Mvec8Real* warp);

/// With separate matrices: from output pixels to the delayed frame as its grid undistorted it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_SeparateApi_getStabilizationMvec8Real(const nad_MovieStab6* core,
                                                                                         nad_Mvec8Real* warp);
/// With separate matrices: from the newest undistorted frame to the one before it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_SeparateApi_getAlignmentMvec8Real(const nad_MovieStab6* core,
                                                                                     nad_Mvec8Real* alignment);

/// Sets each node's source to where frame `to` shows what frame `from` shows at the node. Frames are numbered 0 for the
/// newest and downwards; NADREL_ERROR_PARAM for one that is not measured yet or no longer remembered.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_calcAlignParams(nad_MovieStab6* core, nad_Renderer2_Params* grid,
                                                                   int32_t from, int32_t to);

/// Where a point of the delayed frame lies in the output. With several lenses: the point itself and
/// NADREL_ERROR_UNSUPPORTED.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_transformSrcPointToDstPoint(nad_MovieStab6* core, double* outX,
                                                                               double* outY, double x, double y);

/// Reads the stamp of copy mode from plane 0; see readFrameStamp. NADREL_ERROR_PARAM for an image lower than the stamp.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_readFrameIndex(const nad_Image* image, uint32_t* index,
                                                                  int32_t bits);

/// The view's distance from the centre as a share of the one at which it is dragged along. Only the UltraZoom
/// algorithm has one.
std::optional<Point2d> deviationFromCenter(const nad_MovieStab6& core);

}  // namespace nadrel
