// Choosing a camera, and each camera's calibration.

#include <cinttypes>

#include "engine/api/call_checks.h"
#include "engine/core/core_settings.h"

namespace nadrel {
namespace {

// Positions count from 0, so 0 to 3 pass and 4 is refused.
constexpr uint32_t kMaxPrismPosition = 3;

/// A little above 1, for ratios that were meant to be 1 and were rounded.
constexpr double kCropRatioLimit = 1.0001;

// Finds the settings by the caller's camera id, not by lens slot. The pointer leads into the array
// of `cameras`, whose entries change places in orderByViewAngle, so use it at once and don't store
// it. An id that was never added gives null and an error line under the name of `caller`.
CameraSet::Camera* findCamera(CameraSet& cameras, int32_t cameraId, const char* caller) {
  if (const std::optional<int32_t> slot = cameras.slotOf(cameraId)) return &cameras[*slot];
  NAD_ENGINE_ERROR_IN(caller, "Camera ID is invalild. : %d", cameraId);
  return nullptr;
}

}  // namespace

// Slot 0 is the reference with a ratio of exactly 1, answered without asking the core. For a
// higher slot the core fills in `zoom`, and its result is passed on.
nad_Result currentLensZoom(const EngineState& state, double& zoom) {
  const int32_t slot = state.cameras.currentSlot();
  if (slot > 0) return nad_MovieStab6_getLensZoomRatio(&state.core, &zoom, slot);
  zoom = 1.0;
  return NADREL_OK;
}

}  // namespace nadrel

using namespace nadrel;

// Makes a camera the current one, on which the setters without a camera id then work. An id seen
// for the first time gets a slot here, so a camera has to be selected once before findCamera can
// find it.
nad_Result nadrel_MovieStabilizer_changeCamera(nadrel_MovieStabilizer* stabilizer, int32_t cameraId) {
  if (!CameraSet::isValidId(cameraId)) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  std::optional<int32_t> slot = state.cameras.slotOf(cameraId);
  // An empty slot never equals a number, so a new id gets past this line even while the current
  // slot is still 0.
  if (slot == state.cameras.currentSlot()) return NADREL_OK;

  // Once started, the set of cameras is closed: the slots are in order of view angle by then, and
  // a camera appended at the end would break that order. Cameras that were added before can still
  // be switched to.
  if (!slot && state.started) {
    NAD_ENGINE_ERROR("the camera (id = %d) is not initialized", cameraId);
    return NADREL_ERROR_PARAM;
  }
  // Still empty after this only if all slots are taken.
  if (!slot) slot = state.cameras.add(cameraId);
  if (!slot) {
    NAD_ENGINE_ERROR("cannot support more than %d cameras", kMaxLensSlots);
    return NADREL_ERROR_UNSUPPORTED;
  }

  NAD_ENGINE_DEBUG("camera_id = %d (lens_id = %d)", cameraId, *slot);
  state.cameras.select(*slot);
  // Before start the choice is just noted in the CameraSet. A running core has to be told as well,
  // because it keeps a current slot of its own.
  return state.started ? nad_MovieStab6_setCameraId(&state.core, *slot) : NADREL_OK;
}

