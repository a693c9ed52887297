/*
 * Wraps arrays in Halide descriptors, whose elements are in an owned block, in a caller's array or
 * with another wrapper. Init checks the layout and sets the mode, which decides which map call is
 * accepted. Every change of memory goes through dropDescriptor(), which reads `mapping` to tell a
 * borrowed descriptor from one to free, so `mapping` must be right before each change.
 */
#include "smoothing/solver/halide_buffer.h"

#include <HalideRuntime.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

#include "runtime/heap/heap_array.h"
#include "runtime/math/arm_integer.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Layout = nad_HalideBuffer_Layout;

// Also the size of the shared placeholder, so any layout that init accepts fits into it.
constexpr uint32_t kMaxBytes = 32 << 20;
constexpr int32_t kMaxDimensions = 4;
// Shifts out the lower 16 bits and divides the bits by 8: 0x400001 gives 8 bytes, 0x200001 gives 4
// and 0x80001 gives 1.
constexpr int kElementBytesShift = 19;

/// What an unmapped wrapper describes, so that its descriptor is always valid. It is never touched, and so takes no
/// physical memory.
alignas(kHeapAlignment) uint8_t nad_HalideBuffer_sharedHostArea[kMaxBytes];

/// A descriptor with the shape that it points to.
struct RuntimeBuffer {
  // Must stay the first member: its address is what std::free() gets for the whole block.
  halide_buffer_t descriptor;
  std::array<halide_dimension_t, kMaxDimensions> shape;
};

std::optional<halide_type_t> halideTypeOf(uint32_t elementType) {
  switch (elementType) {
    case kHalideFloat64:
      return halide_type_of<double>();
    case kHalideFloat32:
      return halide_type_of<float>();
    case kHalideUint8:
      return halide_type_of<uint8_t>();
    default:
      return std::nullopt;
  }
}

/// kInvalidBufferSize for a layout that is malformed or does not fit in 32 bits.
uint32_t byteSizeOf(const Layout& layout) {
  // Comes before the loop, which would otherwise read past the four extents.
  if (layout.dimensions > kMaxDimensions || (layout.interleaved && layout.dimensions != 3)) return kInvalidBufferSize;
  uint64_t bytes = layout.elementType >> kElementBytesShift;
  for (int32_t index = 0; index < layout.dimensions; ++index) {
    if (layout.extent[index] < 0) return kInvalidBufferSize;
    // Cannot overflow 64 bits: the product so far is below a 32-bit value and the extent is below
    // 2^31. For 1920 x 1080 doubles it goes 8, 15360, 16588800.
    bytes *= layout.extent[index];
    if (bytes >= kInvalidBufferSize) return kInvalidBufferSize;
  }
  return static_cast<uint32_t>(bytes);
}

/// Null for an unknown element type, or if the system has no memory. Free it with std::free.
halide_buffer_t* nad_HalideBuffer_createRuntimeBuffer(uint8_t* host, const Layout& layout) {
  const auto type = halideTypeOf(layout.elementType);
  void* memory = type ? std::malloc(sizeof(RuntimeBuffer)) : nullptr;
  if (!memory) return nullptr;

  auto& [descriptor, shape] = *new (memory) RuntimeBuffer{};
  descriptor.host = host;
  descriptor.type = *type;
  // A negative count becomes a single element, the size that byteSizeOf() gives it too.
  descriptor.dimensions = std::max(layout.dimensions, 0);
  descriptor.dim = shape.data();

  // The order in which strides grow. An interleaved 640 x 480 x 3 layout gets stride 1 for
  // channels, 3 for x and 1920 for y; a planar one gets 1 for x, 640 for y and 307200 for
  // channels.
  const auto innermostFirst = layout.interleaved ? std::array{2, 0, 1, 3} : std::array{0, 1, 2, 3};
  int32_t stride = 1;
  for (const int index : std::span(innermostFirst).first(descriptor.dimensions)) {
    shape[index] = {0, layout.extent[index], stride};
    stride = wrappingMul(stride, layout.extent[index]);  // An extent of 0 lets the others be of any size.
  }
  return &descriptor;
}

/// A borrowed descriptor is only let go of.
void dropDescriptor(nad_HalideBuffer& buffer) {
  if (buffer.mapping == kHalideMappedToBuffer) {
    buffer.mapping = kHalideNotMapped;
  } else {
    std::free(buffer.descriptor);
  }
  buffer.descriptor = nullptr;
}

NAD_NODISCARD nad_Result describe(nad_HalideBuffer& buffer, uint8_t* host) {
  dropDescriptor(buffer);
  buffer.host = host;
  buffer.descriptor = nad_HalideBuffer_createRuntimeBuffer(host, buffer.layout);
  // A null descriptor counts as success for an unknown element type; for a known one it means that
  // malloc failed.
  return buffer.descriptor || !halideTypeOf(buffer.layout.elementType) ? NADREL_OK : NADREL_ERROR_MALLOC;
}

bool isKnownMode(int32_t mode) { return mode >= kHalideOwned && mode <= kHalideBorrowed; }

}  // namespace

uint32_t nad_HalideBuffer_getBufferSize(const Layout* layout, int32_t mode) {
  return mode == kHalideOwned ? byteSizeOf(*layout) : 0;
}

