#pragma once

#include "smoothing/core.h"

namespace nadrel {

/// Does not smooth: shows the view where gravity puts it. A null motion adds a frame that repeats the last motion.
struct nad_Deshaker2_PositionChecker {
  nad_Deshaker2_Common core;
  nad_Heap2* heap;
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_PositionChecker_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_PositionChecker(nad_Deshaker2_PositionChecker* smoother,
                                                                            nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_PositionChecker(nad_Deshaker2_PositionChecker* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_PositionChecker_setFrameRate(nad_Deshaker2_PositionChecker* smoother,
                                                                               double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_PositionChecker_init(nad_Deshaker2_PositionChecker* smoother,
                                                                       int32_t inputWidth, int32_t inputHeight,
                                                                       int32_t outputWidth, int32_t outputHeight,
                                                                       int32_t delay);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_PositionChecker_deshake(nad_Deshaker2_PositionChecker* smoother,
                                                                          nad_Mvec8Real* out,
                                                                          const nad_Mvec8Real* motion);

/// The offset where it is known, otherwise the drift. Needs no context.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_PositionChecker_filter(void* context, double* result, int32_t flag,
                                                                         double motion, double drift, double offset);

}  // namespace nadrel
