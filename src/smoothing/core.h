// What every smoothing algorithm shares: the frame history, the correction, and its confinement to the input.
//
// An algorithm works on three axes: x and y in pixels and roll in radians. On each of them
//  - the *motion* of a frame is the camera's movement since the frame before, as the corrected view sees it;
//  - the *drift* is how far the delayed frame's view would lie from that frame's centre if it were held still;
//  - the *result* of a filter is the view's movement. 0 holds it still, and the drift re-centres it.
#pragma once

#include "runtime/thread/lock.h"
#include "smoothing/blur_alleviator.h"
#include "smoothing/global_positioner.h"
#include "smoothing/rotation_util.h"

namespace nadrel {

struct nad_Pel;

enum SmootherAxis : size_t { kAxisX, kAxisY, kAxisRoll, kAxisCount };
inline constexpr std::array kSmootherAxes = {kAxisX, kAxisY, kAxisRoll};

template <typename T>
using PerAxis = std::array<T, kAxisCount>;

/// Bits of the failure code, which describes the last frame.
enum DeshakerFailure : uint32_t {
  kDeshakerConfined = 0x1,  ///< The correction left the valid input and was pulled back.
  kDeshakerHeld = 0x2,      ///< The camera was still, so the previous correction was kept.
  kDeshakerReset = 0x4,     ///< No correction fitted inside the input, so it is the identity.
};

/// The frame rate that the algorithms' tables are written for, and the default.
inline constexpr double kNominalFrameRate = 30.0;

struct nad_Deshaker2_FrameRecord {
  nad_Mvec8Real motion;
  nad_Mvec8Real noStabilization;  ///< The rotation that shows the frame as the camera saw it.
  nad_Mvec8Real sat;              ///< The host's own transform of the frame.
  Point2d frameCenter;            ///< Where a view without drift looks.
  Point2d previewFovCenter;       ///< Pixels from the top left of the input.
  PerAxis<double> axisMotion;
  Vector3 referenceVector;  ///< The direction of gravity.
  int64_t exposureTime;     ///< Nanoseconds.
  int64_t frameInterval;    ///< Nanoseconds.
  double frameRate;
  int64_t timestamp;  ///< Nanoseconds.
  double inverseZoom;
};

/// An algorithm's filter of one axis. `result` arrives as 0, or null in a pass that only records the frame. `offset` is
/// the result that would put the view where gravity says, and `flag` says whether that is known.
using nad_Deshaker2_AxisFunc = nad_Result (*)(void* context, double* result, int32_t flag, double motion, double drift,
                                              double offset);

/// Serves one thread at a time. A copy shares the rings' records but not their positions, so an algorithm may try a
/// frame out on one.
struct nad_Deshaker2_Common {
  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t inputWidth;
  int32_t inputHeight;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t window;                       ///< Frames of history kept beyond the newest.
  nad_Deshaker2_Polygon outputPolygon;  ///< At the delayed frame's zoom.
  double frameRate;
  int32_t delay;          ///< Written by the algorithm before init.
  double focalLength;     ///< Pixels; negative until it is set.
  int64_t exposureTime;   ///< Of the coming frame, in nanoseconds.
  int64_t frameInterval;  ///< Of the coming frame, in nanoseconds.
  double zoomRatio;       ///< Of the coming frame.
  uint32_t switching;  ///< While set, construct, init and destruct do nothing, so the history outlives its algorithm.

  nad_Mvec8Real correction;  ///< Maps output points into the delayed frame.
  nad_Mvec8Real correctionWithSat;
  nad_Deshaker2_Polygon inputPolygon;  ///< Of the delayed frame.
  GlobalPosition position;
  double rollResidual;  ///< The roll drift that the last result left.
  double rollAngle;     ///< The roll drift.
  uint32_t zoomChanged;
  uint32_t failureCode;           ///< DeshakerFailure bits.
  nad_Deshaker2_Rect inputRect;   ///< Of the delayed frame.
  nad_Deshaker2_Rect outputRect;  ///< At the delayed frame's zoom.
  nad_Deshaker2_Rect baseOutputRect;
  nad_Deshaker2_Polygon baseOutputPolygon;

