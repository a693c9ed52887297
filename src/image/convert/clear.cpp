/*
 * Fills images with a constant by building the bytes of one repeating unit and copying them along
 * each row. A clear function arranges its values as they lie in memory and calls fill, where a
 * unit is one pixel, or fillPlanes, where the layout of a named format tells how many units and
 * rows each plane has. Both end in repeatUnit, which does the writing. The C++ type of a value
 * sets the size of its unit, so it must match the sample size of the image.
 */
#include "image/convert/clear.h"

#include <algorithm>
#include <array>
#include <span>

#include "image/convert/channel_order.h"
#include "image/convert/kernels/packed_rgb.h"
#include "image/convert/kernels/ten_bit_packing.h"

namespace nadrel {
namespace {

/// Stores `unit` so many times in each of the first `rows` rows of a plane.
void repeatUnit(const nad_Image& image, int plane, int64_t units, int64_t rows, std::span<const std::byte> unit) {
  // The code below writes a whole unit to row 0 without looking at the row's length, so there must
  // be at least one.
  if (isEmpty(image)) return;
  // Counts the units alone, without the padding that may follow them in a row.
  const size_t rowBytes = units * unit.size();
  // A unit whose bytes are all equal can be set bytewise. That holds for any one-byte unit, for
  // zero in each integer type and for 0.0f, but not for 1.0f.
  if (std::ranges::all_of(unit, [&](std::byte byte) { return byte == unit[0]; })) {
    for (int64_t y = 0; y < rows; ++y) std::memset(rowOf(image, plane, y), static_cast<int>(unit[0]), rowBytes);
    return;
  }
  uint8_t* const first = rowOf(image, plane, 0);
  std::memcpy(first, unit.data(), unit.size());
  // Doubles the filled part until the row is full. For a unit of 3 bytes and a row of 30, it
  // copies 3, 6, 12 and then the last 6. The copied part starts at the row's start and `done` is a
  // multiple of the unit, so the pattern continues without a break, and source and target do not
  // overlap.
  for (size_t done = unit.size(); done < rowBytes; done *= 2) {
    std::memcpy(first + done, first, std::min(done, rowBytes - done));
  }
  // Row 0 serves as the pattern for the others. Unlike memcpy, memmove allows the two ranges to
  // overlap.
  for (int64_t y = 1; y < rows; ++y) std::memmove(rowOf(image, plane, y), first, rowBytes);
}

// Writes one `pixel` for each column. Its bytes are stored as they lie in memory, so Pixel must
// have no padding and be exactly as large as a pixel of the image.
template <typename Pixel>
NAD_NODISCARD nad_Result fill(const nad_Image& image, Pixel pixel) {
  repeatUnit(image, 0, image.width, image.height, std::as_bytes(std::span(&pixel, 1)));
  return NADREL_OK;
}

/// Takes one unit for each plane of `format`.
template <typename... Units>
NAD_NODISCARD nad_Result fillPlanes(const nad_Image& image, int32_t format, Units... units) {
  int plane = 0;
  // The spans point at the parameters, which live until the function returns. Their order is the
  // order of the planes.
  for (const std::span<const std::byte> unit : {std::as_bytes(std::span(&units, 1))...}) {
    // The layout comes from `format` and not from image.format, which is why callers name a fixed
    // format.
    const PlaneLayout& layout = formatInfo(format).layout.planes[plane];
    repeatUnit(image, plane++, layout.units(image.width), layout.rows(image.height), unit);
  }
  return NADREL_OK;
}

// Moves each channel to the position that `order` gives it. With the order 2, 1, 0, the channels
// 10, 20, 30 become 30, 20, 10. The positions must differ and be less than the number of channels.
template <typename Pixel>
Pixel inOrder(const ChannelOrder& order, const Pixel& channels) {
  Pixel pixel = {};
  for (size_t channel = 0; channel < channels.size(); ++channel) pixel[order[channel]] = channels[channel];
  return pixel;
}

// Keeps the value modulo 256: 300 becomes 44 and -1 becomes 255. It also narrows the type, so that
// the unit is one byte long.
uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(value); }

}  // namespace

// Passing `value` itself would make a unit of four bytes and write four times the width of the
// row.
nad_Result nad_ImageUint8_clear(nad_Image* image, int32_t value) { return fill(*image, lowByte(value)); }

nad_Result nad_ImageInt16_clear(nad_Image* image, int16_t value) { return fill(*image, value); }

nad_Result nad_ImageUint16_clear(nad_Image* image, uint16_t value) { return fill(*image, value); }

nad_Result nad_ImageInt32_clear(nad_Image* image, int32_t value) { return fill(*image, value); }

