#pragma once

#include <array>

#include "image/descriptor/image.h"
#include "runtime/thread/pel.h"

namespace nadrel {

enum nad_FineRenderer_Interpolator_Algorithm : uint32_t {
  kInterpolationBox = 0,
  kInterpolationTent = 1,
  kInterpolationCubic = 2,
  kInterpolationLanczos = 3,
  kInterpolationBoxFast = 4,   ///< At 1/8 pixel; for 8-bit planes along a grid only.
  kInterpolationTentFast = 5,  ///< Likewise.
};

/// Resamples one plane of 8-bit or 16-bit samples.
struct nad_FineRenderer_Interpolator {
  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t sampleFormat;
  int32_t radius;  ///< Half the filter's support, in source pixels.
  int32_t phaseBits;
  int32_t phaseCount;
  uint32_t algorithm;  ///< A nad_FineRenderer_Interpolator_Algorithm.
  int16_t* taps1d;     ///< Q14, 2 x radius per phase.
  int16_t* taps2d;     ///< Q14, (2 x radius)^2 per pair of phases.
  double scaleX;       ///< From the grid's pixels to the plane's.
  double scaleY;
  double sampleOffsetX;
  double sampleOffsetY;
  const uint8_t** sourceRows;
  std::array<nad_Image, 4> scratch;
};

}  // namespace nadrel
