/*
 * Runs the converters on generated images and compares the results, sample by sample, with
 * `referenceSample` or with values worked out by hand. A table lists the sources that a dispatcher
 * accepts for its destinations; `forEachRoute` walks it and hands each pair to a check, and
 * another test uses the same table to show that the remaining pairs are refused. Refusal tests
 * compare the destination with a copy or with an identically built image, so they rely on
 * `TestImage` giving equal pixels for equal arguments. Further tests cover rectangles, views,
 * undersized destinations and buffers without spare bytes.
 */
#include "image/convert/convert.h"

#include <gtest/gtest.h>

#include <numeric>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "image/convert/from_deep_rgb.h"
#include "image/convert/from_deep_yuv.h"
#include "image/convert/from_rgb565.h"
#include "image/convert/from_rgb888.h"
#include "image/convert/from_scalar.h"
#include "image/convert/from_uint8888.h"
#include "image/convert/from_yuv420.h"
#include "image/convert/from_yuv444_422.h"
#include "image/convert/record_conversion.h"
#include "image/convert/reference_conversion.h"
#include "image/descriptor/scoped_image.h"
#include "support/guard_page.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

using Range = std::pair<int32_t, int32_t>;

// Both ends belong to a range, so a single format is written twice, as in {9, 9}. An empty list
// holds nothing.
bool holds(const std::vector<Range>& ranges, int32_t format) {
  return std::ranges::any_of(ranges, [=](Range range) { return format >= range.first && format <= range.second; });
}

// One row of the route table. A converter whose sources depend on the destination format takes
// several rows, so two rows can name the same function. `withRect` stays null where a row has no
// rectangle variant, and the rectangle tests skip such rows.
struct Dispatcher {
  Converter* convert;
  Range destinations;
  std::vector<Range> sources;  ///< Besides the destination's own format.
  AligningConverter* withRect = nullptr;
};

// The numbers are format numbers. The rows have to match the dispatchers in both directions: a
// pair missing here fails where refusals are tested, because the conversion succeeds, and a pair
// too many fails where routes are converted. Converting a format to itself is implied, so an empty
// source list means that the row only copies.
const Dispatcher kDispatchers[] = {
    {nad_Image_conv_toUint8, {1, 1}, {{3, 5}}},
    {nad_Image_conv_toUint16, {3, 3}, {{1, 1}}},
    {nad_Image_conv_toInt32, {4, 4}, {{1, 1}}},
    {nad_Image_conv_toRgb565, {8, 8}, {{9, 9}, {11, 22}}, nad_Image_conv_toRgb565_withRect},
    {nad_Image_conv_toRgb888,
     {9, 9},
     {{8, 8}, {11, 29}, {35, 49}, {68, 71}, {84, 87}},
     nad_Image_conv_toRgb888_withRect},
    {nad_Image_conv_toUint8888, {11, 22}, {{8, 9}, {36, 49}}, nad_Image_conv_toUint8888_withRect},
    {nad_Image_conv_toRgb10bPackedXbgr, {23, 23}, {{9, 9}, {63, 64}}},
    {nad_Image_conv_toRgb161616, {24, 24}, {{9, 9}}},
    {nad_Image_conv_toRgba32f, {25, 28}, {{67, 67}}},
    {nad_Image_conv_toYuv444Planar, {35, 35}, {{9, 9}, {63, 63}}},
    {nad_Image_conv_toYuv422Interleaved,
     {36, 43},
     {{8, 9}, {11, 22}, {48, 48}},
     nad_Image_conv_toYuv422Interleaved_withRect},
    {nad_Image_conv_toYuv422Planar,
     {44, 44},
     {{9, 9}, {11, 22}, {48, 48}, {64, 64}, {67, 67}},
     nad_Image_conv_toYuv422Planar_withRect},
    {nad_Image_conv_toYuv422Semiplanar, {45, 45}, {{9, 9}, {11, 22}}, nad_Image_conv_toYuv422Semiplanar_withRect},
    {nad_Image_conv_toYvu422Semiplanar, {46, 46}, {{9, 9}, {11, 22}}, nad_Image_conv_toYvu422Semiplanar_withRect},
    {nad_Image_conv_toYuv420Planar, {47, 47}, {{9, 9}, {11, 22}, {48, 49}}, nad_Image_conv_toYuv420Planar_withRect},
    {nad_Image_conv_toYuv420Semiplanar,
     {48, 48},
     {{9, 9}, {11, 22}, {36, 36}, {44, 44}, {47, 47}, {52, 53}, {62, 62}},
     nad_Image_conv_toYuv420Semiplanar_withRect},
    {nad_Image_conv_toYvu420Semiplanar,
     {49, 49},
     {{9, 9}, {11, 22}, {47, 47}, {52, 53}},
     nad_Image_conv_toYvu420Semiplanar_withRect},
    {nad_Image_conv_toYuv10b422Planar, {50, 50}, {{56, 56}, {64, 64}}},
    {nad_Image_conv_toYuv10b420Semiplanar, {52, 52}, {{48, 48}, {62, 62}}},
    {nad_Image_conv_toYvu10b420Semiplanar, {53, 53}, {{49, 49}}},
    {nad_Image_conv_toYuv10bPacked422Interleaved, {54, 55}, {}},
    {nad_Image_conv_toYuv10bPacked422Interleaved, {56, 56}, {{50, 50}, {64, 64}}},
    {nad_Image_conv_toYuv10bPacked422Interleaved, {57, 61}, {}},
    {nad_Image_conv_toYuv10bPacked420Semiplanar, {62, 62}, {{48, 48}, {52, 52}}},
    {nad_Image_conv_toYuv16b444Planar, {63, 63}, {{23, 23}, {35, 35}}},
    {nad_Image_conv_toYuv16b422Planar, {64, 64}, {{23, 23}, {44, 44}, {50, 50}, {56, 56}}},
    {nad_Image_conv_toYuv32f422Planar, {67, 67}, {{25, 28}, {44, 44}}},
    {nad_Image_conv_toBayer8, {68, 71}, {{9, 9}}},
    {nad_Image_conv_toBayer16, {72, 75}, {}},
    {nad_Image_conv_toBayer16, {80, 83}, {}},
    {nad_Image_conv_toBayer16, {84, 87}, {{9, 9}}},
};

bool isBayer(int32_t format) { return format >= 68 && format <= 87; }
// Tells whether `nad_Image_convert` and the record functions are expected to serve this
// destination. Mosaics and the four-channel byte formats are reached through their own dispatchers
// instead, and for them even a copy through `nad_Image_convert` has to be unsupported.
bool convertReaches(int32_t format) { return !isBayer(format) && !nad_Image_isUint8888(format); }

// Takes the destination first, as the converters do, but names the source first.
std::string describe(int32_t to, int32_t from) {
  return std::string(nad_Image_getImageFormatStr(from)) + " to " + nad_Image_getImageFormatStr(to);
}