nad_Result nad_ImageFloat_clear(nad_Image* image, float value) { return fill(*image, value); }

nad_Result nad_ImageUint88_clear(nad_Image* image, uint8_t first, uint8_t second) {
  return fill(*image, std::array{first, second});
}

nad_Result nad_ImageUint1616_clear(nad_Image* image, uint16_t first, uint16_t second) {
  return fill(*image, std::array{first, second});
}

nad_Result nad_ImageRgb888_clear(nad_Image* image, uint8_t red, uint8_t green, uint8_t blue) {
  // A format other than BGR888 is filled as RGB888.
  return fill(*image, inOrder(rgb888OrderOf(image->format), std::array{red, green, blue}));
}

nad_Result nad_ImageUint8888_clear(nad_Image* image, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
  // The channels are listed in the order of RgbChannel, not in that of the parameters. A format
  // outside the four-channel 8-bit ones is filled as BGRA8888.
  return fill(*image, inOrder(uint8888OrderOf(image->format), std::array{red, green, blue, alpha}));
}

nad_Result nad_ImageRgba32f_clear(nad_Image* image, float red, float green, float blue, float alpha) {
  return fill(*image, inOrder(rgba32fOrderOf(image->format), std::array{red, green, blue, alpha}));
}

nad_Result nad_ImageRgb161616_clear(nad_Image* image, uint16_t red, uint16_t green, uint16_t blue) {
  // Red has the lowest address here, and the image's format is not consulted.
  return fill(*image, std::array{red, green, blue});
}

nad_Result nad_ImageRgb10bPackedXbgr_clear(nad_Image* image, uint16_t blue, uint16_t green, uint16_t red) {
  // packRgb10 takes red first, so the parameters are turned round.
  return fill(*image, packRgb10({red, green, blue}));
}

nad_Result nad_ImageRgb565_clear(nad_Image* image, uint16_t value) { return fill(*image, value); }

nad_Result nad_ImageBayerUnpacked_clear(nad_Image* image, uint16_t value) { return fill(*image, value); }

nad_Result nad_ImageYuv444Interleaved_clear_sub(nad_Image* image, uint8_t first, uint8_t second, uint8_t third) {
  // The caller has already put the samples in memory order, so there is no lookup by format.
  return fill(*image, std::array{first, second, third});
}

nad_Result nad_ImageYuv422Interleaved_clear_sub(nad_Image* image, uint8_t first, uint8_t second, uint8_t third,
                                                uint8_t fourth) {
  // A unit covers two pixels, so fill, which counts one unit for each column, would write twice
  // the row. YUYV is named for its layout alone: the samples keep the order of the parameters, so
  // other orders work as well.
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV422_YUYV, std::array{first, second, third, fourth});
}

nad_Result nad_ImageYuv10bPacked422Interleaved_clear_sub(nad_Image* image, uint32_t first, uint32_t second,
                                                         uint32_t third, uint32_t fourth) {
  const std::array pair = {first, second, third, fourth};
  PackedGroup group;
  // Repeats the four samples through the group: fields 0 and 4 get `first`, fields 1 and 5 get
  // `second`. Each field is set before pack reads it.
  for (size_t i = 0; i < group.fields.size(); ++i) group.fields[i] = static_cast<uint16_t>(pair[i % pair.size()]);
  std::array<uint8_t, PackedGroup::kBytes> words;
  group.pack(words.data());
  // The unit is a whole packed group, and the layout converts the width into groups.
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV10B_PACKED_LE_422_UYVY, words);
}

nad_Result nad_ImageYuv444Planar_clear(nad_Image* image, uint8_t y, uint8_t u, uint8_t v) {
  return fillPlanes(*image, kFormatYuv444Planar, y, u, v);
}

nad_Result nad_ImageYuv422Planar_clear(nad_Image* image, uint8_t y, uint8_t u, uint8_t v) {
  return fillPlanes(*image, kFormatYuv422Planar, y, u, v);
}

nad_Result nad_ImageYuv420Planar_clear(nad_Image* image, int32_t y, int32_t u, int32_t v) {
  // The parameters are 32 bits wide and the samples 8, so each value is narrowed before its type
  // sets the size of the unit.
  return fillPlanes(*image, kFormatYuv420Planar, lowByte(y), lowByte(u), lowByte(v));
}

nad_Result nad_ImageYuv10b422Planar_clear(nad_Image* image, uint16_t y, uint16_t u, uint16_t v) {
  // The 16-bit words are stored as passed, without masking them to 10 bits.
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV10B422_PLANAR, y, u, v);
}

nad_Result nad_ImageYuv16b422Planar_clear(nad_Image* image, uint16_t y, uint16_t u, uint16_t v) {
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV16B422_PLANAR, y, u, v);
}

