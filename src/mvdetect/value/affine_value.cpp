/*
 * Composes, inverts and applies motions x' = a x + b y + c, y' = d x + e y + f whose six entries
 * are Q15 integers. Products, shifts and changes of coordinates all rest on compose and the two
 * mapped functions: a change of coordinates builds a pair of opposite scale-and-shift maps and has
 * Resampling put the motion between them. Sums wrap instead of overflowing, and results are
 * rounded at each step, so chained calls gather error. Pointers are dereferenced unchecked and
 * must be valid.
 */
#include "mvdetect/value/affine_value.h"

#include "mvdetect/q15_position.h"
#include "mvdetect/value/resampling.h"
#include "runtime/math/wrapping_int.h"

namespace nadrel {
namespace {

/// a1 a2 + b1 b2 in Q15, rounded down.
constexpr int32_t dotQ15(int64_t a1, int64_t a2, int64_t b1, int64_t b2) {
  // The Q30 products are added before the one shift, which loses less than shifting each. Negative
  // sums go towards minus infinity: a Q30 sum of -1 gives -1, not 0.
  return static_cast<int32_t>(wrappingAdd(a1 * a2, b1 * b2) >> kQ15Shift);
}

constexpr int32_t mappedX(const nad_Mvec6F32& m, int32_t x, int32_t y) {
  return wrappingAdd(m.c, dotQ15(m.a, x, m.b, y));
}
constexpr int32_t mappedY(const nad_Mvec6F32& m, int32_t x, int32_t y) {
  return wrappingAdd(m.f, dotQ15(m.d, x, m.e, y));
}

// The translation of the product is p applied to the translation of q. The result is a new value,
// so callers may write it over p or q.
constexpr nad_Mvec6F32 compose(const nad_Mvec6F32& p, const nad_Mvec6F32& q) {
  return {dotQ15(p.a, q.a, p.b, q.d), dotQ15(p.a, q.b, p.b, q.e), mappedX(p, q.c, q.f),
          dotQ15(p.d, q.a, p.e, q.d), dotQ15(p.d, q.b, p.e, q.e), mappedY(p, q.c, q.f)};
}

constexpr nad_Mvec6F32 scaleAndShift(WrappingInt scale, WrappingInt dx, WrappingInt dy) {
  return {scale.value, 0, dx.value, 0, scale.value, dy.value};
}

using Resampling = ResamplingOf<nad_Mvec6F32, compose>;

/// A pixel of a pyramid layer is centred on the four pixels 2x to 2x + 3 below it.
constexpr Resampling kPyramidStep = {scaleAndShift(2 * kQ15One, roundToQ15(1.5), roundToQ15(1.5)),
                                     scaleAndShift(kQ15Half, roundToQ15(-0.75), roundToQ15(-0.75))};

/// A reduced pixel is centred on the `ratio` x `ratio` pixels that it stands for.
Resampling reductionBy(WrappingInt ratio, int32_t originX, int32_t originY) {
  const WrappingInt firstCentre = kQ15Half / ratio - kQ15Half;
  const WrappingInt x = pixelToQ15(originX);
  const WrappingInt y = pixelToQ15(originY);
  // With ratio 4 and origin 8, reduced pixel 0 goes to 8 + 1.5 = 9.5, the centre of pixels 8 to
  // 11, and 9.5 / 4 - 0.375 - 2 = 0 leads back. Ratio 3 has no exact Q15 reciprocal, so there the
  // maps undo each other only approximately.
  return {scaleAndShift(kQ15One * ratio, x - firstCentre * ratio, y - firstCentre * ratio),
          scaleAndShift(kQ15One / ratio, firstCentre - x / ratio, firstCentre - y / ratio)};
}

}  // namespace

nad_Result nad_MvecDetectMulti2_Mvec6F32_mult(nad_Mvec6F32* destination, const nad_Mvec6F32* after,
                                              const nad_Mvec6F32* before) {
  *destination = compose(*after, *before);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_inv(nad_Mvec6F32* destination, const nad_Mvec6F32* source) {
  // Copies the entries first, so that source and destination may be the same object.
  const auto [a, b, c, d, e, f] = *source;
  const auto cross = [](int64_t p, int64_t q, int64_t r, int64_t s) { return wrappingSub(p * q, r * s); };
  const int64_t determinant = cross(a, e, b, d);
  // Only an exact zero counts as singular; a tiny determinant is still divided by. The identity is
  // written along with the error because inverse() drops the result code and returns what was
  // written.
  if (determinant == 0) {
    *destination = kIdentityMvec6F32;
    return NADREL_ERROR_PARAM;
  }

  // Raises a Q30 numerator to Q45, so that dividing by the Q30 determinant leaves Q15. For a = e =
  // 65536 (2.0) and b = d = 0, the numerator 2^31 becomes 2^46, and 2^46 / 2^32 = 16384, which is
  // 0.5.
  const auto overDeterminant = [determinant](int64_t q30) {
    return static_cast<int32_t>(armDiv(wrappingShl(q30, kQ15Shift), determinant));
  };
  constexpr int64_t kOne = kQ15One;
  *destination = {overDeterminant(e * kOne),  overDeterminant(-kOne * b), overDeterminant(cross(f, b, c, e)),
                  overDeterminant(-kOne * d), overDeterminant(a * kOne),  overDeterminant(cross(c, d, f, a))};
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_transF32(const nad_Mvec6F32* value, int32_t* outX, int32_t* outY, int32_t x,
                                                  int32_t y) {
  *outX = mappedX(*value, x, y);
  *outY = mappedY(*value, x, y);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_output(nad_Mvec6F32* destination, const nad_Mvec6F32* source, int32_t ratio,
                                                int32_t originX, int32_t originY) {
  *destination = reductionBy(ratio, originX, originY).refine(*source);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_input(nad_Mvec6F32* destination, const nad_Mvec6F32* source, int32_t ratio,
                                               int32_t originX, int32_t originY) {
  *destination = reductionBy(ratio, originX, originY).coarsen(*source);
  return NADREL_OK;
}

// Coarse pixel 1 lies at 2 + 1.5 = 3.5 in the finer layer, the centre of pixels 2 to 5. A pure
// translation doubles.
nad_Result nad_MvecDetectMulti2_Mvec6F32_upscale(nad_Mvec6F32* destination, const nad_Mvec6F32* source) {
  *destination = kPyramidStep.refine(*source);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_setBase(nad_Mvec6F32* destination, const nad_Mvec6F32* source,
                                                 int32_t layers) {
  *destination = *source;
  // Rounds once per layer; a count of zero or less leaves a plain copy.
  for (int32_t layer = 0; layer < layers; ++layer) *destination = kPyramidStep.coarsen(*destination);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_changeOrigin(nad_Mvec6F32* destination, const nad_Mvec6F32* source, int32_t x,
                                                      int32_t y) {
  // The first map leads from the new coordinates to the old ones, so the new c is a x + b y + c -
  // x. A pure translation stays as it is, while a scale of 2 about 0 gets c = 10 for the origin
  // (10, 0).
  const Resampling shift{scaleAndShift(kQ15One, x, y), scaleAndShift(kQ15One, wrappingNeg(x), wrappingNeg(y))};
  *destination = shift.coarsen(*source);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_shiftF32(nad_Mvec6F32* destination, const nad_Mvec6F32* source, int32_t dx,
                                                  int32_t dy) {
  *destination = compose(scaleAndShift(kQ15One, dx, dy), *source);
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec6F32_toMvec8Real(nad_Mvec8Real* destination, const nad_Mvec6F32* source) {
  const auto [a, b, c, d, e, f] = *source;
  *destination = toMvec({fromQ15(a), fromQ15(b), fromQ15(c), fromQ15(d), fromQ15(e), fromQ15(f), 0, 0, 1});
  return NADREL_OK;
}

// A caller that projects the result afterwards has to preset outZ, as moveRay does.
nad_Result nad_MvecDetectMulti2_Mvec_trans3D6F32(const nad_Mvec6F32* value, int32_t* outX, int32_t* outY,
                                                 int32_t* /*outZ*/, int32_t x, int32_t y, int32_t z) {
  return nad_MvecDetectMulti2_Mvec6F32_transF32(value, outX, outY, ontoImagePlane(x, z), ontoImagePlane(y, z));
}

nad_Result nad_MvecDetectMulti2_Mvec_trans6F32(const nad_Mvec6F32* value, int32_t* outX, int32_t* outY, int32_t x,
                                               int32_t y, int32_t /*width*/, int32_t /*height*/) {
  return nad_Mvec6F32_trans(value, outX, outY, x, y);
}

nad_Result nad_MvecDetectMulti2_Mvec_trans6F32F32(const nad_Mvec6F32* value, int32_t* outX, int32_t* outY, int32_t x,
                                                  int32_t y, int32_t /*width*/, int32_t /*height*/) {
  return nad_MvecDetectMulti2_Mvec6F32_transF32(value, outX, outY, x, y);
}

}  // namespace nadrel
