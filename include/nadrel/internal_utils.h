/// \file
/// Stand-alone helpers for debugging tools. A function that returns a code answers NADREL_ERROR_PARAM for a null
/// pointer and for a format outside 1 to 90.
#pragma once

#include <cstdint>

#include "nadrel/export.h"
#include "nadrel/image_data.h"
#include "nadrel/movie_stabilizer_types.h"
#include "nadrel/result.h"

/// The helpers' version text, "Nadrel Internal Utils Ver.1.2.5 2022/01/17".
NAD_EXPORT const char* NadrelUtils_internal_getVersion();

/// Read or write an image's planes back to back, row padding included, without a header. NADREL_ERROR_GENERAL for a
/// file that cannot be opened, is too short or cannot be written in full. With h the height, the planes must hold:
///
///   8-bit semi-planar 4:2:2        h x pitch[0] bytes each
///   8-bit semi-planar 4:2:0        h x pitch[0] and h x pitch[1] / 2
///   10-bit semi-planar 4:2:0       2 x h x pitch[0] and h x pitch[1]: here a pitch counts samples
///   unpacked 10- or 12-bit Bayer   2 x h x pitch[0], likewise
///
/// Nothing is transferred for any other format.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_readImageDataEx(const nadrel_ImageDataEx* image,
                                                                         const char* path, int32_t format);
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_writeImageDataEx(const nadrel_ImageDataEx* image,
                                                                          const char* path, int32_t format);
///@}

/// The name of a format from 1 to 89; "NONE" for any other value.
NAD_EXPORT const char* NadrelUtils_internal_getImageFormatStr(int32_t format);

/// Zeroes an outline three bytes wide for each of `count` rectangles (at least 1) in the first plane, whatever its
/// format, clipped to the height and the pitch. The right side lies just outside the rectangle.
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_drawRectEx(const nadrel_ImageDataEx* image,
                                                                    const nadrel_MovieStabilizer_Rect* rects,
                                                                    int32_t count, int32_t format);

/// Read a system property; one that is not set gives 0 or an empty text. The text needs room for PROP_VALUE_MAX bytes.
/// NADREL_ERROR_NOT_FOUND on a system without properties.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_getPropertyInt32(const char* name, int32_t* value);
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_getPropertyInt64(const char* name, int64_t* value);
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_getPropertyFloat(const char* name, float* value);
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_getPropertyDouble(const char* name, double* value);
NAD_EXPORT NAD_NODISCARD nad_Result NadrelUtils_internal_getPropertyStr(const char* name, char* value);
///@}
