// Format conversions of 1080p frames, on one thread.

#include <benchmark/benchmark.h>

#include "image/convert/convert.h"
#include "image/descriptor/scoped_image.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

// Times whole-frame conversions between pairs of formats, and the reduction of a frame to 8-bit
// luma by several factors. Images are allocated and filled before the loop, so an iteration holds
// little but the call under test. A refused conversion ends its benchmark with an error, so that
// it cannot pass for a very fast one.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Formats are given by name and looked up before the timing starts. The last argument replaces the
// general entry point with a particular converter, as nv21ToBgra8888 does.
void convert(benchmark::State& state, const char* from, const char* to, Converter* converter = nad_Image_convert) {
  TestImage source(kWidth, kHeight, nad_Image_getImageFormat(from), 0);
  // Four such bytes make the float 0x3E3E3E3E, about 0.186, which float422To8Bits reads as its
  // input.
  source.fill(0x3E);  // Also a float that is neither denormal nor NaN.
  TestImage destination(kWidth, kHeight, nad_Image_getImageFormat(to), 0);
  for ([[maybe_unused]] auto _ : state) {
    if (converter(destination.get(), source.get()) != NADREL_OK) return state.SkipWithError("refused");
    // Makes the compiler treat the written pixels as seen, so that it cannot drop or merge the
    // work of separate iterations.
    benchmark::ClobberMemory();
  }
}

void reduceLuma(benchmark::State& state, const char* from) {
  const TestImage source = TestImage::random(kWidth, kHeight, nad_Image_getImageFormat(from), 1, 0);
  const nad_Rect bounds = boundsOf(*source);
  TestHeap heap;
  // Made from the heap alone, without a size or a format. The same object serves all iterations,
  // so what one call leaves in it is there for the next.
  ScopedImage reduced(heap);
  for ([[maybe_unused]] auto _ : state) {
    // The factor is the argument that DenseRange sets at registration.
    const auto factor = static_cast<int32_t>(state.range());
    if (nad_Image_toYUint8Shrink(reduced.get(), source.get(), &bounds, factor) != NADREL_OK) {
      return state.SkipWithError("refused");
    }
    benchmark::ClobberMemory();
  }
}

// The arguments are variadic so that an entry may add a converter after its two formats. The name
// ends up in the reported one, as in convert/nv12ToRgb888.
#define NAD_CONVERSION(name, ...) BENCHMARK_CAPTURE(convert, name, __VA_ARGS__)->Unit(benchmark::kMicrosecond)

NAD_CONVERSION(nv12ToRgb888, "YUV420_SEMIPLANAR", "RGB888");
NAD_CONVERSION(rgb888ToNv12, "RGB888", "YUV420_SEMIPLANAR");
NAD_CONVERSION(planar420ToNv12, "YUV420_PLANAR", "YUV420_SEMIPLANAR");
NAD_CONVERSION(nv12ToPlanar420, "YUV420_SEMIPLANAR", "YUV420_PLANAR");
NAD_CONVERSION(nv21ToBgra8888, "NV21", "BGRA8888", nad_Image_conv_toUint8888);
NAD_CONVERSION(rgba8888ToNv12, "RGBA8888", "YUV420_SEMIPLANAR");
NAD_CONVERSION(yuyvToRgb888, "YUY2", "RGB888");
NAD_CONVERSION(rgb888ToYuyv, "RGB888", "YUY2");
NAD_CONVERSION(tenBit420ToNv21, "YUV10B420_SEMIPLANAR", "NV21");
NAD_CONVERSION(pack420, "YUV10B420_SEMIPLANAR", "YUV10B_PACKED_LE_420S");
NAD_CONVERSION(unpack420, "YUV10B_PACKED_LE_420S", "YUV10B420_SEMIPLANAR");
NAD_CONVERSION(pack422, "YUV10B422_PLANAR", "YUV10B_PACKED_LE_422_UYVY");
NAD_CONVERSION(unpack422, "YUV10B_PACKED_LE_422_UYVY", "YUV10B422_PLANAR");
NAD_CONVERSION(yuv16ToRgb10, "YUV16B422_PLANAR", "RGB10B_PACKED_LE_XBGR");
NAD_CONVERSION(float422To8Bits, "YUV32F422_PLANAR", "YUV422_PLANAR");
NAD_CONVERSION(demosaic8, "BAYER8_RGGB", "RGB888");
NAD_CONVERSION(demosaic16, "BAYER16_RGGB", "RGB888");

// Both ends of the range count, so this registers four benchmarks, reduceLuma/nv12/1 to
// reduceLuma/nv12/4.
BENCHMARK_CAPTURE(reduceLuma, nv12, "YUV420_SEMIPLANAR")->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reduceLuma, bayer10, "BAYER10_UNPACKED_RGGB")->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nadrel
