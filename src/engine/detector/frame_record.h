// What every motion detector remembers of a frame, and the grid operations that follow from it.
#pragma once

#include "engine/detector/rolling_shutter.h"
#include "runtime/container/ring.h"
#include "runtime/math/arm_integer.h"
#include "runtime/time_units.h"
#include "smoothing/rotation_util.h"

namespace nadrel {

/// The detectors answer for this many frames, counted back from the newest, which is 0.
inline constexpr int32_t kDetectorHistory = 65;

constexpr bool isInHistory(int32_t frame) { return frame >= 0 && frame < kDetectorHistory; }

/// The settings that a frame was taken with. The fields from the hall shift to the inverse are filled only by the
/// gyroscope detector's image stage, with the row motion at the exposure centre.
struct nad_RvMotionDetector_Gyroscope_FrameRecord {
  int64_t rollingShutterSkew;
  double preZoomRatio;
  double lensZoomRatio;
  Point2d hallShift;  ///< Divided by the lens zoom ratio.
  nad_Mvec8Real rotation;
  nad_Mvec8Real ois;
  nad_Mvec8Real centerMotion;  ///< The three above as one map.
  nad_Mvec8Real inverseCenterMotion;
  int32_t hallId;
  LensMapping undistort;
  LensMapping distort;

  /// How long the rows of the frame's height take once the lens zoom has been divided out of the coordinates.
  int64_t readoutTime() const {
    return saturatingCast<int64_t>(lensZoomRatio * static_cast<double>(rollingShutterSkew));
  }
};

using FrameRecord = nad_RvMotionDetector_Gyroscope_FrameRecord;

inline constexpr FrameRecord kDefaultFrameRecord = {.preZoomRatio = 1,
                                                    .lensZoomRatio = 1,
                                                    .rotation = kIdentityMvec,
                                                    .ois = kIdentityMvec,
                                                    .centerMotion = kIdentityMvec,
                                                    .inverseCenterMotion = kIdentityMvec};

/// NADREL_ERROR_PARAM for a frame outside the history, NADREL_ERROR_STATE while there is no history.
NAD_NODISCARD inline nad_Result checkFrame(const Ring<FrameRecord>& records, int32_t frame) {
  if (!isInHistory(frame)) return NADREL_ERROR_PARAM;
  return records.slots ? NADREL_OK : NADREL_ERROR_STATE;
}

/// The context of a detector's nad_RvSensorManager_RowMotionFunction.
template <typename Detector>
struct RowContext {
  Detector* detector;
  int32_t frame;
};

/// A grid operation of rolling_shutter.h, and the direction in which it takes points through the lens.
struct GridCorrection {
  decltype(&nad_RvSensorManager_Renderer2_Params_removeRollingShutterDistortion) operation;
  LensMapping FrameRecord::*lens;
};

inline constexpr GridCorrection kRemoval = {nad_RvSensorManager_Renderer2_Params_removeRollingShutterDistortion,
                                            &FrameRecord::distort};
inline constexpr GridCorrection kFabrication = {nad_RvSensorManager_Renderer2_Params_fabricateRollingShutterDistortion,
                                                &FrameRecord::undistort};

/// Runs a correction with the settings of the detector's `frame`, asking `rowMotion` about `rowFrame`.
template <typename Detector>
NAD_NODISCARD nad_Result correctGrid(const GridCorrection& correction, Detector& detector, nad_Renderer2_Params* grid,
                                     int32_t frame, nad_RvSensorManager_RowMotionFunction rowMotion, int32_t rowFrame) {
  NAD_TRY(checkFrame(detector.records, frame));
  const FrameRecord& record = detector.records[frame];
  const LensMapping& lens = record.*correction.lens;
  RowContext<Detector> context = {&detector, rowFrame};
  return correction.operation(grid, detector.pool, detector.width, detector.height, record.readoutTime(), &context,
                              rowMotion, lens.context, lens.function);
}

/// A span of nanoseconds as a share of the time from one frame to the next.
constexpr double inFrameIntervals(int64_t time, double frameRate) {
  return frameRate * static_cast<double>(time) / kNanosecondsPerSecond;
}

/// The shear and stretch of a frame of `height` rows that moves by `shift` while it is read out.
constexpr nad_Mvec8Real readoutDistortion(Point2d shift, double height) {
  return toMvec({1, shift.x / height, 0, 0, 1 + shift.y / height, 0, 0, 0, 1});
}

/// The same map with its last element 1; the identity if there is none such.
inline nad_Mvec8Real withUnitCorner(nad_Mvec8Real homography) {
  // It cannot fail: a map without such a form becomes the identity.
  (void)nad_Deshaker2_Util_Mvec8Real_normalize(&homography, &homography);
  return homography;
}

/// Where a normalised homography takes the origin.
constexpr Point2d translationOf(const nad_Mvec8Real& normalized) { return {normalized[2], normalized[5]}; }

}  // namespace nadrel
