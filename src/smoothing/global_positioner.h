#pragma once

#include "runtime/base.h"

namespace nadrel {

/// Where gravity says the view should be.
struct GlobalPosition {
  double rollOffset;  ///< Radians from the level horizon.
  double xOffset;     ///< Pixels from the smoothed elevation, when the device is on its side.
  double yOffset;     ///< The same when it is upright or upside down.
  int32_t rollValid;
  int32_t xValid;
  int32_t yValid;
  double tilt;  ///< Elevation of the camera's axis, in radians.
};

/// Tracks the device's orientation and tilt from the direction of gravity.
struct nad_Deshaker2_GlobalPositioner {
  GlobalPosition position;
  double focalLength;
  double smoothedTiltOffset;  ///< Pixels.
  double tiltOffset;          ///< Pixels.
  double jumpThreshold;       ///< A tilt offset farther than this from the smoothed one restarts the smoothing.
  int64_t stableCount;        ///< Frames since the last restart.
  int32_t valid;
  int32_t orientation;      ///< Quarter turns of the device, 0 to 3.
  int32_t leveling;         ///< Set by the owner: level to `baseAngle`, not to the nearest quarter turn.
  double baseAngle;         ///< The roll that counts as level.
  int32_t chooseBaseAngle;  ///< The next frame sets `baseAngle` to its nearest quarter turn.
  int32_t processCount;

  bool isSideways() const { return orientation % 2 != 0; }
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_GlobalPositioner_init(nad_Deshaker2_GlobalPositioner* positioner,
                                                                        double focalLength);

/// Takes a frame's gravity vector, as the output view sees it and as the camera does.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_GlobalPositioner_process(nad_Deshaker2_GlobalPositioner* positioner,
                                                                           const double inView[3],
                                                                           const double inCamera[3]);

}  // namespace nadrel
