/*
 * Runs a multi-image fit whose motion model is picked by number at run time. nad_MILsm_init looks
 * the number up in kModelKinds, allocates the size found there, copies the function table into the
 * handle, then constructs and initialises the fitter in that block. From then on matches, solves
 * and results pass through callModel, which picks one slot of the copied table and calls it on the
 * fitter. The handle itself remembers just the type and the image count, from which nad_MILsm_copy
 * builds an equal fitter in the destination. nad_MILsm_memClear ends the fitter's life, and init
 * runs it first.
 */
#include "motion/fitter/multi_image_fitter.h"

#include <iterator>

#include "motion/fitter/fixed_rotation_fitter.h"
#include "motion/fitter/projective_fitter.h"
#include "motion/fitter/rigid_fitter.h"
#include "motion/fitter/rotation_fitter.h"
#include "motion/fitter/similarity_fitter.h"
#include "runtime/heap/heap_array.h"
#include "runtime/object.h"
#include "runtime/untyped_slot.h"

namespace nadrel {
namespace {

// What init needs to build a fitter whose type it does not know: the bytes to allocate and the
// functions to run on them. An entry's position in kModelKinds is its type number, so a new kind
// has to stand at the place of its enum value: kFitterRotation is 4 and picks the fifth entry,
// nad_MILsm8R.
struct ModelKind {
  uint32_t size;
  // Filled by position, so the macro's list must keep the order of the members of nad_MILsm_Ops.
  // The compiler would accept add and addF32 swapped, as both have the type AddIntegers.
  nad_MILsm_Ops ops;
};

/// The kind of the model nad_<Name>. The further arguments fill the slots from outputMvec to setCameraParam.
#define NAD_MODEL_KIND(Name, ...)                                                                                    \
  ModelKind {                                                                                                        \
    sizeof(nad_##Name), {                                                                                            \
      untypedSlot<nad_construct_##Name>, untypedSlot<nad_destruct_##Name>, untypedSlot<nad_##Name##_init>,           \
          untypedSlot<nad_##Name##_clear>, untypedSlot<nad_##Name##_changeImageNum>,                                 \
          untypedSlotWithSource<nad_##Name##_copy>, untypedSlot<nad_##Name##_add>, untypedSlot<nad_##Name##_addF32>, \
          untypedSlot<nad_##Name##_addReal>, untypedSlot<nad_##Name##_solve>, __VA_ARGS__,                           \
          untypedSlot<nad_##Name##_getFailureCode>, untypedSlot<nad_##Name##_clearBlock>                             \
    }                                                                                                                \
  }

/// Indexed by nad_MILsm_Type.
constexpr ModelKind kModelKinds[] = {
    NAD_MODEL_KIND(MILsm3R, untypedSlot<nad_MILsm3R_outputMvec8>, untypedSlot<nad_MILsm3R_outputMvec8Real>,
                   untypedSlot<nad_MILsm3R_setInitialMvec>, untypedSlot<nad_MILsm3R_setInitialMvecReal>, nullptr),
    NAD_MODEL_KIND(MILsm4, untypedSlot<nad_MILsm4_outputMvec8>, untypedSlot<nad_MILsm4_outputMvec8Real>, nullptr,
                   nullptr, nullptr),
    NAD_MODEL_KIND(MILsm8, untypedSlot<nad_MILsm8_outputMvec>, untypedSlot<nad_MILsm8_outputMvecReal>,
                   untypedSlot<nad_MILsm8_setInitialMvec>, untypedSlot<nad_MILsm8_setInitialMvecReal>, nullptr),
    NAD_MODEL_KIND(MILsm8St, untypedSlot<nad_MILsm8St_outputMvec>, untypedSlot<nad_MILsm8St_outputMvecReal>,
                   untypedSlot<nad_MILsm8St_setInitialMvec>, untypedSlot<nad_MILsm8St_setInitialMvecReal>, nullptr),
    NAD_MODEL_KIND(MILsm8R, untypedSlot<nad_MILsm8R_outputMvec>, untypedSlot<nad_MILsm8R_outputMvecReal>,
                   untypedSlot<nad_MILsm8R_setInitialMvec>, untypedSlot<nad_MILsm8R_setInitialMvecReal>,
                   untypedSlot<nad_MILsm8R_setCameraParam>),
    NAD_MODEL_KIND(MILsm8RFixedPoint, untypedSlot<nad_MILsm8RFixedPoint_outputMvec>,
                   untypedSlot<nad_MILsm8RFixedPoint_outputMvecReal>, untypedSlot<nad_MILsm8RFixedPoint_setInitialMvec>,
                   untypedSlot<nad_MILsm8RFixedPoint_setInitialMvecReal>,
                   untypedSlot<nad_MILsm8RFixedPoint_setCameraParam>),
};

// Calls one slot of the handle's table on its fitter. `slot` is a pointer to a member, so its type
// fixes the signature, and arguments that do not convert to it fail to compile.
template <typename Slot, typename... Arguments>
NAD_NODISCARD nad_Result callModel(const nad_MILsm* fitter, Slot nad_MILsm_Ops::*slot, Arguments... arguments) {
  if (!fitter) return NADREL_ERROR_PARAM;
  // Comes before the look at the slot: without a model even an operation that the model might lack
  // is an error, and `ops` may hold nothing yet.
  if (!fitter->ownedModel) return NADREL_ERROR_STATE;
  const Slot operation = fitter->ops.*slot;
  // A null slot counts as success, which lets a caller set a starting point or a camera without
  // asking which model is in use.
  return operation ? operation(fitter->model, arguments...) : NADREL_OK;
}

}  // namespace

nad_Result nad_construct_MILsm(nad_MILsm* fitter, nad_Heap2* heap) { return constructOnHeap(fitter, heap); }

nad_Result nad_destruct_MILsm(nad_MILsm* fitter) { return nad_MILsm_memClear(fitter); }

// Does nothing when there is no model, so it may be called repeatedly, and init can call it on a
// freshly constructed handle.
nad_Result nad_MILsm_memClear(nad_MILsm* fitter) {
  if (!fitter) return NADREL_ERROR_PARAM;
  if (!fitter->ownedModel) return NADREL_OK;
  // The fitter frees its own arrays while its block still exists, so this has to precede the
  // release. Its result is not passed on.
  fitter->ops.destruct(fitter->model);
  release(fitter->heap, fitter->ownedModel);
  fitter->model = nullptr;
  return NADREL_OK;
}

// The old model goes first, even if the new type then turns out to be unknown or the allocation
// fails. A null handle is caught by nad_MILsm_memClear, before the first write to it.
nad_Result nad_MILsm_init(nad_MILsm* fitter, int32_t type, int32_t imageCount) {
  NAD_TRY(nad_MILsm_memClear(fitter));
  fitter->type = type;
  fitter->imageCount = imageCount;
  // The table has six entries, so 0 to 5 pass, while -1 and 6 are refused before they can index
  // it.
  if (type < 0 || type >= std::ssize(kModelKinds)) return NADREL_ERROR_PARAM;

  const ModelKind& kind = kModelKinds[type];
  fitter->model = fitter->ownedModel = allocate<std::byte>(fitter->heap, kind.size);
  if (!fitter->model) return NADREL_ERROR_MALLOC;
  // The table must be in place before anything else can fail, because a later nad_MILsm_memClear
  // finds the destructor through it.
  fitter->ops = kind.ops;
  NAD_TRY(kind.ops.construct(fitter->model, fitter->heap));
  return kind.ops.init(fitter->model, imageCount);
}

nad_Result nad_MILsm_clear(nad_MILsm* fitter) { return callModel(fitter, &nad_MILsm_Ops::clear); }

nad_Result nad_MILsm_changeImageNum(nad_MILsm* fitter, int32_t imageCount) {
  NAD_TRY(callModel(fitter, &nad_MILsm_Ops::changeImageNum, imageCount));
  // Recorded after the model has accepted the change, so that nad_MILsm_copy does not size a
  // destination by a count that the model refused.
  fitter->imageCount = imageCount;
  return NADREL_OK;
}

nad_Result nad_MILsm_copy(nad_MILsm* dst, const nad_MILsm* src) {
  if (!dst || !src) return NADREL_ERROR_PARAM;
  if (!src->ownedModel) return NADREL_ERROR_STATE;
  // Init would destroy the very model that is to be copied, so copying a fitter onto itself ends
  // here.
  if (dst == src) return NADREL_OK;
  // Init gets a statement of its own because the operands of | have no fixed order, and the copy
  // needs the new model. Both sides then have the same kind of model, as the copy slot requires.
  const nad_Result result = nad_MILsm_init(dst, src->type, src->imageCount);
  return result | callModel(dst, &nad_MILsm_Ops::copy, src->model);
}

nad_Result nad_MILsm_add(nad_MILsm* fitter, int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB,
                         int32_t yB, int32_t weight) {
  return callModel(fitter, &nad_MILsm_Ops::add, imageA, xA, yA, imageB, xB, yB, weight);
}

nad_Result nad_MILsm_addF32(nad_MILsm* fitter, int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB,
                            int32_t yB, int32_t weight) {
  return callModel(fitter, &nad_MILsm_Ops::addF32, imageA, xA, yA, imageB, xB, yB, weight);
}

// Unlike in the integer versions, both image indices come before the coordinates.
nad_Result nad_MILsm_addReal(nad_MILsm* fitter, int32_t imageA, int32_t imageB, double xA, double yA, double xB,
                             double yB, double weight) {
  return callModel(fitter, &nad_MILsm_Ops::addReal, imageA, imageB, xA, yA, xB, yB, weight);
}

nad_Result nad_MILsm_clearBlock(nad_MILsm* fitter, int32_t imageA, int32_t imageB) {
  return callModel(fitter, &nad_MILsm_Ops::clearBlock, imageA, imageB);
}

nad_Result nad_MILsm_solve(nad_MILsm* fitter) { return callModel(fitter, &nad_MILsm_Ops::solve); }

nad_Result nad_MILsm_getFailureCode(const nad_MILsm* fitter, int32_t* code) {
  return callModel(fitter, &nad_MILsm_Ops::getFailureCode, code);
}

nad_Result nad_MILsm_outputMvecReal(const nad_MILsm* fitter, nad_Mvec8Real* out, int32_t image) {
  return callModel(fitter, &nad_MILsm_Ops::outputMvecReal, out, image);
}

nad_Result nad_MILsm_outputMvec(const nad_MILsm* fitter, nad_Mvec8F32* out, int32_t image) {
  return callModel(fitter, &nad_MILsm_Ops::outputMvec, out, image);
}

nad_Result nad_MILsm_setInitialMvecReal(nad_MILsm* fitter, const nad_Mvec8Real* mvec, int32_t image) {
  return callModel(fitter, &nad_MILsm_Ops::setInitialMvecReal, mvec, image);
}

// Of the six kinds, nad_MILsm4 alone leaves this slot and its Real twin null.
nad_Result nad_MILsm_setInitialMvec(nad_MILsm* fitter, const nad_Mvec8F32* mvec, int32_t image) {
  return callModel(fitter, &nad_MILsm_Ops::setInitialMvec, mvec, image);
}

// Reaches a model for the two rotation types, 4 and 5; the other kinds have a null slot here.
nad_Result nad_MILsm_setCameraParam(nad_MILsm* fitter, int32_t width, int32_t height, double viewAngle) {
  return callModel(fitter, &nad_MILsm_Ops::setCameraParam, width, height, viewAngle);
}

}  // namespace nadrel
