// The records that the two rotation fitters share.
#pragma once

#include <array>
#include <cstdint>

#include "motion/camera_rotation.h"

namespace nadrel {

/// Yaw, pitch and roll in radians.
using RotationAngles = std::array<double, 3>;

/// Weighted sums over the directions in which one image sees its matches.
template <typename Sum>
struct RotationImageMoments {
  std::array<Sum, 6> own;    ///< xx, xy, xz, yy, yz and zz over all of the image's matches.
  std::array<Sum, 9> cross;  ///< Over its matches with image 0, whose component picks the row.
};

/// Weighted sums over the matches of two images, neither of which is image 0.
template <typename Sum>
struct RotationPairMoments {
  int32_t count;
  std::array<Sum, 9> cross;  ///< The lower image's component picks the row.
};

/// The place of a pair with 1 <= lower < upper: the triangle above the diagonal, packed row by row.
constexpr int64_t rotationPairIndex(int64_t imageCount, int64_t lower, int64_t upper) {
  return (imageCount - 1) * (lower - 1) - lower * (lower + 1) / 2 + upper - 1;
}

/// The camera of a rotation fitter. Matches are read through `pinhole`, and motions converted with the rest.
struct FitterCamera {
  int32_t width;
  int32_t height;
  double viewAngle;  ///< Degrees across the diagonal.
  PinholeCamera pinhole;
};

}  // namespace nadrel
