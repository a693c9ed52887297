/*
 * Feeds simulated handheld frames to the open-loop zoom compensator and checks the scale that it
 * reports. The first frame leaves the zoom at 1; a second, given with a prediction of the camera's
 * motion, yields the scale that the prediction leaves over. That scale is held against the known
 * zoom, then exactly against a separate computation of the fit from the compensator's own level
 * buffers. The remaining tests check that refused input leaves the state alone.
 */
#include "engine/detector/zoom_compensator.h"

#include <gtest/gtest.h>

#include "engine/detector/luma_of.h"
#include "engine/sensor/true_motion.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

// The heap is sized from the same three arguments that init gets. The constructor uses EXPECT, as
// gtest's ASSERT cannot return from a constructor.
struct Compensator {
  Compensator(int32_t width, int32_t height, int32_t minimumSize = 128)
      : heap(nad_RvOpenLoopCompensator_getBufferSize(width, height, minimumSize)) {
    EXPECT_EQ(nad_construct_RvOpenLoopCompensator(&compensator, heap), NADREL_OK);
    EXPECT_EQ(nad_RvOpenLoopCompensator_init(&compensator, width, height, minimumSize), NADREL_OK);
  }

  ~Compensator() { EXPECT_EQ(nad_destruct_RvOpenLoopCompensator(&compensator), NADREL_OK); }

  nad_Result process(const nad_Image& image, const nad_Mvec8Real& prediction = kIdentityMvec) {
    return nad_RvOpenLoopCompensator_process(&compensator, &image, &prediction);
  }

  TestHeap heap;
  nad_RvOpenLoopCompensator compensator;
};

TEST(ZoomCompensator, MeasuresAChangeOfScaleThroughShakeAndAChangeOfExposure) {
  const sim::HandheldCamera camera({.width = 320, .height = 180, .readout = 0, .motion = {.tremor = 0.5}});
  for (const double zoom : {1.0, 1.01, 0.99}) {
    SCOPED_TRACE(zoom);
    Compensator scale(320, 180);
    ASSERT_EQ(scale.process(lumaOf(camera.film(0))), NADREL_OK);
    EXPECT_EQ(scale.compensator.compensationZoom, 1);

    sim::Frame brighter = camera.film(1, zoom);
    // The sum is an int, so 250 + 10 is cut to 255 instead of wrapping to 4.
    for (uint8_t& level : brighter.bytes) level = std::min(level + 10, 255);
    // The prediction is not told the zoom, so it covers the shake alone and leaves the zoom to be
    // measured.
    ASSERT_EQ(scale.process(lumaOf(brighter), withOrigin(trueMotionInto(camera, 1), -imageCenter(320, 180))),
              NADREL_OK);
    // A sixteenth counts as steady, and a sixteenth of the rest has faded.
    EXPECT_NEAR(scale.compensator.smoothedRatio, 1 + (zoom - 1) / 16, 0.002 / 16);
    // For a zoom of 1.01 this expects 1 + 0.01 * 225 / 256, about 1.0088.
    EXPECT_NEAR(scale.compensator.compensationZoom, 1 + (zoom - 1) * 15 / 16 * 15 / 16, 0.002);
  }
}

