#pragma once

#include "runtime/base.h"

namespace nadrel {

/// The result of a run of a Halide pipeline: NADREL_ERROR_MALLOC when the runtime could not supply a temporary,
/// NADREL_ERROR_INTERNAL for any other nonzero code.
///
/// The library replaces the Halide runtime's error handler when it loads: the runtime's own prints the message and
/// aborts the process, ours leaves the failure to the code that the pipeline returns.
NAD_NODISCARD nad_Result resultOfHalideRun(int code);

}  // namespace nadrel
