/// \file
/// The stabilisation engine's programming interface. Its call order, delay rule, units and threads are on the page
/// @ref engine_api.

/// \page engine_api The engine API
///
/// ## Call order
/// 1. getBufferSize, then initialize in a buffer of at least that size.
/// 2. The settings. For each camera: changeCamera, then its calibration. At least one camera is required.
/// 3. start.
/// 4. Per frame: its metadata (scan timestamp, exposure time, zoom), the sensor samples, then one frame call.
///    Either the engine renders (process, processEx) or it only computes the warp (stabilize, then the queries or
///    a render call). An engine keeps to the family it was first called with.
/// 5. finalize, after which the buffer may be freed.
///
/// ## The delay rule
/// With a delay of D frames, the call that hands in frame n puts out frame n - D. The rule counts the frames that the
/// engine measured, not the calls: a call that it refuses before measuring (a wrong size, a broken rule) or whose step
/// fails does not count. The first D measured frames come without a destination; every later call needs a destination
/// and, as `delayed`, the frame that was measured D frames before. Until D frames were measured, a call with a
/// destination answers NADREL_ERROR_PARAM and is not measured either: a caller who, after a refused call, went on to
/// destinations by the number of calls would get NADREL_ERROR_PARAM from every call after it. So hand in one more
/// frame without a destination for each refused one. The queries describe the delayed frame. Copy mode puts out the
/// current frame, and may do so from the first call.
///
/// ## Zoom and lens switches
/// Grid zoom is off by default (setGridZoomEnable). The warp then zooms each frame only by its pre-zoom times the
/// current camera's getLensZoomRatio, and the caller crops the rest about the output's centre: by total zoom /
/// (lens zoom x pre-zoom), taken for the frame that the output shows, which was handed in D frames before. So a lens
/// switch or a change of the pre-zoom changes the output's scale from one frame to the next. Measured at a total zoom
/// of 2, switching to a camera of twice the focal length: the output showed 320 pixels of the first camera's frame
/// across before the switch, and 320 of the second's (160 of the first's) after, so the caller's crop goes from 2 to
/// 1 there; a caller that went on cropping by 2 would see the picture double in size. The centre of the view moved by
/// 0.6 of its pixels at the switch. With grid zoom on, the warp brings every frame to the total zoom itself: 160
/// pixels of the first camera across before the same switch and 320 of the second's after, the same view, the centre
/// moving by 0.3 pixels. Either way the view follows the camera for a few frames after a switch, by design.
///
/// ## Units and axes
/// Times are nanoseconds on one clock. Image positions are pixels from the top-left pixel. After the axes
/// configuration is applied, x points right in the image, y down and z into the scene; rates are the camera's own
/// rotation in rad/s and accelerations are in m/s^2. The input is cropped to the clip size, and the margin between the
/// two is the room that stabilisation has; the clip is scaled to the output size.
///
/// ## Threads
/// The add...Data functions may be called from any thread between start and finalize. Everything else serves one
/// thread at a time; set the sensors' axes while no samples are being added. Engines share nothing, so any number may
/// run side by side, whatever their modes and smoothers.
///
/// ## Results
/// NADREL_ERROR_PARAM for a null pointer or a value out of range, NADREL_ERROR_STATE for an engine that is not
/// initialised and for a "before start" or "after start" call at the wrong time. A refused setting changes nothing.
#pragma once

#include <cstdint>

#include "nadrel/export.h"
#include "nadrel/image_data.h"
#include "nadrel/movie_stabilizer_types.h"
#include "nadrel/result.h"

namespace android {
class GraphicBuffer;
template <typename T>
class sp;
}  // namespace android

namespace nadrel {
struct nadrel_MovieStabilizer_State;
}

/// The engine's handle. Its state is null before initialize and after finalize.
struct nadrel_MovieStabilizer {
  nadrel::nadrel_MovieStabilizer_State* state;  ///< The engine's own, in the buffer that initialize was given.
};

// ---- Life cycle -----------------------------------------------------------------------------------------------------

/// The engine's version text, "Nadrel Calvirex 6.0.0 KX1.11.0 2022/07/28". Static; needs no engine.
NAD_EXPORT const char* nadrel_MovieStabilizer_getVersion();

