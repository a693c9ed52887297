#include "engine/detector/gyroscope_image_stage.h"

#include <algorithm>

#include "engine/detector/equalization.h"
#include "engine/sensor/row_motion.h"

namespace nadrel {
namespace {

using Detector = nad_RvMotionDetector_Gyroscope;

constexpr int32_t kFeatureWindow = 3;
constexpr int32_t kCompensatorLevelSize = 128;
constexpr int32_t kShiftLevels = 2;
constexpr double kShiftMarginShare = 0.1;

/// The shift detector cannot match a key frame across a greater change of the pre-zoom.
constexpr double kPreZoomTolerance = 1.001;
/// The prediction's error grows with the time between frames; beyond each of these the search widens.
constexpr std::array<int64_t, 2> kLongFrameIntervals = {30'000'000, 60'000'000};

/// As kMatcherWarmUp.
constexpr int64_t kShiftDetectorWarmUp = 1;
/// Up to this reliability the gyroscope alone counts; over the next kReliabilityRamp the image takes over.
constexpr int32_t kLeastUsefulReliability = 60;
constexpr int32_t kReliabilityRamp = 40;

bool runsCompensator(uint32_t mode, uint32_t options) {
  return mode == kEngineModeGyroscope && (options & kDetectorOptionOpenLoop) != 0;
}

NAD_NODISCARD nad_Result initMatcher(const Detector& detector, nad_MvecDetectMulti2& matcher) {
  NAD_TRY(nad_RvMotionDetector_Gyroscope_configureMvecDetect(&detector, &matcher));
  return nad_MvecDetectMulti2_init(&matcher, detector.reduced.width, detector.reduced.height, kMatcherWindow);
}

NAD_NODISCARD nad_Result initShiftDetector(Detector& detector) {
  nad_RvShiftDetector& shift = detector.shiftDetector;
  if (shift.levelCount < 1) shift.levelCount = kShiftLevels;
  if (shift.marginShareX <= 0 || shift.marginShareY <= 0) shift.marginShareX = shift.marginShareY = kShiftMarginShare;
  shift.searchRadius = 1;
  shift.renewalRequest = 0;
  NAD_TRY(nad_RvShiftDetector_setFocalLength(&shift, detector.sensors.focalLength / detector.reduced.ratio));
  return nad_RvShiftDetector_init(&shift, detector.reduced.width, detector.reduced.height);
}

NAD_NODISCARD nad_Result completeDelayedRecord(Detector& detector) {
  // The query starts a new failure word, but the frame's own failures have not been read yet.
  const uint32_t frameFailures = detector.sensors.failureBits;
  RowMotion center;
  NAD_TRY(nad_RvSensorManager_calcMotionFromCenter(&detector.sensors, 0, 0, &center.rotation, &center.ois,
                                                   &center.shift.x, &center.shift.y));
  detector.sensors.failureBits |= frameFailures;

  FrameRecord& record = detector.delayedRecord();
  record.rotation = center.rotation;
  record.ois = center.ois;
  record.hallShift = center.shift / record.lensZoomRatio;
  record.centerMotion = center.combined(record.lensZoomRatio);
  return nad_Mvec8Real_inv(&record.inverseCenterMotion, &record.centerMotion);
}

/// Between the picture that the camera alone would give, in centred pixels, and a frame's reduced image.
struct ReducedView {
  nad_Mvec8Real toReduced;
  nad_Mvec8Real toCamera;
};

NAD_NODISCARD nad_Result reducedViewOf(const FrameRecord& record, const ReducedSize& size, ReducedView& view) {
  const double scale = record.preZoomRatio / size.ratio;
  const nad_Mvec8Real reduction = scalingMvec(scale, scale, size.center());
  nad_Mvec8Real enlargement{};
  NAD_TRY(nad_Mvec8Real_inv(&enlargement, &reduction));
  view = {reduction * record.centerMotion, record.inverseCenterMotion * enlargement};
  return NADREL_OK;
}

/// The views of the delayed frame and the one before it, which translate motions between the two.
struct FramePair {
  ReducedView previous;
  ReducedView delayed;

