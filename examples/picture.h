#pragma once

#include <nadrel/video_stabilizer.h>
#include <ui/GraphicBuffer.h>

#include <memory>

#include "sim/frame.h"

/// An NV12 frame and the handle by which the stabiliser knows it. For GPU mode the handle stands for a graphic buffer,
/// which `upload` and `download` keep in step with the pixels; otherwise it stands for the pixels themselves.
class Picture {
 public:
  Picture(int width, int height, bool inGraphicBuffer);

  void* handle() const { return handle_.get(); }
  void upload() { transfer(android::GraphicBuffer::USAGE_SW_WRITE_OFTEN); }
  void download() { transfer(android::GraphicBuffer::USAGE_SW_READ_OFTEN); }

  sim::Frame pixels;  ///< Write into it; replacing its storage would strand the handle.

 private:
  void transfer(uint32_t usage);

  android::sp<android::GraphicBuffer> buffer_;
  std::unique_ptr<void, void (*)(void*)> handle_{nullptr, NadrelVideoStabilizer_destroyBufHandle};
};
