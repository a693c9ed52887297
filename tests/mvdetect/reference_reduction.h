// The reducer's result, one pixel at a time, for its tests and the benchmark of the vector kernels.
#pragma once

#include "support/test_image.h"

namespace nadrel {

/// The luma of pixel (x, y) of an image that the reducer takes: a byte, the high byte of a word, or PD10's.
int32_t lumaToReduce(const TestImage& image, int32_t x, int32_t y);

/// One pass at `ratio` over `rect` of the source: each output pixel the rounded mean of four taps, a quarter and three
/// quarters of the way across its footprint. Pixels outside the rectangle are left as a fresh image has them.
TestImage referenceReduction(const TestImage& source, int32_t ratio, const nad_Rect& rect);

}  // namespace nadrel
