#include "imageproc/buffer_size.h"

#include "imageproc/box_blur.h"
#include "imageproc/filter3x3/filter3x3.h"
#include "imageproc/gauss_blur.h"
#include "imageproc/gaussian7x7.h"
#include "imageproc/heap_need.h"
#include "imageproc/resize.h"
#include "imageproc/shrink.h"

namespace nadrel {

uint32_t nad_ImageProc2_getBufferSizeWithFormat(int32_t width, int32_t height, uint32_t opMask, int32_t format) {
  const auto need = [&](nad_ImageProc2_OpMask operation, auto query) -> uint32_t {
    return opMask & operation ? query(width, height, format) : 0;
  };
  return kHeapMargin + largestNeed({
                           need(NADREL_IMAGEPROC2_OP_BOXBLUR, nad_ImageProc2_getBufferSizeWithFormatForBoxBlur),
                           need(NADREL_IMAGEPROC2_OP_CONVOLUTION, nad_ImageProc2_getBufferSizeWithFormatForConvolution),
                           need(NADREL_IMAGEPROC2_OP_FILTER3X3, nad_ImageProc2_getBufferSizeWithFormatForFilter3x3),
                           need(NADREL_IMAGEPROC2_OP_GAUSSBLUR, nad_ImageProc2_getBufferSizeWithFormatForGaussBlur),
                           need(NADREL_IMAGEPROC2_OP_PGAUSSBLUR, nad_ImageProc2_getBufferSizeWithFormatForPgaussBlur),
                           need(NADREL_IMAGEPROC2_OP_RESIZE, nad_ImageProc2_getBufferSizeWithFormatForResizeImage),
                           need(NADREL_IMAGEPROC2_OP_RESIZE, nad_ImageProc2_getBufferSizeWithFormatForAverageShrink),
                       });
}

}  // namespace nadrel
