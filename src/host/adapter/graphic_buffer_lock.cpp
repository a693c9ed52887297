#include "host/adapter/graphic_buffer_lock.h"

#include <algorithm>

#include "host/util/log.h"
#include "image/descriptor/format.h"

using android::GraphicBuffer;
using namespace nadrel;

int graphic_buffer_lock(android::sp<GraphicBuffer>& buffer, nadrel_ImageDataEx* image, int, int, int write,
                        _nadrel_ImageFormat format) {
  const uint32_t usage = write ? GraphicBuffer::USAGE_SW_WRITE_OFTEN : GraphicBuffer::USAGE_SW_READ_OFTEN;
  android_ycbcr planes{};
  if (!buffer || !image || buffer->lockYCbCr(usage, &planes) != android::NO_ERROR) {
    NAD_HOST_ERROR(kAdapterTag, "%s GraphicBuffer Lock fail !", __func__);
    return 0;
  }

  const auto setPlane = [image](int plane, void* data, size_t stride) {
    image->dat[plane] = data;
    image->pitch[plane] = static_cast<int32_t>(stride);
  };
  image->width = static_cast<int32_t>(buffer->getWidth());
  image->height = static_cast<int32_t>(buffer->getHeight());
  if (format == kFormatYuv420Semiplanar || format == kFormatYvu420Semiplanar) {
    setPlane(0, planes.y, planes.ystride);
    setPlane(1, std::min(planes.cb, planes.cr), planes.cstride);
  } else if (format == kFormatYuv420Planar) {
    setPlane(0, planes.y, planes.ystride);
    setPlane(1, planes.cb, planes.cstride);
    setPlane(2, planes.cr, planes.cstride);
  }
  return 1;
}

int graphic_buffer_unlock(android::sp<GraphicBuffer>& buffer) {
  if (!buffer) return android::INVALID_OPERATION;
  return buffer->unlock();
}
