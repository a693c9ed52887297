/*
 * Turns calls on image structs into calls on the shared kernels. A typical function wraps
 * destination and source in layout descriptions, picks the area to convert and returns what
 * yuvToRgb, repack or averageChromaRows answers; a layout that does not fit is refused there,
 * before anything is written. The conversions to wider samples go through mapPlanes with a
 * function per sample instead. Interleaved 4:4:4 with a rectangle has logic of its own: it settles
 * size and area first, then takes yuvToRgb when nothing is scaled and convertScaled otherwise.
 */
#include "image/convert/from_yuv444_422.h"

#include "image/convert/kernels/byte_colour.h"
#include "image/convert/kernels/map_samples.h"

namespace nadrel {
namespace {

/// Converts `area` of an interleaved 4:4:4 source that is stretched over `scaled`.
void convertScaled(const nad_Image& destination, const nad_Image& source, const nad_Rect& scaled,
                   const nad_Rect& area) {
  const ChannelOrder order = channelOrderOf(source.format);
  for (int64_t y = area.top; y < area.bottom; ++y) {
    // The 64-bit y keeps the product from overflowing 32 bits before the division. With 4 source
    // rows stretched over 8, row 5 reads 4 * 5 / 8 = 2. As y stays below scaled.bottom, the
    // quotient stays below source.height.
    const uint8_t* const row = rowOf(source, 0, source.height * y / scaled.bottom);
    uint8_t* const pixels = rowOf(destination, 0, y - area.top);
    for (int64_t x = area.left; x < area.right; ++x) {
      const uint8_t* const yuv = row + 3 * (source.width * x / scaled.right);
      storeSample(pixels, x - area.left,
                  colourOfQ15(yuv[order[kLumaChannel]], yuv[order[kUChannel]], yuv[order[kVChannel]]));
    }
  }
}

}  // namespace

using enum Subsampling;

NAD_NODISCARD nad_Result nad_ImageYuv444Planar_toRgb888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asRgb888(destination), asPlanar(source, k444), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Interleaved_toRgb888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asRgb888(destination), asYuv422Interleaved(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Interleaved_toUint8888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asUint8888(destination), asYuv422Interleaved(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Planar_toRgb888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asRgb888(destination), asPlanar(source, k422), areaOf(*destination, *source));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Planar_toUint8888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asUint8888(destination), asPlanar(source, k422), areaOf(*destination, *source));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Semiplanar_toRgb888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asRgb888(destination), asYuvSemiplanar(source, k422), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Semiplanar_toUint8888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asUint8888(destination), asYuvSemiplanar(source, k422), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYvu422Semiplanar_toRgb888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asRgb888(destination), asYvuSemiplanar(source, k422), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYvu422Semiplanar_toUint8888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asUint8888(destination), asYvuSemiplanar(source, k422), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuv444Interleaved_toRgb888_withRect(nad_Image* destination, const nad_Image* source,
                                                                      const nad_Rect* rect) {
  if (!nad_Image_isYuv444Interleaved(source->format)) return NADREL_ERROR_UNSUPPORTED;
  const nad_Rect wanted = rect ? *rect : boundsOf(*source);
  // Each side is settled on its own: a destination of 0 x 480 with a rectangle of 640 x 360 gives
  // 640 x 480.
  const nad_Rect scaled = {0, 0, destination->width != 0 ? destination->width : wanted.width(),
                           destination->height != 0 ? destination->height : wanted.height()};
  if (scaled.isEmpty()) return NADREL_ERROR_GENERAL;
  // Clipping keeps the coordinates non-negative and below the scaled size, which convertScaled
  // relies on. Columns 10 to 50 of a destination 30 wide become 10 to 30 and land in columns 0 to
  // 19.
  const nad_Rect area = intersectionOf(wanted, scaled);
  // Comes before the check of the pixels, so images without planes are accepted when there is
  // nothing to convert.
  if (area.isEmpty()) return NADREL_OK;
  if (!destination->planes[0] || !source->planes[0] || isEmpty(*source)) return NADREL_ERROR_PARAM;

  // At equal sizes each pixel maps to itself, so the strip kernel gives the same colours as
  // convertScaled, which also uses colourOfQ15. placedAt puts the corner of the area at the
  // destination's origin.
  if (scaled == boundsOf(*source)) {
    return yuvToRgb(asRgb888(destination).placedAt(area), asYuv444Interleaved(source), area);
  }
  convertScaled(*destination, *source, scaled, area);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result nad_ImageYuv444Interleaved_toRgb888(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageYuv444Interleaved_toRgb888_withRect, destination, source);
}

NAD_NODISCARD nad_Result nad_ImageYuv422Interleaved_toYuv420Semiplanar(nad_Image* destination,
                                                                       const nad_Image* source) {
  return repack(asYuvSemiplanar(destination, k420), asYuv422Interleaved(source), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Planar_toYuv420Semiplanar(nad_Image* destination, const nad_Image* source) {
  // The destination's bounds set the area, so the source must be at least that large.
  return averageChromaRows(asYuvSemiplanar(destination, k420), asPlanar(source, k422), boundsOf(*destination));
}

NAD_NODISCARD nad_Result nad_ImageYuv444Planar_toYuv16b444Planar(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint8_t>(*destination, *source, kFormatYuv444Planar, areaOf(*source, *destination),
                            inlined<widen8To16>);
}

NAD_NODISCARD nad_Result nad_ImageYuv422Planar_toYuv16b422planar(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint8_t>(*destination, *source, kFormatYuv422Planar, areaOf(*source, *destination),
                            inlined<widen8To16>);
}

NAD_NODISCARD nad_Result nad_ImageYuv422Planar_toYuv32f422planar(nad_Image* destination, const nad_Image* source) {
  const auto mapLuma = [](uint8_t luma) { return static_cast<float>(luma) / kMax8Bit; };
  // The offset goes before the division, so neutral chroma gives exactly 0.0, while 0 gives -128 /
  // 255 and 255 gives 127 / 255.
  const auto mapChroma = [](uint8_t chroma) { return static_cast<float>(chroma - kChromaOffset8) / kMax8Bit; };
  return mapPlanes<uint8_t>(*destination, *source, kFormatYuv422Planar, areaOf(*source, *destination), mapLuma,
                            mapChroma);
}

}  // namespace nadrel
