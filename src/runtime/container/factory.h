#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

struct FactoryChunk;

/// A pool of equal objects, carved from heap chunks. Serves one thread at a time.
struct nad_Factory {
  uint32_t growable;
  uint32_t objectSize;  ///< A multiple of 8.
  FactoryChunk* chunks;
  uint32_t liveObjects;
  uint32_t capacity;
  void* freeObjects;    ///< Each begins with a pointer to the next.
  uint32_t references;  ///< Containers that take their nodes from here.
  nad_Heap2* heap;
};

/// The head of a container whose nodes come from a factory, its own or a shared one.
struct nad_Container {
  nad_Factory* factory;
  uint32_t ownsFactory;
  nad_Heap2* heap;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Factory(nad_Factory* factory, nad_Heap2* heap);
/// Starts again with `count` objects. A growable factory doubles when they run out. NADREL_ERROR_STATE while any is
/// live.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Factory_init(nad_Factory* factory, uint32_t growable, uint32_t objectSize,
                                                     int32_t count);
/// The object freed last, or a new one, or null.
NAD_EXPORT void* nad_Factory_alloc(nad_Factory* factory);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Factory_free(nad_Factory* factory, void* object);
/// NADREL_ERROR_STATE while a container uses the factory.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Factory(nad_Factory* factory);

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Container(nad_Container* container, nad_Heap2* heap);
/// Shares a factory that the caller owns and keeps alive.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Container_setFactory(nad_Container* container, nad_Factory* factory);
/// Gives the container a factory of its own, which must not be shared.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Container_init(nad_Container* container, uint32_t growable, uint32_t objectSize,
                                                       uint32_t count);
/// These two let go of the factory.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Container_recycle(nad_Container* container);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Container(nad_Container* container);

/// An uninitialised node, or null if the container has no factory of nodes this large or the factory has none left.
template <typename Node>
Node* allocateNode(nad_Container& container) {
  const bool fits = container.factory && container.factory->objectSize >= sizeof(Node);
  return fits ? static_cast<Node*>(nad_Factory_alloc(container.factory)) : nullptr;
}

}  // namespace nadrel