  nad_Result init(const Detector& detector) {
    NAD_TRY(reducedViewOf(detector.previousRecord(), detector.reduced, previous));
    return reducedViewOf(detector.delayedRecord(), detector.reduced, delayed);
  }

  nad_Mvec8Real imageMotionOf(const nad_Mvec8Real& cameraMotion) const {
    return delayed.toReduced * cameraMotion * previous.toCamera;
  }
  nad_Mvec8Real cameraMotionOf(const nad_Mvec8Real& imageMotion) const {
    return delayed.toCamera * imageMotion * previous.toReduced;
  }
};

NAD_NODISCARD nad_Result predictImageMotion(const Detector& detector, nad_Mvec8Real& prediction) {
  FramePair frames;
  NAD_TRY(frames.init(detector));
  nad_Mvec8Real rotation;
  NAD_TRY(nad_RvSensorManager_getRotation(&detector.sensors, &rotation));
  prediction = frames.imageMotionOf(rotation);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result placeLens(const Detector& detector, nad_MvecDetectMulti2& matcher) {
  const FrameRecord& record = detector.delayedRecord();
  const nad_Mvec8Real position =
      scalingMvec(record.preZoomRatio, record.preZoomRatio, record.hallShift / detector.reduced.ratio);
  return nad_MvecDetectMulti2_setLensPosition(&matcher, &position);
}

NAD_NODISCARD nad_Result matchBlocks(Detector& detector, const nad_Mvec8Real& prediction) {
  const double preZoom = detector.delayedRecord().preZoomRatio;
  NAD_TRY(nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&detector.matcher, &prediction));
  NAD_TRY(placeLens(detector, detector.matcher));
  NAD_TRY(restrainMatcher(detector.matcher, detector.reduced.width / preZoom, detector.reduced.height / preZoom,
                          detector.frameCount == 0));
  return nad_MvecDetectMulti2_addImage(&detector.matcher, &detector.distortionFreeImage);
}

NAD_NODISCARD nad_Result detectShift(Detector& detector, const nad_Mvec8Real& prediction) {
  nad_RvShiftDetector& shift = detector.shiftDetector;
  const ScopeGuard restore([&shift, request = shift.renewalRequest, radius = shift.searchRadius] {
    shift.renewalRequest = request;
    shift.searchRadius = radius;
  });

  const auto [least, greatest] =
      std::minmax(detector.delayedRecord().preZoomRatio, detector.previousRecord().preZoomRatio);
  if (detector.keyRenewalCountdown > 0 || greatest > least * kPreZoomTolerance) shift.renewalRequest = 1;
  if (detector.keyRenewalCountdown > 0) --detector.keyRenewalCountdown;

  const int64_t interval = wrappingSub(detector.timestamps[0], detector.timestamps[1]);
  shift.searchRadius *= 1 + static_cast<int32_t>(std::ranges::count_if(
                                kLongFrameIntervals, [&](int64_t limit) { return interval > limit; }));
  return nad_RvShiftDetector_process(&shift, &detector.distortionFreeImage, &prediction);
}

/// The part of the reduced image that the narrower of the base lens and the present one sees.
nad_Rect commonFieldOfView(const Detector& detector) {
  const double lensZoom = detector.delayedRecord().lensZoomRatio;
  const double unseen = detector.baseLensZoom > lensZoom ? 1 - lensZoom / detector.baseLensZoom : 0;
  const int32_t marginX = saturatingCast(detector.reduced.width * unseen * 0.5);
  const int32_t marginY = saturatingCast(detector.reduced.height * unseen * 0.5);
  return {marginX, marginY, detector.reduced.width - marginX, detector.reduced.height - marginY};
}

NAD_NODISCARD nad_Result matchAcrossLenses(Detector& detector, const nad_Mvec8Real& prediction) {
  nad_MvecDetectMulti2& matcher = detector.zoomMatcher;
  if (detector.matchesBlocks())
    NAD_TRY(nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&matcher, &prediction));
  NAD_TRY(placeLens(detector, matcher));

