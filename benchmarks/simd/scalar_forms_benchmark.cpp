// The scalar forms that the tests hold the converters, the reducer, resize and the rank filters to, on the same frames
// as the rows of the vector kernels whose names they extend with /scalar. One thread.

#include <benchmark/benchmark.h>

#include "image/convert/convert.h"
#include "image/convert/reference_conversion.h"
#include "imageproc/filter3x3/reference_rank_filter.h"
#include "imageproc/reference_resize.h"
#include "mvdetect/reduce/reducer.h"
#include "mvdetect/reference_reduction.h"

namespace nadrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// The formats are looked up by name, so the strings in the rows below must be names that
// nad_Image_getImageFormat knows. Both images are made once and reused, which keeps their
// allocation out of the time.
void convertByReference(benchmark::State& state, const char* from, const char* to) {
  TestImage source(kWidth, kHeight, nad_Image_getImageFormat(from), 0);
  source.fill(0x3E);
  TestImage destination(kWidth, kHeight, nad_Image_getImageFormat(to), 0);
  for ([[maybe_unused]] auto _ : state) {
    referenceConvert(*destination, *source);
    // The result lies in memory that nothing here reads. The clobber makes the compiler treat
    // those writes as observed, so it cannot drop the conversion.
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(convertByReference, nv12ToRgb888, "YUV420_SEMIPLANAR", "RGB888")
    ->Unit(benchmark::kMicrosecond)
    ->Name("convert/nv12ToRgb888/scalar");
BENCHMARK_CAPTURE(convertByReference, rgb888ToNv12, "RGB888", "YUV420_SEMIPLANAR")
    ->Unit(benchmark::kMicrosecond)
    ->Name("convert/rgb888ToNv12/scalar");
BENCHMARK_CAPTURE(convertByReference, yuyvToRgb888, "YUY2", "RGB888")
    ->Unit(benchmark::kMicrosecond)
    ->Name("convert/yuyvToRgb888/scalar");

// Divides both sides of the frame without a remainder: 1920 / 4 is 480 and 1080 / 4 is 270.
constexpr int32_t kReduceRatio = 4;

/// One pass of the reducer's kernels, which the shrink of a frame chains.
void reduceLuma(benchmark::State& state) {
  const TestImage source = TestImage::random(kWidth, kHeight, kFormatYuv420Semiplanar, 1, 0);
  // A single plane, although the source is NV12, because just the luma is reduced.
  TestImage reduced(kWidth / kReduceRatio, kHeight / kReduceRatio, kFormatUint8, 0);
  const nad_Rect bounds = boundsOf(*source);
  for ([[maybe_unused]] auto _ : state) {
    // The result is checked in each iteration, so a call that the reducer turns down cannot pass
    // for a very fast one.
    if (nad_MvecDetectMulti2_Shrink_processWithPel(reduced.get(), source.get(), kReduceRatio, &bounds, nullptr) !=
        NADREL_OK) {
      return state.SkipWithError("refused");
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(reduceLuma)->Name("reduce/nv12/quarter")->Unit(benchmark::kMicrosecond);

// The counterpart of reduceLuma, with the same size, format, ratio and bounds, so the two rows can
// be divided by each other. The reference returns its result instead of filling an image, hence
// DoNotOptimize in place of a clobber.
void reduceLumaByReference(benchmark::State& state) {
  const TestImage source = TestImage::random(kWidth, kHeight, kFormatYuv420Semiplanar, 1, 0);
  const nad_Rect bounds = boundsOf(*source);
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(referenceReduction(source, kReduceRatio, bounds));
}
BENCHMARK(reduceLumaByReference)->Name("reduce/nv12/quarter/scalar")->Unit(benchmark::kMicrosecond);

void resizeByReference(benchmark::State& state, Size size) {
  const TestImage source = TestImage::random(kWidth, kHeight, kFormatYuv420Semiplanar, 1, 0);
  // Both sides must be exactly half for `halved` to be chosen. 960 by 540 qualifies, as twice that
  // is 1920 by 1080; 1280 by 720 doubles to 2560 by 1440 and takes `interpolated`.
  const bool isHalf = 2 * size.width == kWidth && 2 * size.height == kHeight;
  for ([[maybe_unused]] auto _ : state)
    benchmark::DoNotOptimize(mapChannels(source, size, isHalf ? halved : interpolated));
}
BENCHMARK_CAPTURE(resizeByReference, half, Size{960, 540})
    ->Unit(benchmark::kMicrosecond)
    ->Name("resize/nv12/half/scalar");
BENCHMARK_CAPTURE(resizeByReference, 720p, Size{1280, 720})
    ->Unit(benchmark::kMicrosecond)
    ->Name("resize/nv12/720p/scalar");

void max3x3ByReference(benchmark::State& state) {
  const TestImage source = TestImage::random(kWidth, kHeight, kFormatUint8, 1, 0);
  // mapChannels also hands over the output size, which is ignored because the maxima have the size
  // of the input. `true` asks for the maximum.
  const auto maxima = [](const Channel& in, Size) { return extremes(in, true); };
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(mapChannels(source, {kWidth, kHeight}, maxima));
}
BENCHMARK(max3x3ByReference)->Name("max3x3/uint8/scalar")->Unit(benchmark::kMicrosecond);

// Works pixel by pixel into an image made beforehand, unlike the 8-bit row, which goes through
// mapChannels.
void max3x3FloatByReference(benchmark::State& state) {
  const TestImage source = TestImage::random(kWidth, kHeight, kFormatFloat, 1, 0);
  TestImage maxima(kWidth, kHeight, kFormatFloat, 0);
  for ([[maybe_unused]] auto _ : state) {
    // The loops include the outermost rows and columns, so floatExtremeAt is also called where
    // part of the 3 by 3 neighbourhood lies outside the image.
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) maxima.plane<float>().at(x, y) = floatExtremeAt(source, x, y, true);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(max3x3FloatByReference)->Name("max3x3/float/scalar")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nadrel
