#include "image/convert/clear.h"

#include <algorithm>
#include <array>

#include "image/descriptor/plane_view.h"

namespace nadrel {
namespace {

template <typename Pixel>
nad_Result fill(const nad_Image& image, Pixel value) {
  if (isEmpty(image)) return NADREL_OK;
  const PlaneView<Pixel> plane(image);
  for (int32_t y = 0; y < plane.height(); ++y) std::fill_n(plane.row(y), plane.width(), value);
  return NADREL_OK;
}

}  // namespace

nad_Result nad_ImageUint8_clear(nad_Image* image, int32_t value) { return fill(*image, static_cast<uint8_t>(value)); }

nad_Result nad_ImageInt16_clear(nad_Image* image, int16_t value) { return fill(*image, value); }

nad_Result nad_ImageUint16_clear(nad_Image* image, uint16_t value) { return fill(*image, value); }

nad_Result nad_ImageInt32_clear(nad_Image* image, int32_t value) { return fill(*image, value); }

nad_Result nad_ImageFloat_clear(nad_Image* image, float value) { return fill(*image, value); }

nad_Result nad_ImageUint88_clear(nad_Image* image, uint8_t first, uint8_t second) {
  return fill(*image, std::array{first, second});
}

nad_Result nad_ImageUint1616_clear(nad_Image* image, uint16_t first, uint16_t second) {
  return fill(*image, std::array{first, second});
}

}  // namespace nadrel
