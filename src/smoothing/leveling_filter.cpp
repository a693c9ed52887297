/*
 * Steps a roll that the caller keeps between calls towards its target; the filter itself holds
 * just the gain and a call count.
 */
#include "smoothing/leveling_filter.h"

#include <algorithm>
#include <cmath>

namespace nadrel {

uint32_t nad_Deshaker2_LevelingFilter_getBufferSize() { return 0; }

nad_Result nad_construct_Deshaker2_LevelingFilter(nad_Deshaker2_LevelingFilter* filter, nad_Heap2* heap) {
  *filter = {.heap = heap};
  return NADREL_OK;
}

nad_Result nad_destruct_Deshaker2_LevelingFilter(nad_Deshaker2_LevelingFilter*) { return NADREL_OK; }

nad_Result nad_Deshaker2_LevelingFilter_init(nad_Deshaker2_LevelingFilter*) { return NADREL_OK; }

nad_Result nad_Deshaker2_LevelingFilter_process(nad_Deshaker2_LevelingFilter* filter, double* result, int32_t /*flag*/,
                                                double /*motion*/, double /*drift*/, double target) {
  constexpr double kCosineOfLargestTilt = 0.5;
  // A level camera closes 0.5 of the gap in a frame, and one tilted by 45 degrees about 0.21. The
  // clamp stops a steeper tilt from giving a negative gain, which would push the roll away.
  filter->gain = std::max(0.0, std::cos(filter->tilt) - kCosineOfLargestTilt);
  *result = filter->callCount++ == 0 ? target : *result + filter->gain * (target - *result);
  return NADREL_OK;
}

}  // namespace nadrel
