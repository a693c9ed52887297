/*
 * Converts between rotations of a pinhole camera and the homographies that they cause in its
 * picture. homographyOf() and rotationOf() undo each other up to scale, and the nad_ functions
 * apply them to motion vectors and plain arrays. Angles are recovered another way: the inverted
 * homography tells where the picture's centre and the pixel to its right came from. aimAt() turns
 * the first point into yaw and pitch, which rollOf() needs to get the roll from the second.
 */
#include "motion/camera_rotation.h"

#include <algorithm>
#include <cmath>

#include "runtime/math/raw_double.h"

namespace nadrel {
namespace {

/// A homogeneous coordinate smaller than this puts its point on the horizon.
constexpr double kHorizon = 1e-16;

// The forward matrix turns a column vector by yaw about y, then by pitch about x, then by roll
// about z. Its last row is the direction that ends up on the optical axis, which is what aimAt()
// solves for. Any other `order` gives the transpose, the inverse of a rotation.
Matrix3 rotationFromAngles(int32_t order, double yaw, double pitch, double roll) {
  const double sy = nad_RawDouble_sin(yaw), cy = nad_RawDouble_cos(yaw);
  const double sp = nad_RawDouble_sin(pitch), cp = nad_RawDouble_cos(pitch);
  const double sr = nad_RawDouble_sin(roll), cr = nad_RawDouble_cos(roll);
  // clang-format off
  const Matrix3 forward = {cy * cr - sy * sp * sr, -cp * sr, sy * cr + cy * sp * sr,
                           cy * sr + sy * sp * cr,  cp * cr, sy * sr - cy * sp * cr,
                           -sy * cp,                sp,      cy * cp};
  // clang-format on
  return order == kRotationForward ? forward : transposed(forward);
}

/// Where the optical axis pointed before the rotation.
struct Aim {
  double yaw;
  double pitch;
  double row;  ///< The y coordinate of that point, which decides the roll when its neighbour is on the horizon.
};

/// `source` is the homogeneous point that the homography carries to the image centre.
Aim aimAt(const Vector3& source, const PinholeCamera& camera) {
  if (std::abs(source.z) < kHorizon) {
    // Rounding could push the quotient just past 1, outside the domain of asin.
    const double sine = std::clamp(source.y / length(source), -1.0, 1.0);
    return {nad_RawDouble_atan2(-source.x, source.z), nad_RawDouble_asin(sine), source.y};
  }

  const double focal = camera.focalLength;
  const Point2d offset = Point2d{source.x, source.y} / source.z - camera.center;
  // A negative z reverses the ray, which takes the yaw beyond 90 degrees. With a focal length and
  // an offset.x of 1000, the yaw is -45 degrees for a positive z and 135 for a negative one.
  const double yaw = source.z > 0 ? nad_RawDouble_atan2(-offset.x, focal) : nad_RawDouble_atan2(offset.x, -focal);
  // The ray's length in the x-z plane with the sign of z, here 1414 or -1414, so that a reversed
  // ray also reverses the pitch.
  const double depth = focal * nad_RawDouble_cos(yaw) - offset.x * nad_RawDouble_sin(yaw);
  const double pitch =
      std::abs(depth) < kHorizon ? nad_RawDouble_atan2(offset.y, 0) : nad_RawDouble_atan(offset.y / depth);
  return {yaw, pitch, offset.y};
}

/// `neighbour` is the homogeneous point that the homography carries to the pixel right of the centre.
double rollOf(const Vector3& neighbour, const Aim& aim, const PinholeCamera& camera) {
  if (std::abs(neighbour.z) < kHorizon) return aim.row > neighbour.y ? kHalfPi : -kHalfPi;

  const Point2d offset = Point2d{neighbour.x, neighbour.y} / neighbour.z - camera.center;
  // Once yaw and pitch are applied, only the roll is missing, so the ray's angle in the x-y plane
  // is the negative roll.
  const Vector3 aimed = multiply(rotationFromAngles(kRotationForward, aim.yaw, aim.pitch, 0),
                                 Vector3{offset.x, offset.y, camera.focalLength});
  return neighbour.z > 0 ? nad_RawDouble_atan2(-aimed.y, aimed.x) : nad_RawDouble_atan2(aimed.y, -aimed.x);
}

}  // namespace

double focalLengthOf(int32_t width, int32_t height, double viewAngle) {
  const double w = width, h = height;
  // The view angle spans the diagonal. That is 1000 for 800x600, so 90 degrees give 500 / tan(45
  // degrees) = 500.
  return 0.5 * nad_RawDouble_sqrt(w * w + h * h) / nad_RawDouble_tan(degreesToRadians(viewAngle) * 0.5);
}

PinholeCamera PinholeCamera::fromViewAngle(int32_t width, int32_t height, double viewAngle) {
  return {focalLengthOf(width, height, viewAngle), {0.5 * width, 0.5 * height}};
}

// The product K * R * inverse(K) for the camera matrix K, times the focal length, which cancels
// every division. The identity gives f times the identity.
Matrix3 PinholeCamera::homographyOf(const Matrix3& rotation) const {
  const Matrix3& r = rotation;
  const double f = focalLength;
  const auto [cx, cy] = center;
  const double w = f * r[8] - cx * r[6] - cy * r[7];
  // clang-format off
  return {f * r[0] + cx * r[6], f * r[1] + cx * r[7], f * (f * r[2] - cx * r[0] - cy * r[1]) + cx * w,
          f * r[3] + cy * r[6], f * r[4] + cy * r[7], f * (f * r[5] - cx * r[3] - cy * r[4]) + cy * w,
          r[6],                 r[7],                 w};
  // clang-format on
}

// Solves homographyOf() for the rotation. r[2] and r[5] come last because they use the other
// elements. A scaled homography gives an equally scaled matrix, so the caller has to remove the
// scale.
Matrix3 PinholeCamera::rotationOf(const Matrix3& homography) const {
  const Matrix3& h = homography;
  const double f = focalLength;
  const auto [cx, cy] = center;
  Matrix3 r{};
  r[0] = (h[0] - cx * h[6]) / f;
  r[1] = (h[1] - cx * h[7]) / f;
  r[3] = (h[3] - cy * h[6]) / f;
  r[4] = (h[4] - cy * h[7]) / f;
  r[6] = h[6];
  r[7] = h[7];
  r[8] = (h[8] + cx * h[6] + cy * h[7]) / f;
  const double w = f * r[8] - cx * h[6] - cy * h[7];
  r[2] = (cy * r[1] + cx * r[0] + (h[2] - cx * w) / f) / f;
  r[5] = (cy * r[4] + cx * r[3] + (h[5] - cy * w) / f) / f;
  return r;
}

nad_Result nad_Mvec8Real_buildRotation(double* rotation, int32_t order, double yaw, double pitch, double roll) {
  std::ranges::copy(rotationFromAngles(order, yaw, pitch, roll), rotation);
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_setRotationAngle(nad_Mvec8Real* mvec, int32_t width, int32_t height, int32_t order, double yaw,
                                          double pitch, double roll, double viewAngle) {
  if (!mvec) return NADREL_ERROR_PARAM;
  const auto camera = PinholeCamera::fromViewAngle(width, height, viewAngle);
  mvec->m = camera.homographyOf(rotationFromAngles(order, yaw, pitch, roll));
  return nad_Mvec8Real_normalize(mvec, mvec);
}

nad_Result nad_Mvec8Real_setRotationMatrix(nad_Mvec8Real* mvec, const double* rotation, int32_t width, int32_t height,
                                           int32_t invert, double viewAngle) {
  if (!mvec || !rotation) return NADREL_ERROR_PARAM;
  Matrix3 homography = PinholeCamera::fromViewAngle(width, height, viewAngle).homographyOf(matrixFrom(rotation));
  if (invert) homography = inverse(toMvec(homography)).m;
  // A common factor does not change what a homography does. This one gives the first two elements
  // a joint length of 1.
  mvec->m = divided(homography, nad_RawDouble_hypot(homography[0], homography[1]));
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_estimateRotationAngle(double* yaw, double* pitch, double* roll, const nad_Mvec8Real* mvec,
                                               int32_t width, int32_t height, double viewAngle) {
  if (!yaw || !pitch || !roll || !mvec) return NADREL_ERROR_PARAM;
  const auto camera = PinholeCamera::fromViewAngle(width, height, viewAngle);
  nad_Mvec8Real back{};
  // The angles are written whatever this returns, so callers have to check the result before they
  // use them.
  const nad_Result result = nad_Mvec8Real_inv(&back, mvec);

  const Aim aim = aimAt(multiply(back.m, Vector3{camera.center.x, camera.center.y, 1}), camera);
  *yaw = aim.yaw;
  *pitch = aim.pitch;
  *roll = rollOf(multiply(back.m, Vector3{camera.center.x + 1, camera.center.y, 1}), aim, camera);
  return result;
}

nad_Result nad_Mvec8Real_estimateRotationMatrix(double* rotation, const nad_Mvec8Real* mvec, int32_t width,
                                                int32_t height, double viewAngle) {
  const Matrix3 unscaled = PinholeCamera::fromViewAngle(width, height, viewAngle).rotationOf(mvec->m);
  // Scales the third column to length 1. The columns are not made orthogonal, so a motion that is
  // no pure rotation does not give a pure rotation matrix.
  std::ranges::copy(divided(unscaled, length(columnOf(unscaled, 2))), rotation);
  return NADREL_OK;
}

}  // namespace nadrel
