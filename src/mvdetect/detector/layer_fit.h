#pragma once

#include "mvdetect/detector/detector.h"

namespace nadrel {

/// Fits the window's motions to the points that the older slots have just matched at `layer`: first with each match
/// weighted by how consistent it is, then again without the outliers. Updates the slot motions, the layer's
/// back-projections and the step's results. `previousOutlierRatio` is that of the step before.
NAD_NODISCARD nad_Result fitLayer(nad_MvecDetectMulti2& detector, int32_t layer, int32_t previousOutlierRatio);

}  // namespace nadrel
