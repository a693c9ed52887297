// Keeps a face steady in place of the background, by passing its motion off as the camera's.
#pragma once

#include <cstdint>

#include "motion/mvec8_real.h"

namespace nadrel {

/// Zeroed it is inactive; after the first request it stays active. Points are input pixels from the top left.
struct FacePeg {
  Point2d current;
  Point2d previous;
  Point2d offset;    ///< The face's own motion that the view has not followed yet.
  Point2d strength;  ///< The share of it that the view follows per frame.
  bool isActive;
  bool isNew;    ///< A face was given for this frame.
  bool restart;  ///< The last frame had none, so `previous` is out of date.
  double smoothedMotion;
  double smoothedDistance;  ///< From the image centre.
  int32_t holdFrames;       ///< For how long the face still counts as present.

  /// A face with a negative coordinate only sets the strength.
  void request(Point2d face, Point2d newStrength);

  /// Ends the frame. `rotation` is the camera's, about `center`; the result includes the face's motion.
  nad_Mvec8Real follow(const nad_Mvec8Real& rotation, Point2d center, double focalLength, double frameRate);

  /// How much rolling-shutter correction to give up, 0 to 1. A face that moves with the camera has no such distortion,
  /// and correcting the background's would make it wobble.
  double rowTimeWeight() const;
};

}  // namespace nadrel
