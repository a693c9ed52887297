#pragma once

#include <span>

#include "motion/mvec8_real.h"
#include "runtime/base.h"

namespace nadrel {

/// Where one row shows a point of the picture at its frame's exposure centre, in pixels from the image centre. The
/// default is no motion.
struct RowMotion {
  nad_Mvec8Real rotation = kIdentityMvec;  ///< Acts first, on the picture without lens distortion.
  nad_Mvec8Real ois = kIdentityMvec;       ///< Acts on the distorted picture.
  Point2d shift{};                         ///< Added last.

  /// The three as one map, which holds where the lens does not distort. The shift is divided by `shiftScale`.
  nad_Mvec8Real combined(double shiftScale = 1) const { return translationMvec(shift / shiftScale) * (ois * rotation); }

  /// Answers a row query. The shift is written only if both its pointers are given.
  NAD_NODISCARD nad_Result writeTo(nad_Mvec8Real* rotationOut, nad_Mvec8Real* oisOut, double* shiftX,
                                   double* shiftY) const {
    if (!rotationOut || !oisOut) return NADREL_ERROR_PARAM;
    *rotationOut = rotation;
    *oisOut = ois;
    if (shiftX && shiftY) {
      *shiftX = shift.x;
      *shiftY = shift.y;
    }
    return NADREL_OK;
  }
};

/// The most rows that are asked about in one call. A row's motion is a long chain of operations that each wait for the
/// last; taken stage by stage, the chains of a few rows overlap in the processor.
inline constexpr int32_t kRowsAtOnce = 16;

/// A question about one row, and the place for its answer.
struct RowQuery {
  int64_t rowOffset;  ///< Nanoseconds from the frame's exposure centre to the row's.
  RowMotion motion;
};

/// Up to kRowsAtOnce questions about one frame.
using RowQueries = std::span<RowQuery>;

}  // namespace nadrel
