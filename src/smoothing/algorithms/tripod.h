#pragma once

#include "smoothing/core.h"

namespace nadrel {

/// Holds the view completely still, even when that takes it out of the input.
struct nad_Deshaker2_Tripod {
  nad_Deshaker2_Common core;
  nad_Heap2* heap;
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_Tripod_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_Tripod(nad_Deshaker2_Tripod* smoother, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_Tripod(nad_Deshaker2_Tripod* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Tripod_init(nad_Deshaker2_Tripod* smoother, int32_t inputWidth,
                                                              int32_t inputHeight, int32_t outputWidth,
                                                              int32_t outputHeight, int32_t delay);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Tripod_deshake(nad_Deshaker2_Tripod* smoother, nad_Mvec8Real* out,
                                                                 const nad_Mvec8Real* motion);

/// A result of 0. Needs no context.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Tripod_filter(void* context, double* result, int32_t flag,
                                                                double motion, double drift, double offset);

}  // namespace nadrel
