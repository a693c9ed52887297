// Sizing, initialize and finalize.

#include <algorithm>
#include <new>

#include "engine/api/call_checks.h"
#include "image/descriptor/input_formats.h"

namespace nadrel {
namespace {

/// Heap for the blocks that are too small to be budgeted one by one.
constexpr uint32_t kSmallBlockAllowance = 16'384;
// Enters only the size estimate in getBufferSize, as the number of images that the renderer's
// share of the heap is worked out for.
constexpr uint32_t kBudgetedEglImages = 128;
// Goes into the settings only with the ULTRA_ZOOM option; without it buildEngine leaves the
// threshold as it was.
constexpr double kDefaultUltraZoomThreshold = 20.0;
/// What getBufferSize answers for a size that does not fit in 32 bits.
constexpr uint32_t kSizeTooLarge = 0xFFFFFFFF;
/// Copies of the input, in its largest format, for which the buffer has room: as many as a delay of 2 takes.
constexpr uint64_t kBudgetedFrameCopies = 3;
/// Three copies of the input at three bytes a pixel already fill 32 bits.
constexpr uint64_t kMaxPixels = kSizeTooLarge / 9;

// One minimum over all four sides catches any zero or negative size at once. A clip may be as
// large as the input but not larger. The format is tested after the sizes, so a setup with both
// faults gets NADREL_ERROR_PARAM and not NADREL_ERROR_UNSUPPORTED. The mode comes last: one that
// neither stabilizes nor copies nor idles is refused.
NAD_NODISCARD nad_Result checkSetup(const EngineSetup& setup) {
  const int32_t shortestSide = std::min({setup.input.width, setup.input.height, setup.clip.width, setup.clip.height});
  if (shortestSide < 1 || setup.accuracy > NADREL_MOVIE_STABILIZER_ACCURACY_LOW) return NADREL_ERROR_PARAM;
  if (setup.clip.width > setup.input.width || setup.clip.height > setup.input.height) return NADREL_ERROR_PARAM;
  if (!isEngineInputFormat(setup.format)) return NADREL_ERROR_UNSUPPORTED;
  return setup.stabilizes() || setup.isCopyMode() || setup.isIdleMode() ? NADREL_OK : NADREL_ERROR_PARAM;
}

/// The engine keeps its frame copies in the input format, which can be any that it takes.
uint32_t largestInputImage(int32_t width, int32_t height) {
  // Starting at zero keeps the result from going negative, so the cast to unsigned below cannot
  // turn an error value into a huge size.
  int32_t largest = 0;
  for (const InputFormat& row : kInputFormats) {
    if (row.forEngine) largest = std::max(largest, nad_Image_getSize(width, height, row.format, 0));
  }
  return static_cast<uint32_t>(largest);
}

// The result lands in gpuAvailable and is no failure of the engine. It is true only if both calls
// return NADREL_OK.
bool prepareGpu(EngineState& state) {
  const FrameSize input = state.setup.input;
  // Kept in a variable of its own because the operands of | have no fixed order, and the renderer
  // must be constructed before it is enabled.
  const nad_Result constructed = nad_construct_GlextexRenderer(&state.gpu, &state.env);
  return (constructed | nad_GlextexRenderer_enable(&state.gpu, input.width, input.height, kGlBilinear)) == NADREL_OK;
}

// Every member draws on the heap in state.env, so that must be constructed first. The renderer is
// missing here because prepareGpu constructs it, and only when the GPU is wanted.
NAD_NODISCARD nad_Result constructMembers(EngineState& state) {
  nad_Heap2* heap = &state.env;
  NAD_TRY(nad_construct_Pel(&state.pool, heap));
  NAD_TRY(nad_construct_MovieStab6(&state.core, heap));
  NAD_TRY(nad_construct_Lock(&state.sensors.lock, heap));
  for (FrameCopy& copy : state.images.copies) NAD_TRY(nad_construct_Image(&copy.image, heap));
  for (nad_Renderer2_Params& grid : state.gridPair) NAD_TRY(nad_construct_Renderer2_Params(&grid, heap));
  NAD_TRY(nad_construct_ImageProc2(&state.imageProc, heap));
  return constructStepTimers(state.timers, heap);
}

NAD_NODISCARD nad_Result destructMembers(EngineState& state) {
  // The workers go first, before anything that they could touch.
  NAD_TRY(nad_Pel_recycle(&state.pool));
  NAD_TRY(nad_destruct_Pel(&state.pool));
  NAD_TRY(nad_destruct_MovieStab6(&state.core));
  NAD_TRY(nad_destruct_Lock(&state.sensors.lock));
  for (FrameCopy& copy : state.images.copies) NAD_TRY(nad_destruct_Image(&copy.image));
  for (nad_Renderer2_Params& grid : state.gridPair) NAD_TRY(nad_destruct_Renderer2_Params(&grid));
  NAD_TRY(nad_destruct_ImageProc2(&state.imageProc));
  // Tests the same option as buildEngine, not gpuAvailable: a renderer whose preparation failed is
  // destructed too.
  if (!state.setup.has(NADREL_MOVIE_STABILIZER_OPTION_NO_GPU)) NAD_TRY(nad_destruct_GlextexRenderer(&state.gpu));
  return destructStepTimers(state.timers);
}

// Expects a state whose Env is ready. It does not clean up after itself: on any error it returns
// with the members built so far, and initialize then calls finalize.
NAD_NODISCARD nad_Result buildEngine(EngineState& state, const EngineSetup& setup, const char* caller) {
  state.setup = setup;
  state.settings.output = setup.clip;
  state.settings.stabilizeFormat = setup.format;
  NAD_TRY(constructMembers(state));

  if (setup.has(NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM)) {
    if (setup.has(NADREL_MOVIE_STABILIZER_OPTION_LEVELING)) {
      NAD_ENGINE_ERROR_IN(caller, "Both ULTRA_ZOOM option and LEVELING option are enabled.");
      return NADREL_ERROR_PARAM;
    }
    state.settings.ultraZoomThreshold = kDefaultUltraZoomThreshold;
  }

  if (!setup.has(NADREL_MOVIE_STABILIZER_OPTION_NO_GPU)) {
    // A failed preparation is logged and remembered, yet the engine is still built and the result
    // stays NADREL_OK.
    state.gpuAvailable = prepareGpu(state);
    if (!state.gpuAvailable) NAD_ENGINE_ERROR_IN(caller, "OpenGL preparation failed");
  }
  return NADREL_OK;
}

}  // namespace

// The table also has a flag per row, so a format that is listed but not marked forEngine is
// refused like an unknown one.
bool isEngineInputFormat(int32_t format) { return findInputFormat(format, &InputFormat::forEngine) != nullptr; }

// Gives nullopt for every mode without a counterpart in the core. getBufferSize dereferences the
// result unchecked and relies on stabilizes() being true only for the modes listed here.
std::optional<int32_t> EngineSetup::engineMode() const {
  switch (detectMode) {
    case NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE:
      return kEngineModeGyroscope;
    case NADREL_MOVIE_STABILIZER_MODE_HYBRID:
      return kEngineModeBlockMatching;
    case NADREL_MOVIE_STABILIZER_MODE_HYBRID2:
      return kEngineModeBlockMatching2;
    case NADREL_MOVIE_STABILIZER_MODE_SHIFT:
      return kEngineModeShiftDetector;
    case NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO:
      return kEngineModeSoftgyro2;
    default:
      return std::nullopt;
  }
}

// Translates the public option bits into the core's own. Options that the core does not take, such
// as NO_GPU and ULTRA_ZOOM, drop out here, and the bit for separate matrices follows
// hasSeparateMatrices() instead of a single option.
uint32_t EngineSetup::coreOptions() const {
  uint32_t core = 0;
  if (has(NADREL_MOVIE_STABILIZER_OPTION_SECOND_MATCHER)) core |= kCoreSecondMatcher;
  if (has(NADREL_MOVIE_STABILIZER_OPTION_LEVELING)) core |= kCoreLeveling;
  if (has(NADREL_MOVIE_STABILIZER_OPTION_BLUR_ALLEVIATION)) core |= kCoreBlurAlleviation;
  if (has(NADREL_MOVIE_STABILIZER_OPTION_RECOMMEND_EXPOSURE)) core |= kCoreBlurMeasurement;
  if (hasSeparateMatrices()) core |= kCoreSeparateMatrices;
  return core;
}

}  // namespace nadrel

