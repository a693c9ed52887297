/*
 * Finds the camera's rotation between frames from the pictures alone, matching each frame twice.
 * process shrinks the new frame into a ring and matcher 0 compares it as it comes; the rotation
 * found lets matcher 1 compare the frame before it with its rows corrected. What that second match
 * shows beyond a rotation becomes the frame's residual, which rowMotion combines with the
 * interpolated rotation to correct a caller's grid. Index 0 in the rings is the newest frame, so
 * process advances them before matching. The buffering count, pool and focal length must be set
 * before init, which uses them.
 */
#include "engine/detector/softgyro_detector.h"

#include <algorithm>

#include "engine/detector/engine_mode.h"
#include "engine/sensor/row_motion.h"
#include "runtime/field_setter.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Detector = nad_RvMotionDetector_Softgyro;

/// Room for the rings and the heap's own headers.
constexpr uint32_t kRingBytes = 155'072;
constexpr int32_t kFeatureWindow = 3;
constexpr int32_t kCellsAlongLongerSide = 20;
/// What is left of a residual after each frame: of its shift, and of the rest of its difference from the identity.
constexpr double kShiftDamping = 0.9375;
// Each residual is built from that of the frame before, so without damping small errors would pile
// up. A steady error of 1 pixel per frame settles at 0.9375 / (1 - 0.9375) = 15 pixels of shift,
// and a steady error in shape at about its own size, 0.5 / (1 - 0.5) = 1.
constexpr double kShapeDamping = 0.5;

NAD_NODISCARD nad_Result initMatcher(Detector& detector, int32_t index) {
  nad_MvecDetectMulti2& matcher = detector.matchers[index];
  const ReducedSize& size = detector.reduced;
  NAD_TRY(configureMatcher(matcher,
                           {kImageOnlyAccuracies[detector.accuracy].reliabilitySensitivity, kFeatureWindow, true}));
  NAD_TRY(setMatcherViewAngle(matcher, detector.width, detector.focalLength));
  // The first matcher starts from nothing and searches widely. The next starts from its result and needs no pyramid.
  NAD_TRY(index == 0 ? nad_MvecDetectMulti2_setCoarsestMatchingActivated(&matcher, 1)
                     : nad_MvecDetectMulti2_setCoarsestPixsNum(&matcher, size.width * size.height));
  NAD_TRY(nad_MvecDetectMulti2_init(&matcher, size.width, size.height, kMatcherWindow));
  return detector.rotationVectors[index].init(detector.heap, kDetectorHistory);
}

NAD_NODISCARD nad_Result initGrid(Detector& detector) {
  const int32_t cellSize =
      roundUp(kImageOnlyAccuracies[detector.accuracy].longerSide / kCellsAlongLongerSide, kMinGridCellSize);
  // Both sides are made even, so 161 by 91 is drawn as 160 by 90; the pixels left over keep what
  // correctImage copied.
  const nad_Rect area = {0, 0, roundDown(detector.reduced.width, 2), roundDown(detector.reduced.height, 2)};
  return nad_Renderer2_Params_initWithGridSize(&detector.grid, &area, cellSize, cellSize);
}

/// The records come last: they mark the detector as ready.
NAD_NODISCARD nad_Result initRings(Detector& detector) {
  NAD_TRY(initImageRing(detector.images, detector.heap, detector.sensorLag + 2, detector.reduced));
  // Indices 0 to sensorLag must exist, since getRotation reads at sensorLag: a lag of 3 needs 4
  // slots. The identity fill is what it reads until measured rotations arrive there.
  NAD_TRY(detector.rotations.initFilled(detector.heap, detector.sensorLag + 1, kIdentityMvec));
  NAD_TRY(detector.residuals.initFilled(detector.heap, kDetectorHistory, kIdentityMvec));
  return detector.records.initFilled(detector.heap, kDetectorHistory, detector.current);
}

/// The rotation `rowOffset` after the exposure centre of a frame, on the parabola through the poses of that frame and
/// its neighbours. `vectors[age]` leads from that frame to the next.
nad_Mvec8Real interpolateRotation(const Detector& detector, const Ring<Vector3>& vectors, int32_t age,
                                  int64_t rowOffset) {
  // With time 0 at this frame, the parabola passes through 0, through vectors[age] at time 1 and
  // through -vectors[age + 1] at time -1. At time 0.5 the weights are 0.375 and 0.125, so two
  // equal vectors v give v / 2, a constant speed.
  const double time = inFrameIntervals(rowOffset, detector.frameRate);
  const Vector3 angles = vectors[age] * (time * (time + 1) / 2) + vectors[age + 1] * (time * (1 - time) / 2);
  return homographyOf(quaternionExp(angles), detector.focalLength);
}

