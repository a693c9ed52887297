// What the tests of the image operations share: a context, and planes as plain numbers for naive references.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imageproc/image_proc.h"
#include "support/test_heap.h"
#include "support/test_image.h"
#include "support/test_pool.h"

namespace nadrel {

/// A context with a heap and a pool of its own; 0 workers means no pool.
class TestProc {
 public:
  explicit TestProc(int32_t workers = 0, uint32_t heapSize = 1 << 20) : heap_(heapSize), pool_(workers) {
    EXPECT_EQ(nad_construct_ImageProc2(&proc_, heap_), NADREL_OK);
    EXPECT_EQ(nad_ImageProc2_setPel(&proc_, pool_), NADREL_OK);
  }

  operator nad_ImageProc2*() { return &proc_; }

 private:
  TestHeap heap_;
  TestPool pool_;
  nad_ImageProc2 proc_;
};

/// No pool, a few workers, and more workers than most test images have rows.
struct TestProcs {
  TestProc serial{0};
  TestProc few{3};
  TestProc many{16};

  std::array<nad_ImageProc2*, 3> all() { return {serial, few, many}; }
};

struct Size {
  int32_t width;
  int32_t height;
};

/// One channel of one plane of an integer image.
struct Channel {
  int32_t width = 0;
  int32_t height = 0;
  int sampleBytes = 1;
  int planeChannels = 1;  ///< How many channels are interleaved in its plane.
  bool isChroma = false;
  std::vector<int64_t> samples;

  /// The nearest sample stands in beyond the edges.
  int64_t operator()(int64_t x, int64_t y) const {
    return samples[std::clamp<int64_t>(y, 0, height - 1) * width + std::clamp<int64_t>(x, 0, width - 1)];
  }

  /// A channel of the same kind whose sample (x, y) is rule(x, y).
  Channel generate(int32_t newWidth, int32_t newHeight, const std::function<int64_t(int64_t, int64_t)>& rule) const;
  Channel generate(const std::function<int64_t(int64_t, int64_t)>& rule) const { return generate(width, height, rule); }
  Channel transposed() const;
};

/// The channels of a one-plane or 4:2:0 image, in memory order. Chroma leaves out an odd last row or column.
std::vector<Channel> channelsOf(const nad_Image& image);

/// A fresh image of `size` in the source's format, each channel of which is rule(source channel, size of the result).
TestImage mapChannels(const TestImage& source, Size size, const std::function<Channel(const Channel&, Size)>& rule);

/// A one-plane integer image with these samples, row by row.
TestImage imageOf(int32_t width, int32_t height, int32_t format, const std::vector<int64_t>& samples);

using Operation = std::function<nad_Result(nad_ImageProc2*, nad_Image* destination, const nad_Image* source)>;

/// Expects `operation` to give `expected` in a fresh destination, with each of `procs`.
void expectResult(TestProcs& procs, const Operation& operation, const TestImage& source, const TestImage& expected);

/// As expectResult, and expects the same samples in place.
void expectResultAlsoInPlace(TestProcs& procs, const Operation& operation, const TestImage& source,
                             const TestImage& expected);

/// What `operation` answers for fresh images. Expects a failure to leave the destination alone.
nad_Result resultFor(const Operation& operation, Size destinationSize, int32_t destinationFormat, Size sourceSize,
                     int32_t sourceFormat);

/// Expects NADREL_ERROR_PARAM for each null argument.
void expectNullsAreRefused(const Operation& operation);

/// A text for SCOPED_TRACE.
std::string describe(const nad_Image& image);

}  // namespace nadrel
