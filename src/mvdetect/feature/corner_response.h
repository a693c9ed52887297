#pragma once

#include <cstdint>

#include "image/descriptor/image.h"
#include "image/descriptor/rect.h"

namespace nadrel {

/// Initialises `responses` as a zeroed INT32 image with one entry for every `step` pixels of `image` each way.
NAD_NODISCARD nad_Result initResponseImage(nad_Image& responses, const nad_Image& image, int32_t step);

/// The entries of a response image whose pixel lies at least `margin` pixels inside `rect`, and a step more at
/// the right and the bottom.
nad_Rect responseEntriesInside(const nad_Rect& rect, int32_t margin, int32_t step);

/// Computes the corner response of `entries`: the determinant of the gradient matrix over a square `window` of 3 or 4
/// pixels less a sixteenth of its squared trace, not below 0. Entries too near the border for a window are left alone.
void computeCornerResponses(nad_Image& responses, const nad_Image& image, const nad_Rect& entries, int32_t step,
                            int32_t window);

/// Initialises `responses` and computes it wherever a block of side `blockSize` fits the UINT8 `image`.
/// NADREL_ERROR_PARAM unless `window` is 4, `blockSize` at least 2 and `step` at least 1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_calcFeatImage(nad_Image* responses, const nad_Image* image, int32_t step,
                                                      int32_t blockSize, int32_t window);

/// Heap bytes that the response image of an image of that size can take at most, whatever `maxCount` is.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_getFeatImageSize(int32_t width, int32_t height, int32_t maxCount);

}  // namespace nadrel
