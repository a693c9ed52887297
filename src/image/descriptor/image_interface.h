#pragma once

// The bridge between the public image records and nad_Image. Nothing here allocates, and a refusal
// (NADREL_ERROR_PARAM) leaves the image or record as it was.

#include <cstdint>

#include "image/descriptor/image.h"
#include "nadrel/image_data.h"

namespace nadrel {

/// nad_Image_getSize by format name: the bytes of the image or of one plane. 0 for an unknown name.
///@{
NAD_EXPORT int32_t nad_IF_getImageSize(int32_t width, int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageSizeY(int32_t width, int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageSizeU(int32_t width, int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageSizeV(int32_t width, int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageSizeUV(int32_t width, int32_t height, const char* formatName);
///@}

/// nad_Image_getSize by format name: the rows of one plane. 0 for an unknown name.
///@{
NAD_EXPORT int32_t nad_IF_getImageLines(int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageLinesY(int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageLinesU(int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageLinesV(int32_t height, const char* formatName);
NAD_EXPORT int32_t nad_IF_getImageLinesUV(int32_t height, const char* formatName);
///@}

/// Makes `image` wrap the record's planes. Each plane of the format needs at least its minimum pitch and, unless the
/// record is empty, an address; for 16-bit, 32-bit and float samples both must be multiples of the sample size. A
/// record of width 0 or format "NONE" gives an owned image of 0 x 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_initImageEx(nad_Image* image, const nadrel_ImageDataEx* record,
                                                       int32_t format);

/// As nad_IF_initImageEx, at the minimum pitches.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_initImage(nad_Image* image, const nadrel_ImageData* record, int32_t format);

/// As nad_IF_initImageEx, but an empty record is refused.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_Image_import(nad_Image* image, const nadrel_ImagePlaneData* record,
                                                        int32_t format);

/// Describes `image`, which must pass the checks of nad_IF_initImageEx. Absent planes are null with pitch 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_initImageDataEx(nadrel_ImageDataEx* record, const nad_Image* image);

/// As nad_IF_initImageDataEx; the pitches are neither checked nor reported.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_initImageData(nadrel_ImageData* record, const nad_Image* image);

/// As nad_IF_initImageDataEx, but an empty image or an unknown format is refused.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_Image_export(nadrel_ImagePlaneData* record, const nad_Image* image);

/// Describes an image laid out in `buffer` without padding. An unknown name gives a record without planes.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_initializeImageDataExByBuffer(nadrel_ImageDataEx* record, void* buffer,
                                                                         int32_t bufferSize, int32_t width,
                                                                         int32_t height, const char* formatName);
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_initializeImageDataByBuffer(nadrel_ImageData* record, void* buffer,
                                                                       int32_t bufferSize, int32_t width,
                                                                       int32_t height, const char* formatName);
///@}

/// 0 for a null record, and for an 8-bit planar or semi-planar 4:2:2 or 4:2:0 image of odd width whose pitches cannot
/// hold the width rounded up to even; otherwise 1.
NAD_EXPORT int32_t nad_IF_isAvailableImageEx(const nadrel_ImageDataEx* record, int32_t format);

/// Always 1: a record without pitches has the minimum ones.
NAD_EXPORT int32_t nad_IF_isAvailableImage(const nadrel_ImageData* record, int32_t format);

/// The resolution class of a size: 0 (7680 x 4320) to 22 (128 x 96) for the largest class whose pixel count it reaches,
/// 23 below all classes and 24 above them.
NAD_EXPORT int32_t nad_IF_getDisplayMode(int32_t width, int32_t height);

/// The pixel count of a resolution class; 0 outside 0 to 22.
NAD_EXPORT int32_t nad_IF_getPixelSize(int32_t displayMode);

}  // namespace nadrel
