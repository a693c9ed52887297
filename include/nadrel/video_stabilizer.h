/// \file
/// The host API: all that a camera service needs to stabilise video. The call order, the channels, the threads and
/// the results are on the @ref index "main page".

/// \mainpage The host API
///
/// ## Call order
/// 1. init, with the geometry, the lenses, a calibration file and the host's callbacks.
/// 2. Any of the settings.
/// 3. start.
/// 4. process, once per frame. It asks the host for the sensor samples that the frame needs.
/// 5. uninit.
///
/// ## Where a frame's result goes
/// The stabiliser looks `delay_num` frames ahead, so the call that hands in frame n finishes frame n - delay_num. It
/// never copies a frame: a source's pixels must stay as they are until that frame is finished, and so must its handle
/// on the sync channel. The offline channel copies the handles when process takes the frame, so the host may destroy
/// them as soon as process returns. A destination must not hold the memory of a source that is still waiting, nor a
/// source the memory of a destination that a waiting frame is still to be drawn into: either would spoil the other
/// frame, and the call or the frame is refused with NADREL_ERROR_PARAM, with nothing written (in grid mode, where
/// nothing is drawn, either is allowed).
///
/// use_async = 0, the sync channel. The work is done inside process. The first delay_num calls put out nothing. Each
/// later one writes the finished frame into the destination and context of that same call, and the context's input
/// handle tells which source it was; after a call that answers anything but 0 both of its handles are null. Frames
/// still waiting at uninit get no output.
///
/// use_async = 1, the offline channel. Calls only queue their work for a background thread, so the engine's failures
/// show in the log and in each frame's fail code, not in the calls' results; only start waits, and answers the
/// engine's result. A frame is finished into the destination and context that it was handed in with, and
/// `handle_result_data` then gives it back, the last ones during uninit, also when memory runs out on the way.
///
/// Each frame handed to the offline channel is the host's again exactly once. A process call that answers anything
/// but 0 (no source or one of the wrong kind, the metadata of an unregistered lens, NADREL_ERROR_MALLOC) has not taken
/// its frame, which never comes back. A frame that process takes with 0 comes back once through `handle_result_data`
/// (with a null context if it had none), its code in the context's fail code: 0, or the code of the engine's refusal.
/// Frames come back in the order in which they were handed in, but for three kinds, which come back at once, ahead of
/// the frames that wait: a frame whose source the engine refuses; a frame whose buffers share memory with those of a
/// waiting frame, which the engine never sees; and a frame whose destination the engine refuses when the frame that the
/// same call finishes had its destination refused too. A frame whose destination alone is refused comes back in its
/// turn, and the engine still measures it, so the other frames' outputs are as without the fault. The log names each
/// frame that comes back with a failure by its number among the frames that process took, counted from 0, and says
/// why: "process [0x80000001] frame 3: the engine refused its output (NADREL_ERROR_PARAM)".
///
/// A refused frame takes no place in the delay: on the sync channel the call after it finishes the frame that it
/// would have finished, and every later output still pairs its source with its own warp. It is missing from the
/// engine's path, though, so the outputs around it shake for about twice the delay.
///
/// ## Threads
/// Call the functions of this file from one thread at a time, and none of them from a callback. That holds for each
/// stabiliser by itself: several may run side by side, with or without sensors.
///
/// ## Results
/// NADREL_ERROR_PARAM for a null pointer or a value out of range, NADREL_ERROR_STATE for a handle that is not
/// initialised. The engine's codes (movie_stabilizer.h) pass through unchanged.
///
/// A frame's metadata is never refused for its values. A `pre_zoom_ratio` or `total_zoom_ratio` below 1 or not finite
/// counts as 1: process answers 0 and logs an error for each such frame ("ratio (0.500000) must be at least 1.0", or
/// "ratio is nan or inf"), and the output is the same to the byte as with 1. A frame rate that is not finite and above
/// 0 is ignored.
#pragma once

#include <cstdint>

#include "nadrel/export.h"
#include "nadrel/result.h"
#include "nadrel/video_stabilizer_frame.h"
#include "nadrel/video_stabilizer_types.h"

/// The stabiliser's handle. Start with it zeroed; init sets it and uninit clears it.
struct nadrel_VideoStabilizer {
  void* p;  ///< The stabiliser's own.
};

// ---- Life cycle -----------------------------------------------------------------------------------------------------

/// The host API's version text, "Nadrel VideoStablizer Ver.1.0.17 for Orvantis 2023-08-08". Needs no stabiliser.
NAD_EXPORT_MANGLED const char* NadrelVideoStabilizer_getVersion();

