// The multi-frame renderer.
#pragma once

#include "mvdetect/detector/detector.h"
#include "render/grid/grid_wrapper.h"
#include "render/multiframe/channel.h"
#include "render/multiframe/super_resolution.h"
#include "render/resample/frame_planes.h"

namespace nadrel {

/// Any other motion model than this one is a translation.
inline constexpr int32_t kFineMotionAffine = 1;

/// Renders 4:2:0 frames along a grid, with less noise and more detail than one frame holds. It measures the motion of
/// the last few frames, lays them over the current one and averages them where they agree. The luma then goes either
/// through the super-resolution stage, or straight to the resampler and a sharpening pass.
///
/// Use: construct, the setters and the fields marked "Option", init, the frames in order, destruct. Serves one caller
/// at a time and must not be moved once initialised. Arrays of three are indexed by PlaneIndex.
struct nad_FineRenderer {
  static constexpr int32_t kMaxFrames = 17;

  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t inputWidth;
  int32_t inputHeight;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t format;  ///< "NONE" unless init has succeeded.
  std::array<uint32_t, kPlaneCount> algorithms;
  double uvLocationX;
  double uvLocationY;
  FrameLayout layout;
  int32_t motionModel;  ///< Option, read by init. kFineMotionAffine by default.
  std::array<nad_FineRenderer_Channel, kPlaneCount> channels;
  nad_FineRenderer_Interpolator lumaInterpolator;  ///< For the luma at double resolution.
  nad_FineRenderer_Interpolator maximumInterpolator;
  nad_FineRenderer_Interpolator minimumInterpolator;
  nad_FineRenderer_SR superResolution;
  nad_Renderer2_GridWrapper doubledGrid;       ///< The caller's grid, addressing the luma at double resolution.
  nad_Image sourceLuma;                        ///< A view.
  std::array<nad_Image, kPlaneCount> targets;  ///< Views of the destination, or chroma to be merged into it.
  nad_Rect workRect;                           ///< What the last frame read of the input. Its edges are even.
  nad_Rect previousWorkRect;                   ///< The same for the frame before; the last one's at the first frame.
  int32_t isSuperResolutionOff;                ///< Option. 16-bit frames never take that stage.
  int32_t detectorImageCount;
  nad_MvecDetectMulti2 detector;
  nad_Image detectorLuma;        ///< The upper bytes of 16-bit luma.
  int32_t reliability;           ///< Of the last frame's motion.
  int32_t reliabilityThreshold;  ///< Option: frames are fused only while the reliability is above it. 40 by default.
  /// Entry k: from the frame k + 1 steps back to its successor.
  std::array<nad_Mvec8Real, kMaxFrames - 1> motionHistory;
  nad_Image maximumImage;  ///< With the next, the luma's local extremes as the output sees them.
  nad_Image minimumImage;
  int32_t frameCount;
  /// Option: after super-resolution, receives a copy of the destination whose luma is the plain sharpened enlargement.
  nad_Image* extraOutput;
  int32_t normalizesContrast;  ///< Option: see nad_FineRenderer_normalizeContrast.
  int32_t isRenderOnly;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_FineRenderer(nad_FineRenderer* renderer, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_FineRenderer(nad_FineRenderer* renderer);
/// With null, the default, everything runs on the calling thread. The output does not depend on it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_setPel(nad_FineRenderer* renderer, nad_Pel* pool);

/// Each a nad_FineRenderer_Interpolator_Algorithm; Lanczos by default. Read by init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_setInterpolationAlgorithm(nad_FineRenderer* renderer,
                                                                               uint32_t luma, uint32_t chroma);
/// Where chroma samples lie, in chroma pixels; (0, 0.5) by default. Read by init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_setUVLocation(nad_FineRenderer* renderer, double x, double y);

/// Starts an empty history, with which up to `frameCount` frames are fused; may be called again.
/// NADREL_ERROR_UNSUPPORTED unless the format is 8-bit 4:2:0 or YUV10B420_SEMIPLANAR; NADREL_ERROR_PARAM for a side
/// that is odd or below 2, or a count outside 1 to kMaxFrames.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_init(nad_FineRenderer* renderer, int32_t inputWidth,
                                                          int32_t inputHeight, int32_t outputWidth,
                                                          int32_t outputHeight, int32_t format, int32_t frameCount);

/// As init, for a renderer that only resamples each frame on its own. If it normalises the contrast, it does so in the
/// source's own pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_initForRendering(nad_FineRenderer* renderer, int32_t inputWidth,
                                                                      int32_t inputHeight, int32_t outputWidth,
                                                                      int32_t outputHeight, int32_t format);

/// Renders the next frame. Cells that leave the input are skipped, as by nad_Renderer3_processWithGrid.
/// NADREL_ERROR_PARAM unless both images have the sizes and the plane layout given to init and the grid reads some of
/// the input; NADREL_ERROR_STATE unless init has succeeded.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_processWithGrid(nad_FineRenderer* renderer, nad_Image* dst,
                                                                     const nad_Image* src,
                                                                     const nad_Renderer2_Grid* grid);
/// Scales `rect`, in 1/128 input pixel, onto all of `dst`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_processWithRect(nad_FineRenderer* renderer, nad_Image* dst,
                                                                     const nad_Image* src, const nad_Rect* rect);
/// Scales the middle 1 / `zoom` of the input onto all of `dst`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_processWithZoomRatio(nad_FineRenderer* renderer, nad_Image* dst,
                                                                          const nad_Image* src, double zoom);

}  // namespace nadrel
