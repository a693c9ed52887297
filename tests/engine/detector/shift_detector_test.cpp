/*
 * Films frames with a simulated handheld camera, feeds them to a shift detector and compares the
 * motion it reports with the one the camera really made. A reported motion leads from the previous
 * frame to the current one, so the order of the measure calls matters. Between calls the detector
 * keeps its key frame, frame count and settings, which some tests read or change directly. The
 * last test needs no detector and calls a worker entry with a hand-made candidate.
 */
#include "engine/detector/shift_detector.h"

#include <gtest/gtest.h>

#include "engine/detector/luma_of.h"
#include "engine/sensor/true_motion.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 144;

struct ShiftDetector {
  ShiftDetector(const sim::HandMotion& motion, const std::function<void(nad_RvShiftDetector&)>& configure = {})
      : camera({.width = kWidth, .height = kHeight, .viewAngle = 30, .readout = 0, .motion = motion}) {
    EXPECT_EQ(nad_construct_RvShiftDetector(&detector, heap), NADREL_OK);
    EXPECT_EQ(nad_RvShiftDetector_setFocalLength(&detector, camera.focalLength()), NADREL_OK);
    // Settings go in after construction and before init, which checks them: a later test sees it
    // refuse a bad levelCount.
    if (configure) configure(detector);
    EXPECT_EQ(nad_RvShiftDetector_init(&detector, kWidth, kHeight), NADREL_OK);
  }

  // The body runs before the members are destroyed, so the heap still exists while the detector is
  // taken down.
  ~ShiftDetector() { EXPECT_EQ(nad_destruct_RvShiftDetector(&detector), NADREL_OK); }

  nad_Mvec8Real measure(const nad_Image& image, const nad_Mvec8Real& prediction) {
    EXPECT_EQ(nad_RvShiftDetector_process(&detector, &image, &prediction), NADREL_OK);
    nad_Mvec8Real motion;
    EXPECT_EQ(nad_RvShiftDetector_getMvec8Real(&detector, &motion), NADREL_OK);
    return motion;
  }

  nad_Mvec8Real measure(int frame, const nad_Mvec8Real& prediction = kIdentityMvec) {
    return measure(lumaOf(camera.film(frame)), prediction);
  }

  // Takes the motion from one exposure centre to the other and restates it for the origin that
  // measured motions use. With the wrong origin a roll would look like a shift: 0.008 radians
  // about a corner moves the image centre by about 1.2 pixels.
  nad_Mvec8Real truth(int from, int to) const {
    return withOrigin(trueMotion(camera, camera.exposureCentre(from), camera.exposureCentre(to)),
                      -imageCenter(kWidth, kHeight));
  }

  sim::HandheldCamera camera;
  TestHeap heap{nad_RvShiftDetector_getBufferSize(kWidth, kHeight)};
  nad_RvShiftDetector detector;
};

double errorOf(const nad_Mvec8Real& measured, const nad_Mvec8Real& truth) {
  return disagreement(measured, truth, {60, 30}, {200, 110});
}

TEST(ShiftDetector, CorrectsAWrongPredictionBelowAPixel) {
  // The larger shift error gets two passes. The roll error moves a point 80 pixels from the centre
  // by 0.64 pixels, well over the limit of 0.2, so correcting the shift alone would not do.
  const struct {
    int32_t refinement;
    int32_t passes;
    Point2d shiftError;
    double rollError;
  } cases[] = {{kRefineShift, 1, {0.4, -0.3}, 0},
               {kRefineShift, 2, {-5.3, 4.6}, 0},
               {kRefineShiftAndRoll, 1, {2.2, 0.5}, 0.008}};
  for (const auto& test : cases) {
    // The index of the case, which works only while test is a reference into the array.
    SCOPED_TRACE(&test - cases);
    ShiftDetector shift({.tremor = 0.3}, [&](nad_RvShiftDetector& detector) {
      detector.refinement = test.refinement;
      detector.passCount = test.passes;
    });
    // The first frame has no predecessor, so its prediction is dropped and no motion is reported.
    EXPECT_EQ(shift.measure(0, translationMvec({3, 3})), kIdentityMvec);
    const double c = std::cos(test.rollError);
    const double s = std::sin(test.rollError);
    const nad_Mvec8Real fault =
        withOrigin(toMvec({c, -s, test.shiftError.x, s, c, test.shiftError.y, 0, 0, 1}), -imageCenter(kWidth, kHeight));
    for (int frame = 1; frame < 5; ++frame) {
      const nad_Mvec8Real truth = shift.truth(frame - 1, frame);
      // The true motion is applied first and the fault on top. Each prediction starts from the
      // truth again, so the fault stays the same size from frame to frame.
      EXPECT_LT(errorOf(shift.measure(frame, fault * truth), truth), 0.2) << frame;
    }
  }
}

