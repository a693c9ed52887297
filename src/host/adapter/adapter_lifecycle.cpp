// Builds, starts and releases the adapter's engine.

#include "host/adapter/adapter.h"
#include "host/adapter/debug_dumps.h"
#include "host/util/code_tables.h"
#include "host/util/log.h"
#include "image/descriptor/format.h"
#include "image/descriptor/input_formats.h"

namespace nadrel {

// The code here turns the host's init parameters into a running engine, starts it and tears it
// down again. Init derives an AdapterState from the parameters, prepares the UBWC reduction if the
// format needs it, works out one set of engine arguments, and passes these through the build and
// configure steps. The order matters, because each step reads what earlier ones left in the state
// or in the engine. Until the last step succeeds, a failure releases what has been built. Start
// and uninit work on the same state under the adapter's mutex. adapterSteps is one record for the
// whole program, cleared on entry to init and added to by init, start and uninit.
constinit StepRecords adapterSteps;

namespace {

// The helpers below log under init's name instead of their own, so a failed engine call reads the
// same whichever helper made it.
constexpr FailureLog kInitLog{kAdapterTag, "video_stabilizer_internal_init"};

// Stands until video_stabilizer_internal_estimation selects a lens by its own index.
constexpr int32_t DEFAULT_CAMERA_ID = 0;
constexpr uint32_t DEFAULT_FIX_LEVEL = 2;
constexpr uint32_t DEFAULT_NO_MOVEMENT_LEVEL = 0;
constexpr int32_t DEFAULT_SENSOR_BUFFERING_NUM = 0;
// 10 MiB on top of what the engine asks for, whatever the image size.
constexpr int64_t kBufferMargin = 0xA00000;
// Typed as 64 bits so that the product with width and height is too. A 3840x2160 image adds 3 *
// 3840 * 2160 = 24,883,200 bytes.
constexpr int64_t kExtraBytesPerDeepPixel = 3;
constexpr double kLiteModeAboveFrameRate = 40.0;

/// From the host's option bits to the engine's.
constexpr video_stabilizer_type_map kOptionBits[] = {
    {NADREL_VIDEO_STABILIZER_OPTION_SECOND_MATCHER, NADREL_MOVIE_STABILIZER_OPTION_SECOND_MATCHER},
    {NADREL_VIDEO_STABILIZER_OPTION_LEVELING, NADREL_MOVIE_STABILIZER_OPTION_LEVELING},
    {NADREL_VIDEO_STABILIZER_OPTION_RECOMMEND_EXPOSURE, NADREL_MOVIE_STABILIZER_OPTION_RECOMMEND_EXPOSURE},
    {NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX, NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX},
    {NADREL_VIDEO_STABILIZER_OPTION_BLUR_ALLEVIATOR, NADREL_MOVIE_STABILIZER_OPTION_BLUR_ALLEVIATION},
};

/// The arguments of the engine's initialize.
struct EngineArguments {
  // For a UBWC input these four are sizes in the reduced image, not the host's own.
  int32_t width, height;
  int32_t clipWidth, clipHeight;
  uint32_t detectMode, option, accuracy;
};

// Works out the feature switches once, so that later steps test a flag instead of the raw option
// bits. Members that are not named here start at their defaults, which also clears what an earlier
// init left. Super stable needs sensors and gives way to the face option and to GPU mode: with
// sensors and the face bit set, sensor_enable is true but super_stable_enable is false.
AdapterState initialState(const video_stabilizer_initParams& params, const video_stabilizer_debug_params& debug) {
  const auto has = [&](uint32_t bit) { return (params.option & bit) != 0; };
  const bool hasSensors = params.sensor_available != 0.0;
  return {
      .mode = params.mode,
      .option = params.option,
      .format = params.format,
      .in_width = params.width,
      .in_height = params.height,
      .ultrazoom_thd = params.ultrazoom_thd,
      .usecase = debug.usecase_type,
      .sensor_enable = hasSensors,
      .super_stable_enable =
          hasSensors && !has(NADREL_VIDEO_STABILIZER_OPTION_FACE) && params.mode != NADREL_VIDEO_STABILIZER_MODE_GPU,
      .ultrazoom_enable = has(NADREL_VIDEO_STABILIZER_OPTION_ULTRA_ZOOM),
      .face_enable = has(NADREL_VIDEO_STABILIZER_OPTION_FACE),
      .blur_alleviator_enable = has(NADREL_VIDEO_STABILIZER_OPTION_BLUR_ALLEVIATOR),
      .separate_matrix_enable = has(NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX),
      .log_enabled = debug.log_enable != 0,
  };
}

// The tests run in order of precedence. The copy use case wins over everything, then missing
// sensors force SOFTGYRO even if ultra zoom was requested, and ultra zoom matters only between the
// two sensor modes. configureResources asks again rather than keeping the answer, so this must
// depend on nothing that changes during init.
uint32_t detectModeOf(const AdapterState& adapter) {
  if (adapter.usecase == kUseCaseCopy) return NADREL_MOVIE_STABILIZER_MODE_COPY;
  if (!adapter.sensor_enable) return NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO;
  return adapter.ultrazoom_enable ? NADREL_MOVIE_STABILIZER_MODE_SHIFT : NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE;
}

// Without sensors no host option reaches the engine, and the result is 0 or just the NO_GPU bit.
uint32_t engineOptionOf(const AdapterState& adapter) {
  uint32_t option = 0;
  if (adapter.sensor_enable) {
    // Host and engine bits are separate sets, so the option word cannot be passed through as it
    // is. Host bits with no row in the table are dropped here; face and ultra zoom are handled
    // through the state's flags.
    for (const auto& [hostBit, engineBit] : kOptionBits) {
      if (adapter.option & hostBit) option |= engineBit;
    }
    if (adapter.ultrazoom_enable) {
      // Ultra zoom keeps one of the translated options and discards the rest. A host that asks for
      // leveling, separate matrix and ultra zoom ends up with SEPARATE_MATRIX | ULTRA_ZOOM,
      // without leveling.
      option = (option & NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX) | NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM;
    }
  }
  // Added last, so that the ultra zoom mask above cannot remove it.
  return adapter.isGridMode() ? option | NADREL_MOVIE_STABILIZER_OPTION_NO_GPU : option;
}

// For a UBWC format this reads the size of cl_out, so prepareUbwc must have succeeded first.
EngineArguments engineArgumentsOf(const AdapterState& adapter, const video_stabilizer_initParams& params) {
  EngineArguments arguments = {
      .width = params.width,
      .height = params.height,
      .clipWidth = params.clip_width,
      .clipHeight = params.clip_height,
      .detectMode = detectModeOf(adapter),
      .option = engineOptionOf(adapter),
      .accuracy =
          adapter.ultrazoom_enable ? NADREL_MOVIE_STABILIZER_ACCURACY_HIGH : NADREL_MOVIE_STABILIZER_ACCURACY_MIDDLE,
  };
  // The engine works on the reduced image, and a clip as large as that would leave it no room to hold the view.
  if (adapter.isUbwc()) {
    arguments.width = adapter.cl_out.width;
    arguments.height = adapter.cl_out.height;
    // The clip keeps its share of the image. A clip 1728 wide in a 1920 image reduced to 960
    // becomes 1728 * 960 / 1920 = 864. Multiplying before dividing keeps the precision, the 64-bit
    // operand keeps the product from overflowing, and the division drops any fraction.
    arguments.clipWidth = static_cast<int32_t>(int64_t{params.clip_width} * adapter.cl_out.width / params.width);
    arguments.clipHeight = static_cast<int32_t>(int64_t{params.clip_height} * adapter.cl_out.height / params.height);
  }
  return arguments;
}

// Sets up the manager, then the image that the engine will work on. A failure halfway leaves the
// manager partly filled, and the guard in init passes it to releaseEngine.
NAD_NODISCARD nad_Result prepareUbwc(AdapterState& adapter, const video_stabilizer_initParams& params) {
  NAD_TRY_CALL(kInitLog, ubwc_cl_init(&adapter.ubwc_mgr, params.width, params.height, UBWC_SCALE_RATIO),
               "ubwc_cl_init(&thiz->ubwc_mgr, init_params->width, init_params->height, UBWC_SCALE_RATIO)");
  NAD_TRY_CALL(kInitLog, ubwc_cl_alloc(&adapter.ubwc_mgr, &adapter.cl_out),
               "ubwc_cl_alloc(&thiz->ubwc_mgr, &thiz->cl_out)");
  // A second image is needed only in CPU mode with at least one frame of delay. Otherwise
  // cl_delayed stays as initialState left it.
  if (adapter.mode != NADREL_VIDEO_STABILIZER_MODE_CPU || params.delay_num < 1) return NADREL_OK;
  return kInitLog.checked(ubwc_cl_alloc(&adapter.ubwc_mgr, &adapter.cl_delayed),
                          "ubwc_cl_alloc(&thiz->ubwc_mgr, &thiz->cl_delayed)");
}

// Allocates the work buffer and initializes the engine in it. The adapter owns the buffer and the
// engine receives a bare pointer, so the buffer has to stay until the engine is finalized.
NAD_NODISCARD nad_Result buildEngine(AdapterState& adapter, const EngineArguments& arguments) {
  // The names bind by position. If the fields of EngineArguments are reordered, this list must
  // follow, since neighbours of the same type would swap without a compile error.
  const auto& [width, height, clipWidth, clipHeight, detectMode, option, accuracy] = arguments;
  int64_t bufferSize =
      nadrel_MovieStabilizer_getBufferSize(width, height, detectMode, option, accuracy) + kBufferMargin;
  // The engine's figure is for 8-bit samples, and beyond 4K the margin no longer makes up the difference.
  if (nad_Image_isYuv10b420Semiplanar(adapter.format)) bufferSize += kExtraBytesPerDeepPixel * width * height;
  // The engine takes the size as 32 bits. A sum that does not fit, such as 3,000,000,000, narrows
  // to -1,294,967,296 and no longer equals bufferSize, so nothing is allocated. p_buffer is then
  // still empty from initialState, and the check below reports it as a memory failure.
  const auto size = static_cast<int32_t>(bufferSize);
  if (size == bufferSize) adapter.p_buffer = allocateWorkBuffer(size);
  if (!adapter.p_buffer) {
    NAD_HOST_ERROR(kAdapterTag, "Failed to allocat memory [%d] \n", size);
    return NADREL_ERROR_MALLOC;
  }

  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // Null for a format that the table does not hold. The engine is then given a null format name
  // and has to judge it, while the trace prints a placeholder, because %s must not receive a null
  // pointer.
  const InputFormat* input = findInputFormat(adapter.format, &InputFormat::forHost);
  const char* formatName = input ? input->adapterName : nullptr;
  NAD_HOST_TRACE(kAdapterTag, "mode(0x%x) (GYROSCOPE/HYBRID/SOFTGYRO/COPY) option(0x%x) accuracy(0x%x)", detectMode,
                 option, accuracy);
  NAD_HOST_TRACE(kAdapterTag, "in(%dx%d) clip(%dx%d) format(%s) ", width, height, clipWidth, clipHeight,
                 formatName ? formatName : "(null)");
  return kInitLog.checked(
      nadrel_MovieStabilizer_initialize(engine, adapter.p_buffer.get(), size, width, height, clipWidth, clipHeight,
                                        input ? nad_Image_getImageFormatStr(input->engineFormat) : nullptr, detectMode,
                                        option, accuracy),
      "nadrel_MovieStabilizer_initialize( &thiz->stabilizer, thiz->p_buffer, buffer_size, in_width, in_height, "
      "clip_width, clip_height, engine_format, detect_mode, option, accuracy)");
}

// Gives the engine its starting camera, frame rate, levels and smoother. The fix and no-movement
// levels are defaults that video_stabilizer_internal_set_params can replace later.
NAD_NODISCARD nad_Result configureSmoothing(AdapterState& adapter, const video_stabilizer_initParams& params) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_changeCamera(engine, DEFAULT_CAMERA_ID),
               "nadrel_MovieStabilizer_changeCamera( &thiz->stabilizer, DEFAULT_CAMERA_ID)");
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setFrameRate(engine, params.frame_rate),
               "nadrel_MovieStabilizer_setFrameRate( &thiz->stabilizer, init_params->frame_rate)");
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setFixLevel(engine, DEFAULT_FIX_LEVEL),
               "nadrel_MovieStabilizer_setFixLevel( &thiz->stabilizer, DEFAULT_FIX_LEVEL)");
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setNoMovementLevel(engine, DEFAULT_NO_MOVEMENT_LEVEL),
               "nadrel_MovieStabilizer_setNoMovementLevel( &thiz->stabilizer, DEFAULT_NO_MOVEMENT_LEVEL)");
  // Setting the delay also chooses a smoother, so our own choice must come after it.
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setDelayFrameNum(engine, params.delay_num),
               "nadrel_MovieStabilizer_setDelayFrameNum( &thiz->stabilizer, init_params->delay_num)");
  // This case and the one without sensors exclude each other, since super stable requires sensors.
  // When neither holds, the smoother that came with the delay stays.
  if (adapter.super_stable_enable) {
    NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setStabType(engine, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB),
                 "nadrel_MovieStabilizer_setStabType( &thiz->stabilizer, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB)");
    NAD_HOST_TRACE(kAdapterTag, "Use Super Stable deshaker");
  }
  if (!adapter.sensor_enable) {
    NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setStabType(engine, NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME),
                 "nadrel_MovieStabilizer_setStabType( &thiz->stabilizer, NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME)");
    NAD_HOST_TRACE(kAdapterTag, "Use Realtime deshaker");
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result configureOutputSize(AdapterState& adapter, const video_stabilizer_initParams& params,
                                             const EngineArguments& arguments) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // Grid mode takes the clip size from the engine arguments, which is already scaled for a UBWC
  // input. The host's output size is not used there.
  if (adapter.isGridMode()) {
    return kInitLog.checked(
        nadrel_MovieStabilizer_setOutputImageSize(engine, arguments.clipWidth, arguments.clipHeight),
        "nadrel_MovieStabilizer_setOutputImageSize( &thiz->stabilizer, clip_width, clip_height)");
  }
  return kInitLog.checked(nadrel_MovieStabilizer_setOutputImageSize(engine, params.output_width, params.output_height),
                          "nadrel_MovieStabilizer_setOutputImageSize( &thiz->stabilizer, init_params->output_width, "
                          "init_params->output_height)");
}

