#pragma once

#include "mvdetect/detector/detector.h"

namespace nadrel {

/// What a caller of the adjacent-frame profile chooses itself.
struct AdjacentFrameMatching {
  double reliabilitySensitivity;  ///< Pixels.
  int32_t featureWindow;
  bool simpleSad;  ///< Compare blocks without removing their difference in brightness.
};

/// Sets a detector up to match each frame of an already reduced video against the one before, as the engine's motion
/// detectors and the multi-frame renderer do: 128 feature points, a search of 2 and blocks of 2 pixels either side,
/// subpixel matching, the two-tap reduction, no adaptive points and no coarse search, down to layers of 600 pixels.
/// The model is left to the caller. Call it before init.
NAD_NODISCARD nad_Result setAdjacentFrameProfile(nad_MvecDetectMulti2* detector, const AdjacentFrameMatching& choice);

}  // namespace nadrel
