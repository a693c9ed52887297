#pragma once

#include <limits>

#include "smoothing/deshaker.h"

namespace nadrel {

/// All that the front knows of an algorithm.
struct AlgorithmEntry {
  uint32_t (*getBufferSize)(int32_t frames);
  nad_Deshaker2_AlgorithmFuncs functions;
  size_t parameterSize;  ///< 0 for an algorithm without a parameter record.
  nad_Result (*getDefaultParameters)(void* parameters);
  int32_t longestDelay = std::numeric_limits<int32_t>::max();  ///< Frames.
};

/// `id` must be below kDeshakerAlgorithmCount.
const AlgorithmEntry& algorithmEntry(uint32_t id);

}  // namespace nadrel
