// An affine map in Q15.
//
// The arithmetic is 32 bits wide and wraps. The products differ in which low bits they drop to stay inside it, and so
// in how large a translation they can carry. Only the operations that say so check their pointers.
#pragma once

#include <cstdint>

#include "runtime/base.h"
#include "runtime/heap/heap.h"
#include "runtime/math/fixed_point.h"

namespace nadrel {

/// Maps (x, y) to (a x + b y + c, d x + e y + f). The translations c and f are in Q15 pixels.
struct nad_Mvec6F32 {
  int32_t a, b, c;
  int32_t d, e, f;

  friend constexpr bool operator==(const nad_Mvec6F32&, const nad_Mvec6F32&) = default;
};

inline constexpr nad_Mvec6F32 kIdentityMvec6F32 = {kQ15One, 0, 0, 0, kQ15One, 0};

/// A record from the heap with its contents unset, or null.
NAD_EXPORT nad_Mvec6F32* nad_create_Mvec6F32(nad_Heap2* heap);
/// Frees a record unless it is null. Always returns 1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destroy_Mvec6F32(nad_Heap2* heap, nad_Mvec6F32* mvec);

NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_copy(nad_Mvec6F32* dst, const nad_Mvec6F32* src);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_setIdentity(nad_Mvec6F32* mvec);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_setZero(nad_Mvec6F32* mvec);

/// Adds whole pixels to the translation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_shift(nad_Mvec6F32* mvec, int32_t dx, int32_t dy);

/// Maps a whole pixel and rounds halves up.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_trans(const nad_Mvec6F32* mvec, int32_t* outX, int32_t* outY,
                                                       int32_t x, int32_t y);

/// The same motion in coordinates measured from the given pixel.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_changeOrigin(nad_Mvec6F32* mvec, int32_t originX, int32_t originY);

/// The same motion in coordinates scaled by the Q15 factors. A division by a zero factor gives 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_scale(nad_Mvec6F32* mvec, int32_t scaleX, int32_t scaleY);

/// `first`, then `second`, with every factor cut to Q10. Carries translations up to about 2048 pixels. `dst` may be
/// either source, here and in the other products. NADREL_ERROR_PARAM for null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_mult(nad_Mvec6F32* dst, const nad_Mvec6F32* second,
                                                      const nad_Mvec6F32* first);

/// As nad_Mvec6F32_mult with an exact linear part, and any translation in steps of 1/32 pixel.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_mult2(nad_Mvec6F32* dst, const nad_Mvec6F32* second,
                                                       const nad_Mvec6F32* first);

/// As nad_Mvec6F32_mult with an exact linear part, and finer translations for a motion with little rotation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_mult3(nad_Mvec6F32* dst, const nad_Mvec6F32* second,
                                                       const nad_Mvec6F32* first);

/// The product in software doubles: the most exact, and the slowest. Does not check its pointers.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_multDouble(nad_Mvec6F32* dst, const nad_Mvec6F32* second,
                                                            const nad_Mvec6F32* first);

/// A coarse inverse: a scale good to 1/512, from the translation rounded to whole pixels. NADREL_ERROR_GENERAL, with
/// `dst` untouched, for a singular map; NADREL_ERROR_PARAM for null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_inv(nad_Mvec6F32* dst, const nad_Mvec6F32* src);

/// The inverse in software doubles. Results as nad_Mvec6F32_inv.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_inv2(nad_Mvec6F32* dst, const nad_Mvec6F32* src);

/// The coarse inverse of `divisor`, then `dividend`. Results as nad_Mvec6F32_inv.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec6F32_div(nad_Mvec6F32* dst, const nad_Mvec6F32* dividend,
                                                     const nad_Mvec6F32* divisor);

}  // namespace nadrel
