/*
 * Wraps eight interchangeable smoothing algorithms behind one object that remembers the caller's
 * settings. The algorithm's object lives in the state union, whose leading core stays reachable
 * whichever algorithm is active. Most setters keep the value in the wrapper, then pass it on if an
 * algorithm exists; init and setAlgorithm construct the algorithm and replay the kept values
 * before its own init runs. Two flags guard this: initialized means that there is an object to
 * destruct, running means that frames may be added. Side data goes straight to the core before the
 * deshake call that uses it, and deshake combines the resulting correction with the host's
 * transform.
 */
#include "smoothing/deshaker.h"

#include <cmath>

#include "runtime/object.h"
#include "smoothing/algorithm_table.h"
#include "smoothing/levels.h"

namespace nadrel {
namespace {

// A floor for nad_Deshaker2_getBufferSize, used when no algorithm asks for more.
constexpr uint32_t kSmallestBufferSize = 16384;

/// Calls a setter of the active algorithm, if there is one and it has that setter.
template <typename Value>
NAD_NODISCARD nad_Result forward(nad_Deshaker2& deshaker, nad_Result (*setter)(void*, Value),
                                 std::type_identity_t<Value> value) {
  // A missing algorithm or setter counts as success, because callers have stored the value already
  // and replaySettings delivers it later. The type of the value is deduced from the setter alone,
  // so a ParameterSlot pointer can be passed where the setter takes const void*.
  return deshaker.initialized && setter ? setter(&deshaker.state, value) : NADREL_OK;
}

template <typename Value>
NAD_NODISCARD nad_Result setWhileInitialized(nad_Deshaker2* deshaker, Value nad_Deshaker2_Common::*field, Value value) {
  // Without an algorithm the value is dropped here, still with NADREL_OK. A caller whose value
  // must outlast an init has to store it in the wrapper as well.
  if (deshaker->initialized) deshaker->state.core.*field = value;
  return NADREL_OK;
}

/// Null unless the active algorithm can level the horizon.
uint32_t* levelingSwitch(nad_Deshaker2& deshaker) {
  // The check must come first: destructing leaves the algorithm id at its old value, so the id
  // alone does not show that the union holds that object.
  if (!deshaker.initialized) return nullptr;
  if (deshaker.algorithm == kDeshakerTrialError) return &deshaker.state.trialError.leveling;
  if (deshaker.algorithm == kDeshakerMidRange) return &deshaker.state.midRange.leveling;
  return nullptr;
}

// Id 4 gives 0x10. The id must be below 32 for the shift to be defined; setParameters comes here
// only after parameterSizeOf has ruled out unknown ids.
uint32_t bitOf(uint32_t id) { return uint32_t{1} << id; }

// An unknown id gives 0, just like an algorithm without a record, so callers need one test and the
// table is not read out of range.
size_t parameterSizeOf(uint32_t id) { return id < kDeshakerAlgorithmCount ? algorithmEntry(id).parameterSize : 0; }

// Goes through the public setters, which reach the new object because initialized is already 1.
// The order matters at the end: the fix level comes before the parameter record, so that the
// record has the last word.
NAD_NODISCARD nad_Result replaySettings(nad_Deshaker2* deshaker) {
  NAD_TRY(nad_Deshaker2_setPel(deshaker, deshaker->pool));
  NAD_TRY(nad_Deshaker2_setFrameRate(deshaker, deshaker->frameRate));
  NAD_TRY(nad_Deshaker2_setFocalLength(deshaker, deshaker->focalLength));
  NAD_TRY(nad_Deshaker2_setFixLevel(deshaker, deshaker->fixLevel));
  NAD_TRY(nad_Deshaker2_setNoMovementLevel(deshaker, deshaker->noMovementLevel));
  NAD_TRY(nad_Deshaker2_setOptions(deshaker, deshaker->options));
  // A record that nobody has set holds only the defaults, which would undo what the fix level chose.
  if (!(deshaker->parametersGiven & bitOf(deshaker->algorithm))) return NADREL_OK;
  return forward(*deshaker, deshaker->functions.setParameters, deshaker->activeParameters);
}

bool isFinite(const Matrix3& matrix) {
  return std::ranges::all_of(matrix, [](double value) { return std::isfinite(value); });
}

/// The next frame is measured through the inverse of the correction in force, so a singular one would stop the
/// smoother.
bool isUsableCorrection(const nad_Mvec8Real& correction) {
  nad_Mvec8Real inverted = {};
  // Finiteness is tested on both sides of the inversion, since a nearly singular matrix may have
  // finite elements and yet an inverse that overflows.
  return isFinite(correction.m) && nad_Mvec8Real_inv(&inverted, &correction) == NADREL_OK && isFinite(inverted.m);
}

/// Whether algorithm `id`, which must be valid, can run at `delay`.
NAD_NODISCARD nad_Result checkReach(uint32_t id, int32_t delay) {
  // A delay equal to longestDelay is still accepted.
  if (delay < 0) return NADREL_ERROR_PARAM;
  return delay > algorithmEntry(id).longestDelay ? NADREL_ERROR_UNSUPPORTED : NADREL_OK;
}

/// Destructs the active algorithm, if any, and constructs `id`, which must be valid, in its place.
NAD_NODISCARD nad_Result replaceAlgorithm(nad_Deshaker2* deshaker, uint32_t id) {
  // Must precede the selection, which overwrites the function table that holds the old algorithm's
  // destruct.
  NAD_TRY(nad_destruct_Deshaker2(deshaker));
  NAD_TRY(nad_Deshaker2_selectAlgorithm(deshaker, id));
  deshaker->algorithm = static_cast<nad_Deshaker2_AlgorithmId>(id);
  // Set before construct runs, so that after a failed construct the next destruct still calls the
  // algorithm's destruct. Meanwhile running stays 0 and deshake refuses.
  deshaker->initialized = 1;
  return deshaker->functions.construct(&deshaker->state, deshaker->heap);
}

NAD_NODISCARD nad_Result startAlgorithm(nad_Deshaker2* deshaker) {
  // The settings must be in place first, because the algorithm's init applies what has been set so
  // far.
  NAD_TRY(replaySettings(deshaker));
  NAD_TRY(deshaker->functions.init(&deshaker->state, deshaker->inputWidth, deshaker->inputHeight, deshaker->outputWidth,
                                   deshaker->outputHeight, deshaker->delay));
  deshaker->running = 1;
  return NADREL_OK;
}

}  // namespace

// Takes the largest need among all algorithms, not that of one, so the same heap also serves after
// a change of algorithm.
uint32_t nad_Deshaker2_getBufferSize(int32_t frames) {
  uint32_t size = kSmallestBufferSize;
  for (uint32_t id = 0; id < kDeshakerAlgorithmCount; ++id) {
    size = std::max(size, algorithmEntry(id).getBufferSize(frames));
  }
  return size;
}

nad_Result nad_construct_Deshaker2(nad_Deshaker2* deshaker, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(deshaker, heap));
  for (uint32_t id = 0; id < kDeshakerAlgorithmCount; ++id) {
    // Algorithms without a getter are skipped. Loading defaults does not mark a record in
    // parametersGiven, so replaySettings will not apply them over the fix level.
    if (const auto getDefaults = algorithmEntry(id).getDefaultParameters) {
      NAD_TRY(getDefaults(&deshaker->parameters[id]));
    }
  }
  return nad_Deshaker2_Common_getDefaultParameters(&deshaker->commonParameters);
}

