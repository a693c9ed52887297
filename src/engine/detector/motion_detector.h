// The front of the motion detectors: one object that keeps the settings, builds the detector of its engine mode at init
// and passes every call on to it.
//
// Times are in nanoseconds. Homographies are in pixels from the image centre, and map a point of the earlier picture to
// the later one. Frames count back from the newest one given to process, which is 0, up to 64.
#pragma once

#include "engine/detector/gyroscope_detector.h"
#include "engine/detector/softgyro2_detector.h"
#include "engine/detector/softgyro_detector.h"

namespace nadrel {

enum DetectorKind : uint32_t { kDetectorGyroscope = 0, kDetectorSoftgyro = 1, kDetectorSoftgyro2 = 2 };

/// The settings of one hall sensor, kept for init.
struct HallSettings {
  uint32_t isUsed;
  int64_t timestampOffset;
  uint32_t oisMode;
  uint32_t sensorPosition;
};

/// Use: construct, the setters, init; per frame the frame's settings, the samples, process, then the queries; destruct.
/// Setters work before and after init. What does not apply to the engine mode succeeds and does nothing; with an
/// unknown mode, operations answer NADREL_ERROR_STATE. Serves one thread at a time and must not be moved once
/// initialised.
struct nad_RvMotionDetector {
  union {
    nad_RvMotionDetector_Gyroscope gyroscope;
    nad_RvMotionDetector_Softgyro softgyro;
    nad_RvMotionDetector_Softgyro2 softgyro2;
  };
  uint32_t kind;  ///< A DetectorKind.
  nad_Heap2* heap;
  nad_Pel* pool;
  double focalLength;
  int64_t rollingShutterSkew;
  int64_t exposureTime;
  int32_t hallId;
  int64_t imageTimestampOffset;
  int64_t gyroscopeTimestampOffset;
  int64_t accelerometerTimestampOffset;
  double preZoomRatio;
  double lensZoomRatio;
  double frameRate;
  uint32_t sensorDataBufferingNum;
  nad_Rect featureRect;
  std::array<HallSettings, kMaxHallSensors> hallSensors;
  LensMapping undistort;
  LensMapping distort;
  uint32_t width;
  uint32_t height;
  uint32_t engineMode;  ///< An EngineMode.
  uint32_t options;
  uint32_t accuracy;
  uint32_t isInitialized;

  /// Whether `gyroscope` is the member of the union in use. Its sensor manager has fields for the owner to set and
  /// read, and its compensator holds the zoom of kDetectorOptionOpenLoop.
  bool usesGyroscope() const { return engineMode <= kEngineModeShiftDetector; }
};

// Life.

/// Heap bytes for the arguments of init; 0xFFFFFFFF for impossible ones.
NAD_EXPORT uint32_t nad_RvMotionDetector_getBufferSize(uint32_t width, uint32_t height, uint32_t engineMode,
                                                       uint32_t options, uint32_t accuracy);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RvMotionDetector(nad_RvMotionDetector* detector, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RvMotionDetector(nad_RvMotionDetector* detector);

/// Builds the detector of an EngineMode, in place of any earlier one, with the settings made so far. `options` is a set
/// of DetectorOption; `accuracy`, 0 to 8, chooses the size at which images are matched.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_init(nad_RvMotionDetector* detector, uint32_t width,
                                                              uint32_t height, uint32_t engineMode, uint32_t options,
                                                              uint32_t accuracy);
/// The two halves of init: building the detector and handing it the settings, then letting it allocate. In between, the
/// caller selects and sets up the hall sensors; the first half does so for none but sensor 0, and leaves `kind` alone.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_init_1(nad_RvMotionDetector* detector, uint32_t width,
                                                                uint32_t height, uint32_t engineMode, uint32_t options,
                                                                uint32_t accuracy);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_init_2(nad_RvMotionDetector* detector);
///@}

// Settings of the camera.

/// Null runs everything on the calling thread. Call it before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setPel(nad_RvMotionDetector* detector, nad_Pel* pool);
/// In pixels, at a lens zoom ratio of 1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setFocalLength(nad_RvMotionDetector* detector,
                                                                        double focalLength);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setFrameRate(nad_RvMotionDetector* detector,
                                                                      double framesPerSecond);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setExposureTime(nad_RvMotionDetector* detector,
                                                                         int64_t exposureTime);
/// By how many frames results lag the images, which gives a frame's samples time to arrive. Call it before init. The
/// gyroscope modes take 0 to 4, kEngineModeSoftgyro 1 to 4.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setSensorDataBufferingNum(nad_RvMotionDetector* detector,
                                                                                   uint32_t frames);
/// Added to the times given, to bring them onto one clock.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setImageTimestampOffset(nad_RvMotionDetector* detector,
                                                                                 int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setGyroscopeTimestampOffset(nad_RvMotionDetector* detector,
                                                                                     int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setAccelerometerTimestampOffset(nad_RvMotionDetector* detector,
                                                                                         int64_t offset);
///@}

/// Selects the hall sensor of the coming frames and samples, and of the three setters below. NADREL_ERROR_PARAM outside
/// 0 to 3. Select each sensor once before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setHallSensorId(nad_RvMotionDetector* detector, int32_t id);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setHallSensorTimestampOffset(nad_RvMotionDetector* detector,
                                                                                      int64_t offset);
/// `mode` is an OisMode.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setOisMode(nad_RvMotionDetector* detector, uint32_t mode);
/// See nad_RvSensorManager_setSensorPosition.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setSensorPosition(nad_RvMotionDetector* detector,
                                                                           uint32_t position);

// Settings of the coming frames. In the image-only modes, make them after init.

