/*
 * Picks the routine that converts one image to another, or shrinks it to 8-bit luma, by looking up
 * the images' format fields in constexpr tables. The nad_Image_conv_to functions that the macros
 * generate pass the destinations they accept to dispatch, which copies equal formats, checks sizes
 * and otherwise takes the first row of kRoutes that holds both formats. Small templates give the
 * converters in that table one signature and settle whether the caller's rectangle reaches them.
 * nad_Image_convert goes the same way with a set worked out from kRoutes itself, while shrinking
 * searches a table of its own by source alone.
 */
#include "image/convert/convert.h"

#include <algorithm>
#include <array>

#include "image/bayer/demosaic.h"
#include "image/bayer/mosaic.h"
#include "image/bayer/reduce_green.h"
#include "image/convert/from_deep_rgb.h"
#include "image/convert/from_deep_yuv.h"
#include "image/convert/from_rgb565.h"
#include "image/convert/from_rgb888.h"
#include "image/convert/from_scalar.h"
#include "image/convert/from_uint8888.h"
#include "image/convert/from_yuv420.h"
#include "image/convert/from_yuv444_422.h"
#include "image/convert/reduce_luma.h"

namespace nadrel {
namespace {

/// A set of formats.
class Formats {
 public:
  // The empty set: words_ starts as zeros, so has gives false for each format. kConvertible is
  // built up from it.
  constexpr Formats() = default;
  constexpr explicit Formats(int32_t format) : Formats(format, format) {}
  // Both ends are included, so a family is given by its first and last enumerator and takes in
  // whatever the enumeration numbers between them. A format added inside such a run joins the
  // family, and with it each table row that names the family. If first is above last, the set is
  // empty.
  constexpr Formats(int32_t first, int32_t last) {
    // % binds tighter than <<, so the bit is 1 << (format % 64): a format numbered 70 would be bit
    // 6 of word 1. The 1 must be 64 bits wide, as shifting a 32-bit int by 32 or more is
    // undefined. The sets built here are constexpr, so an index past words_ would stop the build.
    for (int32_t format = first; format <= last; ++format) words_[format / 64] |= uint64_t{1} << format % 64;
  }

  // The format may come from an image's field at run time, so it is checked before it serves as an
  // index. % binds tighter than >>, and >> tighter than &, so the format's bit is moved down to
  // bit 0 and the rest masked off.
  constexpr bool has(int32_t format) const { return isValidFormat(format) && (words_[format / 64] >> format % 64 & 1); }

  // The left operand is taken by value and becomes the result, so neither of the caller's sets
  // changes.
  friend constexpr Formats operator|(Formats a, const Formats& b) {
    for (size_t word = 0; word < a.words_.size(); ++word) a.words_[word] |= b.words_[word];
    return a;
  }

