#pragma once

#include <array>
#include <cstddef>

namespace nadrel {

/// The table {entry(0), ..., entry(Size - 1)}, for building at compile time.
template <typename T, size_t Size, typename Entry>
constexpr std::array<T, Size> makeLookupTable(Entry entry) {
  std::array<T, Size> table{};
  int index = 0;
  for (T& value : table) value = static_cast<T>(entry(index++));
  return table;
}

}  // namespace nadrel
