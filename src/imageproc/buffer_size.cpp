#include "imageproc/buffer_size.h"

#include "imageproc/box_blur.h"
#include "imageproc/filter3x3/filter3x3.h"
#include "imageproc/gauss_blur.h"
#include "imageproc/gaussian7x7.h"
#include "imageproc/heap_need.h"
#include "imageproc/resize.h"
#include "imageproc/shrink.h"

namespace nadrel {

namespace {

/// Whether the operation of this size query takes `format` at all. The queries refuse a format at every size.
template <typename Query>
bool takesFormat(Query query, int32_t format) {
  return isPossibleNeed(static_cast<uint32_t>(query(1, 1, format)));
}

}  // namespace

uint32_t nad_ImageProc2_getBufferSizeWithFormat(int32_t width, int32_t height, uint32_t opMask, int32_t format) {
  bool isTooLarge = false;
  const auto need = [&](nad_ImageProc2_OpMask operation, auto query) -> uint32_t {
    if (!(opMask & operation)) return 0;
    const auto bytes = static_cast<uint32_t>(query(width, height, format));
    if (isPossibleNeed(bytes)) return bytes;
    // An operation that takes neither the format nor an empty image adds nothing; one that would take this image
    // needs more than a heap can hold.
    isTooLarge = isTooLarge || (width >= 1 && height >= 1 && takesFormat(query, format));
    return 0;
  };
  const uint32_t largest = largestNeed({
      need(NADREL_IMAGEPROC2_OP_BOXBLUR, nad_ImageProc2_getBufferSizeWithFormatForBoxBlur),
      need(NADREL_IMAGEPROC2_OP_CONVOLUTION, nad_ImageProc2_getBufferSizeWithFormatForConvolution),
      need(NADREL_IMAGEPROC2_OP_FILTER3X3, nad_ImageProc2_getBufferSizeWithFormatForFilter3x3),
      need(NADREL_IMAGEPROC2_OP_GAUSSBLUR, nad_ImageProc2_getBufferSizeWithFormatForGaussBlur),
      need(NADREL_IMAGEPROC2_OP_PGAUSSBLUR, nad_ImageProc2_getBufferSizeWithFormatForPgaussBlur),
      need(NADREL_IMAGEPROC2_OP_RESIZE, nad_ImageProc2_getBufferSizeWithFormatForResizeImage),
      need(NADREL_IMAGEPROC2_OP_RESIZE, nad_ImageProc2_getBufferSizeWithFormatForAverageShrink),
  });
  return isTooLarge ? kInvalidBufferSize : sumOfNeeds({kHeapMargin, largest});
}

}  // namespace nadrel