/// Every pair of formats that converts into the caller's pixels. The mosaics, which allocate, are tested on their own.
void forEachRoute(const std::function<void(const Dispatcher&, int32_t to, int32_t from)>& check) {
  for (const Dispatcher& dispatcher : kDispatchers) {
    for (int32_t to = dispatcher.destinations.first; to <= dispatcher.destinations.second; ++to) {
      for (int32_t from = 1; from < kFormatCount; ++from) {
        // A format paired with itself passes without a look at the sources. For a mosaic
        // destination that is the one pair left: 68 from 68 is checked, 68 from 9 is not, although
        // the table lists it.
        if (from != to && (isBayer(to) || !holds(dispatcher.sources, from))) continue;
        SCOPED_TRACE(describe(to, from));
        // A failed ASSERT returns from the function it stands in, so the walk goes on to the next
        // pair, and the trace above tells which pair failed.
        check(dispatcher, to, from);
      }
    }
  }
}

// The reference is asked at the coordinates of the destination sample, so both images have to show
// the same pixels at the same places. Cropped results go through `expectOnlyArea` instead, which
// shifts the coordinates.
testing::AssertionResult matchesReference(const nad_Image& destination, const nad_Image& source) {
  const SampleModel to(destination), from(source);
  return hasSamples(destination, [&](int channel, int x, int y) { return referenceSample(to, from, channel, x, y); });
}

void expectConverts(Converter* convert, int32_t to, int32_t from, int32_t width, int32_t height) {
  SCOPED_TRACE(testing::Message() << width << " x " << height);
  const TestImage source = randomImage(width, height, from);
  // Five bytes of padding give the destination rows an odd gap, so a converter that runs past the
  // end of a row changes bytes that the last check looks at.
  TestImage destination(width, height, to, 5);
  ASSERT_EQ(convert(destination.get(), source.get()), NADREL_OK);
  EXPECT_TRUE(matchesReference(*destination, *source));
  EXPECT_TRUE(destination.paddingIsIntact());
}

TEST(Convert, EveryRouteEqualsTheReference) {
  forEachRoute([](const Dispatcher& dispatcher, int32_t to, int32_t from) {
    // Odd sizes leave a chroma pair or block half filled: 3 x 5 does so both across and down, and
    // 1 x 1 has nothing else. A mosaic source is skipped at 1 x 1, where a pixel has no neighbours
    // to take its other two colours from.
    for (const auto& [width, height] : {Range{1, 1}, {2, 2}, {3, 5}, {10, 3}, {71, 4}}) {
      if (width > 1 || !isBayer(from)) expectConverts(dispatcher.convert, to, from, width, height);
    }
  });
}

TEST(Convert, RowsLongerThanAStripHaveNoSeam) {
  forEachRoute([](const Dispatcher& dispatcher, int32_t to, int32_t from) {
    // Skips the channel orders after the first of a family: 12 to 22 on either side, and 37 to 43
    // as a destination. Formats 11 and 36 stand for their families here; the shorter sizes of the
    // test above cover the rest.
    const bool isFurtherOrder = (to > 11 && to <= 22) || (from > 11 && from <= 22) || (to > 36 && to <= 43);
    // The row has 1091 pixels, so it goes past 1024 and ends on an odd column.
    if (!isFurtherOrder && from < 50) expectConverts(dispatcher.convert, to, from, 1024 + 67, 2);
  });
}

TEST(Convert, ConvertersWithoutARouteEqualTheReference) {
  const struct {
    Converter* convert;
    Range destinations;
    Range sources;
  } kCases[] = {
      {nad_ImageRgb888_toRgb565, {8, 8}, {9, 9}},
      {nad_ImageRgb888_toUint8888, {17, 17}, {9, 9}},
      {nad_ImageRgb888_toYuv444Interleaved, {29, 34}, {9, 10}},
      {nad_ImageRgb888_toYuv422Interleaved, {39, 39}, {9, 10}},
      {nad_ImageRgb888_toYuv422Planar, {44, 44}, {9, 9}},
      {nad_ImageRgb888_toYuv422Semiplanar, {45, 45}, {9, 9}},
      {nad_ImageRgb888_toYvu422Semiplanar, {46, 46}, {9, 9}},
      {nad_ImageRgb888_toYuv420Planar, {47, 47}, {9, 9}},
      {nad_ImageRgb888_toYuv420Semiplanar, {48, 48}, {9, 9}},
      {nad_ImageRgb888_toYvu420Semiplanar, {49, 49}, {9, 10}},
      {nad_ImageUint8888_toYuv444Interleaved, {29, 34}, {15, 15}},
      {nad_ImageUint8888_toYuv444Planar, {35, 35}, {11, 22}},
      {nad_ImageRgba32f_toYuv10b422Planar, {50, 50}, {25, 28}},
      {nad_ImageYuv444Interleaved_toRgb888, {9, 9}, {29, 34}},
      {nad_ImageYuv422Interleaved_toYuv420Semiplanar, {48, 48}, {36, 43}},
      {nad_ImageYuv420Planar_toRgb888, {9, 9}, {47, 47}},
      {nad_ImageYuv420Semiplanar_toRgb888, {9, 9}, {48, 48}},
      {nad_ImageYvu420Semiplanar_toRgb888, {9, 10}, {49, 49}},
      {nad_ImageYuv16b420Semiplanar_toYuv420Semiplanar, {48, 49}, {65, 66}},
  };
  // Each destination of a case is combined with each of its sources. {29, 34} with {9, 10}, for
  // example, gives twelve conversions, so a case may only hold ranges whose full product the
  // converter supports.
  for (const auto& [convert, destinations, sources] : kCases) {
    for (int32_t to = destinations.first; to <= destinations.second; ++to) {
      for (int32_t from = sources.first; from <= sources.second; ++from) {
        SCOPED_TRACE(describe(to, from));
        expectConverts(convert, to, from, 69, 3);
      }
    }
  }
}

