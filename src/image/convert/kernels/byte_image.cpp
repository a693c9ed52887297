/*
 * Hides the memory layout of 8-bit images from the colour kernels. The as... functions describe an
 * image by packing, subsampling and channel order; readStrip then yields a short run of a row as
 * three separate channels, and writeStrip stores such channels in another layout. Channels already
 * stored apart are passed as pointers into the image, others are dealt into the caller's
 * StripBuffer, so a result holds only until that buffer is filled again. Positions are relative to
 * the image's own left and top, which lets an area land elsewhere in the destination.
 */
#include "image/convert/kernels/byte_image.h"

#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "image/convert/kernels/packed_rgb.h"
#include "image/convert/kernels/samples.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using Packing = ByteImage::Packing;

constexpr hn::ScalableTag<uint8_t> kBytes;

// Stands in as the fourth channel when four-byte pixels are written. It is as long as the longest
// strip, so no strip reads past it.
constexpr std::array<uint8_t, kMaxStripLength> kOpaque = [] {
  std::array<uint8_t, kMaxStripLength> alpha = {};
  alpha.fill(kMax8Bit);
  return alpha;
}();

/// Merges `count` samples from each of the arrays.
template <size_t kWays>
void interleave(uint8_t* merged, std::array<const uint8_t*, kWays> arrays, ptrdiff_t count) {
  // The first function handles a whole vector of samples from each array, the second a single one
  // for what remains. The output must not overlap the arrays, but the same array may be given
  // twice, as repeatSamples does.
  lanes::forEachVectorThenValue(
      kBytes, ptrdiff_t{0}, count,
      [=](ptrdiff_t i) {
        const auto way = [&](int index) { return hn::LoadU(kBytes, arrays[index] + i); };
        if constexpr (kWays == 2) hn::StoreInterleaved2(way(0), way(1), kBytes, merged + kWays * i);
        if constexpr (kWays == 3) hn::StoreInterleaved3(way(0), way(1), way(2), kBytes, merged + kWays * i);
        if constexpr (kWays == 4) hn::StoreInterleaved4(way(0), way(1), way(2), way(3), kBytes, merged + kWays * i);
      },
      [&](ptrdiff_t i) {
        for (size_t way = 0; way < kWays; ++way) merged[kWays * i + way] = arrays[way][i];
      });
}

/// Deals `count` samples to each of the arrays.
template <size_t kWays>
void deinterleave(std::array<uint8_t*, kWays> arrays, const uint8_t* merged, ptrdiff_t count) {
  lanes::forEachVectorThenValue(
      kBytes, ptrdiff_t{0}, count,
      [=](ptrdiff_t i) {
        hn::Vec<decltype(kBytes)> first, second;
        // Two and three ways leave some of these unused, hence the attribute.
        [[maybe_unused]] hn::Vec<decltype(kBytes)> third, fourth;
        if constexpr (kWays == 2) hn::LoadInterleaved2(kBytes, merged + kWays * i, first, second);
        if constexpr (kWays == 3) hn::LoadInterleaved3(kBytes, merged + kWays * i, first, second, third);
        if constexpr (kWays == 4) hn::LoadInterleaved4(kBytes, merged + kWays * i, first, second, third, fourth);
        hn::StoreU(first, kBytes, arrays[0] + i);
        hn::StoreU(second, kBytes, arrays[1] + i);
        if constexpr (kWays >= 3) hn::StoreU(third, kBytes, arrays[2] + i);
        if constexpr (kWays == 4) hn::StoreU(fourth, kBytes, arrays[3] + i);
      },
      [&](ptrdiff_t i) {
        for (size_t way = 0; way < kWays; ++way) arrays[way][i] = merged[kWays * i + way];
      });
}

/// The arrays of the channels, sorted by the channels' positions in a pixel.
template <typename Byte, typename... Bytes>
auto inMemoryOrder(const ChannelOrder& order, Byte* first, Bytes*... others) {
  const std::array<Byte*, 1 + sizeof...(others)> channels = {first, others...};
  auto sorted = channels;
  // order[channel] is the channel's position in a pixel, and the positions must be a permutation.
  // With {2, 1, 0} for red, green and blue the result is blue, green, red.
  for (size_t channel = 0; channel < channels.size(); ++channel) sorted[order[channel]] = channels[channel];
  return sorted;
}

template <typename Byte>
std::array<Byte*, 2> inPairOrder(const ChannelOrder& order, Byte* u, Byte* v) {
  // Only the relative order of U and V counts here; the luma entry is ignored, since luma has a
  // plane of its own.
  return order[kUChannel] < order[kVChannel] ? std::array{u, v} : std::array{v, u};
}

/// Where a strip starts in plane 0.
uint8_t* pixelsOf(const ByteImage& image, const Strip& strip, ptrdiff_t bytesPerPixel) {
  // A strip of pixel pairs must start at an even distance from image.left, or this would point
  // into the middle of a group.
  return rowOf(*image.image, 0, strip.y - image.top) + (strip.x - image.left) * bytesPerPixel;
}

