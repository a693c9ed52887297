/*
 * Converts 8-bit 4:2:0 images to RGB, to other chroma layouts, to 4:2:2 and to 10 bits. The RGB
 * converters that take a rectangle align it and then run yuvToRgb, and their whole-image twins
 * reach them through convertWhole. The chroma layout converters share changeChromaLayout, which
 * lets the two images have one luma plane in common. The others work on the source's bounds.
 */
#include "image/convert/from_yuv420.h"

#include "image/convert/kernels/byte_colour.h"
#include "image/convert/kernels/map_samples.h"
#include "image/convert/kernels/ten_bit_packing.h"

namespace nadrel {
namespace {

/// Whether the image has chroma, laid out as expected, in all of `rect`.
NAD_NODISCARD nad_Result checkChroma(const ByteImage& image, const nad_Rect& rect) {
  // The bounds are tested first, so that a view is requested only for an area inside the image.
  // The view itself is thrown away: whether it can be made is the answer.
  if (!isWithin(rect, *image.image)) return NADREL_ERROR_PARAM;
  const auto initView =
      image.packing == ByteImage::Packing::kPlanar ? nad_Image_initSubImageU : nad_Image_initSubImageUV;
  nad_Image view = {};
  return initView(&view, image.image, rect.left, rect.top, rect.width(), rect.height());
}

/// The caller's `rect` is aligned to whole chroma samples only if both images have chroma there.
NAD_NODISCARD nad_Result changeChromaLayout(ByteImage destination, const ByteImage& source, nad_Rect& callersRect) {
  // Alignment is tried on a copy, so a failed check leaves the caller's rectangle untouched. Once
  // both checks pass, the caller sees the aligned one, even if repack then fails.
  nad_Rect rect = callersRect;
  alignToChroma(rect, *destination.image, Subsampling::k420);
  NAD_TRY(checkChroma(destination, rect));
  NAD_TRY(checkChroma(source, rect));
  callersRect = rect;

  // Samples that are already in their place are not copied, so this skips the luma that the images share.
  nad_Image target = *destination.image;
  // With a shared plane the pitches must agree, or a row would have two addresses: at pitches 640
  // and 704, row 1 starts at byte 640 in one image and 704 in the other, and repack would copy
  // luma over itself. Setting the pitch in a local copy leaves the caller's image alone.
  if (target.planes[0] == source.image->planes[0]) target.pitches[0] = source.image->pitches[0];
  // The view was passed by value, so redirecting it stays local, and `target` lives until repack
  // has returned.
  destination.image = &target;
  return repack(destination, source, rect);
}

/// At an odd width, completes each row's last pair with the byte that follows the source's luma row. Foreign memory
/// may end with the last pixel of the last row, so only the rows above that one are known to have such a byte.
void carryLumaPadding(const nad_Image& destination, const nad_Image& source) {
  // An even width has no half pair to complete, and a pitch no larger than the width leaves no
  // byte behind the last pixel.
  if (source.width % 2 != 1 || source.pitches[0] <= source.width) return;
  const int32_t paddedRows = source.isExternal ? source.height - 1 : source.height;
  // At width 5 the last pair starts at byte 8, so a second luma that sits 2 bytes into its group
  // goes to byte 10, taken from byte 5 of the source's row. The destination's rows must hold that
  // whole group, 12 bytes here.
  const ptrdiff_t position = 2 * ptrdiff_t{source.width - 1} + channelOrderOf(destination.format)[kSecondLumaChannel];
  for (int32_t y = 0; y < paddedRows; ++y) rowOf(destination, 0, y)[position] = rowOf(source, 0, y)[source.width];
}

}  // namespace

using enum Subsampling;

NAD_NODISCARD nad_Result nad_ImageYuv420Planar_toRgb888(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageYuv420Planar_toRgb888_withRect, destination, source);
}

// The rectangle may come back changed, because a 4:2:0 chroma sample covers two columns and two
// rows and the area has to consist of whole ones.
NAD_NODISCARD nad_Result nad_ImageYuv420Planar_toRgb888_withRect(nad_Image* destination, const nad_Image* source,
                                                                 nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return yuvToRgb(asRgb888(destination), asPlanar(source, k420), *rect);
}

NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toRgb888(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageYuv420Semiplanar_toRgb888_withRect, destination, source);
}

NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toRgb888_withRect(nad_Image* destination, const nad_Image* source,
                                                                     nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return yuvToRgb(asRgb888(destination), asYuvSemiplanar(source, k420), *rect);
}