TEST(Convert, RecordsConvertInTheCallersExactBuffers) {
  forEachRoute([](const Dispatcher&, int32_t to, int32_t from) {
    // The record functions find their formats by name. Destinations that `nad_Image_convert` does
    // not serve are left out here too.
    if (!convertReaches(to)) return;
    const char* const toName = nad_Image_getImageFormatStr(to);
    const char* const fromName = nad_Image_getImageFormatStr(from);
    for (const auto& [width, height] : {Range{7, 3}, {6, 4}}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      // No padding, because the same pixels are passed again below through a plain record, which
      // is filled with a size and plane pointers but no pitch.
      const TestImage source = randomImage(width, height, from, 0);
      const nadrel_ImageDataEx input = source.record();

      // The smallest padding that keeps wide samples aligned, as the records must.
      TestImage pitched(width, height, to, sampleAlignmentOf(to));
      nadrel_ImageDataEx output = pitched.record();
      ASSERT_EQ(nad_IF_convertImageDataEx(&output, toName, &input, fromName), NADREL_OK);
      EXPECT_TRUE(matchesReference(*pitched, *source));

      // Converts once more into rows that follow each other directly. The padded result has
      // already been checked against the reference, so it can serve as the expectation here, and
      // both kinds of record have to agree on it.
      TestImage packed(width, height, to, 0);
      const nadrel_ImageData plainInput = {width, height, {input.dat[0], input.dat[1], input.dat[2]}};
      nadrel_ImageData plainOutput = {width, height, {packed->planes[0], packed->planes[1], packed->planes[2]}};
      ASSERT_EQ(nad_IF_convertImageData(&plainOutput, toName, &plainInput, fromName), NADREL_OK);
      EXPECT_TRUE(samePixels(*packed, *pitched));
    }
  });
}

TEST(Convert, BadRecordsAreRefusedBeforeAnyPixelIsWritten) {
  const TestImage source = randomImage(4, 4, kFormatRgb888);
  const TestImage destination(4, 4, kFormatYvu420Semiplanar);
  // Each case starts from a pair of valid records and spoils one thing, so a refusal can be put
  // down to that change. The records point at the pixels of `destination`, which all the calls
  // share.
  const auto convertWith = [&](auto spoil, const char* name = "NV21") {
    nadrel_ImageDataEx to = destination.record(), from = source.record();
    spoil(to, from);
    return nad_IF_convertImageDataEx(&to, name, &from, "RGB888");
  };
  EXPECT_EQ(convertWith([](auto& to, auto&) { to.height = 2; }), NADREL_ERROR_PARAM);
  EXPECT_EQ(convertWith([](auto& to, auto&) { to.dat[1] = nullptr; }), NADREL_ERROR_PARAM);
  // A row of four RGB888 pixels takes 12 bytes, so a pitch of 11 would make the rows overlap.
  EXPECT_EQ(convertWith([](auto&, auto& from) { from.pitch[0] = 11; }), NADREL_ERROR_PARAM);
  // Both widths change together, so that the sizes still agree and the negative value itself is
  // what gets refused.
  EXPECT_EQ(convertWith([](auto& to, auto& from) { to.width = from.width = -4; }), NADREL_ERROR_PARAM);
  EXPECT_EQ(convertWith([](auto&, auto&) {}, nullptr), NADREL_ERROR_PARAM);
  // Names are case-sensitive. An unknown name is unsupported, while a null name is a bad
  // parameter.
  EXPECT_EQ(convertWith([](auto&, auto&) {}, "nv21"), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nad_IF_convertImageDataEx(nullptr, "NV21", nullptr, "NV21"), NADREL_ERROR_PARAM);
  // One comparison at the end covers all the refused calls above.
  EXPECT_TRUE(samePixels(*destination, *TestImage(4, 4, kFormatYvu420Semiplanar)));
}

TEST(Convert, PairsOutsideTheGraphAreRefused) {
  std::vector<TestImage> images;
  // Starts at format 0 so that the index into `images` equals the format number.
  for (int32_t format = 0; format < kFormatCount; ++format) images.emplace_back(6, 2, format);
  for (int32_t to = 0; to < kFormatCount; ++to) {
    const auto serves = [to](const Dispatcher& dispatcher) { return holds({dispatcher.destinations}, to); };
    const Dispatcher* const own = std::ranges::find_if(kDispatchers, serves);
    const bool hasDispatcher = own != std::end(kDispatchers);
    TestImage destination = images[to];
    for (const Dispatcher& other : kDispatchers) {
      // Compares functions and not rows, because a converter with several rows would otherwise be
      // expected to refuse a destination that another of its rows serves.
      if (hasDispatcher && other.convert == own->convert) continue;
      // Source and destination share a format here, so what is refused is a destination that does
      // not belong to this dispatcher. That is a bad parameter, whereas an unlisted source for the
      // right destination is unsupported.
      EXPECT_EQ(other.convert(destination.get(), images[to].get()), NADREL_ERROR_PARAM) << to;
    }
    for (int32_t from = 0; from < kFormatCount; ++from) {
      const bool isRouted = hasDispatcher && (from == to || holds(own->sources, from));
      // A routed pair that `nad_Image_convert` serves would write to the destination and spoil the
      // comparison at the end of the loop, so it is not called here.
      if (!isRouted || !convertReaches(to)) {
        EXPECT_EQ(nad_Image_convert(destination.get(), images[from].get()), NADREL_ERROR_UNSUPPORTED)
            << describe(to, from);
      }
      if (isRouted || !hasDispatcher) continue;
      // The mosaic is routed to the 10-bit and 12-bit formats, and refuses them itself.
      const nad_Result expected = isBayer(to) && from == kFormatRgb888 ? NADREL_ERROR_PARAM : NADREL_ERROR_UNSUPPORTED;
      EXPECT_EQ(own->convert(destination.get(), images[from].get()), expected) << describe(to, from);
    }
    EXPECT_TRUE(samePixels(*destination, *images[to]));
  }
}

TEST(Convert, DirectCallsRefuseAnInterleavedImageOfAnotherFamily) {
  // Both images are planar 4:4:4, so each of these converters meets a format it has no channel
  // order for. Called directly, they answer unsupported where a dispatcher given a wrong
  // destination answers with a parameter error.
  TestImage destination(4, 2, kFormatYuv444Planar);
  const TestImage source = randomImage(4, 2, kFormatYuv444Planar);
  for (Converter* convert :
       {nad_ImageRgb888_toUint8888, nad_ImageRgb888_toYuv444Interleaved, nad_ImageRgb888_toYuv422Interleaved,
        nad_ImageYuv422Interleaved_toRgb888, nad_ImageYuv444Interleaved_toRgb888, nad_ImageYuv420Planar_toUint8888,
        nad_ImageYuv420Semiplanar_toYuv422Interleaved}) {
    EXPECT_EQ(convert(destination.get(), source.get()), NADREL_ERROR_UNSUPPORTED);
  }
  EXPECT_TRUE(samePixels(*destination, *TestImage(4, 2, kFormatYuv444Planar)));
}

/// The code of a channel for a colour, by real-valued BT.601.
double codeOf(const SampleModel& model, std::array<double, 3> rgb, int channel) {
  if (!model.isYuv) return (channel == 3 ? 1 : rgb[channel]) * model.maximum(channel);
  const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  const double unit = std::array{luma, (rgb[2] - luma) / 1.772, (rgb[0] - luma) / 1.402}[channel];
  return (channel > 0 && !model.isFloat ? unit + 0.5 : unit) * model.maximum(channel);
}

