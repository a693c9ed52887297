// Motions that each of the detector's models can describe exactly, and a lens for the rotation model.
#pragma once

#include "motion/camera_rotation.h"
#include "mvdetect/value/motion_value.h"

namespace nadrel {

/// A pinhole camera whose focal length is its image's width, at every pyramid layer.
struct TestLens {
  static nad_Result unproject(void*, int32_t* outX, int32_t* outY, int32_t* outZ, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
    // Long rays, so that Q15 resolves far less than a pixel.
    *outX = x - width * kQ15Half;
    *outY = y - height * kQ15Half;
    *outZ = width * kQ15One;
    return NADREL_OK;
  }

  static nad_Result project(void*, int32_t* outX, int32_t* outY, int32_t x, int32_t y, int32_t z, int32_t width,
                            int32_t height) {
    *outX = roundToQ15(width * (1.0 * x / z + 0.5));
    *outY = roundToQ15(width * (1.0 * y / z) + 0.5 * height);
    return NADREL_OK;
  }

  static nad_Mvec8Real homographyOf(const Matrix3& rotation, double width, double height) {
    return withOrigin(toMvec(toPixelSpace(rotation, width)), {-width / 2, -height / 2});
  }
};

/// A motion of the model `dof` that moves a frame by two pixels or so times `amount`.
inline nad_Mvec8Real modelMotion(int32_t dof, double amount, double width, double height) {
  const double dx = 1.7 * amount;
  const double dy = -1.2 * amount;
  const double bend = amount / width;
  switch (dof) {
    case kDofTranslation:
      return translationMvec({dx, dy});
    case kDofHorizontalShear:
      return toMvec({1, bend, dx, 0, 1 + bend, dy, 0, 0, 1});
    case kDofVerticalShear:
      return toMvec({1 - bend, 0, dx, bend, 1, dy, 0, 0, 1});
    case kDofAffine:
      return toMvec({1 - bend, bend, dx, bend / 2, 1 + bend, dy, 0, 0, 1});
    case kDofProjective:
      return toMvec({1 - bend, bend, dx, bend / 2, 1 + bend, dy, bend / width, -bend / width, 1});
    default:
      return TestLens::homographyOf(rotationMatrixOf(quaternionExp({1.2 * bend, 1.7 * bend, bend})), width, height);
  }
}

/// What a matrix that the model `dof` puts out does to the pixels of a frame.
inline nad_Mvec8Real inPixels(int32_t dof, const nad_Mvec8Real& matrix, double width, double height) {
  return dof == kDofRotation ? TestLens::homographyOf(matrix.m, width, height) : matrix;
}

}  // namespace nadrel
