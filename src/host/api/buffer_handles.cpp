/*
 * Makes, compares and destroys the handles through which a host passes images, graphic buffers and
 * compressed frames. The three create forms differ in the type tag and the members they fill, and
 * the other functions go by that tag. A created handle belongs to the caller until
 * destroyBufHandle.
 */
#include "gpu/graphic_buffer_holder.h"
#include "host/adapter/buffer_handle.h"
#include "host/util/log.h"
#include "host/util/resource_owners.h"
#include "nadrel/video_stabilizer_frame.h"

using namespace nadrel;

namespace {

void* newHandle(_video_stabilizer_buffer contents) {
  auto handle = tryMake<_video_stabilizer_buffer>(std::move(contents));
  if (!handle) NAD_HOST_ERROR(kGeneralTag, "Failed to alloc memory !");
  return handle.release();
}

/// Where a handle's pixels begin in memory that the CPU addresses, or null for a graphic buffer.
const void* firstByte(const _video_stabilizer_buffer& handle) {
  if (handle.buf_type == BUFFER_TYPE_HEAP) return handle.image.dat[0];
  return handle.buf_type == BUFFER_TYPE_QCOM_UBWCTP10 ? handle.ubwc_frame : nullptr;
}

}  // namespace

bool nadrel::shareMemory(const _video_stabilizer_buffer* a, const _video_stabilizer_buffer* b) {
  if (!a || !b) return false;
  if (hasType(a, BUFFER_TYPE_GRAPHIC) && hasType(b, BUFFER_TYPE_GRAPHIC)) {
    return shareMemory(a->graphic.get(), b->graphic.get());
  }
  // A graphic buffer has no first byte here, so it never matches a handle of another kind, and two
  // handles without pixels do not match on null. A heap image and a UBWC frame at one address do
  // match.
  const void* first = firstByte(*a);
  return first && first == firstByte(*b);
}

void* NadrelVideoStabilizer_createBufHandle(const nadrel_ImageDataEx* image, void* user) {
  // Copies the image record but not its pixels, which must outlast the use of the handle.
  return image ? newHandle({.buf_type = BUFFER_TYPE_HEAP, .image = *image, .user = user}) : nullptr;
}

void* NadrelVideoStabilizer_createBufHandle(android::sp<android::GraphicBuffer>& buffer, void* user) {
  return newHandle({.buf_type = BUFFER_TYPE_GRAPHIC, .graphic = buffer, .user = user});
}

void* NadrelVideoStabilizer_createBufHandle(void* buffer, int parameter, void* user) {
  // As the heap form does for a missing image: the companion would read the frame through it.
  if (!buffer) return nullptr;
  return newHandle(
      {.buf_type = BUFFER_TYPE_QCOM_UBWCTP10, .ubwc_parameter = parameter, .ubwc_frame = buffer, .user = user});
}

void NadrelVideoStabilizer_destroyBufHandle(void* handle) {
  const auto* buffer = static_cast<_video_stabilizer_buffer*>(handle);
  // The tag is checked first, so a handle of unknown type is logged and not deleted. Null goes on
  // to delete, which ignores it.
  if (buffer && (buffer->buf_type < BUFFER_TYPE_GRAPHIC || buffer->buf_type > BUFFER_TYPE_QCOM_UBWCTP10)) {
    NAD_HOST_ERROR(kGeneralTag, "Invalid Buffer TYPE !");
    return;
  }
  delete buffer;
}

void* NadrelVideoStabilizer_getBufHandleData(void* handle) {
  const auto* buffer = static_cast<_video_stabilizer_buffer*>(handle);
  return buffer && buffer->buf_type != 0 ? buffer->user : nullptr;
}
