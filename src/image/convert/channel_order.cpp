/*
 * Works out where each channel lies in a pixel from the letters in the format's name, once for all
 * formats at compile time. The lookups then read that table: the ...OrderOf functions replace an
 * unsuitable format by a fallback entry, while the exported getters go through report, which
 * refuses it. The table is indexed by format, so a format has to be checked before it is used as
 * an index.
 */
#include "image/convert/channel_order.h"

#include <initializer_list>
#include <string_view>

namespace nadrel {
namespace {

constexpr ChannelOrder orderSpeltBy(const FormatInfo& format) {
  const std::string_view name = format.name;
  // Positions that are not given stay 0, such as the fourth one of an RGB format.
  const auto positions = [](auto... position) { return ChannelOrder{static_cast<uint8_t>(position)...}; };
  switch (format.family) {
    case FormatFamily::kRgb:
      // Positions count from the start of the name, so the letters must open it: a name that
      // begins with BGR gives 2, 1, 0.
      return positions(name.find('R'), name.find('G'), name.find('B'));
    case FormatFamily::kUint8888:
    case FormatFamily::kRgba32f:
      return positions(name.find('R'), name.find('G'), name.find('B'), name.find('A'));
    case FormatFamily::kYuv444Interleaved:
    case FormatFamily::kYuv422Interleaved:
    case FormatFamily::kYuv10bPacked422: {
      // Skips everything up to the last underscore, since the letters of a prefix such as YUV422_
      // would be found first.
      const std::string_view letters = name.substr(name.rfind('_') + 1);
      // UYVY gives 1, 0, 2, 3 and YUYV gives 0, 1, 3, 2. With a single Y, the first and last
      // search find the same one.
      return positions(letters.find('Y'), letters.find('U'), letters.find('V'), letters.rfind('Y'));
    }
    default:
      return {};
  }
}

constexpr std::array<ChannelOrder, kFormatCount> kChannelOrders = [] {
  std::array<ChannelOrder, kFormatCount> orders = {};
  for (int32_t format = 0; format < kFormatCount; ++format) orders[format] = orderSpeltBy(kFormatTable[format]);
  return orders;
}();

/// `outputs` come in the order of RgbChannel or YuvChannel.
template <typename Position>
NAD_NODISCARD nad_Result report(bool isSupported, int32_t format, std::initializer_list<Position*> outputs) {
  // Leaves before the table is indexed and before any output is written.
  if (!isSupported) return NADREL_ERROR_UNSUPPORTED;
  const uint8_t* position = kChannelOrders[format].data();
  for (Position* output : outputs) *output = *position++;
  return NADREL_OK;
}

}  // namespace

ChannelOrder channelOrderOf(int32_t format) { return kChannelOrders[isValidFormat(format) ? format : kFormatNone]; }

ChannelOrder rgb888OrderOf(int32_t format) { return kChannelOrders[format == kFormatBgr888 ? format : kFormatRgb888]; }

ChannelOrder uint8888OrderOf(int32_t format) {
  return kChannelOrders[nad_Image_isUint8888(format) ? format : NADREL_IMAGE_FORMAT_BGRA8888];
}

ChannelOrder rgba32fOrderOf(int32_t format) {
  return kChannelOrders[isInFamily(format, FormatFamily::kRgba32f) ? format : kFormatNone];
}

nad_Result nad_ImageRgb888_getRgbIndex(const nad_Image* image, int32_t* red, int32_t* green, int32_t* blue) {
  *red = *green = *blue = 0;
  // The outputs were zeroed above because report leaves them alone when it refuses a format.
  return report(image->format == kFormatRgb888 || image->format == kFormatBgr888, image->format, {red, green, blue});
}

nad_Result nad_ImageRgba32f_getIndex(int32_t* red, int32_t* green, int32_t* blue, int32_t* alpha, int32_t format) {
  *red = *green = *blue = *alpha = 0;
  return report(isInFamily(format, FormatFamily::kRgba32f), format, {red, green, blue, alpha});
}

nad_Result nad_ImageUint8888_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red, int32_t* alpha,
                                              int32_t format) {
  // The parameters start with blue, but the list must start with red to match the table.
  return report(nad_Image_isUint8888(format), format, {red, green, blue, alpha});
}

nad_Result nad_ImageYuv444Interleaved_getYuvIndex(uint32_t* y, uint32_t* u, uint32_t* v, int32_t format) {
  return report(nad_Image_isYuv444Interleaved(format), format, {y, u, v});
}

nad_Result nad_ImageYuv422Interleaved_getYuvIndex(uint32_t* firstLuma, uint32_t* secondLuma, uint32_t* u, uint32_t* v,
                                                  int32_t format) {
  // The second luma goes last, as in YuvChannel, although it is the second parameter. For YUYV the
  // outputs become 0 and 2 for luma, 1 for U and 3 for V.
  return report(nad_Image_isYuv422Interleaved(format), format, {firstLuma, u, v, secondLuma});
}

nad_Result nad_ImageYuv10bPacked422Interleaved_getYuvIndex(uint32_t* firstLuma, uint32_t* secondLuma, uint32_t* u,
                                                           uint32_t* v, int32_t format) {
  return report(nad_Image_isYuv10bPacked422Interleaved(format), format, {firstLuma, u, v, secondLuma});
}

// These families have the same values in both builds.
NAD_EXPORT_ALIAS(nad_com_ImageRgb888_getRgbIndex, nad_ImageRgb888_getRgbIndex);
NAD_EXPORT_ALIAS(nad_com_ImageRgba32f_getIndex, nad_ImageRgba32f_getIndex);
NAD_EXPORT_ALIAS(nad_com_ImageUint8888_getUint8888Index, nad_ImageUint8888_getUint8888Index);
NAD_EXPORT_ALIAS(nad_com_ImageYuv444Interleaved_getYuvIndex, nad_ImageYuv444Interleaved_getYuvIndex);
NAD_EXPORT_ALIAS(nad_com_ImageYuv422Interleaved_getYuvIndex, nad_ImageYuv422Interleaved_getYuvIndex);

}  // namespace nadrel
