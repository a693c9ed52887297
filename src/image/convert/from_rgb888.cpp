/*
 * Converts pixels of three bytes to other RGB layouts and to YUV. Most of the work is done by
 * shared kernels, which see both images through views made by functions such as asRgb888 and
 * asPlanar; a view settles the layout, the channel order and the chroma subsampling. Many
 * whole-image functions hand their _withRect twin to convertWhole, so that both run the same
 * checks and the same kernel. The checks come first, and a failure returns before the kernel runs.
 */
#include "image/convert/from_rgb888.h"

#include "image/convert/kernels/byte_colour.h"
#include "image/convert/kernels/map_samples.h"

namespace nadrel {

using enum Subsampling;

NAD_NODISCARD nad_Result nad_ImageRgb888_toRgb565(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toRgb565_withRect, destination, source);
}

// The rectangle is dereferenced at once, so it must not be null. Low bits are cut, not rounded:
// (255, 130, 7) becomes the fields 31, 32 and 0.
NAD_NODISCARD nad_Result nad_ImageRgb888_toRgb565_withRect(nad_Image* destination, const nad_Image* source,
                                                           const nad_Rect* rect) {
  NAD_TRY(checkSamePlace(*rect, *destination, *source));
  return repack(asRgb565(destination), asRgb888(source), *rect);
}

// Takes its area from both images through areaOf and calls repack directly, without the
// checkSamePlace of the rectangle version.
NAD_NODISCARD nad_Result nad_ImageRgb888_toUint8888(nad_Image* destination, const nad_Image* source) {
  return repack(asUint8888(destination), asRgb888(source), areaOf(*destination, *source));
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toUint8888_withRect(nad_Image* destination, const nad_Image* source,
                                                             const nad_Rect* rect) {
  NAD_TRY(checkSamePlace(*rect, *destination, *source));
  return repack(asUint8888(destination), asRgb888(source), *rect);
}

// The widening is a plain shift, so 255 becomes 65280 and not 65535.
NAD_NODISCARD nad_Result nad_ImageRgb888_toRgb161616(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint8_t>(*destination, *source, kFormatRgb888, boundsOf(*destination), inlined<widen8To16>);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toRgb10bPackedXbgr(nad_Image* destination, const nad_Image* source) {
  // A position is three bytes in the source but one packed word in the destination, so x is scaled
  // on the reading side alone. Byte 255 becomes 1020, not 1023.
  const auto convert = [](uint8_t* to, const uint8_t* from, ptrdiff_t x) {
    storeSample(to, x, packRgb10({widen8To10(from[3 * x]), widen8To10(from[3 * x + 1]), widen8To10(from[3 * x + 2])}));
  };
  return forEachPosition(*destination, *source, 0, source->width, source->height, convert);
}

// At 4:4:4 each pixel has its own chroma, so the source's bounds need no alignment.
NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv444Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asPlanar(destination, k444), asRgb888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv422Planar(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toYuv422Planar_withRect, destination, source);
}

// The rectangle is both input and output: alignWithin may adjust the caller's own copy to whole
// chroma samples, which tells the caller what area was converted. It has to run before rgbToYuv,
// which takes the adjusted rectangle.
NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv422Planar_withRect(nad_Image* destination, const nad_Image* source,
                                                                 nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k422));
  return rgbToYuv(asPlanar(destination, k422), asRgb888(source), *rect);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv422Semiplanar(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toYuv422Semiplanar_withRect, destination, source);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv422Semiplanar_withRect(nad_Image* destination, const nad_Image* source,
                                                                     nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k422));
  return rgbToYuv(asYuvSemiplanar(destination, k422), asRgb888(source), *rect);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYvu422Semiplanar(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toYvu422Semiplanar_withRect, destination, source);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYvu422Semiplanar_withRect(nad_Image* destination, const nad_Image* source,
                                                                     nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k422));
  return rgbToYuv(asYvuSemiplanar(destination, k422), asRgb888(source), *rect);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv444Interleaved(nad_Image* destination, const nad_Image* source) {
  return rgbToYuv(asYuv444Interleaved(destination), asRgb888OrBgr888(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv422Interleaved(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toYuv422Interleaved_withRect, destination, source);
}

// A null rectangle selects the whole source; one that is given is const and stays as it was,
// unlike in the planar versions. An area of 64 x 32 at (100, 50) in the source fills (0, 0) to
// (64, 32) in the destination.
NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv422Interleaved_withRect(nad_Image* destination, const nad_Image* source,
                                                                      const nad_Rect* rect) {
  const nad_Rect area = rect ? *rect : boundsOf(*source);
  NAD_TRY(checkAtOrigin(area, *destination, *source));
  return rgbToYuv422Interleaved(destination, asRgb888OrBgr888(source), area);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv420Planar(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toYuv420Planar_withRect, destination, source);
}

// Needs rgbToYuvByBlocks, not rgbToYuv, because chroma comes from a block's mean colour. A red row
// above a blue one gives the chroma of purple, while the four-channel 4:2:0 converters would use
// the red row alone.
NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv420Planar_withRect(nad_Image* destination, const nad_Image* source,
                                                                 nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return rgbToYuvByBlocks(asPlanar(destination, k420), asRgb888(source), *rect);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv420Semiplanar(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toYuv420Semiplanar_withRect, destination, source);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYuv420Semiplanar_withRect(nad_Image* destination, const nad_Image* source,
                                                                     nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return rgbToYuvByBlocks(asYuvSemiplanar(destination, k420), asRgb888(source), *rect);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYvu420Semiplanar(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageRgb888_toYvu420Semiplanar_withRect, destination, source);
}

// Honours a BGR888 source, which the planar and semiplanar YUV versions of 4:2:0 don't: sent
// through those, the same bytes would have red and blue exchanged.
NAD_NODISCARD nad_Result nad_ImageRgb888_toYvu420Semiplanar_withRect(nad_Image* destination, const nad_Image* source,
                                                                     nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return rgbToYuvByBlocks(asYvuSemiplanar(destination, k420), asRgb888OrBgr888(source), *rect);
}

}  // namespace nadrel
