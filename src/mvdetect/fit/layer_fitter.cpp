/*
 * Wraps one of several motion models behind a single interface, dispatching through the table of
 * functions that the constructor copies from the chosen model. A fitter must be constructed and
 * then given a window by init before lens positions, points or seeds can refer to its images.
 * Points go through their image's lens position, and through the unprojection if one is set,
 * before they reach the model, so the model fits motions between lens-placed coordinates. Seeding
 * and reading convert between those motions and the ones the caller uses.
 */
#include "mvdetect/fit/layer_fitter.h"

#include <algorithm>

#include "mvdetect/fit/layer_model.h"
#include "mvdetect/heap_use.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Fitter = nad_MvecDetectMulti2_Lsm;

const LayerModel* modelOf(int32_t dof) {
  switch (dof) {
    case kDofTranslation:
      return &kTranslationModel;
    case kDofRotation:
      return &kRotationModel;
    case kDofAffine:
      return &kAffineModel;
    case kDofProjective:
      return &kProjectiveModel;
    case kDofHorizontalShear:
      return &kHorizontalShearModel;
    case kDofRotationHomography:
      return &kRotationHomographyModel;
    case kDofVerticalShear:
      return &kVerticalShearModel;
    default:
      return nullptr;
  }
}

/// Makes room for the lens positions of `count` images. New ones are neutral.
NAD_NODISCARD nad_Result growLensPositions(Fitter& fitter, int32_t count) {
  // The array never shrinks: after an init with 5 images and one with 3, five positions are still
  // held and index 4 still passes hasImage.
  if (count <= fitter.lensCount) return NADREL_OK;
  HeapArray<LensPosition> grown(fitter.heap, count);
  if (!grown) return NADREL_ERROR_MALLOC;
  // Growing from 2 to 5 copies entries 0 and 1, then sets 2 to 4 to no shift and scale 1. The old
  // array is released only afterwards, so a failed allocation leaves the fitter's positions as
  // they were.
  std::fill(std::copy_n(fitter.lensPositions, fitter.lensCount, grown.begin()), grown.end(), LensPosition{0, 0, 1});
  release(fitter.heap, fitter.lensPositions);
  fitter.lensPositions = grown.detach();
  fitter.lensCount = count;
  return NADREL_OK;
}

bool hasImage(const Fitter& fitter, int32_t image) { return image >= 0 && image < fitter.lensCount; }

// For example, x = 65536 (2 pixels) with scale 1.5 and shiftX 16384 gives 98304 + 16384 = 114688,
// or 3.5 pixels. The constant z makes the point a direction that can be used without a lens.
DirectionQ15 placed(const LensPosition& lens, int32_t x, int32_t y) {
  return {wrappingAdd(lens.shiftX, saturatingCast(lens.scale * x)),
          wrappingAdd(lens.shiftY, saturatingCast(lens.scale * y)), kQ15One};
}

MotionValue lensMotionOf(const Fitter& fitter, const MotionValue& prototype, int32_t image) {
  const LensPosition& lens = fitter.lensPositions[image];
  return motionLike(prototype, scalingMvec(lens.scale, lens.scale, {fromQ15(lens.shiftX), fromQ15(lens.shiftY)}));
}

}  // namespace

// The model is sized for imageNum - 1 motions because image 0 is the reference, but the reference
// has a lens position too.
uint32_t nad_MvecDetectMulti2_Lsm_getBufferSize(int32_t dof, int32_t imageNum) {
  const LayerModel* model = modelOf(dof);
  if (!model || imageNum < 1) return kInvalidBufferSize;
  return toBufferSize(model->objectAllowance + model->heldBytes(imageNum - 1) + sizeof(LensPosition) * imageNum);
}

uint32_t nad_MvecDetectMulti2_Lsm_getBufferSizeTemporal(int32_t dof, int32_t imageNum) {
  const LayerModel* model = modelOf(dof);
  return model && imageNum >= 1 ? toBufferSize(model->borrowedBytes(imageNum - 1)) : kInvalidBufferSize;
}

nad_Result nad_construct_MvecDetectMulti2_Lsm(Fitter* fitter, nad_Heap2* heap, int32_t dof) {
  if (!heap) return NADREL_ERROR_PARAM;
  NAD_TRY(constructOnHeap(fitter, heap));
  fitter->dof = dof;
  const LayerModel* model = modelOf(dof);
  if (!model) return NADREL_ERROR_PARAM;
  fitter->model = nad_Heap2_malloc(heap, model->objectSize);
  if (!fitter->model) return NADREL_ERROR_MALLOC;
  // The destructor calls through `ops` whenever `model` is set, so the table must be in place
  // before the model's own construct can fail.
  fitter->ops = model->ops;
  return fitter->ops.construct(fitter->model, heap);
}

