/*
 * Estimates camera rotation and rolling-shutter distortion from images alone. For each frame,
 * process matches the reduced image, picks a matcher layer, takes the readout's distortion out of
 * the measured motion, turns the rest into a rotation and updates the distortion models. The
 * reliability of the chosen layer weights both rotation and models. Results go into rings whose
 * slot 0 is the newest frame, and getRotation and the grid operations read them by age. The
 * setters for single frames fill the record of the coming frame, so they are called before
 * process, which in turn needs init.
 */
#include "engine/detector/softgyro2_detector.h"

#include <algorithm>

#include "engine/sensor/row_motion.h"
#include "runtime/field_setter.h"
#include "runtime/math/fixed_point.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Detector = nad_RvMotionDetector_Softgyro2;

constexpr uint32_t kBufferSize = 8 << 20;
constexpr double kDefaultFrameRate = 30;
constexpr int32_t kLongMatcherWindow = 4;
constexpr int32_t kFeatureWindow = 4;
constexpr int kUnskewRounds = 8;

// Between the ends of a ramp the weight is linear. A reliability of 24 gives the rotation a weight
// of 0.5 while the model's is still 0; at 64 the rotation counts in full and the model's weight is
// 0.5.
constexpr Softgyro2Tuning kTuning = {.residualBlendFloor = 0.25,
                                     .currentBlendFloor = 0.25,
                                     .tilt = {16, 32},
                                     .roll = {16, 32},
                                     .model = {32, 96},
                                     .finestLayerAcceptance = 96};

// Needs the reduced size, so initReducer must have run. The matcher gets the focal length only
// here: a later change reaches the rotation estimate but not the matcher.
NAD_NODISCARD nad_Result initMatcher(Detector& detector) {
  nad_MvecDetectMulti2& matcher = detector.matcher;
  const ReducedSize& size = detector.reduced;
  NAD_TRY(configureMatcher(matcher,
                           {kImageOnlyAccuracies[detector.accuracy].reliabilitySensitivity, kFeatureWindow, false}));
  // There is no prediction to start from, so a search of the whole coarsest image provides one.
  NAD_TRY(nad_MvecDetectMulti2_setCoarsestMatching2Activated(&matcher, 1));
  NAD_TRY(nad_MvecDetectMulti2_setFocalLength(
      &matcher, detector.focalLength * (size.width + size.height) / (detector.width + detector.height)));
  return nad_MvecDetectMulti2_init(&matcher, size.width, size.height, kLongMatcherWindow);
}

NAD_NODISCARD nad_Result matchFrame(Detector& detector, const nad_Image* image) {
  const double preZoom = detector.current.preZoomRatio;
  const nad_Mvec8Real lensPosition = scalingMvec(preZoom, preZoom);
  NAD_TRY(nad_MvecDetectMulti2_Shrink_shrink(&detector.reducer, &detector.reducedImage, image));
  NAD_TRY(nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&detector.matcher, &kIdentityMvec));
  NAD_TRY(nad_MvecDetectMulti2_setLensPosition(&detector.matcher, &lensPosition));
  NAD_TRY(restrainMatcher(detector.matcher, detector.reduced.width * preZoom, detector.reduced.height * preZoom,
                          detector.frameCount == 0));
  return nad_MvecDetectMulti2_addImage(&detector.matcher, &detector.reducedImage);
}

/// The finest layer if it is good enough, else the most reliable: blur spoils the fine layers first.
NAD_NODISCARD nad_Result chooseLayer(Detector& detector, int32_t& reliability) {
  int32_t layerCount = 0;
  NAD_TRY(nad_MvecDetectMulti2_getNumberOfLayers(&detector.matcher, &layerCount));
  NAD_TRY(nad_MvecDetectMulti2_getReliabilityOfLayer(&detector.matcher, &reliability, 0));
  if (reliability >= detector.tuning.finestLayerAcceptance) layerCount = 1;

  int32_t best = 0;
  for (int32_t layer = 1; layer < layerCount; ++layer) {
    int32_t candidate = 0;
    NAD_TRY(nad_MvecDetectMulti2_getReliabilityOfLayer(&detector.matcher, &candidate, layer));
    // Compared before `reliability` is raised, and strictly, so the finer of two equals wins: 40,
    // 55, 55 picks layer 1 and returns 55.
    if (candidate > reliability) best = layer;
    reliability = std::max(reliability, candidate);
  }
  return nad_MvecDetectMulti2_setOutputLayer(&detector.matcher, best);
}

