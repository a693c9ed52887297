#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nadrel {

/// A displacement in an image; y grows downwards.
struct Shift {
  int32_t dx;
  int32_t dy;
};

/// Visits the 8 * radius shifts of a square ring, clockwise from just below its top right corner. Rings of growing
/// radius join into one spiral.
template <typename Visit>
constexpr void forEachOnRing(int32_t radius, Visit visit) {
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{radius, i});
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{-i, radius});
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{-radius, -i});
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{i, -radius});
}

/// The rings of radius 1 to kRadius as forEachOnRing visits them, one after another: ring r starts at 4 r (r - 1).
template <int32_t kRadius>
inline constexpr std::array<Shift, 4 * kRadius*(kRadius + 1)> kSpiral = [] {
  std::array<Shift, 4 * kRadius*(kRadius + 1)> shifts{};
  size_t count = 0;
  for (int32_t radius = 1; radius <= kRadius; ++radius) {
    forEachOnRing(radius, [&](Shift shift) { shifts[count++] = shift; });
  }
  return shifts;
}();

}  // namespace nadrel
