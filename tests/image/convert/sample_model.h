/*
 * Reads and writes single samples of an image by deriving its layout from the format's name. The
 * constructor turns the name into depth, subsampling and layout; locate then maps a channel and
 * pixel to a Field, on which get and set work. forEachSample visits stored samples, and filling
 * with random codes and comparing in hasSamples are built on it. The model copies the descriptor
 * but not the pixels, so set changes the caller's image, whose planes must outlive the model.
 */
#pragma once

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <string_view>

#include "support/test_image.h"

namespace nadrel {

inline int32_t formatNamed(const char* name) { return nad_Image_getImageFormat(name); }

/// A naive reading of an image, sample by sample, that goes by the format's name alone. Channels run R, G, B, A or
/// Y, U, V, and each pixel reads the chroma that covers it.
class SampleModel {
 public:
  explicit SampleModel(const nad_Image& image) : image_(image), name_(nad_Image_getImageFormatStr(image.format)) {
    const auto has = [this](const char* part) { return name_.find(part) != std::string_view::npos; };
    isFloat = has("32F") || has("FLOAT");
    isYuv = name_.starts_with('Y');
    isPacked = has("PACKED_LE") || has("565");
    const bool isScalar = has("INT") || has("FLOAT") || has("BAYER");
    // PACKED also contains an A, so packed formats are ruled out before the letter is taken for
    // alpha.
    channels = isScalar ? 1 : !isYuv && has("A") && !isPacked ? 4 : 3;
    // The order settles names that hold several numbers. BAYER10_M8 formats count as 8 bits
    // because only their whole bytes are read.
    bits = has("32") ? 32 : has("16") ? 16 : has("12") ? 12 : has("10") && !has("M8") ? 10 : isFloat ? 32 : 8;
    across = has("42") ? 2 : 1;
    down = has("420") ? 2 : 1;
    // SEMI has to be tested before PLANAR, since SEMIPLANAR contains both.
    layout_ = isScalar        ? Layout::kScalar
              : !isYuv        ? Layout::kRgb
              : has("420S")   ? Layout::kSemiplanar
              : has("SEMI")   ? Layout::kSemiplanar
              : has("PLANAR") ? Layout::kPlanar
                              : Layout::kInterleaved;
  }

  double get(int channel, int x, int y) const {
    const Field field = locate(channel, x, y);
    const uint32_t value = (load(field) >> field.shift) & field.mask();
    if (isFloat) return std::bit_cast<float>(value);
    return bits == 32 ? static_cast<int32_t>(value) : static_cast<double>(value);
  }

  void set(int channel, int x, int y, double value) const {
    const Field field = locate(channel, x, y);
    // Going through int64_t lets a negative code wrap to its two's complement bits; converting a
    // negative double straight to an unsigned type is undefined.
    const uint32_t code = isFloat ? std::bit_cast<uint32_t>(static_cast<float>(value)) : static_cast<int64_t>(value);
    // The rest of the word is kept, because a packed word holds three samples and they are set one
    // after another.
    const uint32_t word = (load(field) & ~(field.mask() << field.shift)) | (code & field.mask()) << field.shift;
    std::memcpy(field.address, &word, field.bytes);
  }

  /// The largest code of a channel.
  double maximum(int channel) const {
    // Either limit can be the smaller: RGB565 fields have masks 31 and 63 with `bits` at 8, while
    // a 10-bit sample in two bytes has mask 65535 and stops at 1023.
    return isFloat ? 1 : std::min<double>(locate(channel, 0, 0).mask(), std::exp2(bits) - 1);
  }

  /// Runs `action(channel, x, y)` once for each stored sample.
  template <typename Action>
  void forEachSample(Action action) const {
    for (int channel = 0; channel < channels; ++channel) {
      // Chroma steps by the subsampling, so a shared sample is visited once, at its first pixel:
      // width 5 at 4:2:2 gives x = 0, 2 and 4.
      for (int y = 0; y < image_.height; y += channel == 0 ? 1 : down) {
        for (int x = 0; x < image_.width; x += channel == 0 ? 1 : across) action(channel, x, y);
      }
    }
  }

  /// Codes from the whole range, its ends favoured; floats from -0.75 to 1.25.
  void randomise() const {
    // Seeding with the format gives the same image on each run.
    std::mt19937 generator(image_.format);
    forEachSample([&](int channel, int x, int y) {
      const double unit = generator() * 0x1p-32;
      // Stretching and clamping sends about one twelfth of the draws to each end of the range.
      const double code = std::floor(std::clamp(unit * 1.2 - 0.1, 0.0, 1.0) * maximum(channel));
      set(channel, x, y, isFloat ? 2 * unit - 0.75 : code);
    });
  }

