// Bilinear demosaicing into RGB888, with the source mirrored about its outermost pixels. NADREL_ERROR_PARAM for a
// source of another family or below 2 x 2; NADREL_ERROR_MALLOC, with no pixel written, when the heap falls short.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// How raw samples become colours. Every value has 15 fraction bits, and the arrays run R, G, B.
struct nad_ImageBayer16ConvParam {
  int32_t offset[3];     ///< The black level, in raw units. Its fraction is ignored.
  int32_t gain[3];       ///< Applied after the offset.
  int32_t reserved[3];   ///< Not read.
  int32_t matrix[3][3];  ///< Applied last; one row for each channel of the result.
};

/// No offset, unit gain and the identity matrix.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageBayer16ConvParam_init(nad_ImageBayer16ConvParam* param);

/// An RGB888 destination of the source's size keeps its pixels; any other becomes an owned one.
NAD_EXPORT Converter nad_ImageBayer8_toRgb888;

/// From unpacked samples of 10, 12 or 16 bits; the greens are smoothed. A null `param` stands for the defaults. A
/// destination with a heap becomes an owned image, and lends 12 bytes for each raw level while the call lasts. One
/// without a heap is written in place, and must be RGB888 of the source's size.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageBayer16_toRgb888WithParam(nad_Image* destination, const nad_Image* source,
                                                                       const nad_ImageBayer16ConvParam* param);

/// The same with the defaults.
NAD_EXPORT Converter nad_ImageBayer16_toRgb888;

}  // namespace nadrel