/// The fit on the smoothed coarsest levels, term by term as the compensator is meant to compute it. Returns the steady
/// ratio that one frame gives from 1.
double referenceSmoothedRatio(const nad_Image& currentImage, const nad_Image& predictedImage) {
  const PlaneView<const uint8_t> x(currentImage);
  const PlaneView<const uint8_t> y(predictedImage);
  const int64_t width = x.width(), height = x.height();
  // Must be at least 1, as the gradients read one pixel to each side, and must leave some pixels,
  // as their count is a divisor below.
  const int64_t margin = (width + height) / 16;
  int64_t difference = 0, pixels = 0;
  for (int64_t row = margin; row < height - margin; ++row) {
    for (int64_t column = margin; column < width - margin; ++column, ++pixels) {
      difference += y.at(column, row) - x.at(column, row);
    }
  }
  // The mean difference in 1024ths of a grey level, rounded: 2 over 3 pixels gives 4099 / 6 = 683.
  // Taking it off each gt keeps a change of exposure out of the fit.
  const int64_t offset = (difference * 2048 + pixels) / (2 * pixels);

  int64_t sss = 0, sxs = 0, sys = 0, sxx = 0, sxy = 0, syy = 0, bs = 0, bx = 0, by = 0;
  for (int64_t row = margin; row < height - margin; ++row) {
    for (int64_t column = margin; column < width - margin; ++column) {
      const int64_t gx = x.at(column + 1, row) - x.at(column - 1, row);
      const int64_t gy = x.at(column, row + 1) - x.at(column, row - 1);
      const int64_t gt = 1024 * (y.at(column, row) - x.at(column, row)) - offset;
      const int64_t gs = gx * (column - width / 2) + gy * (row - height / 2);
      sss += gs * gs, sxs += gs * gx, sys += gs * gy, sxx += gx * gx, sxy += gx * gy, syy += gy * gy;
      // gx and gy span two pixels and so are twice the slope. The sums above hold that factor
      // squared and these once, so doubling them makes the solution come out right.
      bs += 2 * gt * gs, bx += 2 * gt * gx, by += 2 * gt * gy;
    }
  }
  const auto real = [](int64_t sum) { return static_cast<double>(sum); };
  // Dividing positions by c brings the scale terms near the size of the shift terms before the
  // inversion. The second division by c in scaleTerm undoes it.
  const double c = static_cast<double>((width + height) / 2);
  nad_Mvec8Real fit = toMvec({real(sss) / (c * c), real(sxs) / c, real(sys) / c, real(sxs) / c, real(sxx), real(sxy),
                              real(sys) / c, real(sxy), real(syy)});
  EXPECT_EQ(nad_Mvec8Real_inv(&fit, &fit), NADREL_OK);
  const double scaleTerm = fit[0] * (real(bs) / (c * c)) + fit[1] * (real(bx) / c) + fit[2] * (real(by) / c);
  const double ratio = 1 + scaleTerm / 1024;
  return 1 + (ratio - 1) / 16;
}

TEST(ZoomCompensator, FitsTheScaleAsItsTermsAreDefined) {
  const sim::HandheldCamera camera({.width = 320, .height = 180, .readout = 0, .motion = {.tremor = 0.5}});
  for (const double zoom : {1.0, 1.01, 0.99}) {
    SCOPED_TRACE(zoom);
    Compensator scale(320, 180);
    ASSERT_EQ(scale.process(lumaOf(camera.film(0))), NADREL_OK);
    ASSERT_EQ(
        scale.process(lumaOf(camera.film(1, zoom)), withOrigin(trueMotionInto(camera, 1), -imageCenter(320, 180))),
        NADREL_OK);
    // Compared without tolerance, so a change to the rounding or the order of operations on either
    // side can fail here.
    EXPECT_EQ(scale.compensator.smoothedRatio,
              referenceSmoothedRatio(scale.compensator.smoothedCurrent, scale.compensator.smoothedPredicted));
  }
}

TEST(ZoomCompensator, RefusesWhatItCannotFitAndChangesNothing) {
  const struct {
    TestImage image;
    nad_Mvec8Real prediction;
  } cases[] = {
      {TestImage(64, 48, kFormatUint8), kIdentityMvec},
      {TestImage::random(64, 48, kFormatUint8), scalingMvec(0, 1)},
      {TestImage::random(120, 8, kFormatUint8), kIdentityMvec},  // The margins leave nothing.
  };
  for (const auto& test : cases) {
    Compensator scale(test.image->width, test.image->height);
    // A first frame is accepted even here, as there is nothing yet to fit it to.
    ASSERT_EQ(scale.process(*test.image), NADREL_OK);
    EXPECT_EQ(scale.process(*test.image, test.prediction), NADREL_ERROR_GENERAL);
    EXPECT_EQ(scale.process(*TestImage(10, 10, kFormatUint8)), NADREL_ERROR_PARAM);
    EXPECT_EQ(scale.compensator.frameCount, 1);
    EXPECT_EQ(scale.compensator.compensationZoom, 1);
  }
}

TEST(ZoomCompensator, RefusesFramesAfterAFailedInit) {
  Compensator scale(64, 48);
  // The heap was sized for 64 by 48. The next frame has that size and is still refused: the failed
  // init does not leave the earlier setup usable.
  ASSERT_EQ(nad_RvOpenLoopCompensator_init(&scale.compensator, 1920, 1080, 128), NADREL_ERROR_MALLOC);
  EXPECT_EQ(scale.process(*TestImage::random(64, 48, kFormatUint8)), NADREL_ERROR_STATE);
}

}  // namespace
}  // namespace nadrel
