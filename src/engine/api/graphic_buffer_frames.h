// The frame calls on images that the GPU can reach. The graphic-buffer overloads of nadrel_MovieStabilizer_process are
// built on the first.
#pragma once

#include "gpu/graphic_buffer_holder.h"
#include "nadrel/movie_stabilizer.h"

namespace nadrel {

/// An image together with an EGLImage of the same pixels.
struct nadrel_EGLImageKHR {
  nadrel_ImageDataEx image;
  EGLImageKHR eglImage;
};

/// One frame on holders that are not locked; only `current` is required. Buffers may be larger than the input and the
/// output, and `current` is then narrowed to the input size. Neither the delay rule nor the call family is checked.
/// NADREL_ERROR_PARAM, before anything changes, for a destination that holds the memory of `current` or `delayed` or
/// that the GPU, when it renders, cannot draw into; then NADREL_ERROR_STATE before start. NADREL_ERROR_GENERAL if
/// another buffer cannot be locked or given an EGLImage. Motion detection reads the luma of `current` by the input
/// format, so `current` must have that format's plane layout (NADREL_ERROR_PARAM). The GPU draws from and into any
/// layout; the CPU only between buffers of the input format's layout (NADREL_ERROR_PARAM for any other), whose
/// interleaved chroma may lie in either order in each buffer: each is read or written in its own.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_MovieStabilizer_processGB(nadrel_MovieStabilizer* stabilizer,
                                                                     nad_IF_GraphicBuffer_tag* destination,
                                                                     nad_IF_GraphicBuffer_tag* current,
                                                                     nad_IF_GraphicBuffer_tag* delayed);

/// nadrel_MovieStabilizer_processEx on the GPU, NADREL_ERROR_UNSUPPORTED unless that is enabled. An image that is left
/// out keeps the EGLImage it had in the call before.
NAD_EXPORT NAD_NODISCARD nad_Result nad_IF_MovieStabilizer_processEGL(nadrel_MovieStabilizer* stabilizer,
                                                                      const nadrel_EGLImageKHR* destination,
                                                                      const nadrel_EGLImageKHR* current,
                                                                      const nadrel_EGLImageKHR* delayed);

}  // namespace nadrel