/// The time that the readout of a whole frame takes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setRollingShutterSkew(nad_RvMotionDetector* detector,
                                                                               int64_t skew);
/// By how much frames were enlarged before they got here, the lens zoom included.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setPreZoomRatio(nad_RvMotionDetector* detector, double ratio);
/// The lens's focal length over the one that was set.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setLensZoomRatio(nad_RvMotionDetector* detector, double ratio);
/// The lens's distortion: from the frame to the distortion-free picture, and back. All null for an ideal lens.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setLensFunctions(nad_RvMotionDetector* detector,
                                                                          void* undistortContext,
                                                                          nad_RvMotionDetector_LensFunction undistort,
                                                                          void* distortContext,
                                                                          nad_RvMotionDetector_LensFunction distort);
/// Where in the full frame the gyroscope's motion is refined.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setFeatPntRect(nad_RvMotionDetector* detector,
                                                                        const nad_Rect* rect);

/// These three are not kept for init.
///@{
/// Whether images refine the gyroscope's motion, as they do after init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setSoftgyroActivated(nad_RvMotionDetector* detector,
                                                                              uint32_t activated);
/// Whether the matcher of kDetectorOptionSmoothZoom follows the frames, to be ready for a change of lens.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_setSoftgyroForSmoothZoomActivated(nad_RvMotionDetector* detector, uint32_t activated);
/// Marks the next frame, and only that, as one on which the lens changes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_setSmoothZoomActivated(nad_RvMotionDetector* detector,
                                                                                uint32_t activated);
///@}

// Input; see nad_RvSensorManager for the samples.

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_addGyroscopeData(nad_RvMotionDetector* detector, double x,
                                                                          double y, double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_addAccelerometerData(nad_RvMotionDetector* detector, double x,
                                                                              double y, double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_addHallSensorData(nad_RvMotionDetector* detector, double x,
                                                                           double y, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_addHallSensorData3(nad_RvMotionDetector* detector, double x,
                                                                            double y, double z, int64_t time);

/// Takes in a frame whose first row began its exposure at `timestamp`, and measures the motion into the delayed frame:
/// the one that is older by the buffering count.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_process(nad_RvMotionDetector* detector, const nad_Image* image,
                                                                 int64_t timestamp);

// Results.

/// From the pose that the camera was held around before the first frame to that frame's; the identity if unknown.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getInitialMvec8Real(const nad_RvMotionDetector* detector,
                                                                             nad_Mvec8Real* orientation);
/// The picture's rotation into the delayed frame: as a homography, a rotation vector in radians and a quaternion.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getRotation(const nad_RvMotionDetector* detector,
                                                                     nad_Mvec8Real* rotation);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getRotationAngle(const nad_RvMotionDetector* detector,
                                                                          double* x, double* y, double* z);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getRotationQuaternion(const nad_RvMotionDetector* detector,
                                                                               nad_Quaternion* rotation);
///@}
/// Minus the estimate of gravity. The image-only modes write nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getReferenceVector(const nad_RvMotionDetector* detector,
                                                                            double vector[3]);
/// Undoes what the optical stabiliser did to the delayed frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getMvec8RealForOISCancelation(nad_RvMotionDetector* detector,
                                                                                       nad_Mvec8Real* cancelation);
/// The delayed frame as it was matched, valid until the next process, and its size. Each output may be null.
/// NADREL_ERROR_UNSUPPORTED in the image-only modes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getDistortionFreeImage(const nad_RvMotionDetector* detector,
                                                                                const nad_Image** image,
                                                                                uint32_t* width, uint32_t* height);
/// The size at which images are matched. Zeros and NADREL_ERROR_STATE in kEngineModeGyroscope.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getShrinkSize(const nad_RvMotionDetector* detector,
                                                                       uint32_t* width, uint32_t* height);
/// A set of SensorFailure, and kDetectorFailureImageMotion: those of the last process and the samples before it, until
/// a row query about another frame replaces them by its own. kEngineModeSoftgyro2 writes nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_getFailureCode(const nad_RvMotionDetector* detector,
                                                                        uint32_t* bits);
/// See nad_RvSensorManager. The image-only modes write 0.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_isGyroscopeDataAvailable(const nad_RvMotionDetector* detector,
                                                                                  uint32_t* available);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_isAccelerometerDataAvailable(const nad_RvMotionDetector* detector, uint32_t* available);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_isHallSensorDataAvailable(const nad_RvMotionDetector* detector,
                                                                                   uint32_t* available);
///@}

// The rolling shutter. NADREL_ERROR_PARAM for a frame that is too old or has not been measured yet.

/// The motion (see RowMotion) of the row of `frame` that is read out `rowOffset` after its exposure centre. The shift
/// is written only if both its pointers are given.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_calcMotionFromCenter(nad_RvMotionDetector* detector,
                                                                              int64_t rowOffset, int32_t frame,
                                                                              nad_Mvec8Real* rotation,
                                                                              nad_Mvec8Real* ois, double* shiftX,
                                                                              double* shiftY);
/// Takes the grid's sources from the distortion-free picture at the exposure centre to the frame as it was recorded.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_removeRollingShutterDistortion(nad_RvMotionDetector* detector,
                                                                                        nad_Renderer2_Params* grid,
                                                                                        int32_t frame);
/// The reverse.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_fabricateRollingShutterDistortion(
    nad_RvMotionDetector* detector, nad_Renderer2_Params* grid, int32_t frame);
/// Pulls the grid's sources into the frame; see nad_RvSensorManager_Renderer2_Params_adjustToBoundary.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_confineParams(const nad_RvMotionDetector* detector,
                                                                       nad_Renderer2_Params* grid, uint32_t* changed);

}  // namespace nadrel
