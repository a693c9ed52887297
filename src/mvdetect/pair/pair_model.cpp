/*
 * Builds a constant table per motion model by wrapping typed fitter and motion functions in slots
 * that take void pointers. A caller picks a table by its code and can then drive any model through
 * the same calls: init, add for each match, and solve into a motion. The casts in the slots are
 * unchecked, so the fitter and the motion passed in must be of the types that the table was built
 * for.
 */
#include "mvdetect/pair/pair_model.h"

#include <type_traits>

namespace nadrel {
namespace {

/// Converts to a slot that calls `kOperation` on the `Object` that its first argument points to. The operations fail
/// only for a null record, and the slots are only given the detector's own.
template <typename Object, auto kOperation>
constexpr auto kOn =
    [](auto* object, auto... arguments) { (void)kOperation(static_cast<Object*>(object), arguments...); };

// The right shift rounds toward minus infinity: a translation of -16384, half a pixel in Q15,
// gives -1, while 49152, one and a half, gives 1.
Shift wholeTranslationOf(const nad_Mvec6F32& motion) { return {motion.c >> kQ15Shift, motion.f >> kQ15Shift}; }

Shift wholeTranslationOf(const nad_MvecRolling& motion) {
  return {motion.c.toQ15() >> kQ15Shift, motion.f.toQ15() >> kQ15Shift};
}

// The initialisers are positional and must follow the order of the fields in PairMotionOps. The
// slots for shift, changeOrigin and scale have the same signature, so swapping two of them would
// still compile.
template <typename Motion, auto kCreate, auto kDestroy, auto kSetIdentity, auto kShift, auto kTrans, auto kChangeOrigin,
          auto kScale>
constexpr PairMotionOps motionOpsOf() {
  return {[](nad_Heap2* heap) -> void* { return kCreate(heap); },
          // The result is 1 whatever the heap says.
          [](nad_Heap2* heap, void* motion) { (void)kDestroy(heap, static_cast<Motion*>(motion)); },
          [](void* to, const void* from) { *static_cast<Motion*>(to) = *static_cast<const Motion*>(from); },
          kOn<Motion, kSetIdentity>, kOn<Motion, kShift>, kOn<const Motion, kTrans>, kOn<Motion, kChangeOrigin>,
          kOn<Motion, kScale>,
          [](const void* motion) { return wholeTranslationOf(*static_cast<const Motion*>(motion)); }};
}

constexpr PairMotionOps kAffineOps =
    motionOpsOf<nad_Mvec6F32, nad_create_Mvec6F32, nad_destroy_Mvec6F32, nad_Mvec6F32_setIdentity, nad_Mvec6F32_shift,
                nad_Mvec6F32_trans, nad_Mvec6F32_changeOrigin, nad_Mvec6F32_scale>();

constexpr PairMotionOps kRollingOps =
    motionOpsOf<nad_MvecRolling, nad_create_MvecRolling, nad_destroy_MvecRolling, nad_MvecRolling_setIdentity,
                nad_MvecRolling_shift, nad_MvecRolling_trans, nad_MvecRolling_changeOrigin, nad_MvecRolling_scale>();

// Each instance has static storage, so its address stays valid for the whole run. The operations
// and isAffine both follow from Motion, which a fitter has to name only if it does not solve into
// the affine form.
template <typename Fitter, auto kInit, auto kAdd, auto kSolve, typename Motion = nad_Mvec6F32>
constexpr PairModel kModelOf = {
    kOn<Fitter, kInit>, kOn<Fitter, kAdd>,
    [](const void* fitter, void* motion) { kSolve(static_cast<const Fitter*>(fitter), static_cast<Motion*>(motion)); },
    std::is_same_v<Motion, nad_Mvec6F32> ? kAffineOps : kRollingOps, std::is_same_v<Motion, nad_Mvec6F32>};

}  // namespace

// kPairDofNone has a real model too, so null means an unknown code and not an absence of motion.
const PairModel* pairModelOf(int32_t dof) {
  switch (dof) {
    case kPairDofZoom:
      return &kModelOf<nad_Lsm3S, nad_Lsm3S_init, nad_Lsm3S_add, nad_Lsm3S_solve>;
    case kPairDofNone:
      return &kModelOf<nad_Lsm0, nad_Lsm0_init, nad_Lsm0_add, nad_Lsm0_solve>;
    case kPairDofTranslation:
      return &kModelOf<nad_Lsm2, nad_Lsm2_init, nad_Lsm2_add, nad_Lsm2_solve>;
    case kPairDofRigid:
      return &kModelOf<nad_Lsm3R, nad_Lsm3R_init, nad_Lsm3R_add, nad_Lsm3R_solve>;
    case kPairDofSimilarity:
      return &kModelOf<nad_Lsm4, nad_Lsm4_init, nad_Lsm4_add, nad_Lsm4_solve>;
    case kPairDofAffine:
      return &kModelOf<nad_Lsm6, nad_Lsm6_init, nad_Lsm6_add, nad_Lsm6_solve>;
    case kPairDofRolling:
      return &kModelOf<nad_LsmRolling, nad_LsmRolling_init, nad_LsmRolling_add, nad_LsmRolling_solve, nad_MvecRolling>;
    default:
      return nullptr;
  }
}

}  // namespace nadrel
