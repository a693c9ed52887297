// A pinhole camera that only rotates: the rotation R moves the image by the homography K R K^-1.
//
// View angles are in degrees across the diagonal. Rotation angles are in radians: yaw about the y axis, pitch about
// the x axis and roll about the optical axis.
#pragma once

#include <cstdint>

#include "motion/mvec8_real.h"

namespace nadrel {

/// The `order` of a rotation built from angles. Any value but 0 counts as the second.
enum RotationOrder : int32_t {
  kRotationForward = 0,  ///< Rz(roll) x Rx(pitch) x Ry(yaw).
  kRotationInverse = 1,  ///< The inverse of that.
};

/// The focal length in pixels at which the image's diagonal spans `viewAngle`.
double focalLengthOf(int32_t width, int32_t height, double viewAngle);

/// K = [f 0 cx; 0 f cy; 0 0 1], in pixels.
struct PinholeCamera {
  double focalLength;
  Point2d center;

  /// The camera with its optical centre at (width / 2, height / 2).
  static PinholeCamera fromViewAngle(int32_t width, int32_t height, double viewAngle);

  /// K R K^-1, scaled by the focal length.
  Matrix3 homographyOf(const Matrix3& rotation) const;
  /// K^-1 H K, divided by the focal length: the inverse of homographyOf.
  Matrix3 rotationOf(const Matrix3& homography) const;
};

/// K R K^-1 in coordinates centred on the optical axis, where K = diag(f, f, 1).
constexpr Matrix3 toPixelSpace(const Matrix3& r, double focalLength) {
  return {r[0], r[1], r[2] * focalLength, r[3], r[4], r[5] * focalLength, r[6] / focalLength, r[7] / focalLength, r[8]};
}

/// K^-1 H K in the same coordinates: the inverse of toPixelSpace.
constexpr Matrix3 toCameraSpace(const Matrix3& h, double focalLength) {
  return {h[0], h[1], h[2] / focalLength, h[3], h[4], h[5] / focalLength, h[6] * focalLength, h[7] * focalLength, h[8]};
}

/// Writes the nine elements of the rotation matrix of three angles.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_buildRotation(double* rotation, int32_t order, double yaw,
                                                                double pitch, double roll);

/// The homography of three angles, with the origin at the image's top left corner. Its diagonal has length 1, so no
/// rotation gives the identity over sqrt(3). Keeps the side data. NADREL_ERROR_PARAM for null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_setRotationAngle(nad_Mvec8Real* mvec, int32_t width, int32_t height,
                                                                   int32_t order, double yaw, double pitch, double roll,
                                                                   double viewAngle);

/// The homography of a rotation matrix, or its inverse if `invert` is set, scaled so that m0^2 + m1^2 = 1. Keeps the
/// side data. NADREL_ERROR_PARAM for null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_setRotationMatrix(nad_Mvec8Real* mvec, const double* rotation,
                                                                    int32_t width, int32_t height, int32_t invert,
                                                                    double viewAngle);

/// Undoes nad_Mvec8Real_setRotationAngle in the forward order, for a yaw and pitch within a quarter turn. A singular
/// matrix counts as the identity and gives NADREL_ERROR_GENERAL. NADREL_ERROR_PARAM for null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_estimateRotationAngle(double* yaw, double* pitch, double* roll,
                                                                        const nad_Mvec8Real* mvec, int32_t width,
                                                                        int32_t height, double viewAngle);

/// Undoes nad_Mvec8Real_setRotationMatrix. A homography of negative scale gives the negated rotation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_estimateRotationMatrix(double* rotation, const nad_Mvec8Real* mvec,
                                                                         int32_t width, int32_t height,
                                                                         double viewAngle);

}  // namespace nadrel
