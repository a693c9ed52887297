// The engine core: it has the detector measure each frame, has the smoother correct the frame `delay` frames back, and
// turns that correction into a warp grid.
//
// Use: construct, the setters of core_settings.h, init; per frame its settings and samples, addImage, stabilize, then
// render or the queries of core_queries.h; destruct. It has no lock. Render may overlap addImage and stabilize of the
// next frame if setRendererParams has given them different grids; everything else serves one thread at a time.
#pragma once

#include "engine/core/face_peg.h"
#include "engine/core/grid_geometry.h"
#include "engine/core/lens.h"
#include "engine/detector/motion_detector.h"
#include "render/grid/grid_renderer.h"
#include "runtime/container/ring.h"
#include "smoothing/deshaker.h"

namespace nadrel {

inline constexpr int32_t kMaxLensSlots = 5;
/// Frames.
inline constexpr int32_t kMaxDelay = 128;
/// Degrees.
inline constexpr double kDefaultViewAngle = 45.0;

/// Option bits of nad_MovieStab6_init.
enum CoreOption : uint32_t {
  kCoreSecondMatcher = 0x1,
  kCoreLeveling = 0x2,
  kCoreSeparateMatrices = 0x4,  ///< The grid only undistorts the input; a matrix from the queries stabilises it.
  kCoreBlurAlleviation = 0x8,
  kCoreBlurMeasurement = 0x10,
  kCoreOpenLoopZoom = 0x20,  ///< Cancels the changes of scale that the detector finds in the images.
};

/// Bits of the failure word, beside the smoother's DeshakerFailure bits.
enum CoreFailure : uint32_t {
  kCorePulledBack = 0x1,
  kCoreImageMotion = 0x8,  ///< The picture gave no measure of the frame's motion.
  kCoreSensorTiming = 0x20,
  kCoreSensorOverflow = 0x10000,  ///< Also stands for a failure code that could not be read.
};

struct nad_MovieStab6_LensSlot {
  LensCoefficients coefficients;
  int32_t coefficientCount;  ///< 0 for a lens without a model.
  nad_MovieStab6_Lens lens;
  int32_t viewAngleType;  ///< 0 across the width, 1 down the height, 2 along the diagonal.
  double viewAngle;       ///< Degrees.
  double focalLength;     ///< Pixels; 0 while unknown.
  bool viewAnglePending;  ///< The angle still includes the lens's distortion.
  int64_t rollingShutterSkew;
  int64_t imageTimestampOffset;

  bool hasModel() const { return coefficientCount > 0; }
};

struct nad_MovieStab6_FrameRecord {
  nad_Mvec8Real motion;  ///< From the frame before, in centred pixels.
  nad_Mvec8Real sat;     ///< The caller's own transform, in input pixels.
  int32_t cameraId;      ///< The lens slot; -1 for a frame that has not come yet.
  double preZoom;        ///< What the input was magnified by, over lens slot 0.
  double zoom;           ///< What the viewer is to see.
};

struct nad_MovieStab6 {
  nad_Heap2* heap;
  nad_Pel* pool;
  FrameSize input;
  FrameSize clip;
  FrameSize output;  ///< -1 stands for the clip's.
  nad_Rect validInputRect;
  Point2d croppingTarget;  ///< From the image centre; infinite unless given for this frame.
  Point2d center;
  int32_t engineMode;
  uint32_t options;
  int32_t accuracy;
  int32_t fixLevel;
  double correctionStrength;
  int32_t algorithm;  ///< Negative to let init choose.
  int32_t lensCount;
  int32_t currentSlot;
  int64_t lensSwitchCountdown;
  int64_t fixLevelCountdown;

  /// Record 0 is the coming frame. Stabilize ends by advancing, so the queries find everything one record further back.
  Ring<nad_MovieStab6_FrameRecord> frames;
  std::array<nad_MovieStab6_LensSlot, kMaxLensSlots> slots;
  nad_RvMotionDetector detector;
  nad_Deshaker2 smoother;
  nad_Renderer2 renderer;
  nad_Renderer2_Params ownGrid;
  nad_Renderer2_Params* writeGrid;  ///< Filled by stabilize.
  nad_Renderer2_Params* readGrid;   ///< Rendered along.
  FrameSize gridCell;
  FrameSize gridNodes;
  int32_t delay;
  int32_t sensorBuffering;  ///< Frames by which the samples, and so the measured motion, lag the images.
  int64_t imageTimestamp;
  FacePeg peg;
  double featureRectRatio;
  bool preZoomGiven;