NAD_NODISCARD nad_Result nad_ImageYvu420Semiplanar_toRgb888(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageYvu420Semiplanar_toRgb888_withRect, destination, source);
}

// Honours a BGR888 destination; the converters from the two YUV layouts write R, G, B.
NAD_NODISCARD nad_Result nad_ImageYvu420Semiplanar_toRgb888_withRect(nad_Image* destination, const nad_Image* source,
                                                                     nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return yuvToRgb(asRgb888OrBgr888(destination), asYvuSemiplanar(source, k420), *rect);
}

NAD_NODISCARD nad_Result nad_ImageYuv420Planar_toUint8888(nad_Image* destination, const nad_Image* source) {
  return yuvToRgb(asUint8888(destination), asPlanar(source, k420), boundsOf(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toUint8888(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageYuv420Semiplanar_toUint8888_withRect, destination, source);
}

NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toUint8888_withRect(nad_Image* destination, const nad_Image* source,
                                                                       nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return yuvToRgb(asUint8888(destination), asYuvSemiplanar(source, k420), *rect);
}

NAD_NODISCARD nad_Result nad_ImageYvu420Semiplanar_toUint8888(nad_Image* destination, const nad_Image* source) {
  return convertWhole(nad_ImageYvu420Semiplanar_toUint8888_withRect, destination, source);
}

NAD_NODISCARD nad_Result nad_ImageYvu420Semiplanar_toUint8888_withRect(nad_Image* destination, const nad_Image* source,
                                                                       nad_Rect* rect) {
  NAD_TRY(alignWithin(*rect, *destination, *source, k420));
  return yuvToRgb(asUint8888(destination), asYvuSemiplanar(source, k420), *rect);
}

// Moves samples without any colour arithmetic. When both images share their luma plane, just the
// chroma is written.
NAD_NODISCARD nad_Result nad_ImageYuv420Planar_toYuv420Semiplanar_withRect(nad_Image* destination,
                                                                           const nad_Image* source, nad_Rect* rect) {
  return changeChromaLayout(asYuvSemiplanar(destination, k420), asPlanar(source, k420), *rect);
}

NAD_NODISCARD nad_Result nad_ImageYuv420Planar_toYvu420Semiplanar_withRect(nad_Image* destination,
                                                                           const nad_Image* source, nad_Rect* rect) {
  return changeChromaLayout(asYvuSemiplanar(destination, k420), asPlanar(source, k420), *rect);
}

NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toYuv420Planar_withRect(nad_Image* destination,
                                                                           const nad_Image* source, nad_Rect* rect) {
  return changeChromaLayout(asPlanar(destination, k420), asYuvSemiplanar(source, k420), *rect);
}

// The V-first view of the source is what brings U and V to their own planes; asYuvSemiplanar would
// exchange them.
NAD_NODISCARD nad_Result nad_ImageYvu420Semiplanar_toYuv420Planar_withRect(nad_Image* destination,
                                                                           const nad_Image* source, nad_Rect* rect) {
  return changeChromaLayout(asPlanar(destination, k420), asYvuSemiplanar(source, k420), *rect);
}

NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toYuv422Interleaved(nad_Image* destination,
                                                                       const nad_Image* source) {
  NAD_TRY(repack(asYuv422Interleaved(destination), asYuvSemiplanar(source, k420), boundsOf(*source)));
  // Comes after repack so that the carried byte is what remains in the last pair, and is skipped
  // if repack fails.
  carryLumaPadding(*destination, *source);
  return NADREL_OK;
}

// The destination has a chroma row for each luma row and the source one for every two, which the
// differing subsampling of the two views tells repack.
NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toYuv422Planar(nad_Image* destination, const nad_Image* source) {
  return repack(asPlanar(destination, k422), asYuvSemiplanar(source, k420), boundsOf(*source));
}

// One function serves luma and chroma, since widening is the same shift for both: 255 becomes
// 1020, and neutral chroma 128 becomes 512.
NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toYuv10b420Semiplanar(nad_Image* destination,
                                                                         const nad_Image* source) {
  return mapPlanes<uint8_t>(*destination, *source, kFormatYuv420Semiplanar, boundsOf(*source), inlined<widen8To10>);
}

// The template argument is the type of a source sample: bytes here, where the converter from
// unpacked 10-bit images passes uint16_t to the same kernel.
NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar(nad_Image* destination,
                                                                               const nad_Image* source) {
  return pack420<uint8_t>(*destination, *source, inlined<widen8To10>);
}

}  // namespace nadrel
