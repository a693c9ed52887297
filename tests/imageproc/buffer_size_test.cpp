/*
 * Checks the queries that tell a caller how large a heap an image operation needs. The first two
 * tests look at the numbers alone: worked values, then sizes too large for 32 bits, which have to
 * come back as kInvalidBufferSize. The other tests close the loop by asking a query, building a
 * heap from its answer and running the operation on it, so a change to an operation's scratch
 * memory that the query does not follow makes them fail.
 */
#include "imageproc/buffer_size.h"

#include <functional>
#include <limits>

#include "imageproc/box_blur.h"
#include "imageproc/filter3x3/filter3x3.h"
#include "imageproc/gauss_blur.h"
#include "imageproc/gaussian7x7.h"
#include "imageproc/reference_image.h"
#include "imageproc/resize.h"
#include "imageproc/shrink.h"
#include "runtime/thread/syscall.h"

namespace nadrel {
namespace {

constexpr int32_t kNv12 = kFormatYuv420Semiplanar;

TEST(BufferSize, GivesWorkedValues) {
  // Many of the sizes grow with the processor count, so the expected values are computed for the
  // machine that runs the test.
  const uint32_t cpus = nad_Syscall_getNumberOfProcessors(nullptr);
  // Each pair holds an answer and its expected value. 1228800 is 640 * 480 * 4 and equally 64 *
  // 4800 * 4; the box blur's 1844224 is 640 * 480 * 6 + 1024. Among the bad widths, -1 leaves just
  // the constant part of the resize size, whereas 0 makes the shrink and filter queries with a
  // format answer kInvalidBufferSize.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {nad_ImageProc2_getBufferSizeForResizeImage(640, 0), 32 * 640 * cpus + 2048},
      {nad_ImageProc2_getBufferSizeForResizeImage(-1, 0), 2048},
      {nad_ImageProc2_getBufferSizeWithFormatForResizeImage(640, 0, kNv12), 8 * 640 * cpus + 1024},
      {nad_ImageProc2_getBufferSizeWithFormatForResizeImage(640, 480, kFormatFloat), kInvalidBufferSize},
      {nad_ImageProc2_getBufferSizeForAverageShrink(640, 480), 32 * 640 * cpus + 3072 + 1228800},
      {nad_ImageProc2_getBufferSizeWithFormatForAverageShrink(640, 480, kFormatRgb888),
       12 * 640 * cpus + 1024 + 1228800},
      {nad_ImageProc2_getBufferSizeWithFormatForAverageShrink(0, 480, kFormatUint8), kInvalidBufferSize},
      {nad_ImageProc2_getBufferSizeForConvolution(100, 0), 65024},
      {nad_ImageProc2_getBufferSizeWithFormatForConvolution(100, 0, kFormatUint8), 16000},
      {nad_ImageProc2_getBufferSizeWithFormatForConvolution(100, 0, kFormatInt16), kInvalidBufferSize},
      {nad_ImageProc2_getBufferSizeForGaussBlur(640, 480), 2 * 1228800 + 1024},
      {nad_ImageProc2_getBufferSizeWithFormatForGaussBlur(640, 10, kNv12), 102400},
      {nad_ImageProc2_getBufferSizeWithFormatForGaussBlur(640, 480, kFormatUint88), kInvalidBufferSize},
      {nad_ImageProc2_getBufferSizeForPgaussBlur(64, 4800), 4 * 1228800 + 1024},
      {nad_ImageProc2_getBufferSizeWithFormatForPgaussBlur(64, 4800, kFormatUint8), 409600 + 614400},
      {nad_ImageProc2_getBufferSizeForBoxBlur(640, 480), 1844224},
      {nad_ImageProc2_getBufferSizeWithFormatForBoxBlur(640, 480, kNv12), 614400},
      {nad_ImageProc2_getBufferSizeForFilter3x3(640), 640 * 4 * 5 * cpus + 1024},
      {nad_ImageProc2_getBufferSizeWithFormatForFilter3x3(10, 10, kFormatUint8), 50 * cpus},
      {nad_ImageProc2_getBufferSizeWithFormatForFilter3x3(0, 10, kFormatUint8), kInvalidBufferSize},
      {nad_ImageProc2_getBufferSizeWithFormat(640, 480, 32, kFormatUint8), 1024},
      {nad_ImageProc2_getBufferSizeWithFormat(10, 10, 1 | 4, kFormatUint88), 100 * cpus + 1024},
  };
  // The loop variable must stay a reference, since its distance from the start of the array is the
  // case number in the message.
  for (const auto& test : cases) EXPECT_EQ(test.first, test.second) << "case " << &test - cases;
}

TEST(BufferSize, RefusesARequestThatNoHeapCouldHoldRatherThanAnswerItsWrappedSize) {
  using SizeQuery = std::function<uint32_t(int32_t, int32_t)>;
  // Fixes the third argument, so that queries with and without a format fit one table. The format
  // is captured by value because the returned function outlives this call.
  const auto ofFormat = [](auto query, int32_t format) -> SizeQuery {
    return [=](int32_t width, int32_t height) { return static_cast<uint32_t>(query(width, height, format)); };
  };
  // These are refused for their width alone, so the loop over them can pass a height of 1.
  const std::pair<const char*, SizeQuery> byWidth[] = {
      {"resize", nad_ImageProc2_getBufferSizeForResizeImage},
      {"resize NV12", ofFormat(nad_ImageProc2_getBufferSizeWithFormatForResizeImage, kNv12)},
      {"convolution", nad_ImageProc2_getBufferSizeForConvolution},
      {"convolution UINT8", ofFormat(nad_ImageProc2_getBufferSizeWithFormatForConvolution, kFormatUint8)},
      {"filter3x3", [](int32_t width, int32_t) { return nad_ImageProc2_getBufferSizeForFilter3x3(width); }},
      {"filter3x3 UINT8", ofFormat(nad_ImageProc2_getBufferSizeWithFormatForFilter3x3, kFormatUint8)},
  };
  // These need both sides to be large, as their sizes grow with the number of pixels.
  const std::pair<const char*, SizeQuery> byArea[] = {
      {"shrink", nad_ImageProc2_getBufferSizeForAverageShrink},
      {"shrink UINT8", ofFormat(nad_ImageProc2_getBufferSizeWithFormatForAverageShrink, kFormatUint8)},
      {"gauss", nad_ImageProc2_getBufferSizeForGaussBlur},
      {"gauss NV12", ofFormat(nad_ImageProc2_getBufferSizeWithFormatForGaussBlur, kNv12)},
      {"pgauss", nad_ImageProc2_getBufferSizeForPgaussBlur},
      {"pgauss UINT8", ofFormat(nad_ImageProc2_getBufferSizeWithFormatForPgaussBlur, kFormatUint8)},
      {"box", nad_ImageProc2_getBufferSizeForBoxBlur},
      {"box RGB888", ofFormat(nad_ImageProc2_getBufferSizeWithFormatForBoxBlur, kFormatRgb888)},
      {"box UINT8",
       [](int32_t width, int32_t height) {
         return nad_ImageProc2_getBufferSizeWithFormat(width, height, NADREL_IMAGEPROC2_OP_BOXBLUR, kFormatUint8);
       }},
      {"all UINT8",
       [](int32_t width, int32_t height) {
         return nad_ImageProc2_getBufferSizeWithFormat(width, height, 0xFF, kFormatUint8);
       }},
  };
  // The sizes below step past different limits: 46341 squared is 2147488281, just above the
  // largest int32_t, while (1 << 30) * 3 pixels still fit 32 unsigned bits but at 4 bytes each
  // make 3 * 2^32, which wraps to 0.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // A 65536 x 65536 image of 16-bit samples takes 2^33 bytes, which 32 bits that wrap take for none.
  for (const auto& [width, height] : {std::pair{65536, 65536}, {46341, 46341}, {1 << 30, 3}, {kMax, kMax}}) {
    for (const auto& [name, query] : byArea) {
      EXPECT_EQ(query(width, height), kInvalidBufferSize) << name << " " << width << " x " << height;
    }
  }
  // At the 32 bytes per column of the resize query, a width of 1 << 29 takes 2^34 bytes for one
  // processor, again 0 in 32 bits.
  for (const auto& [width, height] : {std::pair{1 << 29, 1}, {1 << 30, 1 << 30}, {kMax, 1}}) {
    for (const auto& [name, query] : byWidth) {
      EXPECT_EQ(query(width, height), kInvalidBufferSize) << name << " " << width << " x " << height;
    }
  }
  // What an operation does not take, or an empty image, still adds nothing to the whole.
  EXPECT_EQ(nad_ImageProc2_getBufferSizeWithFormat(kMax, kMax, NADREL_IMAGEPROC2_OP_BOXBLUR, kFormatUint88), 1024u);
  EXPECT_EQ(nad_ImageProc2_getBufferSizeWithFormat(0, kMax, 0xFF, kFormatUint8),
            nad_ImageProc2_getBufferSizeWithFormat(0, 1, 0xFF, kFormatUint8));
}

TEST(BufferSize, SufficesForEachOperationWhichAlsoSurvivesEveryAllocationFailure) {
  constexpr Size kSize = {150, 90};
  struct Case {
    nad_ImageProc2_OpMask mask;
    // The destination's size; the source has kSize throughout, and the query is asked with kSize
    // too.
    Size size;
    Operation operation;
  };
  // The pack named images carries the context, the destination and the source, in that order, and
  // the lambda appends the operation's own parameter. The filter case ignores the source and works
  // in place on its destination. The Gaussian blur appears twice because sigma 1 and sigma 3 fall
  // on different sides of its kernel switch at 1.8.
  const Case cases[] = {
      {NADREL_IMAGEPROC2_OP_RESIZE, {148, 88}, nad_ImageProc2_resizeImage},
      {NADREL_IMAGEPROC2_OP_RESIZE, {140, 10}, nad_ImageProc2_averageShrink},
      {NADREL_IMAGEPROC2_OP_BOXBLUR, kSize, [](auto... images) { return nad_ImageProc2_boxBlur(images..., 5); }},
      {NADREL_IMAGEPROC2_OP_GAUSSBLUR, kSize, [](auto... images) { return nad_ImageProc2_gaussBlur(images..., 1); }},
      {NADREL_IMAGEPROC2_OP_GAUSSBLUR, kSize, [](auto... images) { return nad_ImageProc2_gaussBlur(images..., 3); }},
      {NADREL_IMAGEPROC2_OP_PGAUSSBLUR, kSize, [](auto... images) { return nad_ImageProc2_pgaussBlur(images..., 12); }},
      {NADREL_IMAGEPROC2_OP_FILTER3X3, kSize,
       [](auto* proc, auto* image, auto*) { return nad_ImageProc2_filterMax3x3(proc, image, image); }},
  };
  // No more workers than processors, because the sizes are reckoned per processor; larger pools
  // have their own test below.
  const TestPool pool(std::min(nad_Syscall_getNumberOfProcessors(nullptr), 8));
  for (const int32_t format : {kFormatUint8, kFormatUint16, kNv12}) {
    const TestImage source(kSize.width, kSize.height, format);
    for (const Case& test : cases) {
      SCOPED_TRACE(testing::Message() << describe(*source) << ", case " << &test - cases);
      TestImage destination(test.size.width, test.size.height, format);
      // Takes the heap as a parameter so that the helper decides how much memory the operation
      // gets, up to the size answered by the query.
      const auto scenario = [&](nad_Env* heap) {
        nad_ImageProc2 proc = {heap, pool};
        return test.operation(&proc, destination.get(), source.get());
      };
      expectEveryAllocationFailureIsHandled(
          scenario, nad_ImageProc2_getBufferSizeWithFormat(kSize.width, kSize.height, test.mask, format));
    }
  }
}

TEST(BufferSize, SufficesForAPoolOfMoreWorkersThanProcessors) {
  constexpr Size kSize = {640, 160};  // Wide enough that a band more does not fit in the margin.
  const struct {
    nad_ImageProc2_OpMask mask;
    int32_t format;
    Operation operation;
  } cases[] = {
      {NADREL_IMAGEPROC2_OP_CONVOLUTION, kFormatUint16,
       [](auto... images) { return nad_ImageProc2_filterGaussianBlur7x7_uint16(images..., 1); }},
      {NADREL_IMAGEPROC2_OP_FILTER3X3, kFormatUint8,
       [](auto* proc, auto* image, auto*) { return nad_ImageProc2_filterMin3x3(proc, image, image); }},
      {NADREL_IMAGEPROC2_OP_RESIZE, kFormatUint8, nad_ImageProc2_resizeImageBilinear},
  };
  // On a machine with fewer than 16 processors this pool has more workers than the answered size
  // was multiplied for, and the operation still has to finish with NADREL_OK.
  const TestPool pool(16);
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &test - cases);
    const TestImage source = TestImage::random(kSize.width, kSize.height, test.format);
    // The resize gets a destination 7 columns and 9 rows smaller, so that it really scales; the
    // next line gives the other operations one of the source's size.
    TestImage destination(kSize.width - 7, kSize.height - 9, test.format);
    if (test.mask != NADREL_IMAGEPROC2_OP_RESIZE) destination = TestImage(kSize.width, kSize.height, test.format);
    TestHeap heap(nad_ImageProc2_getBufferSizeWithFormat(kSize.width, kSize.height, test.mask, test.format));
    nad_ImageProc2 proc = {heap, pool};
    EXPECT_EQ(test.operation(&proc, destination.get(), source.get()), NADREL_OK);
  }
}

TEST(BufferSize, OfTheGaussianHoldsTheTwoSumsOfAPairOfSamples) {
  const TestImage source = TestImage::random(120, 90, kFormatUint1616);
  TestImage destination(120, 90, kFormatUint1616);
  // This query is not told the format, so its answer has to cover two 16-bit samples in a pixel.
  // At the rate of its worked value above, 8 bytes a pixel plus 1024, 120 x 90 comes to 87424
  // bytes. Sigma 3 selects the large kernel.
  TestHeap heap(nad_ImageProc2_getBufferSizeForGaussBlur(120, 90));
  nad_ImageProc2 proc = {heap, nullptr};
  EXPECT_EQ(nad_ImageProc2_gaussBlur(&proc, destination.get(), source.get(), 3), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
