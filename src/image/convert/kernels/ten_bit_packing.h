// The packed 10-bit YUV formats: three samples to a 32-bit word, the first in the lowest bits.
#pragma once

#include <array>

#include "image/convert/kernels/samples.h"
#include "runtime/math/whole_steps.h"

namespace nadrel {

inline constexpr int kFieldsPerWord = 3;
inline constexpr int kFieldBits = 10;

/// Packs `count` samples, each mapped to 10 bits. The fields left over in the last word are zero.
template <typename Sample, typename Map>
void packRow(uint8_t* words, const uint8_t* samples, ptrdiff_t count, Map map) {
  const auto packWord = [=](ptrdiff_t index, ptrdiff_t fields) {
    uint32_t word = 0;
    for (ptrdiff_t field = 0; field < fields; ++field) {
      word |= uint32_t{map(loadSample<Sample>(samples, index * kFieldsPerWord + field))} << (field * kFieldBits);
    }
    storeSample(words, index, word);
  };
  const ptrdiff_t fullWords = count / kFieldsPerWord;
  for (ptrdiff_t index = 0; index < fullWords; ++index) packWord(index, kFieldsPerWord);
  if (count % kFieldsPerWord > 0) packWord(fullWords, count % kFieldsPerWord);
}

/// Stores the first `count` fields, each mapped to a sample.
template <typename Map>
void unpackRow(uint8_t* samples, const uint8_t* words, ptrdiff_t count, Map map) {
  const auto unpackWord = [=](ptrdiff_t index, ptrdiff_t fields) {
    const auto word = loadSample<uint32_t>(words, index);
    for (ptrdiff_t field = 0; field < fields; ++field) {
      const auto value = static_cast<uint16_t>(word >> (field * kFieldBits) & kMax10Bit);
      storeSample(samples, index * kFieldsPerWord + field, map(value));
    }
  };
  const ptrdiff_t fullWords = count / kFieldsPerWord;
  for (ptrdiff_t index = 0; index < fullWords; ++index) unpackWord(index, kFieldsPerWord);
  if (count % kFieldsPerWord > 0) unpackWord(fullWords, count % kFieldsPerWord);
}

/// Runs `convert(destinationRow, sourceRow, samples)` on each row of two semi-planar 4:2:0 images.
template <typename Convert>
NAD_NODISCARD nad_Result forEach420Row(const nad_Image& destination, const nad_Image& source, Convert convert) {
  for (int plane = 0; plane < 2; ++plane) {
    const PlaneLayout& bytes = formatInfo(kFormatYuv420Semiplanar).layout.planes[plane];
    for (ptrdiff_t y = 0; y < bytes.rows(source.height); ++y) {
      convert(rowOf(destination, plane, y), rowOf(source, plane, y), bytes.rowBytes(source.width));
    }
  }
  return NADREL_OK;
}

template <typename Sample, typename Map>
NAD_NODISCARD nad_Result pack420(const nad_Image& destination, const nad_Image& source, Map map) {
  return forEach420Row(destination, source, [map](uint8_t* words, const uint8_t* samples, ptrdiff_t count) {
    packRow<Sample>(words, samples, count, map);
  });
}

template <typename Map>
NAD_NODISCARD nad_Result unpack420(const nad_Image& destination, const nad_Image& source, Map map) {
  return forEach420Row(destination, source, [map](uint8_t* samples, const uint8_t* words, ptrdiff_t count) {
    unpackRow(samples, words, count, map);
  });
}

/// Six pixels of a packed 4:2:2 row, one field to an element. They take four words.
struct PackedGroup {
  static constexpr int kPixels = 6;
  static constexpr int kFields = 12;
  static constexpr int kBytes = 16;

  void pack(uint8_t* words) const {
    packRow<uint16_t>(words, reinterpret_cast<const uint8_t*>(fields.data()), kFields, inlined<keep10Bits>);
  }
  void unpack(const uint8_t* words) {
    unpackRow(reinterpret_cast<uint8_t*>(fields.data()), words, kFields, inlined<keep10Bits>);
  }

  /// Runs `action(field, plane, index)` for each sample of the first `pixels` pixels of a UYVY group. `plane` and
  /// `index` locate the sample in a planar row, in which the group starts at column `left`.
  template <typename Action>
  void forEachSample(ptrdiff_t left, ptrdiff_t pixels, Action action) {
    for (ptrdiff_t x = 0; x < pixels; ++x) action(fields[2 * x + 1], 0, left + x);
    for (ptrdiff_t pair = 0; 2 * pair < pixels; ++pair) {
      action(fields[4 * pair], 1, left / 2 + pair);
      action(fields[4 * pair + 2], 2, left / 2 + pair);
    }
  }

  std::array<uint16_t, kFields> fields = {};
};

/// Runs `convert(words, planarRows, left, pixels)` on each group of a packed 4:2:2 image, which must be UYVY.
template <typename Convert>
NAD_NODISCARD nad_Result forEach422Group(const nad_Image& packed, const nad_Image& planar, Convert convert) {
  if (packed.format != NADREL_IMAGE_FORMAT_YUV10B_PACKED_LE_422_UYVY) return NADREL_ERROR_UNSUPPORTED;
  const ptrdiff_t width = planar.width;
  for (ptrdiff_t y = 0; y < planar.height; ++y) {
    const std::array rows = {rowOf(planar, 0, y), rowOf(planar, 1, y), rowOf(planar, 2, y)};
    uint8_t* words = rowOf(packed, 0, y);
    constexpr ptrdiff_t kPixels = PackedGroup::kPixels;
    const ptrdiff_t left = lanes::forEachWholeStep(ptrdiff_t{0}, width, kPixels, [&](ptrdiff_t first) {
      convert(words, rows, first, kPixels);
      words += PackedGroup::kBytes;
    });
    if (left < width) convert(words, rows, left, width - left);
  }
  return NADREL_OK;
}

/// From planes of 16-bit words, each mapped to 10 bits. The fields left over in a row's last group are zero.
template <typename Map>
NAD_NODISCARD nad_Result pack422(const nad_Image& destination, const nad_Image& source, Map map) {
  return forEach422Group(destination, source, [map](uint8_t* words, auto rows, ptrdiff_t left, ptrdiff_t pixels) {
    PackedGroup group;
    group.forEachSample(left, pixels, [&](uint16_t& field, int plane, ptrdiff_t index) {
      field = map(loadSample<uint16_t>(rows[plane], index));
    });
    group.pack(words);
  });
}

template <typename Map>
NAD_NODISCARD nad_Result unpack422(const nad_Image& destination, const nad_Image& source, Map map) {
  return forEach422Group(source, destination, [map](uint8_t* words, auto rows, ptrdiff_t left, ptrdiff_t pixels) {
    PackedGroup group;
    group.unpack(words);
    group.forEachSample(
        left, pixels, [&](uint16_t field, int plane, ptrdiff_t index) { storeSample(rows[plane], index, map(field)); });
  });
}

}  // namespace nadrel
