/*
 * Computes the expected reduction directly from the tap positions, reading each tap through one
 * function that hides the pixel layout.
 */
#include "mvdetect/reference_reduction.h"

namespace nadrel {

int32_t lumaToReduce(const TestImage& image, int32_t x, int32_t y) {
  const uint8_t* pixels = image->planes[0];
  const int32_t pitch = image->pitches[0];
  // One pitch spans two rows, and each 2 x 2 block takes 8 bytes with its luma stored column by
  // column: pixel (3, 1) is byte 8 + 2 + 1 = 11.
  if (image->format == NADREL_IMAGE_FORMAT_PD10) return pixels[y / 2 * pitch + x / 2 * 8 + x % 2 * 2 + y % 2];
  return image->format == kFormatUint16 ? pixels[y * pitch + 2 * x + 1] : pixels[y * pitch + x];
}

TestImage referenceReduction(const TestImage& source, int32_t ratio, const nad_Rect& rect) {
  TestImage result(source->width / ratio, source->height / ratio, kFormatUint8);
  const int32_t grain = source->format == NADREL_IMAGE_FORMAT_PD10 && ratio >= 4 ? 2 : 1;
  // At ratio 1 the distance is 0 and all four taps hit one pixel, which keeps its value. At ratio
  // 6 it is 4 - 1 = 3, cut to 2 for PD10.
  const int32_t distance = (3 * ratio / 4 - ratio / 4) / grain * grain;
  for (int32_t y = rect.top / ratio; y < rect.bottom / ratio; ++y) {
    for (int32_t x = rect.left / ratio; x < rect.right / ratio; ++x) {
      const int32_t left = (ratio * x + ratio / 4) / grain * grain;
      const int32_t top = (ratio * y + ratio / 4) / grain * grain;
      result.plane().at(x, y) =
          (lumaToReduce(source, left, top) + lumaToReduce(source, left + distance, top) +
           lumaToReduce(source, left, top + distance) + lumaToReduce(source, left + distance, top + distance) + 2) /
          4;
    }
  }
  return result;
}

}  // namespace nadrel
