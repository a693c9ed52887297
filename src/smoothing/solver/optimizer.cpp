/*
 * Fits smooth corrections to a window of camera motion with one of two solvers, chosen by the mode
 * given at init. Construction prepares the parts of both solvers, while init sizes only those the
 * mode uses. A fit checks the caller's arrays, wraps them in a path model, lets the solver fill a
 * local set of unknowns and writes the outputs if that succeeds. Two conversions between
 * quaternions and rotation vectors complete the interface.
 */
#include "smoothing/solver/optimizer.h"

#include <algorithm>
#include <limits>

#include "runtime/object.h"
#include "smoothing/solver/path_model.h"

namespace nadrel {
namespace {

using Optimizer = nad_Deshaker2_Optimizer;
using InitParam = nad_Deshaker2_Optimizer_InitParam;

/// Three components, a scale and a Lagrange multiplier.
constexpr uint32_t kLeastSquaresVariablesPerFrame = 5;

// The window holds one frame more than `frames`, so the largest setting, 32, gives 33 x 5 = 165
// variables.
int32_t leastSquaresVariables(const InitParam& param) {
  return static_cast<int32_t>(kLeastSquaresVariablesPerFrame * (param.frames + 1));
}

// The expression and the norm take their size from the same dimensions as the solver, so the three
// agree on the number of unknowns.
NAD_NODISCARD nad_Result initConstrained(Optimizer& optimizer) {
  const nad_Admm_Dims dims = admmDimsOf(optimizer.param);
  NAD_TRY(nad_Deshaker2_Optimizer_Problem_init(&optimizer.problem, &optimizer.param));
  // With valid arguments these two fail only for want of memory, although their code does not say so.
  if (nad_LinearExpression_init(&optimizer.expression, static_cast<int32_t>(dims.unknowns)) != NADREL_OK ||
      nad_SquareNorm_init(&optimizer.norm, static_cast<int32_t>(dims.unknowns)) != NADREL_OK) {
    return NADREL_ERROR_MALLOC;
  }
  return nad_Admm_init(&optimizer.solver, &dims);
}

// Intervals need one entry more than the frames, for the step before the window: 33 frames take at
// least 34. `points` comes without a count, so its length is up to the caller.
bool covers(const nad_Deshaker2_Optimizer_FitData& data, int32_t frames) {
  return data.motions && data.motionCount >= frames && (!data.intervals || data.intervalCount > frames) &&
         data.corrections && data.viewMotions && data.outputCount >= frames;
}

}  // namespace

uint32_t nad_Deshaker2_Optimizer_getBufferSize(const InitParam* param) {
  InitParam defaults = {};
  (void)nad_Deshaker2_Optimizer_InitParam_getDefault(&defaults);  // Refuses only a null record.
  const InitParam& wanted = param ? *param : defaults;
  if (wanted.mode == kOptimizerLeastSquares) return nad_LinalgSystem_getBufferSize(leastSquaresVariables(wanted));
  // Init sets up no solver for such a mode, so there is nothing to reserve.
  if (wanted.mode != kOptimizerConstrained) return 0;

  const auto unknowns = static_cast<int32_t>(admmDimsOf(wanted).unknowns);
  return nad_Deshaker2_Optimizer_Problem_getBufferSize(&wanted) + nad_LinearExpression_getBufferSize(unknowns) +
         nad_SquareNorm_getBufferSize(unknowns) + nad_Admm_getBufferSize();
}

// Every part is constructed whatever the mode, which lets the destructor go through all of them
// without asking which were initialised.
nad_Result nad_construct_Deshaker2_Optimizer(Optimizer* optimizer, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(optimizer, heap));
  NAD_TRY(nad_construct_LinalgSystem(&optimizer->system, heap));
  NAD_TRY(nad_construct_LinearExpression(&optimizer->expression, heap));
  NAD_TRY(nad_construct_SquareNorm(&optimizer->norm, heap));
  NAD_TRY(nad_construct_Deshaker2_Optimizer_Problem(&optimizer->problem, heap));
  return nad_construct_Admm(&optimizer->solver, heap);
}