  nad_Mvec8Real correction;        ///< The smoother's answer for the delayed frame, in centred pixels.
  nad_Mvec8Real outputToInput;     ///< The crop and scale alone.
  nad_Mvec8Real stabilization;     ///< Both: from output pixels to the delayed frame's distortion-free picture.
  Point2d gridCenter;              ///< With separate matrices.
  Ring<nad_Mvec8Real> alignments;  ///< With separate matrices: each frame's grid as a matrix, in step with `frames`.
  uint32_t failures;
  int64_t framesStabilized;
  int64_t framesRendered;
  bool initialized;
  bool externalZoom;  ///< The caller crops from the pre-zoom to the total zoom.
  bool cropZoom;
  bool passThrough;              ///< There is neither margin nor delay, so frames are left as they are.
  Ring<Point2d> previewCenters;  ///< In step with `frames`.
  double frameRate;

  bool has(CoreOption option) const { return (options & option) != 0; }
  nad_MovieStab6_LensSlot& currentLens() { return slots[currentSlot]; }
  /// The zoom that the warp itself brings a frame to.
  double warpZoomOf(const nad_MovieStab6_FrameRecord& frame) const { return externalZoom ? frame.preZoom : frame.zoom; }
  /// From the frame's output pixels to those of an output without zoom.
  nad_Mvec8Real outputZoomOf(const nad_MovieStab6_FrameRecord& frame) const {
    return zoomAbout(output.center(), 1 / warpZoomOf(frame));
  }
};

/// Heap bytes for the arguments of init, at any delay.
NAD_EXPORT uint32_t nad_MovieStab6_getBufferSize(int32_t width, int32_t height, int32_t engineMode, uint32_t options,
                                                 int32_t accuracy);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MovieStab6(nad_MovieStab6* core, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MovieStab6(nad_MovieStab6* core);
/// Back to the constructed state; the settings are lost.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_recycle(nad_MovieStab6* core);

/// `engineMode` is an EngineMode, `options` a set of CoreOption, `accuracy` 0 to 8; `format` is not used. The delay
/// includes the sensor buffering; NADREL_ERROR_UNSUPPORTED above 64, or with separate matrices above 128. May be called
/// again; after a failure only that, recycle and destruct are of use.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_init(nad_MovieStab6* core, int32_t inputWidth, int32_t inputHeight,
                                                        int32_t clipWidth, int32_t clipHeight, int32_t format,
                                                        int32_t engineMode, uint32_t options, int32_t delay,
                                                        int32_t accuracy);

// Per frame. NADREL_ERROR_STATE before init.

/// Measures the frame's motion and starts its failure word. Without an image the gyroscope alone is used.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_addImage(nad_MovieStab6* core, const nad_Image* image);
/// Fills the write grid for the delayed frame, once there is one, and moves on to the next frame. A failure stays on
/// this one.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_stabilize(nad_MovieStab6* core);
/// Clamps the read grid into the input, for good, and warps `source` along it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_render(nad_MovieStab6* core, nad_Image* destination,
                                                          const nad_Image* source);
/// The same for a caller who renders: clamps the read grid and hands it out.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getRendererParams(nad_MovieStab6* core, nad_Renderer2_Params** grid);

/// Both grids stay the caller's; null stands for the core's own.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_setRendererParams(nad_MovieStab6* core,
                                                                     nad_Renderer2_Params* writeGrid,
                                                                     nad_Renderer2_Params* readGrid);
/// The CoreFailure and DeshakerFailure bits of the latest frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MovieStab6_getFailureCode(const nad_MovieStab6* core, uint32_t* code);

/// Takes a point of the frame `frame` back into its distortion-free picture at the exposure centre.
NAD_NODISCARD nad_Result straightenPoint(nad_MovieStab6& core, int32_t frame, Point2d& point);

}  // namespace nadrel
