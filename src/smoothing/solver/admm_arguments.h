// The pipeline's arguments by name, and the check of their buffers.
#pragma once

#include <HalideRuntime.h>

#include <array>
#include <cstddef>

namespace nadrel {

/// The arguments of admm_iteration(), in calling order.
enum AdmmArgument : size_t {
  kAdmmU,
  kAdmmV,
  kAdmmY,
  kAdmmPenalties,
  kAdmmPenaltyOffsets,
  kAdmmConstraints,
  kAdmmConstraintOffsets,
  kAdmmQuadratic,
  kAdmmLinear,
  kAdmmGamma,
  kAdmmLoop,
  kAdmmPreCalc,
  kAdmmX,
  kAdmmUOut,
  kAdmmVOut,
  kAdmmYOut,
  kAdmmSystem,
  kAdmmArgumentCount,
};

/// The buffers of one call, indexed by AdmmArgument; the places of the scalars are not read.
using AdmmBuffers = std::array<const halide_buffer_t*, kAdmmArgumentCount>;

/// Reports the first thing that is wrong with the buffers to the Halide runtime and returns the reporter's code, or 0.
/// A bounds query is only checked for null buffers.
int checkAdmmBuffers(const AdmmBuffers& buffers, bool* isBoundsQuery);

}  // namespace nadrel