nad_Result nad_construct_HalideBuffer(nad_HalideBuffer* buffer, nad_Heap2* heap) {
  return heap ? constructOnHeap(buffer, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_HalideBuffer(nad_HalideBuffer* buffer) {
  if (!buffer) return NADREL_ERROR_PARAM;
  // Read before zeroFill() clears the mode. A wrapper that was never initialised counts as sound.
  const bool wasSound = buffer->mode == kHalideUninitialized || isKnownMode(buffer->mode);
  dropDescriptor(*buffer);
  release(buffer->heap, buffer->ownedBlock);
  zeroFill(*buffer);
  return wasSound ? NADREL_OK : NADREL_ERROR_PARAM;
}

nad_Result nad_HalideBuffer_recycle(nad_HalideBuffer* buffer) {
  return reconstruct(buffer, nad_destruct_HalideBuffer, nad_construct_HalideBuffer);
}

nad_Result nad_HalideBuffer_init(nad_HalideBuffer* buffer, const Layout* layout, int32_t mode) {
  if (!buffer || !layout) return NADREL_ERROR_PARAM;
  const uint32_t bytes = byteSizeOf(*layout);
  if (bytes > kMaxBytes) return NADREL_ERROR_UNSUPPORTED;
  buffer->layout = *layout;
  // Stored before the check, so that destruct can still report an unknown mode.
  buffer->mode = mode;
  if (!isKnownMode(mode)) return NADREL_ERROR_PARAM;

  dropDescriptor(*buffer);
  // The old block goes before the new one is allocated, so the heap need not hold both. If the
  // allocation then fails, the wrapper has neither block nor descriptor.
  release(buffer->heap, buffer->ownedBlock);
  if (mode != kHalideOwned) return describe(*buffer, nad_HalideBuffer_sharedHostArea);
  buffer->host = buffer->ownedBlock = allocate<uint8_t>(buffer->heap, bytes);
  return buffer->ownedBlock ? describe(*buffer, buffer->ownedBlock) : NADREL_ERROR_MALLOC;
}

nad_Result nad_HalideBuffer_get(const nad_HalideBuffer* buffer, halide_buffer_t** descriptor) {
  *descriptor = buffer->descriptor;
  return NADREL_OK;
}

halide_buffer_t* nad_HalideBuffer_getRaw(const nad_HalideBuffer* buffer) { return buffer->descriptor; }

nad_Result nad_HalideBuffer_mapHostPtr(nad_HalideBuffer* buffer, void* const* host) {
  if (!buffer || !host || buffer->mode != kHalideMapped) return NADREL_ERROR_PARAM;
  NAD_TRY(describe(*buffer, static_cast<uint8_t*>(*host)));
  // Set after describe(), which needs the old mapping to decide whether the old descriptor is
  // freed.
  buffer->mapping = kHalideMappedToHost;
  return NADREL_OK;
}

nad_Result nad_HalideBuffer_mapHalideBuffer(nad_HalideBuffer* buffer, const nad_HalideBuffer* lender) {
  if (!buffer || !lender || buffer->mode != kHalideBorrowed) return NADREL_ERROR_PARAM;
  // The borrowed descriptor carries the lender's shape, so this wrapper's own layout must match
  // it.
  if (buffer->layout != lender->layout) return NADREL_ERROR_PARAM;
  dropDescriptor(*buffer);
  buffer->descriptor = lender->descriptor;
  buffer->host = lender->host;
  // Taking over the mode has an effect on later calls: after borrowing from an owning lender,
  // another mapHalideBuffer() fails until unmap restores kHalideBorrowed.
  buffer->mode = lender->mode;
  buffer->mapping = kHalideMappedToBuffer;
  return NADREL_OK;
}

nad_Result nad_HalideBuffer_unmap(nad_HalideBuffer* buffer) {
  if (!buffer) return NADREL_ERROR_PARAM;
  if (buffer->mapping == kHalideMappedToBuffer) {
    buffer->mode = kHalideBorrowed;
    // Lets go of the lender's descriptor and makes a new one for the placeholder, so this unmap
    // can fail for lack of memory.
    return describe(*buffer, nad_HalideBuffer_sharedHostArea);
  }
  // Only the flag changes here; the descriptor still points to the caller's array. Unmapping a
  // wrapper that has nothing mapped succeeds.
  return std::exchange(buffer->mapping, kHalideNotMapped) <= kHalideMappedToHost ? NADREL_OK : NADREL_ERROR_PARAM;
}

nad_Result nad_HalideBuffer_setHostDirty(nad_HalideBuffer* buffer) {
  if (buffer->descriptor) buffer->descriptor->set_host_dirty();
  return NADREL_OK;
}

nad_Result nad_HalideBuffer_copyToHost(nad_HalideBuffer* buffer) {
  halide_buffer_t* descriptor = buffer->descriptor;
  // Without a device interface there is nothing to call, and without the dirty flag the host's
  // elements are current.
  if (descriptor && descriptor->device_dirty() && descriptor->device_interface) {
    descriptor->device_interface->copy_to_host(nullptr, descriptor);
  }
  return NADREL_OK;
}

nad_Result nad_HalideBuffer_attach(nad_HalideBuffer* buffer, HalideDeviceFunction function) {
  // The old handle is overwritten, not released, so a device buffer has to be detached before
  // another is attached.
  if (buffer->descriptor) buffer->descriptor->device = 0;
  return nad_HalideBuffer_detach(buffer, function);
}

nad_Result nad_HalideBuffer_detach(nad_HalideBuffer* buffer, HalideDeviceFunction function) {
  return function(nullptr, buffer->descriptor) == 0 ? NADREL_OK : NADREL_ERROR_INTERNAL;
}

}  // namespace nadrel