TEST(Convert, AFlatSaturatedColourSurvivesEveryRoute) {
  constexpr std::array kOrange = {1.0, 0.5, 0.0};
  forEachRoute([&](const Dispatcher& dispatcher, int32_t to, int32_t from) {
    // Scalar destinations have no colour to compare, and a mosaic destination holds one colour per
    // pixel.
    if (to < kFormatRgb565 || isBayer(to)) return;
    TestImage source(8, 4, from), destination(8, 4, to);
    const SampleModel input(*source), output(*destination);
    input.forEachSample([&](int channel, int x, int y) {
      // A mosaic has a single sample per pixel, so its value has to be that of the colour which
      // the pattern puts at (x, y).
      const int colour = isBayer(from) ? bayerChannelAt(input, x, y) : channel;
      input.set(channel, x, y, codeOf(input, kOrange, colour));
    });
    ASSERT_EQ(dispatcher.convert(destination.get(), source.get()), NADREL_OK);
    for (int channel = 0; channel < output.channels; ++channel) {
      // Allows 4 percent of full scale, 10.2 codes in 8 bits, which leaves room for coarse sources
      // such as RGB565. Because the image is flat, one pixel away from the left edge, on an odd
      // column and in the last row, is enough.
      EXPECT_NEAR(output.get(channel, 5, 3), codeOf(output, kOrange, channel), 0.04 * output.maximum(channel));
    }
  });
}

TEST(Convert, EightBitYuvToRgbStaysCloseToRealArithmetic) {
  for (const int32_t format : {kFormatYuv420Planar, kFormatYuv422Planar}) {
    // With 512 pixels each way, x / 2 and y / 2 run from 0 to 255, so all 65536 pairs of U and V
    // occur. Both pixels of a chroma pair, and both rows in 4:2:0, ask for the same chroma value.
    TestImage source(512, 512, format), destination(512, 512, kFormatRgb888);
    const SampleModel yuv(*source);
    yuv.forEachSample([&](int channel, int x, int y) {
      yuv.set(channel, x, y, std::array{x * 7 + y * 13, x / 2, y / 2}[channel]);
    });
    ASSERT_EQ(nad_Image_convert(destination.get(), source.get()), NADREL_OK);
    double worst = 0;
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 512; ++x) {
        // Luma is read back from the plane, since x * 7 + y * 13 goes far beyond 255 and the
        // stored byte is what the converter sees.
        const double luma = source.plane().at(x, y), u = x / 2 - 128, v = y / 2 - 128;
        const std::array real = {luma + 1.402 * v, luma - 0.344136 * u - 0.714136 * v, luma + 1.772 * u};
        for (int channel = 0; channel < 3; ++channel) {
          worst = std::max(
              worst, std::abs(destination.plane().at(3 * x + channel, y) - std::clamp(real[channel], 0.0, 255.0)));
        }
      }
    }
    // The bound is a little more than one code, which admits a result that is truncated instead of
    // rounded.
    EXPECT_LE(worst, 1.1) << format;
  }
}

/// A colour in every pixel of a source, and what every pixel of the destination must hold after the conversion.
struct WorkedValue {
  const char* from;
  std::array<double, 3> input;  ///< A fourth channel, such as alpha, takes the first value.
  const char* to;
  std::array<double, 4> output;
};

void expectWorkedValues(std::span<const WorkedValue> cases) {
  for (const WorkedValue& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    TestImage source(40, 2, formatNamed(c.from)), destination(40, 2, formatNamed(c.to));
    const SampleModel model(*source);
    // Fills the whole image with one colour, so subsampling and averaging cannot change it and the
    // expected values hold for each pixel. With the remainder, channel 3 takes input 0.
    model.forEachSample([&](int channel, int x, int y) { model.set(channel, x, y, c.input[channel % 3]); });
    ASSERT_EQ(nad_Image_convert(destination.get(), source.get()), NADREL_OK);
    EXPECT_TRUE(hasSamples(*destination, [&](int channel, int, int) { return c.output[channel]; }));
  }
}

TEST(Convert, WorkedValues) {
  const double nan = std::nan("");
  // Layouts differ in rounding, so a value cannot be carried over from one row to another. For
  // {100, 90, 200} the exact red is 100 + 1.402 * 72 = 200.94, which NV21 gives as 201 and NV16 as
  // 200. In the other direction {10, 200, 30} has a luma of 123.81, stored as 124 in NV21 and 123
  // in YUY2. Float inputs are limited to the output range, and NaN becomes 0.
  const WorkedValue kCases[] = {
      {"NV21", {100, 90, 200}, "RGB888", {201, 62, 33}},
      {"NV16", {100, 90, 200}, "RGB888", {200, 62, 32}},
      {"NV21", {100, 128, 64}, "RGB888", {11, 146, 100}},
      {"NV21", {100, 128, 192}, "RGB888", {190, 55, 100}},
      {"NV21", {76, 85, 255}, "RGB888", {254, 0, 0}},
      {"NV16", {76, 85, 255}, "RGB888", {254, 1, 0}},
      {"YUV422_UYVY", {100, 255, 0}, "RGB888", {0, 148, 255}},
      {"RGB888", {255, 0, 0}, "YUV444_PLANAR", {76, 84, 255}},
      {"RGB888", {0, 255, 0}, "NV21", {149, 43, 21}},
      {"RGB888", {0, 0, 255}, "YUV422_PLANAR", {29, 255, 107}},
      {"RGB888", {10, 200, 30}, "YUY2", {123, 75, 46}},
      {"RGB888", {10, 200, 30}, "NV21", {124, 75, 47}},
      {"RGB888", {255, 0, 0}, "NV21", {77, 85, 255}},
      {"RGB565", {31, 63, 31}, "YUY2", {250, 126, 126}},
      {"RGB10B_PACKED_LE_XBGR", {1023, 0, 0}, "YUV16B444_PLANAR", {19577, 21721, 65504}},
      {"RGB10B_PACKED_LE_XBGR", {1021, 1, 2}, "RGB888", {255, 0, 1}},
      {"YUV16B422_PLANAR", {0, 32768, 65535}, "RGB10B_PACKED_LE_XBGR", {718, 0, 0}},
      {"YUV32F422_PLANAR", {0.5, -0.5, nan}, "YUV422_PLANAR", {128, 0, 0}},
      {"RGBA32F", {nan, 0.5, HUGE_VAL}, "RGB888", {0, 128, 255}},
  };
  expectWorkedValues(kCases);
}

