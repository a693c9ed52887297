// Fits an operation on a typed object into a table of function pointers that take the object as void*.
#pragma once

#include "runtime/base.h"

namespace nadrel {

/// A pointer that has lost its type on the way through a table, and takes it back from the operation it is given to.
template <typename Void>
struct Untyped {
  Void* pointer;

  template <typename T>
  operator T*() const {
    return static_cast<T*>(pointer);
  }
};

/// The further arguments are deduced from the function pointer that this is assigned to.
template <auto kOperation, typename... Arguments>
NAD_NODISCARD nad_Result untypedSlot(void* object, Arguments... arguments) {
  return kOperation(Untyped<void>{object}, arguments...);
}

/// For an operation whose second argument is untyped too.
template <auto kOperation>
NAD_NODISCARD nad_Result untypedSlotWithSource(void* object, const void* source) {
  return kOperation(Untyped<void>{object}, Untyped<const void>{source});
}

}  // namespace nadrel
