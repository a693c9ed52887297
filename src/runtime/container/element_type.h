#pragma once

#include "runtime/base.h"

namespace nadrel {

/// Prepares fresh memory.
using ElementConstruct = nad_Result (*)(void* element, void* argument);
/// Releases what an element holds.
using ElementDestruct = nad_Result (*)(void* element);
/// Assigns onto an element that is already constructed.
using ElementCopy = nad_Result (*)(void* destination, const void* source);
/// Negative, zero or positive as `a` orders before, with or after `b`.
using ElementCompare = int32_t (*)(const void* a, const void* b);

/// How a container treats its raw elements. Without functions they need no care and are copied as bytes.
struct ElementType {
  uint32_t size;
  void* argument;  ///< Handed to `construct`; starts as the container's heap.
  ElementConstruct construct;
  ElementDestruct destruct;
  ElementCopy copy;

  bool operator==(const ElementType&) const = default;

  /// A null argument keeps the current one.
  NAD_NODISCARD nad_Result setFunctions(void* newArgument, ElementConstruct newConstruct, ElementDestruct newDestruct,
                                        ElementCopy newCopy) {
    *this = {size, newArgument ? newArgument : argument, newConstruct, newDestruct, newCopy};
    return NADREL_OK;
  }

  std::byte* at(void* array, int64_t index) const { return static_cast<std::byte*>(array) + index * size; }

  NAD_NODISCARD nad_Result create(void* element) const { return construct ? construct(element, argument) : NADREL_OK; }

  NAD_NODISCARD nad_Result destroy(void* element) const { return destruct ? destruct(element) : NADREL_OK; }

  NAD_NODISCARD nad_Result assign(void* destination, const void* source) const {
    if (destination == source) return NADREL_OK;
    if (copy) return copy(destination, source);
    std::memcpy(destination, source, size);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result createCopy(void* destination, const void* source) const {
    const nad_Result created = create(destination);
    return created | assign(destination, source);
  }

  /// Moves an element into fresh memory.
  NAD_NODISCARD nad_Result relocate(void* destination, void* source) const {
    const nad_Result created = createCopy(destination, source);
    return created | destroy(source);
  }
};

/// What the containers' default orders compare.
inline int32_t firstWordOf(const void* element) {
  int32_t word;
  std::memcpy(&word, element, sizeof word);
  return word;
}

}  // namespace nadrel