TEST(Convert, PackedRgbWordsHoldTheirWorkedValues) {
  uint8_t colours[] = {0x12, 0x34, 0x56, 255, 255, 255, 1, 2, 3, 10, 20, 30};
  const nad_Image source = wrapPlane(colours, 4, 1, 12, kFormatRgb888);
  std::array<uint16_t, 4> rgb565 = {};
  nad_Image rgb565Image = wrapPlane(rgb565.data(), 4, 1, 8, kFormatRgb565);
  ASSERT_EQ(nad_Image_convert(&rgb565Image, &source), NADREL_OK);
  // The low bits are dropped: 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, and 2 << 11 | 13
  // << 5 | 10 is 0x11AA.
  EXPECT_EQ(rgb565[0], 0x11AA);
  EXPECT_EQ(rgb565[1], 0xFFFF);
  std::array<uint32_t, 4> packed = {};
  nad_Image packedImage = wrapPlane(packed.data(), 4, 1, 16, formatNamed("RGB10B_PACKED_LE_XBGR"));
  ASSERT_EQ(nad_Image_convert(&packedImage, &source), NADREL_OK);
  EXPECT_EQ(packed[1], 0xFF3FCFF0u);
  // The colour (1, 2, 3) is scaled by four to (4, 8, 12). Red goes to bit 22, green to bit 12 and
  // blue to bit 2: 0x01000000 + 0x8000 + 0x30. The two lowest bits stay zero.
  EXPECT_EQ(packed[2], 0x01008030u);
  std::array<uint8_t, 16> argb = {};
  nad_Image argbImage = wrapPlane(argb.data(), 4, 1, 16, formatNamed("ARGB8888"));
  // Goes through the dispatcher, because `nad_Image_convert` does not serve four-channel byte
  // destinations. Alpha is filled with 255.
  ASSERT_EQ(nad_Image_conv_toUint8888(&argbImage, &source), NADREL_OK);
  EXPECT_EQ(std::vector(argb.begin() + 12, argb.end()), (std::vector<uint8_t>{255, 10, 20, 30}));
}

TEST(Convert, ScalarConvertersTakeTheirParameters) {
  float reals[] = {1.0f, 1.5f, -3.0f, 300.0f};
  int32_t words[] = {-4, 100, INT32_MAX, INT32_MIN};
  std::array<uint8_t, 4> bytes = {};
  const nad_Image realImage = wrapPlane(reals, 4, 1, 16, kFormatFloat);
  nad_Image wordImage = wrapPlane(words, 4, 1, 16, kFormatInt32);
  nad_Image byteImage = wrapPlane(bytes.data(), 4, 1, 4, kFormatUint8);

  // Multiplies by 2 and adds 0.5, then rounds halves to even: 1.0 gives 2.5 and so 2, while 1.5
  // gives 3.5 and so 4. -5.5 and 600.5 are limited to 0 and 255.
  EXPECT_EQ(nad_ImageFloat_toUint8(&byteImage, &realImage, 2.0f, 0.5f), NADREL_OK);
  EXPECT_EQ(bytes, (std::array<uint8_t, 4>{2, 4, 0, 255}));
  // With a shift of 0 this adds 10 and limits the result to a byte. The extreme inputs show that
  // the addition does not wrap around.
  EXPECT_EQ(nad_ImageInt32_toUint8(&byteImage, &wordImage, 0, 10), NADREL_OK);
  EXPECT_EQ(bytes, (std::array<uint8_t, 4>{6, 110, 255, 0}));
  // Reads the bytes written by the call above and overwrites the words, so the order of the calls
  // matters. It adds -66 and then shifts left by 25, limited to what fits: 6 gives -60, 255 gives
  // 189, which is cut to 63, and 0 gives -66, which is cut to -64 and so to INT32_MIN.
  EXPECT_EQ(nad_ImageUint8_toInt32(&wordImage, &byteImage, 25, -66), NADREL_OK);
  EXPECT_EQ(std::to_array(words), (std::array{-60 * (1 << 25), 44 << 25, 63 << 25, INT32_MIN}));
}

TEST(Convert, PackedRowsEndInZeroFields) {
  TestImage planar(8, 1, formatNamed("YUV10B422_PLANAR")), packed(8, 1, formatNamed("YUV10B_PACKED_LE_422_UYVY"));
  planar.fill(0xFF);
  ASSERT_EQ(nad_Image_convert(packed.get(), planar.get()), NADREL_OK);
  const uint32_t* words = packed.plane<uint32_t>().row(0);
  // Eight 4:2:2 pixels make 16 samples, three to a word: five full words, then one sample alone in
  // word 5. The row is eight words long, and the words after that have to be written as zero.
  EXPECT_EQ(std::vector(words + 3, words + 8), (std::vector<uint32_t>{0x3FFFFFFF, 0x3FFFFFFF, 0x3FF, 0, 0}));

  TestImage bytes(4, 2, kFormatYuv420Semiplanar), packed420(4, 2, formatNamed("YUV10B_PACKED_LE_420S"));
  bytes.fill(4);
  ASSERT_EQ(nad_Image_convert(packed420.get(), bytes.get()), NADREL_OK);
  // The second word of a luma row holds the fourth pixel and two unused fields. The byte 4 becomes
  // 4 << 2 = 16 in ten bits, and the word equals 16 when the other fields are zero.
  EXPECT_EQ(packed420.plane<uint32_t>().at(1, 1), 16u);
}

