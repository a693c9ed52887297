#pragma once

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
void forEachOnRing(int32_t radius, Visit visit) {
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{radius, i});
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{-i, radius});
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{-radius, -i});
  for (int32_t i = 1 - radius; i <= radius; ++i) visit(Shift{i, -radius});
}

}  // namespace nadrel
