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

}  // namespace nadrel