  // Delay lines of delay + 1 entries: the head is written, and is read when it has come round again.
  Ring<nad_Deshaker2_Rect> inputRects;
  Ring<nad_Deshaker2_Polygon> inputPolygons;
  Ring<double> cropRatios;

  nad_Mvec8Real lockedCorrection;  ///< The correction that would hold the view still.
  uint32_t hasReferenceVector;
  nad_Deshaker2_GlobalPositioner positioner;
  uint32_t sideways;
  Ring<nad_Deshaker2_FrameRecord> frames;
  nad_Lock lock;       ///< Held while a frame is added.
  int64_t frameCount;  ///< Frames added since init.
  uint32_t alleviateBlur;
  uint32_t measureBlur;
  nad_BlurAlleviator blurAlleviator;
  double cropRatio;           ///< Of the delayed frame.
  double currentFocalLength;  ///< Of the lens in use.

  const nad_Deshaker2_FrameRecord& delayedFrame() const { return frames[delay]; }
  bool hasHistory() const { return frames.slots != nullptr; }
  bool usesBlurAlleviator() const { return alleviateBlur != 0 || measureBlur != 0; }
};

NAD_EXPORT uint32_t nad_Deshaker2_Common_getBufferSize(int32_t frames);
/// Reads `switching`, so the memory must be zeroed or hold a core.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_Common(nad_Deshaker2_Common* core, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_Common(nad_Deshaker2_Common* core);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_setPel(nad_Deshaker2_Common* core, nad_Pel* pool);
/// Starts an empty history of max(window, delay) + 2 frames. NADREL_ERROR_PARAM for a negative delay. May be called
/// again. An output polygon that is already there is kept; otherwise it is the output's rectangle.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_init(nad_Deshaker2_Common* core, int32_t inputWidth,
                                                              int32_t inputHeight, int32_t outputWidth,
                                                              int32_t outputHeight, int32_t window);

/// The blur parameters. While the alleviator is off, setting does nothing and getting gives zeros.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_setParameter(nad_Deshaker2_Common* core,
                                                                      const nad_Deshaker2_CommonParameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_getParameter(const nad_Deshaker2_Common* core,
                                                                      nad_Deshaker2_CommonParameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Deshaker2_Common_getDefaultParameters(nad_Deshaker2_CommonParameters* parameters);

/// Side data of the frame that addMvec8Real adds next. NADREL_ERROR_STATE before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addInputRect(nad_Deshaker2_Common* core,
                                                                      const nad_Deshaker2_Rect* rect);
/// NADREL_ERROR_PARAM for more than 34 vertices.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addInputPolygon(nad_Deshaker2_Common* core,
                                                                         const nad_Deshaker2_Polygon* polygon);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addCropRatio(nad_Deshaker2_Common* core, double cropRatio);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addReferenceVector(nad_Deshaker2_Common* core,
                                                                            const double gravity[3]);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addMvec8RealForSat(nad_Deshaker2_Common* core,
                                                                            const nad_Mvec8Real* sat);
/// Keeps only the matrix's rotation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addMvec8RealForNoStabilization(nad_Deshaker2_Common* core,
                                                                                        const nad_Mvec8Real* matrix);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addFrameCenter(nad_Deshaker2_Common* core, double x, double y);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addPreviewFovCenter(nad_Deshaker2_Common* core, double x,
                                                                             double y);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addTimestamp(nad_Deshaker2_Common* core, int64_t timestamp);

/// Adds a frame, which makes the next buffered one the delayed frame, and clears the failure code. A null motion, and
/// that of the first frame, repeats the motion before it. NADREL_ERROR_GENERAL for a singular matrix.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_addMvec8Real(nad_Deshaker2_Common* core,
                                                                      const nad_Mvec8Real* motion);

