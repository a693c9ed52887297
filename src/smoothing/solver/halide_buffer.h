#pragma once

#include <array>

#include "runtime/heap/heap.h"

struct halide_buffer_t;

namespace nadrel {

/// An element's size in bits is in the upper half of its code.
enum HalideElementType : uint32_t { kHalideFloat64 = 0x400001, kHalideFloat32 = 0x200001, kHalideUint8 = 0x80001 };

struct nad_HalideBuffer_Layout {
  int32_t dimensions;  ///< 0 to 4; 0 is a single element.
  std::array<int32_t, 4> extent;
  uint32_t elementType;  ///< A HalideElementType.
  uint32_t interleaved;  ///< The extents are width, height and channels, and a pixel's channels are adjacent.

  bool operator==(const nad_HalideBuffer_Layout&) const = default;
};

/// Where a wrapper's elements are.
enum HalideBufferMode : int32_t {
  kHalideUninitialized = 0,
  kHalideOwned = 1,     ///< In a block of its own on the heap.
  kHalideMapped = 2,    ///< In an array that the caller maps.
  kHalideBorrowed = 3,  ///< With another wrapper, whose descriptor it borrows.
};

enum HalideMapping : uint32_t { kHalideNotMapped = 0, kHalideMappedToHost = 1, kHalideMappedToBuffer = 3 };

/// A Halide buffer descriptor, so that arrays reach a pipeline without being copied. Serves one thread at a time.
struct nad_HalideBuffer {
  halide_buffer_t* descriptor;  ///< From the system allocator. Null before init and for an unknown element type.
  nad_Heap2* heap;
  nad_HalideBuffer_Layout layout;
  uint8_t* host;  ///< Element 0. Until something is mapped, a placeholder that must not be used.
  int32_t mode;   ///< A HalideBufferMode.
  uint32_t mapping;
  uint8_t* ownedBlock;
};

/// Attaches a buffer to a device or detaches it; returns 0 on success.
using HalideDeviceFunction = int (*)(void* userContext, halide_buffer_t* descriptor);

/// The layout's size for kHalideOwned; otherwise 0, and the layout is not read.
NAD_EXPORT uint32_t nad_HalideBuffer_getBufferSize(const nad_HalideBuffer_Layout* layout, int32_t mode);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_HalideBuffer(nad_HalideBuffer* buffer, nad_Heap2* heap);
/// NADREL_ERROR_PARAM after an init with an unknown mode, but everything is released all the same.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_HalideBuffer(nad_HalideBuffer* buffer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_recycle(nad_HalideBuffer* buffer);

/// NADREL_ERROR_UNSUPPORTED, with nothing changed, for a layout of more than 32 MiB or four dimensions, with a negative
/// extent, or interleaved without three dimensions. NADREL_ERROR_PARAM for an unknown mode. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_init(nad_HalideBuffer* buffer,
                                                          const nad_HalideBuffer_Layout* layout, int32_t mode);

/// The descriptor to pass to a pipeline. Mapping and init invalidate it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_get(const nad_HalideBuffer* buffer, halide_buffer_t** descriptor);
NAD_EXPORT halide_buffer_t* nad_HalideBuffer_getRaw(const nad_HalideBuffer* buffer);

/// Describes the caller's array `*host`, until the next map or init. NADREL_ERROR_PARAM unless kHalideMapped.
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_mapHostPtr(nad_HalideBuffer* buffer, void* const* host);
/// Shares the descriptor of a lender with the same layout, which must stay as it is until the unmap.
/// NADREL_ERROR_PARAM unless kHalideBorrowed.
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_mapHalideBuffer(nad_HalideBuffer* buffer,
                                                                     const nad_HalideBuffer* lender);
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_unmap(nad_HalideBuffer* buffer);

NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_setHostDirty(nad_HalideBuffer* buffer);
/// Fetches the elements if a device has changed them.
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_copyToHost(nad_HalideBuffer* buffer);
/// Call `function` on the descriptor, attach after clearing its device handle. NADREL_ERROR_INTERNAL if it fails.
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_attach(nad_HalideBuffer* buffer, HalideDeviceFunction function);
NAD_EXPORT NAD_NODISCARD nad_Result nad_HalideBuffer_detach(nad_HalideBuffer* buffer, HalideDeviceFunction function);

}  // namespace nadrel
