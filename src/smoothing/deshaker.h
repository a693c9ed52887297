// The camera-path smoother as the engine sees it. Each frame it takes the camera's motion and side data, and gives the
// correction of the frame `delay` frames back. Matrices work on centred pixel coordinates.
#pragma once

#include "smoothing/algorithms/expr.h"
#include "smoothing/algorithms/mid_range.h"
#include "smoothing/algorithms/position_checker.h"
#include "smoothing/algorithms/real_time.h"
#include "smoothing/algorithms/super_stable.h"
#include "smoothing/algorithms/trial_error.h"
#include "smoothing/algorithms/tripod.h"
#include "smoothing/algorithms/ultra_zoom.h"

namespace nadrel {

enum nad_Deshaker2_AlgorithmId : int32_t {
  kDeshakerTrialError = 0,
  kDeshakerMidRange = 1,
  kDeshakerUltraZoom = 2,
  kDeshakerExpr = 3,
  kDeshakerSuperStable = 4,
  kDeshakerPositionChecker = 5,
  kDeshakerTripod = 6,
  kDeshakerRealTime = 7,
};
inline constexpr uint32_t kDeshakerAlgorithmCount = 8;

/// Bits for nad_Deshaker2_setOptions.
enum DeshakerOption : uint32_t {
  kDeshakerRollLeveling = 0x1,   ///< Keep the horizon level; TrialError and MidRange only.
  kDeshakerAlleviateBlur = 0x2,  ///< Keep the view moving with a blurred frame, and recommend an exposure time.
  kDeshakerMeasureBlur = 0x4,    ///< Only recommend an exposure time.
};

/// What an algorithm can do; the setters may be null. `state` is the algorithm's object.
struct nad_Deshaker2_AlgorithmFuncs {
  nad_Result (*construct)(void* state, nad_Heap2* heap);
  nad_Result (*destruct)(void* state);
  nad_Result (*setFrameRate)(void* state, double frameRate);
  /// The two levels are 0 to 7; any other is NADREL_ERROR_PARAM and changes nothing.
  nad_Result (*setNoMovementLevel)(void* state, int32_t level);
  nad_Result (*setFixLevel)(void* state, int32_t level);
  /// Applies the settings made so far. May be called again.
  nad_Result (*init)(void* state, int32_t inputWidth, int32_t inputHeight, int32_t outputWidth, int32_t outputHeight,
                     int32_t delay);
  /// Adds a frame and gives the delayed frame's correction. A null motion only gives the current correction.
  nad_Result (*deshake)(void* state, nad_Mvec8Real* out, const nad_Mvec8Real* motion);
  nad_Result (*setParameters)(void* state, const void* parameters);
};

/// Runs one of eight algorithms, and keeps every setting so that it outlasts an init or a change of algorithm. Serves
/// one thread at a time.
struct nad_Deshaker2 {
  /// Every algorithm begins with the core, so `core` is valid whichever one is active. It is zero before init.
  union State {
    nad_Deshaker2_Common core;
    nad_Deshaker2_TrialError trialError;
    nad_Deshaker2_MidRange midRange;
    nad_Deshaker2_UltraZoom ultraZoom;
    nad_Deshaker2_Expr expr;
    nad_Deshaker2_SuperStable superStable;
    nad_Deshaker2_PositionChecker positionChecker;
    nad_Deshaker2_Tripod tripod;
    nad_Deshaker2_RealTime realTime;
  };

  union ParameterSlot {
    nad_Deshaker2_TrialError_Parameters trialError;
    nad_Deshaker2_MidRange_Parameters midRange;
    nad_Deshaker2_Expr_Parameters expr;
    nad_Deshaker2_SuperStable_Parameters superStable;
    nad_Deshaker2_RealTime_Parameters realTime;
  };

  State state;
  uint32_t initialized;  ///< An algorithm has been constructed.
  uint32_t running;      ///< And its init has succeeded.
  nad_Deshaker2_AlgorithmId algorithm;
  int32_t delay;
  int32_t inputWidth;
  int32_t inputHeight;
  int32_t outputWidth;
  int32_t outputHeight;
  double frameRate;    ///< 0 until set.
  double focalLength;  ///< 0 until set.
  int32_t fixLevel;
  int32_t noMovementLevel;
  uint32_t options;
  nad_Mvec8Real injectedCorrection;
  uint32_t hasInjectedCorrection;
  nad_Deshaker2_AlgorithmFuncs functions;
  nad_Heap2* heap;
  nad_Pel* pool;
  std::array<ParameterSlot, kDeshakerAlgorithmCount> parameters;
  uint32_t parametersGiven;  ///< A bit for each record that the caller has set; the others still hold the defaults.
  const ParameterSlot* activeParameters;  ///< Null for an algorithm that has none.
  nad_Deshaker2_CommonParameters commonParameters;
};

/// Heap bytes for any algorithm at a delay of up to `frames`.
NAD_EXPORT uint32_t nad_Deshaker2_getBufferSize(int32_t frames);
/// The parameter records start at their defaults, the levels and options at 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2(nad_Deshaker2* deshaker, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2(nad_Deshaker2* deshaker);

/// Starts algorithm `id` with an empty history. The output is the crop, in input pixels. An unknown id or a negative
/// delay is NADREL_ERROR_PARAM, a delay beyond the algorithm's reach NADREL_ERROR_UNSUPPORTED, and either changes
/// nothing; after any other failure deshake refuses until an init succeeds.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_init(nad_Deshaker2* deshaker, int32_t inputWidth, int32_t inputHeight,
                                                       int32_t outputWidth, int32_t outputHeight, uint32_t id,
                                                       int32_t delay);
