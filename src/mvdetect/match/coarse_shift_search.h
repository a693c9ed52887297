#pragma once

#include <cstdint>

#include "image/descriptor/image.h"
#include "mvdetect/match/overlap.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// The same layer of two frames, each image UINT8: the newest frame's and that of an older one.
struct LayerPair {
  const nad_Image& newest;
  const nad_Image& older;
};

/// What an exhaustive search of shifts between two coarse layers found.
struct CoarseShift {
  ShiftCost best;  ///< The least mean absolute difference on the coarse layer.
  Shift shift;     ///< The shift to take: the best's, or a rival's that the finer layer matches clearly better.
  bool isUsable;   ///< False when the finer layer cannot tell the best from a rival, as between unrelated frames.
};

/// Evaluates every shift within `radius` (whole pixels each way) of `predicted`: a pixel (x, y) of the newest image
/// lies at (x + dx, y + dy) in the older one. The best has the least mean absolute difference over its overlap, the
/// first one of the spiral winning a tie.
///
/// A coarse layer that repeats itself has other local minima nearly as deep as the best, and where the true shift
/// falls between two whole pixels one of them may come out ahead of it. With `finer` (the same frames at the next
/// finer layer, twice the size), the rivals, local minima within twice the best's mean outside the best's own
/// neighbourhood, four of them at most, those of least mean, are compared with the best there by the variance of the
/// difference. A rival whose residual is clearly below every other one's becomes the shift. The search is unusable
/// when a rival's residual lies below the best's without standing out like that, or when all lie alike and the best's
/// keeps about as much of the images' own variance as unrelated pictures do. Otherwise, without rivals, or without
/// `finer`, the best is taken. With `finer`, borrows a table of the shifts from `heap`: NADREL_ERROR_MALLOC without it.
NAD_NODISCARD nad_Result searchCoarseShift(nad_Heap2* heap, const LayerPair& coarse, const LayerPair* finer,
                                           Shift predicted, int32_t radius, CoarseShift* result);

}  // namespace nadrel
