#pragma once

#include <cstdint>

#include "mvdetect/value/motion_value.h"
#include "mvdetect/view_angle.h"

namespace nadrel {

/// Turns gyroscope samples into the image motion of a camera that only rotates. Serves one thread at a time.
///
/// Use: construct, setViewAngle, init, then samples in order of time and an output whenever the motion is wanted.
struct nad_MvecDetectMulti2_Gyro {
  nad_Heap2* heap;
  int32_t width;
  int32_t height;
  uint64_t lastTime;  ///< Nanoseconds.
  int32_t sampleCount;
  nad_Quaternion orientation;  ///< Since init or the last output.
  int32_t viewAngleType;
  double inverseTangent;  ///< Of half the view angle.
  double focalLength;     ///< Pixels.
};

/// Make an integrator, and end its life. It allocates nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_Gyro(nad_MvecDetectMulti2_Gyro* gyro,
                                                                        nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_Gyro(nad_MvecDetectMulti2_Gyro* gyro);

/// The view angle across a ViewAngleType, for the next init. NADREL_ERROR_PARAM for one below about 1.15 degrees, after
/// which the focal length will equal the span.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Gyro_setViewAngle(nad_MvecDetectMulti2_Gyro* gyro,
                                                                           int32_t type, double degrees);

/// Forgets all samples and derives the focal length for images of that size. NADREL_ERROR_PARAM for an unknown type.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Gyro_init(nad_MvecDetectMulti2_Gyro* gyro, int32_t width,
                                                                   int32_t height);

/// Integrates rates in radians per second over the nanoseconds since the last sample. The first only sets the time;
/// one older than the last is ignored.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Gyro_addGyroData(nad_MvecDetectMulti2_Gyro* gyro,
                                                                          uint64_t time, double rateX, double rateY,
                                                                          double rateZ);

/// Writes the motion since the last output, in pixels from the image's top left, to an initialised value.
/// NADREL_ERROR_STATE until a view angle and an init have given a focal length.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Gyro_outputMvec(nad_MvecDetectMulti2_Gyro* gyro,
                                                                         MotionValue* motion);

}  // namespace nadrel
