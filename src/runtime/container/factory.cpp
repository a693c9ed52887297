#include "runtime/container/factory.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"
#include "runtime/object.h"

namespace nadrel {

/// The objects follow in the same heap block.
struct FactoryChunk {
  std::byte* objects;
  FactoryChunk* older;
};

namespace {

constexpr uint32_t kMinGrowth = 8;

void pushFree(nad_Factory& factory, void* object) {
  *static_cast<void**>(object) = std::exchange(factory.freeObjects, object);
}

NAD_NODISCARD nad_Result addChunk(nad_Factory& factory, int64_t count) {
  std::byte* block =
      count < 0 ? nullptr
                : allocate<std::byte>(factory.heap, int64_t{sizeof(FactoryChunk)} + count * factory.objectSize);
  if (!block) return NADREL_ERROR_MALLOC;

  auto* chunk = reinterpret_cast<FactoryChunk*>(block);
  *chunk = {block + sizeof *chunk, std::exchange(factory.chunks, chunk)};
  for (int64_t index = 0; index < count; ++index) pushFree(factory, chunk->objects + index * factory.objectSize);
  factory.capacity += static_cast<uint32_t>(count);
  return NADREL_OK;
}

void freeChunks(nad_Factory& factory) {
  // Freeing a block never fails: the heap stops the process on one that it did not hand out.
  while (factory.chunks) (void)nad_Heap2_free(factory.heap, std::exchange(factory.chunks, factory.chunks->older));
  factory.liveObjects = factory.capacity = 0;
  factory.freeObjects = nullptr;
}

}  // namespace

nad_Result nad_construct_Factory(nad_Factory* factory, nad_Heap2* heap) { return constructOnHeap(factory, heap); }

nad_Result nad_Factory_init(nad_Factory* factory, uint32_t growable, uint32_t objectSize, int32_t count) {
  if (factory->liveObjects > 0) return NADREL_ERROR_STATE;
  freeChunks(*factory);
  factory->growable = growable;
  factory->objectSize = std::max<uint32_t>(roundUp(objectSize, sizeof(void*)), sizeof(void*));
  return count == 0 ? NADREL_OK : addChunk(*factory, count);
}

void* nad_Factory_alloc(nad_Factory* factory) {
  // A chunk that cannot be had leaves the free list empty, which answers for it.
  if (!factory->freeObjects && factory->growable) (void)addChunk(*factory, std::max(kMinGrowth, factory->capacity));
  if (!factory->freeObjects) return nullptr;
  ++factory->liveObjects;
  return std::exchange(factory->freeObjects, *static_cast<void**>(factory->freeObjects));
}

nad_Result nad_Factory_free(nad_Factory* factory, void* object) {
  if (object) {
    pushFree(*factory, object);
    --factory->liveObjects;
  }
  return NADREL_OK;
}

nad_Result nad_destruct_Factory(nad_Factory* factory) {
  if (factory->references > 0) return NADREL_ERROR_STATE;
  freeChunks(*factory);
  return NADREL_OK;
}

nad_Result nad_construct_Container(nad_Container* container, nad_Heap2* heap) {
  return constructOnHeap(container, heap);
}

nad_Result nad_Container_setFactory(nad_Container* container, nad_Factory* factory) {
  if (factory == container->factory) return NADREL_OK;
  NAD_TRY(nad_Container_recycle(container));
  container->factory = factory;
  if (factory) ++factory->references;
  return NADREL_OK;
}

nad_Result nad_Container_init(nad_Container* container, uint32_t growable, uint32_t objectSize, uint32_t count) {
  NAD_TRY(nad_Container_recycle(container));
  if (!growable && (objectSize == 0 || count == 0)) return NADREL_OK;

  auto* factory = allocate<nad_Factory>(container->heap);
  if (!factory) return NADREL_ERROR_MALLOC;
  NAD_TRY(nad_construct_Factory(factory, container->heap));
  NAD_TRY(nad_Container_setFactory(container, factory));
  container->ownsFactory = true;
  return nad_Factory_init(factory, growable, objectSize, static_cast<int32_t>(count));
}

nad_Result nad_Container_recycle(nad_Container* container) {
  if (container->factory) --container->factory->references;
  nad_Result result = NADREL_OK;
  if (container->ownsFactory) {
    // A factory that another container still uses is kept for it.
    result = nad_destruct_Factory(container->factory);
    if (result == NADREL_OK) release(container->heap, container->factory);
  }
  return result | nad_construct_Container(container, container->heap);
}

nad_Result nad_destruct_Container(nad_Container* container) { return nad_Container_recycle(container); }

}  // namespace nadrel
