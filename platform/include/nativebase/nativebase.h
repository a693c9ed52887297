#pragma once

#include <cstdint>

/// Names a buffer's memory. Opaque; the stand-in never gives the same handle to two allocations.
using buffer_handle_t = const struct native_handle*;

/// What EGL takes as the client buffer of an EGL_NATIVE_BUFFER_ANDROID image.
struct ANativeWindowBuffer {
  int width = 0;
  int height = 0;
  int stride = 0;  ///< Pixels from one luma row to the next.
  int format = 0;
  uint32_t layerCount = 0;
  uint64_t usage = 0;
  buffer_handle_t handle = nullptr;
};
