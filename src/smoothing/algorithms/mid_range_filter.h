#pragma once

#include "smoothing/algorithms/mid_range_law.h"
#include "smoothing/leveling_filter.h"

namespace nadrel {

/// One axis of MidRange, which writes its settings. A copy shares the motions, but not the ring's position.
struct nad_Deshaker2_MidRange_Filter {
  nad_Heap2* heap;
  int32_t fixLevel;  ///< Level 0 freezes `offset`.
  int32_t delay;
  MidRangeLaw law;
  Ring<double> motions;  ///< The head is the slot of the coming frame.
  double lastResult;
  double offset;  ///< Result minus drift.
  double zoomChangePull;
  uint32_t still;        ///< The view moves with the delayed frame.
  uint32_t nearlyStill;  ///< A shift creeps back towards the centre. The roll takes no notice.
  double spread;
  int32_t spreadWindow;
  nad_Deshaker2_LevelingFilter leveling;
  int64_t callCount;
};

enum MidRangeFilterMode : int32_t { kMidRangeShift = 0, kMidRangeRoll = 1 };

NAD_EXPORT uint32_t nad_Deshaker2_MidRange_Filter_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_MidRange_Filter(nad_Deshaker2_MidRange_Filter* filter,
                                                                            nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_MidRange_Filter(nad_Deshaker2_MidRange_Filter* filter);
/// Starts a history of a camera at rest, long enough for the filter's delay. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_Filter_init(nad_Deshaker2_MidRange_Filter* filter,
                                                                       double margin);

/// Filters one frame: a shift by the mid-range law, a roll by following large drifts and holding against small ones.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_Filter_run(nad_Deshaker2_MidRange_Filter* filter,
                                                                      double* result, int32_t mode, double motion,
                                                                      double drift);
/// run, for a shift.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_Filter_process(nad_Deshaker2_MidRange_Filter* filter,
                                                                          double* result, double motion, double drift);
/// run, for the roll.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_Filter_processZ(nad_Deshaker2_MidRange_Filter* filter,
                                                                           double* result, double motion, double drift);
/// The roll of a levelled view.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_Filter_processZLeveling(
    nad_Deshaker2_MidRange_Filter* filter, double* result, int32_t flag, double motion, double drift, double offset);

}  // namespace nadrel
