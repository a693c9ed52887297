// The image dumps' files: the planes back to back, without a header or row padding.
#pragma once

#include "nadrel/export.h"
#include "nadrel/image_data.h"
#include "nadrel/result.h"

/// Writes an image in one of the host API's formats; the file stays empty for any other. -1 if it cannot be opened or
/// written in full.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result write_ImageDataEx(const nadrel_ImageDataEx* image, const char* path,
                                                              int32_t format);

/// Reads such a file into planes without row padding, whatever their pitches say. Reads nothing for a format that is
/// not 8-bit YUV. -1 if it cannot be opened or is too short.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result read_ImageDataEx(const nadrel_ImageDataEx* image, const char* path,
                                                             int32_t format);
