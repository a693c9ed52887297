// The engine core's settings and inputs. Times are in nanoseconds, and no pointer may be null.
#pragma once

#include "engine/core/core.h"

namespace nadrel {

/// The image dimension that a view angle spans.
enum LensAngleType : int32_t { kAngleAcrossWidth = 0, kAngleDownHeight = 1, kAngleAlongDiagonal = 2 };

// Before init.

/// Null runs everything on the calling thread. NADREL_ERROR_STATE after init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setPel(nad_MovieStab6* core, nad_Pel* pool);
/// The clip's size by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setOutputImageSize(nad_MovieStab6* core, int32_t width,
                                                                      int32_t height);
/// The grid's cell size in pixels, or else its node counts. 0 leaves the choice to the accuracy.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setRenderingGridSize(nad_MovieStab6* core, int32_t cellWidth,
                                                                        int32_t cellHeight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setRenderingGridNum(nad_MovieStab6* core, int32_t across,
                                                                       int32_t down);
/// Frames by which the samples may lag the images.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setSensorDataBufferingNum(nad_MovieStab6* core, int32_t frames);
/// Whether the caller crops from the pre-zoom to the total zoom itself.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setExternalZoomModeActivated(nad_MovieStab6* core,
                                                                                int32_t activated);
/// Whether the output shows the clip, as by default, or the whole input.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setDoCropZoom(nad_MovieStab6* core, int32_t activated);
/// Added to the samples' times.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setGyroscopeTimestampOffset(nad_MovieStab6* core, int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setAccelerometerTimestampOffset(nad_MovieStab6* core,
                                                                                   int64_t offset);

// The lenses. Slot 0 is the one whose pixels the core works in, and should be the widest.

/// Selects the lens of the setters below, of hall samples and of the coming frames. NADREL_ERROR_UNSUPPORTED outside 0
/// to 4; the detector refuses slot 4 with NADREL_ERROR_PARAM. Select each lens once before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setCameraId(nad_MovieStab6* core, int32_t slot);
/// The field of view in degrees along a LensAngleType, as the lens shows it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setViewAngle(nad_MovieStab6* core, int32_t type, double degrees);
/// The same without the distortion, which gives the focal length directly.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setSensorAngle(nad_MovieStab6* core, int32_t type, double degrees);
/// The polynomial of lens.h, for the next init. NADREL_ERROR_UNSUPPORTED for more than 16 coefficients.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setLensDistortionCoeff(nad_MovieStab6* core,
                                                                          const double* coefficients, int32_t count);
/// The readout time of a frame. NADREL_ERROR_STATE after init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setRollingShutterSkew(nad_MovieStab6* core, int64_t skew);
/// Added to the times of the lens's frames and hall samples.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setImageTimestampOffset(nad_MovieStab6* core, int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setHallSensorTimestampOffset(nad_MovieStab6* core, int64_t offset);
/// See the detector's setters of the same names.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setOisMode(nad_MovieStab6* core, uint32_t mode);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setSensorPosition(nad_MovieStab6* core, uint32_t position);
/// A lens's focal length over that of slot 0; 0 for a lens that was not set up. NADREL_ERROR_STATE before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getLensZoomRatio(const nad_MovieStab6* core, double* ratio,
                                                                    int32_t slot);

// At any time.

NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setFrameRate(nad_MovieStab6* core, double framesPerSecond);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setExposureTime(nad_MovieStab6* core, int64_t time);
/// From 0, which keeps the look of the lens, to 1, which removes its distortion.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setLensDistortionCorrectionStrength(nad_MovieStab6* core,
                                                                                       double strength);
/// The part of the input that holds picture. Init resets it to the whole.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setValidInputRect(nad_MovieStab6* core, const nad_Rect* rect);
/// For SuperStable with the shift detector: measures this share of the frame's sides about the view. 0 is off.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setFeatPntRectRatio(nad_MovieStab6* core, double ratio);
/// A nad_Deshaker2_AlgorithmId. Until one is set, init chooses by the delay.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setDeshakerAlgorithm(nad_MovieStab6* core, int32_t algorithm);
/// The longest exposure that the shake would not blur. NADREL_ERROR_UNSUPPORTED without kCoreBlurMeasurement.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getRecommendedExposureTime(const nad_MovieStab6* core,
                                                                              int64_t* time);

// The detector's own; see motion_detector.h.

NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setSoftgyroActivated(nad_MovieStab6* core, uint32_t activated);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setSoftgyroForSmoothZoomActivated(nad_MovieStab6* core,
                                                                                     uint32_t activated);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setFeatPntRect(nad_MovieStab6* core, const nad_Rect* rect);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getShrinkSize(const nad_MovieStab6* core, uint32_t* width,
                                                                 uint32_t* height);

// The smoother's own; see deshaker.h.

NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setFixLevel(nad_MovieStab6* core, int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setNoMovementLevel(nad_MovieStab6* core, int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setRollLevelingAngle(nad_MovieStab6* core, double angle);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getRollLevelingAngle(const nad_MovieStab6* core, double* angle);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setInternalStabilizationMvec8Real(nad_MovieStab6* core,
                                                                                     const nad_Mvec8Real* correction);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getInternalStabilizationMvec8Real(const nad_MovieStab6* core,
                                                                                     nad_Mvec8Real* correction);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setDeshakerParameters(nad_MovieStab6* core, const void* parameters,
                                                                         int32_t algorithm);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getDeshakerParameters(const nad_MovieStab6* core, void* parameters,
                                                                         int32_t algorithm);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MovieStab6_setDeshakerCommonParameters(nad_MovieStab6* core, const nad_Deshaker2_CommonParameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MovieStab6_getDeshakerCommonParameters(const nad_MovieStab6* core, nad_Deshaker2_CommonParameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getDeshakerMode(const nad_MovieStab6* core, int32_t* mode);

// About the coming frame, in input pixels from the top left. Except for peg, NADREL_ERROR_STATE before init.

/// When its top row's exposure began.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addImageTimestamp(nad_MovieStab6* core, int64_t time);
/// What it was magnified by, over lens slot 0, and what the viewer is to see. Later frames inherit both, except that
/// with several lenses the pre-zoom falls back to that of the lens.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setPreZoomRatio(nad_MovieStab6* core, double ratio);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setZoomRatio(nad_MovieStab6* core, double ratio);
/// For a detector that is given an image of another magnification than the one that is warped.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setPreZoomRatioSeparate(nad_MovieStab6* core, double ratio,
                                                                           double detectorRatio);
/// Where a view without drift looks; the middle of the valid input by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setCroppingTarget(nad_MovieStab6* core, double x, double y);
/// The caller's own transform, which becomes part of the warp.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addSatMvec8Real(nad_MovieStab6* core, const nad_Mvec8Real* sat);
/// Where the preview looks, for the RealTime algorithm.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addPreviewFovCenter(nad_MovieStab6* core, double x, double y);
/// A face to keep steady; see FacePeg.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_peg(nad_MovieStab6* core, double x, double y, double strengthX,
                                                       double strengthY);

// Samples in the camera's axes; see sensor_manager.h. NADREL_ERROR_STATE before init.

NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addGyroscopeData(nad_MovieStab6* core, double x, double y, double z,
                                                                    int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addAccelerometerData(nad_MovieStab6* core, double x, double y,
                                                                        double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addHallSensorData(nad_MovieStab6* core, double x, double y,
                                                                     int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addHallSensorData3(nad_MovieStab6* core, double x, double y,
                                                                      double z, int64_t time);

}  // namespace nadrel