/// Where a strip starts in a plane of chroma.
uint8_t* chromaOf(const ByteImage& image, const Strip& strip, int plane, ptrdiff_t bytesPerSite) {
  // In 4:2:0 two rows share one of chroma: rows 4 and 5 both give row 2. This is what repeats the
  // chroma when a 4:2:0 source is read row by row.
  const int32_t row = (strip.y - image.top) >> (image.subsampling == Subsampling::k420 ? 1 : 0);
  return rowOf(*image.image, plane, row) + image.chromaCount(strip.x - image.left) * bytesPerSite;
}

void unpackRgb565Strip(StripBuffer& __restrict buffer, const uint8_t* __restrict words, ptrdiff_t count) {
  for (ptrdiff_t x = 0; x < count; ++x) {
    const Rgb<uint8_t> colour = unpackRgb565(loadSample<uint16_t>(words, x));
    buffer[kRedChannel][x] = colour.red;
    buffer[kGreenChannel][x] = colour.green;
    buffer[kBlueChannel][x] = colour.blue;
  }
}

void packRgb565Strip(uint8_t* __restrict words, StripChannels channels, ptrdiff_t count) {
  const auto [red, green, blue] = channels;
  for (ptrdiff_t x = 0; x < count; ++x) storeSample(words, x, packRgb565({red[x], green[x], blue[x]}));
}

void readPixelPairs(const ByteImage& source, const Strip& strip, StripBuffer& buffer) {
  const int32_t pairs = source.chromaCount(strip.length);
  // The two halves of luma are parked side by side in the spare array, because merging them into
  // the luma array must not overwrite what is still to be read. Each half holds at most
  // kMaxStripLength / 2 samples.
  uint8_t* const evenLuma = buffer[StripBuffer::kSpare];
  uint8_t* const oddLuma = evenLuma + kMaxStripLength / 2;
  // A group of four bytes is treated as four channels: even luma, U, V, odd luma. With positions
  // {0, 1, 3, 2} it is stored as luma, U, luma, V. An odd length still reads its last group whole,
  // so 5 pixels take 12 bytes.
  deinterleave(inMemoryOrder(source.order, evenLuma, buffer[kUChannel], buffer[kVChannel], oddLuma),
               pixelsOf(source, strip, 2), pairs);
  interleave<2>(buffer[kLumaChannel], {evenLuma, oddLuma}, pairs);
}

void writePixelPairs(const ByteImage& destination, const Strip& strip, const StripChannels& channels) {
  const int32_t pairs = destination.chromaCount(strip.length);
  uint8_t evenLuma[kMaxStripLength / 2];
  uint8_t oddLuma[kMaxStripLength / 2];
  deinterleave<2>({evenLuma, oddLuma}, channels[kLumaChannel], strip.length / 2);
  // Only whole pairs are split above, as the luma may point into a source plane that ends with the
  // strip. For 5 pixels, 2 pairs are split and sample 4 fills both places of the third.
  if (strip.length % 2 != 0) evenLuma[pairs - 1] = oddLuma[pairs - 1] = channels[kLumaChannel][strip.length - 1];
  interleave(
      pixelsOf(destination, strip, 2),
      inMemoryOrder<const uint8_t>(destination.order, evenLuma, channels[kUChannel], channels[kVChannel], oddLuma),
      pairs);
}

void writePlanes(const ByteImage& destination, const Strip& strip, const StripChannels& channels) {
  const auto [luma, u, v] = channels;
  // Two images may share their luma and differ only in the layout of their chroma.
  if (uint8_t* const to = pixelsOf(destination, strip, 1); to != luma) std::memmove(to, luma, strip.length);
  // A 4:2:0 destination stores chroma with every second row; without this return the odd row would
  // overwrite it.
  if (!destination.takesChromaAt(strip.y)) return;

  const int32_t sites = destination.chromaCount(strip.length);
  if (destination.packing == Packing::kSemiplanar) {
    interleave(chromaOf(destination, strip, 1, 2), inPairOrder(destination.order, u, v), sites);
  } else {
    std::memmove(chromaOf(destination, strip, 1, 1), u, sites);
    std::memmove(chromaOf(destination, strip, 2, 1), v, sites);
  }
}

ByteImage asFamily(const nad_Image* image, FormatFamily family, Packing packing, Subsampling subsampling) {
  // A wrong format is not reported here but carried in the packing, which forEachStrip turns into
  // an error. The channel order is therefore asked only of a format of the right family.
  if (!isInFamily(image->format, family)) return {image, Packing::kUnsupported};
  return {image, packing, subsampling, channelOrderOf(image->format)};
}

}  // namespace

ByteImage asPlanar(const nad_Image* image, Subsampling subsampling) { return {image, Packing::kPlanar, subsampling}; }