/// Draws the image of the matcher's frame without the distortion that is known by now.
NAD_NODISCARD nad_Result correctImage(Detector& detector, int32_t index) {
  const FrameRecord& record = detector.records[index];
  const ReducedSize& size = detector.reduced;
  const double zoom = record.preZoomRatio;
  // The row motion is undone on the picture without its pre-zoom, so the zoom is taken out first
  // and put back after, both about the centre. With no row motion and no lens distortion the
  // scalings cancel and only the shift stays: a hallShift of 8 at ratio 4 is 2 reduced pixels.
  const nad_Mvec8Real unzoom = withOrigin(scalingMvec(1 / zoom, 1 / zoom), -size.center());
  const nad_Mvec8Real rezoom =
      translationMvec(-record.hallShift / size.ratio) * withOrigin(scalingMvec(zoom, zoom), -size.center());

  RowContext<Detector> context = {&detector, index};
  NAD_TRY(nad_Renderer2_Params_setMvec8Real(&detector.grid, &unzoom));
  NAD_TRY(nad_RvSensorManager_Renderer2_Params_removeRollingShutterDistortion(
      &detector.grid, detector.pool, size.width, size.height, record.readoutTime(), &context,
      nad_RvMotionDetector_Softgyro_rowMotionConstantVelocity, &detector,
      nad_RvMotionDetector_Softgyro_mapPointAdapter));
  NAD_TRY(nad_Renderer2_Params_operateMvec8Real(&detector.grid, &rezoom));

  // Cells that leave the image are not drawn, and keep its pixels.
  NAD_TRY(nad_Image_copy(&detector.correctedImage, &detector.images[index]));
  return nad_Renderer2_render(&detector.renderer, &detector.correctedImage, &detector.images[index], &detector.grid);
}

/// A matcher's newest motion in pixels of the full frame, measured from `origin` of the reduced one.
NAD_NODISCARD nad_Result readMotion(const Detector& detector, int32_t index, Point2d origin, nad_Mvec8Real& motion) {
  NAD_TRY(nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&detector.matchers[index], &motion));
  motion = inScaledPixels(withOrigin(motion, origin), detector.reduced.ratio);
  return NADREL_OK;
}

// A reliability below 1 counts as no rotation instead of a failure. Its zero vector is still
// pushed, because the ring's index has to remain in step with the frame's age; a skipped push
// would pair later rows with the wrong frames.
NAD_NODISCARD nad_Result measureRotation(Detector& detector, int32_t index) {
  int32_t reliability = 0;
  NAD_TRY(nad_MvecDetectMulti2_addImage(&detector.matchers[index], &detector.correctedImage));
  NAD_TRY(nad_MvecDetectMulti2_getReliability(&detector.matchers[index], &reliability));

  nad_Quaternion rotation = kIdentityQuaternion;
  if (reliability >= 1) {
    nad_Mvec8Real motion{};
    NAD_TRY(readMotion(detector, index, detector.reduced.center() - Point2d{0.5, 0.5}, motion));
    rotation = quaternionFromHomography(motion, detector.focalLength);
  }
  detector.lastRotation = homographyOf(rotation, detector.focalLength);
  detector.rotationVectors[index].push(quaternionLog(rotation));
  return NADREL_OK;
}

/// The next matcher's pair of frames is the one that this matcher saw a frame ago.
NAD_NODISCARD nad_Result seedNextMatcher(Detector& detector, int32_t index) {
  nad_Mvec8Real earlier{};
  NAD_TRY(nad_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(&detector.matchers[index], &earlier, 1));
  // Only the rotation part of the earlier motion is passed on, in the matcher's own reduced
  // pixels: a focal length of 3000 at ratio 4 becomes 750.
  const nad_Mvec8Real seed =
      nearestRotation(earlier, detector.reduced.center(), detector.focalLength / detector.reduced.ratio);
  return nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&detector.matchers[index + 1], &seed);
}

