// Converters from RGB565. Its channels become the top bits of a byte, so white is (248, 252, 248).
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// Alpha is 255. NADREL_ERROR_UNSUPPORTED for a four-channel destination of another family.
///@{
NAD_EXPORT Converter nad_ImageRgb565_toRgb888;
NAD_EXPORT Converter nad_ImageRgb565_toUint8888;
///@}

/// With 15 fraction bits, truncated, to the destination's origin. A null rectangle stands for all whole pairs of the
/// source. If the source's width is odd, each row's last group is stored once more where the destination has room.
/// NADREL_ERROR_UNSUPPORTED for a destination of another family.
NAD_EXPORT RectConverter nad_ImageRgb565_toYuv422Interleaved;

}  // namespace nadrel
