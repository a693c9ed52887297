/*
 * Keeps a frame in host memory and, on request, in an Android graphic buffer too, behind one
 * library handle. Without that buffer the handle describes the host's pixels directly and there is
 * nothing to transfer.
 */
#include "picture.h"

#include <algorithm>
#include <stdexcept>

using android::GraphicBuffer;

Picture::Picture(int width, int height, bool inGraphicBuffer) : pixels(width, height) {
  if (inGraphicBuffer) {
    constexpr uint32_t kUsage = GraphicBuffer::USAGE_SW_READ_OFTEN | GraphicBuffer::USAGE_SW_WRITE_OFTEN |
                                GraphicBuffer::USAGE_HW_TEXTURE | GraphicBuffer::USAGE_HW_RENDER;
    buffer_ = new GraphicBuffer(width, height, HAL_PIXEL_FORMAT_YCBCR_420_888, 1, kUsage);
    handle_.reset(NadrelVideoStabilizer_createBufHandle(buffer_, nullptr));
  } else {
    // Both strides equal the width: a chroma row holds half as many pairs, of two bytes each.
    const nadrel_ImageDataEx image{width, height, {pixels.luma(), pixels.chroma()}, {width, width}};
    handle_.reset(NadrelVideoStabilizer_createBufHandle(&image, nullptr));
  }
}

// The usage also sets the direction: USAGE_SW_WRITE_OFTEN copies into the buffer, anything else
// out of it.
void Picture::transfer(uint32_t usage) {
  if (!buffer_.get()) return;
  android_ycbcr planes;
  if (buffer_->lockYCbCr(usage, &planes) != android::NO_ERROR) throw std::runtime_error("cannot lock a graphic buffer");

  const auto copyPlane = [&](uint8_t* own, void* locked, size_t stride, int rows) {
    // The buffer's rows may be padded, so its side advances by the stride and the host's by the
    // width.
    for (int y = 0; y < rows; ++y, own += pixels.width) {
      uint8_t* row = static_cast<uint8_t*>(locked) + y * stride;
      usage == GraphicBuffer::USAGE_SW_WRITE_OFTEN ? std::copy_n(own, pixels.width, row)
                                                   : std::copy_n(row, pixels.width, own);
    }
  };
  copyPlane(pixels.luma(), planes.y, planes.ystride, pixels.height);
  copyPlane(pixels.chroma(), planes.cb, planes.cstride, pixels.height / 2);
  buffer_->unlock();
}
