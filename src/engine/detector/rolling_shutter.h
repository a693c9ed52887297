// Moves the source positions of a warp grid between the picture as a rolling shutter records it, row after row, and
// the picture of one instant, its exposure centre.
#pragma once

#include "engine/sensor/row_motion.h"
#include "motion/mvec8_real.h"
#include "render/grid/warp_grid.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// Maps a point, in pixels from the top left, between the distorted and the distortion-free picture.
using nad_RvMotionDetector_LensFunction = nad_Result (*)(void* context, double* outX, double* outY, double x, double y);

/// Gives the motion (see RowMotion) of the row read out `rowOffset` nanoseconds after the exposure centre. The shifts
/// arrive as 0.
using nad_RvSensorManager_RowMotionFunction = nad_Result (*)(void* context, int64_t rowOffset, nad_Mvec8Real* rotation,
                                                             nad_Mvec8Real* ois, double* shiftX, double* shiftY);

/// A lens function with its context. Without a function, points stay where they are.
struct LensMapping {
  void* context;
  nad_RvMotionDetector_LensFunction function;

  explicit operator bool() const { return function != nullptr; }
  NAD_NODISCARD nad_Result apply(Point2d& point) const {
    return function ? function(context, &point.x, &point.y, point.x, point.y) : NADREL_OK;
  }
};

/// Answers several row queries in one call, writing the whole motion of each.
using RowMotionsFunction = nad_Result (*)(void* context, RowQueries rows);

/// How one frame was read out.
struct Readout {
  Point2d center;
  double height;
  double duration;  ///< Nanoseconds.
  void* rowContext;
  RowMotionsFunction findMotions;
  LensMapping lens;
};

/// The removal below, for a detector that is faster when asked about several rows at once.
NAD_NODISCARD nad_Result removeRollingShutter(nad_Renderer2_Grid& grid, nad_Pel* pool, const Readout& readout);

/// Where the frame shows `point`, a node's source, asking about one row at a time: what removeRollingShutter writes for
/// each node, to the bit, where it takes a batch of nodes side by side.
NAD_NODISCARD nad_Result findRecordedPosition(const Readout& readout, Point2d& point);

/// Takes each node's source from the distortion-free picture at the exposure centre to where the frame shows that
/// point, so that rendering removes the rolling shutter's distortion. `readout` is the nanoseconds that all `height`
/// rows take. `distort` may be null. Both functions are called from the threads of `pool` at once. A failure of either
/// ends the work on a part of the nodes and is returned.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_Renderer2_Params_removeRollingShutterDistortion(
    nad_Renderer2_Params* grid, nad_Pel* pool, int32_t width, int32_t height, int64_t readout, void* rowContext,
    nad_RvSensorManager_RowMotionFunction rowMotion, void* lensContext, nad_RvMotionDetector_LensFunction distort);

/// The reverse, on the calling thread. The first failure is returned, and the nodes before it stay rewritten.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_Renderer2_Params_fabricateRollingShutterDistortion(
    nad_Renderer2_Params* grid, nad_Pel* pool, int32_t width, int32_t height, int64_t readout, void* rowContext,
    nad_RvSensorManager_RowMotionFunction rowMotion, void* lensContext, nad_RvMotionDetector_LensFunction undistort);

/// Pulls sources that stray beyond `rect`, which should start at (0, 0), back inside. Per axis the whole grid moves if
/// one side overshoots clearly; otherwise each half that overshoots is squeezed towards the middle. `changed`, if not
/// null, tells whether the overshoots of opposite sides differed.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_Renderer2_Params_adjustToBoundary(nad_Renderer2_Params* grid,
                                                                                          const nad_Rect* rect,
                                                                                          uint32_t* changed);

}  // namespace nadrel
