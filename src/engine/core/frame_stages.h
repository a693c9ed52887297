// The stages of a frame that the core's files share with each other.
#pragma once

#include <limits>

#include "engine/core/core.h"

namespace nadrel {

inline constexpr Point2d kNoCroppingTarget = {std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::infinity()};

/// Tells the detector how the slot's lens distorts, or that it does not.
NAD_NODISCARD nad_Result giveDetectorLens(nad_MovieStab6& core, nad_MovieStab6_LensSlot& slot);

/// Adds what the detector has to complain of to the failure word.
void collectDetectorFailures(nad_MovieStab6& core);

/// From 0, full rolling-shutter correction, to 1, none. The image-only detectors cannot give theirs up.
inline void setRowTimeWeight(nad_MovieStab6& core, double weight) {
  if (core.detector.usesGyroscope()) core.detector.gyroscope.sensors.rowTimeWeight = weight;
}

/// The detector's rotation into the newest measured frame; the identity in place of one that turns the view backwards.
NAD_NODISCARD nad_Result measuredRotation(const nad_MovieStab6& core, nad_Mvec8Real& rotation);

/// With separate matrices: fills the write grid with the undistortion of the newest measured frame, and narrows
/// `accessible` to what that grid shows.
NAD_NODISCARD nad_Result buildAlignmentGrid(nad_MovieStab6& core, nad_Deshaker2_Rect& accessible);

}  // namespace nadrel
