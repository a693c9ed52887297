// The frame calls, in each of the three modes.

#include "engine/api/frame_calls.h"
#include "host/adapter/adapter.h"
#include "host/adapter/debug_dumps.h"
#include "host/util/log.h"

namespace nadrel {
namespace {

using Buffer = _video_stabilizer_buffer;
using Context = _video_stabilizer_context;

// Runs a frame through the engine by the adapter's mode: CPU works on images, GPU on graphic
// buffers, and grid mode yields a warp for the host to apply. Both entry points take the mutex,
// dispatch on the mode and record the elapsed time. Sources pass through one helper that yields an
// image the engine can read, reducing a frame into adapter-owned storage where needed. In the
// process call, side information from the context is set before the frame is handled, and in grid
// mode the grid and matrices are written back into that same context. Input dumps come before the
// engine call, output and grid dumps after it succeeds.
constexpr FailureLog kPreprocessLog{kAdapterTag, "video_stabilizer_internal_preprocess"};
constexpr FailureLog kProcessLog{kAdapterTag, "video_stabilizer_internal_process"};
constexpr FailureLog kGridLog{kAdapterTag, "handle_transform_grid"};

/// The image that the engine is to read for a source, or none for no source. A UBWC frame is reduced into `reduced`.
NAD_NODISCARD nad_Result readableImage(AdapterState& adapter, const Buffer* source, const nadrel_ImageDataEx& reduced,
                                       const nadrel_ImageDataEx*& image) {
  // A heap source is not copied: the engine gets a pointer to the source's own image, so the
  // source has to outlive the engine call.
  if (!source || hasType(source, BUFFER_TYPE_HEAP)) {
    image = source ? &source->image : nullptr;
    return NADREL_OK;
  }
  const Stopwatch stopwatch;
  const nad_Result result = kProcessLog.checked(ubwc_cl_downscale(&adapter.ubwc_mgr, source, &reduced),
                                                "ubwc_cl_downscale(&thiz->ubwc_mgr, input, &thiz->cl_out)");
  // The companion's own codes mean nothing to the host; the log line above has it.
  if (result != NADREL_OK) return resultName(result) ? result : NADREL_ERROR_INTERNAL;
  adapterSteps.add(HostStep::kUbwcDownscale, stopwatch.microseconds());
  // Points into storage that the next reduction into the same target overwrites, which is why two
  // frames needed together must have separate targets.
  image = &reduced;
  return NADREL_OK;
}

/// Grid mode's frame call. Without a source the engine goes by the sensors alone.
NAD_NODISCARD nad_Result stabilize(const FailureLog& log, AdapterState& adapter, const Buffer* source) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // Stays null when there is no source, and null is then what the engine receives.
  const nadrel_ImageDataEx* image = nullptr;
  NAD_TRY(readableImage(adapter, source, adapter.cl_out, image));
  return log.checked(nadrel_MovieStabilizer_stabilize(engine, image),
                     "nadrel_MovieStabilizer_stabilize(&thiz->stabilizer, p_cur)");
}

// Feeds a frame that has no output yet. An unknown mode is an error here, whereas processByMode
// accepts it and does nothing.
NAD_NODISCARD nad_Result preprocessByMode(AdapterState& adapter, Buffer* input) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  dumpInput(adapter, input);
  switch (adapter.mode) {
    case NADREL_VIDEO_STABILIZER_MODE_CPU: {
      const nadrel_ImageDataEx* current = nullptr;
      NAD_TRY(readableImage(adapter, input, adapter.cl_out, current));
      // The frame comes back as the delayed image of its output, so the engine need not keep a copy.
      return kPreprocessLog.checked(fillDelayWithoutCopy(engine, current),
                                    "nadrel_MovieStabilizer_processEx(&thiz->stabilizer, NULL, p_cur, NULL)");
    }
    case NADREL_VIDEO_STABILIZER_MODE_GPU:
      if (!hasType(input, BUFFER_TYPE_GRAPHIC)) return NADREL_ERROR_PARAM;
      return kPreprocessLog.checked(nadrel_MovieStabilizer_process(engine, input->graphic),
                                    "nadrel_MovieStabilizer_process(&thiz->stabilizer, cur)");
    // Grid mode passes the frame's image here even with the sensors enabled, unlike processGrid,
    // which then withholds it unless the zoom is high.
    case NADREL_VIDEO_STABILIZER_MODE_GRID:
      return stabilize(kPreprocessLog, adapter, input);
    default:
      return NADREL_ERROR_UNSUPPORTED;
  }
}