/// Bytes of work buffer for an input of that size in any of the formats that initialize takes; 0xFFFFFFFF for a size
/// whose buffer would not fit in 32 bits.
NAD_EXPORT uint32_t nadrel_MovieStabilizer_getBufferSize(int32_t width, int32_t height, uint32_t detectMode,
                                                         uint32_t option, uint32_t accuracy);

/// Builds the engine in `buffer`, which must be aligned to 16 bytes and outlive it. `format` is "YUV420_SEMIPLANAR",
/// "YVU420_SEMIPLANAR", "YUV420_PLANAR", "YUV422_PLANAR", "YUV16B420_SEMIPLANAR" or "YVU16B420_SEMIPLANAR", else
/// NADREL_ERROR_UNSUPPORTED; the CPU cannot render the last two. A clip larger than the input is NADREL_ERROR_PARAM. A
/// GPU that cannot be prepared is no failure.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_initialize(
    nadrel_MovieStabilizer* stabilizer, void* buffer, int32_t bufferSize, int32_t inputWidth, int32_t inputHeight,
    int32_t clipWidth, int32_t clipHeight, const char* format, uint32_t detectMode, uint32_t option, uint32_t accuracy);

/// Applies the settings and starts the worker threads. NADREL_ERROR_UNSUPPORTED without a camera or for too long a
/// delay, NADREL_ERROR_STATE when the sensor buffering does not fit in the delay, NADREL_ERROR_PARAM for hall axes that
/// do not match the kind of OIS or for more than four cameras. A refusal leaves the cameras and their calibration as
/// they were. After a failure only finalize is of use.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_start(nadrel_MovieStabilizer* stabilizer);

/// Stops the workers and releases everything, started or not.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_finalize(nadrel_MovieStabilizer* stabilizer);

// ---- Settings that start applies ------------------------------------------------------------------------------------

/// The output size in pixels; the clip size by default. Set it before start, else NADREL_ERROR_STATE.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setOutputImageSize(nadrel_MovieStabilizer* stabilizer,
                                                                              int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getOutputImageSize(nadrel_MovieStabilizer* stabilizer,
                                                                              int32_t* width, int32_t* height);
///@}

/// Frames of look-ahead, 0 to 128; 1 by default. Before start. Unless the type is SUPER_STAB this also selects the
/// type that suits the delay (MID_RANGE for 0, else TRIAL_ERROR), so call setStabType afterwards.
/// The motion detectors remember 64 frames, so start refuses more than 64 (65 in lite mode), except with separate
/// matrices and in the modes that do not stabilise. REAL_TIME plans over at most 32 frames, so with it start refuses
/// more than 32 (33 in lite mode).
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setDelayFrameNum(nadrel_MovieStabilizer* stabilizer,
                                                                            int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getDelayFrameNum(nadrel_MovieStabilizer* stabilizer,
                                                                            int32_t* frames);
///@}

/// Frames by which the samples may lag the images; 0 by default. They are taken out of the look-ahead, so at most the
/// delay, and less than the delay in lite mode. NADREL_ERROR_PARAM below 0. In the modes with a gyroscope, start
/// refuses more than 4.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setSensorDataBufferingNum(nadrel_MovieStabilizer* stabilizer,
                                                                                     int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getSensorDataBufferingNum(nadrel_MovieStabilizer* stabilizer,
                                                                                     int32_t* frames);
///@}

/// Renders each frame while the next one is measured, at the price of one frame of the look-ahead. Only for the
/// process family, and the grid and matrix queries then describe the next output. Before start.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setLiteMode(nadrel_MovieStabilizer* stabilizer, int32_t on);

/// Threads that work on a frame, the caller included (0: one per processor), and the CPUs they may run on (0: any).
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setCoreSetting(nadrel_MovieStabilizer* stabilizer,
                                                                          int32_t workerCount, uint32_t cpuMask);

/// How firmly the view is held, 0 to 7; 4 by default.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setFixLevel(nadrel_MovieStabilizer* stabilizer,
                                                                       uint32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getFixLevel(nadrel_MovieStabilizer* stabilizer,
                                                                       uint32_t* level);
///@}

/// How much motion still counts as a camera at rest, 0 (none, the default) to 7.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setNoMovementLevel(nadrel_MovieStabilizer* stabilizer,
                                                                              uint32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getNoMovementLevel(nadrel_MovieStabilizer* stabilizer,
                                                                              uint32_t* level);
///@}

/// Off by default: the warp applies the pre-zoom and the camera's lens zoom only, and the caller crops to the total
/// zoom, which a lens switch or a zoom change makes it change (see @ref engine_api). On: the warp does both.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setGridZoomEnable(nadrel_MovieStabilizer* stabilizer,
                                                                             int32_t on);