  if (detector.zoomSoftgyro.runLength == 0 || detector.frameCount == 0)
    detector.baseLensZoom = detector.delayedRecord().lensZoomRatio;
  const nad_Rect featureRect = commonFieldOfView(detector);
  NAD_TRY(nad_MvecDetectMulti2_setFeatPntRect(&matcher, &featureRect));
  return nad_MvecDetectMulti2_addImage(&matcher, &detector.distortionFreeImage);
}

NAD_NODISCARD nad_Result rotationOfImageMotion(const Detector& detector, const nad_Mvec8Real& imageMotion,
                                               nad_Quaternion& rotation) {
  FramePair frames;
  NAD_TRY(frames.init(detector));
  rotation = quaternionFromHomography(frames.cameraMotionOf(imageMotion), detector.sensors.focalLength);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result adoptShift(Detector& detector) {
  nad_Mvec8Real imageMotion;
  NAD_TRY(nad_RvShiftDetector_getMvec8Real(&detector.shiftDetector, &imageMotion));
  nad_Quaternion rotation;
  NAD_TRY(rotationOfImageMotion(detector, imageMotion, rotation));
  detector.frameRotation = homographyOf(rotation, detector.sensors.focalLength);
  return NADREL_OK;
}

/// The gyroscope measures the roll better than the image does, except across two lenses.
NAD_NODISCARD nad_Result blendMatch(Detector& detector, const nad_MvecDetectMulti2& matcher, bool withRoll) {
  int32_t reliability = 0;
  NAD_TRY(nad_MvecDetectMulti2_getReliability(&matcher, &reliability));
  if (reliability < 1) return NADREL_OK;

  nad_Mvec8Real imageMotion{};
  NAD_TRY(nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&matcher, &imageMotion));
  nad_Quaternion matched;
  NAD_TRY(rotationOfImageMotion(detector, imageMotion, matched));

  const double focalLength = detector.sensors.focalLength;
  const Vector3 gyroscope = quaternionLog(quaternionFromHomography(detector.frameRotation, focalLength));
  detector.frameRotation = homographyOf(
      quaternionExp(blendRotations(gyroscope, quaternionLog(matched), reliability, withRoll)), focalLength);
  return NADREL_OK;
}

}  // namespace

uint32_t measurementBytes(const ReducedSize& size, uint32_t mode, uint32_t options) {
  uint32_t bytes = (options & kDetectorOptionSmoothZoom) != 0 ? matcherBytes(size) : 0;
  if (runsCompensator(mode, options))
    bytes += nad_RvOpenLoopCompensator_getBufferSize(size.width, size.height, kCompensatorLevelSize);
  if (mode == kEngineModeBlockMatching || mode == kEngineModeBlockMatching2) bytes += matcherBytes(size);
  if (mode == kEngineModeShiftDetector) bytes += nad_RvShiftDetector_getBufferSize(size.width, size.height);
  return bytes;
}

nad_Result initImageStage(Detector& detector) {
  NAD_TRY(initReducer(detector.reducer, detector.reduced, detector.width, detector.height, kGyroscopeAccuracies,
                      detector.accuracy));
  if (runsCompensator(detector.mode, detector.options)) {
    NAD_TRY(nad_RvOpenLoopCompensator_init(&detector.compensator, detector.reduced.width, detector.reduced.height,
                                           kCompensatorLevelSize));
  }
  if (detector.matchesBlocks()) NAD_TRY(initMatcher(detector, detector.matcher));
  if (detector.mode == kEngineModeShiftDetector) NAD_TRY(initShiftDetector(detector));
  if (detector.has(kDetectorOptionSmoothZoom)) NAD_TRY(initMatcher(detector, detector.zoomMatcher));
  detector.baseLensZoom = 1;
  return initImageRing(detector.images, detector.heap, detector.sensorLag + 1, detector.reduced);
}

