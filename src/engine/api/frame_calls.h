// The frame call that only the library's own host makes.
#pragma once

#include "nadrel/movie_stabilizer.h"

namespace nadrel {

/// nadrel_MovieStabilizer_processEx(stabilizer, NULL, current, NULL) for a caller that hands `current` in again as the
/// delayed image of its output, so that the engine keeps no copy of it. The same delay rule and results.
NAD_NODISCARD nad_Result fillDelayWithoutCopy(nadrel_MovieStabilizer* stabilizer, const nadrel_ImageDataEx* current);

}  // namespace nadrel
