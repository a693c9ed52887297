#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <ui/GraphicBuffer.h>

#include "nadrel/image_data.h"
#include "runtime/base.h"

namespace nadrel {

/// Holds one Android graphic buffer for the CPU and the GPU. Starts zeroed and ends with recycle; serves one thread.
/// Every operation that returns a code answers NADREL_ERROR_PARAM for a null holder.
struct nad_IF_GraphicBuffer_tag {
  android::GraphicBuffer* buffer;  ///< A strong reference, or null.

  /// The buffer's size, which the holder's user may narrow, and while it is locked its planes: luma, then either the
  /// interleaved chroma or Cb and Cr. The holder is locked when dat[0] is not null.
  nadrel_ImageDataEx image;

  EGLImageKHR eglImage;  ///< Made on demand.

  /// While the holder is locked, the 8-bit 4:2:0 format whose layout the planes have, chroma order included:
  /// kFormatYuv420Planar for planar chroma (`image` puts Cb before Cr), kFormatYuv420Semiplanar or
  /// kFormatYvu420Semiplanar for interleaved chroma. kFormatNone otherwise.
  int32_t format;
};

/// Recycles the holder, then takes a strong reference to `buffer`. NADREL_ERROR_PARAM if that is empty.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_GraphicBuffer_init(nad_IF_GraphicBuffer_tag* holder,
                                                              android::sp<android::GraphicBuffer>& buffer);

/// Destroys the EGLImage, unlocks and drops the reference. NADREL_ERROR_GENERAL, with everything still held, if the
/// image cannot be destroyed.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_GraphicBuffer_recycle(nad_IF_GraphicBuffer_tag* holder);

/// Maps the planes into `image` and returns the platform's status. On failure the holder is unchanged.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_GraphicBuffer_lockYCbCr(nad_IF_GraphicBuffer_tag* holder,
                                                                   int32_t forWriting);

/// Returns the platform's status. Does nothing to a holder that is not locked.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_GraphicBuffer_unlock(nad_IF_GraphicBuffer_tag* holder);

/// The holder's own EGLImage, which lives until recycle, or EGL_NO_IMAGE_KHR if it cannot be made.
NAD_EXPORT EGLImageKHR nad_IF_GraphicBuffer_getEGLImage(nad_IF_GraphicBuffer_tag* holder);

/// Null for an empty holder.
NAD_EXPORT ANativeWindowBuffer* nad_IF_GraphicBuffer_getNativeBuffer(const nad_IF_GraphicBuffer_tag* holder);
NAD_EXPORT buffer_handle_t nad_IF_GraphicBuffer_getNativeHandle(const nad_IF_GraphicBuffer_tag* holder);

/// Names the buffer's allocation, which a handle does not: an allocator may give a freed handle to a new buffer.
/// 0 for an empty holder.
NAD_EXPORT uint64_t nad_IF_GraphicBuffer_getId(const nad_IF_GraphicBuffer_tag* holder);

/// Whether the two hold the same memory: the same allocation, or the same handle, as a buffer that wraps another's
/// handle has. False if either is null.
bool shareMemory(const android::GraphicBuffer* a, const android::GraphicBuffer* b);

/// Replaces the buffer by a new object over the same memory that calls itself flexible YCbCr 4:2:0.
/// NADREL_ERROR_STATE for an empty holder.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_GraphicBuffer_reincarnate(nad_IF_GraphicBuffer_tag* holder);

/// Sets the planes and pitches of `holder`'s image, and its format, to those of a locked buffer.
void describePlanes(const android_ycbcr& planes, nad_IF_GraphicBuffer_tag& holder);

}  // namespace nadrel