nad_Result nad_destruct_MvecDetectMulti2_Lsm(Fitter* fitter) {
  if (!fitter) return NADREL_ERROR_PARAM;
  // The model is destructed before its memory is released, and its result is held back so that a
  // failure still frees everything.
  const nad_Result result = fitter->model ? fitter->ops.destruct(fitter->model) : NADREL_OK;
  release(fitter->heap, fitter->lensPositions, fitter->model);
  fitter->lensCount = 0;
  return result;
}

nad_Result nad_MvecDetectMulti2_Lsm_init(Fitter* fitter, int32_t width, int32_t height, int32_t imageNum) {
  if (!fitter || imageNum < 1) return NADREL_ERROR_PARAM;
  if (!fitter->model) return NADREL_ERROR_STATE;
  fitter->width = width;
  fitter->height = height;
  NAD_TRY(growLensPositions(*fitter, imageNum));
  return fitter->ops.init(fitter->model, width, height, imageNum);
}

nad_Result nad_MvecDetectMulti2_Lsm_setLensFunctions(Fitter* fitter, void* user, LensUnprojectFunction unproject) {
  if (!fitter) return NADREL_ERROR_PARAM;
  fitter->unprojectUser = user;
  fitter->unproject = unproject;
  return NADREL_OK;
}

// Works only after init, which creates the positions. Points already added keep the old placement,
// while seedFit and readFit use the current one, so set it before adding points.
nad_Result nad_MvecDetectMulti2_Lsm_setLensPosition(Fitter* fitter, const nad_Mvec8Real* position, int32_t image) {
  if (!fitter || !position || !hasImage(*fitter, image)) return NADREL_ERROR_PARAM;
  const Matrix3& m = position->m;
  fitter->lensPositions[image] = {roundToQ15(m[2]), roundToQ15(m[5]), (m[0] + m[4]) / 2};
  return NADREL_OK;
}

// `image` must be in range, as it is not checked here. A failed unprojection is reported in the
// ray's `result`.
LensRay placedRay(const Fitter& fitter, int32_t image, int32_t x, int32_t y) {
  LensRay ray{placed(fitter.lensPositions[image], x, y), NADREL_OK, fitter.unproject, fitter.unprojectUser};
  if (fitter.unproject) {
    ray.result = fitter.unproject(fitter.unprojectUser, &ray.direction.x, &ray.direction.y, &ray.direction.z,
                                  ray.direction.x, ray.direction.y, fitter.width, fitter.height);
  }
  return ray;
}

nad_Result addMatchedRay(Fitter& fitter, int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, const LensRay& b,
                         int32_t weight) {
  if (!hasImage(fitter, imageA) || !hasImage(fitter, imageB)) return NADREL_ERROR_PARAM;
  const LensRay a = placedRay(fitter, imageA, xA, yA);
  // Without a lens both z values are the same constant, so the planar form of add suffices. `b`
  // must have been placed under the same lens setting.
  if (!fitter.unproject) {
    return fitter.ops.addF32(fitter.model, imageA, a.direction.x, a.direction.y, imageB, b.direction.x, b.direction.y,
                             weight);
  }
  return a.result | b.result |
         fitter.ops.add3DF32(fitter.model, imageA, a.direction.x, a.direction.y, a.direction.z, imageB, b.direction.x,
                             b.direction.y, b.direction.z, weight);
}

nad_Result nad_MvecDetectMulti2_Lsm_addMatchedPair(Fitter* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                   int32_t imageB, int32_t xB, int32_t yB, int32_t weight) {
  // Image B has to be checked here because placedRay reads its lens position before addMatchedRay
  // runs its own checks.
  if (!fitter || !hasImage(*fitter, imageA) || !hasImage(*fitter, imageB)) return NADREL_ERROR_PARAM;
  return addMatchedRay(*fitter, imageA, xA, yA, imageB, placedRay(*fitter, imageB, xB, yB), weight);
}

// Undoes image 0's lens position, applies the motion, then applies that of `image`. With unit
// scales, shifts of 3 (image 0) and 5 pixels and a motion of 10, the seed is 5 + 10 - 3 = 12.
// `image` must have a lens position.
nad_Result seedFit(Fitter& fitter, const MotionValue& motion, int32_t image) {
  const MotionValue seed = lensMotionOf(fitter, motion, image) * motion * inverse(lensMotionOf(fitter, motion, 0));
  return fitter.ops.setInitialMvec(fitter.model, &seed, image);
}

nad_Result readFit(const Fitter& fitter, MotionValue& motion, int32_t image) {
  NAD_TRY(fitter.ops.outputMvec(fitter.model, &motion, image));
  // The reverse of seedFit: a fitted shift of 12 in that example becomes -5 + 12 + 3 = 10.
  motion = inverse(lensMotionOf(fitter, motion, image)) * motion * lensMotionOf(fitter, motion, 0);
  return NADREL_OK;
}

}  // namespace nadrel