/// What the last matcher saw beyond a rotation is distortion that its frame still has.
NAD_NODISCARD nad_Result updateResidual(Detector& detector) {
  const int32_t last = detector.matcherCount - 1;
  nad_Mvec8Real motion{};
  NAD_TRY(readMotion(detector, last, detector.reduced.center(), motion));
  nad_Mvec8Real undoRotation{};
  NAD_TRY(nad_Mvec8Real_inv(&undoRotation, &detector.lastRotation));

  // Read from right to left: undo the rotation, apply the older frame's residual, then the
  // measured motion. If that residual is the identity and the motion a pure rotation, the product
  // is the identity again. A homography is defined only up to a factor, so element 8 is divided
  // out before comparing with the identity.
  const nad_Mvec8Real carried = motion * detector.residuals[last + 1] * undoRotation;
  const Matrix3 normalized = divided(carried.m, carried[8]);
  nad_Mvec8Real& residual = detector.residuals[last];
  for (size_t i = 0; i < normalized.size(); ++i) {
    // Elements 2 and 5 are the shifts in x and y. A shift of 1.6 is stored as 1.5 and a shape term
    // of 0.02 as 0.01, while element 8 stays 1.
    const bool isShift = i == 2 || i == 5;
    residual[i] =
        kIdentityMatrix3[i] + (normalized[i] - kIdentityMatrix3[i]) * (isShift ? kShiftDamping : kShapeDamping);
  }
  return NADREL_OK;
}

}  // namespace

uint32_t nad_RvMotionDetector_Softgyro_getBufferSize(int32_t width, int32_t height, uint32_t, uint32_t,
                                                     int32_t accuracy) {
  const std::optional<ReducedSize> size = reducedSizeOf(width, height, kImageOnlyAccuracies, accuracy);
  if (!size) return kInvalidBufferSize;
  // Sized for the largest lag, because the buffering count is no argument here: 4 + 2 ring images
  // and the corrected image make 7.
  constexpr int32_t kImages = Detector::kMaxSensorLag + 3;
  return nad_Renderer2_Params_getBufferSize() + nad_MvecDetectMulti2_Shrink_getBufferSize(width, height, size->ratio) +
         Detector::kMatchers * matcherBytes(*size) + kImages * lumaBytes(size->width, size->height) + kRingBytes;
}

nad_Result nad_construct_RvMotionDetector_Softgyro(nad_RvMotionDetector_Softgyro* detector, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(detector, heap));
  detector->mode = kEngineModeSoftgyro;
  detector->matcherCount = Detector::kMatchers;
  NAD_TRY(nad_construct_Renderer2(&detector->renderer, heap));
  NAD_TRY(nad_construct_Renderer2_Params(&detector->grid, heap));
  NAD_TRY(nad_construct_MvecDetectMulti2_Shrink(&detector->reducer, heap));
  for (nad_MvecDetectMulti2& matcher : detector->matchers) NAD_TRY(nad_construct_MvecDetectMulti2(&matcher, heap));
  return nad_construct_Image(&detector->correctedImage, heap);
}

nad_Result nad_destruct_RvMotionDetector_Softgyro(nad_RvMotionDetector_Softgyro* detector) {
  NAD_TRY(recycleImageRing(detector->images, detector->heap));
  NAD_TRY(nad_destruct_Renderer2(&detector->renderer));
  NAD_TRY(nad_destruct_Renderer2_Params(&detector->grid));
  NAD_TRY(nad_destruct_MvecDetectMulti2_Shrink(&detector->reducer));
  NAD_TRY(nad_destruct_Image(&detector->correctedImage));
  for (nad_MvecDetectMulti2& matcher : detector->matchers) NAD_TRY(nad_destruct_MvecDetectMulti2(&matcher));
  for (Ring<Vector3>& vectors : detector->rotationVectors) vectors.recycle(detector->heap);
  detector->rotations.recycle(detector->heap);
  detector->residuals.recycle(detector->heap);
  detector->records.recycle(detector->heap);
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_init(nad_RvMotionDetector_Softgyro* detector, int32_t width, int32_t height,
                                              uint32_t mode, uint32_t, int32_t accuracy) {
  // initRings sizes the rings by the lag, and process stores the last matcher's rotation at index
  // 1, so a lag of 0 would leave it no slot.
  if (detector->sensorLag < 1 || detector->matcherCount > Detector::kMatchers) return NADREL_ERROR_STATE;
  // Recycled first and filled last: if a step in between fails, records has no slots, and process
  // and getRotation return NADREL_ERROR_STATE instead of working on half-built state.
  detector->records.recycle(detector->heap);
  detector->width = width;
  detector->height = height;
  detector->mode = mode;
  detector->accuracy = accuracy;
  detector->current = kDefaultFrameRecord;
  detector->frameCount = 0;

  NAD_TRY(nad_Renderer2_initWithPel(&detector->renderer, detector->pool));
  // Has to precede the matchers, the grid and the corrected image, which all take their size from
  // detector.reduced.
  NAD_TRY(initReducer(detector->reducer, detector->reduced, width, height, kImageOnlyAccuracies, accuracy));
  for (int32_t index = 0; index < detector->matcherCount; ++index) NAD_TRY(initMatcher(*detector, index));
  NAD_TRY(initGrid(*detector));
  NAD_TRY(initLuma(detector->correctedImage, detector->reduced.width, detector->reduced.height));
  return initRings(*detector);
}

// The renderer takes the pool in init and correctImage hands it to each grid correction, so only
// the matchers and the reducer are told here.
nad_Result nad_RvMotionDetector_Softgyro_setPel(nad_RvMotionDetector_Softgyro* detector, nad_Pel* pool) {
  detector->pool = pool;
  for (nad_MvecDetectMulti2& matcher : detector->matchers) NAD_TRY(nad_MvecDetectMulti2_setPel(&matcher, pool));
  return nad_MvecDetectMulti2_Shrink_setPel(&detector->reducer, pool);
}

// Focal length and frame rate are read at each interpolation, so a change also affects the rows of
// frames already held. The skew goes into current and applies from the next processed frame on.
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro, setFocalLength, double, focalLength)
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro, setRollingShutterSkew, int64_t, current.rollingShutterSkew)
NAD_FIELD_SETTER(nad_RvMotionDetector_Softgyro, setFrameRate, double, frameRate)

