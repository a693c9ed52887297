// How far the single-pair detector's last result can be trusted. Coordinates are working pixels.
#pragma once

#include "mvdetect/pair/pair_detector.h"

namespace nadrel {

/// The spread of the base's points; kUnknownSpread unless the base and the current image exist and are of one size.
NAD_EXPORT uint32_t nad_MvecDetect_calcFeatSum(const nad_MvecDetect* detector);

/// The sum of the weights that the base's finest points kept; kUnknownSpread before begin.
NAD_EXPORT uint32_t nad_MvecDetect_calcFeatRelSum(const nad_MvecDetect* detector);

/// The largest difference, times the gain, between a 4 x 4 block of the base in `rect` and where the motion puts it in
/// the current image. Large where something moved by itself.
NAD_EXPORT uint32_t nad_MvecDetect_calcDiff(const nad_MvecDetect* detector, const nad_Rect* rect);

/// The base's detail along its richest direction over that along its poorest, times 256. Large for motion blur.
NAD_EXPORT uint32_t nad_MvecDetect_calcHighFreq(const nad_MvecDetect* detector);

/// Half the absolute difference that the motion leaves, times 256: its mean over the image, its mean over the worst
/// block of 12 x 12 pixels, and 0. NADREL_ERROR_STATE unless both images exist and are of one size.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_calcYDiff(const nad_MvecDetect* detector, int32_t differences[3]);

}  // namespace nadrel
