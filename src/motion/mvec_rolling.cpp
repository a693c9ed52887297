/*
 * Moves each row of an image by its own offset, quadratic in the row number, using software
 * doubles. Both mapping functions evaluate the two polynomials through quadratic() and differ in
 * rounding. Changing the origin or the scale rewrites the coefficients in place.
 */
#include "motion/mvec_rolling.h"

#include "runtime/heap/heap_array.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/wrapping_int.h"

namespace nadrel {
namespace {

/// a y^2 + b y + c.
SoftDouble quadratic(SoftDouble a, SoftDouble b, SoftDouble c, int32_t y) {
  // The square is taken in 32 bits and wraps: it is exact up to a row of 46340 either way.
  return a * SoftDouble::fromInteger((WrappingInt{y} * y).value) + b * SoftDouble::fromInteger(y) + c;
}

}  // namespace

nad_MvecRolling* nad_create_MvecRolling(nad_Heap2* heap) { return allocate<nad_MvecRolling>(heap); }

nad_Result nad_destroy_MvecRolling(nad_Heap2* heap, nad_MvecRolling* mvec) { return nad_Heap2_free(heap, mvec); }

nad_Result nad_MvecRolling_copy(nad_MvecRolling* dst, const nad_MvecRolling* src) {
  *dst = *src;
  return NADREL_OK;
}

nad_Result nad_MvecRolling_setIdentity(nad_MvecRolling* mvec) {
  *mvec = {};
  // x has an implied factor of 1, so only the factor of y has to be set.
  mvec->e = SoftDouble::exactly(1);
  return NADREL_OK;
}

nad_Result nad_MvecRolling_setZero(nad_MvecRolling* mvec) {
  *mvec = {};
  return NADREL_OK;
}

nad_Result nad_MvecRolling_shift(nad_MvecRolling* mvec, int32_t dx, int32_t dy) {
  mvec->c += SoftDouble::fromInteger(dx);
  mvec->f += SoftDouble::fromInteger(dy);
  return NADREL_OK;
}

nad_Result nad_MvecRolling_mult(nad_MvecRolling* /*dst*/, const nad_MvecRolling* /*second*/,
                                const nad_MvecRolling* /*first*/) {
  return NADREL_ERROR_UNSUPPORTED;
}

nad_Result nad_MvecRolling_trans(const nad_MvecRolling* mvec, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  *outX = (quadratic(mvec->a, mvec->b, mvec->c, y) + SoftDouble::fromInteger(x)).toInt32();
  *outY = quadratic(mvec->d, mvec->e, mvec->f, y).toInt32();
  return NADREL_OK;
}

std::array<int32_t, 2> nearestPixelOf(const nad_MvecRolling& mvec, int32_t x, int32_t y) {
  // Adding half and shifting right rounds down after the offset: 2.5 is 81920 in Q15 and gives 3,
  // while -2.5 gives -2.
  const auto nearest = [](SoftDouble value) { return wrappingAdd(value.toQ15(), kQ15Half) >> kQ15Shift; };
  return {nearest(quadratic(mvec.a, mvec.b, mvec.c, y) + SoftDouble::fromInteger(x)),
          nearest(quadratic(mvec.d, mvec.e, mvec.f, y))};
}

nad_Result nad_MvecRolling_changeOrigin(nad_MvecRolling* mvec, int32_t /*originX*/, int32_t originY) {
  const SoftDouble row = SoftDouble::fromInteger(originY);
  const SoftDouble twiceRow = row + row;
  // Puts y + originY into the polynomials, so c and f must be computed while b and e still hold
  // their old values. With a = 1, b = 2, c = 3 and row 10, c becomes 123 and b becomes 22. f also
  // loses the row because the mapped y is measured from the origin too.
  mvec->c = quadratic(mvec->a, mvec->b, mvec->c, originY);
  mvec->f = quadratic(mvec->d, mvec->e, mvec->f, originY) - row;
  mvec->b += mvec->a * twiceRow;
  mvec->e += mvec->d * twiceRow;
  return NADREL_OK;
}

nad_Result nad_MvecRolling_scale(nad_MvecRolling* mvec, int32_t scaleX, int32_t scaleY) {
  const SoftDouble sx = SoftDouble::fromQ15(scaleX);
  const SoftDouble sy = SoftDouble::fromQ15(scaleY);
  // With y = Y / sy, every power of y brings a division by sy, and the result is multiplied by its
  // own axis factor. For d that leaves 1 / sy, and for e the two cancel, so it stays as it is.
  mvec->a = mvec->a * sx / (sy * sy);
  mvec->b = mvec->b * sx / sy;
  mvec->c *= sx;
  mvec->d /= sy;
  mvec->f *= sy;
  return NADREL_OK;
}

}  // namespace nadrel
