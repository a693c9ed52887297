#pragma once

#include <array>

#include "image/descriptor/plane_view.h"

namespace nadrel {

/// A pixel that is moved without being looked into. It needs no alignment.
template <size_t kBytes>
using RawPixel = std::array<uint8_t, kBytes>;

/// The side of the largest square that transpose() exchanges in vector registers. Blocks should be multiples of it.
inline constexpr int32_t kTransposeSquare = 16;

/// Writes each row of `source` as a column of `destination`. Meant for blocks that fit the first-level cache. Exists
/// for pixels of 1, 2, 3, 4 and 8 bytes.
template <size_t kBytes>
void transpose(PlaneView<RawPixel<kBytes>> destination, PlaneView<const RawPixel<kBytes>> source);

}  // namespace nadrel