 private:
  // One bit for each format, rounded up to whole words: 64 formats would need (64 + 63) / 64 = 1
  // word, and 65 would need 2. The initializer matters, since the constructors only set bits and
  // never clear one.
  std::array<uint64_t, (kFormatCount + 63) / 64> words_ = {};
};

// The families that the tables are written in. One enumerator gives a single format; two give the
// inclusive run between them, so those sets depend on the order of the enumeration.
constexpr Formats kUint8(NADREL_IMAGE_FORMAT_UINT8);
constexpr Formats kUint16(NADREL_IMAGE_FORMAT_UINT16);
constexpr Formats kInt32(NADREL_IMAGE_FORMAT_INT32);
constexpr Formats kFloat(NADREL_IMAGE_FORMAT_FLOAT);
constexpr Formats kRgb565(NADREL_IMAGE_FORMAT_RGB565);
constexpr Formats kRgb888(NADREL_IMAGE_FORMAT_RGB888);
constexpr Formats kUint8888(NADREL_IMAGE_FORMAT_RGBA8888, NADREL_IMAGE_FORMAT_ABGR8888);
constexpr Formats kRgb10bPackedXbgr(NADREL_IMAGE_FORMAT_RGB10B_PACKED_LE_XBGR);
constexpr Formats kRgb161616(NADREL_IMAGE_FORMAT_RGB161616);
constexpr Formats kRgba32f(NADREL_IMAGE_FORMAT_RGBA32F, NADREL_IMAGE_FORMAT_ABGR32F);
// Wider than kYuv444Yuv below. The luma reducer takes the whole run, while kRoutes leads only the
// YUV order to RGB888, so a VUY source can be shrunk but not converted.
constexpr Formats kYuv444Interleaved(NADREL_IMAGE_FORMAT_YUV444_YUV, NADREL_IMAGE_FORMAT_YUV444_VUY);
constexpr Formats kYuv444Yuv(NADREL_IMAGE_FORMAT_YUV444_YUV);
constexpr Formats kYuv444Planar(NADREL_IMAGE_FORMAT_YUV444_PLANAR);
constexpr Formats kYuv422Interleaved(NADREL_IMAGE_FORMAT_YUV422_YUYV, NADREL_IMAGE_FORMAT_YUV422_VUYY);
// Set apart from its family because the route to kYuv420Semiplanar takes only this byte order. The
// other routes from interleaved 4:2:2 take the whole run.
constexpr Formats kYuv422Yuyv(NADREL_IMAGE_FORMAT_YUV422_YUYV);
constexpr Formats kYuv422Planar(NADREL_IMAGE_FORMAT_YUV422_PLANAR);
constexpr Formats kYuv422Semiplanar(NADREL_IMAGE_FORMAT_YUV422_SEMIPLANAR);
constexpr Formats kYvu422Semiplanar(NADREL_IMAGE_FORMAT_YVU422_SEMIPLANAR);
constexpr Formats kYuv420Planar(NADREL_IMAGE_FORMAT_YUV420_PLANAR);
constexpr Formats kYuv420Semiplanar(NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR);
constexpr Formats kYvu420Semiplanar(NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR);
constexpr Formats kYuv10b422Planar(NADREL_IMAGE_FORMAT_YUV10B422_PLANAR);
constexpr Formats kYuv10b420Semiplanar(NADREL_IMAGE_FORMAT_YUV10B420_SEMIPLANAR);
constexpr Formats kYvu10b420Semiplanar(NADREL_IMAGE_FORMAT_YVU10B420_SEMIPLANAR);
constexpr Formats kYuv10bPacked422Interleaved(NADREL_IMAGE_FORMAT_YUV10B_PACKED_LE_422_YUYV,
                                              NADREL_IMAGE_FORMAT_YUV10B_PACKED_LE_422_VUYY);
constexpr Formats kYuv10bPacked420Semiplanar(NADREL_IMAGE_FORMAT_YUV10B_PACKED_LE_420S);
constexpr Formats kYuv16b444Planar(NADREL_IMAGE_FORMAT_YUV16B444_PLANAR);
constexpr Formats kYuv16b422Planar(NADREL_IMAGE_FORMAT_YUV16B422_PLANAR);
constexpr Formats kYuv16b420Semiplanar(NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR,
                                       NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR);
constexpr Formats kYuv32f422Planar(NADREL_IMAGE_FORMAT_YUV32F422_PLANAR);
constexpr Formats kBayer8(NADREL_IMAGE_FORMAT_BAYER8_RGGB, NADREL_IMAGE_FORMAT_BAYER8_BGGR);
constexpr Formats kBayer10Unpacked(NADREL_IMAGE_FORMAT_BAYER10_UNPACKED_RGGB,
                                   NADREL_IMAGE_FORMAT_BAYER10_UNPACKED_BGGR);
// Used only as a source of the luma reducer. No row of kRoutes names this packing.
constexpr Formats kBayer10M8L2Packed(NADREL_IMAGE_FORMAT_BAYER10_M8L2PACKED_RGGB,
                                     NADREL_IMAGE_FORMAT_BAYER10_M8L2PACKED_BGGR);
constexpr Formats kBayer12Unpacked(NADREL_IMAGE_FORMAT_BAYER12_UNPACKED_RGGB,
                                   NADREL_IMAGE_FORMAT_BAYER12_UNPACKED_BGGR);
constexpr Formats kBayer16(NADREL_IMAGE_FORMAT_BAYER16_RGGB, NADREL_IMAGE_FORMAT_BAYER16_BGGR);
// The destinations that share nad_ImageRgb888_toBayer16. As sources, only the kBayer16 part has a
// route, to RGB888.
constexpr Formats kBayerUnpacked = kBayer10Unpacked | kBayer12Unpacked | kBayer16;

// What a route does with the caller's rectangle.

template <Converter* kConverter>
NAD_NODISCARD nad_Result whole(nad_Image* destination, const nad_Image* source, nad_Rect* /*rect*/) {
  // The rectangle is dropped and left as the caller set it, so a _withRect dispatcher that lands
  // here converts as if none had been given.
  return kConverter(destination, source);
}

// The parameter is auto so that both a RectConverter and an AligningConverter fit, since a
// nad_Rect* also converts to a const nad_Rect*. An AligningConverter writes the aligned edges
// through this pointer, which is how they get back to the caller.
template <auto kConverter>
NAD_NODISCARD nad_Result withRect(nad_Image* destination, const nad_Image* source, nad_Rect* rect) {
  return kConverter(destination, source, rect);
}

// For converters that must be given a rectangle argument although the route offers none. The
// caller's rectangle is neither used nor changed.
template <RectConverter* kConverter>
NAD_NODISCARD nad_Result withNullRect(nad_Image* destination, const nad_Image* source, nad_Rect* /*rect*/) {
  return kConverter(destination, source, nullptr);
}

// An INT32 image holds the byte, centred on zero, in its top bits, and a FLOAT image spans 0.0 to 1.0.
constexpr int32_t kInt32Shift = 24;
// In this layout byte 0 is held as -128 * 2^24 = -2147483648, byte 128 as 0 and byte 255 as 127 *
// 2^24 = 2130706432, so the whole byte range just fits an int32_t.
constexpr int32_t kByteCentre = 128;

// Fixes the shift and the offset, because whole takes only functions of two images. The offset is
// positive here, as the centred value has to move back up to 0 to 255.
NAD_NODISCARD nad_Result int32ToUint8(nad_Image* destination, const nad_Image* source) {
  return nad_ImageInt32_toUint8(destination, source, kInt32Shift, kByteCentre);
}

// The inverse of int32ToUint8, hence the same shift and the negated offset. Change the two
// together, or a round trip no longer gives back the same bytes.
NAD_NODISCARD nad_Result uint8ToInt32(nad_Image* destination, const nad_Image* source) {
  return nad_ImageUint8_toInt32(destination, source, kInt32Shift, -kByteCentre);
}

// Takes 1.0 to 255 and 0.0 to 0. It has no inverse in the table: FLOAT appears in kRoutes only as
// a source.
NAD_NODISCARD nad_Result floatToUint8(nad_Image* destination, const nad_Image* source) {
  return nad_ImageFloat_toUint8(destination, source, 255.0f, 0.0f);
}

// One row of kRoutes: any format in sources goes to any format in destinations by the same
// function. Where a set holds several formats, telling them apart is left to that function, which
// gets both images with their format fields.
struct Route {
  Formats destinations;
  Formats sources;
  AligningConverter* convert;
};

// Searched from the top, and the first row that holds both formats wins, so a row that overlaps an
// earlier one is never reached for the shared pairs. No row joins two members of one family:
// RGBA8888 to ABGR8888, for example, is accepted by its dispatcher, is not a copy, and ends as
// NADREL_ERROR_UNSUPPORTED. A new destination here also becomes open to nad_Image_convert, unless
// kExcluded names it.
constexpr Route kRoutes[] = {
    {kUint8, kUint16, whole<nad_ImageUint16_toUint8>},
    {kUint8, kInt32, whole<int32ToUint8>},
    {kUint8, kFloat, whole<floatToUint8>},
    {kUint16, kUint8, whole<nad_ImageUint8_toUint16>},
    {kInt32, kUint8, whole<uint8ToInt32>},
    {kRgb565, kRgb888, withRect<nad_ImageRgb888_toRgb565_withRect>},
    {kRgb565, kUint8888, whole<nad_ImageUint8888_toRgb565>},
    {kRgb888, kRgb565, whole<nad_ImageRgb565_toRgb888>},
    {kRgb888, kUint8888, whole<nad_ImageUint8888_toRgb888>},
    {kRgb888, kRgb10bPackedXbgr, whole<nad_ImageRgb10bPackedXbgr_toRgb888>},
    {kRgb888, kRgb161616, whole<nad_ImageRgb161616_toRgb888>},
    {kRgb888, kRgba32f, whole<nad_ImageRgba32f_toRgb888>},
    {kRgb888, kYuv444Yuv, whole<nad_ImageYuv444Interleaved_toRgb888>},
    {kRgb888, kYuv444Planar, whole<nad_ImageYuv444Planar_toRgb888>},
    {kRgb888, kYuv422Interleaved, whole<nad_ImageYuv422Interleaved_toRgb888>},
    {kRgb888, kYuv422Planar, whole<nad_ImageYuv422Planar_toRgb888>},
    {kRgb888, kYuv422Semiplanar, whole<nad_ImageYuv422Semiplanar_toRgb888>},
    {kRgb888, kYvu422Semiplanar, whole<nad_ImageYvu422Semiplanar_toRgb888>},
    {kRgb888, kYuv420Planar, withRect<nad_ImageYuv420Planar_toRgb888_withRect>},
    {kRgb888, kYuv420Semiplanar, withRect<nad_ImageYuv420Semiplanar_toRgb888_withRect>},
    {kRgb888, kYvu420Semiplanar, withRect<nad_ImageYvu420Semiplanar_toRgb888_withRect>},
    {kRgb888, kBayer8, whole<nad_ImageBayer8_toRgb888>},
    {kRgb888, kBayer16, whole<nad_ImageBayer16_toRgb888>},
    {kRgb10bPackedXbgr, kRgb888, whole<nad_ImageRgb888_toRgb10bPackedXbgr>},
    {kRgb10bPackedXbgr, kYuv16b444Planar, whole<nad_ImageYuv16b444Planar_toRgb10bPackedXbgr>},
    {kRgb10bPackedXbgr, kYuv16b422Planar, whole<nad_ImageYuv16b422planar_toRgb10bPackedXbgr>},
    {kRgb161616, kRgb888, whole<nad_ImageRgb888_toRgb161616>},
    {kRgba32f, kYuv32f422Planar, whole<nad_ImageYuv32f422planar_toRgba32f>},
    {kUint8888, kRgb565, whole<nad_ImageRgb565_toUint8888>},
    {kUint8888, kRgb888, withRect<nad_ImageRgb888_toUint8888_withRect>},
    {kUint8888, kYuv422Interleaved, whole<nad_ImageYuv422Interleaved_toUint8888>},
    {kUint8888, kYuv422Planar, whole<nad_ImageYuv422Planar_toUint8888>},
    {kUint8888, kYuv422Semiplanar, whole<nad_ImageYuv422Semiplanar_toUint8888>},
    {kUint8888, kYvu422Semiplanar, whole<nad_ImageYvu422Semiplanar_toUint8888>},
    {kUint8888, kYuv420Planar, whole<nad_ImageYuv420Planar_toUint8888>},
    {kUint8888, kYuv420Semiplanar, whole<nad_ImageYuv420Semiplanar_toUint8888>},
    {kUint8888, kYvu420Semiplanar, whole<nad_ImageYvu420Semiplanar_toUint8888>},
    {kYuv444Planar, kRgb888, whole<nad_ImageRgb888_toYuv444Planar>},
    {kYuv444Planar, kYuv16b444Planar, whole<nad_ImageYuv16b444Planar_toYuv444Planar>},
    {kYuv422Interleaved, kRgb565, withNullRect<nad_ImageRgb565_toYuv422Interleaved>},
    {kYuv422Interleaved, kRgb888, withRect<nad_ImageRgb888_toYuv422Interleaved_withRect>},
    {kYuv422Interleaved, kUint8888, withNullRect<nad_ImageUint8888_toYuv422Interleaved>},
    {kYuv422Interleaved, kYuv420Semiplanar, whole<nad_ImageYuv420Semiplanar_toYuv422Interleaved>},
    {kYuv422Planar, kRgb888, withRect<nad_ImageRgb888_toYuv422Planar_withRect>},
    {kYuv422Planar, kUint8888, whole<nad_ImageUint8888_toYuv422Planar>},
    {kYuv422Planar, kYuv420Semiplanar, whole<nad_ImageYuv420Semiplanar_toYuv422Planar>},
    {kYuv422Planar, kYuv16b422Planar, whole<nad_ImageYuv16b422planar_toYuv422Planar>},
    {kYuv422Planar, kYuv32f422Planar, whole<nad_ImageYuv32f422planar_toYuv422Planar>},
    {kYuv422Semiplanar, kRgb888, withRect<nad_ImageRgb888_toYuv422Semiplanar_withRect>},
    {kYuv422Semiplanar, kUint8888, whole<nad_ImageUint8888_toYuv422Semiplanar>},
    {kYvu422Semiplanar, kRgb888, withRect<nad_ImageRgb888_toYvu422Semiplanar_withRect>},
    {kYvu422Semiplanar, kUint8888, whole<nad_ImageUint8888_toYvu422Semiplanar>},
    {kYuv420Planar, kRgb888, withRect<nad_ImageRgb888_toYuv420Planar_withRect>},
    {kYuv420Planar, kUint8888, whole<nad_ImageUint8888_toYuv420Planar>},
    {kYuv420Planar, kYuv420Semiplanar, withRect<nad_ImageYuv420Semiplanar_toYuv420Planar_withRect>},
    {kYuv420Planar, kYvu420Semiplanar, withRect<nad_ImageYvu420Semiplanar_toYuv420Planar_withRect>},
    {kYuv420Semiplanar, kRgb888, withRect<nad_ImageRgb888_toYuv420Semiplanar_withRect>},
    {kYuv420Semiplanar, kUint8888, whole<nad_ImageUint8888_toYuv420Semiplanar>},
    {kYuv420Semiplanar, kYuv422Yuyv, whole<nad_ImageYuv422Interleaved_toYuv420Semiplanar>},
    {kYuv420Semiplanar, kYuv422Planar, whole<nad_ImageYuv422Planar_toYuv420Semiplanar>},
    {kYuv420Semiplanar, kYuv420Planar, withRect<nad_ImageYuv420Planar_toYuv420Semiplanar_withRect>},
    {kYuv420Semiplanar, kYuv10b420Semiplanar, whole<nad_ImageYuv10b420Semiplanar_toYuv420Semiplanar>},
    {kYuv420Semiplanar, kYvu10b420Semiplanar, whole<nad_ImageYuv10b420Semiplanar_toYuv420Semiplanar>},
    {kYuv420Semiplanar, kYuv10bPacked420Semiplanar, whole<nad_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar>},
    {kYvu420Semiplanar, kRgb888, withRect<nad_ImageRgb888_toYvu420Semiplanar_withRect>},
    {kYvu420Semiplanar, kUint8888, whole<nad_ImageUint8888_toYvu420Semiplanar>},
    {kYvu420Semiplanar, kYuv420Planar, withRect<nad_ImageYuv420Planar_toYvu420Semiplanar_withRect>},
    {kYvu420Semiplanar, kYuv10b420Semiplanar, whole<nad_ImageYuv10b420Semiplanar_toYuv420Semiplanar>},
    {kYvu420Semiplanar, kYvu10b420Semiplanar, whole<nad_ImageYuv10b420Semiplanar_toYuv420Semiplanar>},
    {kYuv10b422Planar, kYuv10bPacked422Interleaved, whole<nad_ImageYuv10bPacked422Interleaved_toYuv10b422Planar>},
    {kYuv10b422Planar, kYuv16b422Planar, whole<nad_ImageYuv16b422Planar_toYuv10b422planar>},
    {kYuv10b420Semiplanar, kYuv420Semiplanar, whole<nad_ImageYuv420Semiplanar_toYuv10b420Semiplanar>},
    {kYuv10b420Semiplanar, kYuv10bPacked420Semiplanar, whole<nad_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar>},
    {kYvu10b420Semiplanar, kYvu420Semiplanar, whole<nad_ImageYuv420Semiplanar_toYuv10b420Semiplanar>},
    {kYuv10bPacked422Interleaved, kYuv10b422Planar, whole<nad_ImageYuv10b422planar_toYuv10bPakced422Interleaved>},
    {kYuv10bPacked422Interleaved, kYuv16b422Planar, whole<nad_ImageYuv16b422planar_toYuv10bPakced422Interleaved>},
    {kYuv10bPacked420Semiplanar, kYuv420Semiplanar, whole<nad_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar>},
    {kYuv10bPacked420Semiplanar, kYuv10b420Semiplanar, whole<nad_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar>},
    {kYuv16b444Planar, kRgb10bPackedXbgr, whole<nad_ImageRgb10bPackedXbgr_toYuv16b444Planar>},
    {kYuv16b444Planar, kYuv444Planar, whole<nad_ImageYuv444Planar_toYuv16b444Planar>},
    {kYuv16b422Planar, kRgb10bPackedXbgr, whole<nad_ImageRgb10bPackedXbgr_toYuv16b422Planar>},
    {kYuv16b422Planar, kYuv422Planar, whole<nad_ImageYuv422Planar_toYuv16b422planar>},
    {kYuv16b422Planar, kYuv10b422Planar, whole<nad_ImageYuv10b422Planar_toYuv16b422planar>},
    {kYuv16b422Planar, kYuv10bPacked422Interleaved, whole<nad_ImageYuv10bPacked422Interleaved_toYuv16b422Planar>},
    {kYuv32f422Planar, kRgba32f, whole<nad_ImageRgba32f_toYuv32f422Planar>},
    {kYuv32f422Planar, kYuv422Planar, whole<nad_ImageYuv422Planar_toYuv32f422planar>},
    {kBayer8, kRgb888, whole<nad_ImageRgb888_toBayer8>},
    {kBayerUnpacked, kRgb888, whole<nad_ImageRgb888_toBayer16>},
};

/// The destinations of nad_Image_convert. The others are reached only through their own dispatchers.
constexpr Formats kConvertible = [] {
  // These have rows in kRoutes, so the loop would let them in if they were not named here.
  constexpr Formats kExcluded = kUint8888 | kBayer8 | kBayerUnpacked;
  Formats formats;
  // Runs at compile time, once over the whole enumeration, so the set cannot drift away from the
  // table.
  for (int32_t format = 0; format < kFormatCount; ++format) {
    const auto leadsThere = [format](const Route& route) { return route.destinations.has(format); };
    // RGB888 gets in because rows lead to it. FLOAT stays out because it stands only in the
    // sources column, and RGBA8888 because it is excluded although it has rows.
    if (!kExcluded.has(format) && std::ranges::any_of(kRoutes, leadsThere)) formats = formats | Formats(format);
  }
  return formats;
}();

// Needs no set of destinations, unlike Route, because a LumaReducer makes its destination a UINT8
// image itself.
struct Reduction {
  Formats sources;
  LumaReducer* reduce;
};

// Also searched from the top. INT32 and FLOAT are in no row, so they cannot be shrunk. The planar
// and semi-planar row relies on the enumeration keeping the 8-bit 4:2:2 and 4:2:0 formats of that
// kind together, from YUV422_PLANAR to YVU420_SEMIPLANAR.
constexpr Reduction kReductions[] = {
    {kUint8, nad_ImageUint8_toYUint8Shrink},
    {kUint16, nad_ImageUint16_toYUint8Shrink},
    {kRgb565, nad_ImageRgb565_toYUint8Shrink},
    {kRgb888, nad_ImageRgb888_toYUint8Shrink},
    {kUint8888, nad_ImageUint8888_toYUint8Shrink},
    {kYuv444Interleaved, nad_ImageYuv444Interleaved_toYUint8Shrink},
    {kYuv422Interleaved, nad_ImageYuv422Interleaved_toYUint8Shrink},
    {kYuv444Planar | Formats(NADREL_IMAGE_FORMAT_YUV422_PLANAR, NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR),
     nad_ImageYuvPlanarSemiplanar_toYUint8Shrink},
    {kYuv10b420Semiplanar | kYvu10b420Semiplanar, nad_ImageYuv10b420Semiplanar_toYUint8Shrink},
    {kYuv16b420Semiplanar, nad_ImageYuv16b420Semiplanar_toYUint8Shrink},
    {kBayer8, nad_ImageBayer8_toYUint8Shrink},
    {kBayer10Unpacked, nad_ImageBayer10Unpacked_toYUint8Shrink},
    {kBayer10M8L2Packed, nad_ImageBayer10M8L2Packed_toYUint8Shrink},
    {kBayer12Unpacked, nad_ImageBayer12Unpacked_toYUint8Shrink},
    {kBayer16, nad_ImageBayer16_toYUint8Shrink},
};

/// A null rectangle stands for the whole source.
NAD_NODISCARD nad_Result dispatch(const Formats& accepted, nad_Image* destination, const nad_Image* source,
                                  nad_Rect* rect) {
  // Comes before the test for equal formats, so that a dispatcher never copies into a format
  // outside its own family.
  if (!accepted.has(destination->format)) return NADREL_ERROR_PARAM;
  // A copy is made before the size test below and without the rectangle, so a _withRect dispatcher
  // given equal formats does not limit itself to `rect`.
  if (source->format == destination->format) return nad_Image_copy(destination, source);
  // Every converter writes the source's width and height; only the mosaics size their destination themselves.
  const bool isSizedByConverter = (kBayer8 | kBayerUnpacked).has(destination->format);
  // The destination is measured against the whole source even when `rect` is smaller. For a
  // 640x480 source, a 640x479 destination fails and an 800x600 one passes. As this comes before
  // the search, a destination that is too small gives NADREL_ERROR_PARAM even for a pair without a
  // route.
  if (!isSizedByConverter && (destination->width < source->width || destination->height < source->height)) {
    return NADREL_ERROR_PARAM;
  }

  nad_Rect bounds = boundsOf(*source);
  for (const Route& route : kRoutes) {
    if (route.destinations.has(destination->format) && route.sources.has(source->format)) {
      // A rectangle from the caller is passed on by its own address, so that the aligned edges
      // reach the caller. The converter's result is returned as it is, and no later row is tried
      // if it fails.
      return route.convert(destination, source, rect ? rect : &bounds);
    }
  }
  // Reached only when the destination belongs to the dispatcher's family but no row joins it to
  // this source.
  return NADREL_ERROR_UNSUPPORTED;
}

}  // namespace

// Tests the set before dispatch does, because dispatch would answer NADREL_ERROR_PARAM where this
// function promises NADREL_ERROR_UNSUPPORTED. The test also covers equal formats, so copying one
// RGBA8888 image to another is refused here, while nad_Image_conv_toUint8888 does it.
NAD_NODISCARD nad_Result nad_Image_convert(nad_Image* destination, const nad_Image* source) {
  if (!kConvertible.has(destination->format)) return NADREL_ERROR_UNSUPPORTED;
  return dispatch(kConvertible, destination, source, nullptr);
}

// The destination's format plays no part in the choice, and `rect` and `factor` go to the reducer
// unchanged.
NAD_NODISCARD nad_Result nad_Image_toYUint8Shrink(nad_Image* destination, const nad_Image* source, const nad_Rect* rect,
                                                  int32_t factor) {
  // Tested before the search, so a factor of 0 gives NADREL_ERROR_PARAM even for a source that has
  // no reducer.
  if (factor < 1) return NADREL_ERROR_PARAM;
  for (const Reduction& reduction : kReductions) {
    if (reduction.sources.has(source->format)) return reduction.reduce(destination, source, rect, factor);
  }
  return NADREL_ERROR_UNSUPPORTED;
}

// Pastes the name on to the prefix, so Rgb888 defines nad_Image_conv_toRgb888. The name has to
// match a declaration in convert.h, or the declared function is left without a definition. The
// null passed on makes dispatch use the source's bounds.
#define NAD_DISPATCHER(name, formats)                                                   \
  nad_Result nad_Image_conv_to##name(nad_Image* destination, const nad_Image* source) { \
    return dispatch(formats, destination, source, nullptr);                             \
  }

