#pragma once

#include <cstddef>

/// The 8-bit 4:2:0 pixel formats that the stand-in can allocate.
enum {
  HAL_PIXEL_FORMAT_YCRCB_420_SP = 17,   ///< Interleaved chroma, Cr first (NV21).
  HAL_PIXEL_FORMAT_YCBCR_420_888 = 35,  ///< Any layout; the stand-in allocates interleaved chroma, Cb first (NV12).
  HAL_PIXEL_FORMAT_YV12 = 0x32315659,   ///< Planar, the Cr plane lying before the Cb plane.
};

/// The planes of a locked buffer. Distances are in bytes.
struct android_ycbcr {
  void* y;
  void* cb;
  void* cr;
  size_t ystride;
  size_t cstride;
  size_t chroma_step;  ///< From one Cb or Cr sample to the next: 1 when planar, 2 when interleaved.
};
