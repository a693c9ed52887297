// The motion between two frames of a rolling shutter, in which each row moves on its own. No operation checks its
// pointers.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/base.h"
#include "runtime/heap/heap.h"
#include "runtime/math/soft_double.h"

namespace nadrel {

/// Maps (x, y) to (x + a y^2 + b y + c, d y^2 + e y + f), in pixels.
struct nad_MvecRolling {
  SoftDouble a, b, c;
  SoftDouble d, e, f;
};

/// A record from the heap with its contents unset, or null.
NAD_EXPORT nad_MvecRolling* nad_create_MvecRolling(nad_Heap2* heap);
/// Frees a record unless it is null, and returns the heap's result.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destroy_MvecRolling(nad_Heap2* heap, nad_MvecRolling* mvec);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_copy(nad_MvecRolling* dst, const nad_MvecRolling* src);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_setIdentity(nad_MvecRolling* mvec);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_setZero(nad_MvecRolling* mvec);

/// Adds whole pixels to the translation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_shift(nad_MvecRolling* mvec, int32_t dx, int32_t dy);

/// NADREL_ERROR_UNSUPPORTED: two such motions make one of the fourth degree.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_mult(nad_MvecRolling* dst, const nad_MvecRolling* second,
                                                         const nad_MvecRolling* first);

/// Maps a whole pixel and truncates toward zero.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_trans(const nad_MvecRolling* mvec, int32_t* outX, int32_t* outY,
                                                          int32_t x, int32_t y);

/// Maps a pixel as nad_MvecRolling_trans does, but to the nearest pixel, halves up.
std::array<int32_t, 2> nearestPixelOf(const nad_MvecRolling& mvec, int32_t x, int32_t y);

/// The same motion in coordinates measured from the given pixel. Only its row matters.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_changeOrigin(nad_MvecRolling* mvec, int32_t originX,
                                                                 int32_t originY);

/// The same motion in coordinates scaled by the Q15 factors.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecRolling_scale(nad_MvecRolling* mvec, int32_t scaleX, int32_t scaleY);

}  // namespace nadrel
