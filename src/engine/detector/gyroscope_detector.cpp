/*
 * Measures the camera's rotation from motion sensors, refined by images where the mode or the
 * options ask for it. Setters gather a frame's settings in `current`; process() copies them into
 * the history, where 0 is the newest frame, and then measures the frame sensorLag places back,
 * whose samples have had time to arrive. The result stays in frameRotation for the getters, while
 * the grid operations ask for single rows of older frames. The lag has to be set before init(),
 * which sizes the rings by it, and a frame's settings before its process().
 */
#include "engine/detector/gyroscope_detector.h"

#include "engine/detector/gyroscope_image_stage.h"
#include "engine/sensor/row_motion.h"
#include "runtime/field_setter.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Detector = nad_RvMotionDetector_Gyroscope;

/// Room for the rings and the heap's own headers: with the sensors alone, with the compensator, and with any matching.
constexpr uint32_t kSensorOnlyBytes = 151'208;
constexpr uint32_t kCompensatingBytes = 167'912;
constexpr uint32_t kMatchingBytes = 209'000;

constexpr uint32_t kAllOptions = kDetectorOptionSmoothZoom | kDetectorOptionOpenLoop;
/// After a pause in the images, the shift detector renews its key frame this many times.
constexpr int32_t kRenewalsAfterPause = 4;
constexpr RotationOverride kNoOverride = {0, kIdentityMvec};

// getBufferSize(), init() and process() all decide by this one test. If they disagreed, process()
// could feed an image stage that init() had not set up or that the buffer has no room for. Option
// bits outside kAllOptions do not count.
bool usesImages(uint32_t mode, uint32_t options) {
  return mode != kEngineModeGyroscope || (options & kAllOptions) != 0;
}

NAD_NODISCARD nad_Result initSwitch(const Detector& detector, DelayedSwitch& delayed, bool isOn) {
  delayed.isOn = isOn;
  // A new detector counts as warmed up, so process() does not refuse a smooth zoom frame merely
  // for being early. The history needs two entries more than the lag because recordFrame()
  // compares the marks at sensorLag and sensorLag + 1.
  delayed.runLength = kMatcherWarmUp;
  return delayed.history.initFilled(detector.heap, detector.sensorLag + 2, delayed.isOn);
}

/// The records come last: they mark the detector as ready.
NAD_NODISCARD nad_Result initRings(Detector& detector) {
  NAD_TRY(detector.timestamps.init(detector.heap, detector.sensorLag + 2));
  NAD_TRY(initSwitch(detector, detector.softgyro, detector.mode != kEngineModeGyroscope));
  NAD_TRY(initSwitch(detector, detector.zoomSoftgyro, false));
  NAD_TRY(detector.smoothZoomFrames.init(detector.heap, detector.sensorLag + 2));
  NAD_TRY(detector.overrides.initFilled(detector.heap, kDetectorHistory, kNoOverride));
  return detector.records.initFilled(detector.heap, kDetectorHistory, detector.current);
}

void recordFrame(Detector& detector, int64_t timestamp) {
  // The record is a copy of the current settings, so a setter called later affects the next frame
  // and not this one. The rings are pushed together, which lets one index mean the same frame in
  // each of them during process().
  detector.records.push(detector.current);
  detector.overrides.push(kNoOverride);
  detector.timestamps.push(timestamp);
  for (DelayedSwitch* delayed : {&detector.softgyro, &detector.zoomSoftgyro}) {
    delayed->history.push(delayed->isOn);
    // The run restarts when the frame about to be measured has another mark than the one before
    // it. process() adds to the run at its end, so the first frame after a switch is measured with
    // a length of 0 and the next with 1.
    if (delayed->history[detector.sensorLag] != delayed->history[detector.sensorLag + 1]) delayed->runLength = 0;
  }
}