TEST(Convert, DeepFloatAndSubsampledSamplesKeepTheirWorkedValues) {
  // Narrowing differs by layout: a 10-bit 2 becomes 1 from the semiplanar format, which rounds,
  // but 0 from the packed one, which truncates. Rounding up at the top is limited, so 1023 gives
  // 255 and not 256. Widening shifts without filling the low bits: a 10-bit 1023 becomes 65472,
  // and RGB565 white becomes {248, 252, 248}.
  const WorkedValue kCases[] = {
      {"NV21", {0, 0, 0}, "RGB888", {0, 135, 0}},
      {"NV16", {0, 0, 0}, "RGB888", {0, 136, 0}},
      {"NV21", {255, 255, 255}, "RGB888", {255, 121, 255}},
      {"YVU422_SEMIPLANAR", {255, 255, 255}, "RGB888", {255, 121, 255}},
      {"YVU422_SEMIPLANAR", {100, 90, 200}, "RGB888", {200, 62, 32}},
      {"YUV420_PLANAR", {100, 90, 200}, "RGB888", {201, 62, 33}},
      {"RGB565", {31, 0, 0}, "YUY2", {74, 86, 252}},
      {"RGB565", {0, 0, 31}, "YUY2", {28, 252, 107}},
      {"RGB565", {31, 63, 31}, "RGB888", {248, 252, 248}},
      {"RGB10B_PACKED_LE_XBGR", {1023, 1023, 1023}, "YUV16B444_PLANAR", {65472, 32768, 32768}},
      {"RGB10B_PACKED_LE_XBGR", {0, 0, 1023}, "YUV16B422_PLANAR", {7463, 65504, 27445}},
      {"RGB10B_PACKED_LE_XBGR", {1019, 1022, 1023}, "RGB888", {255, 255, 255}},
      {"RGB161616", {0x12FF, 0x3400, 0xFFFF}, "RGB888", {0x12, 0x34, 0xFF}},
      {"RGBA32F", {-0.1, 2.0, 1.0}, "RGB888", {0, 255, 255}},
      // V of white is not quite zero: the three weights do not cancel in single precision.
      {"RGBA32F",
       {1.0, 1.0, 1.0},
       "YUV32F422_PLANAR",
       {1.0, 0.0, ((2.0f * 0.5f + 2.0f * -0.41868758f) + 2.0f * -0.08131241f) * 0.5f}},
      {"YUV10B420_SEMIPLANAR", {2, 1021, 1023}, "YUV420_SEMIPLANAR", {1, 255, 255}},
      {"YUV10B_PACKED_LE_420S", {2, 1021, 1023}, "YUV420_SEMIPLANAR", {0, 255, 255}},
      {"YUV10B422_PLANAR", {1023, 512, 0}, "YUV16B422_PLANAR", {65472, 32768, 0}},
      {"YUV16B422_PLANAR", {127, 128, 65535}, "YUV422_PLANAR", {0, 1, 255}},
      {"YUV16B422_PLANAR", {31, 32, 65535}, "YUV10B422_PLANAR", {0, 1, 1023}},
      {"YUV16B444_PLANAR", {32768, 32768, 32768}, "RGB10B_PACKED_LE_XBGR", {512, 512, 512}},
      {"YUV16B444_PLANAR", {65535, 32768, 32768}, "RGB10B_PACKED_LE_XBGR", {1023, 1023, 1023}},
      {"YUV32F422_PLANAR", {0.0, 0.0, 0.5}, "YUV422_PLANAR", {0, 128, 255}},
      {"YUV32F422_PLANAR", {1.0, 0.0, 0.0}, "ABGR32F", {1.0, 1.0, 1.0, 1.0}},
      {"YUV32F422_PLANAR", {0.0, 0.5, 0.0}, "BGRA32F", {0.0, -0.3441363f * 0.5f, 0.886f, 1.0}},
  };
  expectWorkedValues(kCases);
}

/// Expects `area` of the reference at (`left`, `top`) of the destination, and every other sample untouched.
void expectOnlyArea(const nad_Image& destination, const nad_Image& source, const nad_Rect& area, int left, int top) {
  // Built with the same size and format as the destination, so it shows what the destination held
  // before the conversion. The caller must therefore pass a destination that started out newly
  // constructed.
  const TestImage fresh(destination.width, destination.height, destination.format);
  const SampleModel to(destination), from(source), untouched(*fresh);
  EXPECT_TRUE(hasSamples(destination, [&](int channel, int x, int y) {
    const bool isInside = x >= left && x < left + area.width() && y >= top && y < top + area.height();
    if (!isInside) return untouched.get(channel, x, y);
    // Maps back to the source: with `area` starting at (3, 1) and the result at the origin,
    // destination (0, 0) is compared with source (3, 1).
    return referenceSample(to, from, channel, x - left + area.left, y - top + area.top);
  }));
}

TEST(Convert, EachRouteUsesTheRectangleInItsOwnWay) {
  const struct {
    nad_Rect given, in422, in420;
  } kRects[] = {{{3, 1, 7, 5}, {2, 1, 6, 5}, {2, 0, 6, 4}},
                {{3, 3, 9, 7}, {2, 3, 9, 7}, {2, 2, 9, 7}},
                {{4, 2, 4, 6}, {4, 2, 4, 6}, {4, 2, 4, 6}}};
  forEachRoute([&](const Dispatcher& dispatcher, int32_t to, int32_t from) {
    if (!dispatcher.withRect) return;
    const TestImage source = randomImage(9, 7, from);
    const auto is420 = [](int32_t format) { return format >= 47 && format <= 49; };
    // The remaining routes convert the whole image and hand the rectangle back unchanged.
    const bool honoursRect =
        from != to && (from == kFormatRgb888 || (is420(from) && (to == kFormatRgb888 || is420(to))));
    for (const auto& [given, in422, in420] : kRects) {
      TestImage destination(9, 7, to);
      nad_Rect rect = given;
      ASSERT_EQ(dispatcher.withRect(destination.get(), source.get(), &rect), NADREL_OK);
      // 4:2:0 on either side aligns columns and rows, a planar or semiplanar 4:2:2 destination
      // aligns columns, and the others take the rectangle as given.
      EXPECT_EQ(rect, !honoursRect ? given : is420(to) || is420(from) ? in420 : to >= 44 ? in422 : given);
      const nad_Rect area = honoursRect ? rect : boundsOf(*source);
      // Interleaved 4:2:2 destinations receive the area at their origin; the others receive it
      // where it lies in the source.
      const bool isCropped = nad_Image_isYuv422Interleaved(to);
      expectOnlyArea(*destination, *source, area, isCropped ? 0 : area.left, isCropped ? 0 : area.top);
    }
  });
}

