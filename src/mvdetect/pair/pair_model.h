// The single-pair detector's motion models: for each a fitter and a form of motion, behind tables of operations.
#pragma once

#include <cstdint>

#include "motion/fitter/pair_fitters.h"
#include "mvdetect/match/spiral.h"

namespace nadrel {

/// The model codes. All have their motions in a nad_Mvec6F32, except the last.
enum PairDof : int32_t {
  kPairDofZoom = -3,
  kPairDofNone = 0,
  kPairDofTranslation = 2,
  kPairDofRigid = 3,
  kPairDofSimilarity = 4,
  kPairDofAffine = 6,
  kPairDofRolling = 7,  ///< nad_MvecRolling.
};

/// Room for a motion of either form.
union AnyPairMotion {
  nad_Mvec6F32 affine;
  nad_MvecRolling rolling;
};

/// Room for any of the fitters.
union AnyPairFitter {
  nad_Lsm0 none;
  nad_Lsm2 translation;
  nad_Lsm3R rigid;
  nad_Lsm4 similarity;
  nad_Lsm6 affine;
  nad_LsmRolling rolling;
};

/// The operations of one form of motion, as its own header describes them.
struct PairMotionOps {
  void* (*create)(nad_Heap2* heap);
  void (*destroy)(nad_Heap2* heap, void* motion);
  void (*copy)(void* destination, const void* source);
  void (*setIdentity)(void* motion);
  void (*shift)(void* motion, int32_t dx, int32_t dy);
  void (*trans)(const void* motion, int32_t* outX, int32_t* outY, int32_t x, int32_t y);
  void (*changeOrigin)(void* motion, int32_t x, int32_t y);
  void (*scale)(void* motion, int32_t scaleX, int32_t scaleY);
  /// The translation, rounded down to whole pixels.
  Shift (*wholeTranslation)(const void* motion);
};

/// The operations of one fitter (see pair_fitters.h), with those of the motions that it gives.
struct PairModel {
  void (*init)(void* fitter);
  void (*add)(void* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2, int32_t y2);
  void (*solve)(const void* fitter, void* motion);
  PairMotionOps motion;
  bool isAffine;  ///< Whether its motions are nad_Mvec6F32.
};

/// Null for an unknown code.
const PairModel* pairModelOf(int32_t dof);

}  // namespace nadrel