// Defines both forms over the same set, so they accept the same destinations and differ only in
// the rectangle. With a null `rect` the second acts as the first.
#define NAD_DISPATCHER_WITH_RECT(name, formats)                                                                    \
  NAD_DISPATCHER(name, formats)                                                                                    \
  nad_Result nad_Image_conv_to##name##_withRect(nad_Image* destination, const nad_Image* source, nad_Rect* rect) { \
    return dispatch(formats, destination, source, rect);                                                           \
  }

// The set given here is what the dispatcher accepts, and it can be wider than the name: Bayer16
// takes kBayerUnpacked, so BAYER10_UNPACKED and BAYER12_UNPACKED destinations use it too.
NAD_DISPATCHER(Uint8, kUint8)
NAD_DISPATCHER(Uint16, kUint16)
NAD_DISPATCHER(Int32, kInt32)
NAD_DISPATCHER_WITH_RECT(Rgb565, kRgb565)
NAD_DISPATCHER_WITH_RECT(Rgb888, kRgb888)
NAD_DISPATCHER(Rgb10bPackedXbgr, kRgb10bPackedXbgr)
NAD_DISPATCHER(Rgb161616, kRgb161616)
NAD_DISPATCHER(Rgba32f, kRgba32f)
NAD_DISPATCHER_WITH_RECT(Uint8888, kUint8888)
NAD_DISPATCHER(Yuv444Planar, kYuv444Planar)
NAD_DISPATCHER_WITH_RECT(Yuv422Interleaved, kYuv422Interleaved)
NAD_DISPATCHER_WITH_RECT(Yuv422Planar, kYuv422Planar)
NAD_DISPATCHER_WITH_RECT(Yuv422Semiplanar, kYuv422Semiplanar)
NAD_DISPATCHER_WITH_RECT(Yvu422Semiplanar, kYvu422Semiplanar)
NAD_DISPATCHER_WITH_RECT(Yuv420Planar, kYuv420Planar)
NAD_DISPATCHER_WITH_RECT(Yuv420Semiplanar, kYuv420Semiplanar)
NAD_DISPATCHER_WITH_RECT(Yvu420Semiplanar, kYvu420Semiplanar)
NAD_DISPATCHER(Yuv10b422Planar, kYuv10b422Planar)
NAD_DISPATCHER(Yuv10b420Semiplanar, kYuv10b420Semiplanar)
NAD_DISPATCHER(Yvu10b420Semiplanar, kYvu10b420Semiplanar)
NAD_DISPATCHER(Yuv10bPacked422Interleaved, kYuv10bPacked422Interleaved)
NAD_DISPATCHER(Yuv10bPacked420Semiplanar, kYuv10bPacked420Semiplanar)
NAD_DISPATCHER(Yuv16b444Planar, kYuv16b444Planar)
NAD_DISPATCHER(Yuv16b422Planar, kYuv16b422Planar)
NAD_DISPATCHER(Yuv32f422Planar, kYuv32f422Planar)
NAD_DISPATCHER(Bayer8, kBayer8)
NAD_DISPATCHER(Bayer16, kBayerUnpacked)

#undef NAD_DISPATCHER
#undef NAD_DISPATCHER_WITH_RECT

}  // namespace nadrel