NAD_NODISCARD nad_Result configureResources(AdapterState& adapter, const video_stabilizer_initParams& params) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // Asks for the detect mode and not for sensor_enable, so the copy use case gets this setting
  // even without sensors.
  if (detectModeOf(adapter) != NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO) {
    NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setSensorDataBufferingNum(engine, DEFAULT_SENSOR_BUFFERING_NUM),
                 "nadrel_MovieStabilizer_setSensorDataBufferingNum( &thiz->stabilizer, DEFAULT_SENSOR_BUFFERING_NUM)");
  }
  if (adapter.mode == NADREL_VIDEO_STABILIZER_MODE_GPU) {
    NAD_TRY_CALL(
        kInitLog,
        nadrel_MovieStabilizer_enableComputeResources(engine, NADREL_MOVIE_STABILIZER_COMPUTE_RESOURCE_TYPE_GPU),
        "nadrel_MovieStabilizer_enableComputeResources( &thiz->stabilizer, "
        "NADREL_MOVIE_STABILIZER_COMPUTE_RESOURCE_TYPE_GPU)");
  }
  // The comparison is strict: 60 frames per second with a delay turns lite mode on, while exactly
  // 40 does not.
  if (!adapter.isGridMode() && params.delay_num >= 1 && params.frame_rate > kLiteModeAboveFrameRate) {
    NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setLiteMode(engine, 1),
                 "nadrel_MovieStabilizer_setLiteMode(&thiz->stabilizer, 1)");
    NAD_HOST_TRACE(kAdapterTag, "Lite mode !!!");
  }
  // The frames in flight, twice over: a buffer that the host has released keeps its image no longer than that.
  const int32_t buffering = 2 * std::max(params.delay_num, 1);
  // A delay of 0 counts as 1, so the number is at least 2; a delay of 15 gives 30.
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setEGLImageBufferingNum(engine, buffering),
               "nadrel_MovieStabilizer_setEGLImageBufferingNum(&thiz->stabilizer, init_params->delay_num*2)");
  // Both values must be given. If either is below 1, the engine keeps its own core setting and
  // init still succeeds.
  if (params.num_cores < 1 || params.affinity_mask < 1) return NADREL_OK;
  return kInitLog.checked(
      nadrel_MovieStabilizer_setCoreSetting(engine, params.num_cores, params.affinity_mask),
      "nadrel_MovieStabilizer_setCoreSetting( &thiz->stabilizer, init_params->num_cores, init_params->affinity_mask)");
}

