/*
 * Composes, inverts and applies affine motions (a x + b y + c, d x + e y + f) whose coefficients
 * are Q15 integers. The integer routines trade fraction bits for headroom by shifting before they
 * multiply, and the variants differ in where they give up those bits; the others go through
 * software doubles. Operands are loaded into local Affine values before the result is stored, so
 * in the products and inverses the destination may also be an operand.
 */
#include "motion/mvec6_f32.h"

#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"
#include "runtime/math/soft_double.h"
#include "runtime/math/wrapping_int.h"

namespace nadrel {
namespace {

/// The six coefficients in a type that has the arithmetic wanted.
template <typename Number>
struct Affine {
  Number a, b, c;
  Number d, e, f;
};

Affine<WrappingInt> wrapping(const nad_Mvec6F32& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

nad_Mvec6F32 stored(const Affine<WrappingInt>& m) {
  return {m.a.value, m.b.value, m.c.value, m.d.value, m.e.value, m.f.value};
}

Affine<SoftDouble> soft(const nad_Mvec6F32& m) {
  const auto real = SoftDouble::fromQ15;
  return {real(m.a), real(m.b), real(m.c), real(m.d), real(m.e), real(m.f)};
}

nad_Mvec6F32 stored(const Affine<SoftDouble>& m) {
  return {m.a.toQ15(), m.b.toQ15(), m.c.toQ15(), m.d.toQ15(), m.e.toQ15(), m.f.toQ15()};
}

/// The linear part of `second` after `first` at full precision, with the translation given.
nad_Mvec6F32 composed(const Affine<WrappingInt>& second, const Affine<WrappingInt>& first, WrappingInt c,
                      WrappingInt f) {
  // Q15 times Q15 is Q30, so 1.0 times 1.0 is 2^30, which shifts back to 32768. In 32 bits the sum
  // of two products wraps once a resulting coefficient reaches 2.0.
  return stored(Affine<WrappingInt>{(second.a * first.a + second.b * first.d) >> kQ15Shift,
                                    (second.a * first.b + second.b * first.e) >> kQ15Shift, c,
                                    (second.d * first.a + second.e * first.d) >> kQ15Shift,
                                    (second.d * first.b + second.e * first.e) >> kQ15Shift, f});
}

}  // namespace

nad_Mvec6F32* nad_create_Mvec6F32(nad_Heap2* heap) { return allocate<nad_Mvec6F32>(heap); }

nad_Result nad_destroy_Mvec6F32(nad_Heap2* heap, nad_Mvec6F32* mvec) {
  // The result is 1 whatever the heap says, and a failed free leaves nothing to undo.
  (void)nad_Heap2_free(heap, mvec);
  return 1;
}

nad_Result nad_Mvec6F32_copy(nad_Mvec6F32* dst, const nad_Mvec6F32* src) {
  *dst = *src;
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_setIdentity(nad_Mvec6F32* mvec) {
  *mvec = kIdentityMvec6F32;
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_setZero(nad_Mvec6F32* mvec) {
  *mvec = {};
  return NADREL_OK;
}

// Takes whole pixels: dx = 2 adds 65536 to c.
nad_Result nad_Mvec6F32_shift(nad_Mvec6F32* mvec, int32_t dx, int32_t dy) {
  mvec->c = (WrappingInt{dx} * kQ15One + mvec->c).value;
  mvec->f = (WrappingInt{dy} * kQ15One + mvec->f).value;
  return NADREL_OK;
}

// The point is in whole pixels, so the sums stay in Q15 until the final rounding. With a = 1.0, b
// = 0 and c = 0.75, x = 10 gives 10.75 and comes out as 11.
nad_Result nad_Mvec6F32_trans(const nad_Mvec6F32* mvec, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  const auto m = wrapping(*mvec);
  *outX = shiftRounded<kQ15Shift>(m.a * x + m.b * y + m.c).value;
  *outY = shiftRounded<kQ15Shift>(m.d * x + m.e * y + m.f).value;
  return NADREL_OK;
}

// Expresses the same motion in coordinates measured from the new origin o: A(p + o) + t - o, whose
// linear part is unchanged. With a = 2.0, c = 0 and originX = 10, c becomes 10.0: old x = 13 maps
// to 26, and new x = 3 to 16.
nad_Result nad_Mvec6F32_changeOrigin(nad_Mvec6F32* mvec, int32_t originX, int32_t originY) {
  const auto m = wrapping(*mvec);
  mvec->c = (m.c + (m.a - kQ15One) * originX + m.b * originY).value;
  mvec->f = (m.f + m.d * originX + (m.e - kQ15One) * originY).value;
  return NADREL_OK;
}

// Rescales the axes on both sides of the motion, so a and e stay, b takes the ratio sx / sy, and d
// its inverse. The ratios carry eight fraction bits.
nad_Result nad_Mvec6F32_scale(nad_Mvec6F32* mvec, int32_t scaleX, int32_t scaleY) {
  const WrappingInt sx = scaleX, sy = scaleY;
  auto m = wrapping(*mvec);
  m.b = ((sx << 8) / sy * m.b) >> 8;
  m.d = ((sy << 8) / sx * m.d) >> 8;
  // The two shifts add up to 15, which keeps c in Q15 for a Q15 scale: 1.0 scaled by 2.0 is 128 *
  // 512 = 65536.
  m.c = (m.c >> 8) * (sx >> 7);
  m.f = (m.f >> 8) * (sy >> 7);
  *mvec = stored(m);
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_mult(nad_Mvec6F32* dst, const nad_Mvec6F32* second, const nad_Mvec6F32* first) {
  if (!dst || !second || !first) return NADREL_ERROR_PARAM;
  // Q10 times Q10 is Q20, and the last shift returns to Q15. Dropping five bits of each factor
  // first lets a product reach almost 2048 in 32 bits, enough for translations in pixels.
  const auto product = [](WrappingInt u, WrappingInt v) { return ((u >> 5) * (v >> 5)) >> 5; };
  const auto p = wrapping(*second), q = wrapping(*first);
  *dst =
      stored(Affine<WrappingInt>{product(p.a, q.a) + product(p.b, q.d), product(p.a, q.b) + product(p.b, q.e),
                                 product(p.a, q.c) + product(p.b, q.f) + p.c, product(p.d, q.a) + product(p.e, q.d),
                                 product(p.d, q.b) + product(p.e, q.e), product(p.d, q.c) + product(p.e, q.f) + p.f});
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_mult2(nad_Mvec6F32* dst, const nad_Mvec6F32* second, const nad_Mvec6F32* first) {
  if (!dst || !second || !first) return NADREL_ERROR_PARAM;
  const auto p = wrapping(*second), q = wrapping(*first);
  // The first translation is cut to Q5, steps of 1/32 pixel. The diagonal terms multiply it by a
  // Q10 coefficient, giving Q15 directly; b and d keep all their bits and are shifted afterwards.
  const WrappingInt x = q.c >> 10, y = q.f >> 10;
  *dst = composed(p, q, p.c + (p.a >> 5) * x + ((p.b * y) >> 5), p.f + ((p.d * x) >> 5) + (p.e >> 5) * y);
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_mult3(nad_Mvec6F32* dst, const nad_Mvec6F32* second, const nad_Mvec6F32* first) {
  if (!dst || !second || !first) return NADREL_ERROR_PARAM;
  // Both translation terms are added in Q20 and shifted once. The first translation keeps ten
  // fraction bits on the diagonal and all of them beside b and d, where the Q30 product must stay
  // below 2.0 to fit.
  const auto p = wrapping(*second), q = wrapping(*first);
  *dst = composed(p, q, p.c + (((p.a >> 5) * (q.c >> 5) + ((p.b * q.f) >> 10)) >> 5),
                  p.f + (((p.e >> 5) * (q.f >> 5) + ((p.d * q.c) >> 10)) >> 5));
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_multDouble(nad_Mvec6F32* dst, const nad_Mvec6F32* second, const nad_Mvec6F32* first) {
  const auto p = soft(*second), q = soft(*first);
  auto product =
      wrapping(stored(Affine<SoftDouble>{p.a * q.a + p.b * q.d, p.a * q.b + p.b * q.e, p.a * q.c + p.b * q.f,
                                         p.d * q.a + p.e * q.d, p.d * q.b + p.e * q.e, p.d * q.c + p.e * q.f}));
  // The second translation is added as an integer, so it never passes through the conversion from
  // double. It is read before dst is written, as the two may be the same.
  product.c += second->c;
  product.f += second->f;
  *dst = stored(product);
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_inv(nad_Mvec6F32* dst, const nad_Mvec6F32* src) {
  if (!dst || !src) return NADREL_ERROR_PARAM;
  const auto m = wrapping(*src);
  // Q12 times Q12 is Q24, matched by the Q30 product shifted by six, and then reduced to Q21. A
  // determinant that vanishes at this precision counts as singular.
  const WrappingInt determinantQ21 = (shiftRounded<3>(m.e) * shiftRounded<3>(m.a) - shiftRounded<6>(m.d * m.b)) >> 3;
  if (determinantQ21.value == 0) return NADREL_ERROR_GENERAL;

  // Q30 over Q21 leaves Q9. For a zoom of 2.0 the determinant is 2^23 and the reciprocal 128, so a
  // becomes 65536 * 128 >> 9 = 16384, or 0.5.
  const WrappingInt reciprocalQ9 = (1 << 30) / determinantQ21;
  const WrappingInt a = shiftRounded<9>(m.e * reciprocalQ9), b = -shiftRounded<9>(m.b * reciprocalQ9);
  const WrappingInt d = -shiftRounded<9>(m.d * reciprocalQ9), e = shiftRounded<9>(m.a * reciprocalQ9);
  // The translation is rounded to whole pixels before it is inverted, so a shift of 0.25 pixel
  // comes back as 0.
  const WrappingInt x = shiftRounded<kQ15Shift>(m.c), y = shiftRounded<kQ15Shift>(m.f);
  *dst = stored(Affine<WrappingInt>{a, b, -(a * x + b * y), d, e, -(d * x + e * y)});
  return NADREL_OK;
}

nad_Result nad_Mvec6F32_inv2(nad_Mvec6F32* dst, const nad_Mvec6F32* src) {
  if (!dst || !src) return NADREL_ERROR_PARAM;
  const auto m = soft(*src);
  const SoftDouble determinant = m.a * m.e - m.b * m.d;
  // Only an exact zero is refused here, and the translation keeps its fraction, unlike in
  // nad_Mvec6F32_inv.
  if (determinant.isZero()) return NADREL_ERROR_GENERAL;

  const SoftDouble reciprocal = SoftDouble::exactly(1) / determinant;
  const SoftDouble a = m.e * reciprocal, b = -(m.b * reciprocal);
  const SoftDouble d = -(m.d * reciprocal), e = m.a * reciprocal;
  *dst = stored(Affine<SoftDouble>{a, b, -(a * m.c + b * m.f), d, e, -(d * m.c + e * m.f)});
  return NADREL_OK;
}

// Undoes the divisor first, then applies the dividend. A null or singular divisor is reported by
// the inversion, before dst is touched.
nad_Result nad_Mvec6F32_div(nad_Mvec6F32* dst, const nad_Mvec6F32* dividend, const nad_Mvec6F32* divisor) {
  if (!dst || !dividend) return NADREL_ERROR_PARAM;
  nad_Mvec6F32 back{};
  NAD_TRY(nad_Mvec6F32_inv(&back, divisor));
  return nad_Mvec6F32_mult2(dst, dividend, &back);
}

}  // namespace nadrel
