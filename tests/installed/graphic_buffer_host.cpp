// The first thing that a GPU-mode host does: wrap a graphic buffer of the stand-in for Android in a buffer handle.
// check.sh builds it with the pkg-config flags alone.
#include <nadrel/video_stabilizer.h>
#include <ui/GraphicBuffer.h>

int main() {
  android::sp<android::GraphicBuffer> buffer =
      new android::GraphicBuffer(64, 32, HAL_PIXEL_FORMAT_YCBCR_420_888, 1, android::GraphicBuffer::USAGE_HW_TEXTURE);
  void* handle = NadrelVideoStabilizer_createBufHandle(buffer, nullptr);
  NadrelVideoStabilizer_destroyBufHandle(handle);
  return buffer->initCheck() == android::NO_ERROR && handle != nullptr ? 0 : 1;
}