/// Changes the algorithm between two frames, keeping the history and the correction. NADREL_ERROR_STATE before init;
/// other failures as for init: a refused id or delay leaves the running algorithm running.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setAlgorithm(nad_Deshaker2* deshaker, uint32_t id);
/// The stage of those two that fills `functions` and `activeParameters`. An unknown id is NADREL_ERROR_PARAM and
/// changes nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_selectAlgorithm(nad_Deshaker2* deshaker, uint32_t id);

// Settings that may be made before init or after it, and are kept.

/// Null for none.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setPel(nad_Deshaker2* deshaker, nad_Pel* pool);
/// Frames a second. Unless it is positive, 30 is used.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setFrameRate(nad_Deshaker2* deshaker, double frameRate);
/// Pixels. Unless it is positive, 0.8 times the input's longer side is used.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setFocalLength(nad_Deshaker2* deshaker, double focalLength);
/// 0 (follow the camera) to 7 (hold the view firmly); NADREL_ERROR_PARAM otherwise. Every init applies it again, and
/// then the algorithm's parameter record, if one was set.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setFixLevel(nad_Deshaker2* deshaker, int32_t level);
/// 0 (the camera never counts as still) to 7; NADREL_ERROR_PARAM otherwise.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setNoMovementLevel(nad_Deshaker2* deshaker, int32_t level);
/// DeshakerOption bits. The blur options need a delay of at most 64 frames: NADREL_ERROR_UNSUPPORTED, here or from
/// init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setOptions(nad_Deshaker2* deshaker, uint32_t options);

/// The parameter record of algorithm `id`, active or not. NADREL_ERROR_UNSUPPORTED if it has none. Once set, it is
/// applied after the fix level at every init, so that it decides what it holds.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setParameters(nad_Deshaker2* deshaker, uint32_t id,
                                                                const void* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_getParameters(const nad_Deshaker2* deshaker, uint32_t id,
                                                                void* parameters);
/// The blur parameters. Those set before init are kept; afterwards these two reach the running alleviator only, so
/// without a blur option setting does nothing and getting gives zeros.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setCommonParameters(nad_Deshaker2* deshaker,
                                                                      const nad_Deshaker2_CommonParameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_getCommonParameters(const nad_Deshaker2* deshaker,
                                                                      nad_Deshaker2_CommonParameters* parameters);

// Settings of the running smoother, ignored before init.

/// Of the lens in use, in pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setCurrentFocalLength(nad_Deshaker2* deshaker, double focalLength);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setZoomRatio(nad_Deshaker2* deshaker, double zoomRatio);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setExposureTime(nad_Deshaker2* deshaker, int64_t nanoseconds);
/// Of the next frame only.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setFrameInterval(nad_Deshaker2* deshaker, int64_t nanoseconds);
/// Lasts until the next frame is added. NADREL_ERROR_PARAM unless it has 1 to 34 vertices.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setOutputPolygon(nad_Deshaker2* deshaker,
                                                                   const nad_Deshaker2_Polygon* polygon);
/// The roll that counts as level, in radians, in place of the first frame's nearest quarter turn. TrialError and
/// MidRange only.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setRollLevelingAngle(nad_Deshaker2* deshaker, double angle);
/// Leaves `angle` untouched unless the algorithm levels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_getRollLevelingAngle(const nad_Deshaker2* deshaker, double* angle);

// Side data of the frame that the next deshake adds. NADREL_ERROR_STATE before init.

/// A rect that holds only valid pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addInputRect(nad_Deshaker2* deshaker, const nad_Deshaker2_Rect* rect);
/// The outline of the valid pixels. NADREL_ERROR_PARAM for more than 34 vertices.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addInputPolygon(nad_Deshaker2* deshaker,
                                                                  const nad_Deshaker2_Polygon* polygon);
/// 1 / zoom.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addCropRatio(nad_Deshaker2* deshaker, double cropRatio);
/// The direction of gravity in the camera's frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addReferenceVector(nad_Deshaker2* deshaker, const double gravity[3]);
/// The host's own transform, applied after the correction.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addMvec8RealForSat(nad_Deshaker2* deshaker, const nad_Mvec8Real* sat);
/// The correction that shows the frame unstabilised; confinement retreats towards it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addMvec8RealForNoStabilization(nad_Deshaker2* deshaker,
                                                                                 const nad_Mvec8Real* matrix);
/// Where a view without drift looks.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addFrameCenter(nad_Deshaker2* deshaker, double x, double y);
/// In pixels from the input's top left.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addPreviewFovCenter(nad_Deshaker2* deshaker, double x, double y);
/// Nanoseconds, from 1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_addTimestamp(nad_Deshaker2* deshaker, int64_t timestamp);

/// Adds a frame whose `motion` maps points of the frame before into it, and gives the matrix that maps output points
/// into the delayed frame, the host's transform included. A null motion adds no frame. NADREL_ERROR_STATE before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_deshake(nad_Deshaker2* deshaker, nad_Mvec8Real* out,
                                                          const nad_Mvec8Real* motion);

/// The DeshakerFailure bits of the last frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_getFailureCode(const nad_Deshaker2* deshaker, uint32_t* failureCode);
/// The SuperStableMode, or -1 unless SuperStable is running.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_getMode(const nad_Deshaker2* deshaker, int32_t* mode);

/// Replaces the correction that the next deshake computes, once. NADREL_ERROR_PARAM, keeping any earlier one, unless it
/// is finite and invertible.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_setInternalStabilizationMvec8Real(nad_Deshaker2* deshaker,
                                                                                    const nad_Mvec8Real* correction);
/// The current correction, without the host's transform.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_getInternalStabilizationMvec8Real(const nad_Deshaker2* deshaker,
                                                                                    nad_Mvec8Real* correction);

}  // namespace nadrel