// Passes on the optional parts of the context that are present; for an absent one no call is made,
// so nothing is reset here. A refusal ends the process call before the frame reaches the engine.
NAD_NODISCARD nad_Result addSideInformation(nadrel_MovieStabilizer* engine, const Context& context) {
  if (context.transform) {
    const auto& [origin, width, height, matrix] = *context.transform;
    NAD_TRY_CALL(kProcessLog, nadrel_MovieStabilizer_setSATMatrix(engine, origin.x, origin.y, width, height, matrix.m),
                 "nadrel_MovieStabilizer_setSATMatrix(&thiz->stabilizer, origin_x, origin_y, defined_width, "
                 "defined_height, &matrix)");
  }
  if (context.applied_crop) {
    NAD_TRY_CALL(kProcessLog, nadrel_MovieStabilizer_setPreAppliedCrop(engine, &*context.applied_crop),
                 "nadrel_MovieStabilizer_setPreAppliedCrop(&thiz->stabilizer, &crop)");
  }
  if (context.valid_input_rect) {
    NAD_TRY_CALL(kProcessLog, nadrel_MovieStabilizer_setValidInputRect(engine, &*context.valid_input_rect),
                 "nadrel_MovieStabilizer_setValidInputRect(&thiz->stabilizer, &crop)");
  }
  return NADREL_OK;
}

// CPU mode's frame call. The output may be null, and the engine then gets a null destination; an
// output that is given must be a heap image.
NAD_NODISCARD nad_Result processImages(AdapterState& adapter, const Buffer* output, const Buffer* input,
                                       const Buffer* delayed) {
  if (output && !hasType(output, BUFFER_TYPE_HEAP)) return NADREL_ERROR_PARAM;
  dumpInput(adapter, input);
  const nadrel_ImageDataEx* current = nullptr;
  NAD_TRY(readableImage(adapter, input, adapter.cl_out, current));
  // When the host passes one buffer as both input and delayed frame, its image is shared and a
  // compressed frame is reduced once.
  const nadrel_ImageDataEx* delayedImage = current;
  // A separate delayed frame is reduced into cl_delayed, because cl_out may still hold the current
  // frame that the same engine call reads.
  if (delayed != input) NAD_TRY(readableImage(adapter, delayed, adapter.cl_delayed, delayedImage));

  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  const nadrel_ImageDataEx* destination = output ? &output->image : nullptr;
  NAD_TRY_CALL(kProcessLog, nadrel_MovieStabilizer_processEx(engine, destination, current, delayedImage),
               "nadrel_MovieStabilizer_processEx( &thiz->stabilizer, p_dst, p_cur, p_dly)");
  // Placed after the engine call, so a frame that failed leaves an input dump but no output dump.
  dumpOutput(adapter, output);
  return NADREL_OK;
}

// GPU mode's frame call. Unlike the CPU path it needs output, input and delayed frame to be
// graphic buffers, and it checks them before anything is dumped or processed.
NAD_NODISCARD nad_Result processGraphicBuffers(AdapterState& adapter, Buffer* output, Buffer* input, Buffer* delayed) {
  for (const Buffer* handle : {output, input, delayed}) {
    if (!hasType(handle, BUFFER_TYPE_GRAPHIC)) return NADREL_ERROR_PARAM;
  }
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  dumpInput(adapter, input);
  NAD_TRY_CALL(kProcessLog, nadrel_MovieStabilizer_process(engine, output->graphic, input->graphic, delayed->graphic),
               "nadrel_MovieStabilizer_process( &thiz->stabilizer, gb_output, gb_input, gb_dly)");
  dumpOutput(adapter, output);
  return NADREL_OK;
}

// Reads the warp as the engine holds it, with no change of origin, margin or size. Results go
// straight into the context, so a failure halfway can leave a new grid beside older matrices;
// matrices_valid is false in that case.
NAD_NODISCARD nad_Result readPlainWarp(AdapterState& adapter, Context& context) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  NAD_TRY_CALL(kGridLog, nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &context.grid),
               "nadrel_MovieStabilizer_getRenderingSourceGrid( &thiz->stabilizer, &src_grid)");
  if (!adapter.separate_matrix_enable) return NADREL_OK;
  NAD_TRY_CALL(kGridLog, nadrel_MovieStabilizer_getAlignmentMatrix3x3(engine, context.alignment_matrix.m),
               "nadrel_MovieStabilizer_getAlignmentMatrix3x3( &thiz->stabilizer, p_alignment_matrix)");
  return kGridLog.checked(nadrel_MovieStabilizer_getStabilizationMatrix3x3(engine, context.stable_matrix.m),
                          "nadrel_MovieStabilizer_getStabilizationMatrix3x3( &thiz->stabilizer, p_stable_matrix)");
}

