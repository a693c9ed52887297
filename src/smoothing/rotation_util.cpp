/*
 * Converts between a camera rotation as a homography and its parameters, a shift of the centre and
 * a roll. Composing multiplies a tilt by a roll about the centre. The roll acts first and leaves
 * the centre in place, so decomposing finds the shift in the last column and the roll in the first
 * two. Both ways need the same focal length and `sideways`, or the parameters do not come back. No
 * state is kept between calls.
 */
#include "smoothing/rotation_util.h"

#include <algorithm>
#include <cmath>

namespace nadrel {
namespace {

constexpr double kSmallestScale = 1e-16;
constexpr double kUnlimitedMargin = 1e30;

// A positive angle turns the x axis towards the y axis, which is clockwise on screen because y
// grows downwards.
nad_Mvec8Real rollMatrix(double angle) {
  const double sine = std::sin(angle);
  const double cosine = std::cos(angle);
  return toMvec({cosine, -sine, 0, sine, cosine, 0, 0, 0, 1});
}

/// The rotation without roll that takes the centre to (x, y). Upright it keeps the image of the x axis horizontal,
/// sideways that of the y axis vertical.
nad_Mvec8Real tiltMatrix(bool sideways, double x, double y, double focalLength) {
  const double a = x / focalLength;
  const double b = y / focalLength;
  // With the third row multiplied by the focal length, and the last column's x and y divided by
  // it, the columns are perpendicular and all sqrt(1 + a * a + b * b) long, as a scaled rotation
  // requires. For x = 750, y = 0 and a focal length of 1000, upright, `first` is 1.25 and `second`
  // is 1.
  const double first = std::sqrt(1 + (sideways ? b * b : a * a));
  const double second = std::sqrt(1 + a * a + b * b) / first;
  const double shear = -a * b / first;
  if (sideways) {
    return toMvec({first, 0, x, shear, second, y, -(a / focalLength) / first, -(b / focalLength) * second, 1});
  }
  return toMvec({second, shear, x, 0, first, y, -(a / focalLength) * second, -(b / focalLength) / first, 1});
}

double columnNorm(const nad_Mvec8Real& matrix, size_t column, double focalLength) {
  Vector3 direction = columnOf(matrix.m, column);
  // Undoes the division by the focal length that a homography in pixels has in this element, so
  // that the three components share a unit.
  direction.z *= focalLength;
  return std::sqrt(dot(direction, direction));
}

}  // namespace

nad_Result nad_Deshaker2_Util_Mvec8Real_normalize(nad_Mvec8Real* out, const nad_Mvec8Real* in) {
  const double scale = (*in)[8];
  // Negative scales also end here. Further down, the last element is set to exactly 1 because
  // multiplying by a rounded reciprocal can miss it.
  if (!std::isfinite(scale) || scale < kSmallestScale) return nad_Mvec8Real_setIdentity(out);
  *out = {scaled(in->m, 1 / scale), in->extra};
  (*out)[8] = 1;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Util_Mvec8Real_changeOrigin(nad_Mvec8Real* out, const nad_Mvec8Real* in, double originX,
                                                     double originY) {
  if (!out || !in) return NADREL_ERROR_PARAM;
  *out = withOrigin(*in, {originX, originY});
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Util_Mvec8Real_calcRoll(const nad_Mvec8Real* matrix, double* roll, uint32_t sideways,
                                                 double focalLength) {
  const nad_Mvec8Real& m = *matrix;
  const double xNorm = columnNorm(m, 0, focalLength);
  const double yNorm = columnNorm(m, 1, focalLength);
  // Each element should be divided by its own column's norm. Multiplying by the other column's
  // norm instead gives the same angle, since atan2 ignores a common positive factor.
  const double angle = sideways ? std::atan2(-m[1] * xNorm, m[0] * yNorm) : std::atan2(m[3] * yNorm, m[4] * xNorm);
  *roll = std::isfinite(angle) ? angle : 0;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Util_Mvec8Real_decomposeRotation(const nad_Mvec8Real* matrix, double* x, double* y,
                                                          double* roll, uint32_t sideways, double focalLength) {
  // The matrix need not be normalized: a positive scale cancels in this division and in the angle
  // of `calcRoll`.
  const Point2d displacement = displacementOf(*matrix);
  *x = displacement.x;
  *y = displacement.y;
  return nad_Deshaker2_Util_Mvec8Real_calcRoll(matrix, roll, sideways, focalLength);
}

nad_Result nad_Deshaker2_Util_Mvec8Real_composeRotation(nad_Mvec8Real* out, uint32_t sideways, double x, double y,
                                                        double roll, double focalLength) {
  if (!out) return NADREL_ERROR_PARAM;
  *out = tiltMatrix(sideways != 0, x, y, focalLength) * rollMatrix(roll);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Util_Mvec8Real_setRoll(nad_Mvec8Real* matrix, double angle) {
  *matrix = rollMatrix(angle);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Util_Mvec8Real_calcCroppingMargin(const nad_Mvec8Real* matrix, const nad_Deshaker2_Rect* input,
                                                           const nad_Deshaker2_Rect* output,
                                                           double margins[kMarginCount]) {
  if (!matrix) return NADREL_ERROR_PARAM;
  // The last pixel lies at `right - 1` and `bottom - 1`, because a rectangle excludes its right
  // and bottom edges. Under the identity, a 1600 pixel wide output in a 1920 pixel wide input has
  // a left margin of -800 + 960 = 160 and a right one of 960 - 799 = 161.
  const Point2d topLeft = mapPoint(*matrix, {output->left, output->top});
  const Point2d topRight = mapPoint(*matrix, {output->right - 1, output->top});
  const Point2d bottomLeft = mapPoint(*matrix, {output->left, output->bottom - 1});
  const Point2d bottomRight = mapPoint(*matrix, {output->right - 1, output->bottom - 1});
  margins[kMarginLeft] = std::min({kUnlimitedMargin, topLeft.x - input->left, bottomLeft.x - input->left});
  margins[kMarginTop] = std::min({kUnlimitedMargin, topLeft.y - input->top, topRight.y - input->top});
  margins[kMarginRight] = std::min({kUnlimitedMargin, input->right - topRight.x, input->right - bottomRight.x});
  margins[kMarginBottom] = std::min({kUnlimitedMargin, input->bottom - bottomLeft.y, input->bottom - bottomRight.y});
  return NADREL_OK;
}

// Removes whole turns, however many there are: 3.5 becomes about -2.78, and pi becomes -pi.
double wrapAngle(double angle) { return angle - kTwoPi * std::floor((angle + kPi) / kTwoPi); }

}  // namespace nadrel
