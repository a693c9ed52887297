#pragma once

#include <cstdint>

#include "runtime/base.h"

namespace nadrel {

/// Replaces how far each of the matrix elements 0 to 7 of `image` may stray from its starting motion, in coordinates
/// centred on the layer. `model` is the model object of a projective layer fitter. NADREL_ERROR_PARAM for image 0 or
/// one beyond the window.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Lsm8_setRestraint(void* model, const double tolerances[8],
                                                                           int32_t image);

/// Gives these tolerances to every image of a projective layer fitter's model whose own the caller has not set since
/// the last call. What the caller set holds for one step.
NAD_NODISCARD nad_Result restrainWhereUnset(void* model, const double tolerances[8]);

/// The default tolerance of a perspective term along a side of `extent` pixels.
double perspectiveTolerance(int32_t extent);

}  // namespace nadrel
