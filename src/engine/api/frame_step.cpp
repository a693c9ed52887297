#include "engine/api/frame_step.h"

#include <algorithm>

#include "engine/core/core_settings.h"
#include "gpu/frame_stamp.h"
#include "image/descriptor/image_interface.h"
#include "imageproc/resize.h"
#include "runtime/math/arm_integer.h"
#include "runtime/thread/task_set.h"

namespace nadrel {
namespace {

template <typename Work>
NAD_NODISCARD nad_Result timeFrame(EngineState& state, TimedStep step, Work work) {
  return state.frameNotTimed ? work() : state.timers[step].time(work);
}

NAD_NODISCARD nad_Result detect_motion(EngineState& state) {
  const bool readsPixels = state.setup.detectMode != NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE;
  const nad_Image* image = readsPixels ? state.images.current : nullptr;
  return timeFrame(state, kTimeDetection, [&] { return nad_MovieStab6_addImage(&state.core, image); });
}

NAD_NODISCARD nad_Result stabilize_step(EngineState& state) {
  return timeFrame(state, kTimeStabilize, [&] { return nad_MovieStab6_stabilize(&state.core); });
}

NAD_NODISCARD nad_Result renderDelayedFrame(EngineState& state) {
  FrameImages& images = state.images;
  if (!images.hasDestination) return NADREL_OK;

  const bool isDelayed = state.settings.delay > 0;
  if (!state.rendersOnGpu()) {
    const nad_Image* source = isDelayed ? images.delayed : images.current;
    // A delayed frame that is neither handed in nor kept: the frame call says why, and the destination stays as it was.
    if (!source) return NADREL_OK;
    return nad_MovieStab6_render(&state.core, &images.destination, source);
  }
  const EGLImageKHR source = isDelayed ? images.eglDelayed : images.eglCurrent;
  if (!images.eglDestination || !source) return NADREL_ERROR_PARAM;
  return nad_GlextexRenderer_renderByParamsByEGLImage(&state.gpu, images.eglDestination, source, state.core.readGrid);
}

NAD_NODISCARD nad_Result render_step(EngineState& state) {
  return timeFrame(state, kTimeRender, [&] { return renderDelayedFrame(state); });
}

NAD_NODISCARD nad_Result sync_work(EngineState& state) {
  NAD_TRY(detect_motion(state));
  NAD_TRY(stabilize_step(state));
  if (state.family == CallFamily::kStabilize || !state.images.hasDestination) return NADREL_OK;
  return render_step(state);
}

/// Computes the next output's grid while this one is rendered along the grid of the frame before.
NAD_NODISCARD nad_Result defer_work(EngineState& state) {
  const int32_t written = state.nextGrid;
  state.nextGrid = 1 - written;
  NAD_TRY(nad_MovieStab6_setRendererParams(&state.core, &state.gridPair[written], &state.gridPair[state.nextGrid]));

  TaskSet<3> tasks(&state.pool);
  const SetTask* detection = tasks.submit([&state] { return detect_motion(state); });
  tasks.submit([&state] { return stabilize_step(state); }, {detection});
  if (!state.rendersOnGpu()) {
    tasks.submit([&state] { return render_step(state); });
    return tasks.wait();
  }

  // The GPU is driven from the caller's thread, whose EGL state the renderer saves and restores.
  const nad_Result rendered = render_step(state);
  return rendered | state.timers[kTimeDeferWork].time([&] { return tasks.wait(); });
}

NAD_NODISCARD nad_Result copy_work(EngineState& state) {
  FrameImages& images = state.images;
  if (state.family == CallFamily::kStabilize || !images.hasDestination) return NADREL_OK;
  const auto stamp = static_cast<uint16_t>(std::max(state.frameIndex.load(), 1) - 1);

  if (state.rendersOnGpu()) {
    if (!images.eglDestination || !images.eglCurrent) return NADREL_ERROR_PARAM;
    NAD_TRY(nad_GlextexRenderer_updateFrameIndex(&state.gpu, stamp));
    return nad_GlextexRenderer_copyEGLImage(&state.gpu, images.eglDestination, images.eglCurrent);
  }

  NAD_TRY(nad_ImageProc2_resizeImage(&state.imageProc, &images.destination, &images.callerCurrent));
  const int32_t format = state.setup.format;
  if (nad_Image_isYuvSemiplanar(format) || nad_Image_isYvuSemiplanar(format) || nad_Image_isYuvPlanar(format)) {
    drawFrameStamp(PlaneView<uint8_t>(images.destination), stamp);
  }
  return NADREL_OK;
}

/// Makes `copy` the one of `frame` and copies `current` into it if there is room. Whether it had room ends up in the
/// copy.
NAD_NODISCARD nad_Result keepCopy(const EngineState& state, FrameImages& images, FrameCopy& copy, int32_t frame,
                                  const nad_Image& current) {
  copy = {.image = copy.image, .frame = frame, .holdsFrame = false};
  if (isEmpty(copy.image)) {
    const FrameSize input = state.setup.input;
    const auto bytes = static_cast<uint32_t>(nad_Image_getSize(input.width, input.height, state.setup.format, 0));
    if (images.copyBytes + bytes > images.copyRoom) return NADREL_OK;
    // Like one beyond the room, a copy that the heap cannot place is a frame not kept, which only its own output
    // misses: that output answers for it.
    const nad_Result made = nad_Image_init(&copy.image, input.width, input.height, nullptr, state.setup.format);
    if (made == NADREL_ERROR_MALLOC) return NADREL_OK;
    NAD_TRY(made);
    images.copyBytes += bytes;
  }
  NAD_TRY(nad_Image_copy(&copy.image, &current));
  copy.holdsFrame = true;
  return NADREL_OK;
}

/// Keeps a copy of the current frame and offers the copy of the frame of `delay` steps before as the delayed one. When
/// that frame was not kept, the output is withheld.
NAD_NODISCARD nad_Result useOwnCopies(const EngineState& state, FrameImages& images) {
  const int32_t frame = state.processedFrames;
  const int32_t count = state.settings.delay + 1;
  FrameCopy& current = images.copies[frame % count];
  NAD_TRY(keepCopy(state, images, current, frame, images.callerCurrent));
  images.current = current.holdsFrame ? &current.image : &images.callerCurrent;

  // Frame n - delay has the copy after frame n's. Before the delay is filled there is no such frame, and a copy that
  // has had no turn yet names none either.
  const int32_t delayedFrame = frame - state.settings.delay;
  const FrameCopy& delayed = images.copies[(frame + 1) % count];
  const bool hadItsTurn = delayedFrame >= 0 && delayed.frame == delayedFrame;
  images.delayed = hadItsTurn && delayed.holdsFrame ? &delayed.image : nullptr;
  // Otherwise it came with a delayed frame of its own, or had no room.
  if (images.hasDestination && !images.delayed) images.withheld = hadItsTurn ? NADREL_ERROR_MALLOC : NADREL_ERROR_PARAM;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result applyZoom(EngineState& state) {
  double lensZoom = 1.0;
  NAD_TRY(currentLensZoom(state, lensZoom));
  const double preZoom = lensZoom * state.frame.preZoom;
  NAD_TRY(nad_MovieStab6_setPreZoomRatio(&state.core, preZoom));
  state.frame.totalZoom = std::max(state.frame.totalZoom, preZoom);
  state.zoomShareOf(state.core.framesStabilized) = preZoom / state.frame.totalZoom;
  return nad_MovieStab6_setZoomRatio(&state.core, state.frame.totalZoom);
}

NAD_NODISCARD nad_Result followUltraZoom(EngineState& state) {
  const EngineSettings& settings = state.settings;
  if (!settings.ultraZoomThreshold || settings.algorithm == kDeshakerSuperStable) return NADREL_OK;

  const bool engage = state.frame.totalZoom >= *settings.ultraZoomThreshold;
  if (engage == state.ultraZoomEngaged) return NADREL_OK;
  NAD_TRY(nad_MovieStab6_setDeshakerAlgorithm(&state.core, engage ? kDeshakerExpr : settings.algorithm));
  state.ultraZoomEngaged = engage;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result pegPendingFace(EngineState& state) {
  const auto face = std::exchange(state.frame.face, std::nullopt);
  if (!face) return NADREL_OK;
  const Point2d strength = state.settings.faceStrength;
  return nad_MovieStab6_peg(&state.core, wrappingAdd(face->sx, face->ex) * 0.5, wrappingAdd(face->sy, face->ey) * 0.5,
                            strength.x, strength.y);
}

NAD_NODISCARD nad_Result runStep(EngineState& state) {
  state.stabilizationMatrix.reset();
  if (state.setup.stabilizes()) NAD_TRY(applyZoom(state));
  NAD_TRY(followUltraZoom(state));
  NAD_TRY(pegPendingFace(state));
  NAD_TRY(state.step(state));
  state.frame.validInputRectGiven = false;
  ++state.processedFrames;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result attachImages(EngineState& state, const nadrel_ImageDataEx* destination,
                                      const nadrel_ImageDataEx* current, const nadrel_ImageDataEx* delayed,
                                      CopyChoice copy, const RecordFormats& formats) {
  FrameImages& images = state.images;
  NAD_TRY(viewOf(images.callerCurrent, current, formats.current));
  NAD_TRY(viewOf(images.destination, destination, formats.destination));
  images.hasDestination = !isEmpty(images.destination);

  images.withheld = NADREL_OK;

  // The engine keeps a copy of each frame that comes without the delayed frame, so that it can show a frame of the
  // delay's steps before even to a caller who never hands one in; one who does pays for no copy after that.
  const bool hasDelay = state.settings.delay > 0 && !state.setup.isCopyMode();
  if (hasDelay && !delayed && copy == CopyChoice::kKeep) return useOwnCopies(state, images);
  if (hasDelay) NAD_TRY(dropFrameCopies(state));

  images.current = &images.callerCurrent;
  images.delayed = &images.callerDelayed;
  return viewOf(images.callerDelayed, delayed, formats.delayed);
}

}  // namespace

void installStep(EngineState& state) {
  if (state.setup.isCopyMode()) state.step = copy_work;
  if (state.setup.stabilizes()) state.step = state.settings.liteMode ? defer_work : sync_work;
}

nad_Result viewOf(nad_Image& view, const nadrel_ImageDataEx* record, int32_t format) {
  view = {};
  return record ? nad_IF_initImageEx(&view, record, format) : NADREL_OK;
}

nad_Result attach_images(EngineState& state, const nadrel_ImageDataEx* destination, const nadrel_ImageDataEx* current,
                         const nadrel_ImageDataEx* delayed, CopyChoice copy) {
  const int32_t format = state.setup.format;
  return attachImages(state, destination, current, delayed, copy, {format, format, format});
}

nad_Result attach_images(EngineState& state, const nadrel_ImageDataEx* destination, const nadrel_ImageDataEx* current,
                         const nadrel_ImageDataEx* delayed, const RecordFormats& formats) {
  return attachImages(state, destination, current, delayed, CopyChoice::kKeep, formats);
}

nad_Result dropFrameCopies(EngineState& state) {
  FrameImages& images = state.images;
  for (FrameCopy& copy : images.copies) {
    copy.frame = FrameCopy::kNoFrame;
    if (!isEmpty(copy.image)) NAD_TRY(nad_Image_init(&copy.image, 0, 0, nullptr, state.setup.format));
  }
  images.copyBytes = 0;
  return NADREL_OK;
}

nad_Result step_all(EngineState& state) {
  // The frame is measured all the same, so that the next delayed frame is again the one that the call brings.
  const nad_Result withheld = std::exchange(state.images.withheld, NADREL_OK);
  if (!state.started) return NADREL_ERROR_STATE;
  if (state.setup.usesSensors()) NAD_TRY(deliverSensorSamples(state));
  NAD_TRY(timeFrame(state, kTimeAll, [&] { return runStep(state); }));
  return withheld;
}

}  // namespace nadrel
