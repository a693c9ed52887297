// Where a frame's pixels lie once lens distortion, rolling shutter and OIS are taken out. Points are in pixels from the
// image centre, and `frame` counts back from the detector's newest.
#pragma once

#include "engine/core/lens.h"
#include "engine/detector/motion_detector.h"
#include "engine/sensor/row_motion.h"

namespace nadrel {

/// The motion of the row that is read out `rowOffset` nanoseconds after the frame's exposure centre.
NAD_NODISCARD nad_Result findRowMotion(nad_RvMotionDetector& detector, int64_t rowOffset, int32_t frame,
                                       RowMotion& motion);

/// Takes a point of the image through pair[1], the lens's forward map and pair[0], and gives it back the distortion
/// that a correction of `strength` leaves. `lens` may be null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_RvMotionDetector_mapPoint(const nad_MovieStab6_Lens* lens,
                                                                             double* outX, double* outY,
                                                                             const nad_Mvec8Real pair[2], double x,
                                                                             double y, double strength);

/// Where the smoother is to look for the image point (x, y).
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_RvMotionDetector_calcFrameCenter(nad_RvMotionDetector* detector,
                                                                                    double* outX, double* outY,
                                                                                    int32_t frame,
                                                                                    const nad_MovieStab6_Lens* lens,
                                                                                    double x, double y);

/// A rectangle and a polygon that lie within the `valid` part of a frame that was magnified by `scale`. The caller
/// sets the polygon's point count, 4 to 34, which is best 4, 8, 16 or 32; else NADREL_ERROR_PARAM.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_RvMotionDetector_calcAccessibleRegionInDistortionFreeSpace(
    nad_RvMotionDetector* detector, nad_Deshaker2_Rect* rect, nad_Deshaker2_Polygon* polygon, int32_t frame,
    const nad_Rect* valid, const nad_MovieStab6_Lens* lens, double scale, double strength);

}  // namespace nadrel