/// On by default: the output shows the clip. Off: it shows the whole input, of which only the clip is kept valid.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setDoCropZoom(nadrel_MovieStabilizer* stabilizer,
                                                                         int32_t on);

/// The size of a warp-grid cell in pixels, at least 8. It wins over the node counts. Before start.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setRenderingGridSize(nadrel_MovieStabilizer* stabilizer,
                                                                                int32_t cellWidth, int32_t cellHeight);

/// The warp grid's node counts, at least 2 each, under two names. Not used in lite mode. Before start.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_setNumOfRenderingGridNodes(nadrel_MovieStabilizer* stabilizer, int32_t across, int32_t down);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setGridNum(nadrel_MovieStabilizer* stabilizer,
                                                                      int32_t across, int32_t down);
///@}

/// The total zoom from which the ultra-zoom smoother takes over: 20 by default, 0 for never. NADREL_ERROR_GENERAL
/// without NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM. Before start.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setUltraZoomThreshold(nadrel_MovieStabilizer* stabilizer,
                                                                                 double zoom);

/// Checked (0 or 1; above 0) and stored, without further effect. Before start.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setImageTimestampType(nadrel_MovieStabilizer* stabilizer,
                                                                                 uint32_t type);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setLensTransitionMargin(nadrel_MovieStabilizer* stabilizer,
                                                                                   double ratio);
///@}

// ---- Cameras and their calibration ----------------------------------------------------------------------------------

/// Selects the camera (0 to 99) that the calibration, the frames and addHallData refer to. Before start a new id
/// registers a camera, NADREL_ERROR_UNSUPPORTED for the sixth; after start it is NADREL_ERROR_PARAM.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_changeCamera(nadrel_MovieStabilizer* stabilizer,
                                                                        int32_t cameraId);

/// The current camera's place in the order of view angles, widest first, which start establishes. Not its id.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getCurrentCamera(nadrel_MovieStabilizer* stabilizer,
                                                                            uint32_t* lensSlot);

/// The current camera's focal length over the widest one's.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getLensZoomRatio(nadrel_MovieStabilizer* stabilizer,
                                                                            double* ratio);

/// The field of view in degrees across the nadrel_MovieStabilizer_AngleType; 45 horizontally by default. An angle that
/// is not finite or not between 0 and 180 is NADREL_ERROR_PARAM.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setViewAngle(nadrel_MovieStabilizer* stabilizer,
                                                                        int32_t angleType, double degrees);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getViewAngle(nadrel_MovieStabilizer* stabilizer,
                                                                        int32_t* angleType, double* degrees);
///@}

/// A pixel at radius r, in half diagonals, would lie at r (1 + c0 r^2 + c1 r^4 + c2 r^6 + c3 r^8) with an ideal lens.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setLensDistortionCoeff(nadrel_MovieStabilizer* stabilizer,
                                                                                  double c0, double c1, double c2,
                                                                                  double c3);

/// The time that reading a frame out takes, top row to bottom row.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setRollingShutterSkew(nadrel_MovieStabilizer* stabilizer,
                                                                                 int64_t skew);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getRollingShutterSkew(nadrel_MovieStabilizer* stabilizer,
                                                                                 int64_t* skew);
///@}

/// Nanoseconds added to the stamps of frames, of gyroscope and accelerometer samples, and of hall samples.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setImageTimestampOffset(nadrel_MovieStabilizer* stabilizer,
                                                                                   int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getImageTimestampOffset(nadrel_MovieStabilizer* stabilizer,
                                                                                   int64_t* offset);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setGyroTimestampOffset(nadrel_MovieStabilizer* stabilizer,
                                                                                  int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getGyroTimestampOffset(nadrel_MovieStabilizer* stabilizer,
                                                                                  int64_t* offset);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setHallTimestampOffset(nadrel_MovieStabilizer* stabilizer,
                                                                                  int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getHallTimestampOffset(nadrel_MovieStabilizer* stabilizer,
                                                                                  int64_t* offset);
///@}

/// For a calibration made on another sensor mode: input pixels per calibrated pixel, the share of the calibrated width
/// and height that the input shows, and the calibrated height over its width. Before start, which converts the view
/// angle, skew, distortion and hall coefficients accordingly.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_setCalibrationParamScaleRatio(nadrel_MovieStabilizer* stabilizer, double ratio);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setCalibrationParamCropRatio(
    nadrel_MovieStabilizer* stabilizer, double across, double down, double aspect);
///@}

/// A nadrel_MovieStabilizer_ImuSensorAxes configuration, shared by all cameras. By default YXZ with all three negated.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setImuSensorAxes(nadrel_MovieStabilizer* stabilizer,
                                                                            uint32_t config);

