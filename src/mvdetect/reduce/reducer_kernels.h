#pragma once

#include <cstdint>

#include "image/descriptor/image.h"
#include "image/descriptor/rect.h"

namespace nadrel {

/// What one reduction kernel works on. The caller has checked that the rectangle fits both images.
struct nad_MvecDetectMulti2_Shrink_KernelArg {
  nad_Image* destination;
  const nad_Image* source;
  nad_Rect rect;  ///< Source pixels; the kernel writes the destination pixels rect / ratio.
  int32_t ratio;
};

using ReducerKernel = nad_Result (*)(const nad_MvecDetectMulti2_Shrink_KernelArg& pass);

/// The kernel for a source format and a ratio of at least 1; null for a format that cannot be reduced.
ReducerKernel selectReducerKernel(int32_t format, int32_t ratio);

}  // namespace nadrel
