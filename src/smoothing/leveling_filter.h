#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// The roll filter of a levelled view. Its pull fades as the camera tilts and the horizon loses its meaning.
struct nad_Deshaker2_LevelingFilter {
  nad_Heap2* heap;
  double tilt;  ///< Radians; written by the owner before each frame.
  double gain;
  int64_t callCount;
};

NAD_EXPORT uint32_t nad_Deshaker2_LevelingFilter_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_LevelingFilter(nad_Deshaker2_LevelingFilter* filter,
                                                                           nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_LevelingFilter(nad_Deshaker2_LevelingFilter* filter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_LevelingFilter_init(nad_Deshaker2_LevelingFilter* filter);

/// Moves `result` towards `target`: all the way on the first call, and not at all from a tilt of 60 degrees.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_LevelingFilter_process(nad_Deshaker2_LevelingFilter* filter,
                                                                         double* result, int32_t flag, double motion,
                                                                         double drift, double target);

}  // namespace nadrel