/// A nadrel_MovieStabilizer_HallSensorAxesOrder configuration. Until it is set, z is ignored.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setHallSensorAxes(nadrel_MovieStabilizer* stabilizer,
                                                                             int32_t config);

/// A nadrel_MovieStabilizer_OisMode. The getter answers NADREL_ERROR_INTERNAL for SHIFT_ROLL.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setOisMode(nadrel_MovieStabilizer* stabilizer,
                                                                      uint32_t mode);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getOisMode(nadrel_MovieStabilizer* stabilizer,
                                                                      uint32_t* mode);
///@}

/// Which way a prism folds the light path, 0 to 3.
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_setPrismTiltSensorPosition(nadrel_MovieStabilizer* stabilizer, uint32_t position);

/// What hall samples are multiplied by to get the OIS mode's unit: one value for x and y, or one each.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setHallSensorCoeff(nadrel_MovieStabilizer* stabilizer,
                                                                              double coeff);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getHallSensorCoeff(nadrel_MovieStabilizer* stabilizer,
                                                                              double* coeff);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setHallSensorCoeffSep(nadrel_MovieStabilizer* stabilizer,
                                                                                 double coeffX, double coeffY);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getHallSensorCoeffSep(nadrel_MovieStabilizer* stabilizer,
                                                                                 double* coeffX, double* coeffY);
///@}

/// The same for a registered camera, which this marks as having three-axis OIS.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setHallSensorCoeff_for3axesOis(
    nadrel_MovieStabilizer* stabilizer, double coeffX, double coeffY, double coeffZ, int32_t cameraId);

/// A second factor on a registered camera's hall samples; (1, 1, 0) by default.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setHallSensorConversionFactor(
    nadrel_MovieStabilizer* stabilizer, double factorX, double factorY, double factorZ, int32_t cameraId);

// ---- Smoothing ------------------------------------------------------------------------------------------------------

/// A nadrel_MovieStabilizer_Type, else NADREL_ERROR_UNSUPPORTED. May change while running. TRIAL_ERROR by default,
/// MID_RANGE after setDelayFrameNum(0). TRIAL_ERROR's search of each frame stops at a time limit, min(800 / fps, 5) ms,
/// so where a frame's search runs that long, as on a busy or slow CPU, the output depends on the timing and can differ
/// from run to run. The other types read no clock: they give the same bytes every run, as TRIAL_ERROR does as long as
/// every search ends before its limit.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setStabType(nadrel_MovieStabilizer* stabilizer,
                                                                       uint32_t type);

/// Frames per second; 30 by default. May change while running. NADREL_ERROR_PARAM for a rate that is not finite and
/// positive, and the rate in force stays.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setFrameRate(nadrel_MovieStabilizer* stabilizer,
                                                                        double framesPerSecond);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getFrameRate(nadrel_MovieStabilizer* stabilizer,
                                                                        double* framesPerSecond);
///@}

/// How much of the lens distortion is removed from the output, clamped to 0 (none, the default) to 1.
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_setLensDistortionCorrectionStrength(nadrel_MovieStabilizer* stabilizer, double strength);

/// The share of a face's motion that the view follows per frame; 0.5 by default. The first form clamps to 0 to 1 and
/// is for before start, the second takes the values as they are at any time.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setSelfieStabilizationStrength(
    nadrel_MovieStabilizer* stabilizer, double strengthX, double strengthY);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setFaceStablizationStength(
    nadrel_MovieStabilizer* stabilizer, double strengthX, double strengthY);
///@}

/// Which way up the device is held, in quarter turns, 0 to 3; found from gravity until it is set. The getter is for
/// after start and reports 0 without NADREL_MOVIE_STABILIZER_OPTION_LEVELING, with which the setter does nothing;
/// NADREL_ERROR_UNSUPPORTED while the horizon is held at no quarter turn.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_setLevelingDeviceOrientation(nadrel_MovieStabilizer* stabilizer, uint32_t orientation);
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_getLevelingDeviceOrientation(nadrel_MovieStabilizer* stabilizer, uint32_t* orientation);
///@}

