// The motion detector that works from images alone and trusts each match as far as its reliability goes. Operations
// without a comment are those of the front (motion_detector.h), which describes them.
#pragma once

#include "engine/detector/frame_record.h"
#include "engine/detector/image_matching.h"

namespace nadrel {

/// A weight that rises from 0 to 1 between two reliabilities.
struct ReliabilityRamp {
  double low;
  double high;

  double weightOf(int32_t reliability) const { return std::clamp((reliability - low) / (high - low), 0.0, 1.0); }
};

struct Softgyro2Tuning {
  double residualBlendFloor;  ///< The least share of its rotation's prediction in the previous frame's model.
  double currentBlendFloor;   ///< The same for the newest frame's.
  ReliabilityRamp tilt;
  ReliabilityRamp roll;
  ReliabilityRamp model;         ///< How far the rolling-shutter models follow the measurement.
  double finestLayerAcceptance;  ///< From this reliability on, no coarser layer is considered.
};

/// Besides the rotation it estimates each frame's rolling-shutter model: the shear and stretch that the readout added.
/// Homographies are in pixels of the full frame, from its centre.
struct nad_RvMotionDetector_Softgyro2 {
  static constexpr int32_t kMaxSensorLag = 61;

  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t width;
  int32_t height;
  int32_t accuracy;
  double focalLength;
  double frameRate;
  int32_t sensorLag;
  ReducedSize reduced;
  nad_Image reducedImage;
  nad_MvecDetectMulti2_Shrink reducer;
  nad_MvecDetectMulti2 matcher;
  nad_Mvec8Real motion;  ///< Into the newest frame, as measured.
  nad_Mvec8Real previousMotion;
  Ring<nad_Mvec8Real> rotations;  ///< The camera's part of each frame's motion, newest first.
  nad_Mvec8Real residual;         ///< The previous frame's model.
  FrameRecord current;            ///< The settings of the coming frame.
  Ring<FrameRecord> records;
  Ring<nad_Mvec8Real> models;
  Ring<Vector3> rotationVectors;
  Softgyro2Tuning tuning;
  double distrust;  ///< 1 minus the model weight of the last match.
  int64_t frameCount;
};

/// Enough for any frame size.
NAD_EXPORT uint32_t nad_RvMotionDetector_Softgyro2_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RvMotionDetector_Softgyro2(nad_RvMotionDetector_Softgyro2* detector,
                                                                             nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RvMotionDetector_Softgyro2(nad_RvMotionDetector_Softgyro2* detector);
/// Resets the skew, the pre-zoom ratio and the lens functions, which belong to single frames. NADREL_ERROR_PARAM for a
/// buffering count outside 0 to 61. `mode` and `options` are not read.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_init(nad_RvMotionDetector_Softgyro2* detector,
                                                                        int32_t width, int32_t height, uint32_t mode,
                                                                        uint32_t options, int32_t accuracy);

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_setPel(nad_RvMotionDetector_Softgyro2* detector,
                                                                          nad_Pel* pool);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_setFocalLength(nad_RvMotionDetector_Softgyro2* detector, double focalLength);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_setRollingShutterSkew(nad_RvMotionDetector_Softgyro2* detector, int64_t skew);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_setFrameRate(nad_RvMotionDetector_Softgyro2* detector, double framesPerSecond);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_setPreZoomRatio(nad_RvMotionDetector_Softgyro2* detector, double ratio);
/// Matching goes through the lens only if both functions were given at some time before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_setLensFunctions(
    nad_RvMotionDetector_Softgyro2* detector, void* undistortContext, nad_RvMotionDetector_LensFunction undistort,
    void* distortContext, nad_RvMotionDetector_LensFunction distort);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_setSensorDataBufferingNum(nad_RvMotionDetector_Softgyro2* detector, int32_t frames);

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_process(nad_RvMotionDetector_Softgyro2* detector,
                                                                           const nad_Image* image);

/// The rotation into the frame as many frames back as the buffering count, without its pre-zoom.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_getRotation(const nad_RvMotionDetector_Softgyro2* detector, nad_Mvec8Real* rotation);
/// Always no rotation.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_getRotationAngle(
    const nad_RvMotionDetector_Softgyro2* detector, double* x, double* y, double* z);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_getRotationQuaternion(
    const nad_RvMotionDetector_Softgyro2* detector, nad_Quaternion* rotation);
///@}
/// These write zeros: the images tell nothing of gravity, and this detector knows no failures.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_getReferenceVector(const nad_RvMotionDetector_Softgyro2* detector, double vector[3]);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro2_getFailureCode(const nad_RvMotionDetector_Softgyro2* detector, uint32_t* bits);
///@}

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_calcMotionFromCenter(
    const nad_RvMotionDetector_Softgyro2* detector, int64_t rowOffset, int32_t frame, nad_Mvec8Real* rotation,
    nad_Mvec8Real* ois, double* shiftX, double* shiftY);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_removeRollingShutterDistortion(
    nad_RvMotionDetector_Softgyro2* detector, nad_Renderer2_Params* grid, int32_t frame);
/// Takes the rows' motion from the frame that is newer than `frame` by the buffering count.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_fabricateRollingShutterDistortion(
    nad_RvMotionDetector_Softgyro2* detector, nad_Renderer2_Params* grid, int32_t frame);

/// The row function of the two grid operations. `context` is a RowContext.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_rowMotion(void* context, int64_t rowOffset,
                                                                             nad_Mvec8Real* rotation,
                                                                             nad_Mvec8Real* ois, double* shiftX,
                                                                             double* shiftY);

/// The coming frame's lens as the matcher's unproject and project functions, for Q15 points of an image of the given
/// size. `context` is the detector.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_mapPointForwardAdapter(
    void* context, int32_t* outX, int32_t* outY, int32_t* outZ, int32_t x, int32_t y, int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro2_mapPointInverseAdapter(
    void* context, int32_t* outX, int32_t* outY, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height);
///@}

}  // namespace nadrel
