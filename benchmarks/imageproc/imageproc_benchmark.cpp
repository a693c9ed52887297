// The image operations on 1080p frames, on one thread.

#include <benchmark/benchmark.h>

#include "imageproc/box_blur.h"
#include "imageproc/filter3x3/filter3x3.h"
#include "imageproc/gauss_blur.h"
#include "imageproc/gaussian7x7.h"
#include "imageproc/resize.h"
#include "imageproc/rotate.h"
#include "imageproc/shrink.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

// Drives a table of image operations through one timing loop. Each row of kCases names an
// operation and describes its destination, with() bends operations that take extra numbers into
// the common signature, and run() makes the images and repeats the call. Adding a row is enough to
// add a benchmark, since registration walks the table before main() runs.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kNv12 = kFormatYuv420Semiplanar;
constexpr int32_t kYuyv = NADREL_IMAGE_FORMAT_YUV422_YUYV;

// The width and height are the destination's; the source is always kWidth by kHeight. A row that
// stops after the format gets a destination like its source.
struct Case {
  const char* name;
  nad_Result (*operation)(nad_ImageProc2*, nad_Image*, const nad_Image*);
  int32_t format;
  int32_t width = kWidth;
  int32_t height = kHeight;
  // Takes the row's own format by default, which works because format is declared, and so
  // initialised, before it.
  int32_t destinationFormat = format;
  // The source then serves as destination too, so such a row must leave the sizes and the
  // destination format at their defaults.
  bool isInPlace = false;
};

// Fixes the trailing integers at compile time, which leaves a plain function that fits
// Case::operation. For example, with<nad_ImageProc2_gaussBlur, 4> calls
// nad_ImageProc2_gaussBlur(proc, destination, source, 4).
template <auto kOperation, int... kArguments>
nad_Result with(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source) {
  return kOperation(proc, destination, source, kArguments...);
}

// The quarter turn swaps the two sizes, as a 1920 by 1080 source comes out 1080 by 1920. Rows that
// set isInPlace name their fields so that they can pass over the sizes.
constexpr Case kCases[] = {
    {"resize/nv12/half", nad_ImageProc2_resizeImage, kNv12, 960, 540},
    {"resize/nv12/720p", nad_ImageProc2_resizeImage, kNv12, 1280, 720},
    {"resize/nv12/1440p", nad_ImageProc2_resizeImage, kNv12, 2560, 1440},
    {"resize/p010/720p", nad_ImageProc2_resizeImage, kFormatYuv10b420Semiplanar, 1280, 720},
    {"shrink/nv12/360p", nad_ImageProc2_averageShrink, kNv12, 640, 360},
    {"rotate/uint8/quarterTurn", with<nad_ImageProc2_rotateImageEx, 1, 6>, kFormatUint8, kHeight, kWidth},
    {"rotate/nv12/halfTurn", with<nad_ImageProc2_rotateImageEx, 1, 3>, kNv12},
    {"gaussian7x7/uint8", with<nad_ImageProc2_filterGaussianBlur7x7_uint8, 1>, kFormatUint8},
    {"gaussian7x7/uint16", with<nad_ImageProc2_filterGaussianBlur7x7_uint16, 1>, kFormatUint16},
    {"gaussBlur/uint8/sigma4", with<nad_ImageProc2_gaussBlur, 4>, kFormatUint8},
    {"pgaussBlur/uint8/sigma16", with<nad_ImageProc2_pgaussBlur, 16>, kFormatUint8},
    {"boxBlur/uint8/size9", with<nad_ImageProc2_boxBlur, 9>, kFormatUint8},
    {"max3x3/uint8", nad_ImageProc2_filterMax3x3, kFormatUint8},
    {.name = "max3x3/uint8/inPlace",
     .operation = nad_ImageProc2_filterMax3x3,
     .format = kFormatUint8,
     .isInPlace = true},
    {"max3x3/float", nad_ImageProc2_filterMax3x3, kFormatFloat},
    {"max3x3/yuyv/intoLuma", nad_ImageProc2_filterMax3x3, kYuyv, kWidth, kHeight, kFormatUint8},
    {"max3x3/yuv444/intoLuma", nad_ImageProc2_filterMax3x3, NADREL_IMAGE_FORMAT_YUV444_UYV, kWidth, kHeight,
     kFormatUint8},
    {.name = "max3x3/yuyv/inPlace", .operation = nad_ImageProc2_filterMax3x3, .format = kYuyv, .isInPlace = true},
};

void run(benchmark::State& state, const Case& test) {
  TestHeap heap;
  nad_ImageProc2 proc = {heap, nullptr};
  TestImage source = TestImage::random(kWidth, kHeight, test.format, 1, 0);
  TestImage destination(test.width, test.height, test.destinationFormat, 0);
  for ([[maybe_unused]] auto _ : state) {
    // In place, each iteration filters the result of the one before, so the picture changes as the
    // loop runs; the other rows read the same source each time.
    if (test.operation(&proc, (test.isInPlace ? source : destination).get(), source.get()) != NADREL_OK) {
      state.SkipWithError("the operation failed");
      break;
    }
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  // The table is a compile-time constant, so it is ready when this initialiser runs.
  for (const Case& test : kCases) benchmark::RegisterBenchmark(test.name, run, test)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
}  // namespace nadrel
