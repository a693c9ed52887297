/*
 * Sums gyro samples into one rotation and hands it out as image motion of the layer. The view
 * angle has to be set before init, which alone derives the focal length from it; samples then turn
 * the orientation until outputMvec takes it and starts again from the identity.
 */
#include "mvdetect/gyro_integrator.h"

#include "mvdetect/q15_position.h"
#include "runtime/object.h"
#include "runtime/time_units.h"

namespace nadrel {
namespace {

using Gyro = nad_MvecDetectMulti2_Gyro;

// Refuses view angles below about 1.15 degrees, and those between 180 and 360, whose half has a
// negative tangent.
constexpr double kMinTangent = 0.01;
constexpr double kFallbackInverseTangent = 2;

}  // namespace

nad_Result nad_construct_MvecDetectMulti2_Gyro(Gyro* gyro, nad_Heap2* heap) {
  return heap ? constructOnHeap(gyro, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_MvecDetectMulti2_Gyro(Gyro* gyro) { return gyro ? NADREL_OK : NADREL_ERROR_PARAM; }

nad_Result nad_MvecDetectMulti2_Gyro_setViewAngle(Gyro* gyro, int32_t type, double degrees) {
  if (!gyro) return NADREL_ERROR_PARAM;
  const double tangent = nad_RawDouble_tan(degreesToRadians(degrees) / 2);
  if (tangent < kMinTangent) {
    gyro->inverseTangent = kFallbackInverseTangent;
    return NADREL_ERROR_PARAM;
  }
  gyro->inverseTangent = 1 / tangent;
  gyro->viewAngleType = type;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Gyro_init(Gyro* gyro, int32_t width, int32_t height) {
  if (!gyro) return NADREL_ERROR_PARAM;
  gyro->width = width;
  gyro->height = height;
  gyro->orientation = kIdentityQuaternion;
  gyro->sampleCount = 0;
  const std::optional<double> span = viewAngleSpan(gyro->viewAngleType, width, height);
  if (!span) return NADREL_ERROR_PARAM;
  // Half the span over the tangent of half the angle: 1920 pixels at 90 degrees give 960.
  gyro->focalLength = *span * gyro->inverseTangent * 0.5;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Gyro_addGyroData(Gyro* gyro, uint64_t time, double rateX, double rateY, double rateZ) {
  if (!gyro) return NADREL_ERROR_PARAM;
  // The first sample after init only starts the clock: its time step is zero, so its rates turn
  // nothing.
  if (gyro->sampleCount == 0) gyro->lastTime = time;
  // A sample from before the previous one would make the unsigned time step wrap into a huge turn.
  if (time < gyro->lastTime) return NADREL_OK;
  const double seconds = static_cast<double>(time - gyro->lastTime) / kNanosecondsPerSecond;
  // The scene turns against the camera.
  gyro->orientation = normalized(quaternionExp(-Vector3{rateX, rateY, rateZ} * seconds) * gyro->orientation);
  gyro->sampleCount = wrappingAdd(gyro->sampleCount, 1);
  gyro->lastTime = time;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Gyro_outputMvec(Gyro* gyro, MotionValue* motion) {
  if (!gyro) return NADREL_ERROR_PARAM;
  // Without a view angle and an init there is no focal length to turn a rotation into image motion.
  if (!(gyro->focalLength > 0)) return NADREL_ERROR_STATE;
  // Taking the orientation resets it, so each call covers the turn since the previous one. The
  // last sample time stays, and the next sample continues from there without a gap.
  const nad_Mvec8Real centred = homographyOf(std::exchange(gyro->orientation, kIdentityQuaternion), gyro->focalLength);
  NAD_TRY(nad_MvecDetectMulti2_Mvec_convertFrom8Real(motion, &centred));
  return nad_MvecDetectMulti2_Mvec_changeOriginF32(motion, motion, wrappingNeg(centreInQ15(gyro->width)),
                                                   wrappingNeg(centreInQ15(gyro->height)));
}

}  // namespace nadrel
