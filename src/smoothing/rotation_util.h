// Camera rotations as homographies of centred pixel coordinates, and as a shift of the centre with a roll. Focal
// lengths are in pixels and angles in radians. `sideways` is non-zero for a device held on its side: the roll is then
// measured on the image's other axis, so that a pan does not leak into it.
#pragma once

#include "motion/mvec8_real.h"
#include "smoothing/region.h"

namespace nadrel {

/// Scales the matrix so that its last element is 1. Gives the identity if that element is not finite or below 1e-16.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Util_Mvec8Real_normalize(nad_Mvec8Real* out, const nad_Mvec8Real* in);

/// The same map in coordinates measured from (originX, originY): T(-origin) x in x T(origin). `out` may be `in`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Util_Mvec8Real_changeOrigin(nad_Mvec8Real* out,
                                                                              const nad_Mvec8Real* in, double originX,
                                                                              double originY);

/// The roll, or 0 if the matrix has none that is finite.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Util_Mvec8Real_calcRoll(const nad_Mvec8Real* matrix, double* roll,
                                                                          uint32_t sideways, double focalLength);

/// Where the matrix takes the centre, and its roll.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Util_Mvec8Real_decomposeRotation(const nad_Mvec8Real* matrix,
                                                                                   double* x, double* y, double* roll,
                                                                                   uint32_t sideways,
                                                                                   double focalLength);

/// The pure rotation that decomposes into `x`, `y` and `roll`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Util_Mvec8Real_composeRotation(nad_Mvec8Real* out, uint32_t sideways,
                                                                                 double x, double y, double roll,
                                                                                 double focalLength);

/// A rotation about the centre.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Util_Mvec8Real_setRoll(nad_Mvec8Real* matrix, double angle);

/// Indices into an array of cropping margins.
enum MarginSide : size_t { kMarginLeft, kMarginTop, kMarginRight, kMarginBottom, kMarginCount };

/// How far the corner pixels of `output`, mapped through the matrix, lie inside each side of `input`; negative outside.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Util_Mvec8Real_calcCroppingMargin(const nad_Mvec8Real* matrix,
                                                                                    const nad_Deshaker2_Rect* input,
                                                                                    const nad_Deshaker2_Rect* output,
                                                                                    double margins[kMarginCount]);

/// Where the matrix takes the centre.
inline Point2d displacementOf(const nad_Mvec8Real& matrix) { return Point2d{matrix[2], matrix[5]} / matrix[8]; }

/// The same direction, in [-pi, pi).
double wrapAngle(double angle);

}  // namespace nadrel
