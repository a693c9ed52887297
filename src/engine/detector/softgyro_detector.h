// The motion detector that works from images alone and matches each frame twice: as it comes, and one frame later with
// its rows corrected by the rotations that the first match found around it. Operations without a comment are those of
// the front (motion_detector.h), which describes them.
#pragma once

#include "engine/detector/frame_record.h"
#include "engine/detector/image_matching.h"
#include "render/grid/grid_renderer.h"

namespace nadrel {

/// Matcher i works on the frame i back, and the last one's rotation is the result. Homographies are in pixels of the
/// full frame, from its centre.
struct nad_RvMotionDetector_Softgyro {
  static constexpr int32_t kMatchers = 2;
  static constexpr int32_t kMaxSensorLag = 4;

  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t width;
  int32_t height;
  uint32_t mode;
  int32_t accuracy;
  int32_t sensorLag;
  double frameRate;
  double focalLength;
  nad_Renderer2 renderer;
  nad_Renderer2_Params grid;  ///< Over the reduced image.
  std::array<nad_MvecDetectMulti2, kMatchers> matchers;
  nad_MvecDetectMulti2_Shrink reducer;
  nad_Image correctedImage;
  Ring<nad_Image> images;  ///< Reduced.
  Ring<nad_Mvec8Real> rotations;
  Ring<nad_Mvec8Real> residuals;  ///< The distortion that correcting the rows left in each frame.
  ReducedSize reduced;
  int32_t matcherCount;
  FrameRecord current;  ///< The settings of the coming frame.
  Ring<FrameRecord> records;
  std::array<Ring<Vector3>, kMatchers> rotationVectors;  ///< Per matcher.
  nad_Mvec8Real lastRotation;                            ///< Of the matcher that ran last.
  int64_t frameCount;
};

NAD_EXPORT uint32_t nad_RvMotionDetector_Softgyro_getBufferSize(int32_t width, int32_t height, uint32_t mode,
                                                                uint32_t options, int32_t accuracy);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RvMotionDetector_Softgyro(nad_RvMotionDetector_Softgyro* detector,
                                                                            nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RvMotionDetector_Softgyro(nad_RvMotionDetector_Softgyro* detector);
/// Resets the skew and the lens functions, which belong to single frames. NADREL_ERROR_STATE unless a buffering count
/// has been set. `options` is not read.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_init(nad_RvMotionDetector_Softgyro* detector,
                                                                       int32_t width, int32_t height, uint32_t mode,
                                                                       uint32_t options, int32_t accuracy);

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_setPel(nad_RvMotionDetector_Softgyro* detector,
                                                                         nad_Pel* pool);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro_setFocalLength(nad_RvMotionDetector_Softgyro* detector, double focalLength);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro_setRollingShutterSkew(nad_RvMotionDetector_Softgyro* detector, int64_t skew);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_setFrameRate(nad_RvMotionDetector_Softgyro* detector,
                                                                               double framesPerSecond);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_setLensFunctions(
    nad_RvMotionDetector_Softgyro* detector, void* undistortContext, nad_RvMotionDetector_LensFunction undistort,
    void* distortContext, nad_RvMotionDetector_LensFunction distort);
/// NADREL_ERROR_PARAM outside 1 to 4. Call it before init.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro_setSensorDataBufferingNum(nad_RvMotionDetector_Softgyro* detector, int32_t frames);

NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_process(nad_RvMotionDetector_Softgyro* detector,
                                                                          const nad_Image* image);

NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro_getRotation(const nad_RvMotionDetector_Softgyro* detector, nad_Mvec8Real* rotation);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_getRotationQuaternion(
    const nad_RvMotionDetector_Softgyro* detector, nad_Quaternion* rotation);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_getRotationAngle(
    const nad_RvMotionDetector_Softgyro* detector, double* x, double* y, double* z);
/// Writes a zero vector.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro_getReferenceVector(const nad_RvMotionDetector_Softgyro* detector, double vector[3]);
/// Writes 0.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Softgyro_getFailureCode(const nad_RvMotionDetector_Softgyro* detector, uint32_t* bits);

/// The newest frame's rows have no motion, as the rotation after it is not known yet.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_calcMotionFromCenter(
    const nad_RvMotionDetector_Softgyro* detector, int64_t rowOffset, int32_t frame, nad_Mvec8Real* rotation,
    nad_Mvec8Real* ois, double* shiftX, double* shiftY);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_removeRollingShutterDistortion(
    nad_RvMotionDetector_Softgyro* detector, nad_Renderer2_Params* grid, int32_t frame);
/// Takes the rows' motion from the frame that is newer than `frame` by the buffering count.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_fabricateRollingShutterDistortion(
    nad_RvMotionDetector_Softgyro* detector, nad_Renderer2_Params* grid, int32_t frame);

/// The row function of the two grid operations: calcMotionFromCenter, then the frame's residual. `context` is a
/// RowContext.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_rowMotion(void* context, int64_t rowOffset,
                                                                            nad_Mvec8Real* rotation, nad_Mvec8Real* ois,
                                                                            double* shiftX, double* shiftY);
/// The row function that corrects a matcher's image, in reduced pixels. `context` is a RowContext whose frame is the
/// matcher's index.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_rowMotionConstantVelocity(
    void* context, int64_t rowOffset, nad_Mvec8Real* rotation, nad_Mvec8Real* ois, double* shiftX, double* shiftY);
/// The lens's distortion in reduced pixels, as a nad_RvMotionDetector_LensFunction. `context` is the detector.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_mapPointAdapter(void* context, double* outX,
                                                                                  double* outY, double x, double y);

/// The camera rotation nearest to a centred homography.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Softgyro_mvecToQuaternion(nad_Quaternion* rotation,
                                                                                   const nad_Mvec8Real* homography,
                                                                                   double focalLength);

}  // namespace nadrel
