// The 3 x 3 rank filters one sample at a time, for their tests and the benchmark of the vector kernels.
#pragma once

#include "imageproc/reference_image.h"

namespace nadrel {

/// The greatest or the least sample of each 3 x 3 window of an integer channel, the nearest sample standing in beyond
/// the edges.
Channel extremes(const Channel& in, bool isMaximum);

/// How each column of a float row is computed: column 0 and the last column from two columns of each row, the columns
/// of whole groups of four after column 0 by the IEEE 754-2019 selection, the others by a plain comparison that keeps
/// its first operand when it holds and the second otherwise. Written from the rule itself, not from the kernels.
float floatExtremeAt(const TestImage& image, int64_t x, int64_t y, bool isMaximum);

}  // namespace nadrel
