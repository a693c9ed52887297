#pragma once

#include <cstdint>
#include <optional>

#include "runtime/math/raw_double.h"

namespace nadrel {

/// What a view angle is measured across.
enum ViewAngleType : int32_t { kViewAngleWidth = 0, kViewAngleHeight = 1, kViewAngleDiagonal = 2 };

/// The pixels that a view angle of `type` spans; nothing for an unknown type.
inline std::optional<double> viewAngleSpan(int32_t type, int32_t width, int32_t height) {
  switch (type) {
    case kViewAngleWidth:
      return width;
    case kViewAngleHeight:
      return height;
    case kViewAngleDiagonal:
      return nad_RawDouble_hypot(width, height);
    default:
      return std::nullopt;
  }
}

}  // namespace nadrel