nad_Result nad_RvMotionDetector_Gyroscope_configureMvecDetect(const nad_RvMotionDetector_Gyroscope* detector,
                                                              nad_MvecDetectMulti2* matcher) {
  if (detector->accuracy >= kAccuracyLevels) return NADREL_ERROR_PARAM;
  NAD_TRY(configureMatcher(*matcher,
                           {kGyroscopeAccuracies[detector->accuracy].reliabilitySensitivity, kFeatureWindow, false}));
  return setMatcherViewAngle(*matcher, detector->width, detector->sensors.focalLength);
}

nad_Result nad_RvMotionDetector_Gyroscope_detectImageMotion(nad_RvMotionDetector_Gyroscope* detector) {
  if (!detector->images.slots || !detector->records.slots) return NADREL_ERROR_STATE;
  NAD_TRY(completeDelayedRecord(*detector));
  nad_Mvec8Real prediction;
  NAD_TRY(predictImageMotion(*detector, prediction));

  const nad_Image& delayed = detector->images[detector->sensorLag];
  NAD_TRY(nad_Image_initSubImage(&detector->distortionFreeImage, &delayed, 0, 0, delayed.width, delayed.height));
  NAD_TRY(equalizeHistogram(detector->distortionFreeImage, detector->imageProc.pel));

  if (runsCompensator(detector->mode, detector->options)) {
    NAD_TRY(nad_RvOpenLoopCompensator_process(&detector->compensator, &detector->distortionFreeImage, &prediction));
  }
  if (detector->matchesBlocks()) NAD_TRY(matchBlocks(*detector, prediction));
  if (detector->mode == kEngineModeShiftDetector) {
    const nad_Result shifted = detectShift(*detector, prediction);
    // No texture, or a shift beyond the search: the picture says nothing, and the gyroscope's rotation stands.
    detector->imageMotionFailed = shifted == NADREL_ERROR_GENERAL || shifted == NADREL_ERROR_PARAM;
    if (!detector->imageMotionFailed) NAD_TRY(shifted);
  }

  const bool feedsZoomMatcher = detector->has(kDetectorOptionSmoothZoom) &&
                                (detector->wasOn(detector->zoomSoftgyro) || detector->frameCount == 0);
  return feedsZoomMatcher ? matchAcrossLenses(*detector, prediction) : NADREL_OK;
}

Vector3 blendRotations(const Vector3& gyroscope, const Vector3& image, int32_t reliability, bool withRoll) {
  const int32_t trust = std::clamp(reliability - kLeastUsefulReliability, 0, kReliabilityRamp);
  Vector3 blend = image + (gyroscope - image) * (1 - trust / double{kReliabilityRamp});
  if (!withRoll) blend.z = gyroscope.z;
  return blend;
}

nad_Result fuseImageMotion(Detector& detector) {
  if (detector.isSmoothZoomFrame()) {
    // A matcher that was not switched on has not seen this frame.
    const bool hasMatch = detector.wasOn(detector.zoomSoftgyro) && detector.zoomSoftgyro.runLength >= kMatcherWarmUp;
    return hasMatch ? blendMatch(detector, detector.zoomMatcher, true) : NADREL_OK;
  }
  if (detector.mode == kEngineModeShiftDetector && detector.softgyro.runLength >= kShiftDetectorWarmUp)
    return detector.imageMotionFailed ? NADREL_OK : adoptShift(detector);
  if (detector.matchesBlocks() && detector.softgyro.runLength >= kMatcherWarmUp)
    return blendMatch(detector, detector.matcher, false);
  return NADREL_OK;
}

}  // namespace nadrel
