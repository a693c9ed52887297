/*
 * Smooths and extrapolates an orientation by running one alpha-beta filter on each component of
 * its rotation vector. Init rebuilds the predictor and its filters, and has to succeed before
 * estimate or predict will work. Estimate feeds a measurement to the filters and moves the
 * reference time; predict reads them without changing either. The filters share that one reference
 * time, so they work over the same elapsed time.
 */
#include "smoothing/algorithms/rotation_predictor.h"

#include "runtime/math/arm_integer.h"
#include "runtime/object.h"
#include "smoothing/solver/optimizer.h"

namespace nadrel {
namespace {

using Predictor = nad_Deshaker2_RotationPredictor;

constexpr std::array kComponents = {&Vector3::x, &Vector3::y, &Vector3::z};

// Subtracts as integers and converts afterwards, since a double holds 53 significant bits: 2^60 +
// 1 against 2^60 gives 1 here, but would give 0 if both were converted first.
double timeSinceEstimate(const Predictor& predictor, int64_t time) {
  return static_cast<double>(wrappingSub(time, predictor.lastTime));
}

}  // namespace

uint32_t nad_Deshaker2_RotationPredictor_getBufferSize() {
  return kComponents.size() * nad_nad_AlphaBetaFilter_getBufferSize() + 1;
}

nad_Result nad_construct_Deshaker2_RotationPredictor(Predictor* predictor, nad_Heap2* heap) {
  return heap ? constructOnHeap(predictor, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_Deshaker2_RotationPredictor(Predictor* predictor) {
  if (!predictor) return NADREL_ERROR_PARAM;
  // A filter that fails ends the loop before the predictor is cleared.
  for (nad_AlphaBetaFilter& filter : predictor->filters) NAD_TRY(nad_destruct_AlphaBetaFilter(&filter));
  *predictor = {};
  return NADREL_OK;
}

nad_Result nad_Deshaker2_RotationPredictor_recycle(Predictor* predictor) {
  return reconstruct(predictor, nad_destruct_Deshaker2_RotationPredictor, nad_construct_Deshaker2_RotationPredictor);
}

nad_Result nad_Deshaker2_RotationPredictor_init(Predictor* predictor) {
  NAD_TRY(nad_Deshaker2_RotationPredictor_recycle(predictor));
  for (nad_AlphaBetaFilter& filter : predictor->filters) {
    NAD_TRY(nad_construct_AlphaBetaFilter(&filter, predictor->heap));
    NAD_TRY(nad_AlphaBetaFilter_init(&filter, 1.0, 1.0, 0.0, 0.0));
  }
  // Reached only once all the filters are ready, as estimate and predict rely on this state.
  predictor->state = Predictor::kInitialized;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_RotationPredictor_estimate(Predictor* predictor, nad_Quaternion* out,
                                                    const nad_Quaternion* orientation, int64_t time) {
  if (!predictor || !out || !orientation || predictor->state != Predictor::kInitialized) return NADREL_ERROR_PARAM;
  Vector3 rotation = nad_Deshaker2_Optimizer_quaternionToRotationVector(orientation);
  for (size_t index = 0; index < kComponents.size(); ++index) {
    // A reference into the vector, so each filter's output replaces its measurement, ready for the
    // conversion back.
    double& component = rotation.*kComponents[index];
    NAD_TRY(nad_AlphaBetaFilter_estimate(&predictor->filters[index], &component, component,
                                         timeSinceEstimate(*predictor, time)));
  }
  *out = nad_Deshaker2_RotationPredictor_rotationVectorToQuaternion(&rotation);
  // Moved after the loop, because each filter measures its interval from the previous estimate.
  predictor->lastTime = time;
  return NADREL_OK;
}

// Leaves the reference time alone, so several times can be predicted from one estimate, each
// counted from that estimate and not from the prediction before.
nad_Result nad_Deshaker2_RotationPredictor_predict(const Predictor* predictor, nad_Quaternion* out, int64_t time) {
  if (!predictor || !out || predictor->state != Predictor::kInitialized) return NADREL_ERROR_PARAM;
  Vector3 rotation = {};
  for (size_t index = 0; index < kComponents.size(); ++index) {
    NAD_TRY(nad_AlphaBetaFilter_predict(&predictor->filters[index], &(rotation.*kComponents[index]),
                                        timeSinceEstimate(*predictor, time), 1.0));
  }
  *out = nad_Deshaker2_RotationPredictor_rotationVectorToQuaternion(&rotation);
  return NADREL_OK;
}

nad_Quaternion nad_Deshaker2_RotationPredictor_rotationVectorToQuaternion(const Vector3* vector) {
  return nad_Deshaker2_Optimizer_rotationVectorToQuaternion(vector);
}

}  // namespace nadrel
