#pragma once

#include <cstdint>

namespace nadrel {

/// The bits of the reciprocals with which weighted sums are normalised.
inline constexpr int kReciprocalBits = 20;

/// 2^Bits / divisor rounded down, for a positive divisor. Unlike an integer division this one has a vector form, and it
/// is exact: a quotient that is not whole misses the next integer by more than a float's precision.
template <int Bits = kReciprocalBits>
constexpr int32_t reciprocalOf(int32_t divisor) {
  static_assert(Bits < 24);
  return static_cast<int32_t>(float{1 << Bits} / static_cast<float>(divisor));
}

}  // namespace nadrel
