/*
 * Changes the number type of single-channel images by letting mapPlanes apply a per-sample
 * function over the source's bounds.
 */
#include "image/convert/from_scalar.h"

#include "image/convert/kernels/map_samples.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {

NAD_NODISCARD nad_Result nad_ImageUint16_toUint8(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint16_t>(*destination, *source, kFormatUint16, boundsOf(*source), inlined<truncate16To8>);
}

NAD_NODISCARD nad_Result nad_ImageUint8_toUint16(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint8_t>(*destination, *source, kFormatUint8, boundsOf(*source), inlined<widen8To16>);
}

nad_Result nad_ImageFloat_toUint8(nad_Image* destination, const nad_Image* source, float scale, float offset) {
  return mapPlanes<float>(*destination, *source, kFormatFloat, boundsOf(*source),
                          [=](float sample) { return roundToByte(sample * scale + offset); });
}

nad_Result nad_ImageInt32_toUint8(nad_Image* destination, const nad_Image* source, int32_t shift, int32_t offset) {
  // The sum is made in 64 bits, since INT32_MAX with shift 0 and offset 1 would overflow 32.
  return mapPlanes<int32_t>(*destination, *source, kFormatInt32, boundsOf(*source),
                            [=](int32_t sample) { return clampToByte(int64_t{wrappingShr(sample, shift)} + offset); });
}

nad_Result nad_ImageUint8_toInt32(nad_Image* destination, const nad_Image* source, int32_t shift, int32_t offset) {
  // Shifting the extremes right gives the range that survives the shift left. At shift 24 it is
  // -128 to 127, so sample 200 with offset 0 is held at 127 and gives 2130706432, where 200 << 24
  // would wrap to a negative number.
  const int64_t lowest = wrappingShr(INT32_MIN, shift);
  const int64_t highest = wrappingShr(INT32_MAX, shift);
  return mapPlanes<uint8_t>(*destination, *source, kFormatUint8, boundsOf(*source), [=](uint8_t sample) {
    return wrappingShl(static_cast<int32_t>(std::clamp(int64_t{sample} + offset, lowest, highest)), shift);
  });
}

}  // namespace nadrel
