#pragma once

#include <array>

#include "image/descriptor/image.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// Spreads the brightness of a UINT8 image evenly over its range, in place, so that frames match across a change of
/// exposure.
NAD_NODISCARD nad_Result equalizeHistogram(nad_Image& image, nad_Pel* pool);

/// The pool task that applies the equalisation's table.
struct LookUpTask {
  const nad_Image* source;
  nad_Image* destination;
  const std::array<uint8_t, 256>* table;
  int32_t bandCount;
};

/// The task's entries: one band of rows, and the worker's loop over them. `task` is a LookUpTask.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_lutItem(void* task, int32_t band,
                                                                           const nad_PelWorkItem* item);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_lutWorker(const nad_PelWorkItem* item, void* task,
                                                                             int32_t* next, int32_t end, uint32_t mask,
                                                                             int32_t* pinned);
///@}

}  // namespace nadrel
