#pragma once

#include <array>
#include <cstdint>

#include "image/descriptor/format_table.h"
#include "nadrel/image_data.h"
#include "runtime/base.h"

namespace nadrel {

/// Short names for the formats that the library's code singles out.
///@{
inline constexpr int32_t kFormatNone = NADREL_IMAGE_FORMAT_NONE;
inline constexpr int32_t kFormatUint8 = NADREL_IMAGE_FORMAT_UINT8;
inline constexpr int32_t kFormatInt16 = NADREL_IMAGE_FORMAT_INT16;
inline constexpr int32_t kFormatUint16 = NADREL_IMAGE_FORMAT_UINT16;
inline constexpr int32_t kFormatInt32 = NADREL_IMAGE_FORMAT_INT32;
inline constexpr int32_t kFormatFloat = NADREL_IMAGE_FORMAT_FLOAT;
inline constexpr int32_t kFormatUint88 = NADREL_IMAGE_FORMAT_UINT88;
inline constexpr int32_t kFormatUint1616 = NADREL_IMAGE_FORMAT_UINT1616;
inline constexpr int32_t kFormatRgb565 = NADREL_IMAGE_FORMAT_RGB565;
inline constexpr int32_t kFormatRgb888 = NADREL_IMAGE_FORMAT_RGB888;
inline constexpr int32_t kFormatBgr888 = NADREL_IMAGE_FORMAT_BGR888;
inline constexpr int32_t kFormatRgba8888 = NADREL_IMAGE_FORMAT_RGBA8888;
inline constexpr int32_t kFormatYuv444Planar = NADREL_IMAGE_FORMAT_YUV444_PLANAR;
inline constexpr int32_t kFormatYuv422Planar = NADREL_IMAGE_FORMAT_YUV422_PLANAR;
inline constexpr int32_t kFormatYuv422Semiplanar = NADREL_IMAGE_FORMAT_YUV422_SEMIPLANAR;
inline constexpr int32_t kFormatYvu422Semiplanar = NADREL_IMAGE_FORMAT_YVU422_SEMIPLANAR;
inline constexpr int32_t kFormatYuv420Planar = NADREL_IMAGE_FORMAT_YUV420_PLANAR;
inline constexpr int32_t kFormatYuv420Semiplanar = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR;
inline constexpr int32_t kFormatYvu420Semiplanar = NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR;
inline constexpr int32_t kFormatYuv10b420Semiplanar = NADREL_IMAGE_FORMAT_YUV10B420_SEMIPLANAR;
inline constexpr int32_t kFormatYvu10b420Semiplanar = NADREL_IMAGE_FORMAT_YVU10B420_SEMIPLANAR;
///@}

constexpr bool isValidFormat(int32_t format) { return format >= 0 && format < kFormatCount; }

/// The table's row for `format`; that of "NONE", which has no planes, for a value that is no format.
constexpr const FormatInfo& formatInfo(int32_t format) {
  return kFormatTable[isValidFormat(format) ? format : kFormatNone];
}

/// The bytes of one sample where samples are 16-bit, 32-bit or float, which is what the planes' addresses and pitches
/// of such an image must be multiples of, as they are read through typed pointers; 1 for every other format.
constexpr int32_t sampleAlignmentOf(int32_t format) {
  const auto isWithin = [format](int32_t first, int32_t last) { return format >= first && format <= last; };
  if (isWithin(NADREL_IMAGE_FORMAT_INT32, NADREL_IMAGE_FORMAT_FLOAT) ||
      isWithin(NADREL_IMAGE_FORMAT_RGBA32F, NADREL_IMAGE_FORMAT_ABGR32F) ||
      format == NADREL_IMAGE_FORMAT_YUV32F422_PLANAR) {
    return 4;
  }
  const bool hasWordSamples =
      isWithin(NADREL_IMAGE_FORMAT_INT16, NADREL_IMAGE_FORMAT_UINT16) || format == NADREL_IMAGE_FORMAT_UINT1616 ||
      format == NADREL_IMAGE_FORMAT_RGB161616 ||
      isWithin(NADREL_IMAGE_FORMAT_YUV10B422_PLANAR, NADREL_IMAGE_FORMAT_YVU10B420_SEMIPLANAR) ||
      isWithin(NADREL_IMAGE_FORMAT_YUV16B444_PLANAR, NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR) ||
      isWithin(NADREL_IMAGE_FORMAT_BAYER10_UNPACKED_RGGB, NADREL_IMAGE_FORMAT_BAYER10_UNPACKED_BGGR) ||
      isWithin(NADREL_IMAGE_FORMAT_BAYER12_UNPACKED_RGGB, NADREL_IMAGE_FORMAT_BAYER16_BGGR);
  return hasWordSamples ? 2 : 1;
}

/// Whether `format` is in one of `families`. Accepts any value.
template <typename... Families>
constexpr bool isInFamily(int32_t format, Families... families) {
  return ((formatInfo(format).family == families) || ...);
}

/// What nad_Image_getSize computes. Y, U and V stand for planes 0, 1 and 2 of any format, UV for plane 1.
enum nad_Image_SizeQuery : int32_t {
  NADREL_IMAGE_SIZE_ALL = 0,
  NADREL_IMAGE_LINES = 1,
  NADREL_IMAGE_SIZE_Y = 2,
  NADREL_IMAGE_LINES_Y = 3,
  NADREL_IMAGE_PITCH_Y = 4,
  NADREL_IMAGE_SIZE_U = 5,
  NADREL_IMAGE_LINES_U = 6,
  NADREL_IMAGE_PITCH_U = 7,
  NADREL_IMAGE_SIZE_V = 8,
  NADREL_IMAGE_LINES_V = 9,
  NADREL_IMAGE_PITCH_V = 10,
  NADREL_IMAGE_SIZE_UV = 11,
  NADREL_IMAGE_LINES_UV = 12,
  NADREL_IMAGE_PITCH_UV = 13,
};

/// A row of nad_Image_formatNameTable.
struct FormatName {
  int64_t value;
  const char* name;
};

/// Further names that nad_Image_getImageFormat accepts.
inline constexpr std::array<FormatName, 3> kFormatAliases = {{
    {NADREL_IMAGE_FORMAT_YUV422_YUYV, "YUY2"},
    {kFormatYuv422Semiplanar, "NV16"},
    {kFormatYvu420Semiplanar, "NV21"},
}};

/// The name of each format in order of value, then the aliases.
NAD_EXPORT const std::array<FormatName, kFormatCount + kFormatAliases.size()> nad_Image_formatNameTable;

/// The layout of each format in order of value, sixteen bytes a row.
NAD_EXPORT const std::array<FormatLayout, kFormatCount> nad_Image_planeLayoutTable;

/// A byte count, row count or minimum pitch (see nad_Image_SizeQuery) of an image without padding. 0 for a plane that
/// the format lacks, a negative size, or an unknown format or query. A result beyond int32_t wraps.
NAD_EXPORT int32_t nad_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t query);

