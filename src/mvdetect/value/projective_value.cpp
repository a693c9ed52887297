/*
 * Re-expresses a motion matrix in the coordinates of another image size or origin, and maps points
 * through one. A change of scale wraps the motion between two opposite scalings: a point is taken
 * into the motion's own coordinates, moved, and taken back. Both scalings of a pair must stay
 * inverses of each other, or an identity motion would come out as a shift. The remaining functions
 * work on the matrix elements directly or hand a point on.
 */
#include "mvdetect/value/projective_value.h"

#include "mvdetect/value/resampling.h"

namespace nadrel {
namespace {

using Resampling = ResamplingOf < nad_Mvec8Real, operator*>;

/// A pixel of a pyramid layer is centred on the four pixels 2x to 2x + 3 below it.
constexpr Resampling kPyramidStep = {scalingMvec(2, 2, {1.5, 1.5}), scalingMvec(0.5, 0.5, {-0.75, -0.75})};

/// A reduced pixel is centred on the `ratio` x `ratio` pixels that it stands for.
Resampling reductionBy(double ratio, double originX, double originY) {
  // The position, in reduced pixels, of the centre of full pixel 0. For a ratio of 2 it is -0.25,
  // so with the origin at 0 reduced pixel 0 maps to 0.5, midway between full pixels 0 and 1.
  const double firstCentre = 0.5 / ratio - 0.5;
  return {scalingMvec(ratio, ratio, {originX - firstCentre * ratio, originY - firstCentre * ratio}),
          scalingMvec(1 / ratio, 1 / ratio, {firstCentre - originX / ratio, firstCentre - originY / ratio})};
}

}  // namespace

nad_Result nad_MvecDetectMulti2_Mvec8Real_output(nad_Mvec8Real* destination, const nad_Mvec8Real* source, int32_t ratio,
                                                 int32_t originX, int32_t originY) {
  *destination = reductionBy(ratio, originX, originY).refine(*source);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec8Real_input(nad_Mvec8Real* destination, const nad_Mvec8Real* source, int32_t ratio,
                                                int32_t originX, int32_t originY) {
  *destination = reductionBy(ratio, originX, originY).coarsen(*source);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec8Real_upscale(nad_Mvec8Real* destination, const nad_Mvec8Real* source) {
  *destination = kPyramidStep.refine(*source);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec8Real_setBase(nad_Mvec8Real* destination, const nad_Mvec8Real* source,
                                                  int32_t layers) {
  *destination = *source;
  // A pure translation halves at each step, so 8 pixels become 1 after three layers. With `layers`
  // at 0 or below, the result is a plain copy.
  for (int32_t layer = 0; layer < layers; ++layer) *destination = kPyramidStep.coarsen(*destination);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec8Real_changeOrigin(nad_Mvec8Real* destination, const nad_Mvec8Real* source,
                                                       double x, double y) {
  *destination = withOrigin(*source, {x, y});
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec8Real_shiftF32(nad_Mvec8Real* destination, const nad_Mvec8Real* source, int32_t dx,
                                                   int32_t dy) {
  nad_Mvec8Real& shifted = *destination = *source;
  // Mapping a point divides by element 8, so the shift is scaled by it beforehand: with element 8
  // at 2, a shift of 3 pixels adds 6 here.
  shifted[2] += shifted[8] * fromQ15(dx);
  shifted[5] += shifted[8] * fromQ15(dy);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec8Real_normalize(nad_Mvec8Real* destination, const nad_Mvec8Real* source) {
  *destination = {divided(source->m, source->m[8]), source->extra};
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec8Real_toMvec6F32(nad_Mvec6F32* destination, const nad_Mvec8Real* source) {
  // Dividing by element 8 comes before truncation, which keeps the fraction: 2 over 4 gives 0.5,
  // or 16384 in Q15.
  const auto element = [&m = source->m](size_t index) { return truncateToQ15(m[index] / m[8]); };
  *destination = {element(0), element(1), element(2), element(3), element(4), element(5)};
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec_trans3D8Real(const nad_Mvec8Real* value, int32_t* outX, int32_t* outY,
                                                  int32_t* outZ, int32_t x, int32_t y, int32_t z) {
  // The third component is returned rather than divided by, since the result is a direction and
  // not an image point.
  const Vector3 mapped = multiply(value->m, Vector3{fromQ15(x), fromQ15(y), fromQ15(z)});
  *outX = truncateToQ15(mapped.x);
  *outY = truncateToQ15(mapped.y);
  *outZ = truncateToQ15(mapped.z);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec_trans8Real(const nad_Mvec8Real* value, int32_t* outX, int32_t* outY, int32_t x,
                                                int32_t y, int32_t /*width*/, int32_t /*height*/) {
  return nad_Mvec8Real_trans2D(value, outX, outY, x, y);
}

nad_Result nad_MvecDetectMulti2_Mvec_trans8RealF32(const nad_Mvec8Real* value, int32_t* outX, int32_t* outY, int32_t x,
                                                   int32_t y, int32_t /*width*/, int32_t /*height*/) {
  return nad_Mvec8Real_trans2DF32(value, outX, outY, x, y);
}

}  // namespace nadrel
