// The stages that the multi-frame renderer runs on a frame. Work images have the size of the renderer's work rectangle,
// or half of it for chroma, and hold samples of its format.
#pragma once

#include "render/multiframe/fine_renderer.h"

namespace nadrel {

/// Measures how `src` moved, and tells the channels and the super-resolution stage.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_estimateMotionItem(nad_FineRenderer* renderer,
                                                                        const nad_Image* src);

/// Whether the last frame's motion was measured well enough to be used.
inline bool hasReliableMotion(const nad_FineRenderer& renderer) {
  return renderer.reliability > renderer.reliabilityThreshold;
}

/// Copies the chroma of `src` into the chroma channels' input images.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_copyPlanesItem(nad_FineRenderer* renderer, const nad_Image* src);
/// Interleaves the chroma targets into a semi-planar `dst`. A planar one has them already.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_mergeChromaItem(const nad_FineRenderer* renderer, nad_Image* dst);

/// What nad_FineRenderer_Channel_getAlignedImage gives.
struct AlignedFrames {
  nad_Image* images;
  int32_t* isValid;
};

/// Averages the frames that are valid in all three channels into three work images. Each block of 2 x 2 pixels counts
/// the less the more it differs from the current frame, so that what moved leaves no ghost. `aligned` has one entry per
/// plane. NADREL_ERROR_PARAM unless the current frame is valid.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_fuseFrames(const nad_FineRenderer* renderer,
                                                                const AlignedFrames* aligned, nad_Image* luma,
                                                                nad_Image* firstChroma, nad_Image* secondChroma);

/// Brings the luma to a mean of 128 and a standard deviation of 48, in levels of 8 bits. A flat image stays as it is.
NAD_EXPORT void nad_FineRenderer_normalizeContrast(const nad_FineRenderer* renderer, nad_Image* luma);

/// Draws the extremes within 3 pixels of the work image `luma` along `grid`, into the maximum or the minimum image.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_dilateLumaItem(nad_FineRenderer* renderer, const nad_Image* luma,
                                                                    const nad_Renderer2_Grid* grid);
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_erodeLumaItem(nad_FineRenderer* renderer, const nad_Image* luma,
                                                                   const nad_Renderer2_Grid* grid);
///@}

/// Pulls each sample of the luma target toward the nearer of the maximum and the minimum image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_sharpenLumaItem(const nad_FineRenderer* renderer);
/// One of its bands of rows. NADREL_ERROR_PARAM for a band that does not exist. `item` is not read.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_sharpenBandItem(const nad_FineRenderer* renderer, int32_t band,
                                                                     const nad_PelWorkItem* item);

/// The records of the renderer's task descriptors, and their entries. Each worker entry runs its single-call entry once
/// on the record (the sharpening's band entry, once for each claimed band); the renderer's own passes call the stages
/// directly.
///@{
struct FineImageTask {
  nad_FineRenderer* renderer;
  nad_Image* image;  ///< The source, the fused luma or the destination, by task.
};

struct FineMotionTask {
  nad_FineRenderer* renderer;
  const nad_Image* source;
  const nad_Rect* workRect;
};

struct FineAlignTask {
  nad_FineRenderer* renderer;
  nad_FineRenderer_Channel* channel;
  nad_Rect workRect;
};

struct FineResamplingTask {
  nad_FineRenderer* renderer;
  nad_FineRenderer_Channel* channel;
  const nad_FineRenderer_Interpolator* interpolator;  ///< Null for the channel's own.
  const nad_Image* source;
  nad_Image* destination;
  const nad_Renderer2_Grid* grid;
};

struct FineSuperResolutionTask {
  nad_FineRenderer* renderer;
  nad_Image* doubled;
  const nad_Image* luma;
};

/// nad_FineRenderer_Channel_align over the task's work rectangle.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_alignChannelItem(FineAlignTask* task, const nad_PelWorkItem* item);
/// Resamples the source along the grid from the work rectangle's corner, at double resolution for the renderer's
/// doubled grid.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_interpolateLumaItem(FineResamplingTask* task,
                                                                         const nad_PelWorkItem* item);
/// The same for a chroma plane, with the channel's own interpolator.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_interpolateChromaItem(FineResamplingTask* task,
                                                                           const nad_PelWorkItem* item);

NAD_EXPORT PelWorkerFunction nad_FineRenderer_copyInputWorker;          ///< On the renderer itself.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_estimateMotionWorker;     ///< On a FineMotionTask.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_copyPlanesWorker;         ///< On a FineImageTask of the source.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_alignChannelWorker;       ///< On a FineAlignTask.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_normalizeContrastWorker;  ///< On a FineImageTask of the fused luma.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_superResolveWorker;       ///< On a FineSuperResolutionTask.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_interpolateLumaWorker;    ///< On a FineResamplingTask.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_interpolateChromaWorker;  ///< On a FineResamplingTask.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_dilateLumaWorker;         ///< On a FineResamplingTask.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_erodeLumaWorker;          ///< On a FineResamplingTask.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_sharpenLumaWorker;        ///< On the renderer itself.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_sharpenBandWorker;        ///< On the renderer, once for each band.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_mergeChromaWorker;        ///< On a FineImageTask of the destination.
///@}

}  // namespace nadrel
