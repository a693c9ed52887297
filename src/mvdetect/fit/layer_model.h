// How the fitter of each motion model is plugged into nad_MvecDetectMulti2_Lsm.
#pragma once

#include <algorithm>
#include <functional>

#include "mvdetect/fit/layer_fitter.h"
#include "mvdetect/q15_position.h"

namespace nadrel {

/// One kind of fitter.
struct LayerModel {
  nad_MvecDetectMulti2_Lsm_Ops ops;
  uint32_t objectSize;
  uint32_t objectAllowance;                        ///< What the buffer size sets aside for the object.
  int64_t (*heldBytes)(int64_t fittedImages);      ///< Of its arrays. `fittedImages` leaves out image 0.
  int64_t (*borrowedBytes)(int64_t fittedImages);  ///< During a solve.
};

extern const LayerModel kTranslationModel;
extern const LayerModel kHorizontalShearModel;
extern const LayerModel kVerticalShearModel;
extern const LayerModel kAffineModel;
extern const LayerModel kProjectiveModel;
extern const LayerModel kRotationHomographyModel;
extern const LayerModel kRotationModel;

/// Converts to the slot that calls the member function `kMethod` of a `Fitter`.
template <typename Fitter, auto kMethod>
inline constexpr auto kSlotOf = [](void* model, auto... arguments) -> nad_Result {
  return model ? std::invoke(kMethod, static_cast<Fitter*>(model), arguments...) : NADREL_ERROR_PARAM;
};

/// The construct slot.
template <typename Fitter>
NAD_NODISCARD nad_Result constructModel(void* model, nad_Heap2* heap) {
  if (!model || !heap) return NADREL_ERROR_PARAM;
  zeroFill(*static_cast<Fitter*>(model));
  return static_cast<Fitter*>(model)->construct(heap);
}

/// The add3DF32 slot of a model of the image plane.
template <typename Fitter>
NAD_NODISCARD nad_Result addOnImagePlane(void* model, int32_t imageA, int32_t xA, int32_t yA, int32_t zA,
                                         int32_t imageB, int32_t xB, int32_t yB, int32_t zB, int32_t weight) {
  return kSlotOf<Fitter, &Fitter::addF32>(model, imageA, ontoImagePlane(xA, zA), ontoImagePlane(yA, zA), imageB,
                                          ontoImagePlane(xB, zB), ontoImagePlane(yB, zB), weight);
}

/// Describes a `Fitter` that has a member function for each slot, heldBytes and borrowedBytes. Unless it is a rotation
/// it goes without setFocalLength and add3DF32.
template <typename Fitter>
constexpr LayerModel layerModelOf(uint32_t objectAllowance) {
  nad_MvecDetectMulti2_Lsm_Ops ops{.construct = constructModel<Fitter>,
                                   .destruct = kSlotOf<Fitter, &Fitter::destruct>,
                                   .init = kSlotOf<Fitter, &Fitter::init>,
                                   .clear = kSlotOf<Fitter, &Fitter::clear>,
                                   .addF32 = kSlotOf<Fitter, &Fitter::addF32>,
                                   .setInitialMvec = kSlotOf<Fitter, &Fitter::setInitialMvec>,
                                   .solve = kSlotOf<Fitter, &Fitter::solve>,
                                   .getFailureCode = kSlotOf<Fitter, &Fitter::getFailureCode>,
                                   .outputMvec = kSlotOf<Fitter, &Fitter::outputMvec>,
                                   .update = kSlotOf<Fitter, &Fitter::update>};
  if constexpr (requires { &Fitter::setFocalLength; }) {
    ops.setFocalLength = kSlotOf<Fitter, &Fitter::setFocalLength>;
    ops.add3DF32 = kSlotOf<Fitter, &Fitter::add3DF32>;
  } else {
    ops.add3DF32 = addOnImagePlane<Fitter>;
  }
  return {ops, sizeof(Fitter), objectAllowance, Fitter::heldBytes, Fitter::borrowedBytes};
}

/// Answers a getFailureCode slot from a fitter whose `failureCode` is 0 for success.
template <typename Fitter>
NAD_NODISCARD nad_Result reportFailure(const Fitter& fitter, int32_t* code) {
  if (!code) return NADREL_ERROR_PARAM;
  *code = fitter.failureCode != 0 ? kLayerFitFailed : 0;
  return NADREL_OK;
}

/// Closes the gap that image `dropped` leaves in the pair blocks of `fitter`, which pairBlock(fitter, lower, upper)
/// finds for every `lower` from `firstPaired` on. The blocks of the last image are left stale.
template <typename Fitter>
void dropFromPairs(const Fitter& fitter, int32_t dropped, int32_t firstPaired = 0) {
  for (int32_t lower = firstPaired; lower < fitter.imageCount; ++lower) {
    for (int32_t upper = std::max(lower + 1, dropped); upper < fitter.imageCount - 1; ++upper) {
      pairBlock(fitter, lower, upper) = pairBlock(fitter, lower < dropped ? lower : lower + 1, upper + 1);
    }
  }
}

/// Zeroes the pair blocks of `image`.
template <typename Fitter>
void clearPairsOf(const Fitter& fitter, int32_t image, int32_t firstPaired = 0) {
  for (int32_t other = firstPaired; other < fitter.imageCount; ++other) {
    if (other != image) pairBlock(fitter, std::min(image, other), std::max(image, other)) = {};
  }
}

}  // namespace nadrel