/// The format with exactly this name or alias; 0 ("NONE") for any other text and for null.
NAD_EXPORT int32_t nad_Image_getImageFormat(const char* name);

/// The format's name, never an alias; "(unknown)" for a value that is no format.
NAD_EXPORT const char* nad_Image_getImageFormatStr(int32_t format);

/// Format predicates: 1 or 0, for any value.
///@{
NAD_EXPORT int32_t nad_Image_isRgb(int32_t format);       ///< RGB565, RGB888 and BGR888.
NAD_EXPORT int32_t nad_Image_isUint8888(int32_t format);  ///< The twelve four-channel 8-bit orders.
NAD_EXPORT int32_t nad_Image_isYuv(int32_t format);       ///< Every 8-bit YUV format.
NAD_EXPORT int32_t nad_Image_isYuv444Interleaved(int32_t format);
NAD_EXPORT int32_t nad_Image_isYuv444(int32_t format);  ///< 8 bits, interleaved or planar.
NAD_EXPORT int32_t nad_Image_isYuv422Interleaved(int32_t format);
NAD_EXPORT int32_t nad_Image_isYuv422(int32_t format);  ///< 8 bits, without YVU422_SEMIPLANAR.
NAD_EXPORT int32_t nad_Image_isYvu422(int32_t format);
NAD_EXPORT int32_t nad_Image_isYuv420(int32_t format);  ///< 8 bits, without YVU420_SEMIPLANAR.
NAD_EXPORT int32_t nad_Image_isYvu420(int32_t format);
NAD_EXPORT int32_t nad_Image_isYuvPlanar(int32_t format);            ///< Three planes, of any depth.
NAD_EXPORT int32_t nad_Image_isYuvSemiplanar(int32_t format);        ///< 8 bits, U first.
NAD_EXPORT int32_t nad_Image_isYvuSemiplanar(int32_t format);        ///< 8 bits, V first.
NAD_EXPORT int32_t nad_Image_isYuv10b420Semiplanar(int32_t format);  ///< Both chroma orders.
NAD_EXPORT int32_t nad_Image_isYuv10bPacked420Semiplanar(int32_t format);
NAD_EXPORT int32_t nad_Image_isYuv10bPacked422Interleaved(int32_t format);
NAD_EXPORT int32_t nad_Image_isBayer8(int32_t format);
NAD_EXPORT int32_t nad_Image_isBayer10Unpacked(int32_t format);
NAD_EXPORT int32_t nad_Image_isBayer10M8L2Packed(int32_t format);
NAD_EXPORT int32_t nad_Image_isBayer12Unpacked(int32_t format);
NAD_EXPORT int32_t nad_Image_isBayer16(int32_t format);
NAD_EXPORT int32_t nad_Image_isBayerUnpacked(int32_t format);  ///< 10, 12 or 16 bits in a 16-bit word.
///@}

}  // namespace nadrel