TEST(ShiftDetector, KeepsItsKeyFrameUntilTheViewHasMovedOn) {
  ShiftDetector shift({.tremor = 0, .panPerSecond = 14},
                      [](nad_RvShiftDetector& detector) { detector.renewalRequest = 0; });
  nad_Mvec8Real path = shift.measure(0);
  for (int frame = 1; frame <= 10; ++frame) {
    // Each new motion goes on the left, which chains the steps into the motion since frame 0. The
    // limit stays at 0.12 for all ten steps, though errors of 0.1 a step could reach 1.0 if they
    // added up.
    path = shift.measure(frame) * path;
    EXPECT_LT(errorOf(path, shift.truth(0, frame)), 0.12) << "errors must not add up";
  }
  EXPECT_LT(errorOf(shift.detector.keyToFrame, path), 1e-6);

  // The pan reaches the margin of 50 pixels in frame 13.
  for (int frame = 11; frame <= 15; ++frame) shift.measure(frame);
  // Without a new key frame, 15 frames of this pan would come to more than 57 pixels, so a limit
  // of 17 shows that the key was replaced.
  EXPECT_LT(errorOf(shift.detector.keyToFrame, kIdentityMvec), 17);
  EXPECT_LT(errorOf(shift.measure(16), shift.truth(15, 16)), 0.12);
}

TEST(ShiftDetector, MatchesOnlyInsideItsRectangle) {
  ShiftDetector shift({.tremor = 0, .panPerSecond = 8});
  const nad_Rect left = {0, 0, 130, kHeight};
  EXPECT_EQ(nad_RvShiftDetector_setFeatPntRect(&shift.detector, &left), NADREL_OK);
  const sim::Frame first = shift.camera.film(0);
  sim::Frame second = shift.camera.film(1);
  // Something that moves with the camera fills the rest.
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(first.luma() + y * kWidth + 136, kWidth - 136, second.luma() + y * kWidth + 136);
  shift.measure(lumaOf(first), kIdentityMvec);
  EXPECT_LT(errorOf(shift.measure(lumaOf(second), kIdentityMvec), shift.truth(0, 1)), 0.3);

  const nad_Mvec8Real prediction = translationMvec({1, 2});
  for (const nad_Rect nothing : {nad_Rect{50, 50, 50, 90}, nad_Rect{0, 0, 20, 20}}) {
    // The rectangle takes effect on a running detector without another init. With nothing to match
    // inside it, the prediction comes back exactly.
    EXPECT_EQ(nad_RvShiftDetector_setFeatPntRect(&shift.detector, &nothing), NADREL_OK);
    EXPECT_EQ(shift.measure(2, prediction), prediction);
  }
}

TEST(ShiftDetector, KeepsThePredictionWithoutAMatchAndRefusesWhatItCannotMeasure) {
  ShiftDetector shift({});
  shift.measure(0);
  const nad_Mvec8Real prediction = translationMvec({1, 2});
  EXPECT_EQ(shift.measure(*TestImage::random(kWidth, kHeight, kFormatUint8), prediction), prediction);

  // A frame that cannot be measured still counts, with the prediction as its motion; one of another size does not.
  const TestImage flat(kWidth, kHeight, kFormatUint8);
  shift.measure(*flat, kIdentityMvec);
  EXPECT_EQ(nad_RvShiftDetector_process(&shift.detector, flat.get(), &prediction), NADREL_ERROR_GENERAL);
  nad_Mvec8Real motion{};
  ASSERT_EQ(nad_RvShiftDetector_getMvec8Real(&shift.detector, &motion), NADREL_OK);
  EXPECT_EQ(motion, prediction);
  EXPECT_EQ(nad_RvShiftDetector_process(&shift.detector, TestImage(kWidth, 8, kFormatUint8).get(), &kIdentityMvec),
            NADREL_ERROR_PARAM);
  // Frame 0, the noise and the two flat frames make four; the image of 8 rows was refused before
  // it counted.
  EXPECT_EQ(shift.detector.frameCount, 4);
  // The flat key frame is replaced, so the next textured frames are measured again.
  shift.measure(5);
  EXPECT_LT(errorOf(shift.measure(6, shift.truth(5, 6)), shift.truth(5, 6)), 0.5);

  // A failed init also bars an initialised detector from processing, yet the destructor still
  // expects to take it down without an error.
  shift.detector.levelCount = 9;
  EXPECT_EQ(nad_RvShiftDetector_init(&shift.detector, kWidth, kHeight), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_RvShiftDetector_process(&shift.detector, flat.get(), &kIdentityMvec), NADREL_ERROR_STATE);
}

TEST(ShiftDetector, AWorkerEntryRunsItsTaskOnlyIfItClaimsTheCall) {
  TestImage key(11, 3, kFormatUint8);
  TestImage warped(11, 3, kFormatUint8);
  key.fill(200);
  warped.fill(190);
  // Both counters outlive the loop, so the second round finds the call already claimed and leaves
  // its candidate at 0. The first sums 33 pixels that differ by 10, which gives 3300.
  int32_t next = 0;
  int32_t pinned = 0;
  for (const uint64_t expected : {11 * 3 * 100, 0}) {
    ShiftCandidate candidate = {*key, *warped, 0};
    ASSERT_EQ(nad_RvShiftDetector_ssdWorker(nullptr, &candidate, &next, 1, 0, &pinned), NADREL_OK);
    EXPECT_EQ(candidate.squaredDifference, expected);
  }
}

}  // namespace
}  // namespace nadrel
