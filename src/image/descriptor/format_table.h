/*
 * Holds what is known about each pixel format as one compile-time row: its name, byte layout,
 * family and view rule. A row's index is the format's numeric value, so a lookup is an array read
 * after a range check, and moving a row changes the meaning of that value. The layout serves size
 * and pitch arithmetic, the family selects code paths, and the view rule decides where a sub-image
 * may start.
 */
#pragma once

#include <array>
#include <cstdint>

#include "image/descriptor/plane_layout.h"

namespace nadrel {

/// Formats that share their code paths. Every format is in exactly one family.
enum class FormatFamily : uint8_t {
  // Zero, and also the family that formatInfo yields for a value that is no format, so a test for
  // kOther does not prove that the format is valid.
  kOther,
  // Pixels here are two bytes in RGB565 and three in the other two, so the family alone does not
  // give the pixel size.
  kRgb,
  kUint8888,
  // Four channel orders of 16-byte pixels; code that needs the order has to look at the format
  // itself.
  kRgba32f,
  kYuv444Interleaved,
  kYuv444Planar,
  // Eight orders of a four-byte unit that covers two pixels, which share one U and one V.
  kYuv422Interleaved,
  kYuv422Planar,
  // At 8 bits the two chroma orders are separate families, so a family test is enough to tell U
  // first from V first.
  kYuv422Semiplanar,
  kYvu422Semiplanar,
  kYuv420Planar,
  kYuv420Semiplanar,
  kYvu420Semiplanar,
  // Members differ in sample size (two or four bytes), in subsampling and in view rule:
  // YUV10B422_PLANAR has views and YUV10B420_PLANAR has none. Read those from the row, not from
  // the family.
  kDeepYuvPlanar,  ///< Three planes of more than 8 bits a sample.
  // Unlike the 8-bit semi-planar families, this one holds both chroma orders, so the format must
  // be compared to tell them apart.
  kYuv10b420Semiplanar,
  // Units of 16 bytes for six pixels, in eight component orders.
  kYuv10bPacked422,
  kYuv10bPacked420,
  // Both chroma orders again, with the same layout as the 10-bit family above, but without views.
  kYuv16b420Semiplanar,
  kBayer8,
  kBayer10Unpacked,
  // Four pixels in five bytes, which is why this family alone uses kPackedBytes. The unpacked
  // families spend two bytes on each pixel.
  kBayer10Packed,
  kBayer12Unpacked,
  kBayer16,
};

/// Where in a row a view that starts at column x begins.
enum class ViewRule : uint8_t {
  // For YUV422_YUYV and x = 5 this is unit 5 / 2 = 2, at byte 8. That unit begins with pixel 4, so
  // one leading column lies before the view's edge.
  kWholeUnits,   ///< At the unit that covers x.
  // With five bytes for four pixels, x = 6 lies in unit 1, which starts at byte 5, and is its
  // third pixel, so the view begins at byte 5 + 2 = 7.
  kPackedBytes,  ///< At the byte of x itself, inside its unit.
  // Asking for a sub-image of such a format gives NADREL_ERROR_UNSUPPORTED.
  kNone,         ///< The format has no views.
};

/// Everything that is known about one pixel format.
struct FormatInfo {
  // Name lookup compares this text exactly, so changing it breaks callers who find the format by
  // name. Aliases are kept apart, in kFormatAliases.
  const char* name;
  // Copied unchanged into the exported nad_Image_planeLayoutTable, so an edit here is visible to
  // that table's readers too.
  FormatLayout layout;
  FormatFamily family;
  // A row that leaves this out allows views, so a new format without them has to say kNone
  // explicitly.
  ViewRule viewRule = ViewRule::kWholeUnits;
};

// Must equal the number of rows below. Too many rows fail to compile, but too few compile silently
// and leave trailing entries with a null name and an empty layout. It also sizes the exported
// tables, and the aliases start at this index.
inline constexpr int32_t kFormatCount = 91;

/// The pixel formats, indexed by _nadrel_ImageFormat.
inline constexpr std::array<FormatInfo, kFormatCount> kFormatTable = [] {
  using enum Subsampling;
  // Two planes: luma packs three pixels into four bytes, and chroma covers six pixels with eight.
  // The width alignment of 6 is a multiple of both, so an aligned row ends on a whole unit in
  // either plane: six pixels take two luma units and one chroma unit.
  constexpr FormatLayout packed420 = {
      .planes = {{{4, 3, 1, 0}, {8, 6, 1, 1}, {}}}, .widthAlignment = 6, .rowGroupShift = 1};
  // A single plane whose unit is two pixels wide, hence the width alignment of 2. It is spelled
  // out because interleavedLayout is given only bytes and pixels, with no way to pass the row
  // grouping.
  constexpr FormatLayout pd10 = {.planes = {{{8, 2, 1, 1}, {}, {}}}, .widthAlignment = 2, .rowGroupShift = 1};
  return std::array<FormatInfo, kFormatCount>{{
      {"NONE", {}, FormatFamily::kOther, ViewRule::kNone},
      {"UINT8", interleavedLayout(1), FormatFamily::kOther},
      {"INT16", interleavedLayout(2), FormatFamily::kOther},
      {"UINT16", interleavedLayout(2), FormatFamily::kOther},
      {"INT32", interleavedLayout(4), FormatFamily::kOther},
      {"FLOAT", interleavedLayout(4), FormatFamily::kOther},
      {"UINT88", interleavedLayout(2), FormatFamily::kOther},
      {"UINT1616", interleavedLayout(4), FormatFamily::kOther},
      {"RGB565", interleavedLayout(2), FormatFamily::kRgb},
      {"RGB888", interleavedLayout(3), FormatFamily::kRgb},
      {"BGR888", interleavedLayout(3), FormatFamily::kRgb},
      {"RGBA8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"RBGA8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"GRBA8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"GBRA8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"BRGA8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"BGRA8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"ARGB8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"ARBG8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"AGRB8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"AGBR8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"ABRG8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"ABGR8888", interleavedLayout(4), FormatFamily::kUint8888},
      {"RGB10B_PACKED_LE_XBGR", interleavedLayout(4), FormatFamily::kOther, ViewRule::kNone},
      {"RGB161616", interleavedLayout(6), FormatFamily::kOther},
      {"RGBA32F", interleavedLayout(16), FormatFamily::kRgba32f},
      {"BGRA32F", interleavedLayout(16), FormatFamily::kRgba32f},
      {"ARGB32F", interleavedLayout(16), FormatFamily::kRgba32f},
      {"ABGR32F", interleavedLayout(16), FormatFamily::kRgba32f},
      {"YUV444_YUV", interleavedLayout(3), FormatFamily::kYuv444Interleaved},
      {"YUV444_YVU", interleavedLayout(3), FormatFamily::kYuv444Interleaved},
      {"YUV444_UYV", interleavedLayout(3), FormatFamily::kYuv444Interleaved},
      {"YUV444_VYU", interleavedLayout(3), FormatFamily::kYuv444Interleaved},
      {"YUV444_UVY", interleavedLayout(3), FormatFamily::kYuv444Interleaved},
      {"YUV444_VUY", interleavedLayout(3), FormatFamily::kYuv444Interleaved},
      {"YUV444_PLANAR", planarLayout(1, k444), FormatFamily::kYuv444Planar},
      {"YUV422_YUYV", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_YVYU", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_UYVY", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_VYUY", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_YYUV", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_YYVU", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_UVYY", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_VUYY", interleavedLayout(4, 2), FormatFamily::kYuv422Interleaved},
      {"YUV422_PLANAR", planarLayout(1, k422), FormatFamily::kYuv422Planar},
      {"YUV422_SEMIPLANAR", semiplanarLayout(1, k422), FormatFamily::kYuv422Semiplanar},
      {"YVU422_SEMIPLANAR", semiplanarLayout(1, k422), FormatFamily::kYvu422Semiplanar},
      {"YUV420_PLANAR", planarLayout(1, k420), FormatFamily::kYuv420Planar},
      {"YUV420_SEMIPLANAR", semiplanarLayout(1, k420), FormatFamily::kYuv420Semiplanar},
      {"YVU420_SEMIPLANAR", semiplanarLayout(1, k420), FormatFamily::kYvu420Semiplanar},
      {"YUV10B422_PLANAR", planarLayout(2, k422), FormatFamily::kDeepYuvPlanar},
      {"YUV10B420_PLANAR", planarLayout(2, k420), FormatFamily::kDeepYuvPlanar, ViewRule::kNone},
      {"YUV10B420_SEMIPLANAR", semiplanarLayout(2, k420), FormatFamily::kYuv10b420Semiplanar},
      {"YVU10B420_SEMIPLANAR", semiplanarLayout(2, k420), FormatFamily::kYuv10b420Semiplanar},
      {"YUV10B_PACKED_LE_422_YUYV", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_422_YVYU", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_422_UYVY", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_422_VYUY", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_422_YYUV", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_422_YYVU", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_422_UVYY", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_422_VUYY", interleavedLayout(16, 6), FormatFamily::kYuv10bPacked422, ViewRule::kNone},
      {"YUV10B_PACKED_LE_420S", packed420, FormatFamily::kYuv10bPacked420, ViewRule::kNone},
      {"YUV16B444_PLANAR", planarLayout(2, k444), FormatFamily::kDeepYuvPlanar, ViewRule::kNone},
      {"YUV16B422_PLANAR", planarLayout(2, k422), FormatFamily::kDeepYuvPlanar},
      {"YUV16B420_SEMIPLANAR", semiplanarLayout(2, k420), FormatFamily::kYuv16b420Semiplanar, ViewRule::kNone},
      {"YVU16B420_SEMIPLANAR", semiplanarLayout(2, k420), FormatFamily::kYuv16b420Semiplanar, ViewRule::kNone},
      {"YUV32F422_PLANAR", planarLayout(4, k422), FormatFamily::kDeepYuvPlanar},
      {"BAYER8_RGGB", interleavedLayout(1), FormatFamily::kBayer8},
      {"BAYER8_GRBG", interleavedLayout(1), FormatFamily::kBayer8},
      {"BAYER8_GBRG", interleavedLayout(1), FormatFamily::kBayer8},
      {"BAYER8_BGGR", interleavedLayout(1), FormatFamily::kBayer8},
      {"BAYER10_UNPACKED_RGGB", interleavedLayout(2), FormatFamily::kBayer10Unpacked},
      {"BAYER10_UNPACKED_GRBG", interleavedLayout(2), FormatFamily::kBayer10Unpacked},
      {"BAYER10_UNPACKED_GBRG", interleavedLayout(2), FormatFamily::kBayer10Unpacked},
      {"BAYER10_UNPACKED_BGGR", interleavedLayout(2), FormatFamily::kBayer10Unpacked},
      {"BAYER10_M8L2PACKED_RGGB", interleavedLayout(5, 4), FormatFamily::kBayer10Packed, ViewRule::kPackedBytes},
      {"BAYER10_M8L2PACKED_GRBG", interleavedLayout(5, 4), FormatFamily::kBayer10Packed, ViewRule::kPackedBytes},
      {"BAYER10_M8L2PACKED_GBRG", interleavedLayout(5, 4), FormatFamily::kBayer10Packed, ViewRule::kPackedBytes},
      {"BAYER10_M8L2PACKED_BGGR", interleavedLayout(5, 4), FormatFamily::kBayer10Packed, ViewRule::kPackedBytes},
      {"BAYER12_UNPACKED_RGGB", interleavedLayout(2), FormatFamily::kBayer12Unpacked},
      {"BAYER12_UNPACKED_GRBG", interleavedLayout(2), FormatFamily::kBayer12Unpacked},
      {"BAYER12_UNPACKED_GBRG", interleavedLayout(2), FormatFamily::kBayer12Unpacked},
      {"BAYER12_UNPACKED_BGGR", interleavedLayout(2), FormatFamily::kBayer12Unpacked},
      {"BAYER16_RGGB", interleavedLayout(2), FormatFamily::kBayer16},
      {"BAYER16_GRBG", interleavedLayout(2), FormatFamily::kBayer16},
      {"BAYER16_GBRG", interleavedLayout(2), FormatFamily::kBayer16},
      {"BAYER16_BGGR", interleavedLayout(2), FormatFamily::kBayer16},
      {"HSV", interleavedLayout(3), FormatFamily::kOther},
      {"LAB", interleavedLayout(12), FormatFamily::kOther},
      {"PD10", pd10, FormatFamily::kOther, ViewRule::kNone},
  }};
}();

}  // namespace nadrel