using namespace nadrel;

const char* nadrel_MovieStabilizer_getVersion() { return "Nadrel Calvirex 6.0.0 KX1.11.0 2022/07/28"; }

uint32_t nadrel_MovieStabilizer_getBufferSize(int32_t width, int32_t height, uint32_t detectMode, uint32_t option,
                                              uint32_t accuracy) {
  // Beyond this the three frame copies alone would not fit, and the parts below could wrap.
  if (width < 1 || height < 1 || uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) > kMaxPixels) {
    // The limit is 477,218,588 pixels: 30000 x 16000 makes 480,000,000 and ends here, while 1920 x
    // 1080 passes.
    return kSizeTooLarge;
  }
  // The caller names neither clip nor format at this point, so the clip stays empty and the frame
  // copies are sized for the largest format.
  const EngineSetup setup = {{width, height}, {}, kFormatYuv422Planar, detectMode, option, accuracy};
  uint64_t size = kEngineStateSize + kSmallBlockAllowance + kBudgetedFrameCopies * largestInputImage(width, height);
  if (setup.stabilizes() && accuracy <= NADREL_MOVIE_STABILIZER_ACCURACY_LOW) {
    // Added up in 64 bits, so the sum can pass 32 bits without wrapping and is capped only on
    // return.
    size +=
        nad_MovieStab6_getBufferSize(width, height, *setup.engineMode(), setup.coreOptions(), setup.accuracyLevel());
  }
  size += 2 * nad_Renderer2_Params_getBufferSize() + nad_Lock_getBufferSize(kLockMutex) +
          nad_GlextexRenderer_getBufferSize(kBudgetedEglImages);
  return static_cast<uint32_t>(std::min<uint64_t>(size, kSizeTooLarge));
}

