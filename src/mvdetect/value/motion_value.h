#pragma once

#include <cstdint>

#include "mvdetect/q15_position.h"
#include "mvdetect/value/affine_value.h"
#include "mvdetect/value/projective_value.h"
#include "mvdetect/value/quaternion_value.h"

namespace nadrel {

/// The detector's motion models, each with the form that its values take.
enum nad_MvecDetectMulti2_Dof : int32_t {
  kDofTranslation = 2,          ///< nad_Mvec8Real.
  kDofRotation = 3,             ///< nad_Quaternion; needs lens functions.
  kDofAffine = 6,               ///< nad_Mvec8Real.
  kDofProjective = 8,           ///< nad_Mvec8Real.
  kDofHorizontalShear = 14,     ///< nad_Mvec6F32: x' = x + b y + c, y' = e y + f.
  kDofRotationHomography = 18,  ///< nad_Mvec8Real.
  kDofVerticalShear = 24,       ///< nad_Mvec6F32: x' = a x + c, y' = d x + y + f.
};

/// Every model code.
inline constexpr int32_t kMotionModels[] = {kDofTranslation,  kDofRotation,        kDofAffine,
                                            kDofProjective,   kDofHorizontalShear, kDofRotationHomography,
                                            kDofVerticalShear};

/// Takes a Q15 point of an image of the given size to a Q15 direction; z = 32768 for a plain point.
using LensUnprojectFunction = nad_Result (*)(void* user, int32_t* outX, int32_t* outY, int32_t* outZ, int32_t x,
                                             int32_t y, int32_t width, int32_t height);

/// Takes a Q15 direction back to a Q15 point of an image of the given size.
using LensProjectFunction = nad_Result (*)(void* user, int32_t* outX, int32_t* outY, int32_t x, int32_t y, int32_t z,
                                           int32_t width, int32_t height);

/// The host's lens. A null function stands for the plain projection onto the plane z = 1.
struct nad_MvecDetectMulti2_LensFunction {
  void* unprojectUser;
  LensUnprojectFunction unproject;
  void* projectUser;
  LensProjectFunction project;
};

struct nad_MvecDetectMulti2_Mvec;

/// What a motion value can do whatever its form. `width` and `height` are those of the point's image, for the lens.
struct nad_MvecDetectMulti2_Mvec_Ops {
  using Value = nad_MvecDetectMulti2_Mvec;
  using MapPoint = nad_Result (*)(const Value* value, int32_t* outX, int32_t* outY, int32_t x, int32_t y, int32_t width,
                                  int32_t height);

  nad_Result (*setIdentity)(Value* value);
  nad_Result (*inv)(Value* destination, const Value* source);
  nad_Result (*mult)(Value* destination, const Value* after, const Value* before);
  MapPoint trans;     ///< Whole pixels.
  MapPoint transF32;  ///< Q15 pixels.
  nad_Result (*trans3DF32)(const Value* value, int32_t* outX, int32_t* outY, int32_t* outZ, int32_t x, int32_t y,
                           int32_t z);
};

/// A motion of any model. Copies freely and allocates nothing.
///
/// An operation's destination may be its source, and is a value of the same model. A change of coordinates leaves a
/// rotation as it is. Every operation answers NADREL_ERROR_PARAM for an unknown model code.
struct nad_MvecDetectMulti2_Mvec {
  union {
    nad_MvecDetectMulti2_Quat rotation;
    nad_Mvec8Real projective;
    nad_Mvec6F32 affine;
  };
  int32_t dof;
  nad_MvecDetectMulti2_Mvec_Ops ops;
  nad_MvecDetectMulti2_LensFunction lens;
};

using MotionValue = nad_MvecDetectMulti2_Mvec;

/// Chooses the model. The motion itself is zeroed: call the setIdentity slot or a setter next.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_init(MotionValue* value, int32_t dof);

/// With either function set, the trans and transF32 slots map points through the lens from now on.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_setLensFunctions(MotionValue* value, void* unprojectUser,
                                                                               LensUnprojectFunction unproject,
                                                                               void* projectUser,
                                                                               LensProjectFunction project);

/// Copy the motion in from, and out to, a record of the model's own form (see nad_MvecDetectMulti2_Dof).
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_set(MotionValue* value, const void* record);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_get(const MotionValue* value, void* record);

/// Sets the motion from a matrix, as far as the model's form can hold it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_convertFrom8Real(MotionValue* value,
                                                                               const nad_Mvec8Real* matrix);

/// From an image reduced by `ratio`, whose origin lies at (originX, originY) of the full image, to the full image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_output(MotionValue* destination,
                                                                     const MotionValue* source, int32_t ratio,
                                                                     int32_t originX, int32_t originY);

/// From the full image to the reduced one: the reverse of output.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_input(MotionValue* destination, const MotionValue* source,
                                                                    int32_t ratio, int32_t originX, int32_t originY);

/// To the next finer pyramid layer.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_upscale(MotionValue* destination,
                                                                      const MotionValue* source);

/// To the pyramid layer that is `layers` coarser.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_setBase(MotionValue* destination,
                                                                      const MotionValue* source, int32_t layers);

/// Adds a shift in Q15 pixels to the translation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_shiftF32(MotionValue* destination,
                                                                       const MotionValue* source, int32_t dx,
                                                                       int32_t dy);

/// To coordinates measured from the Q15 point (x, y).
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_changeOriginF32(MotionValue* destination,
                                                                              const MotionValue* source, int32_t x,
                                                                              int32_t y);

/// Unproject a point, in whole pixels and in Q15 pixels, move its direction and project that again. The point is
/// written even when a lens function fails.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_transWithLens(const MotionValue* value, int32_t* outX,
                                                                            int32_t* outY, int32_t x, int32_t y,
                                                                            int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_transWithLensF32(const MotionValue* value, int32_t* outX,
                                                                               int32_t* outY, int32_t x, int32_t y,
                                                                               int32_t width, int32_t height);

/// A Q15 point as a value's lens unprojects it, with what the lens answered: the first half of transWithLensF32, kept
/// for a point that several motions with that lens carry.
struct LensRay {
  DirectionQ15 direction;
  nad_Result result;
  LensUnprojectFunction unproject;
  void* unprojectUser;
};

LensRay unprojectThroughLens(const MotionValue& value, int32_t x, int32_t y, int32_t width, int32_t height);

/// transF32 of the point that `ray` unprojected, for a value of any lens: the ray stands in for the point only where
/// it came from the value's own lens. Its result holds the ray's.
NAD_NODISCARD nad_Result transRayF32(const MotionValue& value, const LensRay& ray, int32_t x, int32_t y, int32_t width,
                                     int32_t height, int32_t* outX, int32_t* outY);

// For initialised values only. Each result has the model and the lens of the first argument.

/// `after` applied after `before`.
MotionValue operator*(const MotionValue& after, const MotionValue& before);

/// The inverse, or the identity when there is none.
MotionValue inverse(const MotionValue& value);

/// The motion of `matrix`.
MotionValue motionLike(const MotionValue& prototype, const nad_Mvec8Real& matrix);

/// The motion as a matrix; for a rotation, its rotation matrix.
nad_Mvec8Real matrixOf(const MotionValue& value);

}  // namespace nadrel
