/*
 * Gives motions of several models one interface by storing each in a union and choosing the member
 * and the function table from its model code. init has to come first: it clears the value and
 * fills the slots, and setLensFunctions may then redirect the two point-mapping slots. Coordinate
 * changes bypass the slots and go through reexpress. A point seen through a lens is unprojected to
 * a ray, moved by the trans3DF32 slot and projected again; the first step can be kept in a LensRay
 * and shared between motions.
 */
#include "mvdetect/value/motion_value.h"

#include "mvdetect/q15_position.h"

namespace nadrel {
namespace {

using Operations = nad_MvecDetectMulti2_Mvec_Ops;

// Which union member is live. Reading another member would reinterpret its bytes, so code here
// asks formOf before touching the union directly.
enum class Form { kUnknown, kProjective, kAffine, kRotation };

Form formOf(const MotionValue* value) {
  // A null value is treated as code 0, which is no model, so callers get null and unknown codes
  // rejected by one test.
  switch (value ? value->dof : 0) {
    case kDofTranslation:
    case kDofAffine:
    case kDofProjective:
    case kDofRotationHomography:
      return Form::kProjective;
    case kDofHorizontalShear:
    case kDofVerticalShear:
      return Form::kAffine;
    case kDofRotation:
      return Form::kRotation;
    default:
      return Form::kUnknown;
  }
}

/// The slots that apply the operations of one form to the member `kForm` of their values.
template <auto kForm, auto kSetIdentity, auto kInvert, auto kMultiply, auto kMap, auto kMapQ15, auto kMapDirection>
constexpr Operations operationsOn() {
  // The lambdas capture nothing and so convert to plain function pointers. The generic ones take
  // their parameters from the slot they initialise, which lets the same wording serve both the
  // point slots and the direction slot.
  return {
      [](MotionValue* value) { return kSetIdentity(&(value->*kForm)); },
      [](MotionValue* result, const MotionValue* value) { return kInvert(&(result->*kForm), &(value->*kForm)); },
      [](MotionValue* result, const MotionValue* after, const MotionValue* before) {
        return kMultiply(&(result->*kForm), &(after->*kForm), &(before->*kForm));
      },
      [](const MotionValue* value, auto... point) -> nad_Result { return kMap(&(value->*kForm), point...); },
      [](const MotionValue* value, auto... point) -> nad_Result { return kMapQ15(&(value->*kForm), point...); },
      [](const MotionValue* value, auto... point) -> nad_Result { return kMapDirection(&(value->*kForm), point...); },
  };
}

// Four models share this table. The slots never read dof, so a product or inverse is computed the
// same way for all four.
constexpr Operations kProjectiveOperations =
    operationsOn<&MotionValue::projective, nad_Mvec8Real_setIdentity, nad_Mvec8Real_inv, nad_Mvec8Real_mult,
                 nad_MvecDetectMulti2_Mvec_trans8Real, nad_MvecDetectMulti2_Mvec_trans8RealF32,
                 nad_MvecDetectMulti2_Mvec_trans3D8Real>();

constexpr Operations kAffineOperations =
    operationsOn<&MotionValue::affine, nad_Mvec6F32_setIdentity, nad_MvecDetectMulti2_Mvec6F32_inv,
                 nad_MvecDetectMulti2_Mvec6F32_mult, nad_MvecDetectMulti2_Mvec_trans6F32,
                 nad_MvecDetectMulti2_Mvec_trans6F32F32, nad_MvecDetectMulti2_Mvec_trans3D6F32>();

constexpr Operations kRotationOperations =
    operationsOn<&MotionValue::rotation, nad_MvecDetectMulti2_Quat_setIdentity, nad_MvecDetectMulti2_Quat_inv,
                 nad_MvecDetectMulti2_Quat_mult, nad_MvecDetectMulti2_Quat_trans, nad_MvecDetectMulti2_Quat_transF32,
                 nad_MvecDetectMulti2_Quat_trans3DF32>();

/// Changes a value's coordinates with the routine for its form. A rotation is the same in all of them.
template <typename Projective, typename Affine, typename... Arguments>
NAD_NODISCARD nad_Result reexpress(MotionValue* destination, const MotionValue* source, Projective projective,
                                   Affine affine, Arguments... arguments) {
  if (!destination) return NADREL_ERROR_PARAM;
  // The source alone decides the form; the destination's dof is not compared, so the two must
  // already agree. The first two cases write just the union member and keep the destination's
  // slots and lens, whereas a rotation is copied whole, slots and lens included. A null source
  // ends in the default case with nothing written.
  switch (formOf(source)) {
    case Form::kProjective:
      return projective(&destination->projective, &source->projective, arguments...);
    case Form::kAffine:
      return affine(&destination->affine, &source->affine, arguments...);
    case Form::kRotation:
      *destination = *source;
      return NADREL_OK;
    default:
      return NADREL_ERROR_PARAM;
  }
}

/// The second half of transWithLensF32: moves the ray's direction and projects it again.
nad_Result moveRay(const MotionValue& value, const LensRay& ray, int32_t width, int32_t height, int32_t* outX,
                   int32_t* outY) {
  const nad_MvecDetectMulti2_LensFunction& lens = value.lens;
  // The affine trans3DF32 does not write z, so z starts at one. The projection below then gets a
  // valid direction on the plane z = 1.
  DirectionQ15 to{0, 0, kQ15One};
  // Results are joined with |, so a failed unprojection still shows in the answer although the
  // move and the projection go ahead.
  nad_Result result = ray.result;
  result |= value.ops.trans3DF32(&value, &to.x, &to.y, &to.z, ray.direction.x, ray.direction.y, ray.direction.z);
  if (lens.project) return result | lens.project(lens.projectUser, outX, outY, to.x, to.y, to.z, width, height);
  *outX = ontoImagePlane(to.x, to.z);
  *outY = ontoImagePlane(to.y, to.z);
  return result;
}

}  // namespace

nad_Result nad_MvecDetectMulti2_Mvec_init(MotionValue* value, int32_t dof) {
  if (!value) return NADREL_ERROR_PARAM;
  // Also clears the lens and the slots: lens functions set before init are lost, and an unknown
  // code leaves null slots that must not be called.
  zeroFill(*value);
  value->dof = dof;
  const Form form = formOf(value);
  if (form == Form::kProjective) value->ops = kProjectiveOperations;
  if (form == Form::kAffine) value->ops = kAffineOperations;
  if (form == Form::kRotation) value->ops = kRotationOperations;
  return form == Form::kUnknown ? NADREL_ERROR_PARAM : NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec_setLensFunctions(MotionValue* value, void* unprojectUser,
                                                      LensUnprojectFunction unproject, void* projectUser,
                                                      LensProjectFunction project) {
  if (!value) return NADREL_ERROR_PARAM;
  value->lens = {unprojectUser, unproject, projectUser, project};
  // trans3DF32 keeps the routine of the form, because moveRay calls it between the two lens steps.
  // Two null functions leave the slots as they are; if an earlier call redirected them, they now
  // use the plain projection.
  if (unproject || project) {
    value->ops.trans = nad_MvecDetectMulti2_Mvec_transWithLens;
    value->ops.transF32 = nad_MvecDetectMulti2_Mvec_transWithLensF32;
  }
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec_set(MotionValue* value, const void* record) {
  const Form form = formOf(value);
  if (form == Form::kUnknown || !record) return NADREL_ERROR_PARAM;
  if (form == Form::kProjective) value->projective = *static_cast<const nad_Mvec8Real*>(record);
  if (form == Form::kAffine) value->affine = *static_cast<const nad_Mvec6F32*>(record);
  // The rotation member also holds the matrix that matrixOf returns, so the quaternion goes in
  // through the setter and not by plain assignment.
  if (form == Form::kRotation) {
    // Fails only for null, and the record is not.
    (void)nad_MvecDetectMulti2_Quat_set(&value->rotation, static_cast<const nad_Quaternion*>(record));
  }
  return NADREL_OK;
}

// The record is untyped, so the caller must supply the type that belongs to dof. A rotation gives
// out its quaternion without the matrix.
nad_Result nad_MvecDetectMulti2_Mvec_get(const MotionValue* value, void* record) {
  const Form form = formOf(value);
  if (form == Form::kUnknown || !record) return NADREL_ERROR_PARAM;
  if (form == Form::kProjective) *static_cast<nad_Mvec8Real*>(record) = value->projective;
  if (form == Form::kAffine) *static_cast<nad_Mvec6F32*>(record) = value->affine;
  if (form == Form::kRotation) *static_cast<nad_Quaternion*>(record) = value->rotation.quaternion;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Mvec_convertFrom8Real(MotionValue* value, const nad_Mvec8Real* matrix) {
  if (!matrix) return NADREL_ERROR_PARAM;
  switch (formOf(value)) {
    case Form::kAffine:
      return nad_MvecDetectMulti2_Mvec8Real_toMvec6F32(&value->affine, matrix);
    case Form::kRotation:
      return nad_MvecDetectMulti2_Quat_setFromMvec8Real(&value->rotation, matrix);
    default:
      // Serves two cases: for the projective form the matrix is already the record that set
      // expects, and for an unknown model set returns the error.
      return nad_MvecDetectMulti2_Mvec_set(value, matrix);
  }
}

nad_Result nad_MvecDetectMulti2_Mvec_output(MotionValue* destination, const MotionValue* source, int32_t ratio,
                                            int32_t originX, int32_t originY) {
  return reexpress(destination, source, nad_MvecDetectMulti2_Mvec8Real_output, nad_MvecDetectMulti2_Mvec6F32_output,
                   ratio, originX, originY);
}

nad_Result nad_MvecDetectMulti2_Mvec_input(MotionValue* destination, const MotionValue* source, int32_t ratio,
                                           int32_t originX, int32_t originY) {
  return reexpress(destination, source, nad_MvecDetectMulti2_Mvec8Real_input, nad_MvecDetectMulti2_Mvec6F32_input,
                   ratio, originX, originY);
}

nad_Result nad_MvecDetectMulti2_Mvec_upscale(MotionValue* destination, const MotionValue* source) {
  return reexpress(destination, source, nad_MvecDetectMulti2_Mvec8Real_upscale, nad_MvecDetectMulti2_Mvec6F32_upscale);
}

nad_Result nad_MvecDetectMulti2_Mvec_setBase(MotionValue* destination, const MotionValue* source, int32_t layers) {
  return reexpress(destination, source, nad_MvecDetectMulti2_Mvec8Real_setBase, nad_MvecDetectMulti2_Mvec6F32_setBase,
                   layers);
}

// For a rotation the shift is dropped and the answer is still NADREL_OK.
nad_Result nad_MvecDetectMulti2_Mvec_shiftF32(MotionValue* destination, const MotionValue* source, int32_t dx,
                                              int32_t dy) {
  return reexpress(destination, source, nad_MvecDetectMulti2_Mvec8Real_shiftF32, nad_MvecDetectMulti2_Mvec6F32_shiftF32,
                   dx, dy);
}

nad_Result nad_MvecDetectMulti2_Mvec_changeOriginF32(MotionValue* destination, const MotionValue* source, int32_t x,
                                                     int32_t y) {
  // The projective routine takes real coordinates, so the Q15 origin is converted first: 49152
  // becomes 1.5. The affine routine takes the integers unchanged.
  const auto changeProjective = [](nad_Mvec8Real* result, const nad_Mvec8Real* matrix, int32_t q15X, int32_t q15Y) {
    return nad_MvecDetectMulti2_Mvec8Real_changeOrigin(result, matrix, fromQ15(q15X), fromQ15(q15Y));
  };
  return reexpress(destination, source, changeProjective, nad_MvecDetectMulti2_Mvec6F32_changeOrigin, x, y);
}

LensRay unprojectThroughLens(const MotionValue& value, int32_t x, int32_t y, int32_t width, int32_t height) {
  const nad_MvecDetectMulti2_LensFunction& lens = value.lens;
  // Starts from the plain direction (x, y, 1), which is the final answer when there is no
  // unproject function. The function and its user pointer are stored so that transRayF32 can tell
  // whose lens made the ray.
  LensRay ray{{x, y, kQ15One}, NADREL_OK, lens.unproject, lens.unprojectUser};
  if (lens.unproject) {
    ray.result =
        lens.unproject(lens.unprojectUser, &ray.direction.x, &ray.direction.y, &ray.direction.z, x, y, width, height);
  }
  return ray;
}

nad_Result transRayF32(const MotionValue& value, const LensRay& ray, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t* outX, int32_t* outY) {
  // The slot is tested as well as the lens, because a value without a lens has a null unproject
  // function that would match a ray made without one, yet its own slot maps the point directly.
  // The project function need not match, since moveRay uses the value's own. Otherwise the ray is
  // ignored and the point is mapped afresh, so x, y and the size must be those the ray was made
  // from.
  const bool sharesTheLens = value.ops.transF32 == nad_MvecDetectMulti2_Mvec_transWithLensF32 &&
                             value.lens.unproject == ray.unproject && value.lens.unprojectUser == ray.unprojectUser;
  if (!sharesTheLens) return value.ops.transF32(&value, outX, outY, x, y, width, height);
  return moveRay(value, ray, width, height, outX, outY);
}

nad_Result nad_MvecDetectMulti2_Mvec_transWithLensF32(const MotionValue* value, int32_t* outX, int32_t* outY, int32_t x,
                                                      int32_t y, int32_t width, int32_t height) {
  return moveRay(*value, unprojectThroughLens(*value, x, y, width, height), width, height, outX, outY);
}

nad_Result nad_MvecDetectMulti2_Mvec_transWithLens(const MotionValue* value, int32_t* outX, int32_t* outY, int32_t x,
                                                   int32_t y, int32_t width, int32_t height) {
  // Works in Q15 throughout and rounds once at the end. The zero start keeps the output defined if
  // a failing project function writes nothing.
  PointQ15 mapped{};
  const nad_Result result = nad_MvecDetectMulti2_Mvec_transWithLensF32(value, &mapped.x, &mapped.y, pixelToQ15(x),
                                                                       pixelToQ15(y), width, height);
  *outX = nearestPixel(mapped.x);
  *outY = nearestPixel(mapped.y);
  return result;
}

// Copying `after` supplies the model, slots and lens; the slot then overwrites the motion. It
// reads the same union member from both operands, so `before` must have the form of `after`.
MotionValue operator*(const MotionValue& after, const MotionValue& before) {
  MotionValue product = after;
  after.ops.mult(&product, &after, &before);
  return product;
}

// The slot's error is dropped, so a caller cannot tell a singular motion from one whose inverse
// really is the identity.
MotionValue inverse(const MotionValue& value) {
  MotionValue result = value;
  value.ops.inv(&result, &value);
  return result;
}

MotionValue motionLike(const MotionValue& prototype, const nad_Mvec8Real& matrix) {
  MotionValue value = prototype;
  (void)nad_MvecDetectMulti2_Mvec_convertFrom8Real(&value, &matrix);  // Fails only for an unknown model.
  return value;
}

nad_Mvec8Real matrixOf(const MotionValue& value) {
  const Form form = formOf(&value);
  // The rotation and projective forms already hold a matrix, so only the affine one has to be
  // converted from Q15.
  if (form != Form::kAffine) return form == Form::kRotation ? value.rotation.matrix : value.projective;
  nad_Mvec8Real matrix;
  (void)nad_MvecDetectMulti2_Mvec6F32_toMvec8Real(&matrix, &value.affine);  // Never fails.
  return matrix;
}

}  // namespace nadrel
