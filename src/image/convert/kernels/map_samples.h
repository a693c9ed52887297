// Conversions that keep the layout and change each sample on its own.
#pragma once

#include "image/convert/kernels/samples.h"

namespace nadrel {

/// Runs `convert(destinationRow, sourceRow, x)` for the first `count` positions of the first `rows` rows of a plane.
template <typename Convert>
NAD_NODISCARD nad_Result forEachPosition(const nad_Image& destination, const nad_Image& source, int plane,
                                         int64_t count, int64_t rows, Convert convert) {
  for (ptrdiff_t y = 0; y < rows; ++y) {
    uint8_t* const to = rowOf(destination, plane, y);
    const uint8_t* const from = rowOf(source, plane, y);
    for (ptrdiff_t x = 0; x < count; ++x) convert(to, from, x);
  }
  return NADREL_OK;
}

/// Maps the samples of one plane. The source is laid out as `format`, and `area` starts at its origin.
template <typename Sample, typename Map>
NAD_NODISCARD nad_Result mapPlane(const nad_Image& destination, const nad_Image& source, int32_t format, int plane,
                                  const nad_Rect& area, Map map) {
  const PlaneLayout& layout = formatInfo(format).layout.planes[plane];
  const int64_t count = layout.rowBytes(area.right) / int64_t{sizeof(Sample)};
  return forEachPosition(
      destination, source, plane, count, layout.rows(area.bottom),
      [map](uint8_t* to, const uint8_t* from, ptrdiff_t x) { storeSample(to, x, map(loadSample<Sample>(from, x))); });
}

/// As mapPlane for every plane of `format`: plane 0 with `mapLuma`, the others with `mapChroma`.
template <typename Sample, typename MapLuma, typename MapChroma>
NAD_NODISCARD nad_Result mapPlanes(const nad_Image& destination, const nad_Image& source, int32_t format,
                                   const nad_Rect& area, MapLuma mapLuma, MapChroma mapChroma) {
  nad_Result result = mapPlane<Sample>(destination, source, format, 0, area, mapLuma);
  for (int plane = 1; plane < formatInfo(format).layout.planeCount(); ++plane) {
    result |= mapPlane<Sample>(destination, source, format, plane, area, mapChroma);
  }
  return result;
}

/// As mapPlane for every plane of `format`.
template <typename Sample, typename Map>
NAD_NODISCARD nad_Result mapPlanes(const nad_Image& destination, const nad_Image& source, int32_t format,
                                   const nad_Rect& area, Map map) {
  nad_Result result = NADREL_OK;
  for (int plane = 0; plane < formatInfo(format).layout.planeCount(); ++plane) {
    result |= mapPlane<Sample>(destination, source, format, plane, area, map);
  }
  return result;
}

}  // namespace nadrel