/// The tuning of one type, whether or not it is running. REAL_TIME has none: NADREL_ERROR_UNSUPPORTED.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setDeshakerParameter(
    nadrel_MovieStabilizer* stabilizer, uint32_t type, const nadrel_MovieStabilizer_DeshakerParameter* parameter);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getDeshakerParameter(
    nadrel_MovieStabilizer* stabilizer, uint32_t type, nadrel_MovieStabilizer_DeshakerParameter* parameter);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setUltraZoomParameter(
    nadrel_MovieStabilizer* stabilizer, const nadrel_MovieStabilizer_UltraZoomParameter* parameter);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getUltraZoomParameter(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_UltraZoomParameter* parameter);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setBlurAlleviatorParameter(
    nadrel_MovieStabilizer* stabilizer, const nadrel_MovieStabilizer_BlurAlleviatorParameter* parameter);
///@}

/// SUPER_STAB's view of the camera: 0 fixed, 1 nearly fixed, 2 following, 3 shaking. -1 for the other types.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getDeshakerMode(nadrel_MovieStabilizer* stabilizer,
                                                                           int32_t* mode);

/// Reads the current correction, or imposes one on the next frame.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getInternalStatus(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_InternalStatus* status);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setInternalStatus(
    nadrel_MovieStabilizer* stabilizer, const nadrel_MovieStabilizer_InternalStatus* status);
///@}

// ---- GPU ------------------------------------------------------------------------------------------------------------

/// Bits of nadrel_MovieStabilizer_ComputeResource. Enabling one that is not available succeeds and leaves it off.
/// With the GPU on, frames must come as graphic buffers.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_getAvailableComputeResources(nadrel_MovieStabilizer* stabilizer, uint32_t* resources);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_enableComputeResources(nadrel_MovieStabilizer* stabilizer,
                                                                                  int32_t resources);
///@}

/// The size of the input buffers, where they are larger than the input. Frames of graphic buffers are drawn by the size
/// of their own buffers instead.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setGpuInputTextureSize(nadrel_MovieStabilizer* stabilizer,
                                                                                  int32_t width, int32_t height);

/// How many input buffers keep their EGLImage between frames; 64 by default. Start applies it.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setEGLImageBufferingNum(nadrel_MovieStabilizer* stabilizer,
                                                                                   uint32_t count);

// ---- Sensor samples -------------------------------------------------------------------------------------------------

/// After start. Before a frame call the samples should reach two past the end of that frame's readout (or of the frame
/// that lies the sensor buffering back). They may run further ahead, within two limits: each sensor's samples that
/// arrive between two frame calls are kept in 128, neighbours in step merged two into one when more arrive, down to one
/// every 2 ms, and beyond that the newest 128, so the lead may grow from one call to the next, the first call included,
/// by no more than 128 samples, or 256 ms of a sensor faster than 500 Hz, less a frame's; and the engine keeps the
/// newest 2048 gyroscope samples, which must reach back over the lead and the frames of the delay. A gyroscope sample
/// stamped before the newest one is set apart until the samples after it show which of the two is out of step; a good
/// one that comes too late to take its place is lost. Rates are clamped to 10 rad/s either way. A sample
/// that is not finite, a rate beyond 4,000 degrees a second, and a hall sample beyond what a stabiliser reports (after
/// its coefficients, a shift by more than the input's width or height or a turn by more than half a turn) are dropped;
/// a hall sample is judged in the axes that its OIS mode reads. The frame call that drops or loses samples, and every
/// frame whose motion needed one, reports NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_TIMING.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_addGyroData(nadrel_MovieStabilizer* stabilizer, double x,
                                                                       double y, double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_addAccelerometerData(nadrel_MovieStabilizer* stabilizer,
                                                                                double x, double y, double z,
                                                                                int64_t time);
///@}

/// A hall sample of the current camera, or of any registered one.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_addHallData(nadrel_MovieStabilizer* stabilizer, double x,
                                                                       double y, double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_addHallDataEx(nadrel_MovieStabilizer* stabilizer,
                                                                         int32_t cameraId, double x, double y, double z,
                                                                         int64_t time);
///@}

// ---- Metadata of the coming frame -----------------------------------------------------------------------------------