TEST(Convert, RectanglesThatLeaveAnImageAreRefusedBeforeAnythingIsTouched) {
  constexpr int32_t kHeight = 3;
  const auto is420 = [](int32_t format) { return format >= 47 && format <= 49; };
  // Exact buffers, so that the address sanitiser sees any access outside them. An odd width keeps a right edge one
  // beyond the image where the chroma grid would move it, and an even one keeps the groups of pixel pairs whole.
  const auto check = [&](const std::function<nad_Result(nad_Image*, const nad_Image*, nad_Rect*)>& convert, int32_t to,
                         int32_t from, bool atOrigin) {
    const int32_t width = atOrigin ? 6 : 5;
    // Four rectangles cross one border each by a single pixel, and two have their edges in the
    // wrong order.
    const nad_Rect refused[] = {{-1, 0, width, kHeight},    {0, -1, width, kHeight}, {0, 0, width + 1, kHeight},
                                {0, 0, width, kHeight + 1}, {4, 0, 3, kHeight},      {0, 2, width, 1}};
    const TestImage source = randomImage(width, kHeight, from, 0);
    const TestImage before = TestImage::random(width, kHeight, to, 2, 0);
    for (const nad_Rect& given : refused) {
      SCOPED_TRACE(testing::Message() << given.left << ", " << given.top << ", " << given.right << ", "
                                      << given.bottom);
      TestImage destination = before;
      nad_Rect rect = given;
      EXPECT_EQ(convert(destination.get(), source.get(), &rect), NADREL_ERROR_PARAM);
      // The rectangle is passed to be aligned in place, so a refusal must come before the aligned
      // edges are written back.
      EXPECT_EQ(rect, given);
      EXPECT_TRUE(samePixels(*destination, *before));
    }
    // The last four columns without the first row. With a width of 5 it starts at the odd column 1
    // and row 1, so 4:2:0 widens it to the whole image and 4:2:2 moves its left edge to 0.
    const nad_Rect fitting = {width - 4, 1, width, kHeight};
    const nad_Rect aligned = is420(to) || is420(from) ? nad_Rect{0, 0, width, kHeight}
                             : to >= 44 && to <= 46   ? nad_Rect{0, 1, width, kHeight}
                                                      : fitting;
    // Newly built and not copied from `before`, because `expectOnlyArea` compares the untouched
    // samples with a new image.
    TestImage destination(width, kHeight, to, 0);
    nad_Rect rect = fitting;
    ASSERT_EQ(convert(destination.get(), source.get(), &rect), NADREL_OK);
    EXPECT_EQ(rect, aligned);
    expectOnlyArea(*destination, *source, rect, atOrigin ? 0 : rect.left, atOrigin ? 0 : rect.top);
  };

  // The changes of chroma layout check their rectangles in a test of their own.
  forEachRoute([&](const Dispatcher& dispatcher, int32_t to, int32_t from) {
    const bool honoursRect = from != to && (from == kFormatRgb888 || (is420(from) && to == kFormatRgb888));
    if (dispatcher.withRect && honoursRect) check(dispatcher.withRect, to, from, nad_Image_isYuv422Interleaved(to));
  });
  // Reached only directly: the dispatchers convert these pairs whole.
  for (AligningConverter* convert :
       {nad_ImageYuv420Semiplanar_toUint8888_withRect, nad_ImageYvu420Semiplanar_toUint8888_withRect}) {
    const bool isYuv = convert == nad_ImageYuv420Semiplanar_toUint8888_withRect;
    check(convert, formatNamed("RGBA8888"), isYuv ? kFormatYuv420Semiplanar : kFormatYvu420Semiplanar, false);
  }
  const struct {
    RectConverter* convert;
    const char* from;
  } kAtOrigin[] = {{nad_ImageRgb565_toYuv422Interleaved, "RGB565"},
                   {nad_ImageUint8888_toYuv422Interleaved, "RGBA8888"},
                   {nad_ImageRgb888_toYuv422Interleaved_withRect, "RGB888"}};
  for (const auto& [convert, from] : kAtOrigin) {
    SCOPED_TRACE(from);
    // Adapts a converter that takes a constant rectangle to the signature `check` expects; the
    // rectangle then has to come back unchanged.
    const auto call = [convertRect = convert](nad_Image* to, const nad_Image* source, nad_Rect* rect) {
      return convertRect(to, source, rect);
    };
    check(call, formatNamed("YUY2"), formatNamed(from), true);
    // The whole source, which does not fit a narrower destination.
    const TestImage source = randomImage(6, kHeight, formatNamed(from), 0);
    const TestImage before = TestImage::random(4, kHeight, formatNamed("YUY2"), 2, 0);
    TestImage narrow = before;
    // Lies inside the six columns of the source, so the refusal must come from comparing it with
    // the four columns of the destination.
    const nad_Rect whole = boundsOf(*source);
    EXPECT_EQ(convert(narrow.get(), source.get(), &whole), NADREL_ERROR_PARAM);
    EXPECT_TRUE(samePixels(*narrow, *before));
  }
}

TEST(Convert, Rgb565RepeatsItsLastGroupOnlyWhereThereIsRoom) {
  const TestImage source = randomImage(7, 2, kFormatRgb565, 0);
  TestImage exact(4, 2, formatNamed("YUY2"), 0), roomy(6, 2, formatNamed("YUY2"), 0);
  // Four columns make two groups of two pixels. They fill `exact` completely, while `roomy` has
  // space for a third, which has to repeat the second.
  const nad_Rect rect = {2, 0, 6, 2};
  ASSERT_EQ(nad_ImageRgb565_toYuv422Interleaved(exact.get(), source.get(), &rect), NADREL_OK);
  expectOnlyArea(*exact, *source, rect, 0, 0);
  ASSERT_EQ(nad_ImageRgb565_toYuv422Interleaved(roomy.get(), source.get(), &rect), NADREL_OK);
  EXPECT_EQ(roomy.plane<uint32_t>().at(2, 1), exact.plane<uint32_t>().at(1, 1));
}

TEST(Convert, ViewsOfOddWidthAtTheEndOfTheirBuffersStayInside) {
  forEachRoute([](const Dispatcher& dispatcher, int32_t to, int32_t from) {
    // Without padding, the last pixel of a view that reaches the lower right corner lies at the
    // very end of the buffer, so reading or writing a full pair there would leave it.
    const TestImage input = randomImage(8, 4, from, 0), output(8, 4, to, 0);
    nad_Image source = {}, destination = {};
    // Formats whose layout does not allow a view at (1, 1) are passed over.
    if (nad_Image_initSubImage(&source, input.get(), 1, 1, 7, 3) != NADREL_OK) return;
    if (nad_Image_initSubImage(&destination, output.get(), 1, 1, 7, 3) != NADREL_OK) return;
    // The leading counts are nonzero when the view begins inside a unit of shared samples.
    if (from == to && (source.leadingColumns != 0 || source.leadingRows != 0)) {
      // A copy moves whole units, so it refuses a view that starts inside one.
      EXPECT_EQ(dispatcher.convert(&destination, &source), NADREL_ERROR_PARAM);
      return;
    }
    ASSERT_EQ(dispatcher.convert(&destination, &source), NADREL_OK);
    EXPECT_TRUE(matchesReference(destination, source));
  });
}

TEST(Convert, EveryRouteRefusesADestinationSmallerThanItsSource) {
  forEachRoute([](const Dispatcher& dispatcher, int32_t to, int32_t from) {
    if (from == to) return;
    const TestImage input = randomImage(8, 4, from);
    // One destination is too narrow and the other too short, so a check of a single dimension is
    // not enough.
    for (const auto& [width, height] : {std::pair{6, 4}, {8, 2}}) {
      TestImage output(width, height, to);
      EXPECT_EQ(dispatcher.convert(output.get(), input.get()), NADREL_ERROR_PARAM) << width << " x " << height;
      EXPECT_TRUE(output.paddingIsIntact());
    }
  });
  // Holds exactly the 12 bytes of a 2 x 2 RGB888 image. A converter that went by the size of its
  // 64 x 64 source would run into the guard page and crash the test.
  const BufferBeforeAGuardPage exact(2 * 2 * 3);
  for (const int32_t from : {kFormatYuv422Semiplanar, kFormatYuv422Planar, kFormatYuv420Semiplanar}) {
    const TestImage input = randomImage(64, 64, from);
    nad_Image output = {};
    ASSERT_EQ(nad_Image_init(&output, 2, 2, exact.get(), kFormatRgb888), NADREL_OK);
    EXPECT_EQ(nad_Image_convert(&output, input.get()), NADREL_ERROR_PARAM) << from;
  }
}