/// Builds the stabiliser and registers each lens of `which_lens` that the calibration file has a record for, three at
/// most. `lensParams` is null or holds `lens_num` records. `user` is passed to every callback. Nothing that the other
/// arguments point to is needed afterwards, and a failure leaves nothing behind.
///
/// NADREL_VIDEO_STABILIZER_ERROR for a calibration file that is missing or malformed, NADREL_ERROR_INTERNAL for one
/// with fewer than `lens_num` records, NADREL_ERROR_PARAM for a lens whose record has no image size or a `delay_num`
/// above NADREL_VIDEO_STABILIZER_MAX_DELAY (above NADREL_VIDEO_STABILIZER_MAX_DELAY_SEPARATE_MATRIX in grid mode with
/// NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX), NADREL_ERROR_NOT_FOUND for UBWC input without libnadrel_ubwc.so,
/// and NADREL_ERROR_UNSUPPORTED for UBWC input in GPU mode. The CPU renderer draws UBWC input in grey, at half size.
///
/// NADREL_ERROR_PARAM also for a `format` that the record does not list, a `lens_num` of 4 or more, and an output size
/// below 1 x 1 in every mode, grid mode included. A 10-bit format passes in CPU mode, whose process then answers
/// NADREL_ERROR_UNSUPPORTED for every frame that it would render.
///
/// Separate matrices need the sensors. Without `acquire_sensor_data`, init answers 0 in grid mode with
/// NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX, but the engine gets no matrices to give: start answers
/// NADREL_ERROR_UNSUPPORTED for a `delay_num` above 32 (the most without sensors, with the option or without it), and
/// otherwise every frame that it would finish fails with NADREL_ERROR_UNSUPPORTED (on the sync channel, the answer of
/// process). No line in the log says why: start's refusal shows only among the traces, as a failed engine call.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_init(nadrel_VideoStabilizer* engine, const nadrel_VideoStabilizer_LensParams* lensParams,
                           const nadrel_VideoStabilizer_InitParams* initParams,
                           const nadrel_VideoStabilizer_CallbackHandler* handler, void* user);

/// Applies the settings and starts the engine. Until a start has succeeded, every channel in every mode refuses each
/// frame with NADREL_ERROR_STATE (the offline channel gives it back with that code).
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_start(nadrel_VideoStabilizer* engine);

/// Hands in one frame. `source` and `destination` are buffer handles of the kinds that the mode takes; grid mode needs
/// no destination. Stabilisation needs the `metadata`; without a `context` there is nothing to query. A heap source
/// must have init's input size in every mode, grid mode with the sensors included: NADREL_ERROR_PARAM otherwise.
/// NADREL_ERROR_UNSUPPORTED for the metadata of a lens that init did not register. A null `metadata` is accepted, but
/// then no timestamp, zoom or sensor sample reaches the engine for that frame.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_process(nadrel_VideoStabilizer* engine, void* source, void* destination,
                              const nadrel_VideoStabilizer_Metadata* metadata, void* context);

/// Releases everything that init built. No callback runs after it returns. Buffer handles and contexts stay the host's
/// to destroy.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_uninit(nadrel_VideoStabilizer* engine);

// ---- Settings, between init and start -------------------------------------------------------------------------------

/// The grid's node counts, 8 to 128 each. With `isGridZoom` 1, as by default, the grid includes the crop to the total
/// zoom; with 0 that crop is left to the host. NADREL_ERROR_UNSUPPORTED outside grid mode.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_setRenderGridNum(nadrel_VideoStabilizer* engine,
                                                                                   int32_t isGridZoom, int32_t across,
                                                                                   int32_t down);

/// How firmly the view is held. Keeps the levelling orientation that was set last.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setParams(nadrel_VideoStabilizer* engine, const nadrel_VideoStabilizer_RuntimeParams* params);

/// How the device is held, for NADREL_VIDEO_STABILIZER_OPTION_LEVELING: 1 upright, 2, 3 and 4 for each further quarter
/// turn, 0 for no change. Like setParams it takes effect at once, and does nothing without that option.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_setLevelingOrientation(nadrel_VideoStabilizer* engine,
                                                                                         int32_t orientation);

/// A nadrel_VideoStabilizer_SensorMode.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_setSensorMode(nadrel_VideoStabilizer* engine,
                                                                                int32_t mode);

/// Carries on from the correction that NadrelVideoStabilizer_getMotionData read from another stabiliser, so that the
/// picture does not jump when one stream takes over from another. Sync channel only.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setMotionData(nadrel_VideoStabilizer* engine, const nadrel_VideoStabilizer_MotionData* data);

/// The strengths of NADREL_VIDEO_STABILIZER_OPTION_FACE, 0.5 each by default. Sync channel only.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setFaceStablizationStength(nadrel_VideoStabilizer* engine, double strengthX, double strengthY);

/// The tuning of NADREL_VIDEO_STABILIZER_OPTION_BLUR_ALLEVIATOR. Sync channel only.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_setBlurAlleviatorParameter(
    nadrel_VideoStabilizer* engine, const nadrel_VideoStabilizer_BlurAlleviatorParams* params);

/// These three blocks are accepted and stored, but have no effect on the stabilisation.
///@{
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_setPreviewParams(
    nadrel_VideoStabilizer* engine, const nadrel_VideoStabilizer_PreviewParams* params);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setVideoParams(nadrel_VideoStabilizer* engine, const nadrel_VideoStabilizer_VideoParams* params);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setVideoParams(nadrel_VideoStabilizer* engine, const nadrel_VideoStabilizer_SuperParams* params);
///@}
