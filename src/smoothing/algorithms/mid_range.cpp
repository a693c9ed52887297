/*
 * Smooths each motion as it arrives by running one filter per axis through the core and confining
 * the view afterwards. The setters and init turn levels and 30 fps values into per-frame settings
 * in the filters' laws; level and parameters write the same windows and coefficients, so the later
 * call wins. For a frame with a motion, deshake refreshes the margins, adds the motion, filters
 * once or twice, confines and finishes. The second filtering starts from saved copies, because the
 * spread that shows a still camera is known only after the first.
 */
#include "smoothing/algorithms/mid_range.h"

#include "runtime/math/arm_integer.h"
#include "smoothing/confinement.h"

namespace nadrel {
namespace {

using Filter = nad_Deshaker2_MidRange_Filter;

// Sizes both the buffer and the core, so the two uses must change together.
constexpr int32_t kWindow = 32;
/// What the law's weights, and the roll's amplitude, lose in a second.
constexpr double kWeightLossRate = 3;
constexpr double kRollAmplitudeLossRate = 1.5;
/// At 30 fps.
constexpr PerLevel<int32_t> kShiftWindows = {9, 9, 9, 9, 10, 10, 11, 11};
constexpr nad_Deshaker2_MidRange_Parameters kDefaultParameters = {
    .window_x = 18,
    .window_y = 18,
    .window_roll = 20,
    .coeff_x = 1.8,
    .coeff_y = 1.8,
    .coeff_roll = 1.8,
    .mid_gain_x = kDefaultMidGain,
    .mid_gain_y = kDefaultMidGain,
    .mid_gain_roll = kDefaultMidGain,
};

/// Takes values for 30 fps.
void tuneLaw(nad_Deshaker2_MidRange& smoother, SmootherAxis axis, int32_t window, double coefficient) {
  // The window grows with the frame rate and the coefficient shrinks: 18 frames and 1.8 become 36
  // frames and 0.9 at 60 fps. The division needs a frame rate other than zero.
  MidRangeLaw& law = smoother.filters[axis].law;
  law.window = saturatingCast(framesAt(smoother.core.frameRate, window));
  law.coefficient = coefficient * kNominalFrameRate / smoother.core.frameRate;
}

// Writes the window, the coefficient and the mid gain. applyFixLevel leaves the gain alone, so of
// parameters set before init only the gains remain in the laws after it.
void applyParameters(nad_Deshaker2_MidRange& smoother) {
  const nad_Deshaker2_MidRange_Parameters& tuning = smoother.parameters;
  tuneLaw(smoother, kAxisX, tuning.window_x, tuning.coeff_x);
  tuneLaw(smoother, kAxisY, tuning.window_y, tuning.coeff_y);
  tuneLaw(smoother, kAxisRoll, tuning.window_roll, tuning.coeff_roll);
  smoother.filters[kAxisX].law.midGain = tuning.mid_gain_x;
  smoother.filters[kAxisY].law.midGain = tuning.mid_gain_y;
  smoother.filters[kAxisRoll].law.midGain = tuning.mid_gain_roll;
}

void applyFixLevel(nad_Deshaker2_MidRange& smoother) {
  // Used as a table index without a check; setFixLevel turns bad levels away before they are
  // stored.
  const int32_t level = smoother.fixLevel;
  for (const SmootherAxis axis : kSmootherAxes) {
    const bool isRoll = axis == kAxisRoll;
    tuneLaw(smoother, axis, (isRoll ? kRollWindows : kShiftWindows)[level], kFollowCoefficients[level]);
    Filter& filter = smoother.filters[axis];
    filter.fixLevel = level;
    // A weight keeps 0.9 of itself per frame of age at 30 fps and 0.95 at 60 fps, which is about
    // the same loss per second.
    filter.law.decay = 1 - kWeightLossRate / smoother.core.frameRate;
    // A memory of 0 lets a shift's amplitude drop at once to the size of the current mid-range.
    filter.law.memory = isRoll ? 1 - kRollAmplitudeLossRate / smoother.core.frameRate : 0;
  }
}

/// What the crop leaves free at each end of the output's longer side.
double cropMargin(const nad_Deshaker2_Common& core, double zoomRatio) {
  // An input 1920 wide and an output 1600 wide leave 160 pixels at a zoom of 1, and 560 at a zoom
  // of 2, where the crop spans just 800. A square output is measured by its height.
  return core.outputWidth > core.outputHeight ? (core.inputWidth - core.outputWidth / zoomRatio) / 2
                                              : (core.inputHeight - core.outputHeight / zoomRatio) / 2;
}

void refreshMargins(nad_Deshaker2_MidRange& smoother) {
  const nad_Deshaker2_Common& core = smoother.core;
  auto& [x, y, roll] = smoother.filters;
  if (!smoother.leveling) {
    // Both shifts share the margin of the longer side. A crop larger than the input would make it
    // negative, hence the floor at 0.
    x.law.margin = y.law.margin = std::max(0.0, cropMargin(core, core.zoomRatio));
    return;
  }
  // A levelled view is rolled, which uses up part of the margin.
  const auto [left, top, right, bottom] = croppingMargins(core);
  x.law.margin = (left + right) / 2;
  y.law.margin = (top + bottom) / 2;
  roll.leveling.tilt = core.position.tilt;
}

enum class Stillness { kMoving, kNearlyStill, kStill };

NAD_NODISCARD nad_Result applyFilters(nad_Deshaker2_MidRange& smoother, Stillness stillness) {
  auto& [x, y, roll] = smoother.filters;
  x.still = y.still = stillness == Stillness::kStill;
  roll.nearlyStill = stillness != Stillness::kMoving;
  const auto shiftFilter = nad_Deshaker2_MidRange_filterXY;
  const auto rollFilter =
      smoother.leveling ? nad_Deshaker2_MidRange_filterRollLeveling : nad_Deshaker2_MidRange_filterRoll;
  return nad_Deshaker2_Common_deshake(&smoother.core, shiftFilter, &x, shiftFilter, &y, rollFilter, &roll);
}

/// The filters measure the spread as they go, so a frame that turns out to be still has to be filtered again.
NAD_NODISCARD nad_Result filterFrame(nad_Deshaker2_MidRange& smoother) {
  // A copied ring has its own position but the same slots. Putting the copy back winds the head
  // back, so the second pass writes this frame's motion over the same slot instead of recording it
  // twice.
  const PerAxis<Filter> filtersBefore = smoother.filters;
  const nad_Deshaker2_Common coreBefore = smoother.core;
  for (Filter& filter : smoother.filters) filter.zoomChangePull = zoomChangePullOf(smoother.core);
  NAD_TRY(applyFilters(smoother, Stillness::kMoving));
  // The pass just made has measured these spreads. If they are too wide for a resting camera, its
  // result stands.
  if (!spreadsAreBelow(smoother.filters, smoother.stillThresholds, kNearlyStillFactor)) return NADREL_OK;

  // Has to be decided before the filters are put back, since that also brings back the spreads of
  // the frame before.
  const bool still = spreadsAreBelow(smoother.filters, smoother.stillThresholds, 1);
  smoother.filters = filtersBefore;
  smoother.core = coreBefore;
  return applyFilters(smoother, still ? Stillness::kStill : Stillness::kNearlyStill);
}

}  // namespace

uint32_t nad_Deshaker2_MidRange_getBufferSize(int32_t) {
  return kAxisCount * nad_Deshaker2_MidRange_Filter_getBufferSize() + algorithmBufferSize(kWindow);
}

// The core and the filters must exist before setParameters writes into the laws. The level is just
// stored here; its windows and decay take effect in init, or in a setFrameRate or setFixLevel
// before that.
nad_Result nad_construct_Deshaker2_MidRange(nad_Deshaker2_MidRange* smoother, nad_Heap2* heap) {
  NAD_TRY(constructWithCore(*smoother, heap));
  for (Filter& filter : smoother->filters) NAD_TRY(nad_construct_Deshaker2_MidRange_Filter(&filter, heap));
  smoother->fixLevel = kDefaultFixLevel;
  return nad_Deshaker2_MidRange_setParameters(smoother, &kDefaultParameters);
}

nad_Result nad_destruct_Deshaker2_MidRange(nad_Deshaker2_MidRange* smoother) {
  NAD_TRY(nad_destruct_Deshaker2_Common(&smoother->core));
  for (Filter& filter : smoother->filters) NAD_TRY(nad_destruct_Deshaker2_MidRange_Filter(&filter));
  return NADREL_OK;
}

// Retunes the laws at once, from the level and not from the stored parameters. The spread windows
// follow at the next init.
nad_Result nad_Deshaker2_MidRange_setFrameRate(nad_Deshaker2_MidRange* smoother, double frameRate) {
  smoother->core.frameRate = frameRate;
  applyFixLevel(*smoother);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_MidRange_setFixLevel(nad_Deshaker2_MidRange* smoother, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  smoother->fixLevel = level;
  applyFixLevel(*smoother);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_MidRange_setNoMovementLevel(nad_Deshaker2_MidRange* smoother, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  smoother->noMovementLevel = level;
  smoother->stillThresholds = stillThresholdsOf(level, smoother->core);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_MidRange_getDefaultParameters(nad_Deshaker2_MidRange_Parameters* parameters) {
  *parameters = kDefaultParameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_MidRange_setParameters(nad_Deshaker2_MidRange* smoother,
                                                const nad_Deshaker2_MidRange_Parameters* parameters) {
  smoother->parameters = *parameters;
  applyParameters(*smoother);
  return NADREL_OK;
}

// The core comes first, because the margins and thresholds are taken from it. Each filter gets its
// delay before its own init, which sizes the history by that delay.
nad_Result nad_Deshaker2_MidRange_init(nad_Deshaker2_MidRange* smoother, int32_t inputWidth, int32_t inputHeight,
                                       int32_t outputWidth, int32_t outputHeight, int32_t delay) {
  nad_Deshaker2_Common& core = smoother->core;
  core.delay = delay;
  NAD_TRY(nad_Deshaker2_Common_init(&core, inputWidth, inputHeight, outputWidth, outputHeight, kWindow));
  core.positioner.leveling = 1;

  for (const SmootherAxis axis : kSmootherAxes) {
    Filter& filter = smoother->filters[axis];
    filter.delay = delay;
    filter.spreadWindow = std::min(saturatingCast(framesAt(core.frameRate, kSpreadWindow)), kLongestMidRangeWindow);
    // The shifts start with the margin at a zoom of 1, which refreshMargins replaces in deshake;
    // the roll keeps kRollMargin.
    NAD_TRY(nad_Deshaker2_MidRange_Filter_init(&filter, axis == kAxisRoll ? kRollMargin : cropMargin(core, 1)));
  }
  applyFixLevel(*smoother);
  smoother->stillThresholds = stillThresholdsOf(smoother->noMovementLevel, core);
  return NADREL_OK;
}

// Fits the filter to the core's callback shape. The flag and the offset are dropped, as the shift
// filter has no use for them.
nad_Result nad_Deshaker2_MidRange_filterXY(void* context, double* result, int32_t, double motion, double drift,
                                           double) {
  return nad_Deshaker2_MidRange_Filter_process(static_cast<Filter*>(context), result, motion, drift);
}

nad_Result nad_Deshaker2_MidRange_filterRoll(void* context, double* result, int32_t, double motion, double drift,
                                             double) {
  return nad_Deshaker2_MidRange_Filter_processZ(static_cast<Filter*>(context), result, motion, drift);
}

nad_Result nad_Deshaker2_MidRange_filterRollLeveling(void* context, double* result, int32_t flag, double motion,
                                                     double drift, double offset) {
  return nad_Deshaker2_MidRange_Filter_processZLeveling(static_cast<Filter*>(context), result, flag, motion, drift,
                                                        offset);
}

nad_Result nad_Deshaker2_MidRange_deshake(nad_Deshaker2_MidRange* smoother, nad_Mvec8Real* out,
                                          const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother->core;
  refreshMargins(*smoother);
  if (!motion) return finishFrame(core, out);

  NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
  NAD_TRY(filterFrame(*smoother));
  NAD_TRY(nad_Deshaker2_Common_confineMode(&core, smoother->leveling, kFineConfinementStep));
  return finishFrame(core, out);
}

}  // namespace nadrel
