#pragma once

#include "image/descriptor/image.h"

namespace nadrel {

/// Replaces each pixel by 128 plus its difference from the mean of the 5 x 5 pixels around it. Both images are UINT8
/// and of one size (else NADREL_ERROR_PARAM); they may be the same image, which takes a copy from its heap.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint8_calcLocalY(nad_Image* destination, const nad_Image* source);

/// Stretches the contrast of a UINT8 image: its mean goes to 128 and a standard deviation to about 64 levels.
/// A `destination` other than `source` is initialised to its size.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint8_normForMvecDetect(nad_Image* destination, const nad_Image* source);

}  // namespace nadrel
