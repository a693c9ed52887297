#pragma once

#include <cstdlib>
#include <type_traits>

namespace nadrel {

/// The decimal number that `text` begins with, or 0. An integer that does not fit wraps.
template <typename Number>
Number parseNumber(const char* text) {
  if constexpr (std::is_floating_point_v<Number>) {
    return static_cast<Number>(std::strtod(text, nullptr));
  } else {
    return static_cast<Number>(std::strtoll(text, nullptr, 10));
  }
}

}  // namespace nadrel
