/*
 * Splits images into channels of 64-bit samples and puts them back, so that a reference can be a
 * plain rule per sample whatever the pixel format. `placementsOf` works out where each channel
 * lies, `channelsOf` reads through those placements, and `mapChannels` applies a rule to each
 * channel and writes the outcome into a new image. The expect functions then run the real
 * operation with each context and compare its pixels and padding with such an image.
 */
#include "imageproc/reference_image.h"

#include <cstring>

namespace nadrel {
namespace {

/// Where a channel lies in an image.
struct Placement {
  // Describes size and layout only; its sample list stays empty.
  Channel shape;
  PlaneView<uint8_t> plane;
  int index;

  // With three interleaved one-byte channels, sample 5 of channel 2 lies (5 * 3 + 2) * 1 = 17
  // bytes into its row.
  uint8_t* address(int64_t x, int64_t y) const {
    return plane.row(y) + (x * shape.planeChannels + index) * shape.sampleBytes;
  }

  // The zeroed 32-bit value makes one- and two-byte samples unsigned, while four-byte samples fill
  // it and keep their sign. This relies on little-endian byte order, as `write` does.
  int64_t read(int64_t x, int64_t y) const {
    int32_t value = 0;
    std::memcpy(&value, address(x, y), shape.sampleBytes);
    return value;
  }

