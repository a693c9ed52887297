// The frame calls on plain images.

#include "engine/api/frame_calls.h"

#include "engine/api/call_checks.h"
#include "engine/api/frame_step.h"

namespace nadrel {
namespace {

// Output lags the input by `delay` frames, and the caller must follow that exactly. With a delay
// of 10, the calls that find 0 to 9 processed frames must come without a destination, and from 10
// on a destination is required. The refusal is logged under the name of `caller`.
NAD_NODISCARD nad_Result checkDelayRule(const EngineState& state, bool hasDestination, const char* caller) {
  const int32_t processed = state.processedFrames;
  const int32_t delay = state.settings.delay;
  if (!hasDestination && processed >= delay) {
    NAD_ENGINE_ERROR_IN(caller, "Processed frames (%d) reaches delay_frame_num(%d). dst_image is required.", processed,
                        delay);
    return NADREL_ERROR_PARAM;
  }
  // Copy mode puts out the current frame, so it has no delay to fill.
  if (hasDestination && processed < delay && !state.setup.isCopyMode()) {
    NAD_ENGINE_ERROR_IN(caller, "Processed frames (%d) doesn't reach delay_frame_num(%d). Don't input dst_image.",
                        processed, delay);
    return NADREL_ERROR_PARAM;
  }
  return NADREL_OK;
}

/// A frame refused before start chooses no family.
NAD_NODISCARD nad_Result joinFamily(EngineState& state, CallFamily family) {
  // The first accepted call settles whether this run is driven by process or by stabilize. From
  // then on a call of the other family gets the state error, so the two can't be mixed.
  if (!state.started) return NADREL_ERROR_STATE;
  if (state.family != CallFamily::kNone && state.family != family) return NADREL_ERROR_STATE;
  state.family = family;
  return NADREL_OK;
}

// Compares the first plane alone. Absent images share nothing, so a missing destination or delayed
// image passes.
bool sharePixels(const nadrel_ImageDataEx* a, const nadrel_ImageDataEx* b) { return a && b && a->dat[0] == b->dat[0]; }

bool isAbsentOrOfSize(const nadrel_ImageDataEx* image, FrameSize size) { return !image || hasSize(*image, size); }

/// The record with the pitches of rows without padding, written to `storage`. Null stays null.
const nadrel_ImageDataEx* withPitches(const nadrel_ImageData* image, int32_t format, nadrel_ImageDataEx& storage) {
  // Keeps a missing image missing, since checkDelayRule and the size checks treat null as "not
  // given".
  if (!image) return nullptr;
  storage = {image->width, image->height, {image->dat[0], image->dat[1], image->dat[2]}, {image->width, 0, 0}};
  // Interleaved chroma has half as many samples across but two bytes for each, so its rows are as
  // long as the luma rows: 1920 for a width of 1920. Separate chroma planes have rows of 960. For
  // other formats the pitches after the first stay 0.
  if (format == kFormatYuv420Semiplanar || format == kFormatYvu420Semiplanar) {
    storage.pitch[1] = image->width;
  } else if (format == kFormatYuv420Planar || format == kFormatYuv422Planar) {
    storage.pitch[1] = storage.pitch[2] = image->width / 2;
  }
  return &storage;
}

/// The name under which the log explains a refusal, for either caller.
constexpr const char* kProcessExName = "nadrel_MovieStabilizer_processEx";

// The common path of the process calls: check the call, the delay rule and the images, attach the
// images to the state, then run the step. Nothing is attached until all checks have passed.
NAD_NODISCARD nad_Result processImages(nadrel_MovieStabilizer* stabilizer, const nadrel_ImageDataEx* destination,
                                       const nadrel_ImageDataEx* current, const nadrel_ImageDataEx* delayed,
                                       CopyChoice copy) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  const CallStamp stamp = beginFrameCall(state);
  NAD_TRY(refuseSeparateMatrices(state, kProcessExName));
  NAD_TRY(checkDelayRule(state, destination != nullptr, kProcessExName));
  // The output can't be written over an image that serves as input of the same call.
  if (sharePixels(destination, current) || sharePixels(destination, delayed)) return NADREL_ERROR_PARAM;
  // Joined before the sizes are checked, so a frame refused for its size has already settled the
  // family.
  NAD_TRY(joinFamily(state, CallFamily::kProcess));
  if (!current || !hasSize(*current, state.setup.input) || !isAbsentOrOfSize(delayed, state.setup.input) ||
      !isAbsentOrOfSize(destination, state.settings.output)) {
    return NADREL_ERROR_PARAM;
  }

