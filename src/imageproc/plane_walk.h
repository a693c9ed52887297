// How the operations take an image apart: into planes, and a plane into bands of rows.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "image/descriptor/plane_view.h"
#include "imageproc/image_proc.h"
#include "runtime/thread/parallel.h"

namespace nadrel {

/// One plane of the destination and the same plane of the source, each as a one-plane image.
struct PlanePair {
  nad_Image destination;
  nad_Image source;
  bool isChroma;
};

/// The plane `index` of two images, counted by the destination's format. One-plane images stand for themselves.
/// Subsampled chroma leaves out an odd last row or column. NADREL_ERROR_PARAM for a plane without memory.
NAD_NODISCARD nad_Result selectPlanePair(PlanePair& pair, const nad_Image& destination, const nad_Image& source,
                                         int index);

/// Calls operation(const PlanePair&) for each plane that has pixels on both sides, luma first, until one fails.
template <typename Operation>
NAD_NODISCARD nad_Result forEachPlane(const nad_Image& destination, const nad_Image& source, Operation operation) {
  if (isEmpty(destination) || isEmpty(source)) return NADREL_OK;
  for (int index = 0; index < formatInfo(destination.format).layout.planeCount(); ++index) {
    PlanePair pair = {};
    NAD_TRY(selectPlanePair(pair, destination, source, index));
    if (!isEmpty(pair.destination) && !isEmpty(pair.source)) NAD_TRY(resultOf(operation, pair));
  }
  return NADREL_OK;
}

/// Whether any plane of the destination starts where the same plane of the source does.
bool sharePlane(const nad_Image& destination, const nad_Image& source);

/// Whether the rows of any plane of one image share a byte with those of any plane of the other.
bool overlap(const nad_Image& first, const nad_Image& second);

inline bool isOneOf(int32_t format, std::initializer_list<int32_t> formats) {
  return std::ranges::find(formats, format) != formats.end();
}

/// Cuts `rows` into `bandCount` bands and runs body(Band, int32_t bandIndex) on the pool for each that has rows.
template <typename Body>
NAD_NODISCARD nad_Result forEachBand(nad_Pel* pool, int32_t rows, int32_t bandCount, Body body) {
  return parallelFor(bandCount > 1 ? pool : nullptr, bandCount, [&](int32_t index) {
    const Band band = bandOf(rows, index, bandCount);
    return band.begin < band.end ? resultOf(body, band, index) : NADREL_OK;
  });
}

}  // namespace nadrel
