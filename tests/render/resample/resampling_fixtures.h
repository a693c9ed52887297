#pragma once

#include <cmath>

#include "render/resample/frame_planes.h"
#include "render/resample/interpolator.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {

/// An object that is constructed for the length of a scope.
template <typename Object, nad_Result (*Construct)(Object*, nad_Heap2*), nad_Result (*Destruct)(Object*)>
struct Constructed : Object {
  explicit Constructed(nad_Heap2* objectHeap) { EXPECT_EQ(Construct(this, objectHeap), NADREL_OK); }
  Constructed(const Constructed&) = delete;
  Constructed& operator=(const Constructed&) = delete;
  ~Constructed() { EXPECT_EQ(Destruct(this), NADREL_OK); }
};

using EmptyInterpolator = Constructed<nad_FineRenderer_Interpolator, nad_construct_FineRenderer_Interpolator,
                                      nad_destruct_FineRenderer_Interpolator>;

/// An interpolator for a luma plane.
struct TestInterpolator : EmptyInterpolator {
  TestInterpolator(nad_Heap2* objectHeap, int32_t format, uint32_t filter) : EmptyInterpolator(objectHeap) {
    EXPECT_EQ(nad_FineRenderer_Interpolator_init(this, 0, 0, 0, 0, format, filter, 1, 1, 0, 0), NADREL_OK);
  }
};

/// The samples of one component of a frame, of either depth, whether or not they are interleaved.
class Component {
 public:
  explicit Component(const nad_Image& frame, int plane = kPlaneLuma) : layout_(*frameLayoutOf(frame.format)) {
    const bool isInterleaved = plane != kPlaneLuma && layout_.mode == kPlaneModeSemiplanar;
    image_ = planeOf(frame, layout_, isInterleaved ? kPlaneFirstChroma : plane);
    stride_ = isInterleaved ? 2 : 1;
    first_ = isInterleaved ? plane - kPlaneFirstChroma : 0;
  }

  int width() const { return image_.width; }
  int height() const { return image_.height; }
  /// One level of 8 bits, in samples.
  int level() const { return layout_.sampleFormat == kFormatUint8 ? 1 : 256; }

  /// Beyond the plane, its edge repeats.
  int operator()(int64_t x, int64_t y) const {
    x = std::clamp<int64_t>(x, 0, width() - 1) * stride_ + first_;
    return level() == 1 ? PlaneView<uint8_t>(image_).clampedRow(y)[x] : PlaneView<uint16_t>(image_).clampedRow(y)[x];
  }

  void set(int x, int y, int64_t value) const {
    value = std::clamp<int64_t>(value, 0, 256 * level() - 1);
    if (level() == 1) {
      PlaneView<uint8_t>(image_).at(x * stride_ + first_, y) = value;
    } else {
      PlaneView<uint16_t>(image_).at(x * stride_ + first_, y) = value;
    }
  }

  /// Sets each sample to valueAt(x, y), saturated.
  void generate(auto valueAt) const {
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) set(x, y, valueAt(x, y));
    }
  }

  /// The same from a function that gives fractional levels of 8 bits.
  void paint(auto levelAt) const {
    generate([&](int x, int y) { return std::lround(levelAt(x, y) * level()); });
  }

  /// The greatest distance from levelAt(x, y), in levels of 8 bits.
  double worstError(auto levelAt) const {
    double worst = 0;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x)
        worst = std::max(worst, std::abs(double((*this)(x, y)) / level() - levelAt(x, y)));
    }
    return worst;
  }

 private:
  FrameLayout layout_;
  nad_Image image_;
  int stride_;
  int first_;
};

/// A smooth picture whose slope stays below 8 levels a pixel. Each plane has its own.
inline double waves(double x, double y, int plane = kPlaneLuma) {
  return 128 + 50 * std::sin(0.13 * x + 0.04 * y + plane) + 40 * std::cos(0.11 * y - 0.03 * x + 2 * plane);
}

}  // namespace nadrel
