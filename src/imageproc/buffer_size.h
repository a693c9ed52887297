#pragma once

#include "runtime/base.h"

namespace nadrel {

/// The operations that nad_ImageProc2_getBufferSizeWithFormat can allow for. Rotation needs no heap.
enum nad_ImageProc2_OpMask : uint32_t {
  NADREL_IMAGEPROC2_OP_BOXBLUR = 1,
  NADREL_IMAGEPROC2_OP_CONVOLUTION = 2,
  NADREL_IMAGEPROC2_OP_FILTER3X3 = 4,
  NADREL_IMAGEPROC2_OP_GAUSSBLUR = 8,
  NADREL_IMAGEPROC2_OP_PGAUSSBLUR = 16,
  NADREL_IMAGEPROC2_OP_RESIZE = 64,  ///< Resize and area-average shrink.
};

/// Heap bytes that let the operations in `opMask` run one at a time on images of this size and format. Operations
/// whose own query rejects the size or the format count as needing nothing.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeWithFormat(int32_t width, int32_t height, uint32_t opMask,
                                                           int32_t format);

}  // namespace nadrel
