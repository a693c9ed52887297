#pragma once

#include <cstddef>
#include <cstdint>

namespace nadrel {

enum class Rank { kMinimum, kMaximum };

/// Computes one output row of `width` pixels from three source rows, none of which it may overlap.
using RankRowKernel = void (*)(void* out, const void* above, const void* centre, const void* below, ptrdiff_t width);

/// The kernels for one source format.
struct RankKernels {
  RankRowKernel inPlace;  ///< Writes the source's own format.
  RankRowKernel outOfPlace;
  int32_t outOfPlaceFormat;
};

/// Null kernels for a format that cannot be filtered.
RankKernels findRankKernels(Rank rank, int32_t sourceFormat);

}  // namespace nadrel