/// In the engine's pixels.
nadrel_VideoStabilizer_Point gridOrigin(const AdapterState& adapter) {
  // Without centring, the origin is (0, 0).
  if (!adapter.grid_center_enable) return {};
  // Integer division comes before the conversion to double, so the centre is a whole pixel: 1920 x
  // 1080 gives (959, 539), not (959.5, 539.5).
  const int32_t centreX = (adapter.engineWidth() - 1) / 2;
  const int32_t centreY = (adapter.engineHeight() - 1) / 2;
  return {static_cast<double>(centreX), static_cast<double>(centreY)};
}

/// The warp for the host's image size, about the grid's origin and with its margin.
NAD_NODISCARD nad_Result readConvertedWarp(AdapterState& adapter, Context& context) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // The origin is measured in the engine's size while the width and height below are the host's,
  // and the two differ when frames are reduced.
  const auto [x, y] = gridOrigin(adapter);
  const int32_t width = adapter.in_width;
  const int32_t height = adapter.in_height;
  NAD_TRY_CALL(kGridLog,
               nadrel_MovieStabilizer_getConvertedRenderingSourceGrid(engine, &context.grid, x, y,
                                                                      adapter.grid_margin_num, width, height),
               "nadrel_MovieStabilizer_getConvertedRenderingSourceGrid( &thiz->stabilizer, &src_grid, cx, cy, "
               "thiz->grid_margin_num, thiz->in_width, thiz->in_height)");
  // The matrices are read with the same origin and size as the grid, so that they describe the
  // same warp.
  if (!adapter.separate_matrix_enable) return NADREL_OK;
  NAD_TRY_CALL(
      kGridLog,
      nadrel_MovieStabilizer_getConvertedAlignmentMatrix3x3(engine, context.alignment_matrix.m, x, y, width, height),
      "nadrel_MovieStabilizer_getConvertedAlignmentMatrix3x3( &thiz->stabilizer, p_alignment_matrix, cx, cy, "
      "thiz->in_width, thiz->in_height)");
  return kGridLog.checked(
      nadrel_MovieStabilizer_getConvertedStabilizationMatrix3x3(engine, context.stable_matrix.m, x, y, width, height),
      "nadrel_MovieStabilizer_getConvertedStabilizationMatrix3x3( &thiz->stabilizer, p_stable_matrix, cx, cy, "
      "thiz->in_width, thiz->in_height)");
}

// Fills the context with the grid and, if enabled, the two matrices. Any one of a centred origin,
// a margin or a reduced frame selects the converted warp.
NAD_NODISCARD nad_Result handle_transform_grid(AdapterState& adapter, Context& context) {
  // The engine then works on a smaller image than the host has. For example, an in_width of 3840
  // with a cl_out width of 1920 counts as reduced, and the grid has to be converted to the host's
  // size.
  const bool isReduced = adapter.isUbwc() && adapter.cl_out.width < adapter.in_width;
  const bool isConverted = adapter.grid_center_enable || adapter.grid_margin_num != 0 || isReduced;
  // Cleared first so that a failed read cannot leave the flag from an earlier frame standing over
  // partly written matrices.
  context.matrices_valid = false;
  NAD_TRY(isConverted ? readConvertedWarp(adapter, context) : readPlainWarp(adapter, context));
  // Set before the dump, which receives the context. With separate matrices disabled it stays
  // false even though the grid was read.
  context.matrices_valid = adapter.separate_matrix_enable;
  dumpGrid(adapter, context);
  return NADREL_OK;
}

/// Whether a heap source has the size that init gave. The engine checks each source that it reads; grid mode with the
/// sensors reads none of their pixels, but the host lays the grid over the source and the dumps read it, so a source
/// of another size is refused here as in the other modes.
bool hasInputSize(const AdapterState& adapter, const Buffer* source) {
  // The size of a buffer that is not heap memory is not compared here.
  if (!hasType(source, BUFFER_TYPE_HEAP)) return true;
  return source->image.width == adapter.in_width && source->image.height == adapter.in_height;
}

