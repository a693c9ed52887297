#pragma once

#include <ui/GraphicBuffer.h>

#include "nadrel/image_data.h"

enum video_stabilizer_buffer_type : int32_t {
  BUFFER_TYPE_GRAPHIC = 1,
  BUFFER_TYPE_HEAP = 2,
  BUFFER_TYPE_QCOM_UBWCTP10 = 3,
};

/// What the host's buffer handles point to. Only the members of its type are set.
struct _video_stabilizer_buffer {
  int32_t buf_type = 0;
  int32_t ubwc_parameter = 0;
  void* ubwc_frame = nullptr;
  nadrel_ImageDataEx image{};
  android::sp<android::GraphicBuffer> graphic;
  void* user = nullptr;
};

namespace nadrel {

/// False for a null handle.
inline bool hasType(const _video_stabilizer_buffer* handle, video_stabilizer_buffer_type type) {
  return handle && handle->buf_type == type;
}

/// Whether drawing into one could change what the other shows: the same graphic buffer's memory, or the same first
/// plane or UBWC frame. False if either is null.
bool shareMemory(const _video_stabilizer_buffer* a, const _video_stabilizer_buffer* b);

}  // namespace nadrel
