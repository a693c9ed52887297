// Converters from 8-bit YUV 4:2:0. RGB is computed with 7 fraction bits and rounded, and chroma is repeated, not
// interpolated.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// The two for YVU honour a BGR888 destination; the others always store R, G, B.
///@{
NAD_EXPORT Converter nad_ImageYuv420Planar_toRgb888;
NAD_EXPORT AligningConverter nad_ImageYuv420Planar_toRgb888_withRect;
NAD_EXPORT Converter nad_ImageYuv420Semiplanar_toRgb888;
NAD_EXPORT AligningConverter nad_ImageYuv420Semiplanar_toRgb888_withRect;
NAD_EXPORT Converter nad_ImageYvu420Semiplanar_toRgb888;
NAD_EXPORT AligningConverter nad_ImageYvu420Semiplanar_toRgb888_withRect;
///@}

/// Alpha is 255. NADREL_ERROR_UNSUPPORTED for a destination of another family.
///@{
NAD_EXPORT Converter nad_ImageYuv420Planar_toUint8888;
NAD_EXPORT Converter nad_ImageYuv420Semiplanar_toUint8888;
NAD_EXPORT AligningConverter nad_ImageYuv420Semiplanar_toUint8888_withRect;
NAD_EXPORT Converter nad_ImageYvu420Semiplanar_toUint8888;
NAD_EXPORT AligningConverter nad_ImageYvu420Semiplanar_toUint8888_withRect;
///@}

/// Luma is left alone if both images share plane 0. NADREL_ERROR_PARAM for a rectangle that is inverted or leaves
/// either image, NADREL_ERROR_UNSUPPORTED for an image with another number of planes.
///@{
NAD_EXPORT AligningConverter nad_ImageYuv420Planar_toYuv420Semiplanar_withRect;
NAD_EXPORT AligningConverter nad_ImageYuv420Planar_toYvu420Semiplanar_withRect;
NAD_EXPORT AligningConverter nad_ImageYuv420Semiplanar_toYuv420Planar_withRect;
NAD_EXPORT AligningConverter nad_ImageYvu420Semiplanar_toYuv420Planar_withRect;
///@}

/// The last group of an odd width takes the byte that follows the luma row. Where that may be missing, as in the last
/// row of a wrapping source, it takes the last pixel twice. NADREL_ERROR_UNSUPPORTED for a destination of another
/// family.
NAD_EXPORT Converter nad_ImageYuv420Semiplanar_toYuv422Interleaved;

/// Repeats each chroma row.
NAD_EXPORT Converter nad_ImageYuv420Semiplanar_toYuv422Planar;

/// Multiplies by 4. Chroma keeps its order, so these serve YVU as well.
///@{
NAD_EXPORT Converter nad_ImageYuv420Semiplanar_toYuv10b420Semiplanar;
NAD_EXPORT Converter nad_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar;
///@}

}  // namespace nadrel