// Reads the layer that chooseLayer selected, so it must come after it. The motion is converted
// from the matcher's reduced pixels to the full frame's, counted from the centre, as the later
// steps expect.
NAD_NODISCARD nad_Result readMotion(Detector& detector) {
  nad_Mvec8Real matched{};
  NAD_TRY(nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&detector.matcher, &matched));
  detector.motion =
      inScaledPixels(withOrigin(withUnitCorner(matched), detector.reduced.center()), detector.reduced.ratio);
  return NADREL_OK;
}

/// The model of the frame `age` back, had it moved by `shift` per frame interval.
nad_Mvec8Real modelOfShift(const Detector& detector, int32_t age, Point2d shift) {
  // The skew, as a share of the frame interval, tells how much of the shift falls within the
  // readout: 30 pixels at a share of 0.5 become 15, spread over the frame's height.
  return readoutDistortion(shift * inFrameIntervals(detector.records[age].rollingShutterSkew, detector.frameRate),
                           detector.height);
}

/// The measured motion as a global shutter would have seen it. The distortion follows from that motion, so this
/// iterates.
NAD_NODISCARD nad_Result unskewMotion(const Detector& detector, nad_Mvec8Real& unskewed) {
  unskewed = detector.motion;
  for (int round = 0; round < kUnskewRounds; ++round) {
    // Only the translation is fed back. Each round starts again from the measured motion, so the
    // corrections do not pile up.
    const nad_Mvec8Real skew = modelOfShift(detector, 1, translationOf(unskewed));
    nad_Mvec8Real unskew{};
    NAD_TRY(nad_Mvec8Real_inv(&unskew, &skew));
    unskewed = withUnitCorner(unskew * detector.motion * skew);
  }
  return NADREL_OK;
}

// Turns the homography into an angle vector, so that tilt and roll can be scaled by their own
// weights. At a reliability of 16 or less all angles become 0, which stores no rotation; from 32
// on they count in full. The vector is kept for angularVelocityOf, the homography for getRotation
// and the models.
NAD_NODISCARD nad_Result estimateRotation(Detector& detector, int32_t reliability) {
  nad_Mvec8Real unskewed;
  NAD_TRY(unskewMotion(detector, unskewed));
  const double focalLength = detector.records[1].preZoomRatio * detector.focalLength;
  const Vector3 angles = quaternionLog(quaternionFromHomography(unskewed, focalLength));

  const double tiltWeight = detector.tuning.tilt.weightOf(reliability);
  const Vector3 trusted = {tiltWeight * angles.x, tiltWeight * angles.y,
                           detector.tuning.roll.weightOf(reliability) * angles.z};
  detector.rotationVectors[0] = trusted;
  detector.rotations[0] = withUnitCorner(homographyOf(quaternionExp(trusted), focalLength));
  return NADREL_OK;
}

/// Carries a model over one frame interval: what the measured motion makes of it beyond the rotation, less any shift
/// and change of scale. Errors would add up over the frames, so it is then drawn by `pull` towards `target`.
nad_Mvec8Real advanceModel(const nad_Mvec8Real& model, const nad_Mvec8Real& motion,
                           const nad_Mvec8Real& inverseRotation, const nad_Mvec8Real& target, double pull) {
  const nad_Mvec8Real carried = withUnitCorner(motion * model * inverseRotation);
  // Dividing by the first element removes the change of scale; elements 2 and 5 are the
  // translation. The division alters the corner too, so that is put back from `carried`.
  nad_Mvec8Real result = toMvec(divided(carried.m, carried[0]));
  result[2] = result[5] = 0;
  result[8] = carried[8];
  // A pull of 0 keeps the carried model, 1 gives the target, and 0.25 goes a quarter of the way.
  for (size_t i = 0; i < result.m.size(); ++i) result[i] += pull * (target[i] - result[i]);
  return result;
}

