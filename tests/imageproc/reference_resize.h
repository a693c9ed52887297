// Resize one sample at a time, for its tests and the benchmark of the vector kernels.
#pragma once

#include "imageproc/reference_image.h"

namespace nadrel {

/// A channel resized to about half its size: the rounded mean of each 2 x 2 block, and of the last column's two
/// samples where the result is a column wider than half.
Channel halved(const Channel& in, Size size);

/// A channel resized to any other size by interpolation across and then down, in the fixed point that the kernels
/// keep.
Channel interpolated(const Channel& in, Size size);

}  // namespace nadrel
