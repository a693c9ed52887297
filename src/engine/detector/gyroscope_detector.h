// The motion detector that integrates the gyroscope and may refine the result from the images. Operations without a
// comment are those of the front (motion_detector.h), which describes them.
#pragma once

#include "engine/detector/engine_mode.h"
#include "engine/detector/frame_record.h"
#include "engine/detector/image_matching.h"
#include "engine/detector/shift_detector.h"
#include "engine/detector/zoom_compensator.h"
#include "engine/sensor/sensor_manager.h"
#include "imageproc/image_proc.h"

namespace nadrel {

/// A switch that acts on a frame only once its sensor data are processed.
struct DelayedSwitch {
  Ring<uint32_t> history;  ///< Per input frame.
  uint32_t isOn;           ///< For the coming frames.
  int64_t runLength;       ///< Frames processed with the switch on since it last changed.
};

struct RotationOverride {
  uint32_t isSet;
  nad_Mvec8Real motion;
};

/// The delayed frame is the one whose sensor data are processed: `sensorLag` frames behind the newest input frame. All
/// rings but the sensor manager's count back from the newest input frame.
struct nad_RvMotionDetector_Gyroscope {
  static constexpr int32_t kMaxSensorLag = 4;

  nad_Heap2* heap;
  nad_Pel* pool;
  nad_ImageProc2 imageProc;
  int32_t width;
  int32_t height;
  uint32_t mode;     ///< An EngineMode.
  uint32_t options;  ///< A set of DetectorOption.
  uint32_t accuracy;
  int32_t sensorDataBufferingNum;  ///< For the next init.
  int32_t sensorLag;               ///< The same, as init found it.
  nad_RvSensorManager sensors;
  nad_MvecDetectMulti2 matcher;
  nad_MvecDetectMulti2 zoomMatcher;
  nad_MvecDetectMulti2_Shrink reducer;
  nad_RvShiftDetector shiftDetector;
  nad_RvOpenLoopCompensator compensator;
  nad_Image distortionFreeImage;  ///< A view of the delayed frame, reduced and equalised.
  Ring<nad_Image> images;         ///< Reduced.
  Ring<int64_t> timestamps;
  ReducedSize reduced;
  FrameRecord current;  ///< The settings of the coming frame.
  Ring<FrameRecord> records;
  nad_Mvec8Real frameRotation;  ///< From the frame before the delayed one to that one.
  Ring<RotationOverride> overrides;
  DelayedSwitch softgyro;           ///< Refinement by `matcher` or `shiftDetector`.
  DelayedSwitch zoomSoftgyro;       ///< Feeding `zoomMatcher`.
  Ring<uint32_t> smoothZoomFrames;  ///< Between frames, entry 0 is the coming frame's.
  double baseLensZoom;              ///< When `zoomSoftgyro` was switched on.
  int32_t keyRenewalCountdown;      ///< Frames for which the shift detector must still renew its key frame.
  int64_t frameCount;
  bool imageMotionFailed;  ///< For the delayed frame: kDetectorFailureImageMotion.