// Answers with the lens slot that the core holds, not with the caller's camera id. The two can
// differ: ids are the caller's numbers, while slots are dealt out from 0 and later sorted by view
// angle.
nad_Result nadrel_MovieStabilizer_getCurrentCamera(nadrel_MovieStabilizer* stabilizer, uint32_t* lensSlot) {
  NAD_TRY(checkCall(stabilizer, lensSlot));
  *lensSlot = stabilizer->state->core.currentSlot;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getLensZoomRatio(nadrel_MovieStabilizer* stabilizer, double* ratio) {
  NAD_TRY(checkCall(stabilizer, ratio));
  return currentLensZoom(*stabilizer->state, *ratio);
}

// Applies to the current camera alone, so with several cameras call changeCamera before the
// setters for each of them.
nad_Result nadrel_MovieStabilizer_setViewAngle(nadrel_MovieStabilizer* stabilizer, int32_t angleType, double degrees) {
  NAD_TRY(checkCall(stabilizer));
  // applyCrop uses the type as an index into its three shares, so a value outside the range must
  // never be stored.
  if (angleType < 0 || angleType > NADREL_MOVIE_STABILIZER_ANGLE_DIAGONAL) return NADREL_ERROR_PARAM;
  // Keeps the tangent of half the angle positive and finite for applyCrop. NaN fails both
  // comparisons in isViewAngle and is refused too.
  if (!isViewAngle(degrees)) return NADREL_ERROR_PARAM;
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("id %d angle_type %d angle %lf", cameras.currentSlot(), angleType, degrees);
  cameras.current().viewAngleType = angleType;
  cameras.current().viewAngle = degrees;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getViewAngle(nadrel_MovieStabilizer* stabilizer, int32_t* angleType,
                                               double* degrees) {
  NAD_TRY(checkCall(stabilizer, angleType, degrees));
  *angleType = stabilizer->state->cameras.current().viewAngleType;
  *degrees = stabilizer->state->cameras.current().viewAngle;
  return NADREL_OK;
}

// Takes the four even terms of the radial polynomial. The values are stored as they come, without
// a range check.
nad_Result nadrel_MovieStabilizer_setLensDistortionCoeff(nadrel_MovieStabilizer* stabilizer, double c0, double c1,
                                                         double c2, double c3) {
  NAD_TRY(checkCall(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d %lf %lf %lf %lf", cameras.currentSlot(), c0, c1, c2, c3);
  // The index is the power of r: c0 goes with r^2, c1 with r^4, c2 with r^6 and c3 with r^8. The
  // constant term stays 1 and the odd powers stay 0, which is why applyCrop scales just the even
  // entries from 2 on.
  cameras.current().distortion = {1, 0, c0, 0, c1, 0, c2, 0, c3};
  return NADREL_OK;
}

// The time in nanoseconds from the readout of the first row to that of the last.
// addEndOfScanTimestamp subtracts it to get back to the start of the frame, so it has to be set
// for the current camera before such stamps arrive.
nad_Result nadrel_MovieStabilizer_setRollingShutterSkew(nadrel_MovieStabilizer* stabilizer, int64_t skew) {
  NAD_TRY(checkCall(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d skew %" PRId64, cameras.currentSlot(), skew);
  cameras.current().rollingShutterSkew = skew;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getRollingShutterSkew(nadrel_MovieStabilizer* stabilizer, int64_t* skew) {
  NAD_TRY(checkCall(stabilizer, skew));
  *skew = stabilizer->state->cameras.current().rollingShutterSkew;
  return NADREL_OK;
}

// Signed nanoseconds, taken without a range check. applyCrop later adds the delay of the rows cut
// off at the top, so the getter may then return another value than was set here.
nad_Result nadrel_MovieStabilizer_setImageTimestampOffset(nadrel_MovieStabilizer* stabilizer, int64_t offset) {
  NAD_TRY(checkCall(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d offset %" PRId64, cameras.currentSlot(), offset);
  cameras.current().imageTimestampOffset = offset;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getImageTimestampOffset(nadrel_MovieStabilizer* stabilizer, int64_t* offset) {
  NAD_TRY(checkCall(stabilizer, offset));
  *offset = stabilizer->state->cameras.current().imageTimestampOffset;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setGyroTimestampOffset(nadrel_MovieStabilizer* stabilizer, int64_t offset) {
  NAD_TRY(checkCall(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d gyro offset %" PRId64, cameras.currentSlot(), offset);
  cameras.current().gyroTimestampOffset = offset;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getGyroTimestampOffset(nadrel_MovieStabilizer* stabilizer, int64_t* offset) {
  NAD_TRY(checkCall(stabilizer, offset));
  *offset = stabilizer->state->cameras.current().gyroTimestampOffset;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setHallTimestampOffset(nadrel_MovieStabilizer* stabilizer, int64_t offset) {
  NAD_TRY(checkCall(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d offset %" PRId64, cameras.currentSlot(), offset);
  cameras.current().hallTimestampOffset = offset;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getHallTimestampOffset(nadrel_MovieStabilizer* stabilizer, int64_t* offset) {
  NAD_TRY(checkCall(stabilizer, offset));
  *offset = stabilizer->state->cameras.current().hallTimestampOffset;
  return NADREL_OK;
}

// Hall coefficients are multiplied by this ratio in applyCrop, and there just for a lens shift,
// the one mode measured in pixels.
nad_Result nadrel_MovieStabilizer_setCalibrationParamScaleRatio(nadrel_MovieStabilizer* stabilizer, double ratio) {
  NAD_TRY(checkBeforeStart(stabilizer));
  stabilizer->state->cameras.current().crop.scale = ratio;
  return NADREL_OK;
}

// The ratios are tested before the stabilizer is, so a bad ratio gives the parameter error
// whatever state the stabilizer is in.
nad_Result nadrel_MovieStabilizer_setCalibrationParamCropRatio(nadrel_MovieStabilizer* stabilizer, double across,
                                                               double down, double aspect) {
  // The upper limit leaves room for rounding: 1.00005 still counts as a full share, while 1.0001
  // itself is refused. NaN fails the comparisons, and `!(aspect > 0)` turns it away in the same
  // manner.
  const auto isShare = [](double ratio) { return ratio > 0 && ratio < kCropRatioLimit; };
  if (!isShare(across) || !isShare(down) || !(aspect > 0)) return NADREL_ERROR_PARAM;
  NAD_TRY(checkBeforeStart(stabilizer));
  CalibrationCrop& crop = stabilizer->state->cameras.current().crop;
  // The scale is carried over because it has a setter of its own. This way the two calls may come
  // in either order.
  crop = {crop.scale, across, down, aspect};
  return NADREL_OK;
}

// The configuration number is turned into axes here, once, and the number itself is not kept.
nad_Result nadrel_MovieStabilizer_setHallSensorAxes(nadrel_MovieStabilizer* stabilizer, int32_t config) {
  NAD_TRY(checkArguments(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d, axes_config %d", cameras.currentSlot(), config);
  cameras.current().hallAxes = SensorAxes::ofHall(config);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setOisMode(nadrel_MovieStabilizer* stabilizer, uint32_t mode) {
  NAD_TRY(checkCall(stabilizer));
  // The mode is unsigned, so an upper bound is enough: a negative number from the caller arrives
  // as a huge one and is refused.
  if (mode > NADREL_MOVIE_STABILIZER_OIS_SHIFT_ROLL) return NADREL_ERROR_PARAM;
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d mode %d", cameras.currentSlot(), mode);
  cameras.current().oisMode = mode;
  return NADREL_OK;
}

// The stored mode is tested before it is handed out. When the test fails, `*mode` keeps what the
// caller had in it.
nad_Result nadrel_MovieStabilizer_getOisMode(nadrel_MovieStabilizer* stabilizer, uint32_t* mode) {
  NAD_TRY(checkCall(stabilizer, mode));
  const uint32_t stored = stabilizer->state->cameras.current().oisMode;
  if (stored > NADREL_MOVIE_STABILIZER_OIS_PRISM_TILT) return NADREL_ERROR_INTERNAL;
  *mode = stored;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setPrismTiltSensorPosition(nadrel_MovieStabilizer* stabilizer, uint32_t position) {
  NAD_TRY(checkCall(stabilizer));
  if (position > kMaxPrismPosition) return NADREL_ERROR_PARAM;
  stabilizer->state->cameras.current().prismPosition = position;
  return NADREL_OK;
}

// One coefficient for both x and y. The z coefficient keeps its value.
nad_Result nadrel_MovieStabilizer_setHallSensorCoeff(nadrel_MovieStabilizer* stabilizer, double coeff) {
  NAD_TRY(checkArguments(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d coeff %lf", cameras.currentSlot(), coeff);
  cameras.current().hallCoefficients.x = cameras.current().hallCoefficients.y = coeff;
  return NADREL_OK;
}

// Reports x on behalf of both axes. After setHallSensorCoeffSep(2, 3) this gives 2, and the 3 can
// be read with getHallSensorCoeffSep alone.
nad_Result nadrel_MovieStabilizer_getHallSensorCoeff(nadrel_MovieStabilizer* stabilizer, double* coeff) {
  NAD_TRY(checkArguments(stabilizer, coeff));
  *coeff = stabilizer->state->cameras.current().hallCoefficients.x;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setHallSensorCoeffSep(nadrel_MovieStabilizer* stabilizer, double coeffX,
                                                        double coeffY) {
  NAD_TRY(checkArguments(stabilizer));
  CameraSet& cameras = stabilizer->state->cameras;
  NAD_ENGINE_DEBUG("lens_id %d coeff_x %lf coeff_y %lf", cameras.currentSlot(), coeffX, coeffY);
  cameras.current().hallCoefficients.x = coeffX;
  cameras.current().hallCoefficients.y = coeffY;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getHallSensorCoeffSep(nadrel_MovieStabilizer* stabilizer, double* coeffX,
                                                        double* coeffY) {
  NAD_TRY(checkArguments(stabilizer, coeffX, coeffY));
  *coeffX = stabilizer->state->cameras.current().hallCoefficients.x;
  *coeffY = stabilizer->state->cameras.current().hallCoefficients.y;
  return NADREL_OK;
}

// Names its camera by id, unlike the setters above, so it works on a camera that isn't current.
// The id must have been added already.
nad_Result nadrel_MovieStabilizer_setHallSensorCoeff_for3axesOis(nadrel_MovieStabilizer* stabilizer, double coeffX,
                                                                 double coeffY, double coeffZ, int32_t cameraId) {
  NAD_TRY(checkArguments(stabilizer));
  CameraSet::Camera* camera = findCamera(stabilizer->state->cameras, cameraId, __func__);
  if (!camera) return NADREL_ERROR_PARAM;
  camera->hallCoefficients = {coeffX, coeffY, coeffZ};
  // Marks the camera as having a third axis, even if `coeffZ` is 0. The conversion factors below
  // don't set this flag.
  camera->hasThreeAxisOis = true;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setHallSensorConversionFactor(nadrel_MovieStabilizer* stabilizer, double factorX,
                                                                double factorY, double factorZ, int32_t cameraId) {
  NAD_TRY(checkArguments(stabilizer));
  CameraSet::Camera* camera = findCamera(stabilizer->state->cameras, cameraId, __func__);
  if (!camera) return NADREL_ERROR_PARAM;
  camera->hallConversionFactors = {factorX, factorY, factorZ};
  return NADREL_OK;
}

// Copies the record to the current camera, so each camera can have its own.
nad_Result nadrel_MovieStabilizer_setDeviceInfo(nadrel_MovieStabilizer* stabilizer,
                                                const nadrel_MovieStabilizer_DeviceInfo* info) {
  NAD_TRY(checkCall(stabilizer, info));
  stabilizer->state->cameras.current().deviceInfo = *info;
  // This flag is one for the whole engine: it tells that some camera got a record, not which.
  stabilizer->state->inputLog.deviceInfoGiven = true;
  return NADREL_OK;
}