NAD_NODISCARD nad_Result takeInImage(Detector& detector, const nad_Image* image) {
  // The ring moves before any check can return, so that its entries stay in step with the records
  // even for a frame without a usable image.
  nad_Image& reduced = detector.images.advance();
  // While nobody needs the picture, the image is not looked at and may be null.
  if (!detector.softgyro.isOn && !detector.zoomSoftgyro.isOn && !detector.has(kDetectorOptionOpenLoop))
    return NADREL_OK;
  if (!image) return NADREL_ERROR_PARAM;

  // Two kinds of image go through the reducer: those of full size and those in PD10. Another image
  // must already have the reduced size, and its luma is copied as it is.
  const bool hasFullSize = image->width == detector.width && image->height == detector.height;
  if (hasFullSize || image->format == NADREL_IMAGE_FORMAT_PD10)
    return nad_MvecDetectMulti2_Shrink_shrink(&detector.reducer, &reduced, image);
  if (!haveSameSize(*image, reduced)) return NADREL_ERROR_PARAM;

  // Only the luma, or the ring's image would take on the frame's format.
  nad_Image luma{};
  NAD_TRY(nad_Image_initSubImageY(&luma, image, 0, 0, image->width, image->height));
  return luma.format == kFormatUint8 ? nad_Image_copy(&reduced, &luma) : NADREL_ERROR_UNSUPPORTED;
}

/// Writes only a change, so that the workers of a grid operation, whose frame is selected beforehand, merely read.
NAD_NODISCARD nad_Result selectSensorsOf(Detector& detector, const FrameRecord& record) {
  // The sensor manager holds one hall sensor id and one skew at a time, while the records hold
  // their own for each frame. This therefore has to run before the manager is asked about a frame.
  nad_RvSensorManager& sensors = detector.sensors;
  if (sensors.hallId != record.hallId) NAD_TRY(nad_RvSensorManager_setHallSensorId(&sensors, record.hallId));
  if (sensors.rollingShutterSkew == record.rollingShutterSkew) return NADREL_OK;
  return nad_RvSensorManager_setRollingShutterSkew(&sensors, record.rollingShutterSkew);
}

NAD_NODISCARD nad_Result selectMeasuredFrame(Detector& detector, int32_t frame) {
  NAD_TRY(checkFrame(detector.records, frame));
  // Frames newer than the lag have no measured motion yet: with a lag of 2, frames 0 and 1 are
  // refused and 2 to 64 accepted. checkFrame() comes first because the record is read by this
  // index.
  return frame < detector.sensorLag ? NADREL_ERROR_PARAM : selectSensorsOf(detector, detector.records[frame]);
}

NAD_NODISCARD nad_Result measureDelayedFrame(Detector& detector) {
  nad_RvSensorManager& sensors = detector.sensors;
  // Copied before nad_RvSensorManager_process() runs and put into failureBits after it, so the
  // bits reach the owner whatever that call does to either field.
  const uint32_t sampleFailures = sensors.sampleFailures;
  NAD_TRY(selectSensorsOf(detector, detector.delayedRecord()));
  NAD_TRY(nad_RvSensorManager_process(&sensors, detector.timestamps[detector.sensorLag]));
  // The owner asks once per frame, after this, and would never hear of the samples' faults.
  sensors.failureBits |= sampleFailures;
  NAD_TRY(nad_RvSensorManager_getRotation(&sensors, &detector.frameRotation));

  // With the open-loop option alone, the image motion is detected but fuseImageMotion() is not
  // called.
  const bool isRefined = detector.wasOn(detector.softgyro) || detector.wasOn(detector.zoomSoftgyro);
  if (isRefined || detector.has(kDetectorOptionOpenLoop))
    NAD_TRY(nad_RvMotionDetector_Gyroscope_detectImageMotion(&detector));
  return isRefined ? fuseImageMotion(detector) : NADREL_OK;
}

/// Whether the rows of the sensor manager's `frame` follow the owner's rotations instead of the gyroscope.
bool isOverridden(const Detector& detector, int32_t frame) {
  // Both entries must be set because the row motion averages the shifts of this frame and the next
  // newer one; frame 0 has no newer one, and the first test keeps the index from becoming -1. The
  // index counts from the newest measured frame, since overrideRotation() marks entry 0 after the
  // process() call that measured it.
  return frame >= 1 && detector.overrides[frame].isSet && detector.overrides[frame - 1].isSet;
}

