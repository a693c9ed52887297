/*
 * Converts four-channel 8-bit pixels to RGB888, RGB565 and YUV. The source view finds the colour
 * channels, the destination view fixes the layout, and a shared kernel converts the source's
 * bounds. The interleaved 4:2:2 converter also accepts a rectangle, which it checks first.
 */
#include "image/convert/from_uint8888.h"

#include "image/convert/kernels/byte_colour.h"

namespace nadrel {

using enum Subsampling;

NAD_NODISCARD nad_Result nad_ImageUint8888_toRgb888(nad_Image* destination, const nad_Image* source) {
  return repack(asRgb888(destination), asUint8888OrBgra8888(source), boundsOf(*source));
}

// Low bits are cut: (200, 100, 50) becomes the fields 25, 25 and 6.
NAD_NODISCARD nad_Result nad_ImageUint8888_toRgb565(nad_Image* destination, const nad_Image* source) {
  return repack(asRgb565(destination), asUint8888OrBgra8888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYuv444Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asPlanar(destination, k444), asUint8888OrBgra8888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYuv422Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asPlanar(destination, k422), asUint8888OrBgra8888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYuv422Semiplanar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asYuvSemiplanar(destination, k422), asUint8888OrBgra8888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYvu422Semiplanar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asYvuSemiplanar(destination, k422), asUint8888OrBgra8888(source), boundsOf(*source));
}

// Uses rgbToYuv where the RGB888 converters use rgbToYuvByBlocks, so odd rows have no influence on
// chroma: an even red row above a blue one gives the chroma of red. The same picture can therefore
// get different chroma from the two source formats.
NAD_NODISCARD nad_Result nad_ImageUint8888_toYuv420Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asPlanar(destination, k420), asUint8888OrBgra8888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYuv420Semiplanar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asYuvSemiplanar(destination, k420), asUint8888OrBgra8888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYvu420Semiplanar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asYvuSemiplanar(destination, k420), asUint8888OrBgra8888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYuv444Interleaved(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asYuv444Interleaved(destination), asUint8888OrBgra8888(source), boundsOf(*source));
}

// Works on a copy of the rectangle, so the caller's coordinates stay as they were. They refer to
// the source; the output starts at (0, 0) whatever they are.
NAD_NODISCARD nad_Result nad_ImageUint8888_toYuv422Interleaved(nad_Image* destination, const nad_Image* source,
                                                               const nad_Rect* rect) {
  const nad_Rect area = rect ? *rect : boundsOf(*source);
  NAD_TRY(checkAtOrigin(area, *destination, *source));
  return rgbToYuv422Interleaved(destination, asUint8888OrBgra8888(source), area);
}

}  // namespace nadrel