/// When the top row's exposure began, or when the bottom row's ended. One of the two per frame, after start, and after
/// the frame's changeCamera and setExposureTime.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_addStartOfScanTimestamp(nadrel_MovieStabilizer* stabilizer,
                                                                                   int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_addEndOfScanTimestamp(nadrel_MovieStabilizer* stabilizer,
                                                                                 int64_t time);
///@}

/// The coming frame's exposure time in nanoseconds, for the smoother and the motion detector. It holds until set
/// again; the getter reads it back.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setExposureTime(nadrel_MovieStabilizer* stabilizer,
                                                                           int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getExposureTime(nadrel_MovieStabilizer* stabilizer,
                                                                           int64_t* time);
///@}

/// The zoom already applied to the input, relative to the current camera, and the zoom that the viewer is to see,
/// relative to the widest camera. They hold until set again; anything but a finite value of 1 or more counts as 1.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setPreZoomRatio(nadrel_MovieStabilizer* stabilizer,
                                                                           double ratio);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setTotalZoomRatio(nadrel_MovieStabilizer* stabilizer,
                                                                             double ratio);
///@}

/// A face to keep steady. Only the first call of a frame counts. After start.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setFaceRect(nadrel_MovieStabilizer* stabilizer, int32_t x,
                                                                       int32_t y, int32_t width, int32_t height);

/// The transform that aligns this frame with another camera's view, defined about `origin` in an image of the defined
/// size. It becomes part of the warp. After start; once used, give it for every frame.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setSATMatrix(nadrel_MovieStabilizer* stabilizer,
                                                                        double originX, double originY,
                                                                        int32_t definedWidth, int32_t definedHeight,
                                                                        const nadrel_MovieStabilizer_Matrix3x3 matrix);

/// The part of the input that holds picture. It holds until set again; start resets it to the whole input.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setValidInputRect(nadrel_MovieStabilizer* stabilizer,
                                                                             const nadrel_MovieStabilizer_Rect* rect);

// ---- Frames that the engine renders ---------------------------------------------------------------------------------

/// Measures `current` and renders the delayed frame into `destination`; see the delay rule. With a delay of 0,
/// `delayed` is not needed. Otherwise it may be null too: the engine keeps a copy of every frame that comes without
/// `delayed`, and drops them all at the first call that brings it. So a caller who hands `delayed` in with every
/// destination pays only for copies of the frames that fill the delay, and for none after its first output; one who
/// never hands it in gets the frame of `delay` calls before from the first output on; one who leaves it out after
/// having handed it in gets no output from the first `delay` calls that leave it out. Such a call measures `current`
/// as any other, but answers NADREL_ERROR_PARAM and leaves `destination` as it was. The copies take the room that
/// getBufferSize leaves for three input frames of the largest format (enough for a delay of 2) and whatever the buffer
/// has beyond getBufferSize; an output whose frame found no room answers NADREL_ERROR_MALLOC in the same way.
/// The destination has the output size and is not one of the sources. With separate matrices this and the other process
/// calls answer NADREL_ERROR_UNSUPPORTED: the caller renders.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_processEx(nadrel_MovieStabilizer* stabilizer,
                                                                     const nadrel_ImageDataEx* destination,
                                                                     const nadrel_ImageDataEx* current,
                                                                     const nadrel_ImageDataEx* delayed);

/// The same for 8-bit images whose rows have no padding.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_process(nadrel_MovieStabilizer* stabilizer,
                                                                   const nadrel_ImageData* destination,
                                                                   const nadrel_ImageData* current,
                                                                   const nadrel_ImageData* delayed);

/// processEx for graphic buffers, on the GPU if that is enabled. The buffers may be larger than the input and the
/// output. The delay rule is not checked: use the first form while the delay fills, and afterwards the second for a
/// delay of 0 and the third otherwise. A destination that is one of the sources, or on the GPU a buffer allocated
/// without GPU usage, is NADREL_ERROR_PARAM, and nothing changes.
///@{
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_process(nadrel_MovieStabilizer* stabilizer, android::sp<android::GraphicBuffer>& current);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_process(nadrel_MovieStabilizer* stabilizer, android::sp<android::GraphicBuffer>& destination,
                               android::sp<android::GraphicBuffer>& current);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result nadrel_MovieStabilizer_process(
    nadrel_MovieStabilizer* stabilizer, android::sp<android::GraphicBuffer>& destination,
    android::sp<android::GraphicBuffer>& current, android::sp<android::GraphicBuffer>& delayed);
