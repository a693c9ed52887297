#pragma once

#include <ui/GraphicBuffer.h>

#include "support/test_image.h"

namespace nadrel {

using GraphicBufferPointer = android::sp<android::GraphicBuffer>;

inline constexpr uint32_t kCpuUsage =
    android::GraphicBuffer::USAGE_SW_READ_OFTEN | android::GraphicBuffer::USAGE_SW_WRITE_OFTEN;
inline constexpr uint32_t kGpuUsage =
    android::GraphicBuffer::USAGE_HW_TEXTURE | android::GraphicBuffer::USAGE_HW_RENDER;

/// A zeroed buffer laid out like one of the three 8-bit 4:2:0 image formats. Without kCpuUsage it cannot be locked,
/// and without kGpuUsage it has no EGLImage.
inline GraphicBufferPointer makeGraphicBuffer(int32_t width, int32_t height, int32_t format,
                                              uint32_t usage = kCpuUsage | kGpuUsage) {
  const int pixelFormat = format == NADREL_IMAGE_FORMAT_YUV420_PLANAR       ? HAL_PIXEL_FORMAT_YV12
                          : format == NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR ? HAL_PIXEL_FORMAT_YCRCB_420_SP
                                                                            : HAL_PIXEL_FORMAT_YCBCR_420_888;
  return new android::GraphicBuffer(width, height, pixelFormat, 1, usage);
}

/// Locks the buffer and calls `visit(bufferRow, imageRow, bytes)` for each row of each plane of `image`, which has the
/// buffer's layout and at most its size.
template <typename Visit>
void visitBufferRows(const GraphicBufferPointer& buffer, uint32_t usage, const nad_Image& image, Visit visit) {
  android_ycbcr locked{};
  ASSERT_EQ(buffer->lockYCbCr(usage, &locked), android::NO_ERROR);
  void* const planes[] = {locked.y, locked.chroma_step == 1 ? locked.cb : std::min(locked.cb, locked.cr), locked.cr};
  const FormatLayout& layout = formatInfo(image.format).layout;
  for (int plane = 0; plane < layout.planeCount(); ++plane) {
    const PlaneView<uint8_t> rows(image, plane);
    const size_t stride = plane == 0 ? locked.ystride : locked.cstride;
    for (int32_t y = 0; y < rows.height(); ++y) {
      visit(static_cast<uint8_t*>(planes[plane]) + y * stride, rows.row(y), layout.planes[plane].rowBytes(image.width));
    }
  }
  buffer->unlock();
}

/// Copies `image` into the top-left part of the buffer.
inline void writeGraphicBuffer(const GraphicBufferPointer& buffer, const nad_Image& image) {
  visitBufferRows(
      buffer, android::GraphicBuffer::USAGE_SW_WRITE_OFTEN, image,
      [](uint8_t* bufferRow, const uint8_t* imageRow, int64_t bytes) { std::copy_n(imageRow, bytes, bufferRow); });
}

/// A new buffer with the image's size, layout and pixels.
inline GraphicBufferPointer graphicBufferOf(const nad_Image& image) {
  GraphicBufferPointer buffer = makeGraphicBuffer(image.width, image.height, image.format);
  writeGraphicBuffer(buffer, image);
  return buffer;
}

/// The pixels of a buffer that was made for `format`.
inline TestImage readGraphicBuffer(const GraphicBufferPointer& buffer, int32_t format) {
  TestImage image(static_cast<int32_t>(buffer->getWidth()), static_cast<int32_t>(buffer->getHeight()), format);
  visitBufferRows(
      buffer, android::GraphicBuffer::USAGE_SW_READ_OFTEN, *image,
      [](const uint8_t* bufferRow, uint8_t* imageRow, int64_t bytes) { std::copy_n(bufferRow, bytes, imageRow); });
  return image;
}

}  // namespace nadrel
