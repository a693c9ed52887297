// The formats with three channels of at most 8 bits all convert the same way: a strip of a row is taken apart into one
// array per channel, the arrays are transformed, and the result is put together in the destination's layout. Layouts
// and arithmetic thus stay independent, and a channel order is only a permutation of pointers.
#pragma once

#include <array>
#include <cstdint>

#include "image/convert/channel_order.h"
#include "image/descriptor/image.h"

namespace nadrel {

/// An image, and how a converter takes its bytes to be laid out.
struct ByteImage {
  enum class Packing : uint8_t {
    kUnsupported,  ///< The layout was to follow from the image's format, which is of another family.
    kPlanar,
    kSemiplanar,
    kThreeBytes,
    kFourBytes,
    kPixelPairs,
    kRgb565,
  };

  const nad_Image* image;
  Packing packing;
  Subsampling subsampling = Subsampling::k444;
  ChannelOrder order = kNaturalOrder;
  int32_t left = 0;  ///< The position at which the image's first pixel lies.
  int32_t top = 0;

  /// The same image, with its first pixel at the corner of `rect`.
  ByteImage placedAt(const nad_Rect& rect) const { return {image, packing, subsampling, order, rect.left, rect.top}; }

  /// The samples in channels 1 and 2 for so many pixels of a row.
  int32_t chromaCount(int32_t pixels) const { return subsampling == Subsampling::k444 ? pixels : (pixels + 1) / 2; }

  /// Whether chroma is stored along with row `y`.
  bool takesChromaAt(int32_t y) const { return subsampling != Subsampling::k420 || y % 2 == 0; }
};

/// Layouts that do not depend on the image's format.
///@{
ByteImage asPlanar(const nad_Image* image, Subsampling subsampling);
ByteImage asYuvSemiplanar(const nad_Image* image, Subsampling subsampling);
ByteImage asYvuSemiplanar(const nad_Image* image, Subsampling subsampling);
ByteImage asRgb888(const nad_Image* image);
ByteImage asRgb565(const nad_Image* image);
///@}

/// In the order of the image's format, or in the family's default order.
///@{
ByteImage asRgb888OrBgr888(const nad_Image* image);
ByteImage asUint8888OrBgra8888(const nad_Image* image);
///@}

/// In the order of the image's format, which must be of the family.
///@{
ByteImage asUint8888(const nad_Image* image);
ByteImage asYuv444Interleaved(const nad_Image* image);
ByteImage asYuv422Interleaved(const nad_Image* image);
///@}

/// Short enough for all the arrays of a conversion to stay in the first-level cache, and the three buffers of one
/// under the stack's limit of 8 KiB a frame.
inline constexpr int32_t kMaxStripLength = 512;

/// Some pixels of one row. Where chroma is subsampled, they start at the first pixel of a pair.
struct Strip {
  int32_t x;
  int32_t y;
  int32_t length;
};

/// The samples of a strip, by RgbChannel or YuvChannel.
using StripChannels = std::array<const uint8_t*, 3>;

/// Room for the channels of a strip, and for one more array.
struct StripBuffer {
  static constexpr int kSpare = 3;

  alignas(64) uint8_t arrays[4][kMaxStripLength];

  uint8_t* operator[](int channel) { return arrays[channel]; }
  StripChannels channels() const { return {arrays[0], arrays[1], arrays[2]}; }
};

/// The result points into `buffer` or, for a channel with a plane of its own, into the image. An RGB strip of odd
/// length is followed by a copy of its last pixel, so that it can be taken in pairs.
StripChannels readStrip(const ByteImage& source, const Strip& strip, StripBuffer& buffer);

/// Alpha becomes 255. In a destination of pixel pairs, the last pixel of an odd length fills its pair.
void writeStrip(const ByteImage& destination, const Strip& strip, const StripChannels& channels);

/// Stores each of `count` samples twice.
void repeatSamples(uint8_t* pairs, const uint8_t* samples, int32_t count);

}  // namespace nadrel
