/*
 * Puts one interface in front of three motion detectors, of which the engine mode selects one.
 * Settings that the front stores can be given before a detector exists and survive a new init,
 * which replays them through the same public setters. Samples, frames and queries are not stored
 * but go straight to the selected detector. A detector is constructed, then given its settings,
 * then initialised: nad_RvMotionDetector_init does all of this, while init_1 and init_2 split it
 * before the last step. `isInitialized` tells that a detector has been constructed, not that its
 * own init has run.
 */
#include "engine/detector/motion_detector.h"

#include "runtime/object.h"

namespace nadrel {
namespace {

using Front = nad_RvMotionDetector;

/// Stands for an operation that a detector does not have.
constexpr auto kIgnore = [](auto...) -> nad_Result { return NADREL_OK; };

/// Calls the one of three operations that belongs to the engine mode's detector.
template <typename AnyFront, typename ForGyroscope, typename ForSoftgyro, typename ForSoftgyro2, typename... Arguments>
NAD_NODISCARD nad_Result dispatch(AnyFront* front, ForGyroscope forGyroscope, ForSoftgyro forSoftgyro,
                                  ForSoftgyro2 forSoftgyro2, Arguments... arguments) {
  // Each operation gets a pointer to its own detector, const if the front is const, followed by
  // the arguments. Only the operation that is chosen runs, but all three must compile with the
  // same arguments.
  if (front->usesGyroscope()) return forGyroscope(&front->gyroscope, arguments...);
  if (front->engineMode == kEngineModeSoftgyro) return forSoftgyro(&front->softgyro, arguments...);
  if (front->engineMode == kEngineModeSoftgyro2) return forSoftgyro2(&front->softgyro2, arguments...);
  // An engine mode that belongs to no detector ends here, so constructDetector relies on this to
  // refuse unknown modes.
  return NADREL_ERROR_STATE;
}

/// The three operations for dispatch, where all detectors have one of that name and where only the gyroscope's has.
#define NAD_IN_ALL(name) \
  nad_RvMotionDetector_Gyroscope_##name, nad_RvMotionDetector_Softgyro_##name, nad_RvMotionDetector_Softgyro2_##name
// The image-only modes answer NADREL_OK and do nothing, so a caller need not know the mode before
// it sends gyroscope settings or samples.
#define NAD_IN_GYROSCOPE(name) nad_RvMotionDetector_Gyroscope_##name, kIgnore, kIgnore

/// As dispatch, for a setting: before init there is nobody to tell.
template <typename... Arguments>
NAD_NODISCARD nad_Result forwardSetting(Front* front, Arguments... arguments) {
  // Returning NADREL_OK before init is right for a stored setting, because its setter has already
  // kept the value and replaySettings delivers it later.
  return front->isInitialized ? dispatch(front, arguments...) : NADREL_OK;
}

/// A gyroscope query, to which the image-only modes answer `otherwise`.
template <typename AnyFront, typename Query, typename Value>
NAD_NODISCARD nad_Result queryGyroscope(AnyFront* front, Query query, Value* value,
                                        const std::type_identity_t<Value>& otherwise) {
  // Stands in for the query in both image-only modes and ignores the detector it is given.
  // `otherwise` takes no part in deducing Value, so a plain 0 can be passed along with a uint32_t
  // output.
  const auto answer = [&](auto*, Value* out) -> nad_Result {
    *out = otherwise;
    return NADREL_OK;
  };
  return dispatch(front, query, answer, answer, value);
}

NAD_NODISCARD nad_Result destructDetector(Front* front) {
  // Destruction goes through forwardSetting for its test of `isInitialized`: with no detector
  // constructed it is skipped, so this can be called repeatedly. If a destructor fails, the flag
  // stays set and the union is not cleared.
  NAD_TRY(forwardSetting(front, nad_destruct_RvMotionDetector_Gyroscope, nad_destruct_RvMotionDetector_Softgyro,
                         nad_destruct_RvMotionDetector_Softgyro2));
  // Calls that arrive without a detector must find no leftovers of another kind in the union.
  zeroFill(front->gyroscope);
  // The members may differ in size, so each is cleared rather than relying on one to cover the
  // others.
  zeroFill(front->softgyro);
  zeroFill(front->softgyro2);
  front->isInitialized = 0;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result constructDetector(Front* front, uint32_t width, uint32_t height, uint32_t engineMode,
                                           uint32_t options, uint32_t accuracy) {
  // Must come before the new engine mode is stored: the destructor is chosen by the mode under
  // which the old detector was constructed.
  NAD_TRY(destructDetector(front));
  front->width = width;
  front->height = height;
  front->engineMode = engineMode;
  front->options = options;
  front->accuracy = accuracy;
  // Chosen by the engine mode stored just above.
  NAD_TRY(dispatch(front, nad_construct_RvMotionDetector_Gyroscope, nad_construct_RvMotionDetector_Softgyro,
                   nad_construct_RvMotionDetector_Softgyro2, front->heap));
  // Set only after the constructor succeeded. From here on the setters reach the detector, which
  // the replay functions depend on; after a failure they only store, and destructDetector has
  // nothing to destruct.
  front->isInitialized = 1;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result replayCurrentHallSensor(Front* front) {
  // The three setters write to the entry that is selected by `hallId`, so the replay stores the
  // same values again and changes nothing in the front.
  const HallSettings hall = front->hallSensors[front->hallId];
  NAD_TRY(nad_RvMotionDetector_setHallSensorTimestampOffset(front, hall.timestampOffset));
  NAD_TRY(nad_RvMotionDetector_setOisMode(front, hall.oisMode));
  return nad_RvMotionDetector_setSensorPosition(front, hall.sensorPosition);
}

/// Every hall sensor must have been selected once before the detector's init makes room for its samples.
NAD_NODISCARD nad_Result replayHallSensors(Front* front) {
  // Kept aside because setHallSensorId overwrites `hallId` in the loop; the last call restores it
  // in the front and in the detector.
  const int32_t selected = front->hallId;
  for (int32_t id = 0; id < kMaxHallSensors; ++id) {
    // Sensor 0 is replayed even if it was never selected. With sensor 2 used and selected, the
    // detector sees the ids 0, 2 and finally 2 again.
    if (id != 0 && !front->hallSensors[id].isUsed) continue;
    NAD_TRY(nad_RvMotionDetector_setHallSensorId(front, id));
    NAD_TRY(replayCurrentHallSensor(front));
  }
  return nad_RvMotionDetector_setHallSensorId(front, selected);
}

// Calls the public setters with the front's own fields, which leaves the fields as they are and
// forwards them. It needs `isInitialized` set, or nothing would arrive. Values that nobody has set
// are forwarded too, and of the hall sensors only the selected one. The first failure ends the
// replay, so later settings do not reach the detector.
NAD_NODISCARD nad_Result replaySettings(Front* front) {
  NAD_TRY(nad_RvMotionDetector_setPel(front, front->pool));
  NAD_TRY(nad_RvMotionDetector_setFocalLength(front, front->focalLength));
  NAD_TRY(nad_RvMotionDetector_setRollingShutterSkew(front, front->rollingShutterSkew));
  NAD_TRY(nad_RvMotionDetector_setExposureTime(front, front->exposureTime));
  NAD_TRY(replayCurrentHallSensor(front));
  NAD_TRY(nad_RvMotionDetector_setImageTimestampOffset(front, front->imageTimestampOffset));
  NAD_TRY(nad_RvMotionDetector_setGyroscopeTimestampOffset(front, front->gyroscopeTimestampOffset));
  NAD_TRY(nad_RvMotionDetector_setAccelerometerTimestampOffset(front, front->accelerometerTimestampOffset));
  NAD_TRY(nad_RvMotionDetector_setPreZoomRatio(front, front->preZoomRatio));
  NAD_TRY(nad_RvMotionDetector_setLensZoomRatio(front, front->lensZoomRatio));
  NAD_TRY(nad_RvMotionDetector_setFrameRate(front, front->frameRate));
  NAD_TRY(nad_RvMotionDetector_setSensorDataBufferingNum(front, front->sensorDataBufferingNum));
  return nad_RvMotionDetector_setLensFunctions(front, front->undistort.context, front->undistort.function,
                                               front->distort.context, front->distort.function);
}

// Whatever is neither a gyroscope mode nor kEngineModeSoftgyro counts as Softgyro2, so call this
// only once constructDetector has accepted the mode.
DetectorKind kindOf(const Front& front) {
  if (front.usesGyroscope()) return kDetectorGyroscope;
  return front.engineMode == kEngineModeSoftgyro ? kDetectorSoftgyro : kDetectorSoftgyro2;
}

NAD_NODISCARD nad_Result setSensorPosition(nad_RvMotionDetector_Gyroscope* detector, uint32_t position) {
  return nad_RvSensorManager_setSensorPosition(&detector->sensors, position);
}

NAD_NODISCARD nad_Result setFeatureRect(nad_RvMotionDetector_Gyroscope* detector, const nad_Rect* rect) {
  // There is no ratio in kEngineModeGyroscope, nor before the second half of init, which then comes back here.
  const int32_t ratio = detector->reduced.ratio;
  if (detector->mode == kEngineModeGyroscope || ratio < 1) return NADREL_OK;

  // The rectangle comes in full-frame pixels and is rounded outwards, so that no part of it is
  // lost. With a ratio of 4, left 10 becomes 2 and right 101 becomes (101 + 3) / 4 = 26, which
  // covers the pixels 8 to 104.
  const nad_Rect reduced = {rect->left / ratio, rect->top / ratio, wrappingAdd(rect->right, ratio - 1) / ratio,
                            wrappingAdd(rect->bottom, ratio - 1) / ratio};
  // Only one of the two measures in a given mode, so only that one gets the rectangle.
  return detector->matchesBlocks() ? nad_MvecDetectMulti2_setFeatPntRect(&detector->matcher, &reduced)
                                   : nad_RvShiftDetector_setFeatPntRect(&detector->shiftDetector, &reduced);
}

NAD_NODISCARD nad_Result getInitialOrientation(const nad_RvMotionDetector_Gyroscope* detector,
                                               nad_Mvec8Real* orientation) {
  *orientation = detector->sensors.initialOrientation;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result writeSize(const ReducedSize& size, uint32_t* width, uint32_t* height) {
  // Either output may be null if the caller does not want it.
  if (width) *width = size.width;
  if (height) *height = size.height;
  return NADREL_OK;
}

}  // namespace

uint32_t nad_RvMotionDetector_getBufferSize(uint32_t width, uint32_t height, uint32_t engineMode, uint32_t options,
                                            uint32_t accuracy) {
  // The size is asked for before any detector exists, so the mode is checked here rather than in
  // dispatch. Everything up to kEngineModeSoftgyro2 that is not an image-only mode goes to the
  // gyroscope's detector.
  if (engineMode > kEngineModeSoftgyro2) return kInvalidBufferSize;
  if (engineMode == kEngineModeSoftgyro2) return nad_RvMotionDetector_Softgyro2_getBufferSize();
  if (engineMode == kEngineModeSoftgyro)
    return nad_RvMotionDetector_Softgyro_getBufferSize(width, height, engineMode, options, accuracy);
  return nad_RvMotionDetector_Gyroscope_getBufferSize(width, height, engineMode, options, accuracy);
}

nad_Result nad_construct_RvMotionDetector(nad_RvMotionDetector* detector, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(detector, heap));
  // A ratio of 1 leaves the image unzoomed. If nobody sets the ratios, replaySettings hands these
  // values to the detector.
  detector->preZoomRatio = detector->lensZoomRatio = 1;
  return NADREL_OK;
}

nad_Result nad_destruct_RvMotionDetector(nad_RvMotionDetector* detector) {
  // Checked before anything is touched, since no destructor could be chosen for such a mode.
  return detector->engineMode > kEngineModeSoftgyro2 ? NADREL_ERROR_STATE : destructDetector(detector);
}

nad_Result nad_RvMotionDetector_init(nad_RvMotionDetector* detector, uint32_t width, uint32_t height,
                                     uint32_t engineMode, uint32_t options, uint32_t accuracy) {
  NAD_TRY(constructDetector(detector, width, height, engineMode, options, accuracy));
  detector->kind = kindOf(*detector);
  // The order matters: the hall sensors are selected and the settings delivered while the detector
  // is constructed but not initialised, and init_2 then runs its init with all of them known.
  NAD_TRY(replayHallSensors(detector));
  NAD_TRY(replaySettings(detector));
  return nad_RvMotionDetector_init_2(detector);
}

nad_Result nad_RvMotionDetector_init_1(nad_RvMotionDetector* detector, uint32_t width, uint32_t height,
                                       uint32_t engineMode, uint32_t options, uint32_t accuracy) {
  // Stops before the detector's init so that the caller can still change settings, which now reach
  // the detector directly. Unlike nad_RvMotionDetector_init, it replays only the selected hall
  // sensor; the others have to be selected before init_2 if their samples are to find room.
  NAD_TRY(constructDetector(detector, width, height, engineMode, options, accuracy));
  return replaySettings(detector);
}

nad_Result nad_RvMotionDetector_init_2(nad_RvMotionDetector* detector) {
  // There must be a constructed detector, from init_1 or from nad_RvMotionDetector_init. Its size,
  // mode, options and accuracy are taken from the front, where constructDetector stored them.
  if (!detector->isInitialized) return NADREL_ERROR_STATE;
  NAD_TRY(dispatch(detector, NAD_IN_ALL(init), detector->width, detector->height, detector->engineMode,
                   detector->options, detector->accuracy));
  // Has to follow the detector's init, which determines the ratio that setFeatureRect divides by.
  // An empty rectangle means that none was set. The setter gets the address of the field that it
  // assigns to, which merely copies the rectangle onto itself.
  return detector->featureRect.isEmpty() ? NADREL_OK
                                         : nad_RvMotionDetector_setFeatPntRect(detector, &detector->featureRect);
}

/// A setter that keeps its value in `field` and forwards it to the operations listed after that.
#define NAD_KEPT_SETTING(name, Type, field, ...)                        \
  nad_Result nad_RvMotionDetector_##name(Front* detector, Type value) { \
    detector->field = value;                                            \
    return forwardSetting(detector, __VA_ARGS__, value);                \
  }

// The value is stored before it is forwarded, so it is kept even if the detector refuses it. Modes
// that ignore a setting store it as well, and a later init in another mode delivers it. The hall
// settings apply to the sensor selected at that moment, so setHallSensorId comes first. Their
// field expressions use the macro's parameter name `detector`, which must therefore not be renamed
// alone.
NAD_KEPT_SETTING(setPel, nad_Pel*, pool, NAD_IN_ALL(setPel))
NAD_KEPT_SETTING(setFocalLength, double, focalLength, NAD_IN_ALL(setFocalLength))
NAD_KEPT_SETTING(setFrameRate, double, frameRate, NAD_IN_ALL(setFrameRate))
NAD_KEPT_SETTING(setRollingShutterSkew, int64_t, rollingShutterSkew, NAD_IN_ALL(setRollingShutterSkew))
NAD_KEPT_SETTING(setSensorDataBufferingNum, uint32_t, sensorDataBufferingNum, NAD_IN_ALL(setSensorDataBufferingNum))
NAD_KEPT_SETTING(setExposureTime, int64_t, exposureTime, NAD_IN_GYROSCOPE(setExposureTime))
NAD_KEPT_SETTING(setImageTimestampOffset, int64_t, imageTimestampOffset, NAD_IN_GYROSCOPE(setImageTimestampOffset))
NAD_KEPT_SETTING(setGyroscopeTimestampOffset, int64_t, gyroscopeTimestampOffset,
                 NAD_IN_GYROSCOPE(setGyroscopeTimestampOffset))
NAD_KEPT_SETTING(setAccelerometerTimestampOffset, int64_t, accelerometerTimestampOffset,
                 NAD_IN_GYROSCOPE(setAccelerometerTimestampOffset))
NAD_KEPT_SETTING(setHallSensorTimestampOffset, int64_t, hallSensors[detector->hallId].timestampOffset,
                 NAD_IN_GYROSCOPE(setHallSensorTimestampOffset))
NAD_KEPT_SETTING(setOisMode, uint32_t, hallSensors[detector->hallId].oisMode, NAD_IN_GYROSCOPE(setOisMode))
NAD_KEPT_SETTING(setSensorPosition, uint32_t, hallSensors[detector->hallId].sensorPosition, setSensorPosition, kIgnore,
                 kIgnore)
NAD_KEPT_SETTING(setLensZoomRatio, double, lensZoomRatio, NAD_IN_GYROSCOPE(setLensZoomRatio))
NAD_KEPT_SETTING(setPreZoomRatio, double, preZoomRatio, nad_RvMotionDetector_Gyroscope_setPreZoomRatio, kIgnore,
                 nad_RvMotionDetector_Softgyro2_setPreZoomRatio)

#undef NAD_KEPT_SETTING

nad_Result nad_RvMotionDetector_setHallSensorId(nad_RvMotionDetector* detector, int32_t id) {
  // The id indexes `hallSensors` here and in the hall setters, so `hallId` must never leave this
  // range.
  if (id < 0 || id >= kMaxHallSensors) return NADREL_ERROR_PARAM;
  // Marks the sensor for replayHallSensors, which would otherwise pass over every id but 0 at the
  // next init.
  detector->hallSensors[id].isUsed = 1;
  detector->hallId = id;
  return forwardSetting(detector, NAD_IN_GYROSCOPE(setHallSensorId), id);
}

nad_Result nad_RvMotionDetector_setLensFunctions(nad_RvMotionDetector* detector, void* undistortContext,
                                                 nad_RvMotionDetector_LensFunction undistort, void* distortContext,
                                                 nad_RvMotionDetector_LensFunction distort) {
  // Each function is stored with its own context, and both pairs are forwarded together, so a call
  // replaces both lens functions.
  detector->undistort = {undistortContext, undistort};
  detector->distort = {distortContext, distort};
  return forwardSetting(detector, NAD_IN_ALL(setLensFunctions), undistortContext, undistort, distortContext, distort);
}

nad_Result nad_RvMotionDetector_setFeatPntRect(nad_RvMotionDetector* detector, const nad_Rect* rect) {
  // Stored in full-frame pixels, because the ratio can change with the next init, after which
  // init_2 applies the rectangle again.
  detector->featureRect = *rect;
  return forwardSetting(detector, setFeatureRect, kIgnore, kIgnore, rect);
}

nad_Result nad_RvMotionDetector_setSoftgyroActivated(nad_RvMotionDetector* detector, uint32_t activated) {
  // This activation and the two below are not stored in the front. Before init they return
  // NADREL_OK without effect, and after a new init they have to be given again.
  return forwardSetting(detector, NAD_IN_GYROSCOPE(setSoftgyroActivated), activated);
}

nad_Result nad_RvMotionDetector_setSoftgyroForSmoothZoomActivated(nad_RvMotionDetector* detector, uint32_t activated) {
  return forwardSetting(detector, NAD_IN_GYROSCOPE(setSoftgyroForSmoothZoomActivated), activated);
}

nad_Result nad_RvMotionDetector_setSmoothZoomActivated(nad_RvMotionDetector* detector, uint32_t activated) {
  return forwardSetting(detector, NAD_IN_GYROSCOPE(setSmoothZoomActivated), activated);
}

nad_Result nad_RvMotionDetector_addGyroscopeData(nad_RvMotionDetector* detector, double x, double y, double z,
                                                 int64_t time) {
  // Samples use dispatch and not forwardSetting: they are never stored, and the detector is called
  // whether or not `isInitialized` is set. The image-only modes drop them and return NADREL_OK.
  return dispatch(detector, NAD_IN_GYROSCOPE(addGyroscopeData), x, y, z, time);
}

nad_Result nad_RvMotionDetector_addAccelerometerData(nad_RvMotionDetector* detector, double x, double y, double z,
                                                     int64_t time) {
  return dispatch(detector, NAD_IN_GYROSCOPE(addAccelerometerData), x, y, z, time);
}

nad_Result nad_RvMotionDetector_addHallSensorData(nad_RvMotionDetector* detector, double x, double y, int64_t time) {
  return dispatch(detector, NAD_IN_GYROSCOPE(addHallSensorData), x, y, time);
}

nad_Result nad_RvMotionDetector_addHallSensorData3(nad_RvMotionDetector* detector, double x, double y, double z,
                                                   int64_t time) {
  return dispatch(detector, NAD_IN_GYROSCOPE(addHallSensorData3), x, y, z, time);
}

nad_Result nad_RvMotionDetector_process(nad_RvMotionDetector* detector, const nad_Image* image, int64_t timestamp) {
  // Only the gyroscope's detector takes the timestamp, so its call does not fit dispatch's common
  // argument list. The kIgnore below merely fills the gyroscope's place, which this return keeps
  // from being reached.
  if (detector->usesGyroscope()) return nad_RvMotionDetector_Gyroscope_process(&detector->gyroscope, image, timestamp);
  return dispatch(detector, kIgnore, nad_RvMotionDetector_Softgyro_process, nad_RvMotionDetector_Softgyro2_process,
                  image);
}

nad_Result nad_RvMotionDetector_getInitialMvec8Real(const nad_RvMotionDetector* detector, nad_Mvec8Real* orientation) {
  // Without a gyroscope there is no initial orientation, so the image-only modes report the
  // identity and callers can apply the result in any mode.
  return queryGyroscope(detector, getInitialOrientation, orientation, kIdentityMvec);
}

nad_Result nad_RvMotionDetector_getRotation(const nad_RvMotionDetector* detector, nad_Mvec8Real* rotation) {
  return dispatch(detector, NAD_IN_ALL(getRotation), rotation);
}

nad_Result nad_RvMotionDetector_getRotationAngle(const nad_RvMotionDetector* detector, double* x, double* y,
                                                 double* z) {
  return dispatch(detector, NAD_IN_ALL(getRotationAngle), x, y, z);
}

nad_Result nad_RvMotionDetector_getRotationQuaternion(const nad_RvMotionDetector* detector, nad_Quaternion* rotation) {
  return dispatch(detector, NAD_IN_ALL(getRotationQuaternion), rotation);
}

nad_Result nad_RvMotionDetector_getReferenceVector(const nad_RvMotionDetector* detector, double vector[3]) {
  return dispatch(detector, NAD_IN_ALL(getReferenceVector), vector);
}

nad_Result nad_RvMotionDetector_getMvec8RealForOISCancelation(nad_RvMotionDetector* detector,
                                                              nad_Mvec8Real* cancelation) {
  return queryGyroscope(detector, nad_RvMotionDetector_Gyroscope_getMvec8RealForOISCancelation, cancelation,
                        kIdentityMvec);
}

nad_Result nad_RvMotionDetector_getDistortionFreeImage(const nad_RvMotionDetector* detector, const nad_Image** image,
                                                       uint32_t* width, uint32_t* height) {
  // This query bypasses dispatch and so checks the mode itself: an unknown mode is
  // NADREL_ERROR_STATE, a valid image-only one NADREL_ERROR_UNSUPPORTED. In both cases the outputs
  // stay untouched.
  if (detector->engineMode > kEngineModeSoftgyro2) return NADREL_ERROR_STATE;
  if (!detector->usesGyroscope()) return NADREL_ERROR_UNSUPPORTED;
  // The image belongs to the detector inside the front. The pointer must not be used after the
  // next init or destruction, which clears that memory.
  if (image) *image = &detector->gyroscope.distortionFreeImage;
  return writeSize(detector->gyroscope.reduced, width, height);
}

nad_Result nad_RvMotionDetector_getShrinkSize(const nad_RvMotionDetector* detector, uint32_t* width, uint32_t* height) {
  (void)writeSize({}, width, height);  // It cannot fail: it clears the outputs that a refusal leaves.
  // Frames are not reduced in this mode, so there is no size to report, and the outputs stay 0.
  if (detector->engineMode == kEngineModeGyroscope) return NADREL_ERROR_STATE;
  // One generic lambda serves all three detectors, since each has a `reduced` member. The outputs
  // are captured, so dispatch passes nothing but the detector.
  const auto writeReducedSize = [&](const auto* inner) { return writeSize(inner->reduced, width, height); };
  return dispatch(detector, writeReducedSize, writeReducedSize, writeReducedSize);
}

nad_Result nad_RvMotionDetector_getFailureCode(const nad_RvMotionDetector* detector, uint32_t* bits) {
  return dispatch(detector, NAD_IN_ALL(getFailureCode), bits);
}

nad_Result nad_RvMotionDetector_isGyroscopeDataAvailable(const nad_RvMotionDetector* detector, uint32_t* available) {
  // In the image-only modes the answer is 0, not an error: gyroscope data is never available
  // there.
  return queryGyroscope(detector, nad_RvMotionDetector_Gyroscope_isGyroscopeDataAvailable, available, 0);
}

nad_Result nad_RvMotionDetector_isAccelerometerDataAvailable(const nad_RvMotionDetector* detector,
                                                             uint32_t* available) {
  return queryGyroscope(detector, nad_RvMotionDetector_Gyroscope_isAccelerometerDataAvailable, available, 0);
}

nad_Result nad_RvMotionDetector_isHallSensorDataAvailable(const nad_RvMotionDetector* detector, uint32_t* available) {
  return queryGyroscope(detector, nad_RvMotionDetector_Gyroscope_isHallSensorDataAvailable, available, 0);
}

nad_Result nad_RvMotionDetector_calcMotionFromCenter(nad_RvMotionDetector* detector, int64_t rowOffset, int32_t frame,
                                                     nad_Mvec8Real* rotation, nad_Mvec8Real* ois, double* shiftX,
                                                     double* shiftY) {
  return dispatch(detector, NAD_IN_ALL(calcMotionFromCenter), rowOffset, frame, rotation, ois, shiftX, shiftY);
}

nad_Result nad_RvMotionDetector_removeRollingShutterDistortion(nad_RvMotionDetector* detector,
                                                               nad_Renderer2_Params* grid, int32_t frame) {
  return dispatch(detector, NAD_IN_ALL(removeRollingShutterDistortion), grid, frame);
}

nad_Result nad_RvMotionDetector_fabricateRollingShutterDistortion(nad_RvMotionDetector* detector,
                                                                  nad_Renderer2_Params* grid, int32_t frame) {
  return dispatch(detector, NAD_IN_ALL(fabricateRollingShutterDistortion), grid, frame);
}

nad_Result nad_RvMotionDetector_confineParams(const nad_RvMotionDetector* detector, nad_Renderer2_Params* grid,
                                              uint32_t* changed) {
  // Uses only the frame size stored in the front, so the mode plays no part and no detector is
  // called. For 1920x1080 the grid is confined to {0, 0, 1920, 1080}.
  const nad_Rect frame = {0, 0, static_cast<int32_t>(detector->width), static_cast<int32_t>(detector->height)};
  return nad_RvSensorManager_Renderer2_Params_adjustToBoundary(grid, &frame, changed);
}

#undef NAD_IN_ALL
#undef NAD_IN_GYROSCOPE

}  // namespace nadrel