// Builds the engine inside the caller's buffer: the state at its start, the heap right behind it.
// The buffer therefore has to outlive the engine, and nothing here frees it.
nad_Result nadrel_MovieStabilizer_initialize(nadrel_MovieStabilizer* stabilizer, void* buffer, int32_t bufferSize,
                                             int32_t inputWidth, int32_t inputHeight, int32_t clipWidth,
                                             int32_t clipHeight, const char* format, uint32_t detectMode,
                                             uint32_t option, uint32_t accuracy) {
  if (!stabilizer) return NADREL_ERROR_PARAM;
  // Cleared before the other checks, so that a refused call leaves a handle without an engine and
  // not a stray pointer.
  stabilizer->state = nullptr;
  if (!buffer || bufferSize < kEngineStateSize || !format) return NADREL_ERROR_PARAM;
  // Placement new below needs an address aligned for EngineState.
  if (reinterpret_cast<uintptr_t>(buffer) % alignof(EngineState) != 0) return NADREL_ERROR_PARAM;
  const EngineSetup setup = {{inputWidth, inputHeight},
                             {clipWidth, clipHeight},
                             nad_Image_getImageFormat(format),
                             detectMode,
                             option,
                             accuracy};
  NAD_TRY(checkSetup(setup));

  EngineState* state = new (buffer) EngineState();
  // A caller who gives more than it was asked for may have made room for more copies.
  const int64_t extraBytes =
      int64_t{bufferSize} - nadrel_MovieStabilizer_getBufferSize(inputWidth, inputHeight, detectMode, option, accuracy);
  // A buffer 1,000,000 bytes larger than the answer of getBufferSize adds 1,000,000 bytes to the
  // room for copies. A smaller one adds nothing and takes nothing away, since the difference is
  // cut off at zero.
  state->images.copyRoom = kBudgetedFrameCopies * largestInputImage(inputWidth, inputHeight) +
                           static_cast<uint64_t>(std::max<int64_t>(extraBytes, 0));
  NAD_TRY(
      nad_construct_Env(&state->env, static_cast<uint8_t*>(buffer) + kEngineStateSize, bufferSize - kEngineStateSize));
  // Set before buildEngine because finalize, which cleans up after a failed build, finds the
  // engine through the handle.
  stabilizer->state = state;

  const nad_Result result = buildEngine(*state, setup, __func__);
  // The codes of the build and of the cleanup are merged bit by bit, so the caller may see both in
  // one value.
  return result == NADREL_OK ? NADREL_OK : result | nadrel_MovieStabilizer_finalize(stabilizer);
}

// The members go before the Env, whose heap they were constructed on. The handle is cleared only
// once every step has succeeded.
nad_Result nadrel_MovieStabilizer_finalize(nadrel_MovieStabilizer* stabilizer) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  NAD_TRY(destructMembers(state));
  closeInputLog(state.inputLog);
  NAD_TRY(nad_destruct_Env(&state.env));
  // The exchange empties the handle and yields the address to wipe. From here on `state` refers to
  // zeroed memory and must not be used.
  std::memset(static_cast<void*>(std::exchange(stabilizer->state, nullptr)), 0, kEngineStateSize);
  return NADREL_OK;
}