/// The previous frame's model is made again, now that the rotations on both sides of it are known.
NAD_NODISCARD nad_Result updateModels(Detector& detector, int32_t reliability) {
  nad_Mvec8Real undoPrevious{};
  NAD_TRY(nad_Mvec8Real_inv(&undoPrevious, &detector.rotations[1]));
  // The inverse of a shift points backwards, so subtracting it adds up the shifts on both sides of
  // the previous frame: 14 after it and 10 before it give (14 + 10) / 2 = 12.
  const Point2d meanShift = (translationOf(detector.rotations[0]) - translationOf(withUnitCorner(undoPrevious))) / 2;
  // Here `residual` still describes the frame before the previous one; previousMotion and
  // rotations[1] carry it one frame on. `distrust` is still that of the match which gave
  // previousMotion, so it must not be renewed before this step.
  detector.residual =
      advanceModel(detector.residual, detector.previousMotion, undoPrevious, modelOfShift(detector, 1, meanShift),
                   std::max(detector.tuning.residualBlendFloor, detector.distrust));
  detector.models[1] = detector.residual;
  detector.distrust = 1 - detector.tuning.model.weightOf(reliability);

  nad_Mvec8Real undoNewest{};
  NAD_TRY(nad_Mvec8Real_inv(&undoNewest, &detector.rotations[0]));
  // The newest model is provisional, as only the rotation into its frame is known. It is not
  // written to `residual`, from which the next call makes this frame's model again.
  detector.models[0] = advanceModel(detector.residual, detector.motion, undoNewest,
                                    modelOfShift(detector, 0, translationOf(detector.rotations[0])),
                                    std::max(detector.tuning.currentBlendFloor, detector.distrust));
  return NADREL_OK;
}

/// The picture's angular velocity during a frame's readout, in radians per frame interval. The model has the tilt in
/// it.
Vector3 angularVelocityOf(const Detector& detector, int32_t frame, double focalLength) {
  const double rollBefore = detector.rotationVectors[frame].z;
  // Slot frame - 1 holds the rotation out of this frame, so the mean of both is the roll around
  // its own time. The newest frame has no successor yet.
  const double roll = frame == 0 ? rollBefore : (rollBefore + detector.rotationVectors[frame - 1].z) / 2;
  const double readoutShare = inFrameIntervals(detector.records[frame].rollingShutterSkew, detector.frameRate);
  // With no readout time the scale below would divide by zero.
  if (readoutShare == 0) return {0, 0, roll};

  const nad_Mvec8Real& model = detector.models[frame];
  // Turns distortion per row back into an angle per frame interval: a height of 1000, a share of
  // 0.5 and a focal length of 1000 give a scale of 2, so a shear of 0.01 means 0.02 radians.
  const double scale = detector.height / (readoutShare * focalLength);
  return {(1 - model[4]) * scale, model[1] * scale, roll};
}

/// Maps a point of the matcher's image, of the given size, through a lens of the full frame into Q15.
NAD_NODISCARD nad_Result mapMatcherPoint(const Detector& detector, const LensMapping& lens, Point2d point,
                                         int32_t width, int32_t height, int32_t* outX, int32_t* outY) {
  // The lens works in pixels of the full frame, so the point is enlarged before it and reduced
  // after it: for a 480x270 image of a 1920x1080 frame the scale is 3000 / 750 = 4.
  const double scale = lens ? static_cast<double>(detector.width + detector.height) / (width + height) : 1;
  point = point * scale;
  NAD_TRY(lens.apply(point));
  *outX = roundToQ15(point.x / scale);
  *outY = roundToQ15(point.y / scale);
  return NADREL_OK;
}

}  // namespace

uint32_t nad_RvMotionDetector_Softgyro2_getBufferSize() { return kBufferSize; }

nad_Result nad_construct_RvMotionDetector_Softgyro2(nad_RvMotionDetector_Softgyro2* detector, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(detector, heap));
  // init leaves the frame rate and the tuning alone, so they last through a new init.
  detector->frameRate = kDefaultFrameRate;
  detector->tuning = kTuning;
  NAD_TRY(nad_construct_Image(&detector->reducedImage, heap));
  NAD_TRY(nad_construct_MvecDetectMulti2_Shrink(&detector->reducer, heap));
  return nad_construct_MvecDetectMulti2(&detector->matcher, heap);
}