// These are starting values. The grid zoom flag and the face strengths can be replaced later
// through set_grid_num, set_grid_rect and set_face_strength.
NAD_NODISCARD nad_Result configureWarp(nadrel_MovieStabilizer* engine) {
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setGridZoomEnable(engine, 1),
               "nadrel_MovieStabilizer_setGridZoomEnable( &thiz->stabilizer, 1)");
  NAD_TRY_CALL(kInitLog, nadrel_MovieStabilizer_setLensDistortionCorrectionStrength(engine, 1),
               "nadrel_MovieStabilizer_setLensDistortionCorrectionStrength( &thiz->stabilizer, 1)");
  return kInitLog.checked(nadrel_MovieStabilizer_setFaceStablizationStength(engine, 0.5, 0.5),
                          "nadrel_MovieStabilizer_setFaceStablizationStength( &thiz->stabilizer, .5, .5)");
}

/// Whatever goes wrong here only leaves the dumps off.
void check_debug_setting(AdapterState& adapter, const video_stabilizer_debug_params& debug, int32_t delay) {
  const FailureLog log{kAdapterTag, __func__};
  // A plain preview stream runs beside the recording that is being examined, and is never dumped.
  const bool isPreview = adapter.sensor_enable && delay < 1 && !adapter.ultrazoom_enable;
  // A directory that could not be made only loses the dumps meant for it.
  if (debug.dump_mask >= 1 && !isPreview) {
    (void)make_debug_path(adapter.debug_dir, debug.dump_path, debug.dump_mask, delay);
  }

  // An empty path means that no dump was asked for, that this is a preview, or that no directory
  // came about.
  if (adapter.debug_dir[0] != '\0') {
    const nad_Result result =
        log.checked(nadrel_MovieStabilizer_setDebugInfoDirectory(&adapter.stabilizer, adapter.debug_dir),
                    "nadrel_MovieStabilizer_setDebugInfoDirectory( &thiz->stabilizer, thiz->debug_dir)");
    // The mask is taken over only after the engine has accepted the directory, so a refused
    // directory leaves dump_mask at its initial value.
    if (result != NADREL_OK) return;
    adapter.dump_mask = debug.dump_mask;
  }
  // Shows the mask asked for beside the one in effect; they differ when the dumps stayed off.
  if (adapter.log_enabled) {
    NAD_HOST_TRACE(kAdapterTag, "[DEBUG]: log_enabled(%d) debug_path(%s) dump_mask(0x%x)-->(0x%x)", debug.log_enable,
                   debug.dump_path, debug.dump_mask, adapter.dump_mask);
  }
}

