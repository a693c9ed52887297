// A multi-image fitter whose motion model is chosen at run time. The operations are those of multi_image_protocol.h;
// without a model they answer NADREL_ERROR_STATE.
#pragma once

#include "motion/fitter/multi_image_protocol.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "runtime/heap/heap.h"

namespace nadrel {

enum nad_MILsm_Type : int32_t {
  kFitterRigid = 0,                 ///< nad_MILsm3R
  kFitterSimilarity = 1,            ///< nad_MILsm4
  kFitterProjective = 2,            ///< nad_MILsm8
  kFitterRestrainedProjective = 3,  ///< nad_MILsm8St
  kFitterRotation = 4,              ///< nad_MILsm8R
  kFitterFixedPointRotation = 5,    ///< nad_MILsm8RFixedPoint
};

/// The operations of one model. The three setters are null where the model has no such thing.
struct nad_MILsm_Ops {
  using AddIntegers = nad_Result (*)(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

  nad_Result (*construct)(void*, nad_Heap2*);
  nad_Result (*destruct)(void*);
  nad_Result (*init)(void*, int32_t);
  nad_Result (*clear)(void*);
  nad_Result (*changeImageNum)(void*, int32_t);
  nad_Result (*copy)(void*, const void*);
  AddIntegers add;
  AddIntegers addF32;
  nad_Result (*addReal)(void*, int32_t, int32_t, double, double, double, double, double);
  nad_Result (*solve)(void*);
  nad_Result (*outputMvec)(void*, nad_Mvec8F32*, int32_t);
  nad_Result (*outputMvecReal)(void*, nad_Mvec8Real*, int32_t);
  nad_Result (*setInitialMvec)(void*, const nad_Mvec8F32*, int32_t);
  nad_Result (*setInitialMvecReal)(void*, const nad_Mvec8Real*, int32_t);
  nad_Result (*setCameraParam)(void*, int32_t, int32_t, double);
  nad_Result (*getFailureCode)(void*, int32_t*);
  nad_Result (*clearBlock)(void*, int32_t, int32_t);
};

struct nad_MILsm {
  void* model;       ///< The fitter that the operations go to, or null.
  void* ownedModel;  ///< The same, as the block to free.
  nad_MILsm_Ops ops;
  int32_t type;  ///< A nad_MILsm_Type.
  int32_t imageCount;
  nad_Heap2* heap;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MILsm(nad_MILsm* fitter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MILsm(nad_MILsm* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_memClear(nad_MILsm* fitter);
/// Replaces the model with one of a nad_MILsm_Type. An unknown type is NADREL_ERROR_PARAM and leaves none. A model
/// whose own init fails stays attached.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_init(nad_MILsm* fitter, int32_t type, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_clear(nad_MILsm* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_changeImageNum(nad_MILsm* fitter, int32_t imageCount);
/// Gives `dst` the type and image count of `src` as well.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_copy(nad_MILsm* dst, const nad_MILsm* src);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_add(nad_MILsm* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                  int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_addF32(nad_MILsm* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                     int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_addReal(nad_MILsm* fitter, int32_t imageA, int32_t imageB, double xA,
                                                      double yA, double xB, double yB, double weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_clearBlock(nad_MILsm* fitter, int32_t imageA, int32_t imageB);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_solve(nad_MILsm* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_getFailureCode(const nad_MILsm* fitter, int32_t* code);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_outputMvecReal(const nad_MILsm* fitter, nad_Mvec8Real* out,
                                                             int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_outputMvec(const nad_MILsm* fitter, nad_Mvec8F32* out, int32_t image);

/// These three succeed without effect on a model that has no use for them.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_setInitialMvecReal(nad_MILsm* fitter, const nad_Mvec8Real* mvec,
                                                                 int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_setInitialMvec(nad_MILsm* fitter, const nad_Mvec8F32* mvec,
                                                             int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm_setCameraParam(nad_MILsm* fitter, int32_t width, int32_t height,
                                                             double viewAngle);

}  // namespace nadrel
