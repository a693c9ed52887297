// A lens's radial distortion. A pixel at radius r from the lens centre would lie at r P(r / half the diagonal) with an
// ideal lens, where P is a polynomial. "Forward" goes from the image to that distortion-free picture.
#pragma once

#include <array>

#include "engine/core/frame_size.h"
#include "render/grid/warp_grid.h"
#include "smoothing/region.h"

namespace nadrel {

struct nad_Pel;

inline constexpr int32_t kMaxLensCoefficients = 16;

/// Of the powers 0 and up.
using LensCoefficients = std::array<double, kMaxLensCoefficients>;

/// Entry i of each table stands for a radius of i pixels. Once initialised, any thread may map points.
struct nad_MovieStab6_Lens {
  nad_Heap2* heap;
  nad_Pel* pool;
  nad_Rect sourceRect;
  FrameSize input;
  Point2d center;
  FrameSize output;
  Point2d outputCenter;
  double clipWidth;
  double clipHeight;
  LensCoefficients coefficients;
  int32_t coefficientCount;  ///< 0 for a lens without a model.
  double* inverseScales;
  double* forwardScales;
  double* forwardSlopes;  ///< The derivative of the ideal radius.
  int32_t tableLength;
  double resolution;  ///< The share of the full radius that the tables need to cover.
  double fade;        ///< Set by the owner: from 0, the full model, to 1, no distortion.

  /// What a distance from the centre is multiplied by in each direction; 1 beyond the tables.
  double forwardScaleAt(double radius) const;
  double inverseScaleAt(double radius) const;
};

/// Whether a correction strength leaves some of the lens's distortion in the output.
constexpr bool keepsDistortion(double strength) { return strength < 0.999 || strength > 1.001; }

NAD_EXPORT uint32_t nad_MovieStab6_Lens_getBufferSize(int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MovieStab6_Lens(nad_MovieStab6_Lens* lens, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MovieStab6_Lens(nad_MovieStab6_Lens* lens);

/// Builds the tables. May be called again. NADREL_ERROR_UNSUPPORTED for more than 16 coefficients, NADREL_ERROR_PARAM
/// for a polynomial that cannot be inverted.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_init(nad_MovieStab6_Lens* lens, int32_t width, int32_t height,
                                                             int32_t outputWidth, int32_t outputHeight,
                                                             const double* coefficients, int32_t count, double centerX,
                                                             double centerY, double outputCenterX, double outputCenterY,
                                                             double clipWidth, double clipHeight);

/// For a lens whose coordinates have its zoom divided out: the next init tabulates only the radii that it can show.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_setZoomRatio(nad_MovieStab6_Lens* lens, double zoom);

/// The angle that an ideal lens of the same focal length would span where this one spans `viewAngle`, in degrees.
/// `type` is 0 for the width, 1 for the height and 2 for the diagonal.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_calcSensorAngle(const nad_MovieStab6_Lens* lens,
                                                                        double* sensorAngle, int32_t type,
                                                                        double viewAngle);

/// The two nad_RvMotionDetector_LensFunction of a nad_MovieStab6_Lens, in pixels from the top left.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_mapPointForward(void* lens, double* outX, double* outY,
                                                                        double x, double y);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_mapPointInverse(void* lens, double* outX, double* outY,
                                                                        double x, double y);

/// Sets a grid whose output is free of distortion. `warp` maps the output to the distortion-free picture; the sources
/// are in the image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_setMvec8RealToParamsWithCorrection(
    const nad_MovieStab6_Lens* lens, nad_Renderer2_Params* grid, const nad_Mvec8Real* warp);

/// Sets a grid whose output, magnified by `zoom`, keeps the `share` (0 to 1) of the distortion about its own centre, so
/// that the distortion does not wander with the correction. The sources are in the distortion-free picture.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_setMvec8RealToParamsWithDistortion(
    const nad_MovieStab6_Lens* lens, nad_Renderer2_Params* grid, const nad_Mvec8Real* warp, int32_t cropZoom,
    double share, double zoom);

/// The outline of a centred `width` x `height` image in the distortion-free picture, clockwise from the top left, a
/// quarter of the points to each side. NADREL_ERROR_PARAM unless the polygon can hold `count`, at least 4.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_Lens_calcPolygon(const nad_MovieStab6_Lens* lens,
                                                                    nad_Deshaker2_Polygon* polygon, int32_t width,
                                                                    int32_t height, int32_t count);

}  // namespace nadrel