  bool is(std::string_view prefix) const { return name_.starts_with(prefix); }
  std::string_view name() const { return name_; }
  int width() const { return image_.width; }
  int height() const { return image_.height; }

  bool isFloat, isYuv, isPacked;
  int channels, bits;
  int across, down;  ///< The pixels that share a chroma sample.

 private:
  enum class Layout { kScalar, kRgb, kPlanar, kSemiplanar, kInterleaved };

  // A sample is `width` bits, starting at bit `shift` of a word made of `bytes` bytes at
  // `address`.
  struct Field {
    uint8_t* address;
    int bytes;
    int shift;
    int width;

    // Shifting down from all ones works for a width of 32, where `1 << width` would be undefined;
    // the width must be 1 to 32.
    uint32_t mask() const { return UINT32_MAX >> (32 - width); }
  };

  static uint32_t load(const Field& field) {
    // Fields shorter than 4 bytes fill only the first bytes, so the rest must start at zero. This
    // relies on a little-endian host.
    uint32_t word = 0;
    std::memcpy(&word, field.address, field.bytes);
    return word;
  }

  uint8_t* row(int plane, int y) const { return image_.planes[plane] + ptrdiff_t{y} * image_.pitches[plane]; }

  Field sampleOfRow(int plane, int y, size_t index) const {
    // Three 10-bit samples share a 4-byte word: index 7 is in the word at byte 8, at shift 10.
    if (isPacked) return {row(plane, y) + index / 3 * 4, 4, static_cast<int>(index % 3) * 10, 10};
    const int bytes = (bits + 7) / 8;
    return {row(plane, y) + index * bytes, bytes, 0, 8 * bytes};
  }

  Field locate(int channel, int x, int y) const {
    switch (layout_) {
      case Layout::kScalar:
        // Each four pixels take five bytes, the fifth being skipped: x = 6 is at byte 5 + 2 = 7.
        return sampleOfRow(0, y, is("BAYER10_M8") ? x / 4 * 5 + x % 4 : x);
      case Layout::kRgb:
        if (is("RGB565")) return {row(0, y) + 2 * x, 2, std::array{11, 5, 0}[channel], channel == 1 ? 6 : 5};
        if (isPacked) return {row(0, y) + 4 * x, 4, 22 - 10 * channel, 10};
        // The place of the letter in the name is the sample's place in the pixel, so the name must
        // begin with its channel order.
        return sampleOfRow(0, y, channels * x + name_.find("RGBA"[channel]));
      case Layout::kPlanar:
        return channel == 0 ? sampleOfRow(0, y, x) : sampleOfRow(channel, y / down, x / across);
      case Layout::kSemiplanar:
        return channel == 0 ? sampleOfRow(0, y, x)
                            : sampleOfRow(1, y / down, x / 2 * 2 + name_.find("YUV"[channel]) - 1);
      default:
        const std::string_view letters = name_.substr(name_.rfind('_') + 1);
        // The letters after the last underscore describe one group of pixels. In YUYV the odd
        // pixel takes the second Y: x = 3 gives 1 * 4 + 2 = 6.
        const size_t position = channel == 0 && x % across != 0 ? letters.rfind('Y') : letters.find("YUV"[channel]);
        return sampleOfRow(0, y, x / across * letters.size() + position);
    }
  }

  nad_Image image_;
  std::string_view name_;
  Layout layout_;
};

/// For EXPECT_TRUE: whether each sample of the image equals `expected(channel, x, y)`.
template <typename Expected>
testing::AssertionResult hasSamples(const nad_Image& image, Expected expected) {
  const SampleModel model(image);
  testing::AssertionResult result = testing::AssertionSuccess();
  model.forEachSample([&](int channel, int x, int y) {
    // Once a mismatch is recorded the rest is skipped, so the message names the first one.
    // Equality is exact, for floats too.
    if (!result || model.get(channel, x, y) == expected(channel, x, y)) return;
    result = testing::AssertionFailure() << "channel " << channel << " at (" << x << ", " << y << ") is "
                                         << model.get(channel, x, y) << ", expected " << expected(channel, x, y);
  });
  return result;
}

/// An image of random samples whose pitches are odd or, with `padding` 0, minimal.
inline TestImage randomImage(int32_t width, int32_t height, int32_t format, int32_t padding = 3) {
  TestImage image(width, height, format, padding);
  SampleModel(*image).randomise();
  return image;
}

}  // namespace nadrel
