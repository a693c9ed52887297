// The inner loops of the shift detector and the zoom compensator.
#pragma once

#include "image/descriptor/plane_view.h"

namespace nadrel {

/// The sum of (a - b)^2 over two planes of the same size.
uint64_t sumOfSquaredDifferences(PlaneView<const uint8_t> a, PlaneView<const uint8_t> b);

/// The 3 x 3 binomial filter, rounded, into another plane of the same size. Its outermost pixels are not written.
void smoothInterior(PlaneView<uint8_t> destination, PlaneView<const uint8_t> source);

}  // namespace nadrel
