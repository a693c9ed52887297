#pragma once

#include "nadrel/image_data.h"
#include "runtime/base.h"

namespace nadrel {

/// nad_Image_convert between two records of the same size, whose formats are given by name. Nothing is allocated.
/// NADREL_ERROR_PARAM, before any pixel is written, for a null argument, unequal sizes, or a record that
/// nad_IF_initImageEx refuses; NADREL_ERROR_UNSUPPORTED for an unknown name.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_convertImageDataEx(nadrel_ImageDataEx* destination,
                                                              const char* destinationFormat,
                                                              const nadrel_ImageDataEx* source,
                                                              const char* sourceFormat);

/// The same at the minimum pitches.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_convertImageData(nadrel_ImageData* destination,
                                                            const char* destinationFormat,
                                                            const nadrel_ImageData* source, const char* sourceFormat);

}  // namespace nadrel