TEST(Convert, TheLastPairOfAnOddWidthTakesTheLumaPaddingOnlyWhereThatIsKnownToExist) {
  // Declared before the image, so that it is destroyed after it.
  TestHeap heap;
  ScopedImage owned(heap);
  ASSERT_EQ(owned.allocate(3, 2, kFormatYuv420Semiplanar), NADREL_OK);
  // Numbers the luma bytes 1 to 8 over two rows of three pixels and one padding byte: 1 to 4, then
  // 5 to 8.
  std::iota(owned->planes[0], owned->planes[0] + 8, 1);
  const auto lastLumas = [](const nad_Image& source) {
    TestImage pairs(3, 2, formatNamed("YUV422_UYVY"));
    EXPECT_EQ(nad_Image_convert(pairs.get(), &source), NADREL_OK);
    // Byte 7 of a UYVY row is the second luma of the second pair. It stands for column 3, which an
    // image three pixels wide does not have.
    return std::array<int, 2>{pairs.plane().at(7, 0), pairs.plane().at(7, 1)};
  };
  EXPECT_EQ(lastLumas(*owned), (std::array{4, 8}));

  // A shallow copy that points at the pixels of `owned`, so it describes the same bytes in another
  // way.
  nad_Image wrapping = *owned;
  wrapping.isExternal = 1;
  // For external memory the padding of the first row must exist, since the next row follows it,
  // but nothing vouches for the byte after the last row. There the last real luma, 7, is repeated.
  EXPECT_EQ(lastLumas(wrapping), (std::array{4, 7}));
  // With a pitch of 3 the rows are 1 to 3 and 4 to 6. There is no padding left, so both rows
  // repeat their last luma.
  wrapping.pitches[0] = 3;
  EXPECT_EQ(lastLumas(wrapping), (std::array{3, 6}));
}

TEST(Convert, Interleaved444ScalesAndCrops) {
  const TestImage source = randomImage(8, 6, formatNamed("YUV444_VYU"));
  for (const auto& [width, height] : {Range{3, 2}, {19, 7}}) {
    TestImage scaled(width, height, kFormatRgb888, 0);
    // Both rectangles cover the destination, and the larger one is accepted although it reaches
    // beyond it. The result has to be the same: the whole source scaled to the size of the
    // destination.
    const nad_Rect all = boundsOf(*scaled), larger = {0, 0, 20, 20};
    for (const nad_Rect* rect : {&all, &larger}) {
      ASSERT_EQ(nad_ImageYuv444Interleaved_toRgb888_withRect(scaled.get(), source.get(), rect), NADREL_OK);
      EXPECT_TRUE(hasSamples(*scaled, [&](int channel, int x, int y) {
        // Takes the nearest source pixel by rounding down: for a width of 3, columns 0, 1 and 2
        // read source columns 0, 2 and 5.
        return referenceSample(SampleModel(*scaled), SampleModel(*source), channel, 8 * x / all.right,
                               6 * y / all.bottom);
      }));
    }
  }
  TestImage cropped(8, 6, kFormatRgb888);
  // With equal sizes the rectangle crops, and the area is written at the origin of the
  // destination.
  const nad_Rect rect = {3, 1, 6, 5}, empty = {};
  ASSERT_EQ(nad_ImageYuv444Interleaved_toRgb888_withRect(cropped.get(), source.get(), &rect), NADREL_OK);
  expectOnlyArea(*cropped, *source, rect, 0, 0);
  // An image without pixels as the destination is an error, while a source of 0 x 0 is accepted
  // with nothing to do.
  EXPECT_EQ(nad_ImageYuv444Interleaved_toRgb888_withRect(ScopedImage().get(), source.get(), &empty),
            NADREL_ERROR_GENERAL);
  EXPECT_EQ(nad_ImageYuv444Interleaved_toRgb888(cropped.get(), TestImage(0, 0, source->format).get()), NADREL_OK);
}

TEST(Convert, ChromaLayoutChangesCheckTheirRectangleAndMayShareLuma) {
  const TestImage source = randomImage(6, 4, kFormatYuv420Planar);
  TestImage destination(6, 4, kFormatYvu420Semiplanar);
  for (nad_Rect rect : {nad_Rect{0, 0, 8, 4}, {4, 0, 2, 4}, {0, -2, 6, 4}}) {
    EXPECT_EQ(nad_Image_conv_toYvu420Semiplanar_withRect(destination.get(), source.get(), &rect), NADREL_ERROR_PARAM);
  }
  nad_Rect rect = boundsOf(*source);
  // The rectangle fits, so the refusal is due to the semiplanar destination given to a converter
  // that writes planar.
  EXPECT_EQ(nad_ImageYuv420Semiplanar_toYuv420Planar_withRect(destination.get(), source.get(), &rect),
            NADREL_ERROR_UNSUPPORTED);

  // A refused rectangle is left as the caller wrote it, by each of the four converters.
  using Aligning = nad_Result (*)(nad_Image*, const nad_Image*, nad_Rect*);
  TestImage semiplanar = randomImage(6, 4, kFormatYuv420Semiplanar);
  TestImage planar(6, 4, kFormatYuv420Planar);
  const std::tuple<Aligning, nad_Image*, const nad_Image*> converters[] = {
      {nad_ImageYuv420Planar_toYuv420Semiplanar_withRect, semiplanar.get(), source.get()},
      {nad_ImageYuv420Planar_toYvu420Semiplanar_withRect, destination.get(), source.get()},
      {nad_ImageYuv420Semiplanar_toYuv420Planar_withRect, planar.get(), semiplanar.get()},
      {nad_ImageYvu420Semiplanar_toYuv420Planar_withRect, planar.get(), destination.get()},
  };
  for (const auto& [convert, to, from] : converters) {
    // Its left and top edges are odd, so aligning would change them; the comparison below shows
    // whether that happened before the right edge was refused.
    nad_Rect outside = {1, 1, 9, 3};
    EXPECT_EQ(convert(to, from, &outside), NADREL_ERROR_PARAM);
    EXPECT_EQ((std::array{outside.left, outside.top, outside.right, outside.bottom}), (std::array{1, 1, 9, 3}));
  }

  nad_Image sharing = *destination;
  // Luma of both images now lies at the same address, so the conversion has only the chroma left
  // to rearrange.
  sharing.planes[0] = source->planes[0];
  ASSERT_EQ(nad_Image_convert(&sharing, source.get()), NADREL_OK);
  // Set after the conversion, so that the check reads the shared luma with the pitch it was laid
  // out with.
  sharing.pitches[0] = source->pitches[0];
  // Compares with a newly generated copy of the source, because damage to the shared luma would
  // change `source` as well and go unnoticed.
  EXPECT_TRUE(matchesReference(sharing, *randomImage(6, 4, kFormatYuv420Planar)));
}

}  // namespace
}  // namespace nadrel