  bool has(DetectorOption option) const { return (options & option) != 0; }
  bool matchesBlocks() const { return mode == kEngineModeBlockMatching || mode == kEngineModeBlockMatching2; }
  bool wasOn(const DelayedSwitch& delayed) const { return delayed.history[sensorLag] != 0; }
  bool isSmoothZoomFrame() const { return smoothZoomFrames[sensorLag] != 0; }
  FrameRecord& delayedRecord() const { return records[sensorLag]; }
  FrameRecord& previousRecord() const { return records[sensorLag + 1]; }
};

NAD_EXPORT uint32_t nad_RvMotionDetector_Gyroscope_getBufferSize(int32_t width, int32_t height, uint32_t mode,
                                                                 uint32_t options, uint32_t accuracy);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RvMotionDetector_Gyroscope(nad_RvMotionDetector_Gyroscope* detector,
                                                                             nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RvMotionDetector_Gyroscope(nad_RvMotionDetector_Gyroscope* detector);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_init(nad_RvMotionDetector_Gyroscope* detector,
                                                                        uint32_t width, uint32_t height, uint32_t mode,
                                                                        uint32_t options, uint32_t accuracy);

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_setPel(nad_RvMotionDetector_Gyroscope* detector,
                                                                          nad_Pel* pool);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setSoftgyroActivated(nad_RvMotionDetector_Gyroscope* detector, uint32_t activated);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_setSoftgyroForSmoothZoomActivated(
    nad_RvMotionDetector_Gyroscope* detector, uint32_t activated);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setSmoothZoomActivated(nad_RvMotionDetector_Gyroscope* detector, uint32_t activated);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setFocalLength(nad_RvMotionDetector_Gyroscope* detector, double focalLength);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setRollingShutterSkew(nad_RvMotionDetector_Gyroscope* detector, int64_t skew);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setExposureTime(nad_RvMotionDetector_Gyroscope* detector, int64_t exposureTime);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_setOisMode(nad_RvMotionDetector_Gyroscope* detector,
                                                                              uint32_t mode);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setHallSensorId(nad_RvMotionDetector_Gyroscope* detector, int32_t id);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setImageTimestampOffset(nad_RvMotionDetector_Gyroscope* detector, int64_t offset);
NAD_EXPORT nad_Result
nad_RvMotionDetector_Gyroscope_setGyroscopeTimestampOffset(nad_RvMotionDetector_Gyroscope* detector, int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_setAccelerometerTimestampOffset(
    nad_RvMotionDetector_Gyroscope* detector, int64_t offset);
NAD_EXPORT nad_Result
nad_RvMotionDetector_Gyroscope_setHallSensorTimestampOffset(nad_RvMotionDetector_Gyroscope* detector, int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setPreZoomRatio(nad_RvMotionDetector_Gyroscope* detector, double ratio);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setLensZoomRatio(nad_RvMotionDetector_Gyroscope* detector, double ratio);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setFrameRate(nad_RvMotionDetector_Gyroscope* detector, double framesPerSecond);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_setLensFunctions(
    nad_RvMotionDetector_Gyroscope* detector, void* undistortContext, nad_RvMotionDetector_LensFunction undistort,
    void* distortContext, nad_RvMotionDetector_LensFunction distort);
/// NADREL_ERROR_PARAM outside 0 to 4. Takes effect at init.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_setSensorDataBufferingNum(nad_RvMotionDetector_Gyroscope* detector, int32_t frames);

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_addGyroscopeData(
    nad_RvMotionDetector_Gyroscope* detector, double x, double y, double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_addAccelerometerData(
    nad_RvMotionDetector_Gyroscope* detector, double x, double y, double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_addHallSensorData(
    nad_RvMotionDetector_Gyroscope* detector, double x, double y, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_addHallSensorData3(
    nad_RvMotionDetector_Gyroscope* detector, double x, double y, double z, int64_t time);

/// `image` is read only when images are in use: it must then have the full or the reduced size, or be PD10
/// (NADREL_ERROR_PARAM). NADREL_ERROR_STATE for a smooth-zoom frame that comes within two frames of a change by
/// setSoftgyroForSmoothZoomActivated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_process(nad_RvMotionDetector_Gyroscope* detector,
                                                                           const nad_Image* image, int64_t timestamp);

/// Gives the newest frame a motion from elsewhere. The rows of a frame that has one, as does the next, get the shear
/// and stretch that their mean translation causes.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_overrideRotation(nad_RvMotionDetector_Gyroscope* detector, const nad_Mvec8Real* motion);

NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_getRotation(const nad_RvMotionDetector_Gyroscope* detector, nad_Mvec8Real* rotation);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_getRotationQuaternion(
    const nad_RvMotionDetector_Gyroscope* detector, nad_Quaternion* rotation);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_getRotationAngle(
    const nad_RvMotionDetector_Gyroscope* detector, double* x, double* y, double* z);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_getReferenceVector(const nad_RvMotionDetector_Gyroscope* detector, double vector[3]);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_getMvec8RealForOISCancelation(
    nad_RvMotionDetector_Gyroscope* detector, nad_Mvec8Real* cancelation);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_getFailureCode(const nad_RvMotionDetector_Gyroscope* detector, uint32_t* bits);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_isGyroscopeDataAvailable(
    const nad_RvMotionDetector_Gyroscope* detector, uint32_t* available);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_isAccelerometerDataAvailable(
    const nad_RvMotionDetector_Gyroscope* detector, uint32_t* available);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_isHallSensorDataAvailable(
    const nad_RvMotionDetector_Gyroscope* detector, uint32_t* available);

/// These select the frame's hall sensor and skew in the sensor manager. NADREL_ERROR_PARAM for a frame that is newer
/// than the delayed one.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_calcMotionFromCenter(
    nad_RvMotionDetector_Gyroscope* detector, int64_t rowOffset, int32_t frame, nad_Mvec8Real* rotation,
    nad_Mvec8Real* ois, double* shiftX, double* shiftY);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_removeRollingShutterDistortion(
    nad_RvMotionDetector_Gyroscope* detector, nad_Renderer2_Params* grid, int32_t frame);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_fabricateRollingShutterDistortion(
    nad_RvMotionDetector_Gyroscope* detector, nad_Renderer2_Params* grid, int32_t frame);
///@}

/// The row function of the two grid operations. `context` is a RowContext whose frame counts from the delayed one.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_rowMotion(void* context, int64_t rowOffset,
                                                                             nad_Mvec8Real* rotation,
                                                                             nad_Mvec8Real* ois, double* shiftX,
                                                                             double* shiftY);

/// The camera rotation nearest to a centred homography.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_mvecToQuaternion(nad_Quaternion* rotation,
                                                                                    const nad_Mvec8Real* homography,
                                                                                    double focalLength);

}  // namespace nadrel