  // The sample width comes from the placement, not from `channel`, and higher bytes are dropped.
  // The loops follow the size of `channel`, which must not exceed that of the placement.
  void write(const Channel& channel) const {
    for (int64_t y = 0; y < channel.height; ++y) {
      for (int64_t x = 0; x < channel.width; ++x) {
        std::memcpy(address(x, y), &channel.samples[y * channel.width + x], shape.sampleBytes);
      }
    }
  }
};

std::vector<Placement> placementsOf(const nad_Image& image) {
  const FormatLayout& layout = formatInfo(image.format).layout;
  // Formats not named here count as one sample per pixel in the first plane, so a packed pixel
  // such as RGB565 is moved as a whole and its colours are not separated.
  const int lumaChannels = image.format == kFormatRgb888                                      ? 3
                           : image.format == kFormatUint88 || image.format == kFormatUint1616 ? 2
                                                                                              : 1;
  const int sampleBytes = layout.planes[0].bytesPerUnit / lumaChannels;
  std::vector<Placement> placements;
  for (int plane = 0; plane < layout.planeCount(); ++plane) {
    const int shift = plane > 0;
    const Channel shape = {image.width >> shift, image.height >> shift, sampleBytes,
                           layout.planes[plane].bytesPerUnit / sampleBytes, plane > 0};
    for (int index = 0; index < shape.planeChannels; ++index) placements.push_back({shape, {image, plane}, index});
  }
  return placements;
}

}  // namespace

// Rows form the outer loop because samples are looked up at y * width + x. The rule may read this
// channel, since the result is a separate one.
Channel Channel::generate(int32_t newWidth, int32_t newHeight,
                          const std::function<int64_t(int64_t, int64_t)>& rule) const {
  Channel result = {newWidth, newHeight, sampleBytes, planeChannels, isChroma};
  for (int64_t y = 0; y < newHeight; ++y) {
    for (int64_t x = 0; x < newWidth; ++x) result.samples.push_back(rule(x, y));
  }
  return result;
}

Channel Channel::transposed() const {
  return generate(height, width, [&](int64_t x, int64_t y) { return (*this)(y, x); });
}

std::vector<Channel> channelsOf(const nad_Image& image) {
  std::vector<Channel> channels;
  for (const Placement& placement : placementsOf(image)) {
    channels.push_back(placement.shape.generate([&](int64_t x, int64_t y) { return placement.read(x, y); }));
  }
  return channels;
}

TestImage mapChannels(const TestImage& source, Size size, const std::function<Channel(const Channel&, Size)>& rule) {
  TestImage result(size.width, size.height, source->format);
  const std::vector<Channel> channels = channelsOf(*source);
  const std::vector<Placement> placements = placementsOf(*result);
  for (size_t i = 0; i < channels.size(); ++i) {
    const Channel& shape = placements[i].shape;
    // An empty channel has no nearest sample to clamp to, and rules divide by the size. A 1 x 1
    // image in 4:2:0 gets here, as its chroma is 0 x 0.
    if (channels[i].samples.empty() || shape.width == 0 || shape.height == 0) continue;
    placements[i].write(rule(channels[i], {shape.width, shape.height}));
  }
  return result;
}

TestImage imageOf(int32_t width, int32_t height, int32_t format, const std::vector<int64_t>& samples) {
  TestImage image(width, height, format);
  // Needs width * height samples, and fills the first channel only.
  placementsOf(*image)[0].write({.width = width, .height = height, .samples = samples});
  return image;
}

std::string describe(const nad_Image& image) {
  return std::to_string(image.width) + " x " + std::to_string(image.height) + " " + formatInfo(image.format).name;
}

// A failed ASSERT leaves just this function, so the caller goes on with its next case.
void expectResult(TestProcs& procs, const Operation& operation, const TestImage& source, const TestImage& expected) {
  SCOPED_TRACE(describe(*source) + " to " + describe(*expected));
  for (nad_ImageProc2* proc : procs.all()) {
    TestImage destination(expected->width, expected->height, expected->format, 20);
    ASSERT_EQ(operation(proc, destination.get(), source.get()), NADREL_OK);
    ASSERT_TRUE(samePixels(*destination, *expected)) << nad_Pel_getNumberOfWorkers(proc->pel) << " workers";
    ASSERT_TRUE(destination.paddingIsIntact());
  }
}

void expectResultAlsoInPlace(TestProcs& procs, const Operation& operation, const TestImage& source,
                             const TestImage& expected) {
  expectResult(procs, operation, source, expected);
  SCOPED_TRACE(describe(*source) + " in place");
  // Rebuilding the image channel by channel takes whatever `channelsOf` leaves out, such as an odd
  // last chroma column, from a fresh image and not from the source.
  const auto unchanged = [](const Channel& channel, Size) { return channel; };
  for (nad_ImageProc2* proc : procs.all()) {
    TestImage image = source;
    ASSERT_EQ(operation(proc, image.get(), image.get()), NADREL_OK);
    ASSERT_TRUE(samePixels(*mapChannels(image, {image->width, image->height}, unchanged), *expected));
    ASSERT_TRUE(image.paddingIsIntact());
  }
}

nad_Result resultFor(const Operation& operation, Size destinationSize, int32_t destinationFormat, Size sourceSize,
                     int32_t sourceFormat) {
  const TestImage source = TestImage::random(sourceSize.width, sourceSize.height, sourceFormat);
  const TestImage fresh(destinationSize.width, destinationSize.height, destinationFormat);
  TestImage destination = fresh;
  TestProc proc(0, 1 << 14);
  const nad_Result result = operation(proc, destination.get(), source.get());
  // EXPECT is used because ASSERT returns without a value and would not compile in a function that
  // has a result.
  if (result != NADREL_OK) {
    EXPECT_TRUE(samePixels(*destination, *fresh));
  }
  return result;
}

// The same image serves as destination and source, so an operation that refuses to work in place
// must still look for a null context first to give this error.
void expectNullsAreRefused(const Operation& operation) {
  TestProc proc;
  TestImage image(4, 4, kFormatUint8);
  EXPECT_EQ(operation(nullptr, image.get(), image.get()), NADREL_ERROR_PARAM);
  EXPECT_EQ(operation(proc, nullptr, image.get()), NADREL_ERROR_PARAM);
  EXPECT_EQ(operation(proc, image.get(), nullptr), NADREL_ERROR_PARAM);
}

}  // namespace nadrel
