#pragma once

#include <algorithm>
#include <cstdint>

namespace nadrel {

/// A rectangle of pixels. `right` and `bottom` are exclusive.
struct nad_Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  constexpr int32_t width() const { return right - left; }
  constexpr int32_t height() const { return bottom - top; }
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  friend constexpr bool operator==(const nad_Rect&, const nad_Rect&) = default;
};

/// The pixels that both hold; an empty rectangle when there are none.
constexpr nad_Rect intersectionOf(const nad_Rect& a, const nad_Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

/// Every edge over `divisor`, truncated.
constexpr nad_Rect dividedBy(const nad_Rect& rect, int32_t divisor) {
  return {rect.left / divisor, rect.top / divisor, rect.right / divisor, rect.bottom / divisor};
}

}  // namespace nadrel
