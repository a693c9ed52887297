// The shape of the path optimiser's problem, which the solver's pipeline relies on.
#pragma once

#include "runtime/base.h"

namespace nadrel {

/// The components of a frame's rotation vector.
inline constexpr int32_t kUnknownsPerFrame = 3;
/// The velocity and the acceleration of each.
inline constexpr int32_t kPenaltyRowsPerFrame = 6;
/// Each corner of the crop against each edge of the input.
inline constexpr int32_t kConstraintRowsPerFrame = 16;

}  // namespace nadrel
