/*
 * Plans the view's rotation with an optimiser over a short window of frames and hands the outcome
 * to the core. Once timestamps are running, deshake records each motion as a quaternion with its
 * interval and point, fits a path from the delayed frame onwards, and moves the view by the first
 * step of that path. The view is then confined, and what came of it is read back as the start of
 * the next fit. The three rings are pushed together, so an age means the same frame in all of
 * them.
 */
#include "smoothing/algorithms/real_time.h"

#include "motion/camera_rotation.h"
#include "smoothing/confinement.h"
#include "smoothing/levels.h"

namespace nadrel {
namespace {

constexpr int32_t kWindow = 32;
// With a delay of 0 or 1 the window still reaches 2 frames past the delayed one; fillWindow makes
// up those that haven't arrived.
constexpr int32_t kShortestLookahead = 2;
constexpr uint32_t kBytesPerFrame = 48;
constexpr uint32_t kBufferSlack = 65544;

constexpr int64_t kDefaultInterval = 33333000;
/// The optimiser's unit of time, in nanoseconds: a frame at 30 fps.
constexpr double kTimeUnit = 33333000.0033333;
/// While the zoom changes, so does the margin; a view near the centre is safest.
constexpr double kZoomChangeWeight = 50.0;
constexpr double kCropMargin = 0.05;

// Level 0 puts no weight on velocity or acceleration, level 7 weighs both at 1000 times the
// correction. The level indexes the table without a check.
constexpr nad_Deshaker2_RealTime_Parameters parametersOf(int32_t fixLevel) {
  constexpr PerLevel<double> kSmoothness = {0, 1, 10, 50, 100, 200, 500, 1000};
  return {.correctionWeight = 1.0,
          .velocityWeight = kSmoothness[fixLevel],
          .accelerationWeight = kSmoothness[fixLevel],
          .rollFactor = 50.0,
          .horizonGrowth = 25.0,
          .pointWeight = 0.0};
}

constexpr nad_Deshaker2_RealTime_Parameters kDefaultParameters = parametersOf(kDefaultFixLevel);

// Shared by getBufferSize and init, so that for the same delay the optimiser is measured and set
// up with the same number of frames.
nad_Deshaker2_Optimizer_InitParam optimizerParamOf(int32_t delay) {
  return {static_cast<uint32_t>(std::max(delay, kShortestLookahead)), kOptimizerConstrained};
}

/// The optimiser's input, from the delayed frame on.
struct Window {
  // Index 0 is the delayed frame. There is one interval more than there are motions, because the
  // interval of the frame before it comes first.
  std::array<nad_Quaternion, kMaxOptimizerFrames + 1> motions;
  std::array<OptimizerPoint, kMaxOptimizerFrames + 1> points;
  std::array<double, kMaxOptimizerFrames + 2> intervals;
};

/// The frame before the newest must have a timestamp.
void recordNewestFrame(nad_Deshaker2_RealTime& smoother, const nad_Mvec8Real* motion) {
  const nad_Deshaker2_Common& core = smoother.core;
  const nad_Deshaker2_FrameRecord& frame = core.frames[0];
  const int64_t previousTime = core.frames[1].timestamp;
  const Point2d point = frame.previewFovCenter - imageCenter(core.inputWidth, core.inputHeight);
  smoother.motions.push(nad_Deshaker2_RealTime_matrixToQuaternion(motion, core.focalLength));
  // A clock that stands still or runs backwards would give an interval of zero or less, so the
  // default takes its place.
  smoother.intervals.push(frame.timestamp > previousTime ? frame.timestamp - previousTime : kDefaultInterval);
  smoother.points.push({static_cast<float>(point.x), static_cast<float>(point.y)});
}

// The rings count ages back from the newest frame, the window counts forward from the delayed one.
// With a delay of 3, motions[0] has age 3 and motions[3] age 0, while the intervals run from age 4
// at index 0 to age 0 at index 4.
void fillWindow(Window& window, const nad_Deshaker2_RealTime& smoother) {
  const int32_t delay = smoother.core.delay;
  const auto interval = [&](int32_t age) { return static_cast<double>(smoother.intervals[age]) / kTimeUnit; };
  window.intervals[0] = interval(delay + 1);
  for (int32_t frame = 0; frame <= delay; ++frame) {
    window.motions[frame] = smoother.motions[delay - frame];
    window.points[frame] = smoother.points[delay - frame];
    window.intervals[frame + 1] = interval(delay - frame);
  }
  // Beyond the newest frame the camera is taken to be coming to rest.
  for (int32_t frame = delay + 1; frame <= smoother.window; ++frame) {
    // Reached only when the delay is below kShortestLookahead. With a delay of 0, frames 1 and 2
    // get a half and a quarter of the newest rotation. The halving is done on the rotation vector,
    // as halving a quaternion's components would not halve its angle.
    const Vector3 slower = nad_Deshaker2_Optimizer_quaternionToRotationVector(&window.motions[frame - 1]) / 2;
    window.motions[frame] = nad_Deshaker2_Optimizer_rotationVectorToQuaternion(&slower);
    window.points[frame] = {window.points[frame - 1].x / 2, window.points[frame - 1].y / 2};
    window.intervals[frame + 1] = window.intervals[frame];
  }
}

/// The view's motion into the delayed frame, on the best path through the window.
NAD_NODISCARD nad_Result planViewMotion(nad_Deshaker2_RealTime& smoother, nad_Quaternion* viewMotion) {
  const nad_Deshaker2_Common& core = smoother.core;
  const nad_Deshaker2_RealTime_Parameters& weights = smoother.parameters;
  Window window;
  fillWindow(window, smoother);
  // The fit has an output for each frame of the window, but just the first view motion is used;
  // the rest is planned anew with the next motion.
  std::array<nad_Quaternion, kMaxOptimizerFrames + 1> corrections;
  std::array<nad_Quaternion, kMaxOptimizerFrames + 1> viewMotions;

  nad_Deshaker2_Optimizer_FitData data = {
      .motions = window.motions.data(),
      .motionCount = smoother.window + 1,
      .intervals = window.intervals.data(),
      .intervalCount = smoother.window + 2,
      .points = window.points.data(),
      .lastCorrection = smoother.lastCorrection,
      .lastViewMotion = smoother.lastViewMotion,
      .corrections = corrections.data(),
      .viewMotions = viewMotions.data(),
      .outputCount = smoother.window + 1,
      .correctionWeight = weights.correctionWeight * (core.zoomChanged ? kZoomChangeWeight : 1.0),
      .velocityWeight = weights.velocityWeight,
      .accelerationWeight = weights.accelerationWeight,
      .rollFactor = weights.rollFactor,
      .horizonGrowth = weights.horizonGrowth,
      .pointWeight = weights.pointWeight,
      .constraints = kOptimizerKeepCropInside,
      .cropRatio = core.cropRatio,
      .inputWidth = core.inputWidth,
      .inputHeight = core.inputHeight,
      .outputWidth = core.outputWidth,
      .outputHeight = core.outputHeight,
      .cropMarginX = kCropMargin,
      .cropMarginY = kCropMargin,
      .focalLength = core.currentFocalLength,
  };
  NAD_TRY(nad_Deshaker2_Optimizer_fit(&smoother.optimizer, &data));
  *viewMotion = viewMotions[0];
  return NADREL_OK;
}

// The core works on x, y and roll, so the planned rotation becomes a homography and is split into
// those three. The preprocessing pass then runs with callbacks that write nothing, and the second
// pass takes the planned values as its results.
NAD_NODISCARD nad_Result moveView(nad_Deshaker2_Common& core, const nad_Quaternion& viewMotion) {
  const nad_Mvec8Real movement = homographyOf(viewMotion, core.focalLength);
  double x = 0;
  double y = 0;
  double roll = 0;
  NAD_TRY(nad_Deshaker2_Util_Mvec8Real_decomposeRotation(&movement, &x, &y, &roll, 0, core.focalLength));

  constexpr auto kSkip = nad_Deshaker2_RealTime_noFilter;
  constexpr auto kTake = nad_Deshaker2_RealTime_takeAxisValue;
  NAD_TRY(nad_Deshaker2_Common_deshakePreprocess(&core, kSkip, nullptr, kSkip, nullptr, kSkip, nullptr));
  NAD_TRY(nad_Deshaker2_Common_deshakeWithPreprocess(&core, kTake, &x, kTake, &y, kTake, &roll));
  // The optimiser knows neither the lens's valid region nor the host's transform, and may not have converged.
  return nad_Deshaker2_Common_confine(&core, kFineConfinementStep);
}

/// The next window starts from what was really shown. The optimiser's corrections are the inverses of the core's.
void rememberOutcome(nad_Deshaker2_RealTime& smoother) {
  const nad_Deshaker2_Common& core = smoother.core;
  // Has to follow moveView, so that the correction read here includes what confinement did to it.
  // The conjugate of a unit quaternion is its inverse.
  smoother.lastCorrection = conjugate(nad_Deshaker2_RealTime_matrixToQuaternion(&core.correction, core.focalLength));
  smoother.lastViewMotion =
      smoother.lastCorrection * nad_Deshaker2_RealTime_matrixToQuaternion(&core.lockedCorrection, core.focalLength);
}

}  // namespace

uint32_t nad_Deshaker2_RealTime_getBufferSize(int32_t frames) {
  const nad_Deshaker2_Optimizer_InitParam param = optimizerParamOf(frames);
  return nad_Deshaker2_Common_getBufferSize(kWindow) + kBytesPerFrame * frames +
         nad_Deshaker2_Optimizer_getBufferSize(&param) + nad_Deshaker2_RotationPredictor_getBufferSize() + kBufferSlack;
}

// Ends with setFixLevel, so that there are weights to fit with even if the caller sets none.
nad_Result nad_construct_Deshaker2_RealTime(nad_Deshaker2_RealTime* smoother, nad_Heap2* heap) {
  NAD_TRY(constructWithCore(*smoother, heap));
  NAD_TRY(nad_construct_Deshaker2_Optimizer(&smoother->optimizer, heap));
  NAD_TRY(nad_construct_Deshaker2_RotationPredictor(&smoother->predictor, heap));
  return nad_Deshaker2_RealTime_setFixLevel(smoother, kDefaultFixLevel);
}

nad_Result nad_destruct_Deshaker2_RealTime(nad_Deshaker2_RealTime* smoother) {
  NAD_TRY(nad_destruct_Deshaker2_Common(&smoother->core));
  smoother->motions.recycle(smoother->heap);
  smoother->points.recycle(smoother->heap);
  smoother->intervals.recycle(smoother->heap);
  NAD_TRY(nad_destruct_Deshaker2_Optimizer(&smoother->optimizer));
  return nad_destruct_Deshaker2_RotationPredictor(&smoother->predictor);
}

nad_Result nad_Deshaker2_RealTime_setFrameRate(nad_Deshaker2_RealTime* smoother, double frameRate) {
  smoother->core.frameRate = frameRate;
  return NADREL_OK;
}

// Replaces all the weights, also those given to setParameters, so the later of the two calls wins.
// A bad level changes nothing.
nad_Result nad_Deshaker2_RealTime_setFixLevel(nad_Deshaker2_RealTime* smoother, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  smoother->fixLevel = level;
  smoother->parameters = parametersOf(level);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_RealTime_getDefaultParameters(nad_Deshaker2_RealTime_Parameters* parameters) {
  *parameters = kDefaultParameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_RealTime_setParameters(nad_Deshaker2_RealTime* smoother,
                                                const nad_Deshaker2_RealTime_Parameters* parameters) {
  smoother->parameters = *parameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_RealTime_init(nad_Deshaker2_RealTime* smoother, int32_t inputWidth, int32_t inputHeight,
                                       int32_t outputWidth, int32_t outputHeight, int32_t delay) {
  // The arrays in Window have a fixed size, so a longer delay must be refused before it is stored.
  if (delay > kMaxOptimizerFrames) return NADREL_ERROR_UNSUPPORTED;
  smoother->core.delay = delay;
  NAD_TRY(nad_Deshaker2_Common_init(&smoother->core, inputWidth, inputHeight, outputWidth, outputHeight, kWindow));

  // The history starts as a camera at rest at about 30 fps. The motions are filled with the
  // identity because a zeroed quaternion is no rotation. The intervals need one age more than the
  // motions, for the frame before the delayed one.
  NAD_TRY(smoother->motions.initFilled(smoother->heap, delay + 1, kIdentityQuaternion));
  NAD_TRY(smoother->points.init(smoother->heap, delay + 1));
  NAD_TRY(smoother->intervals.initFilled(smoother->heap, delay + 2, kDefaultInterval));
  smoother->lastCorrection = smoother->lastViewMotion = kIdentityQuaternion;

  const nad_Deshaker2_Optimizer_InitParam param = optimizerParamOf(delay);
  smoother->window = static_cast<int32_t>(param.frames);
  NAD_TRY(nad_Deshaker2_Optimizer_init(&smoother->optimizer, &param));
  return nad_Deshaker2_RotationPredictor_init(&smoother->predictor);
}

nad_Result nad_Deshaker2_RealTime_noFilter(void*, double*, int32_t, double, double, double) { return NADREL_OK; }

nad_Result nad_Deshaker2_RealTime_takeAxisValue(void* context, double* result, int32_t, double, double, double) {
  *result = *static_cast<const double*>(context);
  return NADREL_OK;
}

// The focal length must be the one the matrix was made with, since it carries the homography from
// pixels into camera space before the rotation is read.
nad_Quaternion nad_Deshaker2_RealTime_matrixToQuaternion(const nad_Mvec8Real* matrix, double focalLength) {
  return quaternionFromScaledMatrix(toCameraSpace(matrix->m, focalLength), DiagonalSum::kUnitLast);
}

nad_Result nad_Deshaker2_RealTime_deshake(nad_Deshaker2_RealTime* smoother, nad_Mvec8Real* out,
                                          const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother->core;
  // A null motion leaves the rings and the remembered outcome untouched and goes straight to
  // finishing an output.
  if (!motion) return finishFrame(core, out);

  NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
  // Without a timestamp on the previous frame there is no interval to measure, so such a frame is
  // neither recorded nor planned, and the rings stay as they were.
  if (core.frames[1].timestamp >= 1) {
    recordNewestFrame(*smoother, motion);
    nad_Quaternion viewMotion = {};
    NAD_TRY(planViewMotion(*smoother, &viewMotion));
    NAD_TRY(moveView(core, viewMotion));
  }
  // Runs for unplanned frames too, so that the first fit starts from the correction the core
  // really holds.
  rememberOutcome(*smoother);
  return finishFrame(core, out);
}

}  // namespace nadrel
