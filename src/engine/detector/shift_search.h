// The whole-pixel search of the shift detector, and the parts of the frame that it and the sub-pixel step look at.
#pragma once

#include "engine/detector/shift_detector.h"

namespace nadrel::shift_search {

/// A shift in whole pixels of one pyramid level.
struct Offset {
  int32_t x;
  int32_t y;
};

/// What is left out on each side of an image of this size, in even pixels.
Offset marginsOf(const nad_RvShiftDetector& detector, int32_t width, int32_t height);
/// Makes `view` show `window` of `image`, moved by `offset`.
NAD_NODISCARD nad_Result viewOf(nad_Image& view, const nad_Image& image, const nad_Rect& window, Offset offset = {});

/// From the coarsest level to the finest, moves `shift` to the best of its neighbours on each level. The detector keeps
/// the mean squared difference of the last level searched.
NAD_NODISCARD nad_Result searchCoarseToFine(nad_RvShiftDetector& detector, Offset& shift);

/// The frame without its margins.
nad_Rect innerRect(const nad_RvShiftDetector& detector);
/// The pixels whose gradients count, from the top left of innerRect.
nad_Rect gradientRegion(const nad_RvShiftDetector& detector);

}  // namespace nadrel::shift_search