nad_Result nad_destruct_Deshaker2_Optimizer(Optimizer* optimizer) {
  if (!optimizer) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_destruct_LinalgSystem(&optimizer->system));
  NAD_TRY(nad_destruct_LinearExpression(&optimizer->expression));
  NAD_TRY(nad_destruct_SquareNorm(&optimizer->norm));
  NAD_TRY(nad_destruct_Deshaker2_Optimizer_Problem(&optimizer->problem));
  NAD_TRY(nad_destruct_Admm(&optimizer->solver));
  // Comes last, because it also wipes the parts' own records and the parameters; init is needed
  // again before the next fit.
  zeroFill(*optimizer);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Optimizer_recycle(Optimizer* optimizer) {
  return reconstruct(optimizer, nad_destruct_Deshaker2_Optimizer, nad_construct_Deshaker2_Optimizer);
}

nad_Result nad_Deshaker2_Optimizer_setPel(Optimizer* optimizer, nad_Pel* pool) {
  if (!optimizer) return NADREL_ERROR_PARAM;
  optimizer->pool = pool;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Optimizer_init(Optimizer* optimizer, const InitParam* param) {
  if (!optimizer || !param || param->frames > kMaxOptimizerFrames || param->mode == 0) return NADREL_ERROR_PARAM;
  // Stored before any allocation, so the new parameters stay in place even if the initialisation
  // below fails.
  optimizer->param = *param;
  if (param->mode == kOptimizerConstrained) return initConstrained(*optimizer);
  // Other modes are accepted here without any set-up, and it is the fit that refuses them.
  // Changing the mode with a second init does not release what the former mode allocated;
  // destructing does.
  if (param->mode != kOptimizerLeastSquares) return NADREL_OK;
  return nad_LinalgSystem_init(&optimizer->system, leastSquaresVariables(*param));
}

nad_Result nad_Deshaker2_Optimizer_fit(Optimizer* optimizer, nad_Deshaker2_Optimizer_FitData* data) {
  if (!optimizer || !data) return NADREL_ERROR_PARAM;
  const uint32_t mode = optimizer->param.mode;
  if (mode != kOptimizerLeastSquares && mode != kOptimizerConstrained) return NADREL_ERROR_UNSUPPORTED;
  const auto frames = static_cast<int32_t>(optimizer->param.frames + 1);
  // Checked before the model is built, since the model works directly on the caller's arrays.
  if (!covers(*data, frames)) return NADREL_ERROR_PARAM;

  const PathModel model(*data, frames);
  PathUnknowns solution = {};
  // Both solvers share one signature. A failure returns here, ahead of the call that writes the
  // outputs.
  NAD_TRY((mode == kOptimizerConstrained ? fitConstrained : fitLeastSquares)(*optimizer, model, solution));
  model.writeOutputs(solution);
  return NADREL_OK;
}

// By way of the angle's sine: the cosine, which quaternionLog starts from, hardly tells the small angles of a frame
// apart.
Vector3 nad_Deshaker2_Optimizer_quaternionToRotationVector(const nad_Quaternion* quaternion) {
  const auto [x, y, z, w] = normalized(*quaternion);
  // For a unit quaternion, w is the cosine of half the angle and (x, y, z) has the length of its
  // sine, so twice their product has the length of the full angle's sine. Negating the whole
  // quaternion changes nothing.
  const Vector3 sineAxis = Vector3{x, y, z} * (2 * w);
  // Compares the squared sine, so angles below about 1.5e-8 radians give 0, which also avoids
  // dividing by zero.
  if (dot(sineAxis, sineAxis) < std::numeric_limits<double>::epsilon()) return {};
  const double sine = length(sineAxis);
  // Rounding can lift the sine just above 1, where the arcsine is undefined. For 30 degrees about
  // z the sine is 0.5 and the result (0, 0, 0.5236). Beyond a quarter turn the arcsine folds back:
  // 120 degrees comes out as 60.
  return sineAxis * nad_RawDouble_asin(std::min(sine, 1.0)) / sine;
}

nad_Quaternion nad_Deshaker2_Optimizer_rotationVectorToQuaternion(const Vector3* vector) {
  return normalized(quaternionExp(*vector));
}

}  // namespace nadrel