nad_Result nad_destruct_Deshaker2(nad_Deshaker2* deshaker) {
  deshaker->running = 0;
  // The flag is cleared as it is read, so a second call finds nothing to destruct and returns
  // NADREL_OK. The kept settings are not touched.
  const bool hadAlgorithm = std::exchange(deshaker->initialized, 0) && deshaker->functions.destruct;
  return hadAlgorithm ? deshaker->functions.destruct(&deshaker->state) : NADREL_OK;
}

nad_Result nad_Deshaker2_selectAlgorithm(nad_Deshaker2* deshaker, uint32_t id) {
  if (id >= kDeshakerAlgorithmCount) return NADREL_ERROR_PARAM;
  deshaker->functions = algorithmEntry(id).functions;
  // Points into this same object, so a plain copy of the struct would still refer to the records
  // of its source. setParameters compares against this pointer to tell whether a record is in use.
  deshaker->activeParameters = parameterSizeOf(id) != 0 ? &deshaker->parameters[id] : nullptr;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_init(nad_Deshaker2* deshaker, int32_t inputWidth, int32_t inputHeight, int32_t outputWidth,
                              int32_t outputHeight, uint32_t id, int32_t delay) {
  // Has to come before checkReach, which indexes the table with the id. Both tests precede the
  // first assignment, so a refusal leaves the running algorithm as it was.
  if (id >= kDeshakerAlgorithmCount) return NADREL_ERROR_PARAM;
  NAD_TRY(checkReach(id, delay));
  // Stored before the start because the replayed focal length may be derived from the input size;
  // setAlgorithm later reuses these sizes and the delay.
  deshaker->inputWidth = inputWidth;
  deshaker->inputHeight = inputHeight;
  deshaker->outputWidth = outputWidth;
  deshaker->outputHeight = outputHeight;
  deshaker->delay = delay;
  NAD_TRY(replaceAlgorithm(deshaker, id));
  // Whatever the options are now, so that they are in place if the alleviator is turned on later.
  deshaker->state.core.blurAlleviator.parameters = deshaker->commonParameters;
  return startAlgorithm(deshaker);
}

nad_Result nad_Deshaker2_setAlgorithm(nad_Deshaker2* deshaker, uint32_t id) {
  if (!deshaker->running) return NADREL_ERROR_STATE;
  if (id >= kDeshakerAlgorithmCount) return NADREL_ERROR_PARAM;
  // Choosing the active algorithm again does not restart it.
  if (id == static_cast<uint32_t>(deshaker->algorithm)) return NADREL_OK;
  NAD_TRY(checkReach(id, deshaker->delay));

  nad_Deshaker2_Common& core = deshaker->state.core;
  // Set before the core is copied, so the restored core still carries the flag while the new
  // algorithm's init runs. The guard clears it on success and failure alike.
  core.switching = 1;
  const ScopeGuard endSwitch([&] { core.switching = 0; });
  // A copy is needed because the new object is constructed over the same union, core included.
  const nad_Deshaker2_Common history = core;
  const nad_Result replaced = replaceAlgorithm(deshaker, id);
  // Restored before the result is examined, so the history is back in the core even if the
  // replacement failed.
  core = history;
  NAD_TRY(replaced);
  return startAlgorithm(deshaker);
}

nad_Result nad_Deshaker2_setPel(nad_Deshaker2* deshaker, nad_Pel* pool) {
  deshaker->pool = pool;
  return deshaker->initialized ? nad_Deshaker2_Common_setPel(&deshaker->state.core, pool) : NADREL_OK;
}

nad_Result nad_Deshaker2_setFrameRate(nad_Deshaker2* deshaker, double frameRate) {
  deshaker->frameRate = frameRate;
  // NaN also fails this comparison and gives the nominal rate. The field keeps the raw value, so a
  // replay makes the same choice again.
  const double usable = frameRate > 0 ? frameRate : kNominalFrameRate;
  if (deshaker->functions.setFrameRate) return forward(*deshaker, deshaker->functions.setFrameRate, usable);
  return setWhileInitialized(deshaker, &nad_Deshaker2_Common::frameRate, usable);
}

nad_Result nad_Deshaker2_setFocalLength(nad_Deshaker2* deshaker, double focalLength) {
  deshaker->focalLength = focalLength;
  // Kept raw and resolved here, so that a default follows the input size of a later init: 1920 by
  // 1080 gives 1536.
  const double usable = focalLength > 0 ? focalLength : defaultFocalLength(deshaker->inputWidth, deshaker->inputHeight);
  NAD_TRY(setWhileInitialized(deshaker, &nad_Deshaker2_Common::focalLength, usable));
  // Overwrites the focal length of the lens in use too. As init and setAlgorithm replay this
  // setter, setCurrentFocalLength has to be called after them.
  return nad_Deshaker2_setCurrentFocalLength(deshaker, usable);
}

nad_Result nad_Deshaker2_setFixLevel(nad_Deshaker2* deshaker, int32_t level) {
  // Tested before storing, so a refused level cannot make a later replay fail.
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  deshaker->fixLevel = level;
  return forward(*deshaker, deshaker->functions.setFixLevel, level);
}

nad_Result nad_Deshaker2_setNoMovementLevel(nad_Deshaker2* deshaker, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  deshaker->noMovementLevel = level;
  return forward(*deshaker, deshaker->functions.setNoMovementLevel, level);
}

nad_Result nad_Deshaker2_setOptions(nad_Deshaker2* deshaker, uint32_t options) {
  // Comes first because it can fail; the leveling switch and the kept options then stay unchanged.
  // Options of 0x5, for example, ask for leveling and measuring but not alleviating.
  NAD_TRY(setBlurSwitches(deshaker->state.core, options & kDeshakerAlleviateBlur, options & kDeshakerMeasureBlur));
  if (uint32_t* leveling = levelingSwitch(*deshaker)) *leveling = options & kDeshakerRollLeveling;
  deshaker->options = options;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_setParameters(nad_Deshaker2* deshaker, uint32_t id, const void* parameters) {
  const size_t size = parameterSizeOf(id);
  if (size == 0) return NADREL_ERROR_UNSUPPORTED;
  // Copies as many bytes as the algorithm's record has, so the caller's buffer must hold at least
  // that many and need not outlive the call.
  std::memcpy(&deshaker->parameters[id], parameters, size);
  deshaker->parametersGiven |= bitOf(id);
  // The record of an inactive algorithm just waits here until an init or setAlgorithm selects it.
  if (deshaker->activeParameters != &deshaker->parameters[id]) return NADREL_OK;
  return forward(*deshaker, deshaker->functions.setParameters, deshaker->activeParameters);
}

nad_Result nad_Deshaker2_getParameters(const nad_Deshaker2* deshaker, uint32_t id, void* parameters) {
  const size_t size = parameterSizeOf(id);
  if (size == 0) return NADREL_ERROR_UNSUPPORTED;
  // Reads the kept record, not the running algorithm, so until one is set this gives the defaults
  // even if the fix level chose other values.
  std::memcpy(parameters, &deshaker->parameters[id], size);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_setCommonParameters(nad_Deshaker2* deshaker,
                                             const nad_Deshaker2_CommonParameters* parameters) {
  // The wrapper's copy is not updated on this path, so a later init begins again with the
  // parameters set before.
  if (deshaker->initialized) return nad_Deshaker2_Common_setParameter(&deshaker->state.core, parameters);
  deshaker->commonParameters = *parameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_getCommonParameters(const nad_Deshaker2* deshaker,
                                             nad_Deshaker2_CommonParameters* parameters) {
  if (deshaker->initialized) return nad_Deshaker2_Common_getParameter(&deshaker->state.core, parameters);
  *parameters = deshaker->commonParameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_setCurrentFocalLength(nad_Deshaker2* deshaker, double focalLength) {
  return setWhileInitialized(deshaker, &nad_Deshaker2_Common::currentFocalLength, focalLength);
}

nad_Result nad_Deshaker2_setZoomRatio(nad_Deshaker2* deshaker, double zoomRatio) {
  return setWhileInitialized(deshaker, &nad_Deshaker2_Common::zoomRatio, zoomRatio);
}

nad_Result nad_Deshaker2_setExposureTime(nad_Deshaker2* deshaker, int64_t nanoseconds) {
  return setWhileInitialized(deshaker, &nad_Deshaker2_Common::exposureTime, nanoseconds);
}

nad_Result nad_Deshaker2_setFrameInterval(nad_Deshaker2* deshaker, int64_t nanoseconds) {
  return setWhileInitialized(deshaker, &nad_Deshaker2_Common::frameInterval, nanoseconds);
}

nad_Result nad_Deshaker2_setOutputPolygon(nad_Deshaker2* deshaker, const nad_Deshaker2_Polygon* polygon) {
  if (polygon->count < 1 || polygon->count > nad_Deshaker2_Polygon::kCapacity) return NADREL_ERROR_PARAM;
  return setWhileInitialized(deshaker, &nad_Deshaker2_Common::outputPolygon, *polygon);
}

nad_Result nad_Deshaker2_setRollLevelingAngle(nad_Deshaker2* deshaker, double angle) {
  if (levelingSwitch(*deshaker)) {
    deshaker->state.core.positioner.baseAngle = angle;
    // Keeps the positioner from replacing the angle with the nearest quarter turn when it
    // processes its first frame.
    deshaker->state.core.positioner.chooseBaseAngle = 0;
  }
  return NADREL_OK;
}

nad_Result nad_Deshaker2_getRollLevelingAngle(const nad_Deshaker2* deshaker, double* angle) {
  if (!angle) return NADREL_ERROR_PARAM;
  const nad_Deshaker2_GlobalPositioner& positioner = deshaker->state.core.positioner;
  if (deshaker->initialized && positioner.leveling) *angle = positioner.baseAngle;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_addInputRect(nad_Deshaker2* deshaker, const nad_Deshaker2_Rect* rect) {
  // Like the other add functions below, this leaves the NADREL_ERROR_STATE before init to the
  // core.
  return nad_Deshaker2_Common_addInputRect(&deshaker->state.core, rect);
}

nad_Result nad_Deshaker2_addInputPolygon(nad_Deshaker2* deshaker, const nad_Deshaker2_Polygon* polygon) {
  return nad_Deshaker2_Common_addInputPolygon(&deshaker->state.core, polygon);
}

nad_Result nad_Deshaker2_addCropRatio(nad_Deshaker2* deshaker, double cropRatio) {
  return nad_Deshaker2_Common_addCropRatio(&deshaker->state.core, cropRatio);
}

nad_Result nad_Deshaker2_addReferenceVector(nad_Deshaker2* deshaker, const double gravity[3]) {
  return nad_Deshaker2_Common_addReferenceVector(&deshaker->state.core, gravity);
}

nad_Result nad_Deshaker2_addMvec8RealForSat(nad_Deshaker2* deshaker, const nad_Mvec8Real* sat) {
  return nad_Deshaker2_Common_addMvec8RealForSat(&deshaker->state.core, sat);
}

nad_Result nad_Deshaker2_addMvec8RealForNoStabilization(nad_Deshaker2* deshaker, const nad_Mvec8Real* matrix) {
  return nad_Deshaker2_Common_addMvec8RealForNoStabilization(&deshaker->state.core, matrix);
}

nad_Result nad_Deshaker2_addFrameCenter(nad_Deshaker2* deshaker, double x, double y) {
  return nad_Deshaker2_Common_addFrameCenter(&deshaker->state.core, x, y);
}

nad_Result nad_Deshaker2_addPreviewFovCenter(nad_Deshaker2* deshaker, double x, double y) {
  return nad_Deshaker2_Common_addPreviewFovCenter(&deshaker->state.core, x, y);
}

nad_Result nad_Deshaker2_addTimestamp(nad_Deshaker2* deshaker, int64_t timestamp) {
  return nad_Deshaker2_Common_addTimestamp(&deshaker->state.core, timestamp);
}

nad_Result nad_Deshaker2_deshake(nad_Deshaker2* deshaker, nad_Mvec8Real* out, const nad_Mvec8Real* motion) {
  if (!deshaker->running) return NADREL_ERROR_STATE;
  // What this writes to out is overwritten below; the correction that counts is the one left in
  // the core.
  NAD_TRY(deshaker->functions.deshake(&deshaker->state, out, motion));
  nad_Deshaker2_Common& core = deshaker->state.core;
  // Applied after the algorithm has run, so the frame still enters the history, and the
  // replacement stays in the core as the correction in force. A failed deshake returns earlier and
  // keeps the injection pending; a null motion uses it up.
  if (std::exchange(deshaker->hasInjectedCorrection, 0)) core.correction = deshaker->injectedCorrection;
  // The host's transform is the left factor, so it acts after the correction. It is taken from the
  // delayed frame, to which the correction belongs, not from the newest one.
  return nad_Mvec8Real_mult(out, &core.delayedFrame().sat, &core.correction);
}

nad_Result nad_Deshaker2_getFailureCode(const nad_Deshaker2* deshaker, uint32_t* failureCode) {
  *failureCode = deshaker->state.core.failureCode;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_getMode(const nad_Deshaker2* deshaker, int32_t* mode) {
  // The mode may be read only while SuperStable occupies the union; otherwise those bytes belong
  // to another algorithm.
  const bool hasMode = deshaker->initialized && deshaker->algorithm == kDeshakerSuperStable;
  *mode = hasMode ? int32_t{deshaker->state.superStable.mode} : -1;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_setInternalStabilizationMvec8Real(nad_Deshaker2* deshaker, const nad_Mvec8Real* correction) {
  if (!isUsableCorrection(*correction)) return NADREL_ERROR_PARAM;
  // Held outside the algorithm's state, so a pending correction survives an init or a change of
  // algorithm. A second call before the next deshake replaces the first.
  deshaker->injectedCorrection = *correction;
  deshaker->hasInjectedCorrection = 1;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_getInternalStabilizationMvec8Real(const nad_Deshaker2* deshaker, nad_Mvec8Real* correction) {
  *correction = deshaker->state.core.correction;
  return NADREL_OK;
}

}  // namespace nadrel
