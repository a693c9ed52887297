/*
 * Converts between two caller-owned image records by describing each as an nad_Image on the stack
 * and handing the pair to nad_Image_convert. Both entry points run the same template and differ
 * only in the record type and in the function that wraps it.
 */
#include "image/convert/record_conversion.h"

#include "image/convert/convert.h"
#include "image/descriptor/image_interface.h"

namespace nadrel {
namespace {

template <typename Record>
NAD_NODISCARD nad_Result convertRecord(nad_Result (*wrap)(nad_Image*, const Record*, int32_t),
                                       const Record* destination, const char* destinationFormat, const Record* source,
                                       const char* sourceFormat) {
  if (!destination || !destinationFormat || !source || !sourceFormat) return NADREL_ERROR_PARAM;
  // Compared here because each descriptor is built from one record alone; the null check above has
  // to come first.
  if (destination->width != source->width || destination->height != source->height) return NADREL_ERROR_PARAM;

  // Both records are wrapped before the conversion starts, so a failure on either side returns
  // while the destination's pixels are still untouched.
  nad_Image to = {};
  nad_Image from = {};
  NAD_TRY(wrap(&to, destination, nad_Image_getImageFormat(destinationFormat)));
  NAD_TRY(wrap(&from, source, nad_Image_getImageFormat(sourceFormat)));
  return nad_Image_convert(&to, &from);
}

}  // namespace

nad_Result nad_IF_convertImageDataEx(nadrel_ImageDataEx* destination, const char* destinationFormat,
                                     const nadrel_ImageDataEx* source, const char* sourceFormat) {
  return convertRecord(nad_IF_initImageEx, destination, destinationFormat, source, sourceFormat);
}

nad_Result nad_IF_convertImageData(nadrel_ImageData* destination, const char* destinationFormat,
                                   const nadrel_ImageData* source, const char* sourceFormat) {
  return convertRecord(nad_IF_initImage, destination, destinationFormat, source, sourceFormat);
}

}  // namespace nadrel