/// Releases as much as was built.
NAD_NODISCARD nad_Result releaseEngine(AdapterState& adapter) {
  // The engine goes first, because it was handed the memory that p_buffer frees next. No step is
  // skipped because an earlier one failed, and the codes are combined so that a failure still
  // shows in the result.
  nad_Result result = nadrel_MovieStabilizer_finalize(&adapter.stabilizer);
  adapter.p_buffer.reset();
  // An unset library means that there is no UBWC part to release. Both images go back before the
  // manager, which the calls that free them still need.
  if (adapter.ubwc_mgr.library) {
    result |= ubwc_cl_free(&adapter.ubwc_mgr, &adapter.cl_delayed);
    result |= ubwc_cl_free(&adapter.ubwc_mgr, &adapter.cl_out);
    result |= ubwc_cl_unint(&adapter.ubwc_mgr);
  }
  return result;
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

// Runs the whole build under the adapter's mutex and reports the first failure. The caller must
// pass valid pointers, as none is checked.
nad_Result video_stabilizer_internal_init(video_stabilizer_internal* thiz, const video_stabilizer_initParams* params,
                                          const video_stabilizer_debug_params* debug) {
  adapterSteps.reset();
  const Stopwatch stopwatch;
  // Contexts that hold results of the earlier run get NADREL_ERROR_STATE from here on. cut waits
  // for a whileAlive call in progress, so it comes before the adapter's mutex is taken: a question
  // that needs that mutex can then still finish.
  thiz->link.cut();
  // Made before the state is touched, so running out of memory leaves the old state in place,
  // though its link is already cut.
  AdapterLink::Reference link = AdapterLink::create(thiz);
  if (!link) return NADREL_ERROR_MALLOC;
  const std::scoped_lock lock(thiz->mutex);
  thiz->link = std::move(link);
  AdapterState& adapter = *thiz;
  // Replaces the AdapterState part as a whole. The mutex held here lies outside it and is not
  // affected.
  adapter = initialState(*params, *debug);
  if (adapter.blur_alleviator_enable) NAD_HOST_TRACE(kAdapterTag, "Use Blur alleviator.");

  // The failure that init reports is the one that stopped it.
  // The GPU draws from the host's full-size buffers, which it cannot read in this format.
  if (adapter.isUbwc() && adapter.mode == NADREL_VIDEO_STABILIZER_MODE_GPU) return NADREL_ERROR_UNSUPPORTED;

  // Covers every early return from here to dismiss. It is declared after the lock and so destroyed
  // before it, which means that the release still runs under the mutex.
  ScopeGuard undo([&] { (void)releaseEngine(adapter); });
  if (adapter.isUbwc()) NAD_TRY(prepareUbwc(adapter, *params));
  const EngineArguments arguments = engineArgumentsOf(adapter, *params);
  NAD_TRY(buildEngine(adapter, arguments));
  NAD_TRY(configureSmoothing(adapter, *params));
  NAD_TRY(configureOutputSize(adapter, *params, arguments));
  NAD_TRY(configureResources(adapter, *params));
  NAD_TRY(configureWarp(&adapter.stabilizer));
  undo.dismiss();

  // Comes after dismiss, since the engine is complete and trouble with the dumps must not undo it.
  check_debug_setting(adapter, *debug, params->delay_num);
  adapterSteps.add(HostStep::kInitialize, stopwatch.microseconds());
  return NADREL_OK;
}

// Needs a successful init. The settings made here go to the engine before its own start call, and
// a failure returns at once without recording the step.
nad_Result video_stabilizer_internal_start(video_stabilizer_internal* thiz, int32_t sensorMode) {
  const FailureLog log{kAdapterTag, __func__};
  const Stopwatch stopwatch;
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  thiz->is_sensor_debug_mode = sensorMode == NADREL_VIDEO_STABILIZER_SENSOR_MODE_DEBUG;
  NAD_HOST_TRACE(kAdapterTag, "%s is_sensor_debug_mode(%d)", __func__, thiz->is_sensor_debug_mode);

  if (thiz->ultrazoom_enable) {
    NAD_TRY_CALL(log, nadrel_MovieStabilizer_setUltraZoomThreshold(engine, thiz->ultrazoom_thd),
                 "nadrel_MovieStabilizer_setUltraZoomThreshold(&thiz->stabilizer, thiz->ultrazoom_thd)");
    NAD_HOST_TRACE(kAdapterTag, "ultrazoom_thd = %lf ", thiz->ultrazoom_thd);
  }
  // Hands the super stable tuning to the engine, which by now has been given that smoother in
  // configureSmoothing.
  if (thiz->super_stable_enable) thiz->super_stable_sets.init_deshaker_params(engine, thiz->log_enabled);
  NAD_TRY_CALL(log, nadrel_MovieStabilizer_start(engine), "nadrel_MovieStabilizer_start(&thiz->stabilizer)");
  adapterSteps.add(HostStep::kStart, stopwatch.microseconds());
  return NADREL_OK;
}

// Cuts the link before taking the mutex, in the same order as init and for the same reason. Once
// cut returns, no context can reach the adapter through it, and the engine can go.
nad_Result video_stabilizer_internal_uninit(video_stabilizer_internal* thiz) {
  const Stopwatch stopwatch;
  thiz->link.cut();
  const std::scoped_lock lock(thiz->mutex);
  const nad_Result result = releaseEngine(*thiz);
  // Recorded whatever the result, unlike init and start, which record only success.
  adapterSteps.add(HostStep::kFinalize, stopwatch.microseconds());
  // log_enabled is still valid, because releaseEngine leaves the plain fields of the state alone.
  if (thiz->log_enabled) adapterSteps.report(kAdapterTag);
  return result;
}