/// The RowMotionsFunction of a frame whose sensors are selected. Its context counts frames as the detector does.
NAD_NODISCARD nad_Result measureRows(void* context, RowQueries rows) {
  const auto [detector, frame] = *static_cast<const RowContext<Detector>*>(context);
  // The sensor manager counts from the newest measured frame: with a lag of 2, the detector's
  // frame 5 is its frame 3.
  NAD_TRY(findRowMotions(detector->sensors, frame - detector->sensorLag, rows));
  const double lensZoom = detector->records[frame].lensZoomRatio;
  for (RowQuery& row : rows) row.motion.shift = row.motion.shift / lensZoom;
  return NADREL_OK;
}

// The translation can be read straight from the elements only once the last one is 1. A map that
// cannot be brought to that form counts as no shift.
Point2d shiftOf(const RotationOverride& entry) { return translationOf(withUnitCorner(entry.motion)); }

}  // namespace

uint32_t nad_RvMotionDetector_Gyroscope_getBufferSize(int32_t width, int32_t height, uint32_t mode, uint32_t options,
                                                      uint32_t accuracy) {
  const std::optional<ReducedSize> size = reducedSizeOf(width, height, kGyroscopeAccuracies, accuracy);
  if (!size) return kInvalidBufferSize;
  if (!usesImages(mode, options)) return nad_RvSensorManager_getBufferSize() + kSensorOnlyBytes;

  const bool matches = mode != kEngineModeGyroscope || (options & kDetectorOptionSmoothZoom) != 0;
  // The images are counted for the largest lag allowed, because the size is asked for without a
  // detector and the real lag is not known here.
  return nad_RvSensorManager_getBufferSize() + nad_MvecDetectMulti2_Shrink_getBufferSize(width, height, size->ratio) +
         (Detector::kMaxSensorLag + 1) * lumaBytes(size->width, size->height) + measurementBytes(*size, mode, options) +
         (matches ? kMatchingBytes : kCompensatingBytes);
}

nad_Result nad_construct_RvMotionDetector_Gyroscope(nad_RvMotionDetector_Gyroscope* detector, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(detector, heap));
  // The defaults are zoom ratios of 1 and identity maps, so a frame recorded before any setter is
  // called still has usable values.
  detector->current = kDefaultFrameRecord;
  NAD_TRY(nad_construct_ImageProc2(&detector->imageProc, heap));
  NAD_TRY(nad_construct_RvSensorManager(&detector->sensors, heap));
  NAD_TRY(nad_construct_MvecDetectMulti2(&detector->matcher, heap));
  NAD_TRY(nad_construct_MvecDetectMulti2(&detector->zoomMatcher, heap));
  NAD_TRY(nad_construct_MvecDetectMulti2_Shrink(&detector->reducer, heap));
  NAD_TRY(nad_construct_RvShiftDetector(&detector->shiftDetector, heap));
  NAD_TRY(nad_construct_RvOpenLoopCompensator(&detector->compensator, heap));
  return nad_construct_Image(&detector->distortionFreeImage, heap);
}