/// The record of `age` frames back; null before init.
NAD_EXPORT nad_Deshaker2_FrameRecord* nad_Deshaker2_Common_getFrameData(nad_Deshaker2_Common* core, uint32_t age);

/// Shows the newest frame to the blur alleviator and the filters, and turns the filters' results into the correction.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_deshake(nad_Deshaker2_Common* core,
                                                                 nad_Deshaker2_AxisFunc filterX, void* contextX,
                                                                 nad_Deshaker2_AxisFunc filterY, void* contextY,
                                                                 nad_Deshaker2_AxisFunc filterRoll, void* contextRoll);
/// The first half of deshake, for algorithms that look at a frame before they decide. The results are null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_deshakePreprocess(
    nad_Deshaker2_Common* core, nad_Deshaker2_AxisFunc filterX, void* contextX, nad_Deshaker2_AxisFunc filterY,
    void* contextY, nad_Deshaker2_AxisFunc filterRoll, void* contextRoll);
/// The second half. Writes nothing that a copy of the core shares.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_deshakeWithPreprocess(
    nad_Deshaker2_Common* core, nad_Deshaker2_AxisFunc filterX, void* contextX, nad_Deshaker2_AxisFunc filterY,
    void* contextY, nad_Deshaker2_AxisFunc filterRoll, void* contextRoll);

/// The stages of deshake. Until the first frame has become the delayed one, the x and y results are the drifts.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_runAxisFilters(
    nad_Deshaker2_Common* core, nad_Deshaker2_AxisFunc filterX, void* contextX, nad_Deshaker2_AxisFunc filterY,
    void* contextY, nad_Deshaker2_AxisFunc filterRoll, void* contextRoll, double* x, double* y, double* roll);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_feedBlurAlleviator(nad_Deshaker2_Common* core);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_updateCorrection(nad_Deshaker2_Common* core, double x,
                                                                          double y, double roll);

/// Takes back the frame's correction and output geometry from a copy made before the frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_forceNoMotion(nad_Deshaker2_Common* core,
                                                                       const nad_Deshaker2_Common* saved);
/// Ends a frame. There is nothing left to do by then.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_finalizeFrame(nad_Deshaker2_Common* core);

/// Moves `value` by `rate` of the way to `target`.
inline void approach(double& value, double target, double rate) { value += (target - value) * rate; }

/// The focal length of a lens that is not known, in pixels.
double defaultFocalLength(int32_t inputWidth, int32_t inputHeight);

/// Nanoseconds.
int64_t nominalFrameInterval(double frameRate);

/// The heap that a core of `window` frames takes, with the slack that every algorithm adds to it.
uint32_t algorithmBufferSize(int32_t window);

/// Zero-fills an algorithm, which begins with its `core` and has a `heap`, and constructs the core.
template <typename Algorithm>
NAD_NODISCARD nad_Result constructWithCore(Algorithm& algorithm, nad_Heap2* heap) {
  zeroFill(algorithm);
  algorithm.heap = heap;
  return nad_construct_Deshaker2_Common(&algorithm.core, heap);
}

/// Finalises the frame and hands out its correction.
NAD_NODISCARD nad_Result finishFrame(nad_Deshaker2_Common& core, nad_Mvec8Real* out);

/// Makes the next buffered frame the delayed one without adding a frame. Writes nothing that a copy of the core shares,
/// so several copies may look ahead at once, by up to `delay` frames; the newest frame's motion is then meaningless.
NAD_NODISCARD nad_Result lookAhead(nad_Deshaker2_Common& core);

/// Sets the blur switches, and starts the alleviator if they turn it on in a running core. A failure changes nothing.
NAD_NODISCARD nad_Result setBlurSwitches(nad_Deshaker2_Common& core, bool alleviate, bool measure);

/// A rotation's x, y and roll and back, at the core's focal length and orientation.
PerAxis<double> decomposeRotation(const nad_Deshaker2_Common& core, const nad_Mvec8Real& matrix);
nad_Mvec8Real composeRotation(const nad_Deshaker2_Common& core, const PerAxis<double>& axes);

}  // namespace nadrel
