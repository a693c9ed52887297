/*
 * Keeps an Android graphic buffer alive for one holder, maps its planes for the CPU and makes an
 * EGLImage of it on demand. The holder's own fields are its state: a null buffer means empty, a
 * luma pointer means locked, and an EGLImage is kept once made. Lock and unlock both write the
 * planes through describePlanes, unlock with empty ones. Recycle undoes image, lock and reference
 * in that order, and init begins with it.
 */
#include "gpu/graphic_buffer_holder.h"

#include <algorithm>
#include <new>

#include "gpu/egl_calls.h"
#include "image/descriptor/format.h"

namespace nadrel {
namespace {

using android::GraphicBuffer;

bool isLocked(const nad_IF_GraphicBuffer_tag& holder) { return holder.image.dat[0] != nullptr; }

/// By the distance from one chroma sample to the next.
int32_t formatOfPlanes(const android_ycbcr& planes) {
  constexpr size_t kPlanar = 1, kInterleaved = 2;
  if (!planes.y) return kFormatNone;
  if (planes.chroma_step == kPlanar) return kFormatYuv420Planar;
  if (planes.chroma_step != kInterleaved) return kFormatNone;
  // Interleaved samples alternate byte by byte, so the lower pointer is the one that comes first:
  // with cb at 0x1000 and cr at 0x1001 the order is Cb, Cr.
  return planes.cb < planes.cr ? kFormatYuv420Semiplanar : kFormatYvu420Semiplanar;
}

}  // namespace

void describePlanes(const android_ycbcr& planes, nad_IF_GraphicBuffer_tag& holder) {
  nadrel_ImageDataEx& image = holder.image;
  holder.format = formatOfPlanes(planes);
  const bool planar = holder.format == kFormatYuv420Planar;
  image.dat[0] = planes.y;
  // An interleaved plane starts at whichever chroma pointer is lower. Width and height are left
  // alone here, so an unlocked holder keeps its size.
  image.dat[1] = planar ? planes.cb : std::min(planes.cb, planes.cr);
  image.dat[2] = planar ? planes.cr : nullptr;
  image.pitch[0] = static_cast<int32_t>(planes.ystride);
  image.pitch[1] = static_cast<int32_t>(planes.cstride);
  image.pitch[2] = planar ? image.pitch[1] : 0;
}

nad_Result nad_IF_GraphicBuffer_init(nad_IF_GraphicBuffer_tag* holder, android::sp<GraphicBuffer>& buffer) {
  if (const nad_Result result = nad_IF_GraphicBuffer_recycle(holder); result != NADREL_OK) {
    return result | nad_IF_GraphicBuffer_recycle(holder);
  }
  if (buffer.get() == nullptr) return NADREL_ERROR_PARAM;

  holder->buffer = buffer.get();
  // Counted by hand because the holder is zero filled, not constructed. Recycle drops this
  // reference with the same id.
  holder->buffer->incStrong(holder);
  holder->image.width = static_cast<int32_t>(buffer->getWidth());
  holder->image.height = static_cast<int32_t>(buffer->getHeight());
  return NADREL_OK;
}

nad_Result nad_IF_GraphicBuffer_recycle(nad_IF_GraphicBuffer_tag* holder) {
  if (!holder) return NADREL_ERROR_PARAM;
  if (holder->eglImage != EGL_NO_IMAGE_KHR) NAD_TRY(destroyNativeBufferImage(holder->eglImage));

  // A failed unlock cannot be tried again once the buffer is gone, so the planes are forgotten either way.
  const nad_Result result = nad_IF_GraphicBuffer_unlock(holder);
  if (holder->buffer) holder->buffer->decStrong(holder);
  zeroFill(*holder);
  return result;
}

nad_Result nad_IF_GraphicBuffer_lockYCbCr(nad_IF_GraphicBuffer_tag* holder, int32_t forWriting) {
  if (!holder) return NADREL_ERROR_PARAM;
  if (!holder->buffer) return NADREL_ERROR_STATE;

  android_ycbcr planes{};
  const uint32_t usage = forWriting ? GraphicBuffer::USAGE_SW_WRITE_OFTEN : GraphicBuffer::USAGE_SW_READ_OFTEN;
  NAD_TRY(holder->buffer->lockYCbCr(usage, &planes));

  // The holder unlocks only once, so the new lock replaces an earlier one. An earlier lock that will not undo
  // leaves this one as good as it is.
  (void)nad_IF_GraphicBuffer_unlock(holder);
  // Has to follow the unlock, which clears the planes and acts only if the holder still shows the
  // earlier ones.
  describePlanes(planes, *holder);
  return NADREL_OK;
}

nad_Result nad_IF_GraphicBuffer_unlock(nad_IF_GraphicBuffer_tag* holder) {
  if (!holder) return NADREL_ERROR_PARAM;
  if (!isLocked(*holder)) return NADREL_OK;

  // A failure returns with the planes in place, so the holder still counts as locked and the
  // unlock can be repeated.
  NAD_TRY(holder->buffer->unlock());
  describePlanes({}, *holder);
  return NADREL_OK;
}

EGLImageKHR nad_IF_GraphicBuffer_getEGLImage(nad_IF_GraphicBuffer_tag* holder) {
  if (!holder || !holder->buffer) return EGL_NO_IMAGE_KHR;
  if (holder->eglImage == EGL_NO_IMAGE_KHR) {
    // A failure leaves no image, which is the answer that tells it.
    (void)createNativeBufferImage(holder->buffer->getNativeBuffer(), holder->eglImage);
  }
  return holder->eglImage;
}

ANativeWindowBuffer* nad_IF_GraphicBuffer_getNativeBuffer(const nad_IF_GraphicBuffer_tag* holder) {
  return holder && holder->buffer ? holder->buffer->getNativeBuffer() : nullptr;
}

uint64_t nad_IF_GraphicBuffer_getId(const nad_IF_GraphicBuffer_tag* holder) {
  return holder && holder->buffer ? holder->buffer->getId() : 0;
}

buffer_handle_t nad_IF_GraphicBuffer_getNativeHandle(const nad_IF_GraphicBuffer_tag* holder) {
  const ANativeWindowBuffer* native = nad_IF_GraphicBuffer_getNativeBuffer(holder);
  return native ? native->handle : nullptr;
}

bool shareMemory(const GraphicBuffer* a, const GraphicBuffer* b) {
  if (!a || !b) return false;
  const buffer_handle_t handle = a->getNativeBuffer()->handle;
  // A wrapping buffer has an id of its own, so handles are compared too. Two null handles would
  // match without any shared memory, hence the test.
  return a->getId() == b->getId() || (handle && handle == b->getNativeBuffer()->handle);
}

nad_Result nad_IF_GraphicBuffer_reincarnate(nad_IF_GraphicBuffer_tag* holder) {
  if (!holder) return NADREL_ERROR_PARAM;
  const GraphicBuffer* old = holder->buffer;
  if (!old) return NADREL_ERROR_STATE;

  // Everything but the format is taken over from the old buffer. WRAP_HANDLE borrows the handle
  // without owning it, so the handle lasts only as long as its owner keeps it.
  auto* successor = new (std::nothrow)
      GraphicBuffer(old->getNativeBuffer()->handle, GraphicBuffer::WRAP_HANDLE, old->getWidth(), old->getHeight(),
                    HAL_PIXEL_FORMAT_YCBCR_420_888, old->getLayerCount(), old->getUsage(), old->getStride());
  if (!successor) return NADREL_ERROR_MALLOC;

  successor->incStrong(holder);
  holder->buffer = successor;
  old->decStrong(holder);
  return NADREL_OK;
}

}  // namespace nadrel