nad_Result nad_RvMotionDetector_Softgyro_setLensFunctions(nad_RvMotionDetector_Softgyro* detector,
                                                          void* undistortContext,
                                                          nad_RvMotionDetector_LensFunction undistort,
                                                          void* distortContext,
                                                          nad_RvMotionDetector_LensFunction distort) {
  detector->current.undistort = {undistortContext, undistort};
  detector->current.distort = {distortContext, distort};
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_setSensorDataBufferingNum(nad_RvMotionDetector_Softgyro* detector,
                                                                   int32_t frames) {
  if (frames < 1 || frames > Detector::kMaxSensorLag) return NADREL_ERROR_PARAM;
  detector->sensorLag = frames;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_process(nad_RvMotionDetector_Softgyro* detector, const nad_Image* image) {
  if (!detector->records.slots) return NADREL_ERROR_STATE;
  // The new frame becomes index 0 in these rings and in images before any matching, so an index
  // means the same frame in each. Its rotation and residual are placeholders until the next call,
  // when the frame is at index 1 and the last matcher reaches it.
  detector->rotations.push(kIdentityMvec);
  detector->residuals.push(kIdentityMvec);
  detector->records.push(detector->current);
  NAD_TRY(nad_MvecDetectMulti2_Shrink_shrink(&detector->reducer, &detector->images.advance(), image));

  // Matcher i needs a frame i back, so the first call runs only matcher 0. The order matters:
  // matcher 1 corrects its rows with the vector that matcher 0 has just pushed, and starts from
  // its seed.
  for (int32_t index = 0; index < detector->matcherCount && index <= detector->frameCount; ++index) {
    NAD_TRY(correctImage(*detector, index));
    NAD_TRY(measureRotation(*detector, index));
    if (index + 1 < detector->matcherCount) NAD_TRY(seedNextMatcher(*detector, index));
  }
  // This is index 1 with two matchers. With a lag of 1 getRotation returns the value at once; with
  // a lag of 3 it does so two calls later.
  detector->rotations[detector->matcherCount - 1] = detector->lastRotation;
  NAD_TRY(updateResidual(*detector));
  ++detector->frameCount;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_getRotation(const nad_RvMotionDetector_Softgyro* detector,
                                                     nad_Mvec8Real* rotation) {
  if (!detector->records.slots) return NADREL_ERROR_STATE;
  *rotation = detector->rotations[detector->sensorLag];
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_getRotationQuaternion(const nad_RvMotionDetector_Softgyro* detector,
                                                               nad_Quaternion* rotation) {
  nad_Mvec8Real homography;
  NAD_TRY(nad_RvMotionDetector_Softgyro_getRotation(detector, &homography));
  return nad_RvMotionDetector_Softgyro_mvecToQuaternion(rotation, &homography, detector->focalLength);
}

nad_Result nad_RvMotionDetector_Softgyro_getRotationAngle(const nad_RvMotionDetector_Softgyro* detector, double* x,
                                                          double* y, double* z) {
  nad_Quaternion rotation;
  NAD_TRY(nad_RvMotionDetector_Softgyro_getRotationQuaternion(detector, &rotation));
  return writeRotationAngles(rotation, x, y, z);
}

nad_Result nad_RvMotionDetector_Softgyro_getReferenceVector(const nad_RvMotionDetector_Softgyro*, double vector[3]) {
  std::fill_n(vector, 3, 0.0);
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_getFailureCode(const nad_RvMotionDetector_Softgyro*, uint32_t* bits) {
  *bits = 0;
  return NADREL_OK;
}

// Frame 2 uses vectors[1], which leads to the next frame, and vectors[2], which leads to it from
// the one before. They are the first matcher's, because the second's newest vector ends at frame 1
// and would leave that frame without a way onward. A negative frame is checked as frame 0 and has
// no motion.
nad_Result nad_RvMotionDetector_Softgyro_calcMotionFromCenter(const nad_RvMotionDetector_Softgyro* detector,
                                                              int64_t rowOffset, int32_t frame, nad_Mvec8Real* rotation,
                                                              nad_Mvec8Real* ois, double* shiftX, double* shiftY) {
  NAD_TRY(checkFrame(detector->records, std::max(frame, 0)));
  RowMotion motion;
  if (frame >= 1) motion.rotation = interpolateRotation(*detector, detector->rotationVectors[0], frame - 1, rowOffset);
  return motion.writeTo(rotation, ois, shiftX, shiftY);
}

nad_Result nad_RvMotionDetector_Softgyro_removeRollingShutterDistortion(nad_RvMotionDetector_Softgyro* detector,
                                                                        nad_Renderer2_Params* grid, int32_t frame) {
  return correctGrid(kRemoval, *detector, grid, frame, nad_RvMotionDetector_Softgyro_rowMotion, frame);
}

// Frame 3 with a count of 2 takes the motion of frame 1. Frame 1 would give -1, which
// calcMotionFromCenter treats as no motion and rowMotion pairs with the newest frame's residual.
nad_Result nad_RvMotionDetector_Softgyro_fabricateRollingShutterDistortion(nad_RvMotionDetector_Softgyro* detector,
                                                                           nad_Renderer2_Params* grid, int32_t frame) {
  return correctGrid(kFabrication, *detector, grid, frame, nad_RvMotionDetector_Softgyro_rowMotion,
                     wrappingSub(frame, detector->sensorLag));
}

nad_Result nad_RvMotionDetector_Softgyro_rowMotion(void* context, int64_t rowOffset, nad_Mvec8Real* rotation,
                                                   nad_Mvec8Real* ois, double* shiftX, double* shiftY) {
  const auto [detector, frame] = *static_cast<const RowContext<Detector>*>(context);
  NAD_TRY(
      nad_RvMotionDetector_Softgyro_calcMotionFromCenter(detector, rowOffset, frame, rotation, ois, shiftX, shiftY));
  *rotation = detector->residuals[std::max(frame, 0)] * *rotation;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_rowMotionConstantVelocity(void* context, int64_t rowOffset,
                                                                   nad_Mvec8Real* rotation, nad_Mvec8Real* ois,
                                                                   double* shiftX, double* shiftY) {
  const auto [detector, index] = *static_cast<const RowContext<Detector>*>(context);
  if (index > detector->matcherCount) return NADREL_ERROR_PARAM;
  RowMotion motion;
  // Matcher i's frame lies i back, and the newest vector of matcher i - 1 leads from it to the
  // frame after. Matcher 0 has no matcher before it, so its rows are left without motion.
  if (index >= 1) {
    motion.rotation = inReducedPixels(
        interpolateRotation(*detector, detector->rotationVectors[index - 1], 0, rowOffset), detector->reduced.ratio);
  }
  return motion.writeTo(rotation, ois, shiftX, shiftY);
}

nad_Result nad_RvMotionDetector_Softgyro_mapPointAdapter(void* context, double* outX, double* outY, double x,
                                                         double y) {
  const auto& detector = *static_cast<const Detector*>(context);
  const LensMapping& lens = detector.records[detector.sensorLag].distort;
  // The lens function works in full-frame pixels: at ratio 4 the point (10, 5) is looked up as
  // (40, 20) and the answer divided by 4. Without a lens the scale is 1, so scaling adds no
  // rounding.
  const double scale = lens ? detector.reduced.ratio : 1;
  Point2d point = Point2d{x, y} * scale;
  NAD_TRY(lens.apply(point));
  *outX = point.x / scale;
  *outY = point.y / scale;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Softgyro_mvecToQuaternion(nad_Quaternion* rotation, const nad_Mvec8Real* homography,
                                                          double focalLength) {
  *rotation = quaternionFromHomography(*homography, focalLength);
  return NADREL_OK;
}

}  // namespace nadrel
