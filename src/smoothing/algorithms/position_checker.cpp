/*
 * Runs the core with a filter that does no smoothing, so the output shows where the core itself
 * places the view. A deshake call adds the motion, applies that one filter to all three axes,
 * confines the view and finishes the frame. Nothing is remembered outside the core, which is why
 * the filter contexts can be null.
 */
#include "smoothing/algorithms/position_checker.h"

#include "smoothing/confinement.h"

namespace nadrel {
namespace {

// getBufferSize and init share it, so that the size asked for matches what the core is set up
// with.
constexpr int32_t kWindow = 64;

}  // namespace

uint32_t nad_Deshaker2_PositionChecker_getBufferSize(int32_t) { return algorithmBufferSize(kWindow); }

nad_Result nad_construct_Deshaker2_PositionChecker(nad_Deshaker2_PositionChecker* smoother, nad_Heap2* heap) {
  return constructWithCore(*smoother, heap);
}

nad_Result nad_destruct_Deshaker2_PositionChecker(nad_Deshaker2_PositionChecker* smoother) {
  return nad_destruct_Deshaker2_Common(&smoother->core);
}

nad_Result nad_Deshaker2_PositionChecker_setFrameRate(nad_Deshaker2_PositionChecker* smoother, double frameRate) {
  smoother->core.frameRate = frameRate;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_PositionChecker_init(nad_Deshaker2_PositionChecker* smoother, int32_t inputWidth,
                                              int32_t inputHeight, int32_t outputWidth, int32_t outputHeight,
                                              int32_t delay) {
  smoother->core.delay = delay;
  return nad_Deshaker2_Common_init(&smoother->core, inputWidth, inputHeight, outputWidth, outputHeight, kWindow);
}

nad_Result nad_Deshaker2_PositionChecker_filter(void*, double* result, int32_t flag, double, double drift,
                                                double offset) {
  *result = flag ? offset : drift;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_PositionChecker_deshake(nad_Deshaker2_PositionChecker* smoother, nad_Mvec8Real* out,
                                                 const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother->core;
  constexpr auto kFilter = nad_Deshaker2_PositionChecker_filter;
  // Unlike in MidRange and RealTime, a null motion goes on to the core here, and its frame is
  // filtered and confined like the others.
  NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
  NAD_TRY(nad_Deshaker2_Common_deshake(&core, kFilter, nullptr, kFilter, nullptr, kFilter, nullptr));
  NAD_TRY(nad_Deshaker2_Common_confine(&core, kCoarseConfinementStep));
  return finishFrame(core, out);
}

}  // namespace nadrel