nad_Result nad_destruct_RvMotionDetector_Softgyro2(nad_RvMotionDetector_Softgyro2* detector) {
  NAD_TRY(nad_destruct_Image(&detector->reducedImage));
  NAD_TRY(nad_destruct_MvecDetectMulti2_Shrink(&detector->reducer));
  NAD_TRY(nad_destruct_MvecDetectMulti2(&detector->matcher));
  detector->records.recycle(detector->heap);
  detector->models.recycle(detector->heap);
  detector->rotationVectors.recycle(detector->heap);
  detector->rotations.recycle(detector->heap);
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro2_init(nad_RvMotionDetector_Softgyro2* detector, int32_t width, int32_t height,
                                               uint32_t, uint32_t, int32_t accuracy) {
  // sensorLag serves as an index into the rings, so its range is checked before anything is
  // changed.
  if (detector->sensorLag < 0 || detector->sensorLag > Detector::kMaxSensorLag) return NADREL_ERROR_PARAM;
  // `records` is given up first and filled last, because process and getRotation take its slots as
  // the sign that init has run.
  detector->records.recycle(detector->heap);
  detector->width = width;
  detector->height = height;
  detector->accuracy = accuracy;
  NAD_TRY(initReducer(detector->reducer, detector->reduced, width, height, kImageOnlyAccuracies, accuracy));
  NAD_TRY(initLuma(detector->reducedImage, detector->reduced.width, detector->reduced.height));
  NAD_TRY(initMatcher(*detector));

  detector->motion = detector->previousMotion = detector->residual = kIdentityMvec;
  detector->current = kDefaultFrameRecord;
  detector->distrust = 0;
  detector->frameCount = 0;
  NAD_TRY(detector->models.initFilled(detector->heap, kDetectorHistory, kIdentityMvec));
  NAD_TRY(detector->rotationVectors.init(detector->heap, kDetectorHistory));
  NAD_TRY(detector->rotations.initFilled(detector->heap, kDetectorHistory, kIdentityMvec));
  return detector->records.initFilled(detector->heap, kDetectorHistory, detector->current);
}

nad_Result nad_RvMotionDetector_Softgyro2_setPel(nad_RvMotionDetector_Softgyro2* detector, nad_Pel* pool) {
  detector->pool = pool;
  NAD_TRY(nad_MvecDetectMulti2_Shrink_setPel(&detector->reducer, pool));
  return nad_MvecDetectMulti2_setPel(&detector->matcher, pool);
}

// Skew and pre-zoom ratio go into `current`, which process copies into the records; they hold for
// later frames until set again. Focal length, frame rate and buffering count exist once, so a
// change also affects how older frames are read.
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro2, setFocalLength, double, focalLength)
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro2, setRollingShutterSkew, int64_t, current.rollingShutterSkew)
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro2, setFrameRate, double, frameRate)
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro2, setPreZoomRatio, double, current.preZoomRatio)
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro2, setSensorDataBufferingNum, int32_t, sensorLag)

nad_Result nad_RvMotionDetector_Softgyro2_setLensFunctions(nad_RvMotionDetector_Softgyro2* detector,
                                                           void* undistortContext,
                                                           nad_RvMotionDetector_LensFunction undistort,
                                                           void* distortContext,
                                                           nad_RvMotionDetector_LensFunction distort) {
  detector->current.undistort = {undistortContext, undistort};
  detector->current.distort = {distortContext, distort};
  if (!undistort || !distort) return NADREL_OK;
  // The adapters are given the detector and look up `current` at each call, so a new lens needs no
  // new registration. The detector must therefore stay at its address.
  return nad_MvecDetectMulti2_setLensFunctions(&detector->matcher, detector,
                                               nad_RvMotionDetector_Softgyro2_mapPointForwardAdapter, detector,
                                               nad_RvMotionDetector_Softgyro2_mapPointInverseAdapter);
}

nad_Result nad_RvMotionDetector_Softgyro2_process(nad_RvMotionDetector_Softgyro2* detector, const nad_Image* image) {
  if (!detector->records.slots) return NADREL_ERROR_STATE;
  // A frame that the matcher refuses leaves the rings as they were: the core does not count it either.
  NAD_TRY(matchFrame(*detector, image));
  // From here on slot 0 is the frame being processed and slot 1 the one before, as the steps below
  // expect.
  detector->records.push(detector->current);
  detector->models.push(kIdentityMvec);
  detector->rotationVectors.push({});
  // Must come before readMotion, which overwrites `motion`.
  detector->previousMotion = detector->motion;
  // Until it is measured, a frame's rotation is that of the frame before.
  detector->rotations.push(detector->rotations[0]);

  int32_t reliability = 0;
  // The order is fixed: the chosen layer decides what readMotion gets, the rotation is estimated
  // from that motion, and the models need the new rotation.
  NAD_TRY(chooseLayer(*detector, reliability));
  NAD_TRY(readMotion(*detector));
  NAD_TRY(estimateRotation(*detector, reliability));
  NAD_TRY(updateModels(*detector, reliability));
  ++detector->frameCount;
  return NADREL_OK;
}