  logFrame(state, stamp);
  if (state.setup.isIdleMode()) return NADREL_OK;

  // Read before attach_images gets the new frame, as the comparison below needs the image of the
  // call before.
  const nad_Image* previous = state.images.current;
  // A frame doesn't count for timing if it yields no output or comes in the same buffer as the one
  // before.
  state.frameNotTimed = !destination || (previous && previous->planes[0] == current->dat[0]);
  // These two records describe a single frame. The guard clears them on success and on failure
  // alike, so that they can't leak into the next frame.
  const ScopeGuard forgetRecords([&] {
    state.frame.sat.reset();
    state.frame.preAppliedCrop.reset();
  });
  NAD_TRY(attach_images(state, destination, current, delayed, copy));
  return step_all(state);
}

}  // namespace

// Differs from processEx without a destination in the copy choice alone.
nad_Result fillDelayWithoutCopy(nadrel_MovieStabilizer* stabilizer, const nadrel_ImageDataEx* current) {
  return processImages(stabilizer, nullptr, current, nullptr, CopyChoice::kSkip);
}

}  // namespace nadrel

using namespace nadrel;

nad_Result nadrel_MovieStabilizer_processEx(nadrel_MovieStabilizer* stabilizer, const nadrel_ImageDataEx* destination,
                                            const nadrel_ImageDataEx* current, const nadrel_ImageDataEx* delayed) {
  return processImages(stabilizer, destination, current, delayed, CopyChoice::kKeep);
}

nad_Result nadrel_MovieStabilizer_process(nadrel_MovieStabilizer* stabilizer, const nadrel_ImageData* destination,
                                          const nadrel_ImageData* current, const nadrel_ImageData* delayed) {
  // Needed before the format is read from the state, although processEx checks the call again.
  NAD_TRY(checkCall(stabilizer));
  const int32_t format = stabilizer->state->setup.format;
  // Holds the converted records until processEx returns, as it gets pointers into this array.
  std::array<nadrel_ImageDataEx, 3> records;
  return nadrel_MovieStabilizer_processEx(stabilizer, withPitches(destination, format, records[0]),
                                          withPitches(current, format, records[1]),
                                          withPitches(delayed, format, records[2]));
}

// Steps the engine without an output image. `current` may be null: the step then runs with no
// current image.
nad_Result nadrel_MovieStabilizer_stabilize(nadrel_MovieStabilizer* stabilizer, const nadrel_ImageDataEx* current) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  const CallStamp stamp = beginFrameCall(state);
  if (!isAbsentOrOfSize(current, state.setup.input)) return NADREL_ERROR_PARAM;

  logFrame(state, stamp);
  if (state.settings.liteMode) {
    NAD_ENGINE_ERROR("Don't call nadrel_MovieStabilizer_stabilize() on lite-mode");
    return NADREL_ERROR_STATE;
  }
  NAD_TRY(joinFamily(state, CallFamily::kStabilize));
  // Without stabilization there is nothing to compute, and the call succeeds. The family has been
  // joined by then all the same.
  if (!state.setup.stabilizes()) return NADREL_OK;

  // The view is kept in the state, so the pointer set below stays valid after this call. Its
  // format is the one last chosen with setImageInfoForStabilize.
  NAD_TRY(viewOf(state.images.callerCurrent, current, state.settings.stabilizeFormat));
  state.images.current = current ? &state.images.callerCurrent : nullptr;
  return step_all(state);
}

nad_Result nadrel_MovieStabilizer_setImageInfoForStabilize(nadrel_MovieStabilizer* stabilizer, int32_t width,
                                                           int32_t height, const char* format) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  const int32_t value = nad_Image_getImageFormat(format);
  if (!isEngineInputFormat(value) && value != NADREL_IMAGE_FORMAT_PD10) return NADREL_ERROR_UNSUPPORTED;
  // The size can't be changed here. It is taken to confirm that the caller means images of the
  // input's size, and just the format is stored.
  if (FrameSize{width, height} != state.setup.input) return NADREL_ERROR_UNSUPPORTED;
  state.settings.stabilizeFormat = value;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getCurrentFrameIndex(nadrel_MovieStabilizer* stabilizer) {
  NAD_TRY(checkCall(stabilizer));
  // The index travels in the return value itself, the same way as an error from checkCall.
  return static_cast<nad_Result>(stabilizer->state->frameIndex.load());
}
