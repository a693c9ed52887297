#pragma once

#include "imageproc/plane_walk.h"

namespace nadrel {

inline constexpr int32_t kBilinearBandsPerWorker = 2;

/// Resizes one plane by bilinear interpolation between pixel centres, with two rows per band from the heap. Exists for
/// the samples and channel counts of the one-plane formats that resize accepts.
template <typename Sample, int kChannels>
NAD_NODISCARD nad_Result resizeBilinear(const nad_ImageProc2& proc, const PlanePair& planes);

}  // namespace nadrel