nad_Result nad_destruct_RvMotionDetector_Gyroscope(nad_RvMotionDetector_Gyroscope* detector) {
  NAD_TRY(recycleImageRing(detector->images, detector->heap));
  NAD_TRY(nad_destruct_ImageProc2(&detector->imageProc));
  NAD_TRY(nad_destruct_RvSensorManager(&detector->sensors));
  NAD_TRY(nad_destruct_MvecDetectMulti2(&detector->matcher));
  NAD_TRY(nad_destruct_MvecDetectMulti2(&detector->zoomMatcher));
  NAD_TRY(nad_destruct_MvecDetectMulti2_Shrink(&detector->reducer));
  NAD_TRY(nad_destruct_RvShiftDetector(&detector->shiftDetector));
  NAD_TRY(nad_destruct_RvOpenLoopCompensator(&detector->compensator));
  NAD_TRY(nad_destruct_Image(&detector->distortionFreeImage));
  detector->timestamps.recycle(detector->heap);
  detector->records.recycle(detector->heap);
  detector->overrides.recycle(detector->heap);
  detector->softgyro.history.recycle(detector->heap);
  detector->zoomSoftgyro.history.recycle(detector->heap);
  detector->smoothZoomFrames.recycle(detector->heap);
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_init(nad_RvMotionDetector_Gyroscope* detector, uint32_t width,
                                               uint32_t height, uint32_t mode, uint32_t options, uint32_t accuracy) {
  // Without records the detector counts as not ready. Giving them back first means that an init()
  // that fails halfway leaves process() answering NADREL_ERROR_STATE instead of running on
  // half-built rings.
  detector->records.recycle(detector->heap);
  detector->width = static_cast<int32_t>(width);
  detector->height = static_cast<int32_t>(height);
  detector->mode = mode;
  detector->options = options;
  detector->accuracy = accuracy;
  // The lag is fixed here for as long as the rings live. A later setSensorDataBufferingNum()
  // changes just the stored number until the next init().
  detector->sensorLag = detector->sensorDataBufferingNum;
  detector->frameRotation = kIdentityMvec;
  detector->frameCount = 0;

  NAD_TRY(nad_construct_Image(&detector->distortionFreeImage, detector->heap));
  NAD_TRY(nad_ImageProc2_init(&detector->imageProc));
  NAD_TRY(nad_RvSensorManager_init(&detector->sensors, width, height));
  if (usesImages(mode, options)) NAD_TRY(initImageStage(*detector));
  return initRings(*detector);
}

nad_Result nad_RvMotionDetector_Gyroscope_setPel(nad_RvMotionDetector_Gyroscope* detector, nad_Pel* pool) {
  // Kept here as well as in the parts, because the grid operations pass it on themselves.
  detector->pool = pool;
  NAD_TRY(nad_ImageProc2_setPel(&detector->imageProc, pool));
  NAD_TRY(nad_RvSensorManager_setPel(&detector->sensors, pool));
  NAD_TRY(nad_MvecDetectMulti2_setPel(&detector->matcher, pool));
  NAD_TRY(nad_MvecDetectMulti2_setPel(&detector->zoomMatcher, pool));
  NAD_TRY(nad_MvecDetectMulti2_Shrink_setPel(&detector->reducer, pool));
  NAD_TRY(nad_RvShiftDetector_setPel(&detector->shiftDetector, pool));
  return nad_RvOpenLoopCompensator_setPel(&detector->compensator, pool);
}

nad_Result nad_RvMotionDetector_Gyroscope_setSoftgyroActivated(nad_RvMotionDetector_Gyroscope* detector,
                                                               uint32_t activated) {
  if (detector->mode == kEngineModeGyroscope) return NADREL_OK;
  // The switch enters the history with the next process() and takes effect on the measurement
  // sensorLag frames later, when that frame's turn comes. In kEngineModeGyroscope the call is
  // accepted without effect.
  detector->softgyro.isOn = activated != 0;
  if (!activated) detector->keyRenewalCountdown = kRenewalsAfterPause;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_setSoftgyroForSmoothZoomActivated(nad_RvMotionDetector_Gyroscope* detector,
                                                                            uint32_t activated) {
  if (detector->has(kDetectorOptionSmoothZoom)) detector->zoomSoftgyro.isOn = activated != 0;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_setSmoothZoomActivated(nad_RvMotionDetector_Gyroscope* detector,
                                                                 uint32_t activated) {
  // process() ends by pushing a 0, so entry 0 already belongs to the coming frame. The mark must
  // be set before that frame's process() and lasts for it alone. Before init() there is no ring to
  // write to.
  if (detector->has(kDetectorOptionSmoothZoom) && detector->records.slots) detector->smoothZoomFrames[0] = activated;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_setRollingShutterSkew(nad_RvMotionDetector_Gyroscope* detector,
                                                                int64_t skew) {
  detector->current.rollingShutterSkew = skew;
  return nad_RvSensorManager_setRollingShutterSkew(&detector->sensors, skew);
}

nad_Result nad_RvMotionDetector_Gyroscope_setHallSensorId(nad_RvMotionDetector_Gyroscope* detector, int32_t id) {
  // The manager is asked first, so an id that it refuses does not get into the records.
  NAD_TRY(nad_RvSensorManager_setHallSensorId(&detector->sensors, id));
  detector->current.hallId = id;
  return NADREL_OK;
}

// The two ratios go into `current` alone and so count from the next recorded frame on.
NAD_FIELD_SETTER(nad_RvMotionDetector_Gyroscope, setPreZoomRatio, double, current.preZoomRatio)
NAD_FIELD_SETTER(nad_RvMotionDetector_Gyroscope, setLensZoomRatio, double, current.lensZoomRatio)

nad_Result nad_RvMotionDetector_Gyroscope_setLensFunctions(nad_RvMotionDetector_Gyroscope* detector,
                                                           void* undistortContext,
                                                           nad_RvMotionDetector_LensFunction undistort,
                                                           void* distortContext,
                                                           nad_RvMotionDetector_LensFunction distort) {
  // The contexts are kept as bare pointers and copied into the records. They must outlive the
  // history entries that hold them, up to 65 frames, since a grid operation on an old frame still
  // calls through them.
  detector->current.undistort = {undistortContext, undistort};
  detector->current.distort = {distortContext, distort};
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_setSensorDataBufferingNum(nad_RvMotionDetector_Gyroscope* detector,
                                                                    int32_t frames) {
  // The upper limit matches getBufferSize(), which reserves kMaxSensorLag + 1 reduced images.
  if (frames < 0 || frames > Detector::kMaxSensorLag) return NADREL_ERROR_PARAM;
  detector->sensorDataBufferingNum = frames;
  return NADREL_OK;
}

/// An operation of one argument that is the sensor manager's of the same name.
#define NAD_FROM_SENSORS(name, Self, Argument)                                       \
  nad_Result nad_RvMotionDetector_Gyroscope_##name(Self* detector, Argument value) { \
    return nad_RvSensorManager_##name(&detector->sensors, value);                    \
  }

// Unlike the skew and the hall sensor id, values set through these are not kept per frame in the
// records here; they go straight to the sensor manager.
NAD_FROM_SENSORS(setFocalLength, Detector, double)
NAD_FROM_SENSORS(setExposureTime, Detector, int64_t)
NAD_FROM_SENSORS(setOisMode, Detector, uint32_t)
NAD_FROM_SENSORS(setImageTimestampOffset, Detector, int64_t)
NAD_FROM_SENSORS(setGyroscopeTimestampOffset, Detector, int64_t)
NAD_FROM_SENSORS(setAccelerometerTimestampOffset, Detector, int64_t)
NAD_FROM_SENSORS(setHallSensorTimestampOffset, Detector, int64_t)
NAD_FROM_SENSORS(setFrameRate, Detector, double)
NAD_FROM_SENSORS(getReferenceVector, const Detector, double*)
NAD_FROM_SENSORS(isGyroscopeDataAvailable, const Detector, uint32_t*)
NAD_FROM_SENSORS(isAccelerometerDataAvailable, const Detector, uint32_t*)
NAD_FROM_SENSORS(isHallSensorDataAvailable, const Detector, uint32_t*)

#undef NAD_FROM_SENSORS

nad_Result nad_RvMotionDetector_Gyroscope_getFailureCode(const nad_RvMotionDetector_Gyroscope* detector,
                                                         uint32_t* bits) {
  // The sensor manager has to fill in the bits first, for the detector's own bit is added to them.
  NAD_TRY(nad_RvSensorManager_getFailureCode(&detector->sensors, bits));
  if (detector->imageMotionFailed) *bits |= kDetectorFailureImageMotion;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_addGyroscopeData(nad_RvMotionDetector_Gyroscope* detector, double x, double y,
                                                           double z, int64_t time) {
  return nad_RvSensorManager_addGyroscopeData(&detector->sensors, x, y, z, time);
}

nad_Result nad_RvMotionDetector_Gyroscope_addAccelerometerData(nad_RvMotionDetector_Gyroscope* detector, double x,
                                                               double y, double z, int64_t time) {
  return nad_RvSensorManager_addAccelerometerData(&detector->sensors, x, y, z, time);
}

nad_Result nad_RvMotionDetector_Gyroscope_addHallSensorData(nad_RvMotionDetector_Gyroscope* detector, double x,
                                                            double y, int64_t time) {
  return nad_RvSensorManager_addHallSensorData(&detector->sensors, x, y, time);
}

nad_Result nad_RvMotionDetector_Gyroscope_addHallSensorData3(nad_RvMotionDetector_Gyroscope* detector, double x,
                                                             double y, double z, int64_t time) {
  return nad_RvSensorManager_addHallSensorData3(&detector->sensors, x, y, z, time);
}

nad_Result nad_RvMotionDetector_Gyroscope_process(nad_RvMotionDetector_Gyroscope* detector, const nad_Image* image,
                                                  int64_t timestamp) {
  if (!detector->records.slots) return NADREL_ERROR_STATE;
  recordFrame(*detector, timestamp);
  // Also after a failure: the rings have moved on, and the marks and counts must stay in step with them.
  const ScopeGuard keepCountsInStep([&] {
    for (DelayedSwitch* delayed : {&detector->softgyro, &detector->zoomSoftgyro})
      delayed->runLength += detector->wasOn(*delayed);
    ++detector->frameCount;
    detector->smoothZoomFrames.push(0);
  });
  detector->imageMotionFailed = false;

  if (usesImages(detector->mode, detector->options)) NAD_TRY(takeInImage(*detector, image));
  // The second matcher needs a run of kMatcherWarmUp frames before a smooth zoom frame can be
  // measured. Until then the call fails and frameRotation keeps its earlier value, though the
  // frame itself has been recorded.
  if (detector->isSmoothZoomFrame() && detector->zoomSoftgyro.runLength < kMatcherWarmUp) return NADREL_ERROR_STATE;
  // frameCount is raised at the end of the call, so here it is the number of earlier frames. With
  // a lag of 2, the first two calls just record, and the third measures the first frame.
  if (detector->frameCount >= detector->sensorLag) NAD_TRY(measureDelayedFrame(*detector));
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_overrideRotation(nad_RvMotionDetector_Gyroscope* detector,
                                                           const nad_Mvec8Real* motion) {
  if (!detector->records.slots) return NADREL_ERROR_STATE;
  // Entry 0 belongs to the latest process() call, and the next call pushes a fresh unset entry in
  // front of it. An override therefore has to be given after process() and before the following
  // one.
  detector->overrides[0] = {1, *motion};
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_getRotation(const nad_RvMotionDetector_Gyroscope* detector,
                                                      nad_Mvec8Real* rotation) {
  *rotation = detector->frameRotation;
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_getRotationQuaternion(const nad_RvMotionDetector_Gyroscope* detector,
                                                                nad_Quaternion* rotation) {
  // The focal length is the one the sensor manager holds at the time of the call; it is not
  // recorded with the frame.
  return nad_RvMotionDetector_Gyroscope_mvecToQuaternion(rotation, &detector->frameRotation,
                                                         detector->sensors.focalLength);
}

nad_Result nad_RvMotionDetector_Gyroscope_getRotationAngle(const nad_RvMotionDetector_Gyroscope* detector, double* x,
                                                           double* y, double* z) {
  return writeRotationAngles(quaternionFromHomography(detector->frameRotation, detector->sensors.focalLength), x, y, z);
}

nad_Result nad_RvMotionDetector_Gyroscope_getMvec8RealForOISCancelation(nad_RvMotionDetector_Gyroscope* detector,
                                                                        nad_Mvec8Real* cancelation) {
  if (!detector->records.slots) return NADREL_ERROR_STATE;
  // The lens zoom is that of the delayed frame, the one last measured, and not the one set for the
  // coming frame.
  return nad_RvSensorManager_getMvec8RealForOISCancelation(&detector->sensors, cancelation,
                                                           detector->delayedRecord().lensZoomRatio);
}

nad_Result nad_RvMotionDetector_Gyroscope_calcMotionFromCenter(nad_RvMotionDetector_Gyroscope* detector,
                                                               int64_t rowOffset, int32_t frame,
                                                               nad_Mvec8Real* rotation, nad_Mvec8Real* ois,
                                                               double* shiftX, double* shiftY) {
  NAD_TRY(selectMeasuredFrame(*detector, frame));
  RowContext<Detector> context = {detector, frame};
  RowQuery row = {rowOffset, {}};
  NAD_TRY(measureRows(&context, {&row, 1}));
  return row.motion.writeTo(rotation, ois, shiftX, shiftY);
}

nad_Result nad_RvMotionDetector_Gyroscope_removeRollingShutterDistortion(nad_RvMotionDetector_Gyroscope* detector,
                                                                         nad_Renderer2_Params* grid, int32_t frame) {
  NAD_TRY(selectMeasuredFrame(*detector, frame));
  const int32_t sensorFrame = frame - detector->sensorLag;
  // Overridden frames go through the callback for single rows, which knows about the owner's
  // rotations. The others hand measureRows() several rows at once. Either way the sensors were
  // selected above, before workers start asking.
  if (isOverridden(*detector, sensorFrame)) {
    return correctGrid(kRemoval, *detector, grid, frame, nad_RvMotionDetector_Gyroscope_rowMotion, sensorFrame);
  }

  const FrameRecord& record = detector->records[frame];
  RowContext<Detector> context = {detector, frame};
  return removeRollingShutter(*grid, detector->pool,
                              {imageCenter(detector->width, detector->height), static_cast<double>(detector->height),
                               static_cast<double>(record.readoutTime()), &context, measureRows, record.distort});
}

nad_Result nad_RvMotionDetector_Gyroscope_fabricateRollingShutterDistortion(nad_RvMotionDetector_Gyroscope* detector,
                                                                            nad_Renderer2_Params* grid, int32_t frame) {
  NAD_TRY(selectMeasuredFrame(*detector, frame));
  return correctGrid(kFabrication, *detector, grid, frame, nad_RvMotionDetector_Gyroscope_rowMotion,
                     frame - detector->sensorLag);
}

nad_Result nad_RvMotionDetector_Gyroscope_rowMotion(void* context, int64_t rowOffset, nad_Mvec8Real* rotation,
                                                    nad_Mvec8Real* ois, double* shiftX, double* shiftY) {
  const auto [detector, frame] = *static_cast<const RowContext<Detector>*>(context);
  // The context counts from the newest measured frame here, so the lag is added back for
  // calcMotionFromCenter(). That call selects the sensors again, which writes nothing when the
  // grid operation has already done so.
  if (!isOverridden(*detector, frame)) {
    return nad_RvMotionDetector_Gyroscope_calcMotionFromCenter(detector, rowOffset, detector->sensorLag + frame,
                                                               rotation, ois, shiftX, shiftY);
  }

  // A skew of 20 ms at 30 frames a second is a share of 0.6. If the two overrides shift by 10 and
  // 20 pixels, the mean is 15 and the picture moves 9 pixels during readout, which over 1080 rows
  // is a shear of about 0.0083. The row offset is not used, because the shear itself grows with
  // the row.
  const double readoutShare = inFrameIntervals(detector->sensors.rollingShutterSkew, detector->sensors.frameRate);
  const Point2d meanShift = (shiftOf(detector->overrides[frame]) + shiftOf(detector->overrides[frame - 1])) / 2;
  return RowMotion{readoutDistortion(meanShift * readoutShare, detector->height)}.writeTo(rotation, ois, nullptr,
                                                                                          nullptr);
}

nad_Result nad_RvMotionDetector_Gyroscope_mvecToQuaternion(nad_Quaternion* rotation, const nad_Mvec8Real* homography,
                                                           double focalLength) {
  *rotation = quaternionFromHomography(*homography, focalLength);
  return NADREL_OK;
}

}  // namespace nadrel