ByteImage asYuvSemiplanar(const nad_Image* image, Subsampling subsampling) {
  // U comes first in each pair, V second. The format is not checked, so the caller vouches for the
  // layout.
  return {image, Packing::kSemiplanar, subsampling, {0, 0, 1}};
}

ByteImage asYvuSemiplanar(const nad_Image* image, Subsampling subsampling) {
  return {image, Packing::kSemiplanar, subsampling, {0, 1, 0}};
}

// Takes no account of the format: the channel order stays at its default. asRgb888OrBgr888 is the
// one that follows the format.
ByteImage asRgb888(const nad_Image* image) { return {image, Packing::kThreeBytes}; }

ByteImage asRgb565(const nad_Image* image) { return {image, Packing::kRgb565}; }

ByteImage asRgb888OrBgr888(const nad_Image* image) {
  return {image, Packing::kThreeBytes, Subsampling::k444, rgb888OrderOf(image->format)};
}

// Unlike asUint8888, this has no family check and so never yields kUnsupported.
ByteImage asUint8888OrBgra8888(const nad_Image* image) {
  return {image, Packing::kFourBytes, Subsampling::k444, uint8888OrderOf(image->format)};
}

ByteImage asUint8888(const nad_Image* image) {
  return asFamily(image, FormatFamily::kUint8888, Packing::kFourBytes, Subsampling::k444);
}

ByteImage asYuv444Interleaved(const nad_Image* image) {
  return asFamily(image, FormatFamily::kYuv444Interleaved, Packing::kThreeBytes, Subsampling::k444);
}

ByteImage asYuv422Interleaved(const nad_Image* image) {
  return asFamily(image, FormatFamily::kYuv422Interleaved, Packing::kPixelPairs, Subsampling::k422);
}

StripChannels readStrip(const ByteImage& source, const Strip& strip, StripBuffer& buffer) {
  switch (source.packing) {
    case Packing::kUnsupported:
      return {};
    case Packing::kPlanar:
      // Nothing is copied, so the buffer stays untouched and the channels are valid only as far as
      // the strip reaches.
      return {pixelsOf(source, strip, 1), chromaOf(source, strip, 1, 1), chromaOf(source, strip, 2, 1)};
    case Packing::kSemiplanar:
      // The arrays are swapped rather than the samples, so U ends up in buffer[kUChannel] for
      // either order.
      deinterleave(inPairOrder(source.order, buffer[kUChannel], buffer[kVChannel]), chromaOf(source, strip, 1, 2),
                   source.chromaCount(strip.length));
      return {pixelsOf(source, strip, 1), buffer[kUChannel], buffer[kVChannel]};
    case Packing::kPixelPairs:
      readPixelPairs(source, strip, buffer);
      return buffer.channels();
    case Packing::kThreeBytes:
      deinterleave(inMemoryOrder(source.order, buffer[0], buffer[1], buffer[2]), pixelsOf(source, strip, 3),
                   strip.length);
      break;
    case Packing::kFourBytes:
      // Alpha is dealt into the fourth array and goes no further, since the callers receive three
      // channels.
      deinterleave(inMemoryOrder(source.order, buffer[0], buffer[1], buffer[2], buffer[3]), pixelsOf(source, strip, 4),
                   strip.length);
      break;
    case Packing::kRgb565:
      unpackRgb565Strip(buffer, pixelsOf(source, strip, 2), strip.length);
      break;
  }
  // Gives the last pixel of an odd strip a partner for the sums over pairs: with 5 pixels, entry 5
  // becomes a copy of entry 4. Only the packings that break out of the switch get this.
  if (strip.length % 2 != 0) {
    for (int channel = 0; channel < 3; ++channel) buffer[channel][strip.length] = buffer[channel][strip.length - 1];
  }
  return buffer.channels();
}

void writeStrip(const ByteImage& destination, const Strip& strip, const StripChannels& channels) {
  const auto [first, second, third] = channels;
  switch (destination.packing) {
    case Packing::kUnsupported:
      return;
    case Packing::kPlanar:
    case Packing::kSemiplanar:
      return writePlanes(destination, strip, channels);
    case Packing::kPixelPairs:
      return writePixelPairs(destination, strip, channels);
    case Packing::kThreeBytes:
      return interleave(pixelsOf(destination, strip, 3), inMemoryOrder(destination.order, first, second, third),
                        strip.length);
    case Packing::kFourBytes:
      return interleave(pixelsOf(destination, strip, 4),
                        inMemoryOrder(destination.order, first, second, third, kOpaque.data()), strip.length);
    case Packing::kRgb565:
      return packRgb565Strip(pixelsOf(destination, strip, 2), channels, strip.length);
  }
}

void repeatSamples(uint8_t* pairs, const uint8_t* samples, int32_t count) {
  // Merging an array with itself doubles each sample: 7, 9 becomes 7, 7, 9, 9. The output needs
  // room for 2 * count bytes and must not overlap the input.
  interleave<2>(pairs, {samples, samples}, count);
}

}  // namespace nadrel