// Grid mode's frame call: it stabilizes first, then reads the resulting warp, since the grid comes
// from the engine's state after that call.
NAD_NODISCARD nad_Result processGrid(AdapterState& adapter, const Buffer* input, Context* context) {
  if (!hasInputSize(adapter, input)) return NADREL_ERROR_PARAM;
  dumpInput(adapter, input);
  // Uses the total zoom stored by the last successful metadata call. The threshold is inclusive:
  // at 10, a zoom of 10.0 counts and 9.9 does not.
  const bool isUltraZoomed = adapter.ultrazoom_enable && adapter.total_zoom_ratio >= adapter.ultrazoom_thd;
  const bool matchesImages = isUltraZoomed || !adapter.sensor_enable;
  // With the sensors on and the zoom below the threshold, the engine gets no image. Image matching
  // takes over at high zoom or when the sensors are off.
  NAD_TRY(stabilize(kProcessLog, adapter, matchesImages ? input : nullptr));
  // The engine has advanced by now, so its state stays in step even when no warp is wanted. The
  // context's grid and matrices_valid are then left as the caller had them.
  if (!context || adapter.usecase == kUseCaseCopy) return NADREL_OK;
  return kProcessLog.checked(handle_transform_grid(adapter, *context), "handle_transform_grid(thiz, ctx)");
}

// Each mode uses its own share of the arguments: grid mode ignores the output and the delayed
// frame, and the other two ignore the context.
NAD_NODISCARD nad_Result processByMode(AdapterState& adapter, Buffer* output, Buffer* input, Buffer* delayed,
                                       Context* context) {
  switch (adapter.mode) {
    case NADREL_VIDEO_STABILIZER_MODE_CPU:
      return processImages(adapter, output, input, delayed);
    case NADREL_VIDEO_STABILIZER_MODE_GPU:
      return processGraphicBuffers(adapter, output, input, delayed);
    case NADREL_VIDEO_STABILIZER_MODE_GRID:
      return processGrid(adapter, input, context);
    default:
      // An unknown mode touches no buffer and still succeeds, so the caller goes on to complete
      // the context.
      return NADREL_OK;
  }
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

// Both counters move only when the frame was accepted, unlike in the process call, where a failed
// frame is counted too.
nad_Result video_stabilizer_internal_preprocess(video_stabilizer_internal* thiz, _video_stabilizer_buffer* input) {
  // Started before the lock, so the recorded time includes any wait for another call to release
  // the mutex.
  const Stopwatch stopwatch;
  const std::scoped_lock lock(thiz->mutex);
  NAD_TRY(preprocessByMode(*thiz, input));
  adapterSteps.add(HostStep::kPreProcess, stopwatch.microseconds());
  ++thiz->frame_count;
  ++thiz->preprocess_count;
  return NADREL_OK;
}

nad_Result video_stabilizer_internal_process(video_stabilizer_internal* thiz, _video_stabilizer_buffer* output,
                                             _video_stabilizer_buffer* input, _video_stabilizer_buffer* delayed,
                                             _video_stabilizer_context* context) {
  // A null input is refused before the guard below exists, so it does not use up a frame number.
  NAD_TRY(kProcessLog.require(input, "input != __null"));
  const Stopwatch stopwatch;
  // Has to be declared before the guard: locals are destroyed in reverse order, so the count goes
  // up while the mutex is still held. It also rises after the dumps of this call, which therefore
  // still see the frame's own number.
  const std::scoped_lock lock(thiz->mutex);
  // A frame that fails keeps its number, so that the dumps stay in step with the host's frames.
  const ScopeGuard countFrame([thiz] { ++thiz->frame_count; });

  // Set ahead of the frame call, so that the engine has the transform, crop and valid area when it
  // handles this frame.
  if (context) NAD_TRY(addSideInformation(&thiz->stabilizer, *context));
  NAD_TRY(processByMode(*thiz, output, input, delayed, context));
  if (context) {
    dumpAppliedTransform(*thiz, *context);
    // Owner and handler are filled in once the frame has succeeded; after a failure the context
    // keeps whatever the caller had in them.
    context->event_owner = thiz->link;
    context->event_function = handle_context_event;
  }
  adapterSteps.add(HostStep::kProcess, stopwatch.microseconds());
  return NADREL_OK;
}
