#pragma once

#include "render/resample/interpolator.h"

namespace nadrel {

/// Doubles the resolution of 8-bit luma frames. Each is sharpened and enlarged, and the enlargement is then nudged by a
/// field of sub-pixel displacements that is refined from frame to frame. Serves one caller at a time.
struct nad_FineRenderer_SR {
  nad_Heap2* heap;
  nad_Pel* pool;
  nad_FineRenderer_Interpolator interpolator;
  nad_Mvec8Real motion;     ///< From the current frame to the previous one.
  nad_Image displacements;  ///< INT16: an x and a y estimate per source pixel, 0 to 256, where 128 says nothing.
  nad_Image doubled;        ///< The last frame, sharpened and enlarged.
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_FineRenderer_SR(nad_FineRenderer_SR* stage, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_FineRenderer_SR(nad_FineRenderer_SR* stage);
/// Only the enlargement is spread over the pool.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_setPel(nad_FineRenderer_SR* stage, nad_Pel* pool);

/// Prepares for frames up to this size and forgets all estimates. NADREL_ERROR_UNSUPPORTED unless the format is UINT8,
/// NADREL_ERROR_PARAM for a side that is negative or 2^24 and more.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_init(nad_FineRenderer_SR* stage, int32_t width, int32_t height,
                                                             int32_t sampleFormat);

/// Where each pixel of the next frame lay in the one before it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_setMvec8Real(nad_FineRenderer_SR* stage,
                                                                     const nad_Mvec8Real* motion);

/// Renders `src` into `dst` of twice its size. The outer 8 pixels of `dst` are only sharpened, so the caller fills them
/// first. NADREL_ERROR_PARAM for other sizes or a source larger than init's, NADREL_ERROR_STATE before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_process(nad_FineRenderer_SR* stage, nad_Image* dst,
                                                                const nad_Image* src);

/// Sharpens the last frame's plain enlargement, anew with every call, and lends it out until the next frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_getUnsharpMaskResult(nad_FineRenderer_SR* stage,
                                                                             nad_Image** image);

/// Gives `dst` twice the size of `src`, and each UINT8 pixel of it four times.
NAD_NODISCARD nad_Result doublePixels(nad_Image& dst, const nad_Image& src);

}  // namespace nadrel