nad_Result nad_ImageYuv16b444Planar_clear(nad_Image* image, uint16_t y, uint16_t u, uint16_t v) {
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV16B444_PLANAR, y, u, v);
}

nad_Result nad_ImageYuv32f422Planar_clear(nad_Image* image, float y, float u, float v) {
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV32F422_PLANAR, y, u, v);
}

nad_Result nad_ImageYuv422Semiplanar_clear(nad_Image* image, int32_t y, int32_t u, int32_t v) {
  // The second plane's unit is a U and V pair of two bytes, which makes two units for two planes.
  return fillPlanes(*image, kFormatYuv422Semiplanar, lowByte(y), std::array{lowByte(u), lowByte(v)});
}

nad_Result nad_ImageYuv420Semiplanar_clear(nad_Image* image, int32_t y, int32_t u, int32_t v) {
  return fillPlanes(*image, kFormatYuv420Semiplanar, lowByte(y), std::array{lowByte(u), lowByte(v)});
}

nad_Result nad_ImageYuv10b420Semiplanar_clear(nad_Image* image, uint16_t y, uint16_t u, uint16_t v) {
  // As in the 8-bit version, but the luma unit has two bytes and the chroma pair four.
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV10B420_SEMIPLANAR, y, std::array{u, v});
}

nad_Result nad_ImageYuv16b420Semiplanar_clear(nad_Image* image, uint16_t y, uint16_t u, uint16_t v) {
  return fillPlanes(*image, NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR, y, std::array{u, v});
}

// Each clear function above has its nad_com_ name in this list, so a new one needs a line here to
// keep the two sets equal.
NAD_EXPORT_ALIAS(nad_com_ImageUint8_clear, nad_ImageUint8_clear);
NAD_EXPORT_ALIAS(nad_com_ImageInt16_clear, nad_ImageInt16_clear);
NAD_EXPORT_ALIAS(nad_com_ImageUint16_clear, nad_ImageUint16_clear);
NAD_EXPORT_ALIAS(nad_com_ImageInt32_clear, nad_ImageInt32_clear);
NAD_EXPORT_ALIAS(nad_com_ImageFloat_clear, nad_ImageFloat_clear);
NAD_EXPORT_ALIAS(nad_com_ImageUint88_clear, nad_ImageUint88_clear);
NAD_EXPORT_ALIAS(nad_com_ImageUint1616_clear, nad_ImageUint1616_clear);
NAD_EXPORT_ALIAS(nad_com_ImageRgb888_clear, nad_ImageRgb888_clear);
NAD_EXPORT_ALIAS(nad_com_ImageUint8888_clear, nad_ImageUint8888_clear);
NAD_EXPORT_ALIAS(nad_com_ImageRgba32f_clear, nad_ImageRgba32f_clear);
NAD_EXPORT_ALIAS(nad_com_ImageRgb161616_clear, nad_ImageRgb161616_clear);
NAD_EXPORT_ALIAS(nad_com_ImageRgb10bPackedXbgr_clear, nad_ImageRgb10bPackedXbgr_clear);
NAD_EXPORT_ALIAS(nad_com_ImageRgb565_clear, nad_ImageRgb565_clear);
NAD_EXPORT_ALIAS(nad_com_ImageBayerUnpacked_clear, nad_ImageBayerUnpacked_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv444Interleaved_clear_sub, nad_ImageYuv444Interleaved_clear_sub);
NAD_EXPORT_ALIAS(nad_com_ImageYuv422Interleaved_clear_sub, nad_ImageYuv422Interleaved_clear_sub);
NAD_EXPORT_ALIAS(nad_com_ImageYuv10bPacked422Interleaved_clear_sub, nad_ImageYuv10bPacked422Interleaved_clear_sub);
NAD_EXPORT_ALIAS(nad_com_ImageYuv444Planar_clear, nad_ImageYuv444Planar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv422Planar_clear, nad_ImageYuv422Planar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv420Planar_clear, nad_ImageYuv420Planar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv10b422Planar_clear, nad_ImageYuv10b422Planar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv16b422Planar_clear, nad_ImageYuv16b422Planar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv16b444Planar_clear, nad_ImageYuv16b444Planar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv32f422Planar_clear, nad_ImageYuv32f422Planar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv422Semiplanar_clear, nad_ImageYuv422Semiplanar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv420Semiplanar_clear, nad_ImageYuv420Semiplanar_clear);
NAD_EXPORT_ALIAS(nad_com_ImageYuv10b420Semiplanar_clear, nad_ImageYuv10b420Semiplanar_clear);

}  // namespace nadrel
