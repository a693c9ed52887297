// The super-resolution stage's sharpening and its parts. Both images are UINT8 and of one size, and the stage only
// lends its heap.
#pragma once

#include "render/multiframe/super_resolution.h"

namespace nadrel {

/// The extreme of the 13 samples within two steps of each pixel; the outer 2 pixels are copied. Not in place.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_maxDiamond(const nad_FineRenderer_SR* stage, nad_Image* dst,
                                                                   const nad_Image* src);
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_minDiamond(const nad_FineRenderer_SR* stage, nad_Image* dst,
                                                                   const nad_Image* src);
///@}

/// A separable blur of 9 taps that leaves the outer 4 pixels of `dst` alone. May work in place.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_blur9(const nad_FineRenderer_SR* stage, nad_Image* dst,
                                                              const nad_Image* src);

/// Adds a quarter of each pixel's difference from the blur, but never beyond the extremes of its diamond, so edges get
/// no halo. Leaves the outermost pixels of `dst` alone. May work in place.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_SR_unsharpMask(const nad_FineRenderer_SR* stage, nad_Image* dst,
                                                                    const nad_Image* src);

}  // namespace nadrel