///@}

// ---- Frames that the caller renders ---------------------------------------------------------------------------------

/// Measures `current` and computes the delayed frame's warp. In gyroscope mode `current` may be null. Not in lite mode.
/// A `current` that is given has the input size in every mode, gyroscope mode included, else NADREL_ERROR_PARAM.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_stabilize(nadrel_MovieStabilizer* stabilizer,
                                                                     const nadrel_ImageDataEx* current);

/// The format of the images given to stabilize: one that initialize accepts, or "PD10". The size must be the input's.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setImageInfoForStabilize(nadrel_MovieStabilizer* stabilizer,
                                                                                    int32_t width, int32_t height,
                                                                                    const char* format);

/// Warps `source` along a grid from getRenderingSourceGrid, or from getConvertedRenderingSourceGrid with the same
/// conversion. With separate matrices the destination has the input size. After start; not in lite or copy mode.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_render(nadrel_MovieStabilizer* stabilizer,
                                                                  const nadrel_MovieStabilizer_RenderingGrid* grid,
                                                                  const nadrel_ImageDataEx* destination,
                                                                  const nadrel_ImageDataEx* source);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_renderByConvertedGrid(
    nadrel_MovieStabilizer* stabilizer, const nadrel_MovieStabilizer_RenderingGrid* grid,
    const nadrel_ImageDataEx* destination, const nadrel_ImageDataEx* source, double offsetX, double offsetY,
    int32_t margin, int32_t width, int32_t height);
///@}

/// Warps `source` by a matrix from destination to source pixels: a plain reference renderer for 8-bit 4:2:0 images,
/// NADREL_ERROR_UNSUPPORTED for others. The converted form needs an output of the input's size.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_renderByMatrix3x3(
    nadrel_MovieStabilizer* stabilizer, const nadrel_MovieStabilizer_Matrix3x3 matrix,
    const nadrel_ImageDataEx* destination, const nadrel_ImageDataEx* source);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_renderByConvertedMatrix3x3(
    nadrel_MovieStabilizer* stabilizer, const nadrel_MovieStabilizer_Matrix3x3 matrix,
    const nadrel_ImageDataEx* destination, const nadrel_ImageDataEx* source, double offsetX, double offsetY,
    int32_t width, int32_t height);
///@}

// ---- Queries --------------------------------------------------------------------------------------------------------
// After start, in the modes that stabilise. Those of the source grid, the boundary and the 3x3 matrices answer
// NADREL_ERROR_PARAM until more frames than the delay were processed. A "converted" query answers for the caller's own
// image of `width` by `height` pixels, whose origin lies at the offset in the input.

/// Bits of nadrel_MovieStabilizer_Failure.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getFailureCode(nadrel_MovieStabilizer* stabilizer,
                                                                          uint32_t* code);

/// Returns the number of frame calls since start, or a failure code.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getCurrentFrameIndex(nadrel_MovieStabilizer* stabilizer);

/// The warp grid's node counts, which start settles: the node counts or the cell size that were set, else the default
/// grid of square cells (see docs/integration.md).
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_getNumOfRenderingGridNodes(nadrel_MovieStabilizer* stabilizer, int32_t* across, int32_t* down);

/// Where the nodes lie in the output, and where they sample the input. The grid must have the engine's node counts.
/// With separate matrices the source grid is that of the newest frame whose samples are complete. In lite mode they
/// give the grid computed last, which the next frame call renders.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getRenderingGrid(nadrel_MovieStabilizer* stabilizer,
                                                                            nadrel_MovieStabilizer_RenderingGrid* grid);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getRenderingSourceGrid(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_RenderingGrid* grid);
///@}

/// With a margin of 1 (the most) the grid has a ring of extrapolated nodes, so two more each way.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getConvertedRenderingSourceGrid(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_RenderingGrid* grid, double offsetX, double offsetY,
    int32_t margin, int32_t width, int32_t height);

/// Where a point of the delayed frame lies in the output, and whether the output shows it. In lite mode it maps through
/// the grid that the last frame call rendered, so that a face found in the delayed frame lands where the output shows
/// it; the grid queries there give the grid computed last, which the next frame call renders.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getPointAfterStabilize(nadrel_MovieStabilizer* stabilizer,
                                                                                  int32_t* isInside, double* outputX,
                                                                                  double* outputY, double inputX,
                                                                                  double inputY);

