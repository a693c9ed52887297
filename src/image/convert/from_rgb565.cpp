/*
 * Expands RGB565 pixels to byte channels or to interleaved 4:2:2, where a source of odd width gets
 * a copy of each row's last group after the converted area.
 */
#include "image/convert/from_rgb565.h"

#include "image/convert/kernels/byte_colour.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

// `groups` counts those already written, so it is also the index of the next one. A source 5 wide
// yields 2; a destination 6 wide holds 3, so group 2 becomes a copy of group 1. `groups` must be
// at least 1.
void repeatLastGroup(const nad_Image& image, int32_t groups, int32_t rows) {
  if (groups >= ceilDiv(image.width, 2)) return;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* const row = rowOf(image, 0, y);
    storeSample(row, groups, loadSample<uint32_t>(row, groups - 1));
  }
}

}  // namespace

NAD_NODISCARD nad_Result nad_ImageRgb565_toRgb888(nad_Image* destination, const nad_Image* source) {
  return repack(asRgb888(destination), asRgb565(source), boundsOf(*destination));
}

NAD_NODISCARD nad_Result nad_ImageRgb565_toUint8888(nad_Image* destination, const nad_Image* source) {
  return repack(asUint8888(destination), asRgb565(source), areaOf(*destination, *source));
}

NAD_NODISCARD nad_Result nad_ImageRgb565_toYuv422Interleaved(nad_Image* destination, const nad_Image* source,
                                                             const nad_Rect* rect) {
  // A source of one column has no pair to repeat, so its pixel is converted alone.
  const int32_t pairedWidth = source->width == 1 ? 1 : roundDown(source->width, 2);
  const nad_Rect area = rect ? *rect : nad_Rect{0, 0, pairedWidth, source->height};
  NAD_TRY(checkAtOrigin(area, *destination, *source));
  NAD_TRY(rgbToYuv422Interleaved(destination, asRgb565(source), area));
  // An empty area has no group to copy, and the helper would read in front of the row.
  if (source->width % 2 != 0 && !area.isEmpty()) repeatLastGroup(*destination, ceilDiv(area.width(), 2), area.height());
  return NADREL_OK;
}

}  // namespace nadrel
