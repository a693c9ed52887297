#include "engine/detector/zoom_compensator.h"

#include <gtest/gtest.h>

#include "engine/detector/luma_of.h"
#include "engine/sensor/true_motion.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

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
    for (uint8_t& level : brighter.bytes) level = std::min(level + 10, 255);
    ASSERT_EQ(scale.process(lumaOf(brighter), withOrigin(trueMotionInto(camera, 1), -imageCenter(320, 180))),
              NADREL_OK);
    // A sixteenth counts as steady, and a sixteenth of the rest has faded.
    EXPECT_NEAR(scale.compensator.smoothedRatio, 1 + (zoom - 1) / 16, 0.002 / 16);
    EXPECT_NEAR(scale.compensator.compensationZoom, 1 + (zoom - 1) * 15 / 16 * 15 / 16, 0.002);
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
    ASSERT_EQ(scale.process(*test.image), NADREL_OK);
    EXPECT_EQ(scale.process(*test.image, test.prediction), NADREL_ERROR_GENERAL);
    EXPECT_EQ(scale.process(*TestImage(10, 10, kFormatUint8)), NADREL_ERROR_PARAM);
    EXPECT_EQ(scale.compensator.frameCount, 1);
    EXPECT_EQ(scale.compensator.compensationZoom, 1);
  }
}

TEST(ZoomCompensator, RefusesFramesAfterAFailedInit) {
  Compensator scale(64, 48);
  ASSERT_EQ(nad_RvOpenLoopCompensator_init(&scale.compensator, 1920, 1080, 128), NADREL_ERROR_MALLOC);
  EXPECT_EQ(scale.process(*TestImage::random(64, 48, kFormatUint8)), NADREL_ERROR_STATE);
}

}  // namespace
}  // namespace nadrel
