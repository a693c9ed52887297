/*
 * Answers each new motion with a zero result on all three axes. A deshake call adds the motion to
 * the core, runs the core's filter pass with one constant filter for both shifts and the roll, and
 * hands out the correction found there. Unlike the ultra zoom, it runs no confinement afterwards.
 */
#include "smoothing/algorithms/tripod.h"

namespace nadrel {
namespace {

constexpr int32_t kWindow = 32;

}  // namespace

uint32_t nad_Deshaker2_Tripod_getBufferSize(int32_t) { return algorithmBufferSize(kWindow); }

nad_Result nad_construct_Deshaker2_Tripod(nad_Deshaker2_Tripod* smoother, nad_Heap2* heap) {
  return constructWithCore(*smoother, heap);
}

nad_Result nad_destruct_Deshaker2_Tripod(nad_Deshaker2_Tripod* smoother) {
  return nad_destruct_Deshaker2_Common(&smoother->core);
}

nad_Result nad_Deshaker2_Tripod_init(nad_Deshaker2_Tripod* smoother, int32_t inputWidth, int32_t inputHeight,
                                     int32_t outputWidth, int32_t outputHeight, int32_t delay) {
  smoother->core.delay = delay;
  return nad_Deshaker2_Common_init(&smoother->core, inputWidth, inputHeight, outputWidth, outputHeight, kWindow);
}

nad_Result nad_Deshaker2_Tripod_filter(void*, double* result, int32_t, double, double, double) {
  *result = 0;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Tripod_deshake(nad_Deshaker2_Tripod* smoother, nad_Mvec8Real* out,
                                        const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother->core;
  // Without a motion neither the history nor the filters advance, so the caller gets the
  // correction that the core already holds.
  if (motion) {
    constexpr auto kFilter = nad_Deshaker2_Tripod_filter;
    NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
    NAD_TRY(nad_Deshaker2_Common_deshake(&core, kFilter, nullptr, kFilter, nullptr, kFilter, nullptr));
  }
  *out = core.correction;
  return NADREL_OK;
}

}  // namespace nadrel