/// The warp as one matrix from output to input pixels, without its rolling-shutter and lens terms. This and the other
/// matrix queries answer NADREL_ERROR_GENERAL rather than hand out a matrix that is not finite.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getMvec(nadrel_MovieStabilizer* stabilizer,
                                                                   nadrel_MovieStabilizer_Mvec* mvec);

/// The output's top-left, top-right, bottom-left and bottom-right corners in the input under that matrix, x then y.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getClippingQuadr(nadrel_MovieStabilizer* stabilizer,
                                                                            int32_t corners[8]);

/// Where the top-left and bottom-right corners of the area shown lie in the input, for the frame that the grid queries
/// describe: the area that its own zoom ratios and lens leave, whatever the frames handed in since have set. The first
/// form rounds to even.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrle_MovieStabilizer_getBoundaryRect(nadrel_MovieStabilizer* stabilizer,
                                                                           nadrel_MovieStabilizer_Rect* rect);
NAD_EXPORT NAD_NODISCARD nad_Result nadrle_MovieStabilizer_getBoundaryRectDouble(nadrel_MovieStabilizer* stabilizer,
                                                                                 double rect[4]);
///@}

/// With NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX, else NADREL_ERROR_UNSUPPORTED. Both act on frames that went
/// through their source grid: the alignment matrix maps the newest such frame's pixels to the one before it, and the
/// stabilisation matrix maps output pixels to the delayed one.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getAlignmentMatrix3x3(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_Matrix3x3 matrix);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getStabilizationMatrix3x3(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_Matrix3x3 matrix);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getConvertedAlignmentMatrix3x3(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_Matrix3x3 matrix, double offsetX, double offsetY,
    int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getConvertedStabilizationMatrix3x3(
    nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_Matrix3x3 matrix, double offsetX, double offsetY,
    int32_t width, int32_t height);
///@}

/// The longest exposure that the present shake would not blur. NADREL_ERROR_UNSUPPORTED without
/// NADREL_MOVIE_STABILIZER_OPTION_RECOMMEND_EXPOSURE.
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_getRecommendedExposureTime(nadrel_MovieStabilizer* stabilizer, int64_t* time);

/// The correction's shift as a share of its limit, for the one smoother that reports it (else NADREL_ERROR_STATE).
///@{
NAD_EXPORT NAD_NODISCARD nad_Result
nadrel_MovieStabilizer_isDeviationFromCenterAvailable(nadrel_MovieStabilizer* stabilizer, int32_t* available);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_getDeviationFromCenter(nadrel_MovieStabilizer* stabilizer,
                                                                                  double* x, double* y);
///@}

// ---- Diagnosis ------------------------------------------------------------------------------------------------------

/// Reads the index that copy mode stamps as 16 x 16 blocks along the top of an image: `bits` blocks, or with 0 as many
/// as are plain black or white. NADREL_ERROR_PARAM for an image lower than one block.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_readFrameIndex(const nadrel_ImageDataEx* image,
                                                                          uint32_t* index, int32_t bits);

/// Makes start open a text log of every input in this directory (fewer than 256 bytes), creating it if need be. The
/// log grows with every input and has no bound. Without this call the engine writes no file, in copy mode too.
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setDebugInfoDirectory(nadrel_MovieStabilizer* stabilizer,
                                                                                 const char* path);

/// These only go into that log.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setDeviceInfo(nadrel_MovieStabilizer* stabilizer,
                                                                         const nadrel_MovieStabilizer_DeviceInfo* info);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setPreAppliedCrop(nadrel_MovieStabilizer* stabilizer,
                                                                             const nadrel_MovieStabilizer_Rect* crop);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setFocusDistance(nadrel_MovieStabilizer* stabilizer,
                                                                            float distance);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setFocalLength(nadrel_MovieStabilizer* stabilizer,
                                                                          float length);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setAeRegion(nadrel_MovieStabilizer* stabilizer, int32_t x,
                                                                       int32_t y, int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setAfRegion(nadrel_MovieStabilizer* stabilizer, int32_t x,
                                                                       int32_t y, int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nadrel_MovieStabilizer_setAwbRegion(nadrel_MovieStabilizer* stabilizer, int32_t x,
                                                                        int32_t y, int32_t width, int32_t height);
///@}
