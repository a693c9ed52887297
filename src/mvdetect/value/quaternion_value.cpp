/*
 * Keeps a quaternion and its rotation matrix in step. Setting, converting, inverting and
 * multiplying all end in `store`, which writes both members, and directions are then rotated with
 * the ready matrix.
 */
#include "mvdetect/value/quaternion_value.h"

#include "mvdetect/value/projective_value.h"

namespace nadrel {
namespace {

using Rotation = nad_MvecDetectMulti2_Quat;

// Code that changed the quaternion alone would leave trans3DF32 rotating by the old matrix.
NAD_NODISCARD nad_Result store(Rotation* value, const nad_Quaternion quaternion) {
  value->quaternion = quaternion;
  value->matrix.m = rotationMatrixOf(normalized(quaternion));
  return NADREL_OK;
}

}  // namespace

nad_Result nad_MvecDetectMulti2_Quat_setIdentity(Rotation* value) {
  *value = {kIdentityQuaternion, kIdentityMvec};
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Quat_set(Rotation* value, const nad_Quaternion* quaternion) {
  return store(value, *quaternion);
}

nad_Result nad_MvecDetectMulti2_Quat_setFromMvec8Real(Rotation* value, const nad_Mvec8Real* matrix) {
  return store(value, quaternionFromScaledMatrix(matrix->m));
}

nad_Result nad_MvecDetectMulti2_Quat_inv(Rotation* destination, const Rotation* source) {
  // For a quaternion that is not of unit length the conjugate is a scaled inverse; the scale drops
  // out when the matrix is made.
  return store(destination, conjugate(source->quaternion));
}

nad_Result nad_MvecDetectMulti2_Quat_mult(Rotation* destination, const Rotation* after, const Rotation* before) {
  // Norms multiply, so factors of norm 2 and 3 store a quaternion of norm 6, while the matrix
  // remains a pure rotation.
  return store(destination, after->quaternion * before->quaternion);
}

nad_Result nad_MvecDetectMulti2_Quat_trans(const Rotation*, int32_t*, int32_t*, int32_t, int32_t, int32_t, int32_t) {
  return NADREL_ERROR_UNSUPPORTED;
}

nad_Result nad_MvecDetectMulti2_Quat_transF32(const Rotation*, int32_t*, int32_t*, int32_t, int32_t, int32_t, int32_t) {
  return NADREL_ERROR_UNSUPPORTED;
}

nad_Result nad_MvecDetectMulti2_Quat_trans3DF32(const Rotation* value, int32_t* outX, int32_t* outY, int32_t* outZ,
                                                int32_t x, int32_t y, int32_t z) {
  return nad_MvecDetectMulti2_Mvec_trans3D8Real(&value->matrix, outX, outY, outZ, x, y, z);
}

}  // namespace nadrel