// With a lag of 2, the first two frames are answered from the identities that init put into the
// ring.
nad_Result nad_RvMotionDetector_Softgyro2_getRotation(const nad_RvMotionDetector_Softgyro2* detector,
                                                      nad_Mvec8Real* rotation) {
  if (!detector->records.slots) return NADREL_ERROR_STATE;
  // The core files the answer as the motion of the frame `sensorLag` back, whose sensor data it has.
  const int32_t frame = detector->sensorLag;
  *rotation = inReducedPixels(detector->rotations[frame], detector->records[frame].preZoomRatio);
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro2_getRotationAngle(const nad_RvMotionDetector_Softgyro2*, double* x, double* y,
                                                           double* z) {
  return writeRotationAngles(kIdentityQuaternion, x, y, z);
}

nad_Result nad_RvMotionDetector_Softgyro2_getRotationQuaternion(const nad_RvMotionDetector_Softgyro2*,
                                                                nad_Quaternion* rotation) {
  *rotation = kIdentityQuaternion;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro2_getReferenceVector(const nad_RvMotionDetector_Softgyro2*, double vector[3]) {
  std::fill_n(vector, 3, 0.0);
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro2_getFailureCode(const nad_RvMotionDetector_Softgyro2*, uint32_t* bits) {
  *bits = 0;
  return NADREL_OK;
}

// Takes the angular velocity as constant over the readout, so the angle grows with the row's time
// offset: 0.02 radians per frame interval and a quarter of an interval give 0.005, and an offset
// of 0 gives no rotation.
nad_Result nad_RvMotionDetector_Softgyro2_calcMotionFromCenter(const nad_RvMotionDetector_Softgyro2* detector,
                                                               int64_t rowOffset, int32_t frame,
                                                               nad_Mvec8Real* rotation, nad_Mvec8Real* ois,
                                                               double* shiftX, double* shiftY) {
  NAD_TRY(checkFrame(detector->records, frame));
  const double focalLength = detector->records[frame].preZoomRatio * detector->focalLength;
  const Vector3 angles =
      angularVelocityOf(*detector, frame, focalLength) * inFrameIntervals(rowOffset, detector->frameRate);
  return RowMotion{homographyOf(quaternionExp(angles), focalLength)}.writeTo(rotation, ois, shiftX, shiftY);
}

nad_Result nad_RvMotionDetector_Softgyro2_removeRollingShutterDistortion(nad_RvMotionDetector_Softgyro2* detector,
                                                                         nad_Renderer2_Params* grid, int32_t frame) {
  return correctGrid(kRemoval, *detector, grid, frame, nad_RvMotionDetector_Softgyro2_rowMotion, frame);
}

nad_Result nad_RvMotionDetector_Softgyro2_fabricateRollingShutterDistortion(nad_RvMotionDetector_Softgyro2* detector,
                                                                            nad_Renderer2_Params* grid, int32_t frame) {
  // With a lag of 3, frame 5 takes its rows' motion from slot 2. A frame below the lag gives a
  // negative index, which is left to checkFrame in calcMotionFromCenter.
  return correctGrid(kFabrication, *detector, grid, frame, nad_RvMotionDetector_Softgyro2_rowMotion,
                     wrappingSub(frame, detector->sensorLag));
}

nad_Result nad_RvMotionDetector_Softgyro2_rowMotion(void* context, int64_t rowOffset, nad_Mvec8Real* rotation,
                                                    nad_Mvec8Real* ois, double* shiftX, double* shiftY) {
  const auto [detector, frame] = *static_cast<const RowContext<Detector>*>(context);
  return nad_RvMotionDetector_Softgyro2_calcMotionFromCenter(detector, rowOffset, frame, rotation, ois, shiftX, shiftY);
}

nad_Result nad_RvMotionDetector_Softgyro2_mapPointForwardAdapter(void* context, int32_t* outX, int32_t* outY,
                                                                 int32_t* outZ, int32_t x, int32_t y, int32_t width,
                                                                 int32_t height) {
  const auto& detector = *static_cast<const Detector*>(context);
  // Q15 counts in steps of 1 / 32768, so 65536 is pixel 2. The answer is given with a z of one,
  // the form that the inverse adapter divides out again.
  const Point2d point = Point2d{static_cast<double>(x), static_cast<double>(y)} / kQ15One;
  NAD_TRY(mapMatcherPoint(detector, detector.current.distort, point, width, height, outX, outY));
  *outZ = kQ15One;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro2_mapPointInverseAdapter(void* context, int32_t* outX, int32_t* outY, int32_t x,
                                                                 int32_t y, int32_t z, int32_t width, int32_t height) {
  const auto& detector = *static_cast<const Detector*>(context);
  // x, y and z share the Q15 scale, so the division cancels it and leaves plain pixels.
  const Point2d point = Point2d{static_cast<double>(x), static_cast<double>(y)} / z;
  return mapMatcherPoint(detector, detector.current.undistort, point, width, height, outX, outY);
}

}  // namespace nadrel
