#pragma once

#include <array>

#include "runtime/container/ring.h"
#include "smoothing/parameters.h"

namespace nadrel {

/// A smeared frame looks worse held still than moving. This keeps the view moving at least as fast as a frame's blur
/// streak, and recommends an exposure time that would have avoided the blur.
struct nad_BlurAlleviator {
  static constexpr int32_t kMaxDelay = 64;

  struct Sample {
    double x;
    double y;
    double roll;
    int64_t exposureTime;
    double frameRate;
  };

  struct Blur {
    uint32_t exceedsTolerance;
    double length;  ///< Pixels.
    double directionX;
    double directionY;
  };

  nad_Heap2* heap;
  double frameRate;
  int64_t exposureTime;  ///< Nanoseconds.
  uint32_t rotation;     ///< Quarter turns of the device.
  Sample current;
  Sample previous;
  int64_t sampleCount;
  int32_t delay;
  int32_t enabled;
  double zoomRatio;
  std::array<Blur, kMaxDelay + 1> blurs;  ///< A ring of delay + 1 frames.
  uint32_t writeIndex;
  uint32_t readIndex;
  nad_Deshaker2_CommonParameters parameters;
  Ring<int64_t> exposureLimits;  ///< Nanoseconds.
};

inline constexpr nad_Deshaker2_CommonParameters kDefaultBlurParameters = {4.0, 4.0, 0.5, 1.0};

NAD_EXPORT uint32_t nad_BlurAlleviator_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_BlurAlleviator(nad_BlurAlleviator* alleviator, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_BlurAlleviator(nad_BlurAlleviator* alleviator);

/// NADREL_ERROR_UNSUPPORTED above 64 frames, NADREL_ERROR_PARAM below 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_setDelayNum(nad_BlurAlleviator* alleviator, int32_t delay);
/// These four describe the frame that addMotionData gets next.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_setFrameRate(nad_BlurAlleviator* alleviator, double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_setExposureTime(nad_BlurAlleviator* alleviator,
                                                                       int64_t nanoseconds);
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_setRotation(nad_BlurAlleviator* alleviator,
                                                                   uint32_t quarterTurns);
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_setZoomRatio(nad_BlurAlleviator* alleviator, double zoomRatio);

/// Starts a new history. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_init(nad_BlurAlleviator* alleviator);
/// A disabled alleviator still measures, but never pushes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_enable(nad_BlurAlleviator* alleviator, uint32_t enabled);

/// Takes the newest frame's motion, in pixels and radians. NADREL_ERROR_STATE before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_addMotionData(nad_BlurAlleviator* alleviator, double x, double y,
                                                                     double roll);
/// Pushes the view's movement along the blur of the oldest frame not yet processed, unless disabled. `roll` is left
/// as it is.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_process(nad_BlurAlleviator* alleviator, double* x, double* y,
                                                               double* roll);

/// The longest exposure that would have kept the last 30 frames sharp; 2^60 before the first frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_getRecommendedExposureTime(const nad_BlurAlleviator* alleviator,
                                                                                  int64_t* nanoseconds);

/// The training interface. No model is trained on the device: these do nothing and succeed.
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_addFile(nad_BlurAlleviator* alleviator);
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_learn(nad_BlurAlleviator* alleviator);
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_crossValidation(nad_BlurAlleviator* alleviator);
NAD_EXPORT NAD_NODISCARD nad_Result nad_BlurAlleviator_gridSearch(nad_BlurAlleviator* alleviator);

}  // namespace nadrel
