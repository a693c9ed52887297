/*
 * Estimates each frame's motion blur from its movement and exposure time, and uses it in two ways.
 * Adding a motion writes the blur into a ring that process reads later, to lengthen a view
 * movement that is shorter than the streak. It also pushes the longest tolerable exposure into a
 * separate history, whose minimum is the recommendation. The setters' values are copied into each
 * sample or read while it is measured, so they must be set before the motion is added.
 */
#include "smoothing/blur_alleviator.h"

#include <algorithm>
#include <cmath>

#include "runtime/field_setter.h"
#include "runtime/math/arm_integer.h"
#include "runtime/time_units.h"

namespace nadrel {
namespace {

constexpr uint32_t kBufferSize = 16384;
constexpr int32_t kHistoryLength = 30;
// About 36 years, so that history slots not yet filled do not hold the minimum down.
constexpr int64_t kNoExposureLimit = int64_t{1} << 60;

uint32_t nextIndex(const nad_BlurAlleviator& alleviator, uint32_t index) {
  return (index + 1) % (alleviator.delay + 1);
}

/// Records the current sample's blur, and returns the share of a frame for which the shutter could have been open.
double measureBlur(nad_BlurAlleviator& alleviator) {
  const nad_BlurAlleviator::Sample& sample = alleviator.current;
  const double shutterShare = sample.frameRate * static_cast<double>(sample.exposureTime) * 1e-9;
  const double blurX = shutterShare * sample.x;
  const double blurY = shutterShare * sample.y;
  const double toleranceX = alleviator.parameters.res_x * alleviator.zoomRatio;
  const double toleranceY = alleviator.parameters.res_y * alleviator.zoomRatio;
  const double length = std::hypot(blurX, blurY);

  alleviator.blurs[alleviator.writeIndex] = {
      .exceedsTolerance = alleviator.enabled && (std::abs(blurX) > toleranceX || std::abs(blurY) > toleranceY),
      .length = length,
      .directionX = length > 0 ? blurX / length : 0,
      .directionY = length > 0 ? blurY / length : 0};
  return std::min({1.0, toleranceX / std::abs(sample.x), toleranceY / std::abs(sample.y)});
}

/// What a movement of `along` the blur lacks to be as long as the blur, in whichever sense it already has.
double shortfall(double along, double blurLength) {
  if (!(std::abs(along) < blurLength)) return 0;
  return along > 0 ? blurLength - along : -(along + blurLength);
}

}  // namespace

uint32_t nad_BlurAlleviator_getBufferSize() { return kBufferSize; }

// Members not named here start at zero, the frame rate and zoom ratio among them, so both need
// setting before the first motion.
nad_Result nad_construct_BlurAlleviator(nad_BlurAlleviator* alleviator, nad_Heap2* heap) {
  *alleviator = {.heap = heap, .enabled = 1, .parameters = kDefaultBlurParameters};
  return NADREL_OK;
}

nad_Result nad_destruct_BlurAlleviator(nad_BlurAlleviator* alleviator) {
  alleviator->exposureLimits.recycle(alleviator->heap);
  return NADREL_OK;
}

nad_Result nad_BlurAlleviator_setDelayNum(nad_BlurAlleviator* alleviator, int32_t delay) {
  if (delay < 0) return NADREL_ERROR_PARAM;
  // The ring takes delay + 1 slots of a fixed array that has kMaxDelay + 1.
  if (delay > nad_BlurAlleviator::kMaxDelay) return NADREL_ERROR_UNSUPPORTED;
  alleviator->delay = delay;
  return NADREL_OK;
}

NAD_FIELD_SETTER(nad_BlurAlleviator, setFrameRate, double, frameRate)
NAD_FIELD_SETTER(nad_BlurAlleviator, setExposureTime, int64_t, exposureTime)
NAD_FIELD_SETTER(nad_BlurAlleviator, setRotation, uint32_t, rotation)
NAD_FIELD_SETTER(nad_BlurAlleviator, setZoomRatio, double, zoomRatio)

nad_Result nad_BlurAlleviator_init(nad_BlurAlleviator* alleviator) {
  alleviator->writeIndex = 0;
  alleviator->readIndex = 0;
  alleviator->sampleCount = 0;
  return alleviator->exposureLimits.initFilled(alleviator->heap, kHistoryLength, kNoExposureLimit);
}

nad_Result nad_BlurAlleviator_enable(nad_BlurAlleviator* alleviator, uint32_t enabled) {
  alleviator->enabled = enabled != 0;
  return NADREL_OK;
}

nad_Result nad_BlurAlleviator_addMotionData(nad_BlurAlleviator* alleviator, double x, double y, double roll) {
  if (!alleviator->exposureLimits.slots) return NADREL_ERROR_STATE;
  const nad_BlurAlleviator::Sample sample = {x, y, roll, alleviator->exposureTime, alleviator->frameRate};
  const bool isFirst = alleviator->sampleCount++ == 0;
  alleviator->previous = isFirst ? sample : alleviator->current;
  alleviator->current = sample;

  // The first sample is not measured and allows a whole frame, about 33.3 ms at 30 frames per
  // second.
  const double allowedShare = isFirst ? 1.0 : measureBlur(*alleviator);
  alleviator->exposureLimits.push(saturatingCast<int64_t>(allowedShare * kNanosecondsPerSecond / sample.frameRate));
  alleviator->writeIndex = nextIndex(*alleviator, alleviator->writeIndex);
  return NADREL_OK;
}

nad_Result nad_BlurAlleviator_process(nad_BlurAlleviator* alleviator, double* x, double* y, double* /*roll*/) {
  const nad_BlurAlleviator::Blur& blur = alleviator->blurs[alleviator->readIndex];
  alleviator->readIndex = nextIndex(*alleviator, alleviator->readIndex);
  // Slots written while it was enabled are still marked, and would push a view that only measures.
  if (!alleviator->enabled) return NADREL_OK;
  // The slot that the next call will read counts too, so a frame within tolerance is still pushed
  // when its successor is not. The push uses this frame's own streak.
  if (!blur.exceedsTolerance && !alleviator->blurs[alleviator->readIndex].exceedsTolerance) return NADREL_OK;

  double weightX = alleviator->parameters.coeff_horizontal;
  double weightY = alleviator->parameters.coeff_vertical;
  // The weights belong to the device's axes, which trade places at one or three quarter turns but
  // not at two.
  if (alleviator->rotation % 2 != 0) std::swap(weightX, weightY);

  // Computed before either output changes. A streak of 10 along (0.6, 0.8) and a movement of (3,
  // 4) give 5 along it and a push of 5; weights of 0.5 and 1 then make the movement (4.5, 8).
  const double push = shortfall(blur.directionX * *x + blur.directionY * *y, blur.length);
  *x += weightX * blur.directionX * push;
  *y += weightY * blur.directionY * push;
  return NADREL_OK;
}

nad_Result nad_BlurAlleviator_getRecommendedExposureTime(const nad_BlurAlleviator* alleviator, int64_t* nanoseconds) {
  // Empty before init, when there is no minimum to take.
  const std::span limits = alleviator->exposureLimits.storage();
  *nanoseconds = limits.empty() ? kNoExposureLimit : std::ranges::min(limits);
  return NADREL_OK;
}

nad_Result nad_BlurAlleviator_addFile(nad_BlurAlleviator*) { return NADREL_OK; }
nad_Result nad_BlurAlleviator_learn(nad_BlurAlleviator*) { return NADREL_OK; }
nad_Result nad_BlurAlleviator_crossValidation(nad_BlurAlleviator*) { return NADREL_OK; }
nad_Result nad_BlurAlleviator_gridSearch(nad_BlurAlleviator*) { return NADREL_OK; }

}  // namespace nadrel
